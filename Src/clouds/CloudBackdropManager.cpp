/*
 * Keeps a ring of panels in step with the cloud layers and spreads their redrawing over frames.
 * Update compares the layers and fog density with what it remembered at earlier updates, then
 * either forces every panel or offers one panel a redraw and moves on to the next. Draw queues the
 * panels in view, while IsCloudInBackdrop uses the radius and cosine computed in the constructor.
 * Initialize has to run first, since it hands the panels their shared shader.
 */
#include "CloudBackdropManager.h"

#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/Cloud.h"
#include "clouds/CloudBackdrop.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <cmath>
#include <new>

namespace Nimbara {

CloudBackdropManager::CloudBackdropManager(int count, double ringDistance, ThreadCameraStreamData* ownerContext)
    : context(ownerContext), distance(ringDistance)
{
    double degrees = 45;
    Configuration::GetDoubleValue("cloud-backdrop-angular-height", degrees);
    Configuration::GetDoubleValue("cloud-backdrop-horizontal-threshold", horizontalThreshold);
    // With the defaults and a ring at 10000 units this is 10000 * 1.3 = 13000; the square is kept
    // so that the test per cloud needs no root.
    const double inner = distance * (1 + 2 * horizontalThreshold);
    innerRadiusSquared = inner * inner;
    cosHalfAngularHeight = std::cos(DegreesToRadians(degrees) / 2);
    // A panel that could not be allocated is left out, so the list holds no null entries but may
    // be shorter than the count.
    for (int i = 0; i < count; ++i)
        if (CloudBackdrop* panel =
                new (std::nothrow) CloudBackdrop(i * GetTwoPi() / count, GetTwoPi() / count, distance, context))
            panels.push_back(panel);
}

CloudBackdropManager::~CloudBackdropManager()
{
    // The panels go first because they hold the shader pointer without owning it.
    for (CloudBackdrop* panel : panels)
        delete panel;
    panels.clear();
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (shader && renderer)
        renderer->DeleteShader(shader);
}

bool CloudBackdropManager::Initialize()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return false;
    if (!shader)
        shader = renderer->LoadShaderFromFile("Shaders/Backdrop.cg", nullptr);
    for (CloudBackdrop* panel : panels)
        if (!panel->Initialize(shader))
            return false;
    return true;
}

Vector3 CloudBackdropManager::LayerMark(CloudLayer* layer) const
{
    double east = 0, north = 0;
    layer->GetLayerPosition(east, north, context);
    return Vector3(east, north, layer->GetAdjustedBaseAltitude(context));
}

bool CloudBackdropManager::LayersChanged(const NbVector<CloudLayer*>& layers) const
{
    // The size test must come first: it keeps the indexing of the remembered lists below in range.
    if (layers.size() != rememberedLayers.size())
        return true;
    for (size_t i = 0; i < layers.size(); ++i) {
        CloudLayer* layer = layers[i];
        // Marks are stored only at a full update, so slow drift adds up until it passes the limit,
        // 1500 units for a ring at 10000. Remembered layer pointers are compared but never
        // dereferenced.
        if ((LayerMark(layer) - rememberedPositions[i]).Length() > distance * horizontalThreshold ||
            layer != rememberedLayers[i] || layer->GetContextEnabled(context) != rememberedEnabled[i])
            return true;
    }
    return false;
}

bool CloudBackdropManager::Update(const Frustum& frustum, const NbVector<CloudLayer*>& layers, unsigned long now,
                                  const Sky* sky, const Vector3& lightDirection, const Color& lightColour)
{
    lastUpdateFull = false;
    BillboardRenderingParameters* billboards = context ? context->GetBillboardRenderingParameters() : nullptr;
    const double density = billboards ? billboards->GetFogDensity() : 0;
    bool full = firstUpdate || LayersChanged(layers);
    // The stored density moves only when the step is exceeded, so small changes accumulate instead
    // of being lost.
    if (std::fabs(density - fogDensity) > 0.001) {
        fogDensity = density;
        full = true;
    }
    if (!full) {
        if (panels.empty())
            return false;
        panels[static_cast<size_t>(nextPanel)]->Update(frustum, layers, now, sky, lightDirection, lightColour, false);
        // The turn passes on whether or not the panel redrew; with 8 panels, 7 is followed by 0.
        nextPanel = (nextPanel + 1) % static_cast<int>(panels.size());
        return true;
    }
    for (CloudBackdrop* panel : panels)
        panel->Update(frustum, layers, now, sky, lightDirection, lightColour, true);
    firstUpdate = false;
    lastUpdateFull = true;
    rememberedLayers = layers;
    rememberedPositions.clear();
    rememberedEnabled.clear();
    for (CloudLayer* layer : layers) {
        rememberedPositions.push_back(LayerMark(layer));
        rememberedEnabled.push_back(layer->GetContextEnabled(context));
    }
    return true;
}

bool CloudBackdropManager::Draw(const Frustum& frustum)
{
    if (!context || !context->GetRendererIfCreated())
        return false;
    bool drawn = true;
    for (CloudBackdrop* panel : panels)
        if (!panel->Cull(frustum))
            drawn = panel->Draw(1) && drawn;
    return drawn;
}

bool CloudBackdropManager::IsCloudInBackdrop(Cloud* cloud, const Vector3& cameraPosition) const
{
    CloudLayer* layer = cloud ? cloud->GetLayer() : nullptr;
    Camera* camera = context ? context->GetCamera() : nullptr;
    if (!enabled || !layer || !camera)
        return false;
    if (!CloudBackdrop::ShowsLayerType(layer->GetCloudType()))
        return false;
    const Vector3 e = cameraPosition * camera->GetInverseBasis3x3();
    const Vector3 q = cloud->GetWorldPosition(context) * camera->GetInverseBasis3x3();
    // In the local frame y is up, so x and z alone give the horizontal distance.
    if ((e.x - q.x) * (e.x - q.x) + (e.z - q.z) * (e.z - q.z) < innerRadiusSquared)
        return false;
    const Vector3 d = q - e;
    // The dot product is the cosine of the elevation angle, above or below the camera. At 45
    // degrees the limit is cos 22.5 = 0.924: a cloud 20000 away and 5000 up gives 0.970 and
    // passes, one 10000 up gives 0.894 and does not.
    return d.Normalized().Dot(Vector3(d.x, 0, d.z).Normalized()) > cosHalfAngularHeight;
}

}  // namespace Nimbara
