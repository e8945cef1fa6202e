/*
 * Draws a rain-shaft veil attached to a cloud as a single billboard that is stretched to its
 * height and circles slowly. SetColor computes the tint and the distance fade, and Draw only
 * queues the object with the renderer. The drawing itself happens in DrawBlendedObject, which
 * places the quad, switches the shared billboard settings for one draw and puts them back. Methods
 * that take a context fall back to the one given at construction when it is null.
 */
#include "weather/Virga.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/RendererInterface.h>

#include "billboards/Billboard.h"
#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/Cloud.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <cmath>
#include <new>

namespace Nimbara {

namespace {

constexpr float kEpsilon = 1e-6f;

// A null program has a meaning: the constructor then initializes the billboard as not instanced.
void* BillboardProgram(ThreadCameraStreamData* context)
{
    BillboardShader* shader = context ? context->GetBillboardShader() : nullptr;
    return shader ? shader->GetShader() : nullptr;
}

// Without a timer the time is 0, so the veil stays at the place its drift phase gives.
unsigned int Milliseconds(const Atmosphere* atmosphere)
{
    const AtmosphericConditions* conditions = atmosphere ? atmosphere->GetConditions() : nullptr;
    const MillisecondTimer* timer = conditions ? conditions->GetMillisecondTimer() : nullptr;
    return timer ? timer->GetMilliseconds() : 0;
}

}  // namespace

// Only the billboard is owned. Its allocation may fail without an exception, so the methods that
// use it test the pointer.
Virga::Virga(Cloud* owner, double veilWidth, double height, const Vector3& veilOffset,
             const Atmosphere* owningAtmosphere, ThreadCameraStreamData* owningContext)
    : Renderable(false), offset(veilOffset), cloud(owner), atmosphere(owningAtmosphere), width(veilWidth),
      context(owningContext)
{
    billboard = new (std::nothrow) Billboard;
    if (billboard) {
        BillboardVertexAllocation allocation;
        if (BillboardBufferProvider* provider = context ? context->GetBillboardBufferProvider() : nullptr)
            provider->CreateObject(allocation);
        const bool instanced = BillboardProgram(context) != nullptr;
        billboard->Initialize(kEpsilon, kEpsilon, static_cast<float>(width), instanced, allocation);
        billboard->SetWorldPosition(Vector3f(0, 0, 0));
    }

    // Half the diagonal of the cloud's box, the radius of the sphere around it: a box of 2, 3 and
    // 6 has a diagonal of 7 and gives 3.5.
    if (cloud) {
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        sortBias = 0.5 * Vector3(w, d, h).Length();
    }

    Configuration::GetFloatValue("virga-alpha", alpha);
    Configuration::GetFloatValue("virga-drift-speed", driftSpeed);
    Configuration::GetFloatValue("virga-drift-radius", driftRadius);
    Configuration::GetFloatValue("virga-fade-distance", fadeDistance);
    // The key is in unscaled units, while SetColor compares it with a world distance.
    fadeDistance *= static_cast<float>(Atmosphere::unitScale);
    // A zero width leaves the billboard unstretched rather than dividing by zero.
    heightRatio = width != 0 ? height / width : 1.0;
    // A random phase keeps veils that share one clock from circling in step.
    if (RandomNumberGenerator* random = atmosphere ? atmosphere->GetRandomNumberGenerator() : nullptr)
        driftPhase = 100 * random->UniformRandomFloat();

    // With shared textures the default context's texture manager supplies the texture; otherwise
    // this veil's own context does.
    ThreadCameraStreamData* textureContext = context;
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        textureContext = atmosphere->GetDefaultThreadCameraStreamData();
    if (TextureManager* textures = textureContext ? textureContext->GetTextureManager() : nullptr)
        texture = textures->GetVirgaTexture();
}

Virga::~Virga()
{
    delete billboard;
}

// The offset is in the camera's local basis, not in world axes: the cloud's position is turned
// into that basis, shifted and turned back, so a negative y offset hangs the veil along the
// basis's own down. Without a camera the offset is added directly in world axes.
Vector3 Virga::GetWorldPosition(ThreadCameraStreamData* in)
{
    ThreadCameraStreamData* use = in ? in : context;
    const Vector3 cloudPosition = cloud ? cloud->GetWorldPosition(use) : Vector3();
    const Camera* camera = use ? use->GetCamera() : nullptr;
    if (!camera)
        return cloudPosition + offset;
    const Vector3 local = cloudPosition * camera->GetInverseBasis3x3() + offset;
    return local * camera->GetBasis3x3();
}

void Virga::SetColor(const Color& light, const Vector3& cameraPosition, ThreadCameraStreamData* in)
{
    ThreadCameraStreamData* use = in ? in : context;
    Color c = light;
    c.ClampToUnitOrHDR(use && use->GetHDREnabled());
    // Weighted brightness of the light. The weights add up to 1, so white stays 1, and the veil
    // takes on no hue.
    const float grey = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    const double d = (GetWorldPosition(use) - cameraPosition).Length();
    // Invisible at the camera, approaching the full alpha far away. A fade distance of 0 (from the
    // configuration) shows the veil at full alpha instead of dividing by zero.
    const double visible = fadeDistance > 0 ? 1 - std::exp(-d / fadeDistance) : 1.0;
    // At a distance equal to the fade distance, visible is 1 - 1/e, about 0.63, so an alpha of 0.5
    // and a shaft weight of 1 give about 0.32. The light's own alpha plays no part.
    const float a = static_cast<float>(visible * alpha * shaftWeight);
    if (billboard)
        billboard->SetColor(Color(grey, grey, grey, a));
}

// Only pass 1 queues the veil, and only if a renderer already exists. The result is true either
// way.
bool Virga::Draw(int pass, ThreadCameraStreamData* in)
{
    ThreadCameraStreamData* use = in ? in : context;
    if (pass == 1 && use)
        if (Renderer* renderer = use->GetRendererIfCreated())
            renderer->SubmitBlendedObject(this);
    return true;
}

// Moves the veil on a horizontal circle whose radius is a fraction of its width. The time is in
// seconds and phi in radians, so a drift speed of 0.1 takes about 63 seconds per turn.
void Virga::UpdateDrift(Matrix4& drift, unsigned int milliseconds)
{
    const float r = static_cast<float>(width * driftRadius);
    const float phi = (static_cast<float>(milliseconds) * 0.001f + driftPhase) * driftSpeed;
    drift = Matrix4();
    drift(0, 3) = std::cos(phi) * r;
    drift(1, 3) = 0;
    drift(2, 3) = std::sin(phi) * r;
}

void Virga::DrawBlendedObject(Atmosphere* drawingAtmosphere, Camera* camera, Camera* sortCamera, const BillboardMatrix*,
                              const CameraPosition*, int, ThreadCameraStreamData* in)
{
    ThreadCameraStreamData* use = in ? in : context;
    Renderer* renderer = use ? use->GetRendererIfCreated() : nullptr;
    // The camera must be settled first, because a missing sort camera falls back to it. After the
    // check below neither is null.
    if (!camera && use)
        camera = use->GetCamera();
    if (!sortCamera)
        sortCamera = camera;
    if (!renderer || !camera || !billboard)
        return;
    const Atmosphere* source = drawingAtmosphere ? drawingAtmosphere : atmosphere;

    const Vector3 position = GetWorldPosition(use);
    const Matrix4 orientation = camera->GetBillboardMatrix();
    // The billboard was made from the width alone, so the height comes from this y scale: a veil
    // 100 wide and 300 high is stretched by 3.
    Matrix4 stretch;
    const int type = renderer->GetRendererType();
    // The Direct3D renderers flip the quad's v axis.
    stretch(1, 1) = (type == 2 || type == 3) ? -heightRatio : heightRatio;
    const unsigned int now = Milliseconds(source);
    Matrix4 drift;
    UpdateDrift(drift, now);

    // A copy takes the shifted modelview, so the caller's sort camera stays unchanged. The
    // billboard itself sits at the origin, and its world position comes entirely from this
    // translation.
    Camera placed(*sortCamera, true, false);
    Matrix4 translation;
    translation(0, 3) = position.x;
    translation(1, 3) = position.y;
    translation(2, 3) = position.z;
    placed.SetModelviewMatrix(sortCamera->GetModelviewMatrix() * translation);
    renderer->SetModelviewMatrix(placed.GetModelviewMatrix());

    renderer->IncrementConstantBuffersOffset(BillboardProgram(use));
    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA, true);
    // The veil is translucent, so it must not hide things drawn behind it later.
    renderer->EnableDepthWrites(false);
    // The rain-shaft texture holds straight (not premultiplied) alpha and blends as such: a tint
    // premultiplied by its alpha, as the clouds drawn before leave the shared setting, would darken
    // the veil toward black.
    BillboardRenderingParameters* parameters = use->GetBillboardRenderingParameters();
    // These settings belong to the context and outlive this draw, so both are saved here and put
    // back right after it.
    const bool premultiplied = parameters && parameters->GetPremultipliedAlpha();
    const double gradient = parameters ? parameters->GetVerticalGradient() : 0.0;
    if (parameters) {
        parameters->SetPremultipliedAlpha(false);
        parameters->SetVerticalGradient(0);
    }

    // Read from the right: stretch the quad, turn it toward the camera, then drift. In another
    // order the stretch or the circle would follow the wrong axes.
    const BillboardMatrix matrix(drift * orientation * stretch);
    // The veil fades with its cloud: a cloud at half fade and alpha 0.8 gives 0.4.
    const double fade = cloud ? cloud->GetFade() * cloud->GetAlpha() : 1.0;
    const Vector3 outputScale = source ? source->GetOutputScale() : Vector3(1, 1, 1);
    billboard->Draw(texture, 0, fade, &outputScale, false, now, &placed, &matrix, use, false);
    if (parameters) {
        parameters->SetPremultipliedAlpha(premultiplied);
        parameters->SetVerticalGradient(gradient);
    }

    // Undoes the shift to the veil, so that later draws start from the sort camera's own
    // modelview.
    renderer->SetModelviewMatrix(sortCamera->GetModelviewMatrix());
}

}  // namespace Nimbara
