// The record a cloud layer keeps in every context it is used in (CloudLayer::GetTcsUserData makes
// it and stores it in the context's cloud-layer map): that context's clouds, placement, fade and
// culling state. The layer-wide settings live in the layer.
#pragma once

#include <Nimbara/CloudLayer.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "core/TcsUserData.h"

namespace Nimbara {

class CloudLayerTcsUserData : public TcsUserData
{
public:
    // Reads "pre-init-clouds" into preInitializeClouds and makes the cull set.
    CloudLayerTcsUserData(CloudLayer* layer, ThreadCameraStreamData* context);
    // Deletes the cull set. The clouds are not deleted: CloudLayer::ClearClouds does that first.
    ~CloudLayerTcsUserData() override;

    // The next Draw treats every cloud as needing light (set by SetEnabled).
    bool relightAllOnNextDraw = false;
    // The clouds to draw in the current pass, rebuilt by every Draw.
    CloudLayer::CloudList visibleClouds;
    // Sky::GetGamma as the last Draw saw it; a change invalidates every cloud's lighting.
    double lastSkyGamma = 0;
    // The first Draw takes every cloud, culled or not ("pre-init-clouds").
    bool preInitializeClouds = true;
    // Set by every Draw that got past the culled and disabled checks; the relight budget applies
    // only once it is set.
    bool drawnOnce = false;
    // The camera's up vector, 3x3 basis and the same basis as a 4x4 matrix (no translation) when
    // the layer position was last set.
    Vector3 upVectorSnapshot;
    Matrix3 basisSnapshot;
    Matrix4 basis4Snapshot;
    // Requested base altitude, world units above sea level.
    double baseAltitude = 1000;
    // Centre of the layer in the local frame: east (x) and north (z), world units.
    double layerPosition[2] = {0, 0};
    // Enable/disable fade: the current factor 0 .. 1, its value when the fade began, the duration
    // and start (milliseconds of the conditions' timer; start 0 until the first ProcessFade), and
    // the mode (0 none, 1 fading in, 2 fading out).
    double fadeAlpha = 1;
    double fadeStartAlpha = 1;
    unsigned int fadeDuration = 0;
    unsigned int fadeStartTime = 0;
    int fadeMode = 0;
    // Per-context coverage multiplier 0 .. 1 and whether it changed since the clouds were faded.
    double densityMultiplier = 1;
    bool densityMultiplierChanged = true;
    bool cloudFadesDirty = true;
    // The layer is drawn and updated in this context; a fade-out clears it when it ends.
    bool enabledInContext = true;
    // Base altitude after the geocentric adjustment, world units.
    double adjustedBaseAltitude = 1000;
    // Round-robin index of the next cloud DoUpdates visits.
    int nextCloudToUpdate = 0;
    // This context's clouds, owned (deleted by CloudLayer::ClearClouds).
    CloudLayer::CloudList clouds;
    // Owned.
    CloudLayerCullSet* cullSet = nullptr;
    ThreadCameraStreamData* context = nullptr;
    CloudLayer* layer = nullptr;
};

}  // namespace Nimbara
