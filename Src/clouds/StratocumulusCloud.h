// One generated cloud of a stratocumulus volume layer. The layer draws its deck as a single lit
// volume, so these clouds never draw, cull or update themselves: they only record where the size
// generator put a cloud and how large it is, for the layer's point and precipitation tests and for
// wind movement.
#pragma once

#include "clouds/Cloud.h"

namespace Nimbara {

class StratocumulusCloud : public Cloud
{
public:
    StratocumulusCloud(CloudLayer* owner, double random);
    ~StratocumulusCloud() override;

    // Nothing to draw: the layer draws the volume.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;
    // Always true: the cloud is never drawn on its own.
    bool Cull(Camera* camera, ThreadCameraStreamData* context) override;
    // Does nothing; true.
    bool Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
              bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
              ThreadCameraStreamData* context) override;
    // Does nothing; false (no work against the update budget).
    bool Update(unsigned long now, bool force, RandomNumberGenerator* generator, BillboardBufferProvider* provider,
                ThreadCameraStreamData* context) override;
    // Width (local x), depth (local z) and height (local y), world units.
    void GetSize(double& width, double& depth, double& height) override;
    // 72 bytes, little-endian binary64: world position, width, height, depth, local offset (three
    // doubles each). Unserialize reads the same, setting the world position through
    // SetWorldPosition; false (cloud unchanged) when the stream ends early.
    bool Serialize(std::ostream& stream, ThreadCameraStreamData* context) override;
    bool Unserialize(std::istream& stream, ThreadCameraStreamData* context) override;
    // Slot 26: the cloud's extents, world units.
    virtual void SetSize(double width, double depth, double height);

private:
    double width = 0;
    double height = 0;
    double depth = 0;
};

}  // namespace Nimbara
