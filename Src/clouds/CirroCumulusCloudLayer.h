// The cirrocumulus layer (CloudTypes CIRROCUMULUS): one sheet of small rippled cloudlets the size of
// the layer, built, shaded and drawn as the cirrus sheet is (CirrusFamily.h) with its own texture.
#pragma once

#include "clouds/CirrusFamily.h"

namespace Nimbara {

class CirroCumulusCloud : public CirrusFamilyCloud
{
public:
    CirroCumulusCloud(CloudLayer* layer, double randomValue);
    ~CirroCumulusCloud() override;

    // Builds the sheet of width x length world units in the context.
    void Init(double width, double length, ThreadCameraStreamData* context);
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int fadeFlag,
                           ThreadCameraStreamData* context) override;
};

class CirroCumulusCloudLayer : public CirrusFamilyCloudLayer
{
public:
    explicit CirroCumulusCloudLayer(Atmosphere* atmosphere);
    ~CirroCumulusCloudLayer() override;

    // Replaces the context's clouds with one new sheet; false when the layer's atmosphere is not
    // initialised.
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
};

}  // namespace Nimbara
