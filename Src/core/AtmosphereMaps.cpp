// The cloud shadow map and environment map requests of the default context.
#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Frustum.h>

#include "AtmosphereLock.h"
#include "AtmosphereTcsUserData.h"
#include "BillboardMatrix.h"
#include "Camera.h"
#include "ThreadCameraStreamData.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudImposter.h"
#include "clouds/CloudLayerSorter.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "renderer/Renderer.h"
#include "sky/EnvironmentMap.h"
#include "sky/ShadowMap.h"
#include "sky/Sky.h"

#include <new>

namespace Nimbara {

namespace {

// The layer types drawn flat (a sheet or a volume texture) get the queued objects drawn before and
// after them, so that they are not sorted among the puffs of other layers.
bool IsFlatLayerType(int type)
{
    return type == CIRROCUMULUS || type == CIRROSTRATUS || type == CIRRUS || type == STRATUS || type == STRATOCUMULUS ||
           type == STRATOCUMULUS_PARTICLE;
}

// The frame's budgets of cloud re-sorts and imposter updates start again.
void ResetFrameCounts(ThreadCameraStreamData* context)
{
    if (CumulusCloudRenderingParameters* cumulus = context->GetCumulusCloudRenderingParameters())
        cumulus->ResetRecompileCount();
    CloudImposter::StartFrame();
}

}  // namespace

// Draws the enabled cloud layers as seen from the light into the context's ShadowMap, then hands
// out its native texture and, where the pointers are not null, the two matrices. The refusals come
// before any state is pushed, so they owe no pop and leave the out arguments as they were.
bool Atmosphere::GetShadowMap(void*& texture, Matrix4* lightModelviewProjection, Matrix4* worldToShadowTexCoords,
                              bool cloudsOnly, float shadowIntensity, bool useSunOrMoon, double maxDistance)
{
    ThreadCameraStreamData* context = defaultContext;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !IsInitialized())
        return false;
    int size = 1024;
    Configuration::GetIntValue("shadow-map-texture-size", size);
    if (size <= 0)
        return false;
    // A map of another size is dropped first, so a changed setting, say 1024 to 2048, takes effect
    // on the next call. The pointer is fetched again after CreateShadowMap, since one taken
    // earlier could point to the deleted map.
    if (context->GetShadowMap() && context->GetShadowMap()->GetSize() != size)
        context->DeleteShadowMap();
    context->SetShadowMapSize(size);
    context->CreateShadowMap(this);
    ShadowMap* shadow = context->GetShadowMap();
    Sky* sky = context->GetSky();
    if (!shadow || !sky)
        return false;
    Camera* camera = context->GetCamera();

    // From here to the matching pops there is no return, so state and transforms stay balanced;
    // the transforms are pushed second and popped first.
    renderer->PushAllState();
    renderer->UnbindShader();
    renderer->SetDefaultState();
    const Vector3 lightDirection = sky->GetSunPosition().Normalized();
    const Color sunColor = sky->GetSunColor();

    NbVector<CloudLayer*> layers;
    for (const auto& entry : conditions->GetCloudLayers())
        if (entry.second->GetContextEnabled(context))
            layers.push_back(entry.second);

    renderer->PushTransforms();
    shadow->SetupShadowMap(lightDirection, layers, cloudsOnly, maxDistance);
    shadow->SetLightMatrices();
    renderer->SetModelviewMatrix(shadow->GetLightView());
    renderer->SetProjectionMatrix(shadow->GetLightProjection());
    renderer->FrameStarted(context->GetRendererContext());
    ResetFrameCounts(context);

    // The culling pass from the light, without fog on the billboards.
    BillboardRenderingParameters* billboards = context->GetBillboardRenderingParameters();
    // The density is read before it is lowered to 1e-9 and written back right after the culling,
    // so the layers drawn below no longer see the lowered value.
    const double fogDensity = billboards ? billboards->GetFogDensity() : 0;
    if (billboards)
        billboards->SetFogDensity(1e-9);
    CullObjects(false, camera, shadow->GetCamera(), context);
    if (billboards)
        billboards->SetFogDensity(fogDensity);

    {
        // The lock covers sorting and drawing and ends with this block. The mutex is recursive, so
        // a call below that locks it again on this thread does not block.
        AtmosphereLock lock(mutex);
        CloudLayerSorter* sorter = shadow->GetSorter();
        // Without a sorter the layers are drawn in the order they were collected from the
        // conditions.
        const NbVector<CloudLayer*>* sorted = &layers;
        if (sorter) {
            sorter->CollectEnabledLayers(conditions->GetCloudLayers(), context);
            sorter->SortLayers(camera, enforceStrictWeakOrdering, context);
            sorted = &sorter->GetSortedLayers();
        }
        renderer->ClearBlendedObjects();
        // shadowIntensity scales the three channels alike: a sky light of 0.4, 0.6, 0.8 with an
        // intensity of 0.5 gives 0.2, 0.3, 0.4, and an intensity of 1 leaves it unchanged.
        Color shadowColour = sky->GetToneMappedSkyLightSeaLevel();
        shadowColour.r *= shadowIntensity;
        shadowColour.g *= shadowIntensity;
        shadowColour.b *= shadowIntensity;
        if (shadow->StartDrawing(shadowColour, useSunOrMoon)) {
            // Read once, so that the layers of one pass are drawn for the same moment.
            const unsigned int now = conditions->GetMilliseconds();
            CameraPosition eye(shadow->GetEyePosition());
            for (CloudLayer* layer : *sorted) {
                const bool flat = IsFlatLayerType(layer->GetCloudType());
                // For a cumulus, a stratus and another cumulus in this order, the first layer's
                // objects are flushed here, the stratus is flushed right after its Draw, and the
                // last cumulus waits for the flush behind the loop. The clear after each flush
                // lets the next one start from an empty queue.
                if (flat) {
                    shadow->DrawToRenderTexture();
                    renderer->ClearBlendedObjects();
                }
                // The fade toward the wrap edges stays off for the pass.
                layer->Draw(1, &lightDirection, &sunColor, false, false, now, sky, false, this, shadow->GetCamera(),
                            shadow->GetCamera(), &eye, false, context);
                if (flat) {
                    shadow->DrawToRenderTexture();
                    renderer->ClearBlendedObjects();
                }
            }
            // Takes what was queued after the last flat layer; with no flat layer at all this is
            // the only flush of the pass.
            shadow->DrawToRenderTexture();
            renderer->ClearBlendedObjects();
            shadow->EndDrawing();
        } else {
            shadow->EndDrawing();
        }
        renderer->UnbindShader();
    }
    renderer->PopTransforms();
    renderer->PopAllState();

    texture = renderer->GetNativeTexture(shadow->GetTextureHandle());
    const bool direct3D = renderer->GetIsDirectX();
    // Direct3D hosts get the matrices transposed, other renderers get them as ShadowMap holds
    // them.
    if (lightModelviewProjection)
        *lightModelviewProjection = direct3D ? shadow->GetLightModelviewProjectionMatrix().Transpose()
                                             : shadow->GetLightModelviewProjectionMatrix();
    if (worldToShadowTexCoords)
        *worldToShadowTexCoords =
            direct3D ? shadow->GetWorldToShadowTexCoordMatrix().Transpose() : shadow->GetWorldToShadowTexCoordMatrix();

    // A host that draws its objects after this sees the camera's culling again.
    AtmosphereTcsUserData* record = GetTcsUserData(context);
    // The pass above culled for the light's camera. Before the first DrawSky there is no camera
    // culling to bring back, hence the test of frameStarted. The counts start again too, so the
    // shadow pass does not use up the frame's budgets.
    if (record && record->frameStarted) {
        renderer->FrameStarted(context->GetRendererContext());
        ResetFrameCounts(context);
        CullObjects(false, camera, camera, context);
    }
    return true;
}

// Draws the requested faces through the EnvironmentMap kept for cameraKey. The fog of the
// billboards and of the renderer is saved before Create and put back after it, so changes made to
// either while drawing the faces do not reach the host's frame.
bool Atmosphere::GetEnvironmentMap(void*& texture, int facesToDraw, bool floatingPoint, void* cameraKey,
                                   bool drawClouds, bool drawSunAndMoon)
{
    ThreadCameraStreamData* context = defaultContext;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !IsInitialized())
        return false;
    renderer->PushAllState();
    BillboardRenderingParameters* billboards = context->GetBillboardRenderingParameters();
    const Color billboardFog = billboards ? billboards->GetFogColor() : Color();
    const double billboardDensity = billboards ? billboards->GetFogDensity() : 0;
    double fogDensity = 0, fogStart = 0, fogEnd = 0;
    Color fogColor;
    renderer->GetFog(fogDensity, fogStart, fogEnd, fogColor);

    EnvironmentMap* map = context->GetEnvironmentMapForCamera(cameraKey);
    // The first request for a key makes its map and stores it in the context for later requests.
    // If the allocation fails, map stays null and the call still runs through the restores below,
    // ending with false and a null texture.
    if (!map) {
        map = new (std::nothrow) EnvironmentMap(context, 0);
        context->SetEnvironmentMapForCamera(cameraKey, map);
    }
    const bool result = map && map->Create(this, facesToDraw, floatingPoint, drawClouds, drawSunAndMoon);
    // The texture is handed out even when Create answers false, so the return value, not the
    // pointer, tells of success.
    texture = map ? map->GetNativeTexture() : nullptr;

    if (billboards) {
        billboards->SetFogColor(billboardFog);
        billboards->SetFogDensity(billboardDensity);
    }
    renderer->ConfigureFog(fogDensity, fogStart, fogEnd, fogColor);
    renderer->PopAllState();
    return result;
}

}  // namespace Nimbara
