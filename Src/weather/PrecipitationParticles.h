// Pieces the rain, snow and sleet particle volumes share: the unit quad every particle is drawn
// with, the table of random offsets a respawned particle takes its place from, moving and
// respawning the particles, the frustum test with a margin, the view direction of a camera, the
// drop-size model of rain and sleet, and the renderer state of a frame.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Atmosphere;
class Buffer;
class Camera;
class Precipitation;
class IndexBuffer;
class RandomNumberGenerator;
class Renderer;
class TextureManager;
class ThreadCameraStreamData;
class VertexBuffer;

namespace PrecipitationParticles {

// The vertex and index buffers of the unit quad (corners at +-0.5, white, one strip 0 1 2 3),
// named `vertexName` and `indexName` when object names are on. False, with either buffer possibly
// null, when a buffer is missing or cannot be locked.
bool MakeUnitQuad(ThreadCameraStreamData* context, const char* vertexName, const char* indexName,
                  VertexBuffer*& vertexBuffer, IndexBuffer*& indexBuffer);

// Fills `count` offsets (three floats each) uniformly inside the shell nearClip <= |p| <= radius
// (world units), sampled directly: three random draws per entry, however thin the shell. The
// caller checks that 0 <= nearClip <= radius.
void FillOffsetTable(float* table, int count, double nearClip, double radius, RandomNumberGenerator* random);

// Entry `index` of an offset table of `count` entries (a power of two; the index wraps).
Vector3 TableOffset(const float* table, int count, int index);

// Puts each particle at cameraPosition plus a random entry of the table, one draw per particle.
void PlaceAroundCamera(NbVector<Vector3>& particles, const Vector3& cameraPosition, const float* table, int count,
                       RandomNumberGenerator* random);

// Moves particles first .. end - 1 (clamped to the vector) by `displacement`; one that has left the
// shell nearClip .. volumeRadius around cameraPosition is put back at a random table entry shifted
// by minus `spawnShift` (left where it is without a generator).
void MoveParticles(NbVector<Vector3>& particles, int first, int end, const Vector3& displacement,
                   const Vector3& spawnShift, const Vector3& cameraPosition, double nearClip, double volumeRadius,
                   const float* table, int count, RandomNumberGenerator* random);

// The camera's own motion over one exposure for the streaks of rain and sleet: the mean of the
// camera velocities of the last ten frames with a positive time step, zero until ten were measured.
// The first such frame only records the position: there is no earlier one to measure from.
struct CameraMotionRing {
    static constexpr int kSize = 10;  // the mean below takes a tenth of the sum
    Vector3 last;                     // world position at the previous measured frame
    bool hasLast = false;
    Vector3 velocity[kSize];  // world units per second, pointing from the camera's new place to its old
    int index = 0;
    bool full = false;
    Vector3 motion;  // world units per exposure

    // Takes one sample at `position` after `dt` seconds and updates `motion` for an exposure of
    // `exposure` seconds; does nothing unless dt > 0, so motion stays that of the last such frame.
    void Measure(const Vector3& position, double dt, double exposure);
};

// True when near and radius make a shell (0 < near < radius) and it or useDepth differs from the
// effect's current range: the only ranges an effect takes, refilling its volume.
bool IsNewEffectRange(const Precipitation& effect, double near, double radius, bool useDepth);

// Falls back to defaultNear and defaultRadius, with a message naming the `prefix`-near-clip and
// `prefix`-volume-radius keys, when near and radius make no shell (0 <= near < radius).
void CheckShell(const char* effect, const char* prefix, double& near, double& radius, double defaultNear,
                double defaultRadius);

// True when `position` lies more than `margin` outside one of the left, right, bottom, top or near
// planes (the far plane is not tested).
bool IsOutsideFrustum(const Vector3& position, const Frustum& frustum, double margin);

// The camera's unit view direction in world space: with ndc, the inverse of projection x rotation
// applied to the clip-space point (0, 0, 1); else minus the third row of the modelview.
Vector3 ViewDirection(const Camera& camera, bool ndc);

// The wind that carries the particles, world units per second in world axes: the conditions' wind
// at the altitude of their location plus their precipitation wind, turned by the camera basis.
Vector3 WorldWind(const Atmosphere* atmosphere, const Camera& camera);

// A rotation with the given unit columns.
Matrix4 MakeBasis(const Vector3& x, const Vector3& y, const Vector3& z);

// Normalised v, or v itself when its length is 0.
Vector3 SafeNormalized(const Vector3& v);

// The texture manager the effect's textures come from: the default context's where the
// atmosphere shares its textures, else the context's own (null for a null context).
TextureManager* TexturesOf(Atmosphere* atmosphere, ThreadCameraStreamData* context);

// The rate rain and sleet fall at: `rate` (mm/h) limited to 0 .. maxIntensity; 0 for a NaN rate or
// limit, or a limit below 0.
double DropRate(double rate, double maxIntensity);

// The Marshall-Palmer drop classes of rain and sleet at rate r (mm/h, 0 < r <= maxIntensity):
// class i has the diameter D = firstDiameter + 0.5 i mm, weight 8000 exp(-Lambda D 0.001) with
// Lambda = 41 r^-0.21, and fall speed (3.778 D)^0.67 m/s times velocityFactor; the counts share
// r / maxIntensity of maxParticles by weight (truncated). Diameters and speeds in world units. A
// rate so small that every weight is 0 (below about 5e-21 mm/h) gives no drops.
void FillDropClasses(double r, double maxIntensity, int maxParticles, double firstDiameter, double velocityFactor,
                     int classes, int count[], double diameter[], double speed[]);

// Visibility through rain or sleet at rate r (mm/h): 11.6 r^-0.63 km times multiplier, in world
// units.
double DropVisibility(double r, double multiplier);

// The fog density of a visibility (world units): the 2% contrast threshold 3.91 / visibility
// (Koschmieder) over 1.3; 0 for no visibility.
double DropFogDensity(double visibility);

// The streak textures of an instanced draw. On Vulkan, binds `shader` once with the `count`
// textures enabled at units 0 .. count - 1, which records them in its descriptor bindings, and makes
// no buffer; elsewhere returns a buffer `name` (binding 1) of the textures' resident 64-bit
// addresses (left unfilled when it cannot be mapped), null when it cannot be made.
Buffer* MakeTextureAddressBuffer(Renderer* renderer, void* shader, void* const* textures, int count, const char* name);

// A per-frame instance buffer `name` (binding 0) of maxRendered records of recordBytes each, kept
// on the CPU as "precip-particles-use-staging-buffer" says. Its size is an int: a larger one gets
// no buffer (null, nothing drawn) and a message naming "<prefix>-max-rendered-particles" and the
// `what` buffer.
Buffer* MakeInstanceBuffer(Renderer* renderer, const char* name, int maxRendered, int recordBytes, const char* effect,
                           const char* prefix, const char* what);

// What a particle volume draws one frame with: the host's depth range (put back at the end), and
// the frustum, projection and inverse symmetric projection of the camera fitted to the shell.
struct VolumeFrame {
    float depthNear = 0;
    float depthFar = 1;
    Frustum frustum;
    Matrix4 projection;
    Matrix4 inverseSymmetric;
};

// Reads the depth range, fits a copy of `camera` to nearClip .. volumeRadius (unless the scene's
// depth buffer is used, which keeps the host's projection; "precipitation-no-skew" picks the
// symmetric fit) and sets the particle state: no culling, no lighting, additive-alpha blending,
// depth reads as useDepthBuffer, depth writes as writeDepth.
VolumeFrame BeginVolumeFrame(Renderer* renderer, const Camera& camera, double nearClip, double volumeRadius,
                             bool useDepthBuffer, bool writeDepth);

// Puts back what BeginVolumeFrame changed: depth reads and writes on, lighting off, textures on,
// (with unbindShader) no shader, the host's depth range, and the camera's modelview and projection.
void EndVolumeFrame(Renderer* renderer, const Camera& camera, const VolumeFrame& frame, bool unbindShader);

}  // namespace PrecipitationParticles
}  // namespace Nimbara
