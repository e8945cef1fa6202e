// A cumulonimbus layer: a single thunderhead at the layer centre, filling the layer's width,
// length and thickness, that throws lightning. Seeding makes that one cloud (from a cloud file
// scaled to the layer thickness when the type has files), never uses the coverage map, and a
// cumulonimbus layer is never infinite, never wraps, adds no sky coverage and does not bend with
// the earth's curvature.
//
// Lightning: the discharge mode ("lightning-discharge-mode": "auto-discharge", "fire-on-off" or
// "fire-and-forget") tells the thunderhead's bolts whether they strike by themselves or only when
// the host forces them (ForceLightning).
#pragma once

#include "clouds/CumulusCloudLayer.h"

namespace Nimbara {

enum LightningDischargeMode : int {
    // Bolts strike by themselves at random intervals.
    AUTO_DISCHARGE = 0,
    // A forced strike shows the bolt until lightning is forced off.
    FIRE_ON_OFF = 1,
    // A forced strike shows the bolt once, for the discharge duration.
    FIRE_AND_FORGET = 2
};

class CumulonimbusCloud;

class CumulonimbusCloudLayer : public CumulusCloudLayer
{
public:
    // The cumulus layer with the "cumulonimbus" keys, then the discharge mode.
    explicit CumulonimbusCloudLayer(Atmosphere* atmosphere);
    ~CumulonimbusCloudLayer() override;

    // 2: the base behaviour, then the thunderhead's pending strikes are dropped.
    void SetEnabled(bool enabled, unsigned long fadeMilliseconds, ThreadCameraStreamData* context = nullptr,
                    bool fadeIn = true) override;
    // 5: the base behaviour; with moveClouds the clouds are placed again so their lightning and
    // virga follow.
    void SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context) override;
    // 9, 11: the argument is ignored; both flags stay off.
    void SetIsInfinite(bool infinite) override;
    void SetWrapping(bool wrapping) override;
    // 16: one thunderhead at the layer centre (false before the atmosphere is initialised).
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
    // 19: forces a random bolt of the thunderhead on or off; false without a thunderhead or bolts.
    bool ForceLightning(bool on, ThreadCameraStreamData* context = nullptr) override;
    // 20, 21: any value is stored as given (0 to 2 are the LightningDischargeMode values).
    void SetLightningDischargeMode(int mode, ThreadCameraStreamData* context = nullptr) override;
    int GetLightningDischargeMode() override;
    // 47: 0.
    double ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context) override;
    // 62: nothing.
    void AdjustForCurvature(bool geocentric, Atmosphere* atmosphere, Camera* camera,
                            CloudLayerTcsUserData* record) override;

    // 66: a new CumulonimbusCloud (null when memory runs out).
    Cloud* CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable, bool bindlessIndirect,
                       ThreadCameraStreamData* context) override;
    using CumulusCloudLayer::CreateCloud;

private:
    // The context's first cloud when it is a thunderhead, else null.
    CumulonimbusCloud* FirstThunderhead(ThreadCameraStreamData* context) const;
    void ResetLightning(ThreadCameraStreamData* context);

    int dischargeMode = AUTO_DISCHARGE;
};

}  // namespace Nimbara
