/*
 * Runs a cumulus layer built around one thunderhead instead of a field of clouds. Seeding clears
 * the context's clouds, tries a cloud file first and otherwise builds a single cloud as large as
 * the layer's box. The lightning calls then act on the first cloud of the given context, and find
 * nothing to act on while that list is empty. The discharge mode is held once for the layer,
 * whereas clouds are kept per stream context.
 */
#include "clouds/CumulonimbusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulonimbusCloud.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"

#include <cstring>
#include <new>

namespace Nimbara {

CumulonimbusCloudLayer::CumulonimbusCloudLayer(Atmosphere* atmosphere) : CumulusCloudLayer(atmosphere)
{
    ReadConfiguration("cumulonimbus");
    const char* mode = nullptr;
    if (Configuration::GetStringValue("lightning-discharge-mode", mode) && mode) {
        // The match is exact and case-sensitive: "fire-on-off" gives 1, while "Fire-On-Off",
        // "auto-discharge" or an unknown word leaves the default, 0.
        if (std::strcmp(mode, "fire-and-forget") == 0)
            dischargeMode = FIRE_AND_FORGET;
        else if (std::strcmp(mode, "fire-on-off") == 0)
            dischargeMode = FIRE_ON_OFF;
    }
}

CumulonimbusCloudLayer::~CumulonimbusCloudLayer() = default;

Cloud* CumulonimbusCloudLayer::CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable,
                                           bool bindlessIndirect, ThreadCameraStreamData* context)
{
    return new (std::nothrow)
        CumulonimbusCloud(layer, randomValue, billboardShaderAvailable, bindlessIndirect, context);
}

CumulonimbusCloud* CumulonimbusCloudLayer::FirstThunderhead(ThreadCameraStreamData* context) const
{
    const CloudList& clouds = GetClouds(context);
    // The empty test has to come first, since front() on an empty list is undefined.
    return clouds.empty() ? nullptr : dynamic_cast<CumulonimbusCloud*>(clouds.front());
}

void CumulonimbusCloudLayer::ResetLightning(ThreadCameraStreamData* context)
{
    if (CumulonimbusCloud* thunderhead = FirstThunderhead(context))
        thunderhead->ResetLightning();
}

void CumulonimbusCloudLayer::SetEnabled(bool enabled, unsigned long fadeMilliseconds, ThreadCameraStreamData* context,
                                        bool fadeIn)
{
    CloudLayer::SetEnabled(enabled, fadeMilliseconds, context, fadeIn);
    // Runs on enabling and disabling alike, after the base has changed the state.
    ResetLightning(context);
}

void CumulonimbusCloudLayer::SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context)
{
    CloudLayer::SetBaseAltitude(altitude, moveClouds, context);
    Atmosphere* atmosphere = GetAtmosphere();
    ThreadCameraStreamData* resolved = ResolveContext(context);
    // The base altitude has already changed by this point; returning here only skips placing the
    // clouds again.
    if (!moveClouds || !atmosphere || !resolved)
        return;
    for (Cloud* cloud : GetClouds(resolved))
        cloud->CloudPlaced(*atmosphere, resolved);
}

void CumulonimbusCloudLayer::SetIsInfinite(bool)
{
    CloudLayer::SetIsInfinite(false);
}

void CumulonimbusCloudLayer::SetWrapping(bool)
{
    CloudLayer::SetWrapping(false);
}

bool CumulonimbusCloudLayer::ForceLightning(bool on, ThreadCameraStreamData* context)
{
    CumulonimbusCloud* thunderhead = FirstThunderhead(context);
    Atmosphere* atmosphere = GetAtmosphere();
    if (!thunderhead || !atmosphere)
        return false;
    return thunderhead->ForceLightning(*atmosphere, on);
}

void CumulonimbusCloudLayer::SetLightningDischargeMode(int mode, ThreadCameraStreamData* context)
{
    dischargeMode = mode;
    // Only this context's thunderhead is reset, although the new mode applies to the whole layer.
    ResetLightning(context);
}

int CumulonimbusCloudLayer::GetLightningDischargeMode()
{
    return dischargeMode;
}

double CumulonimbusCloudLayer::ComputeSkyCoverage(Camera*, ThreadCameraStreamData*)
{
    return 0;
}

void CumulonimbusCloudLayer::AdjustForCurvature(bool, Atmosphere*, Camera*, CloudLayerTcsUserData*) {}

bool CumulonimbusCloudLayer::SeedClouds(const Atmosphere&, ThreadCameraStreamData* context)
{
    // The layer's own atmosphere is used throughout; the one passed in is ignored.
    Atmosphere* own = GetAtmosphere();
    if (!own || !own->IsInitialized())
        return false;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return false;
    // Stays on for the whole build and is cleared at the end, so a return added in between would
    // leave it set.
    resolved->SetForceImmediate(true);

    ClearClouds(resolved);
    ScanCloudFiles(*own);
    SetupSurfaces(resolved);

    // A reference, so the sizes below are written into the record itself; voxelSize is not set
    // here, only tested.
    CumulusCloudInit_S& record = GetCloudParameters();
    record.width = GetBaseWidth();
    record.height = GetThickness();
    record.depth = GetBaseLength();
    record.voxelSpinRate = GetMaximumSpinRate();

    // Without a positive voxel edge no grid can be built: the layer stays empty.
    if (!CreateCloudFromFile(*own, GetThickness(), resolved) && record.voxelSize > 0) {
        Cloud* made = MakeCloud(resolved);
        // The original pointer is kept so that a cloud of another type, or one whose Init fails,
        // can still be deleted.
        auto* cloud = dynamic_cast<CumulusCloud*>(made);
        if (cloud && cloud->Init(record, *own, resolved)) {
            double w = 0, d = 0, h = 0;
            cloud->GetSize(w, d, h);
            // Takes the height measured before the shear.
            SetTallestCloud(h);
            ShearCloud(cloud, resolved);
            double x = 0, z = 0;
            GetLayerPosition(x, z, resolved);
            const Vector3 local(x, GetBaseAltitude(resolved), z);
            const Camera* camera = resolved->GetCamera();
            // Turns the y-up layer position into the host's axes; without a camera it is used as
            // it stands.
            cloud->SetWorldPosition(camera ? local * camera->GetBasis3x3() : local);
            cloud->SetNeedsPlacement(true);
            cloud->CreateImposter(resolved);
            AddCloud(cloud, resolved);
            EvolveCloud(cloud, resolved);
            cloud->CloudPlaced(*own, resolved);
        } else {
            delete made;
        }
    }

    resolved->SetForceImmediate(false);
    // True means that seeding ran, even if no cloud came of it.
    return true;
}

}  // namespace Nimbara
