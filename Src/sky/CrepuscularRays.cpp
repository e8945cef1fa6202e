/*
 * Draws light shafts around the sun as a screen effect in three steps per frame. UpdateLightSource
 * finds the sun's place on screen and an intensity, DrawToRenderTexture draws the blended objects
 * over white into a texture, and DrawRays blends a full-screen quad over the scene with that
 * texture and the shader. An intensity of 0 makes both drawing steps stop early. The texture step
 * may run several times in a frame: textureBegun keeps the earlier content until DrawRays clears
 * the flag.
 */
#include "CrepuscularRays.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector4.h>

#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"

#include <cmath>
#include <new>

namespace Nimbara {

namespace {

// Both the quad's texture coordinates and the sun's screen position follow this answer, and they
// have to agree or the rays would start from a mirrored point.
bool FlipsVertically(const Renderer* renderer)
{
    return renderer && renderer->GetTexturesStartAtTop();
}

}  // namespace

void CrepuscularRaysConstantLocations::Reset()
{
    lightPositionOnScreen = -1;
    parameters = -1;
    lightColor = -1;
    outputScale = -1;
}

void CrepuscularRaysConstantLocations::Fetch(Renderer* renderer, void* shader)
{
    // Done before the checks, so a failed fetch does not leave locations that belong to an earlier
    // shader.
    Reset();
    if (!renderer || !shader)
        return;
    lightPositionOnScreen = renderer->GetConstantLocation(shader, "nb_lightPositionOnScreen");
    parameters = renderer->GetConstantLocation(shader, "nb_parameters");
    lightColor = renderer->GetConstantLocation(shader, "nb_lightColor");
    outputScale = renderer->GetConstantLocation(shader, "nb_outputScale");
}

// An S-shaped step from 0 at a to 1 at b, which must differ. Between 1.5 and 2.5, x = 1.75 gives t
// = 0.25 and a result of about 0.156, while x = 2 gives 0.5.
double CrepuscularRays::SmoothStep(double a, double b, double x)
{
    const double t = Clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

CrepuscularRays::CrepuscularRays(ThreadCameraStreamData* owner) : context(owner)
{
    locations.Reset();
    Configuration::GetFloatValue("crepuscular-rays-exposure", exposure);
    Configuration::GetFloatValue("crepuscular-rays-decay", decay);
    Configuration::GetFloatValue("crepuscular-rays-density", density);
    Configuration::GetFloatValue("crepuscular-rays-weight", weight);
    Configuration::GetIntValue("crepuscular-rays-texsize", textureSize);

    // Without a renderer none of the resources are made. The drawing methods look for the renderer
    // and the resources themselves and return false.
    Renderer* renderer = GetRenderer();
    if (!renderer)
        return;
    if (textureSize > 0)
        renderer->InitRenderTexture(textureSize, textureSize, &renderTexture,
                                    RendererObjectName("Nimbara::CrepuscularRays::Texture"));

    shader = renderer->LoadShaderFromFile("Shaders/VolumetricLighting.cg", nullptr);
    if (renderer->SupportsConstantLocations())
        locations.Fetch(renderer, shader);

    // The quad's depth, a fraction of the way from the near to the far end of the depth range.
    float depth = 0.5f;
    Configuration::GetFloatValue("crepuscular-rays-depth", depth);
    float nearDepth = 0.0f, farDepth = 1.0f;
    renderer->GetDepthRange(nearDepth, farDepth);
    // A depth of 0.5 becomes 0 in a range of -1 to 1 and 0.5 in a range of 0 to 1, so the setting
    // means the same on either kind of renderer.
    const float z = (1.0f - depth) * nearDepth + depth * farDepth;

    double skyBoxSize = 1000.0;
    Configuration::GetDoubleValue("sky-box-size", skyBoxSize);
    // Half the sky box size, so 500 times the unit scale by default.
    lightDistance = 0.5 * skyBoxSize * Atmosphere::unitScale;

    BufferUsage usage;
    usage.createNow = true;
    vertexBuffer =
        new (std::nothrow) VertexBuffer(4, RendererObjectName("CrepuscularRays::VertexBuffer"), context, usage);
    indexBuffer = new (std::nothrow) IndexBuffer(4, RendererObjectName("CrepuscularRays::IndexBuffer"), context, usage);
    // With a = 0 the bottom corners get v = 0 and the top ones v = 1; with a = 1 the two are
    // swapped.
    const float a = FlipsVertically(renderer) ? 1.0f : 0.0f;
    if (vertexBuffer && vertexBuffer->LockBuffer()) {
        if (Vertex* v = vertexBuffer->GetVertices()) {
            const float corners[4][4] = {
                {-1, -1, 0, a}, {1, -1, 1, a}, {1, 1, 1, 1 - a}, {-1, 1, 0, 1 - a}};  // x, y, u, v
            for (int i = 0; i < 4; ++i) {
                // The corners run from -1 to 1 with w = 1, which is the whole screen in clip
                // coordinates.
                v[i].SetPosition(corners[i][0], corners[i][1], z, 1.0f);
                v[i].SetColor(Color(1, 1, 1, 1));
                v[i].u = corners[i][2];
                v[i].v = corners[i][3];
                v[i].s = 0.0f;
                v[i].t = 0.0f;
            }
        }
        vertexBuffer->UnlockBuffer();
    }
    if (indexBuffer && indexBuffer->LockBuffer()) {
        if (unsigned int* indices = indexBuffer->GetIndices()) {
            // Top left, top right, bottom left, bottom right: two triangles that share the
            // diagonal between corners 2 and 0.
            const unsigned int strip[4] = {3, 2, 0, 1};
            for (int i = 0; i < 4; ++i)
                indices[i] = strip[i];
        }
        indexBuffer->UnlockBuffer();
    }
}

CrepuscularRays::~CrepuscularRays()
{
    // The texture and the shader are released through the renderer, so this is done only while the
    // context still has one.
    Renderer* renderer = GetRenderer();
    if (renderer && renderTexture)
        renderer->ReleaseRenderTexture(renderTexture);
    renderTexture = nullptr;
    if (renderer && shader)
        renderer->DeleteShader(shader);
    shader = nullptr;
    delete vertexBuffer;
    vertexBuffer = nullptr;
    delete indexBuffer;
    indexBuffer = nullptr;
}

Renderer* CrepuscularRays::GetRenderer() const
{
    return context ? context->GetRendererIfCreated() : nullptr;
}

void* CrepuscularRays::GetNativeCloudTexture() const
{
    Renderer* renderer = GetRenderer();
    void* texture = nullptr;
    if (!renderTexture || !renderer || !renderer->GetRenderTextureTextureHandle(renderTexture, &texture) || !texture)
        return nullptr;
    return renderer->GetNativeTexture(texture);
}

void CrepuscularRays::ComputeSunPosClip(Vector3& out, const Vector3& position, bool geocentric, bool& offScreen,
                                        bool& behind, Camera* camera, ThreadCameraStreamData* /*drawingContext*/)
{
    // Set before any return, so a missing camera or a failed projection reads as a sun that cannot
    // be seen.
    out = Vector3();
    offScreen = true;
    behind = true;
    if (!camera)
        return;
    // The camera's rotation alone: the sun is infinitely far, so the camera's position is moot.
    Matrix4 rotation = camera->GetModelviewMatrix();
    rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0;
    // A position in the local horizon frame is first turned into world axes. As the rightmost
    // factor, the inverse basis acts on it before the camera's rotation.
    if (!geocentric)
        rotation = rotation * camera->GetInverseBasis4x4();
    const Vector4 clip = camera->GetProjectionMatrix() * (rotation * Vector4(position, 1.0));
    // A point in the camera's own plane has no projection.
    if (clip.w == 0)
        return;
    out = Vector3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
    // With a usual perspective matrix, a point behind the camera divides out to a z above 1, so
    // this one range test catches it.
    behind = out.z <= 0 || out.z > 1;
    // The left and bottom edges count as off screen, the right and top ones as on it.
    offScreen = out.x <= -1 || out.x > 1 || out.y <= -1 || out.y > 1 || behind;
}

void CrepuscularRays::UpdateLightSource(const Ephemeris* ephemeris, const Color& colour, bool geocentric,
                                        double skyCoverage, Camera* camera, ThreadCameraStreamData* drawingContext)
{
    lightColor = Vector3(colour.r, colour.g, colour.b);
    // Starts again from 1 on every call, so a 0 from an earlier frame does not persist.
    intensity = 1.0f;
    if (!ephemeris || !camera) {
        intensity = 0.0f;
        return;
    }
    Vector3 direction = geocentric ? ephemeris->GetSunPositionGeographic() : ephemeris->GetSunPositionHorizon();
    direction.Normalize();
    // Under a perspective projection the distance does not change x and y on the screen, but it
    // does change z, and with it whether the sun counts as behind.
    const Vector3 position = direction * lightDistance;

    bool offScreen = false, behind = false;
    Vector3 clip;
    ComputeSunPosClip(clip, position, geocentric, offScreen, behind, camera, drawingContext);
    // Stored before z is set to 0 below, so it keeps the depth.
    clipPosition = clip;

    bool alwaysOn = false;
    Configuration::GetBoolValue("crepuscular-rays-always-on", alwaysOn);
    bool placed = false;
    // In this mode a sun beyond the screen's edge still casts rays, and only one behind the camera
    // turns them off.
    if (alwaysOn) {
        if (behind)
            intensity = 0.0f;
        float x = 0, y = 0;
        // Both keys are needed. Their values are used directly as the screen position, without the
        // mapping or the flip applied below.
        if (Configuration::GetFloatValue("crepuscular-rays-sun-pos-x", x) &&
            Configuration::GetFloatValue("crepuscular-rays-sun-pos-y", y)) {
            screenPosition = Vector3(x, y, 0);
            placed = true;
        }
    } else if (offScreen) {
        intensity = 0.0f;
    }
    if (!placed) {
        // Leaves only the distance from the screen's centre for the fade at the end.
        clip.z = 0;
        // Maps -1 to 1 onto 0 to 1: clip (0.5, -0.5) becomes (0.75, 0.25), and y becomes 0.75 when
        // textures start at the top.
        screenPosition = Vector3(clip.x * 0.5 + 0.5, clip.y * 0.5 + 0.5, 0.5);
        const Renderer* renderer = drawingContext ? drawingContext->GetRendererIfCreated() : GetRenderer();
        if (FlipsVertically(renderer))
            screenPosition.y = 1 - screenPosition.y;
    }
    // Full up to a length of 1.5, half at 2 and none from 2.5. A screen corner is only about 1.41
    // from the centre, so the fade shows just in the always-on mode, where the sun may be off
    // screen.
    intensity = static_cast<float>(skyCoverage * (1.0 - SmoothStep(1.5, 2.5, clip.Length())) * intensity);
}

bool CrepuscularRays::DrawToRenderTexture(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera)
{
    // Having no rays to prepare counts as success; false is kept for a missing or unusable
    // texture.
    if (intensity == 0 || strength <= 0)
        return true;
    Renderer* renderer = GetRenderer();
    if (!renderTexture || !renderer)
        return false;
    if (!renderer->MakeRenderTextureCurrent(renderTexture, !textureBegun))
        return false;

    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    renderer->SetViewport(0, 0, textureSize, textureSize);
    // Only the first batch after DrawRays clears, so later batches in the same frame add their
    // occluders to the same picture.
    if (!textureBegun)
        renderer->ClearScreen(Color(1, 1, 1, 1));

    // The texture holds no depth of the scene: the occluders are drawn without depth testing.
    drawingOccluders = true;
    const BillboardMatrix billboard(camera);
    const CameraPosition cameraPosition(camera);
    renderer->DrawBlendedObjects(false, false, atmosphere, camera, sortCamera, &billboard, &cameraPosition, 1, context);
    // The flag is up only while the objects are being drawn.
    drawingOccluders = false;

    renderer->BindRenderTexture(renderTexture, context);
    // Set only once a batch is drawn. If the texture could not be made current, the next call
    // still clears it.
    textureBegun = true;
    renderer->SetViewport(x, y, width, height);
    return true;
}

bool CrepuscularRays::DrawRays(const Vector3* outputScale, ThreadCameraStreamData* /*drawingContext*/)
{
    // Comes before every return, so the next frame starts with a clear even when no rays are
    // drawn.
    textureBegun = false;
    // Here false means that nothing was drawn, unlike the matching test in DrawToRenderTexture.
    if (intensity == 0 || strength <= 0)
        return false;
    Renderer* renderer = GetRenderer();
    if (!renderer || !renderTexture || !shader || !vertexBuffer || !indexBuffer)
        return false;

    renderer->EnableTexture2D(true);
    renderer->EnableLighting(false);
    renderer->EnableBackfaceCulling(false);
    // The source is weighted by its alpha and added, so the rays can only brighten the scene.
    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::ONE);
    void* texture = nullptr;
    if (renderer->GetRenderTextureTextureHandle(renderTexture, &texture))
        renderer->EnableTexture(texture, 0);
    // The quad is tested at the depth chosen in the constructor, so nearer objects hide the rays.
    // It writes no depth itself.
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    renderer->BindShader(shader);

    const Vector3 scale = outputScale ? *outputScale : Vector3(1, 1, 1);
    // Coverage and fade reach the shader only through the exposure: 0.4 with an intensity of 0.5
    // and a strength of 1 sends 0.2.
    const Vector4 parameters(static_cast<double>(exposure) * intensity * strength, decay, density, weight);
    // The same condition guards the fetch in the constructor, so the locations are used only where
    // they were looked up.
    if (renderer->SupportsConstantLocations()) {
        renderer->SetConstantVectorAtLocation(shader, locations.outputScale, scale);
        renderer->SetConstantVectorAtLocation(shader, locations.lightPositionOnScreen, screenPosition);
        renderer->SetConstantVector4AtLocation(shader, locations.parameters, parameters);
        renderer->SetConstantVectorAtLocation(shader, locations.lightColor, lightColor);
    } else {
        renderer->SetConstantVector(shader, "nb_outputScale", scale);
        renderer->SetConstantVector(shader, "nb_lightPositionOnScreen", screenPosition);
        renderer->SetConstantVector4(shader, "nb_parameters", parameters);
        renderer->SetConstantVector(shader, "nb_lightColor", lightColor);
    }

    vertexBuffer->DrawIndexedStrip(*indexBuffer, true);
    renderer->UnbindShader();
    renderer->DisableTexture(0);
    // State is put back by hand here, as nothing was pushed. The usual alpha factors are set
    // before blending is switched off, so the additive ones do not linger.
    renderer->EnableDepthWrites(true);
    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA);
    renderer->DisableBlending();
    return true;
}

}  // namespace Nimbara
