// A square patch of a stratocumulus particle layer: the puffs seeded on its cells, kept sorted back
// to front and compiled into quad batches, and the placement, culling and drawing of the patch.
//
//     auto* cloud = new StratocumulusParticleCloud(layer, centre, quadWidth, thickness, voxelSize, context);
//     cloud->SetAnchor(layerPoint);                    // (layer x, adjusted base, layer z), layer frame
//     cloud->UpdateWorldPosition(localBasis);
//     cloud->GetPuffs().push_back(puff);               // owned from then on
//     ... per frame: cloud->Cull(viewCamera); cloud->Draw(alpha, basis, light, atmosphere, ...);
//     delete cloud;                                    // puffs, quad batches and compile operation
//
// Recompiling (sorting the puffs and rebuilding the quads) happens when the quad batches are
// missing or dirty. The layer marks them dirty for a relight, a fade change or a wrap; the cloud
// itself when the camera swung around it by more than "stratocumulus-particle-sort-angle". Swing
// recompiles are limited to "stratocumulus-particle-recompile-frame-limit" per frame across every
// particle cloud of the process: the sort cosine, that limit and the frame's count are process-wide
// (the last constructed cloud's settings win) and assume one thread draws all particle layers.
//
// Not a Cloud and not allocated through the library Allocator (plain heap object).
#pragma once

#include <Nimbara/Color.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Vector3.h>

#include "core/BillboardMatrix.h"

#include <vector>

namespace Nimbara {

class Atmosphere;
class Camera;
class CloudLayer;
class QuadBatches;
class StratocumulusParticleCloudQuadCompilationOperation;
class StratocumulusPuff;
class ThreadCameraStreamData;

class StratocumulusParticleCloud
{
public:
    using PuffList = std::vector<StratocumulusPuff*>;

    // `owner` the layer (not owned); `cloudCentre` the centre relative to the anchor in the layer
    // frame (y 0); `width` the edge of the square patch, `layerThickness` and `cellSize` in world
    // units. Reads its keys (and the process-wide sort angle and recompile limit) and takes the
    // puff texture of the context, or of the atmosphere's default context when textures are
    // shared. Needs placement; not placed yet.
    StratocumulusParticleCloud(CloudLayer* owner, const Vector3& cloudCentre, double width, double layerThickness,
                               double cellSize, ThreadCameraStreamData* owningContext);
    // Deletes the puffs, the quad batches and the compile operation.
    ~StratocumulusParticleCloud();
    StratocumulusParticleCloud(const StratocumulusParticleCloud&) = delete;
    StratocumulusParticleCloud& operator=(const StratocumulusParticleCloud&) = delete;

    // Places the cloud at anchor + centre, lifted by half the thickness and the curvature offset,
    // in the layer frame, and takes it to world with `localBasis` (row vector times matrix), with
    // the eight corners of its culling box. Nothing when neither the point nor the basis changed
    // since the last call of a placed cloud, or without a layer.
    void UpdateWorldPosition(const Matrix3& localBasis);
    // UpdateWorldPosition with the basis of the last placement, once the cloud was placed.
    void UpdatePlacement();
    // Culled when some plane of the camera's view frustum (the far plane ignored while the
    // atmosphere disables far culling) has all eight corners on its negative side, or when the
    // billboard fog at the world position is at most "cumulus-cull-fade-threshold". Returns and
    // keeps the result.
    bool Cull(Camera* camera);
    // Draws the puffs with `cloudAlpha` 0..1: by recompiling when the quad batches are missing or
    // dirty, else by replaying them. `placement` gives the camera position, `view` (the camera
    // translated to the cloud) the matrices. True, drawing nothing, when culled or the alpha is
    // below 0.01.
    bool Draw(double cloudAlpha, const Matrix3& localBasis, const Color& lightColor, Atmosphere* atmosphere,
              Camera* placement, Camera* view, const BillboardMatrix& orientation, ThreadCameraStreamData* drawContext);
    // Marks the quad batches dirty (nothing before they exist).
    void SetDirty();
    // Deletes every puff and empties the list.
    void DeletePuffs();

    double GetCurvatureOffset() const { return curvatureOffset; }
    void SetCurvatureOffset(double value) { curvatureOffset = value; }
    const Vector3& GetCentre() const { return centre; }
    void SetCentre(const Vector3& value) { centre = value; }
    const Vector3& GetAnchor() const { return anchor; }
    void SetAnchor(const Vector3& value) { anchor = value; }
    bool GetNeedsPlacement() const { return needsPlacement; }
    void SetNeedsPlacement(bool value) { needsPlacement = value; }
    const Vector3& GetWorldPosition() const { return worldPosition; }
    double GetQuadWidth() const { return quadWidth; }
    double GetThickness() const { return thickness; }
    double GetVoxelSize() const { return voxelSize; }
    bool IsCulled() const { return culled; }
    bool IsPlaced() const { return placed; }
    // World-space corners of the culling box: 0 to 3 at the bottom, 4 to 7 at the top.
    const Vector3* GetCorners() const { return corners; }
    const Vector3& GetLastCompileCameraPosition() const { return lastCompileCameraPosition; }
    PuffList& GetPuffs() { return puffs; }
    const PuffList& GetPuffs() const { return puffs; }
    // The compiled quads (owned); null before the first compile. The compile operation replaces
    // them.
    QuadBatches* GetQuadBatches() const { return quadBatches; }
    void SetQuadBatches(QuadBatches* batches) { quadBatches = batches; }
    StratocumulusParticleCloudQuadCompilationOperation* GetCompilationOperation() const { return compilation; }
    void* GetPuffTexture() const { return puffTexture; }
    double GetRandomness() const { return randomness; }
    float GetAmbientScattering() const { return ambientScattering; }
    double GetBaseHeightVariation() const { return baseHeightVariation; }
    bool GetBillboardsPerCloud() const { return billboardsPerCloud; }
    CloudLayer* GetLayer() const { return layer; }

    // The process-wide swing settings and the frame's count of swing recompiles.
    static double GetSortCosine() { return sortCosine; }
    static int GetRecompileFrameLimit() { return recompileFrameLimit; }
    static int GetRecompileCount() { return recompileCount; }
    // Starts a frame's count (the layer's DrawBlendedObject).
    static void ResetRecompileCount() { recompileCount = 0; }

private:
    // The orientation shared by all puffs when billboards per cloud is on and the camera is far
    // enough; false when the camera's own orientation is to be used.
    bool MakeCloudBillboard(const Camera& camera, Matrix4& orientation) const;
    // Sorts the puffs, colours them and runs the compile operation.
    void Recompile(double cloudAlpha, const Color& lightColor, Atmosphere* atmosphere, Camera* view,
                   const BillboardMatrix& orientation, unsigned int now, ThreadCameraStreamData* drawContext);

    Vector3 centre;
    Vector3 anchor;
    double quadWidth = 0;
    double thickness = 0;
    double voxelSize = 0;
    Vector3 corners[8];
    PuffList puffs;
    QuadBatches* quadBatches = nullptr;
    CloudLayer* layer = nullptr;
    Vector3 lastLocalPosition;
    Vector3 worldPosition;
    bool culled = false;
    Vector3 lastCompileCameraPosition;
    bool needsPlacement = true;
    double curvatureOffset = 0;
    Matrix3 basis;
    bool placed = false;
    double randomness = 0.1;
    float ambientScattering = 1.0f;
    double baseHeightVariation = 1500;
    bool billboardsPerCloud = false;
    double worldScreenBlend = 0.3;
    double sphereFactor = 0.25;
    StratocumulusParticleCloudQuadCompilationOperation* compilation = nullptr;
    ThreadCameraStreamData* context = nullptr;
    void* puffTexture = nullptr;

    static double sortCosine;
    static int recompileFrameLimit;
    static int recompileCount;
};

// Back-to-front orderings: a comes before b when it is strictly farther from the camera position
// of the context's MetaballRenderingParameters (squared distances; ties are unordered). The
// positions they compare with are taken when the ordering is made.
//
// Particle clouds by their world positions.
class StratocumulusParticleCloudCompare
{
public:
    explicit StratocumulusParticleCloudCompare(ThreadCameraStreamData* compareContext);
    bool operator()(const StratocumulusParticleCloud* a, const StratocumulusParticleCloud* b) const;

private:
    Vector3 cameraPosition;
};

// Puffs by their positions taken to world with the context camera's basis plus the parameters'
// offset position (the cloud's world position); a null puff on either side compares false.
class StratocumulusPuffCompare
{
public:
    explicit StratocumulusPuffCompare(ThreadCameraStreamData* compareContext);
    bool operator()(const StratocumulusPuff* a, const StratocumulusPuff* b) const;

private:
    Vector3 cameraPosition;
    Vector3 offsetPosition;
    Matrix3 cameraBasis;
};

}  // namespace Nimbara
