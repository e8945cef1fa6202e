// Simplex noise in its widely published reference form, in single precision and without a seed
// (the same noise in every run): the plane, space or 4-space is cut into simplices by skewing the
// integer grid, each corner contributes (r² - d²)⁴ times the dot product of a pseudo-random
// gradient with the offset to the point (r² = 0.5 in 2D, 0.6 in 3D and 4D, nothing beyond), and
// the sum is scaled to about [-1, 1] (by 70, 32 and 27). Gradients are picked through the
// permutation of 0 .. 255 of improved Perlin noise (written twice): the 12 cube-edge midpoints
// (grad3) in 2D and 3D, the 32 vectors with one zero component (grad4) in 4D.
//
// Octave noise sums `octaves` layers, each at twice the frequency (starting at `scale`) and
// `persistence` times the amplitude of the one before, divided by the sum of the amplitudes:
// still within [-1, 1]. Octaves 0 yields 0 / 0 (not a number). The scaled forms map [-1, 1] to
// [lo, hi]. Coordinates must keep the sum of their skewed cells within a 32-bit int (about
// |x| + |y| + |z| + |w| below 5e8); the generators keep far inside that.
#pragma once

namespace Tolvane {

class SimplexNoise
{
public:
    static float octaveNoise2D(float octaves, float persistence, float scale, float x, float y);
    static float octaveNoise3D(float octaves, float persistence, float scale, float x, float y, float z);
    static float octaveNoise4D(float octaves, float persistence, float scale, float x, float y, float z, float w);

    static float scaledOctaveNoise2D(float octaves, float persistence, float scale, float lo, float hi, float x,
                                     float y);
    static float scaledOctaveNoise3D(float octaves, float persistence, float scale, float lo, float hi, float x,
                                     float y, float z);
    static float scaledOctaveNoise4D(float octaves, float persistence, float scale, float lo, float hi, float x,
                                     float y, float z, float w);

    static float scaledRawNoise2D(float lo, float hi, float x, float y);
    static float scaledRawNoise3D(float lo, float hi, float x, float y, float z);
    static float scaledRawNoise4D(float lo, float hi, float x, float y, float z, float w);

    // Noise at one point, in [-1, 1].
    static float rawNoise2D(float x, float y);
    static float rawNoise3D(float x, float y, float z);
    static float rawNoise4D(float x, float y, float z, float w);

    // (int)x for x > 0, else (int)x - 1 (so also -1 for 0 and one below a negative integer, as in
    // the reference form; the noise is continuous across either choice).
    static int fastFloor(float x);
    static float dot(const int* g, float x, float y);
    static float dot(const int* g, float x, float y, float z);
    static float dot(const int* g, float x, float y, float z, float w);

    static const int (&perm)[512];
    static const int grad3[12][3];
    static const int grad4[32][4];
    // The corner order of the 4D simplex, indexed by the six pairwise comparisons of the offsets
    // (x > y: 32, x > z: 16, y > z: 8, x > w: 4, y > w: 2, z > w: 1): each entry holds the rank of
    // x, y, z and w (3 the largest). Unreachable combinations hold zeros.
    static const int simplex[64][4];
};

}  // namespace Tolvane
