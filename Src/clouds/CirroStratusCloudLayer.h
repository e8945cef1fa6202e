// The cirrostratus layer (CloudTypes CIRROSTRATUS): one thin, veil-like sheet the size of the
// layer, built, shaded and drawn as the cirrus sheet is (CirrusFamily.h) with its own texture.
#pragma once

#include "clouds/CirrusFamily.h"

namespace Nimbara {

class CirroStratusCloud : public CirrusFamilyCloud
{
public:
    CirroStratusCloud(CloudLayer* layer, double randomValue);
    ~CirroStratusCloud() override;

    // Builds the sheet of width x length world units in the context.
    void Init(double width, double length, ThreadCameraStreamData* context);
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int fadeFlag,
                           ThreadCameraStreamData* context) override;
};

class CirroStratusCloudLayer : public CirrusFamilyCloudLayer
{
public:
    explicit CirroStratusCloudLayer(Atmosphere* atmosphere);
    ~CirroStratusCloudLayer() override;

    // Replaces the context's clouds with one new sheet; false when the layer's atmosphere is not
    // initialised.
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
};

}  // namespace Nimbara
