/*
 * Evaluates simplex noise in two, three and four dimensions and layers it into octaves. Each raw
 * function skews the point to find its cell, orders the offsets to find the simplex inside that
 * cell, hashes the simplex corners to gradients and sums their shares. The octave functions hand a
 * raw function to one shared loop as a lambda, and the scaled functions stretch either result to a
 * range. The tables are constant and no call leaves state behind, so a result depends on the
 * arguments alone.
 */
#include "Clouds/SimplexNoise.h"

#include <cmath>
#include <initializer_list>

namespace Tolvane {

namespace {

// The skew and unskew factors of the grid: F = (sqrt(n + 1) - 1) / n, G = (1 - 1 / sqrt(n + 1)) / n.
const float kF2 = 0.5f * (std::sqrt(3.0f) - 1.0f);
// The formula above with its fraction multiplied out: (1 - 1 / sqrt(3)) / 2 = (3 - sqrt(3)) / 6,
// about 0.2113.
const float kG2 = (3.0f - std::sqrt(3.0f)) / 6.0f;
// For n = 3 the root is exactly 2, so F = (2 - 1) / 3 and G = (1 - 1 / 2) / 3 need no square root.
const float kF3 = 1.0f / 3.0f;
const float kG3 = 1.0f / 6.0f;
const float kF4 = (std::sqrt(5.0f) - 1.0f) / 4.0f;
const float kG4 = (5.0f - std::sqrt(5.0f)) / 20.0f;

// One corner's share: (r2 - d2)^4 times the gradient's dot product with the offset, nothing
// outside the radius.
template <typename... Offsets> float Corner(float r2, const int* gradient, Offsets... offsets)
{
    float t = r2;
    for (float o : {offsets...})
        t -= o * o;
    // The cut must come before the squaring: a negative t raised to the fourth power turns
    // positive and would add a share from a corner out of reach.
    if (t < 0)
        return 0;
    // Squared here and once more in the return. For r2 = 0.5 and offset (0.5, 0), t is 0.25 and
    // its fourth power 0.00390625; gradient (1, 1) makes the share 0.001953125.
    t *= t;
    return t * t * SimplexNoise::dot(gradient, offsets...);
}

// Takes the raw noise as a callable of the frequency, so one loop serves all three dimensions.
template <typename Raw> float Octaves(float octaves, float persistence, float scale, Raw raw)
{
    float total = 0;
    float frequency = scale;
    float amplitude = 1;
    float maxAmplitude = 0;
    // The count is a float compared with the index, so a fraction adds a whole layer: 2.5 octaves
    // run for i = 0, 1 and 2.
    for (int i = 0; static_cast<float>(i) < octaves; ++i) {
        total += raw(frequency) * amplitude;
        frequency *= 2;
        // Summed before the amplitude shrinks, so it holds the weights really used: three octaves
        // at persistence 0.5 give 1 + 0.5 + 0.25 = 1.75.
        maxAmplitude += amplitude;
        amplitude *= persistence;
    }
    return total / maxAmplitude;
}

float Scaled(float lo, float hi, float noise)
{
    // Half the range times the noise, moved to the middle of the range: noise 0.5 between 0 and 10
    // gives 2.5 + 5 = 7.5.
    return noise * (hi - lo) / 2 + (hi + lo) / 2;
}

}  // namespace

// clang-format off
namespace {

// The permutation of 0 .. 255 of improved Perlin noise.
constexpr int kPermutation[256] = {
    151,160,137,91,90,15,131,13,201,95,96,53,194,233,7,225,140,36,103,30,69,142,8,99,37,240,21,10,23,
    190,6,148,247,120,234,75,0,26,197,62,94,252,219,203,117,35,11,32,57,177,33,88,237,149,56,87,174,20,
    125,136,171,168,68,175,74,165,71,134,139,48,27,166,77,146,158,231,83,111,229,122,60,211,133,230,220,
    105,92,41,55,46,245,40,244,102,143,54,65,25,63,161,1,216,80,73,209,76,132,187,208,89,18,169,200,196,
    135,130,116,188,159,86,164,100,109,198,173,186,3,64,52,217,226,250,124,123,5,202,38,147,118,126,255,
    82,85,212,207,206,59,227,47,16,58,17,182,189,28,42,223,183,170,213,119,248,152,2,44,154,163,70,221,
    153,101,155,167,43,172,9,129,22,39,253,19,98,108,110,79,113,224,232,178,185,112,104,218,246,97,228,
    251,34,242,193,238,210,144,12,191,179,162,241,81,51,145,235,249,14,239,107,49,192,214,31,181,199,106,
    157,184,84,204,176,115,121,50,45,127,4,150,254,138,236,205,93,222,114,67,29,24,72,243,141,128,195,78,
    66,215,61,156,180,
};

// Written twice, so a corner's index (cell + step + an entry) never wraps.
struct DoubledPermutation {
    // The largest index formed is 255 + 1 + 255 = 511, so two copies are just enough.
    int values[512];
};
constexpr DoubledPermutation Doubled()
{
    // The braces zero the array first; before C++20 a constexpr function may not hold an
    // uninitialised variable.
    DoubledPermutation doubled{};
    for (int i = 0; i < 512; ++i)
        doubled.values[i] = kPermutation[i & 255];
    return doubled;
}
// Computed at compile time, so the table is ready before any run-time initialisation.
constexpr DoubledPermutation kDoubledPermutation = Doubled();

}  // namespace

// A reference to the constant table, not a copy.
const int (&SimplexNoise::perm)[512] = kDoubledPermutation.values;

// In 2D the third component is ignored, so the last eight rows shrink to the axis directions, each
// appearing twice.
const int SimplexNoise::grad3[12][3] = {
    {1,1,0}, {-1,1,0}, {1,-1,0}, {-1,-1,0},
    {1,0,1}, {-1,0,1}, {1,0,-1}, {-1,0,-1},
    {0,1,1}, {0,-1,1}, {0,1,-1}, {0,-1,-1},
};

// 32 divides 256, so the remainder picks each row equally often; with the 12 rows of grad3 the
// first four come up for 22 of the 256 hashes and the others for 21.
const int SimplexNoise::grad4[32][4] = {
    {0,1,1,1},  {0,1,1,-1},  {0,1,-1,1},  {0,1,-1,-1},  {0,-1,1,1},  {0,-1,1,-1},  {0,-1,-1,1},  {0,-1,-1,-1},
    {1,0,1,1},  {1,0,1,-1},  {1,0,-1,1},  {1,0,-1,-1},  {-1,0,1,1},  {-1,0,1,-1},  {-1,0,-1,1},  {-1,0,-1,-1},
    {1,1,0,1},  {1,1,0,-1},  {1,-1,0,1},  {1,-1,0,-1},  {-1,1,0,1},  {-1,1,0,-1},  {-1,-1,0,1},  {-1,-1,0,-1},
    {1,1,1,0},  {1,1,-1,0},  {1,-1,1,0},  {1,-1,-1,0},  {-1,1,1,0},  {-1,1,-1,0},  {-1,-1,1,0},  {-1,-1,-1,0},
};

// Index 63 means x > y > z > w and holds {3,2,1,0}. Index 2 would need y > w, w >= z and z >= y at
// once, which cannot happen, so its zeros are never read.
const int SimplexNoise::simplex[64][4] = {
    {0,1,2,3},{0,1,3,2},{0,0,0,0},{0,2,3,1},{0,0,0,0},{0,0,0,0},{0,0,0,0},{1,2,3,0},
    {0,2,1,3},{0,0,0,0},{0,3,1,2},{0,3,2,1},{0,0,0,0},{0,0,0,0},{0,0,0,0},{1,3,2,0},
    {0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},
    {1,2,0,3},{0,0,0,0},{1,3,0,2},{0,0,0,0},{0,0,0,0},{0,0,0,0},{2,3,0,1},{2,3,1,0},
    {1,0,2,3},{1,0,3,2},{0,0,0,0},{0,0,0,0},{0,0,0,0},{2,0,3,1},{0,0,0,0},{2,1,3,0},
    {0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},{0,0,0,0},
    {2,0,1,3},{0,0,0,0},{0,0,0,0},{0,0,0,0},{3,0,1,2},{3,0,2,1},{0,0,0,0},{3,1,2,0},
    {2,1,0,3},{0,0,0,0},{0,0,0,0},{0,0,0,0},{3,1,0,2},{0,0,0,0},{3,2,0,1},{3,2,1,0},
};
// clang-format on

int SimplexNoise::fastFloor(float x)
{
    // A bare cast rounds toward zero and would merge the cells on both sides of it: 2.7 gives 2,
    // but -0.3 must give -1.
    return x > 0 ? static_cast<int>(x) : static_cast<int>(x) - 1;
}

float SimplexNoise::dot(const int* g, float x, float y)
{
    return static_cast<float>(g[0]) * x + static_cast<float>(g[1]) * y;
}

float SimplexNoise::dot(const int* g, float x, float y, float z)
{
    return static_cast<float>(g[0]) * x + static_cast<float>(g[1]) * y + static_cast<float>(g[2]) * z;
}

float SimplexNoise::dot(const int* g, float x, float y, float z, float w)
{
    return static_cast<float>(g[0]) * x + static_cast<float>(g[1]) * y + static_cast<float>(g[2]) * z +
           static_cast<float>(g[3]) * w;
}

// Sums the shares of the three corners of the triangle that holds the point; the offsets decide
// both the triangle and the corner weights.
float SimplexNoise::rawNoise2D(float x, float y)
{
    // The cell of the skewed grid, and the point's offset from its first corner.
    const float s = (x + y) * kF2;
    const int i = fastFloor(x + s);
    const int j = fastFloor(y + s);
    const float t = static_cast<float>(i + j) * kG2;
    // The cell corner is unskewed by t before it is subtracted. Point (1, 0.5) has s of about
    // 0.549, so i = j = 1, t is about 0.423 and the offsets are about 0.423 and -0.077: the lower
    // triangle.
    const float x0 = x - (static_cast<float>(i) - t);
    const float y0 = y - (static_cast<float>(j) - t);
    // Lower triangle (x0 > y0): second corner one step along x; upper: along y.
    const int i1 = x0 > y0 ? 1 : 0;
    const int j1 = x0 > y0 ? 0 : 1;
    // One step in the skewed grid moves the corner by 1 - G on the stepped axis and by -G on the
    // other, hence the added G on both.
    const float x1 = x0 - static_cast<float>(i1) + kG2;
    const float y1 = y0 - static_cast<float>(j1) + kG2;
    const float x2 = x0 - 1.0f + 2.0f * kG2;
    const float y2 = y0 - 1.0f + 2.0f * kG2;

    // Masking keeps the index inside the table for negative cells too (-1 becomes 255) and makes
    // the gradients repeat every 256 cells per axis.
    const int ii = i & 255;
    const int jj = j & 255;
    const int g0 = perm[ii + perm[jj]] % 12;
    // The steps are added at the same lookup level as their axis, so a corner shared by several
    // cells gets the same gradient from each of them. Stepping from 255 to 256 lands in the second
    // copy, as cell 0 would in the first.
    const int g1 = perm[ii + i1 + perm[jj + j1]] % 12;
    const int g2 = perm[ii + 1 + perm[jj + 1]] % 12;
    const float n = Corner(0.5f, grad3[g0], x0, y0) + Corner(0.5f, grad3[g1], x1, y1) + Corner(0.5f, grad3[g2], x2, y2);
    return 70.0f * n;
}

// Same steps as in 2D, with four corners of a tetrahedron and a wider radius.
float SimplexNoise::rawNoise3D(float x, float y, float z)
{
    const float s = (x + y + z) * kF3;
    const int i = fastFloor(x + s);
    const int j = fastFloor(y + s);
    const int k = fastFloor(z + s);
    const float t = static_cast<float>(i + j + k) * kG3;
    const float x0 = x - (static_cast<float>(i) - t);
    const float y0 = y - (static_cast<float>(j) - t);
    const float z0 = z - (static_cast<float>(k) - t);

    // Which of the six tetrahedra of the cube: the corners step along the axes in the order of the
    // offsets, largest first.
    int i1, j1, k1, i2, j2, k2;
    // The first step goes along the largest offset, and the second corner adds the middle one. The
    // last corner takes all three axes, so it needs no variables.
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            // Offsets (0.2, 0.5, 0.3) arrive here: y is largest and z next, so the corners are
            // (0,1,0) and then (0,1,1).
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    const float x1 = x0 - static_cast<float>(i1) + kG3;
    const float y1 = y0 - static_cast<float>(j1) + kG3;
    const float z1 = z0 - static_cast<float>(k1) + kG3;
    const float x2 = x0 - static_cast<float>(i2) + 2.0f * kG3;
    const float y2 = y0 - static_cast<float>(j2) + 2.0f * kG3;
    const float z2 = z0 - static_cast<float>(k2) + 2.0f * kG3;
    // Three steps add G three times, which is 0.5, so this corner's offset is x0 - 0.5 on x and
    // likewise on y and z.
    const float x3 = x0 - 1.0f + 3.0f * kG3;
    const float y3 = y0 - 1.0f + 3.0f * kG3;
    const float z3 = z0 - 1.0f + 3.0f * kG3;

    const int ii = i & 255;
    const int jj = j & 255;
    const int kk = k & 255;
    // The z cell is hashed first, its entry shifts the y lookup, and that entry shifts the x
    // lookup; all four corners must keep this order.
    const int g0 = perm[ii + perm[jj + perm[kk]]] % 12;
    const int g1 = perm[ii + i1 + perm[jj + j1 + perm[kk + k1]]] % 12;
    const int g2 = perm[ii + i2 + perm[jj + j2 + perm[kk + k2]]] % 12;
    const int g3 = perm[ii + 1 + perm[jj + 1 + perm[kk + 1]]] % 12;
    const float n = Corner(0.6f, grad3[g0], x0, y0, z0) + Corner(0.6f, grad3[g1], x1, y1, z1) +
                    Corner(0.6f, grad3[g2], x2, y2, z2) + Corner(0.6f, grad3[g3], x3, y3, z3);
    return 32.0f * n;
}

// Sums five corners; a table of ranks replaces the nested comparisons used in 3D, as 4-space has
// 24 possible orders.
float SimplexNoise::rawNoise4D(float x, float y, float z, float w)
{
    const float s = (x + y + z + w) * kF4;
    const int i = fastFloor(x + s);
    const int j = fastFloor(y + s);
    const int k = fastFloor(z + s);
    const int l = fastFloor(w + s);
    const float t = static_cast<float>(i + j + k + l) * kG4;
    const float x0 = x - (static_cast<float>(i) - t);
    const float y0 = y - (static_cast<float>(j) - t);
    const float z0 = z - (static_cast<float>(k) - t);
    const float w0 = w - (static_cast<float>(l) - t);

    // Offsets (0.4, 0.1, 0.3, 0.2) set 32, 16, 4 and 1, which makes 53; that row is {3,0,2,1}, so
    // x is largest, then z, w and y.
    const int c = (x0 > y0 ? 32 : 0) + (x0 > z0 ? 16 : 0) + (y0 > z0 ? 8 : 0) + (x0 > w0 ? 4 : 0) + (y0 > w0 ? 2 : 0) +
                  (z0 > w0 ? 1 : 0);
    const int* rank = simplex[c];
    // Corner m (1 to 3) steps along every axis whose rank is at least 4 - m.
    const int i1 = rank[0] >= 3, j1 = rank[1] >= 3, k1 = rank[2] >= 3, l1 = rank[3] >= 3;
    // With ranks {3,0,2,1} the first corner steps along x, this one along x and z, and the next
    // along x, z and w.
    const int i2 = rank[0] >= 2, j2 = rank[1] >= 2, k2 = rank[2] >= 2, l2 = rank[3] >= 2;
    const int i3 = rank[0] >= 1, j3 = rank[1] >= 1, k3 = rank[2] >= 1, l3 = rank[3] >= 1;

    const float x1 = x0 - static_cast<float>(i1) + kG4;
    const float y1 = y0 - static_cast<float>(j1) + kG4;
    const float z1 = z0 - static_cast<float>(k1) + kG4;
    const float w1 = w0 - static_cast<float>(l1) + kG4;
    const float x2 = x0 - static_cast<float>(i2) + 2.0f * kG4;
    const float y2 = y0 - static_cast<float>(j2) + 2.0f * kG4;
    const float z2 = z0 - static_cast<float>(k2) + 2.0f * kG4;
    const float w2 = w0 - static_cast<float>(l2) + 2.0f * kG4;
    const float x3 = x0 - static_cast<float>(i3) + 3.0f * kG4;
    const float y3 = y0 - static_cast<float>(j3) + 3.0f * kG4;
    const float z3 = z0 - static_cast<float>(k3) + 3.0f * kG4;
    const float w3 = w0 - static_cast<float>(l3) + 3.0f * kG4;
    // The axis of rank 0 is stepped here at last. Four times G is about 0.553, so the offset is
    // about x0 - 0.447.
    const float x4 = x0 - 1.0f + 4.0f * kG4;
    const float y4 = y0 - 1.0f + 4.0f * kG4;
    const float z4 = z0 - 1.0f + 4.0f * kG4;
    const float w4 = w0 - 1.0f + 4.0f * kG4;

    const int ii = i & 255;
    const int jj = j & 255;
    const int kk = k & 255;
    const int ll = l & 255;
    // The remainder is by 32 here because grad4 has 32 rows; the 12 of the other dimensions would
    // leave most rows unused.
    const int g0 = perm[ii + perm[jj + perm[kk + perm[ll]]]] % 32;
    const int g1 = perm[ii + i1 + perm[jj + j1 + perm[kk + k1 + perm[ll + l1]]]] % 32;
    const int g2 = perm[ii + i2 + perm[jj + j2 + perm[kk + k2 + perm[ll + l2]]]] % 32;
    const int g3 = perm[ii + i3 + perm[jj + j3 + perm[kk + k3 + perm[ll + l3]]]] % 32;
    const int g4 = perm[ii + 1 + perm[jj + 1 + perm[kk + 1 + perm[ll + 1]]]] % 32;
    const float n = Corner(0.6f, grad4[g0], x0, y0, z0, w0) + Corner(0.6f, grad4[g1], x1, y1, z1, w1) +
                    Corner(0.6f, grad4[g2], x2, y2, z2, w2) + Corner(0.6f, grad4[g3], x3, y3, z3, w3) +
                    Corner(0.6f, grad4[g4], x4, y4, z4, w4);
    return 27.0f * n;
}

float SimplexNoise::octaveNoise2D(float octaves, float persistence, float scale, float x, float y)
{
    // Every coordinate is multiplied by the same frequency, so the origin stays put: all octaves
    // sample it there, where the noise is about 0.
    return Octaves(octaves, persistence, scale, [x, y](float f) { return rawNoise2D(x * f, y * f); });
}

float SimplexNoise::octaveNoise3D(float octaves, float persistence, float scale, float x, float y, float z)
{
    return Octaves(octaves, persistence, scale, [x, y, z](float f) { return rawNoise3D(x * f, y * f, z * f); });
}

float SimplexNoise::octaveNoise4D(float octaves, float persistence, float scale, float x, float y, float z, float w)
{
    return Octaves(octaves, persistence, scale,
                   [x, y, z, w](float f) { return rawNoise4D(x * f, y * f, z * f, w * f); });
}

float SimplexNoise::scaledOctaveNoise2D(float octaves, float persistence, float scale, float lo, float hi, float x,
                                        float y)
{
    // The range is applied once, after the octaves are averaged, so lo and hi do not affect how
    // the layers are weighted. A not-a-number result passes through.
    return Scaled(lo, hi, octaveNoise2D(octaves, persistence, scale, x, y));
}

float SimplexNoise::scaledOctaveNoise3D(float octaves, float persistence, float scale, float lo, float hi, float x,
                                        float y, float z)
{
    return Scaled(lo, hi, octaveNoise3D(octaves, persistence, scale, x, y, z));
}

float SimplexNoise::scaledOctaveNoise4D(float octaves, float persistence, float scale, float lo, float hi, float x,
                                        float y, float z, float w)
{
    return Scaled(lo, hi, octaveNoise4D(octaves, persistence, scale, x, y, z, w));
}

float SimplexNoise::scaledRawNoise2D(float lo, float hi, float x, float y)
{
    // A single layer without a frequency argument: the caller scales the coordinates to set the
    // feature size.
    return Scaled(lo, hi, rawNoise2D(x, y));
}

float SimplexNoise::scaledRawNoise3D(float lo, float hi, float x, float y, float z)
{
    return Scaled(lo, hi, rawNoise3D(x, y, z));
}

float SimplexNoise::scaledRawNoise4D(float lo, float hi, float x, float y, float z, float w)
{
    return Scaled(lo, hi, rawNoise4D(x, y, z, w));
}

}  // namespace Tolvane
