// The cirrus layer (CloudTypes CIRRUS): one thin, high, fibrous sheet the size of the layer.
//
//     CloudLayer* cirrus = CloudLayerFactory::Create(CIRRUS, atmosphere);
//     cirrus->SetBaseAltitude(8000, false, nullptr);
//     cirrus->SetBaseWidth(100000);  cirrus->SetBaseLength(100000);  cirrus->SetThickness(500);
//     cirrus->SeedClouds(*atmosphere, nullptr);
//
// The sheet takes one of the two cirrus textures at random, or the high-resolution one with
// "cirrus-hires" (bool, false).
#pragma once

#include "clouds/CirrusFamily.h"

namespace Nimbara {

class CirrusCloud : public CirrusFamilyCloud
{
public:
    CirrusCloud(CloudLayer* layer, double randomValue);
    ~CirrusCloud() override;

    // Builds the sheet of width x length world units in the context, with a texture chosen with
    // `generator` (may be null: the first texture).
    void Init(double width, double length, RandomNumberGenerator* generator, ThreadCameraStreamData* context);
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int fadeFlag,
                           ThreadCameraStreamData* context) override;
};

class CirrusCloudLayer : public CirrusFamilyCloudLayer
{
public:
    explicit CirrusCloudLayer(Atmosphere* atmosphere);
    ~CirrusCloudLayer() override;

    // Replaces the context's clouds with one new sheet; false when the layer's atmosphere is not
    // initialised (the argument is not used: the layer's own atmosphere is).
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
};

}  // namespace Nimbara
