// A stratocumulus deck drawn as many small lit billboards (puffs) instead of one volume: the
// factory's STRATOCUMULUS_PARTICLE type.
//
// Seeding reads the greyscale coverage image "stratus.tga" (one byte per pixel), cuts the layer
// into cells of "stratocumulus-particle-voxel-size" and groups them into square particle clouds of
// "stratocumulus-particle-quad-size" cells a side. Every cell whose image value lies below the
// layer's density threshold (density x 255) gets one puff: the lower the value, the more opaque
// (SmoothStep over the first half of the range below the threshold) and the larger the puff.
//
//     CloudLayer* layer = CloudLayerFactory::Create(STRATOCUMULUS_PARTICLE, atmosphere);
//     layer->SetBaseWidth(40000); layer->SetBaseLength(40000); layer->SetThickness(800);
//     layer->SetDensity(0.6);
//     layer->SeedClouds(*atmosphere, nullptr);
//     atmosphere->GetConditions()->AddCloudLayer(layer);
//
// Per frame DoUpdates places, wraps, curves and refades the particle clouds, DoCulling culls them,
// Draw (pass 1) prepares the puff light and submits the layer to the context renderer's translucent
// list, and the renderer calls DrawBlendedObject, which draws the particle clouds back to front.
// The layer sorts as a whole among the other translucent objects: by its sort point, or, for an
// infinite layer (or with "stratocumulus-force-planar-sort"), by where the view ray meets its base
// or top.
//
// The particle clouds live in a record per context (StratocumulusParticleCloudLayerTcsUserData)
// kept in the context's general user-data map under the layer; the base layer's cloud list stays
// empty. Persistence keeps only the base layer record: restoring seeds new puffs from the image.
//
// Threads: the per-frame operations run on the thread that drives the atmosphere, under the
// Atmosphere mutex; the layer's own mutex guards only its renderable listener set.
#pragma once

#include <Nimbara/CloudLayer.h>
#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

#include "core/TcsUserData.h"
#include "renderer/Renderable.h"

#include <vector>

namespace Nimbara {

class StratocumulusParticleCloud;
class TGALoader;

// The layer's state in one context.
class StratocumulusParticleCloudLayerTcsUserData : public TcsUserData
{
public:
    StratocumulusParticleCloudLayerTcsUserData() = default;
    // Deletes every particle cloud.
    ~StratocumulusParticleCloudLayerTcsUserData() override;
    // Deletes every particle cloud and empties the list.
    void DeleteClouds();

    // Every particle cloud recompiles at the next layer draw.
    bool relight = false;
    // The puff light colour prepared by Draw, linear RGBA.
    Color lightColor{0, 0, 0, 1};
    // The light direction (unit vector, world axes) of the last relight.
    Vector3 lastLightDirection;
    // This context's particle clouds, owned.
    std::vector<StratocumulusParticleCloud*> clouds;
};

class StratocumulusParticleCloudLayer : public CloudLayer, public Renderable
{
public:
    // Both bases are allocator objects; the layer is allocated once, through the layer part.
    using CloudLayer::operator new;
    using CloudLayer::operator delete;
    using CloudLayer::ComputeWrapFade;
    using CloudLayer::GetSortPosition;

    // Reads the layer keys ("stratocumulus-particle-voxel-size", "-puff-gradient",
    // "-thickness-variance", "-ambient-blend", "-base-height-variation", "stratocumulus-diffuse-
    // scale", "stratocumulus-voxel-flattening", "cloud-light-change-angle"). The renderable part
    // has its own mutex.
    explicit StratocumulusParticleCloudLayer(Atmosphere* atmosphere);
    ~StratocumulusParticleCloudLayer() override;

    // CloudLayer slots.
    void ClearClouds(ThreadCameraStreamData* context) override;
    void SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context) override;
    void SetLayerPosition(double east, double north, ThreadCameraStreamData* context = nullptr) override;
    // Anywhere under the base of an infinite layer, or under the rectangle of a bounded one, while
    // the layer has precipitation and is enabled in the context.
    bool HasPrecipitationAtCameraPosition(Camera* camera, ThreadCameraStreamData* context = nullptr) override;
    // Whether the point lies in the layer's slab (the puffs themselves are not tested); `depth`
    // receives the distance to the nearer of base and top.
    bool IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context = nullptr,
                       double* depth = nullptr) override;
    // Most seeding cells a layer may have (each may get a puff): 1000 km x 1000 km at the shipped
    // cell size of 1 km.
    static constexpr double kMaxCells = 1 << 20;

    // Replaces the context's particle clouds with new ones seeded from "stratus.tga". False, with
    // the clouds left as they were, before the atmosphere is initialised, when the cell size or the
    // cells per particle cloud are not positive or the layer has more than kMaxCells cells; false
    // after deleting the clouds when the image cannot be read.
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
    bool Serialize(std::ostream& stream, ThreadCameraStreamData* context = nullptr) override;
    // The base record, then a new seeding; the result of that seeding.
    bool Unserialize(const Atmosphere& atmosphere, std::istream& stream,
                     ThreadCameraStreamData* context = nullptr) override;
    void DoCulling(Camera* placement, Camera* view, ThreadCameraStreamData* context) override;
    bool CullsAsWhole() override;
    void DoUpdates(bool geocentric, Atmosphere* atmosphere, unsigned long now, Camera* camera,
                   ThreadCameraStreamData* context) override;
    void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context) override;
    void WrapClouds(bool geocentric, Camera* camera, CloudLayerTcsUserData* record) override;
    bool Draw(int pass, const Vector3* lightDirection, const Color* lightColor, bool invalid, bool wantsLightingUpdate,
              unsigned long now, const Sky* sky, bool drawLightning, Atmosphere* atmosphere, Camera* camera,
              Camera* sortCamera, CameraPosition* cameraPosition, bool wrapFade,
              ThreadCameraStreamData* context) override;
    bool DrawSetup(int pass, const Vector3* lightPosition, const Color* lightColor,
                   ThreadCameraStreamData* context) override;
    bool EndDraw(int pass) override;
    bool SaveClouds(std::ostream& stream, ThreadCameraStreamData* context) override;
    bool RestoreClouds(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context) override;
    void AdjustGeocentricPositions(bool geocentric, Camera* camera, CloudLayerTcsUserData* record) override;
    void AdjustForCurvature(bool geocentric, Atmosphere* atmosphere, Camera* camera,
                            CloudLayerTcsUserData* record) override;
    void UpdateCloudFades(Camera* camera, Atmosphere* atmosphere, CloudLayerTcsUserData* record) override;

    // Renderable slots.
    // (layer x, adjusted base altitude, layer z) to world with the context camera's basis.
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;
    // The layer's sort point (CloudLayer::GetSortPosition).
    Vector3 GetSortPosition(const Camera* camera, ThreadCameraStreamData* context) override;
    // Draws the context's particle clouds back to front.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;
    double GetDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition, const Matrix4& modelview,
                       bool rightHanded, const Camera* camera, ThreadCameraStreamData* context) override;

    // The context's particle record, made and stored on first use; null for a null context.
    StratocumulusParticleCloudLayerTcsUserData* GetParticleUserData(ThreadCameraStreamData* context);
    // Makes the particle cloud of q x q cells from cell (firstCellX, firstCellZ) and its puffs, and
    // appends it to the context's clouds (also when it got no puff).
    void CreateQuadCloud(int firstCellX, int firstCellZ, int cellsPerQuad, const TGALoader& image,
                         Atmosphere* atmosphere, ThreadCameraStreamData* context);
    // The opacity factor 0..1 of a particle cloud near the wrap edges of the rectangle centred on
    // `origin` (layer frame); 1 unless the layer is infinite or wraps, fades toward edges and
    // `enable` is set.
    double ComputeWrapFade(const StratocumulusParticleCloud& cloud, const Vector3& origin, bool enable,
                           CloudLayerTcsUserData* record);

    // Seeding results of the last SeedClouds: cells along x and z.
    int GetCellsX() const { return cellsX; }
    int GetCellsZ() const { return cellsZ; }
    // Layer settings, world units where they are lengths.
    float GetVoxelSize() const { return voxelSize; }
    float GetPuffGradient() const { return puffGradient; }
    double GetThicknessVariance() const { return thicknessVariance; }
    double GetLightChangeCosine() const { return lightChangeCosine; }
    float GetAmbientBlend() const { return ambientBlend; }
    float GetDiffuseScale() const { return diffuseScale; }
    double GetBaseHeightVariation() const { return baseHeightVariation; }
    float GetVoxelFlattening() const { return voxelFlattening; }

private:
    // Every particle cloud of the context hangs from the layer's current point again.
    void Reanchor(ThreadCameraStreamData* context);
    // The view-ray distance of GetDistance for a planar layer.
    double PlanarDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition, const Matrix4& modelview,
                          bool rightHanded, const Camera* camera, ThreadCameraStreamData* context);

    float voxelSize = 1000;
    int cellsX = 0;
    int cellsZ = 0;
    float puffGradient = 0.3f;
    double thicknessVariance = 0.2;
    double lightChangeCosine = 1;
    float ambientBlend = 0.5f;
    float diffuseScale = 0.5f;
    double baseHeightVariation = 1500;
    float voxelFlattening = 0.6f;
};

}  // namespace Nimbara
