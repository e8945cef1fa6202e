/*
 * Simulates and draws sleet as streaks in a shell of drops around the camera. SetIntensity turns a
 * rate into drop counts, sizes, speeds and fog, and Render then moves each size class and draws
 * it, either drop by drop or as one instanced draw. All classes share one particle vector, cut
 * into consecutive ranges by the counts, and drops that need a new place take it from the offset
 * table. That table depends on the shell's radii, so a range change has to refill both. The
 * drawing path is chosen once, in the constructor.
 */
#include "weather/Sleet.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector4.h>
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/PrecipitationShaders.h"
#include "shaders/ScopedConstantPrep.h"
#include "weather/PrecipitationParticles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Nimbara {

using namespace PrecipitationParticles;

namespace {

// One instance record of the GPU path: position relative to the camera, texture index, colour.
struct SleetInstance {
    float position[3];
    // Index into the ten streak textures, whose addresses CreateTexturesBuffer puts in
    // texturesBuffer in the same order.
    int32_t texture;
    float color[4];
};
// CreateParticlesBuffer sizes the buffer with a literal 32, so a changed layout must change that
// number too: 12 bytes of position, 4 of index and 16 of colour.
static_assert(sizeof(SleetInstance) == 32, "a sleet instance record is 32 bytes");

// The oscillation group of drop `index` of a class of `classCount` drops: groups of
// int(count / 10) + 1 drops, the last taking the remainder.
int OscillationIndex(int index, int classCount)
{
    // The + 1 keeps the divisor above zero for classes of fewer than ten drops. With 25 drops the
    // group size is 2 + 1 = 3, so drop 24 gets index 8 and texture 9 is not used.
    const int groupSize = static_cast<int>(classCount / 10.0f) + 1;
    return std::min(Sleet::kTextureCount - 1, index / groupSize);
}

}  // namespace

const float* Sleet::GetOffsetTable() const
{
    return offsets.data();
}

Sleet::Sleet(Atmosphere* owner, const Vector3& cameraPosition, ThreadCameraStreamData* ownerContext)
    : Precipitation(owner, ownerContext)
{
    double near = 0.5, radius = 8.0;
    Configuration::GetBoolValue("sleet-streak-camera-coords", streakCameraCoords);
    Configuration::GetIntValue("sleet-max-particles", maxParticles);
    Configuration::GetIntValue("sleet-max-rendered-particles", maxRenderedParticles);
    Configuration::GetDoubleValue("sleet-max-intensity", maxIntensity);
    Configuration::GetFloatValue("sleet-streak-width-multiplier", streakWidthMultiplier);
    Configuration::GetDoubleValue("sleet-visibility-multiplier", visibilityMultiplier);
    Configuration::GetDoubleValue("sleet-near-clip", near);
    Configuration::GetDoubleValue("sleet-volume-radius", radius);
    Configuration::GetFloatValue("sleet-alpha", alpha);
    Configuration::GetDoubleValue("sleet-streak-frame-time", streakFrameTime);
    Configuration::GetDoubleValue("sleet-minimum-pixels", minimumPixels);
    Configuration::GetBoolValue("sleet-use-depth-buffer", useDepthBuffer);
    Configuration::GetBoolValue("sleet-write-depth", writeDepth);
    // A negative count would make the particle vector impossible to allocate.
    maxParticles = std::max(0, maxParticles);
    // With a cap of 0 neither path draws a drop. A negative cap would give negative record
    // offsets, because the cap is multiplied by the size class in DrawParticlesInstanced.
    maxRenderedParticles = std::max(0, maxRenderedParticles);
    // The shell is checked in the units of the configuration keys; only afterwards are both
    // distances scaled to world units for the members.
    CheckShell("Sleet", "sleet", near, radius, 0.5, 8.0);
    nearClip = near * Atmosphere::unitScale;
    volumeRadius = radius * Atmosphere::unitScale;

    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    // This needs a non-null context, since the shaders come from it. CreateTexturesBuffer and
    // DrawParticlesInstanced rely on that and use the context without testing it.
    gpuParticles = renderer && renderer->SupportsGPUParticles() && shaders && shaders->GetSleetShader();
    if (context)
        context->SetForceImmediate(true);
    // The order matters: InitializeBuffers sizes the particle vector that InitializePositions
    // fills, and LoadStreakTextures fetches the handles that CreateTexturesBuffer passes on.
    InitializeBuffers();
    InitializePositions(cameraPosition);
    LoadStreakTextures();
    if (gpuParticles) {
        CreateTexturesBuffer();
        CreateParticlesBuffer();
    }
    if (context)
        context->SetForceImmediate(false);
}

Sleet::~Sleet()
{
    // The quad's two buffers are deleted directly, while the texture and instance buffers go back
    // through the renderer.
    delete vertexBuffer;
    delete indexBuffer;
    if (renderer) {
        if (particlesBuffer)
            renderer->DestroyBuffer(particlesBuffer);
        if (texturesBuffer)
            renderer->DestroyBuffer(texturesBuffer);
    }
}

void Sleet::InitializeBuffers()
{
    if (!MakeUnitQuad(context, "Sleet::VertexBuffer", "Sleet::IndexBuffer", vertexBuffer, indexBuffer))
        return;
    // Reached only when the quad exists. Otherwise the vector stays empty, and GetMaxParticles,
    // which reports its size, returns 0.
    particles.assign(static_cast<size_t>(maxParticles), Vector3());
}

void Sleet::InitializePositions(const Vector3& cameraPosition)
{
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    if (!random)
        return;
    // The table is filled before the drops are placed because the placement reads it. Without a
    // random generator neither step runs, and table and drops keep their contents.
    FillOffsetTable(offsets.data(), kOffsetCount, nearClip, volumeRadius, random);
    PlaceAroundCamera(particles, cameraPosition, offsets.data(), kOffsetCount, random);
}

void Sleet::LoadStreakTextures()
{
    TextureManager* textures = TexturesOf(atmosphere, context);
    if (!textures)
        return;
    for (int j = 0; j < kTextureCount; ++j)
        streakTexture[j] = textures->GetSleetStreakTexture(j);
}

void Sleet::CreateTexturesBuffer()
{
    texturesBuffer = MakeTextureAddressBuffer(renderer, context->GetPrecipitationShaders()->GetSleetShader(),
                                              streakTexture, kTextureCount, "sleet_textures_buffer");
}

void Sleet::CreateParticlesBuffer()
{
    if (!renderer->GetIsOpenGL() && !renderer->GetIsVulkan())
        return;
    // OpenGL has one section of records that each size class overwrites in turn. Vulkan gets one
    // section per class, 6 * 32 = 192 bytes for each drop of the cap, because recorded draws read
    // the buffer later and must not share records.
    const int recordBytes = renderer->GetIsOpenGL() ? 32 : kSizeClasses * 32;
    particlesBuffer = MakeInstanceBuffer(renderer, "sleet_particles_buffer", maxRenderedParticles, recordBytes, "Sleet",
                                         "sleet", "particles");
}

void Sleet::SetEffectRange(double near, double radius, bool useDepth, Camera* camera)
{
    if (!IsNewEffectRange(*this, near, radius, useDepth))
        return;
    // The base class has to take the new range first, since InitializePositions builds the offset
    // table from nearClip and volumeRadius. Without a camera the drops are placed around a
    // default-constructed position.
    Precipitation::SetEffectRange(near, radius, useDepth, camera);
    InitializePositions(camera ? camera->GetWorldPosition() : Vector3());
}

void Sleet::SetIntensity(double rate)
{
    double velocityFactor = 1.0;
    Configuration::GetDoubleValue("sleet-velocity-factor", velocityFactor);
    double r = DropRate(rate, maxIntensity);
    intensity = r;
    // A zero rate clears only the intensity and the fog; counts, speeds and the cached rate stay.
    // Going from 10 to 0 and back to 10 therefore takes the cached branch below, which has to
    // restore the fog density.
    if (r == 0) {
        fogDensity = 0;
        return;
    }
    if (r == cachedRate) {
        fogDensity = cachedFogDensity;
        return;
    }
    // The cached rate starts at -1, which no clamped rate equals, so the first rate above zero
    // gets here and fills the class arrays before Render uses them. The 0.5 is the smallest drop
    // diameter in millimetres.
    FillDropClasses(r, maxIntensity, maxParticles, 0.5, velocityFactor, kSizeClasses, count, diameter, speed);
    visibility = DropVisibility(r, visibilityMultiplier);
    fogDensity = DropFogDensity(visibility);
    cachedRate = r;
    cachedFogDensity = fogDensity;
}

void Sleet::UpdateParticles(const Vector3& displacement, const Vector3& spawnShift, int first, int end, Camera* camera)
{
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    MoveParticles(particles, first, end, displacement, spawnShift, camera->GetWorldPosition(), nearClip, volumeRadius,
                  offsets.data(), kOffsetCount, random);
}

void Sleet::Render(double dt, const float lightColor[4], Camera* camera)
{
    // Leaving here is possible only before BeginVolumeFrame. Past that call the class loop uses
    // continue, never return, so that EndVolumeFrame is reached.
    if (intensity <= 0 || !renderer || !camera)
        return;
    // The drops advance by this step on every call, so a second call in the same frame would move
    // them twice.
    const double t = ClampTimeStep(dt);
    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    void* shader = nullptr;
    if (shaders)
        shader = gpuParticles ? shaders->GetSleetShader() : shaders->GetParticleShader();
    const bool byLocation = gpuParticles && renderer->SupportsConstantLocations();

    const VolumeFrame volume = BeginVolumeFrame(renderer, *camera, nearClip, volumeRadius, useDepthBuffer, writeDepth);
    const float depthNear = volume.depthNear;
    const Frustum& frustum = volume.frustum;
    const Matrix4& projection = volume.projection;
    const Matrix4& inverseSymmetric = volume.inverseSymmetric;

    const Vector3 wind = WorldWind(atmosphere, *camera);
    const Vector3 windStep = wind * (0.2 * t);
    // The streak covers the exposure time, not the frame step. With a streakFrameTime of 0 both
    // the wind and the fall part of the streak vanish.
    const Vector3 windStreak = wind * (0.2 * streakFrameTime);
    bool ndc = true;
    Configuration::GetBoolValue("billboard-use-ndc", ndc);
    const Vector3 view = ViewDirection(*camera, ndc);

    const Vector3 cameraPosition = camera->GetWorldPosition();
    cameraRing.Measure(cameraPosition, dt, streakFrameTime > 0 ? streakFrameTime : t);
    const Vector3& cameraMotion = cameraRing.motion;

    const Matrix3& basis = camera->GetBasis3x3();
    const Matrix4& cameraModelview = camera->GetModelviewMatrix();
    int vx = 0, vy = 0, vw = 0, vh = 0;
    renderer->GetViewport(vx, vy, vw, vh);
    const float classColor[4] = {lightColor[0], lightColor[1], lightColor[2], alpha};
    const int available = static_cast<int>(particles.size());
    // Start of the current class's range in the particle vector. With counts of 100 and 50, class
    // 0 owns drops 0 to 99 and class 1 owns 100 to 149.
    int first = 0;
    for (int k = 0; k < kSizeClasses; ++k) {
        // The fall is set up along negative y and turned by the camera's basis, so that it can be
        // added to the wind and to the world positions.
        const Vector3 fall = Vector3(0, -speed[k] * t, 0) * basis;
        const Vector3 fallStreak = Vector3(0, -speed[k] * streakFrameTime, 0) * basis;
        const Vector3 displacement = fall + windStep;
        const Vector3 spawnShift = displacement + cameraMotion;
        Vector3 streak = fallStreak + windStreak;
        if (streakCameraCoords)
            streak = streak + cameraMotion;

        renderer->SetCurrentColor(Color(classColor[0], classColor[1], classColor[2], classColor[3]));
        // The quad's long axis points against the motion. With streakCameraCoords the camera's
        // motion counts too, so the streaks lean as the camera moves.
        const Vector3 y = SafeNormalized((streakCameraCoords ? spawnShift : displacement) * -1.0);
        Vector3 x = view.Cross(y);
        // Looking straight along the fall makes the cross product zero. A fixed axis then stands
        // in, as a zero axis would collapse the quad.
        x = x.SquaredLength() > 0 ? SafeNormalized(x) : Vector3(1, 0, 0);
        const Vector3 z = SafeNormalized(x.Cross(y));
        const Matrix4 rotation = MakeBasis(x, y, z);

        if (!vertexBuffer || !indexBuffer)
            continue;
        // Counts never exceed the particle vector, which is empty when the quad could not be made.
        const int end = std::min(available, first + count[k]);
        if (end <= first)
            continue;
        UpdateParticles(displacement, spawnShift, first, end, camera);

        double width = streakWidthMultiplier * diameter[k] * 0.001;
        double length = streak.Length();
        if (minimumPixels > 0 && vw > 0 && vh > 0) {
            // Converts the pixel minimum to a size at the near depth. Clip space is 2 wide, hence
            // the half viewport: 5 pixels in a 1000 pixel wide view are 5 / 500 = 0.01. Width and
            // length are raised separately, which also gives a length to a streak whose motion is
            // zero.
            const Vector4 m =
                inverseSymmetric * Vector4(minimumPixels / (0.5 * vw), minimumPixels / (0.5 * vh), depthNear, 1);
            width = std::max(width, m.x);
            length = std::max(length, m.y);
        }
        Matrix4 scale;
        scale(0, 0) = width;
        scale(1, 1) = length;
        // Half the distance fallen in this step, so a drop just outside the frustum is still
        // drawn. At 5 units per second and a step of 0.02 s it is 0.05 units.
        const double margin = 0.5 * speed[k] * t;

        // DrawParticles starts with oscillation 0 and binds a texture only when the index changes,
        // so it depends on texture 0 being bound here.
        renderer->EnableTexture(streakTexture[0], 0);
        renderer->IncrementConstantBuffersOffset(shader);
        if (shader) {
            renderer->BindShader(shader);
            ScopedConstantPrep prep(renderer, shader, true);
            const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
            if (byLocation)
                renderer->SetConstantVectorAtLocation(shader, shaders->GetSleetLocations()->outputScale, outputScale);
            else
                renderer->SetConstantVector(shader, "nb_outputScale", outputScale);
            // On the GPU path the colour travels in each instance record instead.
            if (!gpuParticles)
                renderer->SetConstantVector4Floats(shader, "nb_lightingColor", classColor);
        }
        renderer->SetVertexBuffer(vertexBuffer->GetHandle(), false);
        renderer->SetIndexBuffer(indexBuffer->GetHandle());
        if (gpuParticles)
            DrawParticlesInstanced(k, first, end, classColor, cameraPosition, cameraModelview, projection, rotation,
                                   scale, shader);
        else
            DrawParticles(first, end, classColor, cameraModelview, projection, rotation, scale, frustum, margin,
                          shader);
        renderer->UnsetVertexBuffer();
        renderer->UnsetIndexBuffer();
        renderer->UnbindShader();
        first = end;
    }

    EndVolumeFrame(renderer, *camera, volume, true);
}

void Sleet::DrawParticles(int first, int end, const float classColor[4], const Matrix4& cameraModelview,
                          const Matrix4& projection, const Matrix4& rotation, const Matrix4& scale,
                          const Frustum& frustum, double margin, void* shader)
{
    if (shader) {
        renderer->SetConstantMatrix(shader, "nb_proj", projection);
        renderer->SetConstantMatrix(shader, "nb_cameraModelView", cameraModelview);
        renderer->SetConstantMatrix(shader, "nb_scale", scale);
    }
    const Color color(classColor[0], classColor[1], classColor[2], classColor[3]);
    const int classCount = end - first;
    int oscillation = 0;
    int drawn = 0;
    // The cap counts drawn drops only, so culled ones do not use it up and the loop goes on to
    // later drops.
    for (int i = first; i < end && drawn < maxRenderedParticles; ++i) {
        // The oscillation steps over culled drops too.
        const int index = OscillationIndex(i - first, classCount);
        const Vector3& p = particles[static_cast<size_t>(i)];
        if (IsOutsideFrustum(p, frustum, margin))
            continue;
        if (index != oscillation) {
            oscillation = index;
            renderer->EnableTexture(streakTexture[oscillation], 0);
        }
        if (shader)
            renderer->SetConstantVector4Floats(shader, "nb_lightingColor", classColor);
        else
            renderer->SetCurrentColor(color);
        Matrix4 transform = rotation;
        transform(0, 3) = p.x;
        transform(1, 3) = p.y;
        transform(2, 3) = p.z;
        // Applied from right to left: the unit quad is scaled to width and length, turned and
        // moved to the drop, then taken into camera space.
        const Matrix4 m = cameraModelview * transform * scale;
        if (shader)
            renderer->SetConstantMatrix(shader, "nb_modelViewProj", projection * m);
        else
            renderer->SetModelviewMatrix(m);
        renderer->DrawStripDirect(indexBuffer->GetHandle(), 0, 4, 4);
        ++drawn;
    }
}

void Sleet::DrawParticlesInstanced(int sizeClass, int first, int end, const float classColor[4],
                                   const Vector3& cameraPos, const Matrix4& cameraModelview, const Matrix4& projection,
                                   const Matrix4& rotation, const Matrix4& scale, void* shader)
{
    if (!particlesBuffer)
        return;
    Matrix4 cameraRotation = cameraModelview;
    // The records hold positions relative to the camera, so the view matrix must only rotate;
    // keeping its translation would subtract the camera position twice.
    cameraRotation(0, 3) = cameraRotation(1, 3) = cameraRotation(2, 3) = 0;
    if (renderer->SupportsConstantLocations()) {
        const ParticleShaderConstantLocations* at = context->GetPrecipitationShaders()->GetSleetLocations();
        renderer->SetConstantMatrix4AtLocation(shader, at->proj, projection);
        renderer->SetConstantMatrix4AtLocation(shader, at->cameraModelView, cameraRotation);
        renderer->SetConstantMatrix4AtLocation(shader, at->rotateTranslate, rotation);
        renderer->SetConstantMatrix4AtLocation(shader, at->scale, scale);
    } else {
        renderer->SetConstantMatrix(shader, "nb_proj", projection);
        renderer->SetConstantMatrix(shader, "nb_cameraModelView", cameraRotation);
        renderer->SetConstantMatrix(shader, "nb_rotateTranslate", rotation);
        renderer->SetConstantMatrix(shader, "nb_scale", scale);
    }
    void* handle = renderer->GetContext();
    const bool vulkan = renderer->GetIsVulkan();
    const int bufferSize = particlesBuffer->GetSize(handle);
    // With a cap of 3000, class 5 on Vulkan starts at record 15000 and may end at 18000, which is
    // 576000 bytes.
    const int firstRecord = vulkan ? sizeClass * maxRenderedParticles : 0;
    const int classCount = end - first;
    const int n = std::min(classCount, maxRenderedParticles);
    // The records of this draw must lie inside the buffer.
    if (n <= 0 || (firstRecord + n) * static_cast<int>(sizeof(SleetInstance)) > bufferSize)
        return;
    SleetInstance* records = static_cast<SleetInstance*>(particlesBuffer->Map(0, bufferSize, handle));
    if (!records)
        return;
    for (int j = 0; j < n; ++j) {
        // The subtraction is done before the narrowing to float, which keeps precision when the
        // camera is far from the world origin. No drop is culled on this path; the first n of the
        // class are all sent.
        const Vector3 p = particles[static_cast<size_t>(first + j)] - cameraPos;
        SleetInstance& record = records[firstRecord + j];
        record.position[0] = static_cast<float>(p.x);
        record.position[1] = static_cast<float>(p.y);
        record.position[2] = static_cast<float>(p.z);
        // Grouped by the whole class, not by the n drops sent, so a drop gets the same texture as
        // in DrawParticles. For 10000 drops the group size is 1001, and the first 3000 use indices
        // 0 to 2.
        record.texture = OscillationIndex(j, classCount);
        std::memcpy(record.color, classColor, sizeof(record.color));
    }
    particlesBuffer->Unmap(0, bufferSize, handle);
    if (texturesBuffer)
        texturesBuffer->Bind(2, handle);
    const int binding = vulkan ? 2 : 1;
    particlesBuffer->Bind(binding, handle);
    // Passing firstRecord makes the instances start at the section just written, which is record 0
    // except on Vulkan.
    renderer->DrawStripInstanced(indexBuffer->GetHandle(), 0, 4, 4, n, firstRecord);
    particlesBuffer->Unbind(binding, handle);
    if (texturesBuffer)
        texturesBuffer->Unbind(2, handle);
}

}  // namespace Nimbara
