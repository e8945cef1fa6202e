/*
 * Simulates falling rain as camera-facing streak quads in a shell around the camera, with the
 * drops split into size classes. Setup reads the configuration, fills a table of random offsets,
 * places the drops from it and loads the streak textures and their tints. SetIntensity turns a
 * rain rate into count, diameter and speed per class, and Render reads these, so a rate has to be
 * set before anything shows. Each frame Render works out one motion, colour and orientation per
 * class, moves that class's run of drops, and draws it quad by quad or as one instanced draw. Both
 * draw paths share currentColor, which Render sets for the first oscillation and StepOscillation
 * changes along the run.
 */
#include "weather/Rain.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>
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
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Nimbara {

using namespace PrecipitationParticles;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Longest line of the brightness file that is read, including its end.
constexpr unsigned int kLineLimit = 1024;

// Compares characters directly, so a negative char from a non-ASCII byte is simply not blank.
// Counting '\r' as blank lets lines ending in "\r\n" parse like those ending in "\n".
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

// The pointer leads into the effect's own table of kOffsetCount entries, three floats each, whose
// contents change when InitializePositions refills it.
const float* Rain::GetOffsetTable() const
{
    return offsets.data();
}

// The margin keeps a drop whose centre is just outside the view while part of its streak may still
// reach in.
bool Rain::IsParticleCulled(const Vector3& position, const Frustum& frustum, double margin)
{
    return IsOutsideFrustum(position, frustum, margin);
}

// The order of the steps matters: the particle vector must have its size before positions are
// placed in it, and the streak textures must be loaded before the texture buffer is made from
// them.
Rain::Rain(Atmosphere* owner, const Vector3& cameraPosition, ThreadCameraStreamData* ownerContext)
    : Precipitation(owner, ownerContext)
{
    double near = 0.5, radius = 8.0;
    Configuration::GetBoolValue("rain-streak-camera-coords", streakCameraCoords);
    Configuration::GetIntValue("rain-max-particles", maxParticles);
    Configuration::GetIntValue("rain-max-rendered-particles", maxRenderedParticles);
    Configuration::GetDoubleValue("rain-max-intensity", maxIntensity);
    Configuration::GetFloatValue("rain-alpha-threshold", alphaThreshold);
    Configuration::GetFloatValue("rain-streak-width-multiplier", streakWidthMultiplier);
    Configuration::GetDoubleValue("rain-visibility-multiplier", visibilityMultiplier);
    Configuration::GetDoubleValue("rain-near-clip", near);
    Configuration::GetDoubleValue("rain-constant-alpha", constantAlpha);
    Configuration::GetDoubleValue("rain-streak-frame-time", streakFrameTime);
    Configuration::GetDoubleValue("rain-volume-radius", radius);
    Configuration::GetDoubleValue("rain-minimum-pixels", minimumPixels);
    Configuration::GetBoolValue("rain-use-depth-buffer", useDepthBuffer);
    Configuration::GetBoolValue("rain-write-depth", writeDepth);
    Configuration::GetDoubleValue("rain-velocity-factor", velocityFactor);
    // A negative count would make the particle vector impossible to allocate.
    maxParticles = std::max(0, maxParticles);
    maxRenderedParticles = std::max(0, maxRenderedParticles);
    // The range is checked in the units of the configuration, before both values are scaled to
    // world units, so the fallback values 0.5 and 8 get the same scaling.
    CheckShell("Rain", "rain", near, radius, 0.5, 8.0);
    nearClip = near * Atmosphere::unitScale;
    volumeRadius = radius * static_cast<float>(Atmosphere::unitScale);

    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    // The instanced path needs both the renderer's support and the rain shader. Without either,
    // drops are drawn one at a time.
    gpuParticles = renderer && renderer->SupportsGPUParticles() && shaders && shaders->GetRainLocations()->shader;
    // The context is held in immediate mode while the buffers and textures are made, and must be
    // released again at the end of the constructor.
    if (context)
        context->SetForceImmediate(true);
    InitializeBuffers();
    InitializePositions(cameraPosition);
    LoadStreakTextures();
    if (gpuParticles) {
        CreateTexturesBuffer();
        CreateParticlesBuffer();
    }
    LoadStreakColors();
    ComputeOscillationTimes();
    if (context)
        context->SetForceImmediate(false);
}

// The quad's buffers are deleted directly, while the two shader buffers go back through the
// renderer that made them. The streak textures came from the texture manager and are not released
// here.
Rain::~Rain()
{
    delete vertexBuffer;
    delete indexBuffer;
    if (renderer) {
        if (texturesBuffer)
            renderer->DestroyBuffer(texturesBuffer);
        if (particlesBuffer)
            renderer->DestroyBuffer(particlesBuffer);
    }
}

// When the quad cannot be made the particle vector stays empty, which leaves Render no drops to
// move.
void Rain::InitializeBuffers()
{
    if (!MakeUnitQuad(context, "Rain::VertexBuffer", "Rain::IndexBuffer", vertexBuffer, indexBuffer))
        return;
    particles.assign(static_cast<size_t>(maxParticles), Vector3());
}

// Refills the offset table for the current shell and then scatters all drops anew around the
// camera. Without a random generator the table and the drops stay as they were.
void Rain::InitializePositions(const Vector3& cameraPosition)
{
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    if (!random)
        return;
    FillOffsetTable(offsets.data(), kOffsetCount, nearClip, volumeRadius, random);
    PlaceAroundCamera(particles, cameraPosition, offsets.data(), kOffsetCount, random);
}

void Rain::LoadStreakTextures()
{
    // Thresholds between the view angles: the cosines of 90, 70, 50 degrees and so on, that is 0,
    // 0.342, 0.643, rising with i. Render counts how many of them the view direction passes.
    for (int i = 0; i < kViews; ++i)
        viewCosine[i] = std::cos((90.0 - 20.0 * i) * kPi / 180.0);
    TextureManager* textures = TexturesOf(atmosphere, context);
    if (!textures)
        return;
    for (int i = 0; i < kViews; ++i)
        for (int j = 0; j < kOscillations; ++j)
            streakTexture[StreakTextureIndex(i, j)] = textures->GetRainStreakTexture(i, j);
}

// Reads a table of numbers, one line per view and one column per oscillation, and returns how many
// were taken. Entries that are missing or follow a bad token keep the value the caller gave them,
// so "0.5 x 0.7" sets the first column alone. An empty line still uses up a row.
int Rain::ParseStreakColors(const char* text, unsigned int size, float colors[][4])
{
    if (!text)
        return 0;
    int taken = 0;
    unsigned int p = 0;
    // The text ends at `size` or at a null character, whichever comes first, so it need not be
    // terminated.
    for (int row = 0; row < kViews && p < size && text[p] != '\0'; ++row) {
        // One line: up to its end, the end of the text or the line limit.
        const unsigned int lineStart = p;
        unsigned int lineEnd = p;
        while (lineEnd < size && text[lineEnd] != '\0' && text[lineEnd] != '\n')
            ++lineEnd;
        // Characters past the limit are not parsed, yet the next row starts after the real line
        // end, so the rest of a long line is not mistaken for a new row.
        const unsigned int parsedEnd = std::min(lineEnd, lineStart + kLineLimit - 1);
        unsigned int q = lineStart;
        for (int column = 0; column < kOscillations; ++column) {
            while (q < parsedEnd && IsBlank(text[q]))
                ++q;
            if (q >= parsedEnd)
                break;
            unsigned int tokenEnd = q;
            while (tokenEnd < parsedEnd && !IsBlank(text[tokenEnd]))
                ++tokenEnd;
            double v = 0;
            const char* first = text + q;
            const char* last = text + tokenEnd;
            // A leading '+' is accepted as the C library's reading would.
            if (first < last && *first == '+')
                ++first;
            // from_chars takes an end pointer and ignores the locale, so a decimal point reads the
            // same everywhere. It also accepts "inf" and "nan", hence the test for a finite value
            // below.
            const auto result = std::from_chars(first, last, v);
            // Not a number, a number followed by other characters, or one that is not a finite
            // float: the line ends here.
            if (result.ec != std::errc() || result.ptr != last || !std::isfinite(v) ||
                std::fabs(v) > std::numeric_limits<float>::max())
                break;
            // This layout must agree with StreakTextureIndex, by which the drawing code looks the
            // tints up.
            const int index = row * kOscillations + column;
            colors[index][0] = colors[index][1] = colors[index][2] = static_cast<float>(v);
            colors[index][3] = 1.0f;
            ++taken;
            q = tokenEnd;
        }
        p = lineEnd < size && text[lineEnd] == '\n' ? lineEnd + 1 : lineEnd;
    }
    return taken;
}

void Rain::LoadStreakColors()
{
    // Black is set first because the parser may fill just part of the table; a streak without an
    // entry gets a tint of 0.
    for (auto& c : streakColor) {
        c[0] = c[1] = c[2] = 0.0f;
        c[3] = 1.0f;
    }
    ResourceLoader* loader = Atmosphere::resourceLoader;
    if (!loader)
        return;
    char* bytes = nullptr;
    unsigned int size = 0;
    if (loader->LoadResource(kStreakColorFile, bytes, size, true) && bytes)
        ParseStreakColors(bytes, size, streakColor);
    // Handed back whether or not the load succeeded; the parser has already copied the values it
    // needs.
    loader->FreeResource(bytes);
}

void Rain::ComputeOscillationTimes()
{
    // Fundamental shape oscillation of a drop of diameter D (metres), water density 1000 kg/m^3.
    for (int i = 0; i < kSizeClasses; ++i) {
        // Class i has a diameter of 1 + 0.5 i mm, the same series SetIntensity passes to
        // FillDropClasses, so both must change together. The period grows with the diameter to the
        // power 1.5: 1 mm gives about 0.0082 s and 2 mm about 0.023 s.
        const double d = (1.0 + 0.5 * i) * 0.001;
        oscillationPeriod[i] = 1.0 / std::sqrt(0.5824 / (4.0 * kPi * kPi * 1000.0 * d * d * d));
    }
}

void Rain::CreateTexturesBuffer()
{
    if (!renderer)
        return;
    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    texturesBuffer = MakeTextureAddressBuffer(renderer, shaders ? shaders->GetRainLocations()->shader : nullptr,
                                              streakTexture, kTextureCount, "textures_buffer");
}

void Rain::CreateParticlesBuffer()
{
    if (!renderer || !(renderer->GetIsOpenGL() || renderer->GetIsVulkan()))
        return;
    // On Vulkan each size class gets its own region of maxRenderedParticles records, so the
    // classes of a frame do not overwrite one another. Elsewhere all classes write from the start
    // of one region.
    const long long regions = renderer->GetIsVulkan() ? kSizeClasses : 1;
    const long long bytes = static_cast<long long>(maxRenderedParticles) * kInstanceRecordBytes * regions;
    // The size is worked out in 64 bits because the buffer takes an int. A limit of 0 particles
    // quietly gets no buffer, and the instanced path then draws nothing.
    if (bytes <= 0 || bytes > std::numeric_limits<int>::max()) {
        if (bytes > 0)
            std::printf("Rain: rain-max-rendered-particles %d needs too large an instance buffer\n",
                        maxRenderedParticles);
        return;
    }
    BufferUsage usage;
    usage.keepCpuCopy = true;
    Configuration::GetBoolValue("precip-particles-use-staging-buffer", usage.keepCpuCopy);
    usage.immutableStorage = true;
    usage.offsetCount = 1;
    usage.perFrame = true;
    particlesBuffer = renderer->CreateBuffer("particles_buffer", 0, static_cast<int>(bytes), &usage);
}

// The base class call has to come first, since refilling the table reads the shell's limits.
// Without a camera the drops are placed around the origin.
void Rain::SetEffectRange(double near, double radius, bool useDepth, Camera* camera)
{
    if (!IsNewEffectRange(*this, near, radius, useDepth))
        return;
    Precipitation::SetEffectRange(near, radius, useDepth, camera);
    InitializePositions(camera ? camera->GetWorldPosition() : Vector3());
}

// Rate 0 clears the fog but leaves the class tables alone, so returning to the last rate after a
// dry spell can reuse them along with the cached fog density.
void Rain::SetIntensity(double rate)
{
    Configuration::GetDoubleValue("rain-velocity-factor", velocityFactor);
    double r = DropRate(rate, maxIntensity);
    intensity = r;
    if (r == 0) {
        fogDensity = 0;
        return;
    }
    if (r == cachedRate) {
        fogDensity = cachedFogDensity;
        return;
    }
    FillDropClasses(r, maxIntensity, maxParticles, 1.0, velocityFactor, kSizeClasses, count, diameter, speed);
    visibility = DropVisibility(r, visibilityMultiplier);
    fogDensity = DropFogDensity(visibility);
    cachedRate = r;
    cachedFogDensity = fogDensity;
}

// The camera must not be null; Render checks it before calling. Drops are tested against the shell
// around the camera's present position.
void Rain::UpdateParticles(const Vector3& displacement, const Vector3& spawnShift, int first, int end, Camera* camera)
{
    RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr;
    MoveParticles(particles, first, end, displacement, spawnShift, camera->GetWorldPosition(), nearClip, volumeRadius,
                  offsets.data(), kOffsetCount, random);
}

// Maps the n-th drop of a class to an oscillation and refreshes currentColor when that changes.
// Group 0 is where callers start, so its colour must already be in currentColor. With 25 drops the
// group size is 3, and drops 0 to 2 use oscillation 0, drops 3 to 5 oscillation 1.
int Rain::StepOscillation(int n, int groupSize, int& group, const ClassDraw& draw)
{
    const int j = std::min(n / groupSize, kOscillations - 1);
    if (j != group) {
        group = j;
        const float* streak = streakColor[StreakTextureIndex(draw.viewIndex, j)];
        for (int i = 0; i < 3; ++i)
            currentColor[i] = draw.lightColor[i] * streak[i];
        currentColor[3] = draw.alpha;
    }
    return group;
}

void Rain::Render(double dt, const float lightColor[4], Camera* camera)
{
    if (intensity <= 0 || !renderer || !camera)
        return;
    const double t = ClampTimeStep(dt);
    PrecipitationShaders* shaders = context ? context->GetPrecipitationShaders() : nullptr;
    void* shader = nullptr;
    if (shaders)
        shader = gpuParticles ? shaders->GetRainLocations()->shader : shaders->GetParticleShader();
    const bool byLocation = gpuParticles && renderer->SupportsConstantLocations();

    const VolumeFrame volume = BeginVolumeFrame(renderer, *camera, nearClip, volumeRadius, useDepthBuffer, writeDepth);
    const float depthNear = volume.depthNear;
    const Frustum& frustum = volume.frustum;
    const Matrix4& projection = volume.projection;
    const Matrix4& inverseSymmetric = volume.inverseSymmetric;

    const Matrix3& basis = camera->GetBasis3x3();
    const Vector3 wind = WorldWind(atmosphere, *camera);
    const Vector3 windStep = wind * (0.2 * t);
    // With a positive streakFrameTime the streak length follows that fixed exposure and not the
    // frame's time step, so streaks look equally long at different frame rates. The drops
    // themselves still move by t.
    const Vector3 windStreak = streakFrameTime > 0 ? wind * (0.2 * streakFrameTime) : windStep;

    double brightness = 1.0;
    Configuration::GetDoubleValue("rain-streak-brightness", brightness);
    Configuration::GetBoolValue("rain-streak-camera-coords", streakCameraCoords);
    Configuration::GetFloatValue("rain-streak-width-multiplier", streakWidthMultiplier);
    Configuration::GetDoubleValue("rain-constant-alpha", constantAlpha);
    bool ndc = true;
    Configuration::GetBoolValue("billboard-use-ndc", ndc);
    const Vector3 view = ViewDirection(*camera, ndc);

    const Vector3 cameraPosition = camera->GetWorldPosition();
    // The ring divides by the unclamped dt, because the camera really moved for that long, while
    // the exposure follows the streaks' time.
    cameraRing.Measure(cameraPosition, dt, streakFrameTime > 0 ? streakFrameTime : t);
    const Vector3& cameraMotion = cameraRing.motion;

    int vx = 0, vy = 0, vw = 0, vh = 0;
    renderer->GetViewport(vx, vy, vw, vh);
    const Matrix4& cameraModelview = camera->GetModelviewMatrix();
    const int available = static_cast<int>(particles.size());
    // Start of the next drawn class's run in the particle vector. A class skipped below does not
    // advance it, so the drawn classes lie packed from the front.
    int first = 0;
    for (int k = 0; k < kSizeClasses; ++k) {
        Matrix4 textureMatrix;
        // Repeats the texture along the streak once per oscillation in the step: a 1 mm drop in
        // 1/60 s gives about 2.
        textureMatrix(1, 1) = t / oscillationPeriod[k];
        renderer->SetTextureMatrix(textureMatrix);

        // Multiplying the row vector by the basis turns "down" in the basis's axes into world
        // axes.
        const Vector3 fall = Vector3(0, -speed[k] * t, 0) * basis;
        const Vector3 fallStreak = streakFrameTime > 0 ? Vector3(0, -speed[k] * streakFrameTime, 0) * basis : fall;
        const Vector3 displacement = fall + windStep;
        // Camera motion points from the new place to the old, so adding it gives the drop's motion
        // as seen from the camera.
        const Vector3 spawnShift = displacement + cameraMotion;
        Vector3 streak = fallStreak + windStreak;
        if (streakCameraCoords)
            streak = streak + cameraMotion;

        ClassDraw draw;
        draw.sizeClass = k;
        draw.lightColor = lightColor;
        draw.shader = shader;
        if (spawnShift.Length() > 0) {
            // Looking along the fall gives 1 and looking across it gives 0; fabs makes looking up
            // and down alike. A value of 0.7 passes 0.342 and 0.643 but not 0.866, the cosine of
            // 30 degrees.
            const double along = std::fabs(SafeNormalized(fall).Dot(view));
            for (int i = 1; i < kViews; ++i)
                if (along > viewCosine[i])
                    ++draw.viewIndex;
            const float* streakTint = streakColor[StreakTextureIndex(draw.viewIndex, 0)];
            for (int i = 0; i < 3; ++i)
                currentColor[i] = lightColor[i] * streakTint[i];
            const double fallLength = fallStreak.Length();
            // A longer streak spreads the same drop over more length, so alpha falls with it. A 1
            // mm drop at about 2.44 m/s covers 0.041 m in 1/60 s, giving 0.002 / 0.041, or about
            // 0.05, at brightness 1 and one world unit per metre.
            if (constantAlpha > 0)
                draw.alpha = static_cast<float>(constantAlpha);
            else if (fallLength > 0)
                draw.alpha = static_cast<float>(2.0 * diameter[k] * 0.001 / fallLength * brightness);
            currentColor[3] = draw.alpha;
            renderer->SetCurrentColor(Color(currentColor[0], currentColor[1], currentColor[2], currentColor[3]));
            // The quad's long axis lies against the motion and x is square to both it and the
            // view, so the quad turns its face to the camera. When the view runs along the streak
            // the cross product is 0, and a fixed x axis stands in.
            const Vector3 y = SafeNormalized((streakCameraCoords ? spawnShift : displacement) * -1.0);
            Vector3 x = view.Cross(y);
            x = x.Length() > 0 ? SafeNormalized(x) : Vector3(1, 0, 0);
            const Vector3 z = SafeNormalized(x.Cross(y));
            draw.rotation = MakeBasis(x, y, z);
        }
        if (!vertexBuffer || !indexBuffer || draw.alpha <= alphaThreshold)
            continue;
        // Counts never exceed the particle vector, which is empty when the quad could not be made.
        draw.first = std::min(first, available);
        draw.end = std::min(available, first + count[k]);
        UpdateParticles(displacement, spawnShift, draw.first, draw.end, camera);

        double width = streakWidthMultiplier * diameter[k] * 0.001;
        double length = streak.Length();
        if (minimumPixels > 0 && vw > 0 && vh > 0) {
            // Clip space is 2 units wide, so one pixel of a 1920 wide viewport is 1/960. The
            // inverse projection turns that into the least width and length. The symmetric one is
            // used so that a skewed projection's offset does not add to the size.
            const Vector4 m =
                inverseSymmetric * Vector4(minimumPixels / (0.5 * vw), minimumPixels / (0.5 * vh), depthNear, 1);
            width = std::max(width, m.x);
            length = std::max(length, m.y);
        }
        draw.scale(0, 0) = width;
        draw.scale(1, 1) = length;
        draw.cameraModelview = cameraModelview;
        draw.projection = projection;
        draw.frustum = &frustum;
        draw.margin = 0.5 * speed[k] * t;

        // DrawParticles counts on this texture being enabled when it starts and switches only on a
        // change.
        renderer->EnableTexture(streakTexture[StreakTextureIndex(draw.viewIndex, 0)], 0);
        renderer->IncrementConstantBuffersOffset(shader);
        if (shader) {
            renderer->BindShader(shader);
            ScopedConstantPrep prep(renderer, shader, true);
            const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
            if (byLocation)
                renderer->SetConstantVectorAtLocation(shader, shaders->GetRainLocations()->outputScale, outputScale);
            else
                renderer->SetConstantVector(shader, "nb_outputScale", outputScale);
            if (!gpuParticles)
                renderer->SetConstantVector4Floats(shader, "nb_lightingColor", currentColor);
        }
        renderer->SetVertexBuffer(vertexBuffer->GetHandle(), false);
        renderer->SetIndexBuffer(indexBuffer->GetHandle());
        if (gpuParticles)
            DrawParticlesInstanced(draw, count[k], cameraPosition);
        else
            DrawParticles(draw, count[k]);
        renderer->UnsetVertexBuffer();
        renderer->UnsetIndexBuffer();
        renderer->UnbindShader();
        first += count[k];
    }

    EndVolumeFrame(renderer, *camera, volume, true);
    // The loop leaves the last class's oscillation scale in the texture matrix, so the identity is
    // put back for later drawing.
    renderer->SetTextureMatrix(Matrix4());
}

void Rain::DrawParticles(const ClassDraw& draw, int classCount)
{
    // Adding 1 keeps the divisor above 0 for small classes and the quotient below 10: 100 drops
    // give groups of 11, and drop 99 falls in group 9.
    const int groupSize = static_cast<int>(classCount / 10.0f) + 1;
    int group = 0;
    int enabled = 0;  // the class's texture of oscillation 0 is already enabled
    int drawn = 0;
    for (int i = draw.first; i < draw.end && drawn < maxRenderedParticles; ++i) {
        // Stepped before the cull test so that a drop's oscillation depends on its place in the
        // run and not on which others are visible. `enabled` is tracked apart from `group` because
        // culled drops may pass a change without touching the texture.
        const int oscillation = StepOscillation(i - draw.first, groupSize, group, draw);
        const Vector3& drop = particles[static_cast<size_t>(i)];
        if (IsParticleCulled(drop, *draw.frustum, draw.margin))
            continue;
        if (oscillation != enabled) {
            enabled = oscillation;
            renderer->EnableTexture(streakTexture[StreakTextureIndex(draw.viewIndex, oscillation)], 0);
        }
        if (draw.shader)
            renderer->SetConstantVector4Floats(draw.shader, "nb_lightingColor", currentColor);
        else
            renderer->SetCurrentColor(Color(currentColor[0], currentColor[1], currentColor[2], currentColor[3]));
        Matrix4 placed = draw.rotation;
        placed(0, 3) = drop.x;
        placed(1, 3) = drop.y;
        placed(2, 3) = drop.z;
        // Applied from right to left: the unit quad is stretched to the streak's size, turned
        // along the motion and moved to the drop, then taken to view space.
        const Matrix4 m = draw.cameraModelview * placed * draw.scale;
        if (draw.shader)
            renderer->SetConstantMatrix(draw.shader, "nb_modelViewProj", draw.projection * m);
        else
            renderer->SetModelviewMatrix(m);
        renderer->DrawStripDirect(indexBuffer->GetHandle(), 0, 4, 4);
        ++drawn;
    }
}

void Rain::DrawParticlesInstanced(const ClassDraw& draw, int classCount, const Vector3& cameraPosition)
{
    if (!particlesBuffer || !(renderer->GetIsOpenGL() || renderer->GetIsVulkan()))
        return;
    void* handle = renderer->GetContext();
    const ParticleShaderConstantLocations* at = context->GetPrecipitationShaders()->GetRainLocations();
    // The translation is dropped because the records hold positions relative to the camera, so the
    // shader needs just the rotation.
    Matrix4 rotation = draw.cameraModelview;
    rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0;
    renderer->SetConstantMatrix4AtLocation(draw.shader, at->proj, draw.projection);
    renderer->SetConstantMatrix4AtLocation(draw.shader, at->cameraModelView, rotation);
    renderer->SetConstantMatrix4AtLocation(draw.shader, at->rotateTranslate, draw.rotation);
    renderer->SetConstantMatrix4AtLocation(draw.shader, at->scale, draw.scale);

    const bool vulkan = renderer->GetIsVulkan();
    const int bufferSize = particlesBuffer->GetSize(handle);
    // On Vulkan class 2 with a limit of 1000 starts at record 2000, matching the regions
    // CreateParticlesBuffer reserved.
    const int firstRecord = vulkan ? draw.sizeClass * maxRenderedParticles : 0;
    const int n = std::min(draw.end - draw.first, maxRenderedParticles);
    // The records of this draw must lie inside the buffer.
    if (n <= 0 || static_cast<long long>(firstRecord + n) * kInstanceRecordBytes > bufferSize)
        return;
    auto* records = static_cast<unsigned char*>(particlesBuffer->Map(0, bufferSize, handle));
    if (!records)
        return;
    const int groupSize = static_cast<int>(classCount / 10.0f) + 1;
    int group = 0;
    for (int j = 0; j < n; ++j) {
        const int oscillation = StepOscillation(j, groupSize, group, draw);
        // Subtracting before narrowing to float keeps precision far from the origin: around
        // 6,000,000 units neighbouring floats are 0.5 apart, too coarse for a raindrop.
        const Vector3 relative = particles[static_cast<size_t>(draw.first + j)] - cameraPosition;
        const float position[3] = {static_cast<float>(relative.x), static_cast<float>(relative.y),
                                   static_cast<float>(relative.z)};
        const int32_t texture = StreakTextureIndex(draw.viewIndex, oscillation);
        unsigned char* record = records + static_cast<size_t>(firstRecord + j) * kInstanceRecordBytes;
        // Record layout: position in bytes 0 to 11, texture index in 12 to 15, colour in 16 to 31.
        // The shader must read the same layout, and StepOscillation must have run first so that
        // the colour fits the texture.
        std::memcpy(record, position, 12);
        std::memcpy(record + 12, &texture, 4);
        std::memcpy(record + 16, currentColor, 16);
    }
    particlesBuffer->Unmap(0, bufferSize, handle);
    // Binding 2 is free for the particles on Vulkan because MakeTextureAddressBuffer makes no
    // buffer there; elsewhere the texture addresses occupy it.
    const int binding = vulkan ? 2 : 1;
    if (texturesBuffer)
        texturesBuffer->Bind(2, handle);
    particlesBuffer->Bind(binding, handle);
    // firstRecord goes along as the first instance so that the draw reads the region just written.
    renderer->DrawStripInstanced(indexBuffer->GetHandle(), 0, 4, 4, n, firstRecord);
    particlesBuffer->Unbind(binding, handle);
    if (texturesBuffer)
        texturesBuffer->Unbind(2, handle);
}

}  // namespace Nimbara
