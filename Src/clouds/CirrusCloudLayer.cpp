/*
 * Builds and draws the single sheet of a cirrus layer, choosing its texture from the configuration
 * or at random. SeedClouds resolves the context, creates the cloud and passes the atmosphere's
 * random generator to Init, which selects a texture and builds the sheet. FinishSeeding then takes
 * the cloud, and drawing goes through the base class's DrawSheet.
 */
#include "clouds/CirrusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"

#include <new>

namespace Nimbara {

namespace {

// The texture manager that holds the context's textures: the default context's when the
// atmosphere shares textures.
TextureManager* TexturesFor(const CloudLayer* layer, ThreadCameraStreamData* context)
{
    Atmosphere* atmosphere = layer ? layer->GetAtmosphere() : nullptr;
    // All three conditions are needed: sharing without a default context falls through to the
    // caller's own manager.
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        return atmosphere->GetDefaultThreadCameraStreamData()->GetTextureManager();
    return context ? context->GetTextureManager() : nullptr;
}

}  // namespace

CirrusCloud::CirrusCloud(CloudLayer* layer, double randomValue) : CirrusFamilyCloud(layer, randomValue) {}

CirrusCloud::~CirrusCloud() = default;

void CirrusCloud::Init(double width, double length, RandomNumberGenerator* generator, ThreadCameraStreamData* context)
{
    // Stays null when no texture manager is found; the sheet is built all the same.
    void* texture = nullptr;
    if (TextureManager* textures = TexturesFor(GetLayer(), context)) {
        bool hires = false;
        Configuration::GetBoolValue("cirrus-hires", hires);
        // The high-resolution texture takes no random number, so switching it on means one draw
        // fewer from the generator. Otherwise the generator picks texture 0 or 1, and without a
        // generator it is 0.
        if (hires)
            texture = textures->GetCirrusHiResTexture();
        else
            texture =
                textures->GetCirrusTexture(generator ? static_cast<int>(generator->UniformRandomIntRange(0, 1)) : 0);
    }
    BuildSheet(width, length, texture, "CirrusCloud::VertexBuffer", "CirrusCloud::IndexBuffer", context);
}

void CirrusCloud::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera, const BillboardMatrix*,
                                    const CameraPosition* cameraPosition, int fadeFlag, ThreadCameraStreamData* context)
{
    // The integer flag is reduced to a bool, so every non-zero value means the same to DrawSheet.
    DrawSheet(atmosphere, camera, viewCamera, cameraPosition, fadeFlag != 0, ConstantStyle::Cirrus, context);
}

CirrusCloudLayer::CirrusCloudLayer(Atmosphere* atmosphere) : CirrusFamilyCloudLayer(atmosphere) {}

CirrusCloudLayer::~CirrusCloudLayer() = default;

bool CirrusCloudLayer::SeedClouds(const Atmosphere&, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = BeginSeeding(context);
    if (!resolved)
        return false;
    auto* cloud = new (std::nothrow) CirrusCloud(this, NextRandom());
    // GetAtmosphere() is dereferenced unchecked, so it must be non-null whenever BeginSeeding
    // returns a context.
    if (cloud)
        cloud->Init(GetBaseWidth(), GetBaseLength(), GetAtmosphere()->GetRandomNumberGenerator(), resolved);
    return FinishSeeding(cloud, resolved);
}

}  // namespace Nimbara
