/*
 * Fills a hollow shell around the camera with snowflakes and draws them as small quads. The
 * constructor reads the limits first, then makes the quad, the table of random offsets, the flakes
 * and, if usable, the instance buffer. SetIntensity turns the rate into a fog density, a fall
 * speed and a flake count per size class; until it has stored a positive rate, Render draws
 * nothing. Render then gives each class a consecutive slice of the shared flake array, moves or
 * respawns that slice and draws it, either instanced or flake by flake.
 */
#include "weather/Snow.h"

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

namespace Nimbara {

using namespace PrecipitationParticles;

namespace {

// The matrices act on column vectors, so the position sits in the fourth column.
Vector3 Translation(const Matrix4& m)
{
    return Vector3(m(0, 3), m(1, 3), m(2, 3));
}

// Leaves the upper 3x3 alone, so a flake keeps its orientation when it moves or respawns.
void SetTranslation(Matrix4& m, const Vector3& p)
{
    m(0, 3) = p.x;
    m(1, 3) = p.y;
    m(2, 3) = p.z;
}

}  // namespace

const float* Snow::GetOffsetTable() const
{
    return offsets.data();
}

Vector3 Snow::Offset(int index) const
{
    return TableOffset(offsets.data(), kOffsetCount, index);
}

// The order matters: the limits size the buffers, the scaled shell must be known before the flakes
// are scattered, and gpuParticles decides whether the instance buffer is made.
Snow::Snow(Atmosphere* owner, const Vector3& cameraPosition, ThreadCameraStreamData* ownerContext)
    : Precipitation(owner, ownerContext)
{
    double near = 0.1, radius = 10.0;
    Configuration::GetIntValue("snow-max-particles", maxParticles);
    Configuration::GetIntValue("snow-max-rendered-particles", maxRenderedParticles);
    Configuration::GetDoubleValue("snow-max-intensity", maxIntensity);
    Configuration::GetDoubleValue("snow-volume-radius", radius);
    Configuration::GetDoubleValue("snow-visibility-multiplier", visibilityMultiplier);
    Configuration::GetDoubleValue("snow-lambda", lambda);
    Configuration::GetDoubleValue("snowflake-size-multiplier", sizeMultiplier);
    Configuration::GetBoolValue("snow-rotate-particles", rotateParticles);
    Configuration::GetDoubleValue("snow-minimum-pixels", minimumPixels);
    Configuration::GetBoolValue("snow-use-depth-buffer", useDepthBuffer);
    Configuration::GetBoolValue("snow-write-depth", writeDepth);
    Configuration::GetDoubleValue("wet-snow-velocity", wetVelocity);
    Configuration::GetDoubleValue("dry-snow-velocity", dryVelocity);
    double r = 0.8, g = 0.8, b = 0.8, a = 1.0;
    Configuration::GetDoubleValue("snow-color-r", r);
    Configuration::GetDoubleValue("snow-color-g", g);
    Configuration::GetDoubleValue("snow-color-b", b);
    Configuration::GetDoubleValue("snow-color-a", a);
    color[0] = static_cast<float>(r);
    color[1] = static_cast<float>(g);
    color[2] = static_cast<float>(b);
    color[3] = static_cast<float>(a);
    Configuration::GetDoubleValue("snow-near-clip", near);
    // A negative count would make the particle vector impossible to allocate.
    maxParticles = std::max(0, maxParticles);
    // With 0 the instanced path finds no records to write and the loop in DrawParticles ends at
    // once.
    maxRenderedParticles = std::max(0, maxRenderedParticles);
    // Called before the scaling, so near and radius are still in configuration units here; the
    // members below hold world units.
    CheckShell("Snow", "snow", near, radius, 0.1, 10.0);
    nearClip = near * Atmosphere::unitScale;
    volumeRadius = radius * Atmosphere::unitScale;

    // The flag spans the creation of all resources below and is set to false at the end, not put
    // back to an earlier value.
    if (context)
        context->SetForceImmediate(true);
    InitializeBuffers();
    InitializeParticles(cameraPosition);
    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    // DrawParticlesInstanced uses the context and its snow shader without testing them, so it
    // relies on this condition. If any part fails, Render draws through DrawParticles.
    gpuParticles = renderer && renderer->SupportsGPUParticles() && shaders && shaders->GetSnowLocations()->shader;
    if (gpuParticles)
        CreateMatricesBuffer();
    if (TextureManager* textures = TexturesOf(atmosphere, context))
        snowflakeTexture = textures->GetSnowflakeTexture();
    if (context)
        context->SetForceImmediate(false);
}

// The quad's buffers are deleted directly, while the instance buffer goes back through the
// renderer it was made with. The snowflake texture came from the texture manager and is not
// released here.
Snow::~Snow()
{
    delete vertexBuffer;
    delete indexBuffer;
    if (matricesBuffer && renderer)
        renderer->DestroyBuffer(matricesBuffer);
}

void Snow::InitializeBuffers()
{
    // On failure the flake vector stays empty; Render then has no flakes available and skips every
    // class.
    if (!MakeUnitQuad(context, "Snow::VertexBuffer", "Snow::IndexBuffer", vertexBuffer, indexBuffer))
        return;
    particles.assign(static_cast<size_t>(maxParticles), Matrix4());
}

// Scatters all flakes afresh, at construction and after a change of range. Without a random
// generator both the table and the flakes stay as they are.
void Snow::InitializeParticles(const Vector3& cameraPosition)
{
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    if (!random)
        return;
    // Must come before the loop, since Offset reads this table. UpdateParticles later draws its
    // respawn places from the same table, so it has to match the current shell.
    FillOffsetTable(offsets.data(), kOffsetCount, nearClip, volumeRadius, random);
    for (Matrix4& flake : particles) {
        if (rotateParticles) {
            // Indices 0 to 65535 cover the whole table. Two random entries serve as directions: b
            // gives y, the cross product with a gives a z perpendicular to it, and x completes
            // three perpendicular axes.
            const Vector3 a = Offset(static_cast<int>(random->UniformRandomIntRange(0, 65535)));
            const Vector3 b = Offset(static_cast<int>(random->UniformRandomIntRange(0, 65535)));
            const Vector3 y = SafeNormalized(b);
            const Vector3 z = SafeNormalized(y.Cross(a));
            const Vector3 x = SafeNormalized(z.Cross(y));
            flake = MakeBasis(x, y, z);
        }
        // Set after the basis, because assigning the basis replaces the whole matrix, translation
        // included.
        SetTranslation(flake, cameraPosition + Offset(static_cast<int>(random->UniformRandomIntRange(0, 65535))));
    }
}

void Snow::CreateMatricesBuffer()
{
    if (!renderer)
        return;
    // A matrix of 16 floats takes 64 bytes. 384 bytes are six of them, which leaves room for a
    // separate slice of records for each size class.
    const int recordBytes = renderer->GetIsOpenGL() ? 64 : 384;
    matricesBuffer =
        MakeInstanceBuffer(renderer, "matrices_buffer", maxRenderedParticles, recordBytes, "Snow", "snow", "matrices");
}

void Snow::SetEffectRange(double near, double radius, bool useDepth, Camera* camera)
{
    // An unchanged range stops here, so repeated calls do not make the flakes jump to new places.
    if (!IsNewEffectRange(*this, near, radius, useDepth))
        return;
    // Has to store the new range before the refill, which reads nearClip and volumeRadius. Without
    // a camera the refill is centred on a default vector.
    Precipitation::SetEffectRange(near, radius, useDepth, camera);
    InitializeParticles(camera ? camera->GetWorldPosition() : Vector3());
}

void Snow::SetIntensity(double rate)
{
    double s = std::min(std::max(rate, 0.0), maxIntensity);
    intensity = s;
    // Speed, counts and diameters still belong to the cached pair, so only the fog needs
    // restoring. For the rates 2, 0, 2 the third call ends here, because a rate of 0 leaves the
    // cache untouched. It also means that "snow-velocity-factor" is read again only when the rate
    // or the wetness differs from the cached pair.
    if (wet == cachedWet && s == cachedRate) {
        fogDensity = cachedFogDensity;
        return;
    }
    // Below 0 only with a negative "snow-max-intensity": nothing falls.
    if (s <= 0) {
        fogDensity = 0;
        return;
    }
    double velocityFactor = 1.0;
    Configuration::GetDoubleValue("snow-velocity-factor", velocityFactor);
    const double v = (wet ? wetVelocity : dryVelocity) * velocityFactor;  // m/s
    const double rho = wet ? 0.072 : 0.017;                               // g/cm^3
    // Converts mm/h to cm/s, to match the 100 v below. Dry snow at 3 mm/h and 1 m/s gives rm =
    // 0.0000833 and a visibility of 0.017 * 1.3 * 100 / rm * 0.01, about 265 m; the fog density is
    // then about 0.0113, with a multiplier and unit scale of 1.
    const double rm = 0.1 * s / 3600.0;
    // N0 = 6 Rm lambda^4 / (6 pi rho (100 v)) scales every class alike, so the class shares below
    // use exp(0.1 lambda D) alone (and stay finite for a still fall speed).
    visibility = rho * 1.3 * (100.0 * v) / rm * 0.01 * visibilityMultiplier * Atmosphere::unitScale;
    speed = v * Atmosphere::unitScale;
    // A fall speed of 0 from the configuration would give a visibility of 0: no fog then.
    fogDensity = visibility > 0 ? 3.91 / visibility / 1.3 : 0;
    // Unnormalized weights of the classes. Dividing by their sum makes the shares add up to 1, so
    // the counts add up to s / maxIntensity * maxParticles: 1.5 of 3 mm/h with 100000 flakes gives
    // 50000. The division by maxIntensity is sound because s is positive here and never above it.
    double n[kSizeClasses];
    double sum = 0;
    for (int i = 0; i < kSizeClasses; ++i) {
        const double d = i + 1;
        n[i] = std::exp(0.1 * lambda * d);
        sum += n[i];
        diameter[i] = d * Atmosphere::unitScale;
    }
    for (int i = 0; i < kSizeClasses; ++i)
        count[i] = sum > 0 ? n[i] / sum * (s / maxIntensity) * maxParticles : 0;
    cachedWet = wet;
    cachedRate = s;
    cachedFogDensity = fogDensity;
}

// Moves the flakes first to end - 1 by one step and replaces those that have left the shell. The
// camera must not be null; Render checks that.
void Snow::UpdateParticles(const Vector3& displacement, const Vector3& spawnShift, int first, int end, Camera* camera)
{
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    const Vector3 c = camera->GetWorldPosition();
    const double radiusSquared = volumeRadius * volumeRadius;
    const double nearSquared = nearClip * nearClip;
    for (int i = first; i < end; ++i) {
        Matrix4& flake = particles[static_cast<size_t>(i)];
        const Vector3 p = Translation(flake);
        const double d2 = (p - c).SquaredLength();
        // Compares squares to avoid a root per flake. The respawn centre is c - spawnShift, one
        // camera step ahead: a camera that went from x = 0 to x = 2 has a shift of -2, so the
        // centre is x = 4. The index may run past the table, since Offset wraps it. Without a
        // random generator the flake just keeps moving.
        if ((d2 > radiusSquared || d2 < nearSquared) && random)
            SetTranslation(flake,
                           Offset(i + static_cast<int>(random->UniformRandomIntRange(0, 65535))) + (c - spawnShift));
        else
            SetTranslation(flake, p + displacement);
    }
}

// Columns 0 to 2 only, so the world position in column 3 survives.
void Snow::CopyRotation(Matrix4& flake, const Matrix4& orientation)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            flake(r, c) = orientation(r, c);
}

void Snow::WriteInstanceMatrix(float* destination, const Matrix4& m)
{
    // Element (r, c) goes to 4 c + r, which puts the translation in floats 12 to 14.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            destination[4 * c + r] = static_cast<float>(m(r, c));
}

// The early return comes before BeginVolumeFrame, so that call is matched by EndVolumeFrame on
// every path. Inside the class loop, skips use continue for the same reason.
void Snow::Render(double dt, const float lightColor[4], Camera* camera)
{
    if (intensity <= 0 || !renderer || !camera)
        return;
    const double t = ClampTimeStep(dt);
    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    void* shader = nullptr;
    if (shaders)
        shader = gpuParticles ? shaders->GetSnowLocations()->shader : shaders->GetParticleShader();
    // True only with gpuParticles, so the snow shader's locations are never used with the plain
    // particle shader, which is addressed by constant names.
    const bool byLocation = gpuParticles && renderer->SupportsConstantLocations();

    const VolumeFrame volume = BeginVolumeFrame(renderer, *camera, nearClip, volumeRadius, useDepthBuffer, writeDepth);
    const float depthNear = volume.depthNear;
    const Frustum& frustum = volume.frustum;
    const Matrix4& projection = volume.projection;
    const Matrix4& inverseSymmetric = volume.inverseSymmetric;
    float lit[4];
    for (int i = 0; i < 4; ++i)
        lit[i] = color[i] * lightColor[i];
    renderer->SetCurrentColor(Color(lit[0], lit[1], lit[2], lit[3]));
    renderer->EnableTexture(snowflakeTexture, 0);

    const Vector3 wind = WorldWind(atmosphere, *camera);
    bool ndc = true;
    Configuration::GetBoolValue("billboard-use-ndc", ndc);
    const Vector3 view = ViewDirection(*camera, ndc);
    // Read again on each drawn frame, so changes take effect without a new object; lit is
    // recomputed below because the alpha may have changed. Turning rotation back on does not
    // restore random orientations: flakes drawn meanwhile keep the shared one until the volume is
    // refilled.
    Configuration::GetDoubleValue("snowflake-size-multiplier", sizeMultiplier);
    Configuration::GetBoolValue("snow-rotate-particles", rotateParticles);
    Configuration::GetFloatValue("snow-color-a", color[3]);
    for (int i = 0; i < 4; ++i)
        lit[i] = color[i] * lightColor[i];

    const Matrix3& basis = camera->GetBasis3x3();
    const Vector3 cameraPosition = camera->GetWorldPosition();
    const Matrix4& cameraModelview = camera->GetModelviewMatrix();
    int vx = 0, vy = 0, vw = 0, vh = 0;
    renderer->GetViewport(vx, vy, vw, vh);
    const int available = static_cast<int>(particles.size());
    Matrix4 orientation;
    // Start of the current class's slice. Counts are truncated, so 10.7 and 12.9 give the slices 0
    // to 9 and 10 to 21. A flake has no fixed class: it changes size when the counts move the
    // borders.
    int first = 0;
    for (int k = 0; k < kSizeClasses; ++k) {
        // Down in the camera's basis, turned into world axes. The wind term grows with the
        // diameter, so the largest class drifts six times as far as the smallest.
        const Vector3 fall = Vector3(0, -speed * t, 0) * basis;
        const Vector3 displacement = fall + wind * (0.05 * t * diameter[k]);
        // The first frame has no earlier camera place to shift respawned flakes by.
        const Vector3 spawnShift = hasLastCameraPosition ? lastCameraPosition - cameraPosition : Vector3();
        // One upright orientation for all flakes: y points against the fall, x is perpendicular to
        // both y and the view, and z completes the frame.
        if (!rotateParticles) {
            const Vector3 y = SafeNormalized(fall * -1.0);
            const Vector3 x = SafeNormalized(view.Cross(y));
            const Vector3 z = SafeNormalized(x.Cross(y));
            orientation = MakeBasis(x, y, z);
        }
        if (!vertexBuffer || !indexBuffer)
            continue;
        // Counts never exceed the particle vector, which is empty when the quad could not be made.
        const int end = std::min(available, first + static_cast<int>(count[k]));
        // A class with less than one whole flake takes no slice and leaves first where it is.
        if (end <= first)
            continue;
        // Moves the whole slice, including flakes beyond the limit on drawn ones.
        UpdateParticles(displacement, spawnShift, first, end, camera);

        // The diameter is in millimetres times the unit scale, so 0.001 brings it to world units:
        // class 3 gives 0.003 times the unit scale.
        double size = diameter[k] * 0.001 * sizeMultiplier;
        // Keeps distant flakes from shrinking away. Clip space is 2 units wide, so 5 pixels in a
        // viewport 1000 wide are 5 / 500 = 0.01; the inverse projection takes this back to eye
        // space, and its x is the lower limit for the size.
        if (minimumPixels > 0 && vw > 0 && vh > 0) {
            const Vector4 m =
                inverseSymmetric * Vector4(minimumPixels / (0.5 * vw), minimumPixels / (0.5 * vh), depthNear, 1);
            size = std::max(size, m.x);
        }
        Matrix4 scale;
        scale(0, 0) = scale(1, 1) = scale(2, 2) = size;
        // Widens the frustum test by the flake's size, so that a flake whose centre is just
        // outside is still drawn.
        const double margin = size;

        renderer->IncrementConstantBuffersOffset(shader);
        if (shader) {
            renderer->BindShader(shader);
            ScopedConstantPrep prep(renderer, shader, true);
            const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
            const Vector4 lighting(lit[0], lit[1], lit[2], lit[3]);
            if (byLocation) {
                const ParticleShaderConstantLocations* at = shaders->GetSnowLocations();
                renderer->SetConstantVectorAtLocation(shader, at->outputScale, outputScale);
                renderer->SetConstantVector4AtLocation(shader, at->lightingColor, lighting);
            } else {
                renderer->SetConstantVector(shader, "nb_outputScale", outputScale);
                renderer->SetConstantVector4(shader, "nb_lightingColor", lighting);
            }
        }
        renderer->SetVertexBuffer(vertexBuffer->GetHandle(), false);
        renderer->SetIndexBuffer(indexBuffer->GetHandle());
        if (gpuParticles)
            DrawParticlesInstanced(k, first, end, cameraModelview, projection, scale, orientation, shader);
        else
            DrawParticles(first, end, cameraModelview, projection, scale, frustum, margin, orientation, shader);
        renderer->UnsetVertexBuffer();
        renderer->UnsetIndexBuffer();
        renderer->UnbindShader();
        first = end;
    }

    // Stored after the loop, because every class needs the previous frame's position for its
    // spawnShift.
    lastCameraPosition = cameraPosition;
    hasLastCameraPosition = true;
    EndVolumeFrame(renderer, *camera, volume, false);
}

// One draw call per flake. Flakes outside the frustum do not count toward maxRenderedParticles, so
// the limit applies to visible ones. Without a shader the matrix goes to the renderer's modelview
// instead.
void Snow::DrawParticles(int first, int end, const Matrix4& cameraModelview, const Matrix4& projection,
                         const Matrix4& scale, const Frustum& frustum, double margin, const Matrix4& orientation,
                         void* shader)
{
    if (shader) {
        renderer->SetConstantMatrix(shader, "nb_proj", projection);
        renderer->SetConstantMatrix(shader, "nb_cameraModelView", cameraModelview);
        renderer->SetConstantMatrix(shader, "nb_scale", scale);
    }
    int drawn = 0;
    for (int i = first; i < end && drawn < maxRenderedParticles; ++i) {
        Matrix4& flake = particles[static_cast<size_t>(i)];
        if (IsOutsideFrustum(Translation(flake), frustum, margin))
            continue;
        // Writes into the stored flake itself, not into a copy.
        if (!rotateParticles)
            CopyRotation(flake, orientation);
        // Read from the right: scale the quad, place it in the world, then move it into eye space.
        const Matrix4 m = cameraModelview * flake * scale;
        if (shader)
            renderer->SetConstantMatrix(shader, "nb_modelViewProj", projection * m);
        else
            renderer->SetModelviewMatrix(m);
        renderer->DrawStripDirect(indexBuffer->GetHandle(), 0, 4, 4);
        ++drawn;
    }
}

// Draws the slice with one call and no frustum test, so the limit simply keeps its first
// maxRenderedParticles flakes.
void Snow::DrawParticlesInstanced(int sizeClass, int first, int end, const Matrix4& cameraModelview,
                                  const Matrix4& projection, const Matrix4& scale, const Matrix4& orientation,
                                  void* shader)
{
    if (!matricesBuffer)
        return;
    void* handle = renderer->GetContext();
    const ParticleShaderConstantLocations* at = context->GetPrecipitationShaders()->GetSnowLocations();
    if (renderer->SupportsConstantLocations()) {
        renderer->SetConstantMatrix4AtLocation(shader, at->proj, projection);
        renderer->SetConstantMatrix4AtLocation(shader, at->cameraModelView, cameraModelview);
        renderer->SetConstantMatrix4AtLocation(shader, at->scale, scale);
    } else {
        renderer->SetConstantMatrix(shader, "nb_proj", projection);
        renderer->SetConstantMatrix(shader, "nb_cameraModelView", cameraModelview);
        renderer->SetConstantMatrix(shader, "nb_scale", scale);
    }
    const bool vulkan = renderer->GetIsVulkan();
    const int bufferSize = matricesBuffer->GetSize(handle);
    // On Vulkan each class writes its own records, so a later class does not overwrite those of an
    // earlier draw. With a limit of 3000, class 2 starts at record 6000, and class 5 ends at
    // (15000 + 3000) * 64 = 1152000 bytes, exactly 3000 * 384. Elsewhere every class starts at
    // record 0.
    const int firstRecord = vulkan ? sizeClass * maxRenderedParticles : 0;
    const int n = std::min(end - first, maxRenderedParticles);
    // The records of this draw must lie inside the buffer.
    if (n <= 0 || (firstRecord + n) * 64 > bufferSize)
        return;
    float* records = static_cast<float*>(matricesBuffer->Map(0, bufferSize, handle));
    if (!records)
        return;
    for (int j = 0; j < n; ++j) {
        Matrix4& flake = particles[static_cast<size_t>(first + j)];
        if (!rotateParticles)
            CopyRotation(flake, orientation);
        // Each record is 16 floats long. The scale is left out, as it is the same for the class
        // and was set as a constant above.
        WriteInstanceMatrix(records + 16 * (firstRecord + j), cameraModelview * flake);
    }
    // The mapping ends before the buffer is bound and drawn from.
    matricesBuffer->Unmap(0, bufferSize, handle);
    const int binding = vulkan ? 2 : 1;
    matricesBuffer->Bind(binding, handle);
    // firstRecord is passed on so that the instances start at this class's slice.
    renderer->DrawStripInstanced(indexBuffer->GetHandle(), 0, 4, 4, n, firstRecord);
    matricesBuffer->Unbind(binding, handle);
}

}  // namespace Nimbara
