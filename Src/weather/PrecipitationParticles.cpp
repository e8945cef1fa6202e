/*
 * Supplies the stateless helpers and the camera motion average from which a particle effect can be
 * built. FillOffsetTable prepares random offsets in the shell around the camera, and
 * PlaceAroundCamera and MoveParticles take positions from that table through TableOffset. A rate
 * passes through DropRate, then FillDropClasses for counts and sizes, and DropVisibility feeds
 * DropFogDensity. For drawing, BeginVolumeFrame returns the matrices and the saved depth range,
 * and EndVolumeFrame needs that same frame to restore the renderer. Only CameraMotionRing keeps
 * data from one call to the next.
 */
#include "weather/PrecipitationParticles.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector4.h>
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "weather/Precipitation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Nimbara {
namespace PrecipitationParticles {

// Both buffers are handed out through the references before anything can fail and are not deleted
// here, so the caller owns them even when the result is false.
bool MakeUnitQuad(ThreadCameraStreamData* context, const char* vertexName, const char* indexName,
                  VertexBuffer*& vertexBuffer, IndexBuffer*& indexBuffer)
{
    BufferUsage usage;
    usage.createNow = true;
    usage.dynamic = true;
    usage.offsetCount = 1;
    vertexBuffer = new VertexBuffer(4, RendererObjectName(vertexName), context, usage);
    indexBuffer = new IndexBuffer(4, RendererObjectName(indexName), context, usage);
    if (!vertexBuffer->GetHandle() || !indexBuffer->GetHandle())
        return false;
    if (!vertexBuffer->LockBuffer())
        return false;
    Vertex* v = vertexBuffer->GetVertices();
    if (!v) {
        vertexBuffer->UnlockBuffer();
        return false;
    }
    // From here on each failure path unlocks what has been locked so far, so no buffer is left
    // locked on return.
    if (!indexBuffer->LockBuffer()) {
        vertexBuffer->UnlockBuffer();
        return false;
    }
    unsigned int* indices = indexBuffer->GetIndices();
    if (!indices) {
        indexBuffer->UnlockBuffer();
        vertexBuffer->UnlockBuffer();
        return false;
    }
    // Each row is x, y, u, v. The corners run top left, top right, bottom left, bottom right, the
    // order in which four vertices form a quad as a triangle strip; v grows downward.
    static const float kCorners[4][4] = {
        {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i] = Vertex{};
        v[i].SetPosition(kCorners[i][0], kCorners[i][1], 0, 1);
        v[i].SetColor(Color(1, 1, 1, 1));
        v[i].SetUV(kCorners[i][2], kCorners[i][3]);
        indices[i] = static_cast<unsigned int>(i);
    }
    indexBuffer->UnlockBuffer();
    vertexBuffer->UnlockBuffer();
    return true;
}

// The table must hold 3 * count floats and random must not be null. With a near clip of 0 and a
// radius of 8, a draw of u = 0.125 gives the cube root of 64, a distance of 4: half the radius
// encloses one eighth of the volume.
void FillOffsetTable(float* table, int count, double nearClip, double radius, RandomNumberGenerator* random)
{
    // Uniform in the shell's volume: the radius is the cube root of a uniform share of the volume
    // between the two spheres, the direction uniform on the sphere (z uniform in [-1, 1], the
    // longitude uniform). Three draws per entry however thin the shell is.
    constexpr double kTwoPi = 6.28318530717958647692;
    const double nearCubed = nearClip * nearClip * nearClip;
    const double shellCubed = radius * radius * radius - nearCubed;
    for (int i = 0; i < count; ++i) {
        const double u = random->UniformRandomFloat();
        const double z = 2.0 * random->UniformRandomFloat() - 1.0;
        const double longitude = kTwoPi * random->UniformRandomFloat();
        // Rounding in the cube root could step just past either sphere; the clamp needs nearClip
        // not to exceed radius.
        const double r = std::clamp(std::cbrt(nearCubed + u * shellCubed), nearClip, radius);
        const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
        table[3 * i] = static_cast<float>(r * s * std::cos(longitude));
        table[3 * i + 1] = static_cast<float>(r * s * std::sin(longitude));
        table[3 * i + 2] = static_cast<float>(r * z);
    }
}

// The plane normals point into the frustum, so a negative sum means outside. With unit normals and
// a margin of 0.5, a point 0.3 behind a plane is kept and one 0.6 behind it is rejected.
bool IsOutsideFrustum(const Vector3& position, const Frustum& frustum, double margin)
{
    // Planes 0 to 4 are near, left, right, top and bottom; the far plane (5) is never tested.
    for (int i = 0; i < 5; ++i) {
        const Plane& plane = frustum.planes[i];
        if (plane.normal.Dot(position) + plane.distance < -margin)
            return true;
    }
    return false;
}

Vector3 ViewDirection(const Camera& camera, bool ndc)
{
    const Matrix4& modelview = camera.GetModelviewMatrix();
    // This branch unprojects the centre of the screen at depth 1, so an off-centre projection
    // shifts the result. The branch below reads only the modelview and returns the camera's
    // negative z axis.
    if (ndc) {
        Matrix4 rotation = modelview;
        // Without the translation the eye sits at the origin, so the unprojected point is itself a
        // direction.
        rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0;
        const Matrix4 inverse = (camera.GetProjectionMatrix() * rotation).Inverse();
        const Vector4 p = inverse * Vector4(0, 0, 1, 1);
        Vector3 direction(p.x, p.y, p.z);
        // A w of 0 is a point at infinity, whose x, y and z already give the direction without the
        // divide.
        if (p.w != 0)
            direction = direction * (1.0 / p.w);
        return SafeNormalized(direction);
    }
    return Vector3(-modelview(2, 0), -modelview(2, 1), -modelview(2, 2));
}

// Without an atmosphere or conditions the speeds stay 0 and so does the wind. A speed of 10 from
// the direction value 0 gives the local vector (0, 0, 10), and the value 90 gives (-10, 0, 0),
// before the precipitation wind is added.
Vector3 WorldWind(const Atmosphere* atmosphere, const Camera& camera)
{
    double speed = 0, direction = 0, windX = 0, windZ = 0;
    const AtmosphericConditions* conditions = atmosphere ? atmosphere->GetConditions() : nullptr;
    if (conditions) {
        conditions->GetWind(speed, direction, conditions->GetLocation().GetAltitude());
        conditions->GetPrecipitationWind(windX, windZ);
    }
    // The wind direction is in degrees; the local frame is y-up.
    const double a = -direction * 3.14159265358979323846 / 180.0;
    const Vector3 local(speed * std::sin(a) + windX, 0, speed * std::cos(a) + windZ);
    return local * camera.GetBasis3x3();
}

// The three axes become the columns, so the matrix takes the unit x, y and z vectors to the given
// ones.
Matrix4 MakeBasis(const Vector3& x, const Vector3& y, const Vector3& z)
{
    Matrix4 m;
    m(0, 0) = x.x;
    m(1, 0) = x.y;
    m(2, 0) = x.z;
    m(0, 1) = y.x;
    m(1, 1) = y.y;
    m(2, 1) = y.z;
    m(0, 2) = z.x;
    m(1, 2) = z.y;
    m(2, 2) = z.z;
    return m;
}

// A zero vector comes back unchanged instead of being divided by its length.
Vector3 SafeNormalized(const Vector3& v)
{
    const double length = v.Length();
    return length > 0 ? v * (1.0 / length) : v;
}

// The mask replaces a modulo, so count must be a power of two: with 1024 entries, index 1030 reads
// entry 6. It also brings a negative index into range.
Vector3 TableOffset(const float* table, int count, int index)
{
    const float* o = table + 3 * (index & (count - 1));
    return Vector3(o[0], o[1], o[2]);
}

// Reusing the table costs one random draw per particle instead of the three that a fresh offset
// takes.
void PlaceAroundCamera(NbVector<Vector3>& particles, const Vector3& cameraPosition, const float* table, int count,
                       RandomNumberGenerator* random)
{
    for (Vector3& p : particles)
        p = cameraPosition + TableOffset(table, count, static_cast<int>(random->UniformRandomIntRange(0, 65535)));
}

// Handles the particles from first up to but not including end, with both limits clamped to the
// vector, so an oversized or empty range is harmless.
void MoveParticles(NbVector<Vector3>& particles, int first, int end, const Vector3& displacement,
                   const Vector3& spawnShift, const Vector3& cameraPosition, double nearClip, double volumeRadius,
                   const float* table, int count, RandomNumberGenerator* random)
{
    const Vector3& c = cameraPosition;
    const double radiusSquared = volumeRadius * volumeRadius;
    const double nearSquared = nearClip * nearClip;
    end = std::min(end, static_cast<int>(particles.size()));
    for (int i = std::max(first, 0); i < end; ++i) {
        Vector3& p = particles[static_cast<size_t>(i)];
        const double d2 = (p - c).SquaredLength();
        // The distance is tested before the move, so a particle that leaves the shell is replaced
        // on the next call. With a radius of 8, one 8.1 away has a squared distance of 65.61,
        // above 64, and respawns around the camera position less spawnShift. With no generator,
        // particles only drift.
        if ((d2 > radiusSquared || d2 < nearSquared) && random)
            p = TableOffset(table, count, i + static_cast<int>(random->UniformRandomIntRange(0, 65535))) +
                (c - spawnShift);
        else
            p = p + displacement;
    }
}

void CameraMotionRing::Measure(const Vector3& position, double dt, double exposure)
{
    // Returning before last is updated means that movement over a skipped frame is counted in the
    // next valid sample. The negated test also drops a NaN dt, which would otherwise stay in the
    // ring.
    if (!(dt > 0))
        return;
    // The first valid call has nothing to compare with and only records the position, so kSize + 1
    // valid calls are needed before motion can differ from zero.
    if (hasLast) {
        // The difference is last minus current, so it points against the camera's travel: moving 2
        // units along x in 0.5 seconds stores -4.
        velocity[index] = (last - position) * (1.0 / dt);
        if (++index >= kSize) {
            index = 0;
            full = true;
        }
    }
    last = position;
    hasLast = true;
    Vector3 sum;
    for (const Vector3& sample : velocity)
        sum = sum + sample;
    motion = full ? sum * (0.1 * exposure) : Vector3();
}

// False both for a range that makes no shell, NaN included, and for one equal to the effect's
// current range, so a caller can skip its update in either case.
bool IsNewEffectRange(const Precipitation& effect, double near, double radius, bool useDepth)
{
    if (!(near > 0 && radius > 0 && near < radius))
        return false;
    return !(near == effect.GetNearClip() && radius == effect.GetVolumeRadius() &&
             useDepth == effect.GetUseDepthBuffer());
}

void CheckShell(const char* effect, const char* prefix, double& near, double& radius, double defaultNear,
                double defaultRadius)
{
    if (near >= 0 && radius > 0 && near < radius)
        return;
    std::printf("%s: %s-near-clip %g and %s-volume-radius %g make no volume; using %g and %g\n", effect, prefix, near,
                prefix, radius, defaultNear, defaultRadius);
    // Both values are replaced even if only one is bad, since a mixed pair could still be empty: a
    // default near clip of 0.5 with a configured radius of 0.3, for example.
    near = defaultNear;
    radius = defaultRadius;
}

// With shared textures the default context's manager serves every context; otherwise, or while
// there is no default context, the context's own is used.
TextureManager* TexturesOf(Atmosphere* atmosphere, ThreadCameraStreamData* context)
{
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        return atmosphere->GetDefaultThreadCameraStreamData()->GetTextureManager();
    return context ? context->GetTextureManager() : nullptr;
}

// A NaN rate passes through the min and then fails the comparison, giving 0. A maximum of 0 or
// less also gives 0.
double DropRate(double rate, double maxIntensity)
{
    const double r = std::min(rate, maxIntensity);
    return r > 0 && maxIntensity > 0 ? r : 0.0;
}

void FillDropClasses(double r, double maxIntensity, int maxParticles, double firstDiameter, double velocityFactor,
                     int classes, int count[], double diameter[], double speed[])
{
    // Marshall-Palmer slope; the class weights use exp(-Lambda D 0.001), so the rate mostly sets
    // the total count and the classes differ little among themselves.
    const double lambda = 41.0 * std::pow(r, -0.21);
    double sum = 0;
    for (int i = 0; i < classes; ++i) {
        const double d = firstDiameter + 0.5 * i;  // mm
        sum += 8000.0 * std::exp(-lambda * d * 0.001);
        speed[i] = std::pow(3.778 * d, 0.67) * Atmosphere::unitScale * velocityFactor;
        diameter[i] = d * Atmosphere::unitScale;
    }
    // A second pass is needed because each share is divided by the total of all weights. At half
    // the maximum rate with 10000 particles the shares add up to 5000.
    for (int i = 0; i < classes; ++i) {
        const double d = firstDiameter + 0.5 * i;
        const double n = 8000.0 * std::exp(-lambda * d * 0.001);
        // A sum of 0 (every weight underflowed) or a NaN rate gives no drops, not NaN as an int.
        const double share = sum > 0 ? n / sum * (r / maxIntensity) * maxParticles : 0.0;
        // Fractions are cut off, so the counts can total slightly less than the shares. The cap
        // comes before the cast because converting a double beyond the int range is undefined.
        count[i] = share >= 1 ? static_cast<int>(std::min(share, static_cast<double>(INT_MAX))) : 0;
    }
}

// Visibility falls as the rate grows: before the two scale factors, a rate of 1 gives 11.6 and a
// rate of 10 about 2.7. A rate of 0 gives infinity, which DropFogDensity turns into a density of
// 0.
double DropVisibility(double r, double multiplier)
{
    return 11.6 * std::pow(r, -0.63) * multiplier * Atmosphere::unitScale;
}

double DropFogDensity(double visibility)
{
    // A visibility multiplier of 0 from the configuration would divide by zero: no fog then.
    return visibility > 0 ? 3.91 / (visibility * 1000.0) / 1.3 : 0;
}

Buffer* MakeTextureAddressBuffer(Renderer* renderer, void* shader, void* const* textures, int count, const char* name)
{
    // On Vulkan the textures are bound to units 0 to count - 1 around one bind of the shader and
    // no buffer is made, so null is the normal result there and not a sign of failure.
    if (renderer->GetIsVulkan()) {
        for (int k = 0; k < count; ++k)
            renderer->EnableTexture(textures[k], k);
        renderer->BindShader(shader);
        renderer->UnbindShader();
        for (int k = 0; k < count; ++k)
            renderer->DisableTexture(k);
        return nullptr;
    }
    BufferUsage usage;
    usage.immutableStorage = true;
    usage.offsetCount = 1;
    Buffer* buffer = renderer->CreateBuffer(name, 1, count * 8, &usage);
    if (!buffer)
        return nullptr;
    void* handle = renderer->GetContext();
    auto* addresses = static_cast<unsigned char*>(buffer->Map(0, count * 8, handle));
    if (!addresses)
        return buffer;
    // Each texture takes one 8-byte slot in the order of the array, so a shader must index the
    // addresses in that same order.
    for (int k = 0; k < count; ++k) {
        const uint64_t address = renderer->GetTextureAddress(textures[k]);
        renderer->MakeTextureAddressResident(address);
        std::memcpy(addresses + 8 * k, &address, sizeof address);
    }
    buffer->Unmap(0, count * 8, handle);
    return buffer;
}

Buffer* MakeInstanceBuffer(Renderer* renderer, const char* name, int maxRendered, int recordBytes, const char* effect,
                           const char* prefix, const char* what)
{
    BufferUsage usage;
    Configuration::GetBoolValue("precip-particles-use-staging-buffer", usage.keepCpuCopy);
    usage.immutableStorage = true;
    usage.offsetCount = 1;
    usage.perFrame = true;
    // Multiplied in 64 bits so that the limit can be checked before narrowing: 100000000 records
    // of 32 bytes need 3200000000 bytes, more than an int holds.
    const long long bytes = static_cast<long long>(maxRendered) * recordBytes;
    if (bytes > INT_MAX) {
        std::printf("%s: %s-max-rendered-particles %d is too large for the %s buffer\n", effect, prefix, maxRendered,
                    what);
        return nullptr;
    }
    return renderer->CreateBuffer(name, 0, static_cast<int>(bytes), &usage);
}

VolumeFrame BeginVolumeFrame(Renderer* renderer, const Camera& camera, double nearClip, double volumeRadius,
                             bool useDepthBuffer, bool writeDepth)
{
    VolumeFrame frame;
    // Saved first so that EndVolumeFrame can put back the range that was in force before the
    // volume was set up.
    renderer->GetDepthRange(frame.depthNear, frame.depthFar);

    bool noSkew = true;
    Configuration::GetBoolValue("precipitation-no-skew", noSkew);
    // A separate camera takes the adjusted clip planes, leaving the caller's camera with its own
    // projection for EndVolumeFrame to restore.
    Camera local(renderer->GetRightHanded());
    local.SetUpVector(camera.GetUpVector());
    local.SetRightVector(camera.GetRightVector());
    local.SetModelviewMatrix(camera.GetModelviewMatrix());
    local.SetProjectionMatrix(camera.GetProjectionMatrix());
    // Fitting the clip planes to the shell changes depth values, so it is done only when the
    // scene's depth is not tested; otherwise particles could not be compared with what is already
    // drawn.
    if (!useDepthBuffer)
        local.AdjustNearFarClip(nearClip, volumeRadius, noSkew, renderer);
    frame.frustum = local.GetViewFrustum();
    frame.projection = local.GetProjectionMatrix();
    // The symmetric projection must span the same depths as the projection in use, so its planes
    // are read back from the camera when the host's projection was kept.
    double nearPlane = nearClip, farPlane = volumeRadius;
    if (useDepthBuffer)
        local.GetNearFarClip(nearPlane, farPlane);
    frame.inverseSymmetric = local.ComputeSymmetricProjectionMatrix(nearPlane, farPlane, renderer).Inverse();

    renderer->EnableBackfaceCulling(false);
    renderer->EnableTexture2D(true);
    renderer->EnableLighting(false);
    renderer->EnableBlending(4, 5, false);
    renderer->EnableDepthReads(useDepthBuffer);
    renderer->EnableDepthWrites(writeDepth);
    return frame;
}

// Must follow the BeginVolumeFrame that produced the frame. Depth, lighting and texture switches
// get fixed values, while the depth range and matrices return to their earlier ones. Culling and
// blending are not reset here, so the caller needs its own state saving, such as the push and pop
// in PrecipitationManager::Render.
void EndVolumeFrame(Renderer* renderer, const Camera& camera, const VolumeFrame& frame, bool unbindShader)
{
    renderer->EnableDepthWrites(true);
    renderer->EnableDepthReads(true);
    renderer->EnableLighting(false);
    renderer->EnableTexture2D(true);
    if (unbindShader)
        renderer->UnbindShader();
    renderer->SetDepthRange(frame.depthNear, frame.depthFar);
    renderer->SetModelviewMatrix(camera.GetModelviewMatrix());
    renderer->SetProjectionMatrix(camera.GetProjectionMatrix());
}

}  // namespace PrecipitationParticles
}  // namespace Nimbara
