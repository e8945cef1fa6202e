/*
 * Creates the one sheet of a cirrostratus layer and passes its drawing on to the cirrus family
 * base. Seeding runs in a fixed order: BeginSeeding resolves the context, Init chooses a texture
 * and builds the sheet there, and FinishSeeding receives the result. The layer's base width and
 * length set the sheet's size.
 */
#include "clouds/CirroStratusCloudLayer.h"

#include <Nimbara/Atmosphere.h>

#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"

#include <new>

namespace Nimbara {

CirroStratusCloud::CirroStratusCloud(CloudLayer* layer, double randomValue) : CirrusFamilyCloud(layer, randomValue) {}

CirroStratusCloud::~CirroStratusCloud() = default;

void CirroStratusCloud::Init(double width, double length, ThreadCameraStreamData* context)
{
    // With shared textures the lookup goes to the default context's manager, while the geometry
    // belongs to the context passed in. A missing layer, atmosphere or default context falls back
    // to the passed context.
    Atmosphere* atmosphere = GetLayer() ? GetLayer()->GetAtmosphere() : nullptr;
    ThreadCameraStreamData* owner = context;
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        owner = atmosphere->GetDefaultThreadCameraStreamData();
    TextureManager* textures = owner ? owner->GetTextureManager() : nullptr;
    // Without a texture manager the texture is null and the sheet is still built.
    void* texture = textures ? textures->GetCirrostratusTexture() : nullptr;
    BuildSheet(width, length, texture, "CirroStratusCloud::VertexBuffer", "CirroStratussCloud::IndexBuffer", context);
}

void CirroStratusCloud::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                                          const BillboardMatrix*, const CameraPosition* cameraPosition, int fadeFlag,
                                          ThreadCameraStreamData* context)
{
    DrawSheet(atmosphere, camera, viewCamera, cameraPosition, fadeFlag != 0, ConstantStyle::CirroCumulus, context);
}

CirroStratusCloudLayer::CirroStratusCloudLayer(Atmosphere* atmosphere) : CirrusFamilyCloudLayer(atmosphere) {}

CirroStratusCloudLayer::~CirroStratusCloudLayer() = default;

bool CirroStratusCloudLayer::SeedClouds(const Atmosphere&, ThreadCameraStreamData* context)
{
    // A null result ends the seeding before any cloud is made. The atmosphere argument is not
    // used; the layer works with its own.
    ThreadCameraStreamData* resolved = BeginSeeding(context);
    if (!resolved)
        return false;
    auto* cloud = new (std::nothrow) CirroStratusCloud(this, NextRandom());
    if (cloud)
        cloud->Init(GetBaseWidth(), GetBaseLength(), resolved);
    // The cloud may be null here after a failed allocation, and FinishSeeding reports the outcome.
    return FinishSeeding(cloud, resolved);
}

}  // namespace Nimbara
