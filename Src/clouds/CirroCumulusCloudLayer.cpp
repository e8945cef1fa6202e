/*
 * Seeds a layer with a single textured sheet and draws it through the shared cirrus family code.
 * SeedClouds opens the seeding, creates the cloud, lets Init pick the texture and build the
 * geometry, and then hands the cloud to FinishSeeding. Drawing only forwards to DrawSheet with
 * this cloud's constant style.
 */
#include "clouds/CirroCumulusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"

#include <new>

namespace Nimbara {

CirroCumulusCloud::CirroCumulusCloud(CloudLayer* layer, double randomValue) : CirrusFamilyCloud(layer, randomValue) {}

CirroCumulusCloud::~CirroCumulusCloud() = default;

void CirroCumulusCloud::Init(double width, double length, ThreadCameraStreamData* context)
{
    // Only the texture lookup moves to the default context when textures are shared; the sheet
    // itself is still built in the caller's context. If sharing is on but no default context
    // exists, the caller's own textures are used.
    Atmosphere* atmosphere = GetLayer() ? GetLayer()->GetAtmosphere() : nullptr;
    ThreadCameraStreamData* owner = context;
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        owner = atmosphere->GetDefaultThreadCameraStreamData();
    TextureManager* textures = owner ? owner->GetTextureManager() : nullptr;
    void* texture = textures ? textures->GetCirrocumulusTexture() : nullptr;
    // The cloudlets of a mackerel sky keep their size however large the layer is: the texture
    // repeats every "cirrocumulus-texture-size" metres (none: one copy over the whole sheet).
    double tileSize = 0;
    // The setting is in metres, so it is multiplied by unitScale to match the width and length,
    // which are in world units.
    Configuration::GetDoubleValue("cirrocumulus-texture-size", tileSize);
    BuildSheet(width, length, texture, "CirroCumulusCloud::VertexBuffer", "CirroCumulusCloud::IndexBuffer", context,
               tileSize * Atmosphere::unitScale);
}

void CirroCumulusCloud::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                                          const BillboardMatrix*, const CameraPosition* cameraPosition, int fadeFlag,
                                          ThreadCameraStreamData* context)
{
    DrawSheet(atmosphere, camera, viewCamera, cameraPosition, fadeFlag != 0, ConstantStyle::CirroCumulus, context);
}

CirroCumulusCloudLayer::CirroCumulusCloudLayer(Atmosphere* atmosphere) : CirrusFamilyCloudLayer(atmosphere) {}

CirroCumulusCloudLayer::~CirroCumulusCloudLayer() = default;

bool CirroCumulusCloudLayer::SeedClouds(const Atmosphere&, ThreadCameraStreamData* context)
{
    // The resolved context, not the argument, must be used from here on, since the argument may be
    // null.
    ThreadCameraStreamData* resolved = BeginSeeding(context);
    if (!resolved)
        return false;
    auto* cloud = new (std::nothrow) CirroCumulusCloud(this, NextRandom());
    if (cloud)
        cloud->Init(GetBaseWidth(), GetBaseLength(), resolved);
    // This also runs with a null cloud when the allocation failed, so its result decides what the
    // caller sees.
    return FinishSeeding(cloud, resolved);
}

}  // namespace Nimbara
