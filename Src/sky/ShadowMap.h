// The per-context shadow map: a square render texture, with its own camera and layer sorter, into
// which cloud shadows are rendered from the sun.
//
//     context->CreateShadowMap(atmosphere);             // when shadow maps are enabled
//     ShadowMap* shadow = context->GetShadowMap();
//     shadow->SetRendering(true);  ... draw the shadow casters ...  shadow->SetRendering(false);
//
// This object holds the state a shadow pass needs (target, size, camera, sorter, matrices and the
// rendering flag); it does not run the pass itself. Cloud types that cast no shadow (cirriform
// sheets, particle stratocumulus, virga, lightning) skip their drawing while IsRendering is true.
//
// Threads: the thread that draws the owning context.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Atmosphere;
class Camera;
class CloudLayerSorter;
class ThreadCameraStreamData;

class ShadowMap : public MemObject
{
public:
    // Makes the size x size render texture through the context's Renderer (named
    // "Nimbara::ShadowMap::Texture" with "enable-renderer-object-names"; null when it cannot be
    // made), a camera with the renderer's handedness and an empty layer sorter.
    ShadowMap(Atmosphere* atmosphere, int size, ThreadCameraStreamData* context);
    // Releases the render texture when there is one; deletes the sorter and the camera.
    virtual ~ShadowMap();
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    // True while the shadow map itself is being rendered.
    bool IsRendering() const { return rendering; }
    void SetRendering(bool value) { rendering = value; }

    // Edge length of the texture, texels.
    int GetSize() const { return size; }
    void* GetRenderTexture() const { return renderTexture; }
    Camera* GetCamera() const { return camera; }
    CloudLayerSorter* GetSorter() const { return sorter; }
    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }

    // World to light space of the last pass (identity until one ran).
    Matrix4 lightMatrix;
    // The light's projection (16 values, row-major) and the pass's bounds (8 values), 0 until set.
    double projectionAndBounds[24] = {};
    // Light direction, and the lower and upper corner of the shadowed volume, world units.
    Vector3 lightDirection;
    Vector3 boundsMin;
    Vector3 boundsMax;
    // Two switches of the pass: shadows wanted this frame, and the texture holds a valid pass.
    bool enabled = false;
    bool valid = false;
    // Scale of the shadow darkness, dimensionless.
    float factor = 1.0f;

private:
    void* renderTexture = nullptr;
    int size = 0;
    bool rendering = false;
    Camera* camera = nullptr;
    CloudLayerSorter* sorter = nullptr;
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
