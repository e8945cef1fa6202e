/*
 * Draws a chain of tinted quads along the line from the sun through the screen centre and fades it
 * as the sun becomes covered. The constructor reads the settings, loads textures, builds one
 * shared quad and fills the flare list. Each frame Update projects the sun and leaves its result
 * in sunScreenPosition and occlusion, where 0 is fully visible and 1 hides the chain; Draw reads
 * both, so Update has to run first. An occlusion query started in one frame is read in the next,
 * so its handle lives in a member between calls and is collected on device loss and destruction.
 */
#include "LensFlare.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector4.h>

#include "billboards/Billboard.h"
#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardShader.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/FlareShader.h"
#include "shaders/ScopedConstantPrep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

namespace Nimbara {

// Next shine texture index, shared by all instances. TakeShineIndex wraps it, so the value stays
// within 0 to kShineTextures - 1.
std::atomic<int> LensFlare::shineCounter{0};

namespace {

// The billboard is drawn 128/71 of the sun's width: the disc fills 71 of the 128 texels of the sun
// texture, and the query billboard covers the same square.
constexpr double kSunBillboardScale = 1.8028169014084507;

// Used when "sun-width-degrees" is absent: the sun's mean angular diameter.
constexpr double kDefaultSunWidthDegrees = 0.53;

const Color kRed(1, 0, 0, 1);
const Color kBlue(0, 55 / 255.0f, 111 / 255.0f, 1);
const Color kOrange(174 / 255.0f, 87 / 255.0f, 0, 1);
const Color kGreen(136 / 255.0f, 165 / 255.0f, 22 / 255.0f, 1);

// One row of a chain. Size is the quad's half-width in clip units before sizeFactor, position
// scales the sun's screen position (1 on the sun, 0 at the centre, negative beyond it), and
// texture indexes flareTextures.
struct FlareRow {
    float size, position;
    const Color* color;
    int texture;
};

// The chain with every ghost from the hexagon texture: small blue ghosts between the sun and the
// centre, orange ones about it, green ones growing past it.
const FlareRow kHexChain[] = {
    {0.5f, 1.0f, &kRed, 0},     {0.1f, 0.75f, &kBlue, 0},    {0.1f, 0.7f, &kBlue, 0},    {0.2f, 0.5f, &kBlue, 0},
    {0.25f, 0.4f, &kBlue, 0},   {0.3f, 0.2f, &kBlue, 0},     {0.3f, 0.1f, &kBlue, 0},    {0.2f, 0.0f, &kOrange, 0},
    {0.25f, 0.1f, &kOrange, 0}, {0.3f, -0.25f, &kOrange, 0}, {0.2f, -0.4f, &kOrange, 0}, {0.25f, -0.6f, &kGreen, 0},
    {0.3f, -1.0f, &kGreen, 0},  {0.4f, -1.3f, &kGreen, 0},   {0.7f, -1.6f, &kGreen, 0},  {1.0f, -2.0f, &kOrange, 0},
};

// The chain over the six flare textures.
const FlareRow kTexturedChain[] = {
    {0.5f, 1.0f, &kRed, 3},      {0.1f, 0.75f, &kBlue, 5},   {0.1f, 0.7f, &kBlue, 5},   {2.0f, 0.5f, &kBlue, 1},
    {0.5f, 0.2f, &kBlue, 2},     {2.0f, 0.5f, &kBlue, 1},    {0.5f, 0.2f, &kBlue, 3},   {0.4f, 0.0f, &kOrange, 0},
    {0.7f, -0.25f, &kOrange, 5}, {0.2f, -0.4f, &kOrange, 5}, {0.4f, -0.6f, &kGreen, 5}, {0.3f, -1.0f, &kGreen, 5},
    {1.5f, -2.0f, &kOrange, 3},
};

double SunWidthDegrees()
{
    double width = kDefaultSunWidthDegrees;
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("sun-width-degrees"), width);
    return width;
}

// The camera's modelview without its translation: directions stay fixed to the view.
Matrix4 RotationOnly(const Matrix4& modelview)
{
    Matrix4 m = modelview;
    m(0, 3) = m(1, 3) = m(2, 3) = 0;
    m(3, 3) = 1;
    return m;
}

}  // namespace

LensFlare::LensFlare(Atmosphere* owner, Ephemeris* skyEphemeris, ThreadCameraStreamData* streamData)
    : ephemeris(skyEphemeris), atmosphere(owner), context(streamData)
{
    // Each member holds its fallback.
    Configuration::GetBoolValue("disable-lens-flare", disabled);
    Configuration::GetFloatValue("lens-flare-size", sizeFactor);
    Configuration::GetFloatValue("lens-flare-falloff", falloff);
    Configuration::GetFloatValue("lens-flare-brightness", brightness);
    Configuration::GetBoolValue("lens-flare-disable-occlusion", occlusionTestingOff);
    Configuration::GetBoolValue("lens-flare-shine", shine);
    Configuration::GetBoolValue("lens-flare-use-pbo", readBackThroughBuffer);
    Configuration::GetBoolValue("lens-flare-always-on", alwaysOn);
    sunWidthDegrees = SunWidthDegrees();
    double skyBoxSize = 1000.0;
    Configuration::GetDoubleValue("sky-box-size", skyBoxSize);
    halfSkyBoxSize = skyBoxSize * Atmosphere::unitScale * 0.5;

    // The sun billboard serves the occlusion query only: black, the sun's size.
    if (BillboardBufferProvider* provider = context ? context->GetBillboardBufferProvider() : nullptr) {
        sunBillboard = new (std::nothrow) Billboard();
        if (sunBillboard) {
            BillboardShader* billboardShader = context->GetBillboardShader();
            BillboardVertexAllocation allocation;
            provider->CreateObject(allocation);
            sunBillboard->Initialize(1e-6f, 1e-6f, 0, billboardShader && billboardShader->GetShader(), allocation);
            sunBillboard->SetColor(Color(0, 0, 0, 1));
        }
    }
    InitFlares();
}

LensFlare::~LensFlare()
{
    // A query left pending would stay allocated in the renderer library.
    CollectPendingQuery();
    // Textures can be released only through an existing renderer; the billboard and buffers below
    // are owned here and deleted either way.
    if (Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr) {
        for (void*& texture : flareTextures)
            renderer->ReleaseTexture(texture);
        for (void*& texture : shineTextures)
            renderer->ReleaseTexture(texture);
        renderer->ReleaseTexture(blackTexture);
    }
    delete sunBillboard;
    delete vertexBuffer;
    delete indexBuffer;
}

// Returns true even if a texture or buffer could not be made. The flare list needs no renderer, so
// it is built in either case.
bool LensFlare::InitFlares()
{
    bool hexFlares = true;
    Configuration::GetBoolValue("use-hex-flares", hexFlares);
    if (context && context->GetRendererIfCreated()) {
        LoadTextures();
        BuildQuad();
    }
    BuildFlareList(hexFlares, shine);
    return true;
}

void LensFlare::LoadTextures()
{
    Renderer* renderer = context->GetRendererIfCreated();
    bool named = false;
    Configuration::GetBoolValue("enable-renderer-object-names", named);
    bool hexFlares = true;
    Configuration::GetBoolValue("use-hex-flares", hexFlares);
    auto name = [named](const char* text) { return named ? text : nullptr; };

    renderer->LoadTextureFromFile("lensflare/black.tga", &blackTexture, false, false,
                                  name("Nimbara::lensflare/black.tga"));
    char file[64];
    if (hexFlares) {
        // Every row of the hexagon chain uses texture 0, so the other slots are not loaded.
        renderer->LoadTextureFromFile("lensflare/hex.tga", &flareTextures[0], true, true,
                                      name("Nimbara::lensflare/hex.tga"));
    } else {
        for (int i = 0; i < kFlareTextures; ++i) {
            std::snprintf(file, sizeof(file), "lensflare/Flare%d.tga", i + 1);
            renderer->LoadTextureFromFile(file, &flareTextures[i], true, true, name("Nimbara::Flare Texture"));
        }
    }
    for (int i = 0; i < kShineTextures; ++i) {
        std::snprintf(file, sizeof(file), "lensflare/Shine%d.tga", i + 1);
        renderer->LoadTextureFromFile(file, &shineTextures[i], true, true, name("Nimbara::Shine Texture"));
    }
}

void LensFlare::BuildQuad()
{
    Renderer* renderer = context->GetRendererIfCreated();
    BufferUsage usage;
    usage.createNow = true;
    indexBuffer = new (std::nothrow) IndexBuffer(4, RendererObjectName("LensFlare::IndexBuffer"), context, usage);
    vertexBuffer = new (std::nothrow) VertexBuffer(4, RendererObjectName("LensFlare::VertexBuffer"), context, usage);
    if (indexBuffer && indexBuffer->LockBuffer()) {
        if (unsigned int* indices = indexBuffer->GetIndices())
            for (unsigned int i = 0; i < 4; ++i)
                indices[i] = i;
        indexBuffer->UnlockBuffer();
    }
    float nearDepth = 0, farDepth = 1;
    // Draw uses an identity projection, so this z reaches clipping unchanged and has to lie within
    // the renderer's depth range.
    renderer->GetDepthRange(nearDepth, farDepth);
    if (vertexBuffer && vertexBuffer->LockBuffer()) {
        if (Vertex* v = vertexBuffer->GetVertices()) {
            // A four-vertex strip over the square -1 .. 1.
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int i = 0; i < 4; ++i) {
                v[i].SetPosition(corners[i][0], corners[i][1], nearDepth, 1.0f);
                v[i].SetColor(Color(1, 1, 1, 1));
                v[i].SetUV(corners[i][0] > 0 ? 1.0f : 0.0f, corners[i][1] > 0 ? 1.0f : 0.0f);
                v[i].s = v[i].t = 0.0f;
            }
        }
        vertexBuffer->UnlockBuffer();
    }
}

void LensFlare::BuildFlareList(bool hexFlares, bool withShine)
{
    flares.clear();
    auto append = [this](float size, float position, const Color& color, int texture) {
        Flare flare;
        flare.size = size;
        flare.position = position;
        flare.color = color;
        flare.texture = texture;
        flares.push_back(flare);
    };
    // The shine on the sun: three star quads of different sizes in blue, green and red, which
    // together make a white star with coloured spikes.
    if (withShine) {
        // Texture -1 makes Draw take the next shine texture, and position 1.0 puts the quad on the
        // sun itself.
        append(0.3f, 1.0f, Color(0, 0, 1, 1), -1);
        append(0.2f, 1.0f, Color(0, 1, 0, 1), -1);
        append(0.25f, 1.0f, Color(1, 0, 0, 1), -1);
    }
    if (hexFlares)
        for (const FlareRow& row : kHexChain)
            append(row.size, row.position, *row.color, row.texture);
    else
        for (const FlareRow& row : kTexturedChain)
            append(row.size, row.position, *row.color, row.texture);
}

// Refreshes sunDirection, sunScreenPosition and occlusion. With no ephemeris, or when disabled,
// all three keep their previous values; without a renderer or camera, a risen sun updates
// sunDirection but leaves occlusion as it was.
void LensFlare::Update(bool geocentric, const Vector3& outputScale, unsigned long milliseconds, Camera* camera,
                       const BillboardMatrix& billboardMatrix)
{
    if (!ephemeris || disabled)
        return;
    const Vector3 horizon = ephemeris->GetSunPositionHorizon().Normalized();
    // The y component of the unit vector is the sine of the sun's elevation. Rounding can push it
    // slightly past 1, where asin gives NaN, hence the clamp. An elevation of exactly 0 still
    // counts as up.
    if (RadiansToDegrees(std::asin(Clamp(horizon.y, -1.0, 1.0))) < 0) {
        occlusion = 1;
        return;
    }
    Vector3 direction = horizon;
    if (geocentric)
        direction = ephemeris->GetSunPositionGeographic();
    else if (camera)
        direction = horizon * camera->GetBasis3x3();
    sunDirection = direction.Normalized();

    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !camera)
        return;

    // The sun on the sky box, seen from the camera's origin.
    const Matrix4 rotationOnly = RotationOnly(camera->GetModelviewMatrix());
    const Vector3 screen = (camera->GetProjectionMatrix() * rotationOnly) * (sunDirection * halfSkyBoxSize);
    sunScreenPosition = screen;
    bool flipY = false;
    Configuration::GetBoolValue("lens-flare-flip-y", flipY);
    // Only the member is flipped: Draw and ReadBackSunPixel use it, while the on-screen test below
    // keeps the unflipped value.
    if (flipY)
        sunScreenPosition.y = -screen.y;

    // Forces occlusion to 0 even with the sun off screen or covered, but the horizon test above
    // still hides the flare.
    if (alwaysOn) {
        occlusion = 0;
        return;
    }
    // Off screen: the right and top edges count as on screen, the left and bottom ones do not.
    if (!(screen.x > -1 && screen.x <= 1 && screen.y > -1 && screen.y <= 1 && screen.z > 0 && screen.z <= 1)) {
        occlusion = 1;
        return;
    }
    occlusion = 0;
    if (occlusionTestingOff)
        return;
    TestOcclusion(outputScale, milliseconds, camera, billboardMatrix, rotationOnly);
    if (occlusion < 1)
        ReadBackSunPixel();
}

// Estimates the covered share of the sun by comparing the samples that passed in the previous
// query with the number expected for the current view, then starts the next query. When none was
// pending, visible is 0 and the flare stays hidden for that call.
void LensFlare::TestOcclusion(const Vector3& outputScale, unsigned long milliseconds, Camera* camera,
                              const BillboardMatrix& billboardMatrix, const Matrix4& rotationOnly)
{
    Renderer* renderer = context->GetRendererIfCreated();
    double nearPlane = 0, farPlane = 0;
    camera->GetNearFarClip(nearPlane, farPlane);
    sunWidthDegrees = SunWidthDegrees();
    const double angularSize = sunWidthDegrees * kSunBillboardScale;
    if (sunBillboard) {
        // Just inside the far plane, so scene geometry lies in front and can cover the sun while
        // the billboard is not clipped.
        sunBillboard->SetWorldPosition(Vector3f(sunDirection * (farPlane * 0.99)));
        sunBillboard->SetAngularSize(angularSize);
    }

    // The previous frame's query: how many samples of the sun billboard passed the depth test.
    unsigned int visible = 0;
    if (occlusionQuery) {
        visible = renderer->GetOcclusionQueryResults(occlusionQuery);
        occlusionQuery = nullptr;
    }

    // Without the black texture (or the billboard) nothing would be drawn between the start and the
    // end of a query: none is started.
    if (!blackTexture || !sunBillboard || !renderer->StartOcclusionQuery(&occlusionQuery)) {
        // Occlusion keeps the 0 set by Update, so without a query the sun counts as uncovered by
        // the scene.
        occlusionQuery = nullptr;
        return;
    }
    double fov = 0;
    if (camera->IsProjectionMatrixSet())
        fov = camera->GetFOV();
    else
        renderer->GetFOV(fov);
    const double fovDegrees = RadiansToDegrees(fov);
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);

    // Depth-tested against the scene, writing nothing visible.
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    // Factors ZERO and ONE keep the frame's colour as it is, while passing samples are still
    // counted.
    renderer->EnableBlending(BlendFactor::ZERO, BlendFactor::ONE);
    renderer->EnableLighting(false);
    renderer->SetModelviewMatrix(rotationOnly);
    // A local camera carries the matrix without translation. The caller's camera keeps its own
    // matrices, which are read again after the query to restore the renderer.
    Camera view(*camera, false, true);
    view.SetModelviewMatrix(rotationOnly);
    view.SetProjectionMatrix(camera->GetProjectionMatrix());
    sunBillboard->Draw(blackTexture, 0, 1.0, &outputScale, false, static_cast<unsigned int>(milliseconds), &view,
                       &billboardMatrix, context, false);
    renderer->EndOcclusionQuery(occlusionQuery);
    renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
    renderer->SetProjectionMatrix(camera->GetProjectionMatrix());
    renderer->DisableBlending();
    renderer->EnableDepthWrites(true);

    // The samples the whole billboard covers on screen; at least one, so a sun smaller than a pixel
    // (or a degenerate field of view) does not divide by zero.
    const double k = fovDegrees > 0 ? angularSize / fovDegrees * height : 0;
    const double expected = std::max(1.0, std::floor(k * k));
    // Multisampling can count more samples than pixels and push the ratio past 1; the clamp then
    // gives 0.
    occlusion = static_cast<float>(Clamp(1.0 - visible / expected, 0.0, 1.0));
}

// Raises occlusion by how far the pixel at the sun's centre is from white. This catches dimming
// that the depth test cannot see, such as blended layers that write no depth. A failed read leaves
// occlusion unchanged.
void LensFlare::ReadBackSunPixel()
{
    Renderer* renderer = context->GetRendererIfCreated();
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    // Maps -1 to 1 onto the viewport and adds its origin: x = 0 in a viewport 1920 wide starting
    // at 0 gives pixel 960.
    const int px = static_cast<int>((sunScreenPosition.x + 1) * width * 0.5 + x);
    const int py = static_cast<int>((sunScreenPosition.y + 1) * height * 0.5 + y);
    uint32_t pixel = 0xFFFFFFFFu;
    if (!renderer->GetPixels(px, py, 1, 1, &pixel, !readBackThroughBuffer))
        return;
    // Bytes in memory order: the first three channels of the RGBA pixel.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&pixel);
    // Squared distance from white: channels 255, 255, 204 give about 0.04 and black gives 3,
    // before falloff scales the sum.
    double d = 0;
    for (int c = 0; c < 3; ++c) {
        const double off = bytes[c] / 255.0 - 1.0;
        d += off * off;
    }
    d *= falloff;
    if (d > 0)
        occlusion = static_cast<float>(std::min(1.0, occlusion + d));
}

// Draws the flares with the shared quad, then puts back depth and blending. The matrices are put
// back only when a camera is passed.
void LensFlare::Draw(const Vector3& outputScale, Camera* camera)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (occlusion >= 1 || disabled || !renderer)
        return;

    // An identity projection lets each flare's modelview place the quad directly in screen
    // coordinates, -1 to 1.
    renderer->SetProjectionMatrix(Matrix4());
    renderer->EnableTexture2D(true);
    renderer->EnableDepthReads(false);
    renderer->EnableDepthWrites(false);
    // Each channel becomes source + destination * (1 - source), so 0.5 over 0.5 gives 0.75: flares
    // brighten the picture but level off at 1.
    renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_COLOR);
    renderer->EnableBackfaceCulling(false);
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    // Stretches y so the quad is square in pixels: at 1920 by 1080 the factor is 1.78 and both
    // sides come to s * 1920 pixels.
    const double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;

    FlareShader* flareShader = context->GetFlareShader();
    void* shader = flareShader ? flareShader->GetShader() : nullptr;
    const float fade = (1.0f - occlusion) * brightness;
    for (const Flare& flare : flares) {
        const double s = flare.size * sizeFactor;
        Matrix4 modelview;
        modelview(0, 0) = s;
        // With the sun at (0.5, 0.4), position -1 lands at (-0.5, -0.4), opposite through the
        // centre.
        modelview(0, 3) = flare.position * sunScreenPosition.x;
        modelview(1, 1) = s * aspect;
        modelview(1, 3) = flare.position * sunScreenPosition.y;
        // Alpha is not faded: the blend factors above use source colour alone, so RGB carries the
        // fade.
        const Color color(flare.color.r * fade, flare.color.g * fade, flare.color.b * fade, flare.color.a);
        renderer->SetCurrentColor(color);
        renderer->SetModelviewMatrix(modelview);

        void* texture = nullptr;
        if (flare.texture < 0) {
            // Shared by every flare of the process, so the shines keep turning from frame to frame.
            texture = shineTextures[TakeShineIndex()];
        } else if (flare.texture < kFlareTextures) {
            texture = flareTextures[flare.texture];
        }
        // A missing texture skips just this flare; a shine has by then already used up its turn in
        // the counter.
        if (!texture)
            continue;
        renderer->EnableTexture(texture, 0);

        void* vertexHandle = vertexBuffer ? vertexBuffer->GetHandle() : nullptr;
        void* indexHandle = indexBuffer ? indexBuffer->GetHandle() : nullptr;
        if (shader) {
            renderer->BindShader(shader);
            // Each flare's constants in a slot of their own: a renderer that reads them when the
            // frame is submitted (Vulkan) would draw every flare with the last one's.
            renderer->IncrementConstantBuffersOffset(shader);
            {
                // The inner block ends the lifetime of prep before DrawStrip, so its destructor
                // runs ahead of the draw.
                ScopedConstantPrep prep(renderer, shader, true);
                const Vector4 lightingColor(color.r, color.g, color.b, color.a);
                // OpenGL sets constants by stored location, the others by name. The projection is
                // identity, so modelView and modelViewProj receive the same matrix.
                if (renderer->GetIsOpenGL()) {
                    FlareShaderConstantLocations* locations = flareShader->GetConstantLocations();
                    renderer->SetConstantMatrix4AtLocation(shader, locations->modelView, modelview);
                    renderer->SetConstantMatrix4AtLocation(shader, locations->modelViewProj, modelview);
                    renderer->SetConstantVector4AtLocation(shader, locations->lightingColor, lightingColor);
                    renderer->SetConstantVectorAtLocation(shader, locations->outputScale, outputScale);
                } else {
                    renderer->SetConstantVector(shader, "nb_outputScale", outputScale);
                    renderer->SetConstantMatrix(shader, "nb_modelViewProj", modelview);
                    renderer->SetConstantMatrix(shader, "nb_modelView", modelview);
                    renderer->SetConstantVector4(shader, "nb_lightingColor", lightingColor);
                }
            }
            renderer->DrawStrip(vertexHandle, indexHandle, 0, 4, 4, false, true);
            renderer->UnbindShader();
        } else {
            renderer->UnbindShader();
            renderer->DrawStrip(vertexHandle, indexHandle, 0, 4, 4, false, true);
        }
    }

    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(true);
    renderer->DisableBlending();
    if (camera) {
        renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
        renderer->SetProjectionMatrix(camera->GetProjectionMatrix());
    }
}

// Returns the current index and advances the counter in one atomic step, so threads drawing at
// once take separate turns. A failed exchange reloads index with the value found, and the loop
// retries from there. Relaxed order is enough because no other data is published through the
// counter.
int LensFlare::TakeShineIndex()
{
    int index = shineCounter.load(std::memory_order_relaxed);
    while (!shineCounter.compare_exchange_weak(index, (index + 1) % kShineTextures, std::memory_order_relaxed)) {
    }
    return index;
}

// Drops a query begun before the loss, so the next TestOcclusion finds none pending.
void LensFlare::DeviceLost()
{
    CollectPendingQuery();
}

// Reads and discards the pending result, since reading is what frees the query. Clearing the
// handle makes a second call do nothing; without a renderer the handle is just dropped.
void LensFlare::CollectPendingQuery()
{
    if (!occlusionQuery)
        return;
    if (Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr)
        renderer->GetOcclusionQueryResults(occlusionQuery);
    occlusionQuery = nullptr;
}

}  // namespace Nimbara
