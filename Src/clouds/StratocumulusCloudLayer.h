// A stratocumulus deck drawn as one lit volume (cloud type 8).
//
//     CloudLayer* layer = CloudLayerFactory::Create(STRATOCUMULUS, atmosphere);
//     layer->SetBaseWidth(20000); layer->SetBaseLength(20000); layer->SetThickness(600);
//     layer->SeedClouds(*atmosphere, nullptr);   // grows the deck and uploads its volume texture
//     atmosphere->GetConditions()->AddCloudLayer(layer);
//
// Seeding grows the deck once on a coarse grid of cells of "stratocumulus-voxel-dimension": the
// layer's cloud-size generator ("stratocumulus-generation-model") yields cloud sizes, each becomes
// a half-ellipsoid of growth probabilities standing on level 1, a cellular automaton grows cloud
// cells from those probabilities, the grid is cut down to the height used, and the cells become a
// two-channel 8-bit volume texture per context (occupancy 0 or 255, then the light reaching the
// cell). The cells are freed again before SeedClouds returns.
//
// Each frame Draw (pass 1) writes the layer's box as eight eye-space corners with volume texture
// coordinates and submits the layer to the renderer's translucent list; DrawBlendedObject then
// updates the light channel when the sun or moon moved (a full sweep for turns above 1 degree, one
// level per frame for turns between 0.1 and 1 degree) and draws the box faces with the ray-marching
// program "Shaders/Stratocumulus.cg" (or its HDR variant).
//
// The StratocumulusCloud objects only record where the generator placed its clouds; they take part
// in the point tests and wind movement and never draw.
//
// Threads: the thread that drives the atmosphere, the per-frame operations under the Atmosphere
// mutex. The layer's renderable mutex guards only its listener set.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Color.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector3.h>

#include "core/TcsUserData.h"
#include "renderer/Renderable.h"

#include <cstdint>
#include <optional>

namespace Nimbara {

class IndexBuffer;
class RandomNumberGenerator;
class StratocumulusCloudLayer;
class VertexBuffer;

// One growth cell. Cells outside every seeded ellipsoid keep extinction probability 1 and can
// never hold cloud.
struct StratocumulusCell {
    static constexpr uint8_t kCloud = 1;
    static constexpr uint8_t kActivation = 2;
    static constexpr uint8_t kHumidity = 4;

    uint8_t flags = 0;
    // Chances per growth step: a cloud cell vanishes; the cell activates; it becomes humid.
    float extinctionProbability = 1.0f;
    float activationProbability = 0.0f;
    float humidityProbability = 0.0f;
};

// What the layer keeps in one renderer context: the volume, its light state and the box buffers.
class StratocumulusCloudLayerTcsUserData : public TcsUserData
{
public:
    // Takes the noise volume texture of the atmosphere's default context when textures are shared,
    // else of `context`, and makes the box's vertex (8) and index (48) buffers in `context`.
    StratocumulusCloudLayerTcsUserData(StratocumulusCloudLayer* layer, ThreadCameraStreamData* context);
    // Deletes both buffers and releases the volume texture (not the noise texture).
    ~StratocumulusCloudLayerTcsUserData() override;

    // The buffer usage of the box buffers in `context` (Vulkan cycles 50 copies per frame).
    static BufferUsage BoxBufferUsage(ThreadCameraStreamData* context);

    // The next lighting sweep recomputes the whole volume.
    bool relightNow = true;
    // Infinite layers: the camera basis of the last bounding-box pass, the camera movement
    // accumulated in the layer frame and the camera position in the snapshot basis (world units).
    Matrix3 basisSnapshot;
    Vector3 cameraTravel;
    Vector3 lastCameraPosition;
    // Texture-space offset of the volume (u, v, s); scrolls an infinite layer's volume.
    Vector3 originTexCoords;
    // The light colour Draw prepared (0 .. 1 unless HDR).
    Color lightColor{0, 0, 0, 1};
    // The light direction toward the sun or moon multiplied by the camera basis, the one given to
    // Draw (the library's local y-up frame), and the one the current lighting sweep uses.
    Vector3 worldLightDirection;
    Vector3 lightDirection;
    Vector3 litLightDirection;
    // Next level of an incremental lighting sweep; 0 when none is in progress.
    int sliceCounter = 0;
    // The grid size of this context's volume (cells along x, z, y); 0 before seeding or restoring.
    int nx = 0, nz = 0, ny = 0;
    // 2 x nx x nz x ny bytes, pairs of (occupancy, light), x fastest, then z, then y.
    NbVector<unsigned char> volumeBytes;
    // nx x nz x ny densities 0.9 .. 1 in the same order.
    NbVector<float> cellDensities;
    StratocumulusCloudLayer* layer = nullptr;
    ThreadCameraStreamData* context = nullptr;
    // Owned by the texture manager.
    void* noiseTexture = nullptr;
    // Owned.
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    void* volumeTexture = nullptr;
};

class StratocumulusCloudLayer : public CloudLayer, public Renderable
{
public:
    // Reads the layer's configuration keys ("stratocumulus-voxel-dimension" and the rest).
    explicit StratocumulusCloudLayer(Atmosphere* atmosphere);
    ~StratocumulusCloudLayer() override;

    // CloudLayer slots ----------------------------------------------------------------------------

    // Detaches the context renderer's listener, then deletes the context's clouds.
    void ClearClouds(ThreadCameraStreamData* context) override;
    // Store min(value, max size).
    void SetBaseWidth(double width) override;
    void SetBaseLength(double length) override;
    // Anywhere under the layer rectangle (any point below the base for an infinite layer) while the
    // layer has precipitation and is enabled in the context; the clouds do not matter.
    bool HasPrecipitationAtCameraPosition(Camera* camera, ThreadCameraStreamData* context = nullptr) override;
    // Inside the slab of the layer: an infinite layer everywhere in it (depth: distance to the
    // nearer of base and top), a bounded one within a cloud's box.
    bool IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context = nullptr,
                       double* depth = nullptr) override;
    // Grows the deck and uploads its volume in the context. False before the atmosphere is
    // initialised, and when the grid would be too large (nothing changed then).
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
    // The layer's own block (the volume and its light state), then the base record. Unserialize
    // reads the whole block before it changes anything and refuses (false) a block cut short or
    // one with impossible counts.
    bool Serialize(std::ostream& stream, ThreadCameraStreamData* context = nullptr) override;
    bool Unserialize(const Atmosphere& atmosphere, std::istream& stream,
                     ThreadCameraStreamData* context = nullptr) override;
    bool CullsAsWhole() override;
    // A bounded layer carries its box with the wind; an infinite or wrapping one keeps its box and
    // scrolls its volume (move offset). The noise always scrolls.
    void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context) override;
    // Pass 1: writes the box and submits the layer to the translucent list; `invalid` (any pass)
    // relights the whole volume on the next draw. True.
    bool Draw(int pass, const Vector3* lightDirection, const Color* lightColor, bool invalid, bool wantsLightingUpdate,
              unsigned long now, const Sky* sky, bool drawLightning, Atmosphere* atmosphere, Camera* camera,
              Camera* sortCamera, CameraPosition* cameraPosition, bool wrapFade,
              ThreadCameraStreamData* context) override;
    using CloudLayer::GetSortPosition;
    void* GetShader(ThreadCameraStreamData* context) override;
    void ReloadShaders(ThreadCameraStreamData* context) override;
    bool DrawSetup(int pass, const Vector3* lightPosition, const Color* lightColor,
                   ThreadCameraStreamData* context) override;
    bool EndDraw(int pass) override;
    // The volume stands for the clouds: nothing is written or read.
    bool SaveClouds(std::ostream& stream, ThreadCameraStreamData* context) override;
    bool RestoreClouds(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context) override;
    void AdjustForCurvature(bool geocentric, Atmosphere* atmosphere, Camera* camera,
                            CloudLayerTcsUserData* record) override;

    // Renderable slots ----------------------------------------------------------------------------

    // (layer x, adjusted base altitude, layer z) times the context camera's basis.
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;
    // The layer's sort position (CloudLayer::GetSortPosition).
    Vector3 GetSortPosition(const Camera* camera, ThreadCameraStreamData* context) override;
    // Updates the light and draws the box with the volume program. `camera` is the placement
    // camera, `sortCamera` the view camera, `flag` the fade flag.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;
    // The base rule applied to the sort position.
    double GetDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition, const Matrix4& modelview,
                       bool rightHanded, const Camera* camera, ThreadCameraStreamData* context) override;

    // Seeding -------------------------------------------------------------------------------------

    // Places one generated cloud of the given extents (world units) on the grid: a cloud object
    // and a half-ellipsoid of growth probabilities. Nothing unless every extent exceeds one cell.
    void AddCloudEllipsoid(double width, double depth, double height, const Vector3& base, Atmosphere* atmosphere,
                           ThreadCameraStreamData* context);
    // The footprint map of the clouds added while seeding, one byte per cell column.
    void InitCoverageMap();
    void AddToCoverage(Cloud* cloud, ThreadCameraStreamData* context);
    // Covered share of the footprint map, 0 .. 1 (0 without a map).
    float GetCoverage() const;
    void DeleteCoverageMap();
    // One cellular-automaton step over the grid (levels 1 and up), three draws per cell.
    void IncrementGrowth(RandomNumberGenerator* generator);
    // Cuts the grid to two levels above the highest cloud cell (and the thickness with it).
    void TrimExcessVoxels();
    void FreeVoxels();
    // The grid size for the layer's width, length and thickness: max(1, int(width / v)) cells along
    // x, max(1, int(length / v)) along z, max(1, int(thickness / v) + 1) up. False when that grid
    // would be too large (more than 2048 cells along an axis or 8 million in all).
    bool ComputeGridSize(int& cellsX, int& cellsZ, int& cellsY) const;
    // Sizes the grid by ComputeGridSize and fills it with fresh cells; false, and no grid, when it
    // is too large or memory runs out.
    bool AllocateVoxels();
    // Makes the context's volume bytes, densities and volume texture from the grid.
    void UploadVolumeTexture(RandomNumberGenerator* generator, ThreadCameraStreamData* context);
    // The context's record, made on first use; null for a null context or without memory.
    StratocumulusCloudLayerTcsUserData* GetStratocumulusUserData(ThreadCameraStreamData* context);

    // Lighting and drawing --------------------------------------------------------------------------

    // Writes the box corners (eye space) with their texture coordinates into the record's vertex
    // buffer. `placement` places an infinite layer, `view` gives the modelview.
    void ComputeBoundingBox(Atmosphere* atmosphere, Camera* placement, Camera* view,
                            const CameraPosition* cameraPosition, ThreadCameraStreamData* context);
    // The volume texture coordinates (u across the width, v up the thickness, s across the length)
    // of an eye-space vertex.
    void ComputeTexCoords(Vertex& vertex, Atmosphere* atmosphere, Camera* placement, Camera* view,
                          const CameraPosition* cameraPosition, ThreadCameraStreamData* context);
    // Propagates the light through the light bytes away from the light's side of the volume; the
    // levels changed are firstLevel .. endLevel - 1. Returns their count (0 when nothing changed).
    int ComputeVolumeLighting(int& firstLevel, int& endLevel, ThreadCameraStreamData* context);
    // ComputeVolumeLighting, then uploads the changed levels.
    void UpdateVolumeLighting(ThreadCameraStreamData* context);
    // The extinction coefficient of the droplets, per world unit: pi r^2 n with n per cubic metre.
    double GetExtinctionCoefficient() const;

    // Inspection ----------------------------------------------------------------------------------

    // Grid size of the last seeding or restore (cells along x, z, y).
    int GetGridSizeX() const { return nx; }
    int GetGridSizeZ() const { return nz; }
    int GetGridSizeY() const { return ny; }
    // The growth cell (i along x, j along z, k up), null outside the grid or outside seeding.
    const StratocumulusCell* GetCell(int i, int j, int k) const;
    StratocumulusCell* GetCell(int i, int j, int k);
    // Lengths in world units.
    double GetVoxelDimension() const { return voxelDimension; }
    double GetLightSamplingDistance() const { return lightSamplingDistance; }
    double GetMaxSize() const { return maxSize; }
    double GetJitter() const { return jitter; }
    double GetDropletSize() const { return dropletSize; }
    // Per cubic world unit of the centimetre scale (the configured count divided by unitScale^3).
    double GetDropletsPerCubicCm() const { return dropletsPerCubicCm; }
    double GetAlbedo() const { return albedo; }
    double GetInscatteringTerm() const { return inscatteringTerm; }
    double GetSkylightTerm() const { return skylightTerm; }
    double GetMultipleScatteringTerm() const { return multipleScatteringTerm; }
    double GetExtinctionProbability() const { return extinctionProbability; }
    double GetTransitionProbability() const { return transitionProbability; }
    double GetVaporProbability() const { return vaporProbability; }
    int GetInitialEvolve() const { return initialEvolve; }
    double GetFadeFalloff() const { return fadeFalloff; }
    double GetLightExponent() const { return lightExponent; }
    bool GetMoveCloudsWithWind() const { return moveCloudsWithWind; }
    // Accumulated wind movement, world units.
    const Vector3& GetMoveOffset() const { return moveOffset; }
    const Vector3& GetNoiseOffset() const { return noiseOffset; }
    double GetCoarseRelightCosine() const { return coarseRelightCosine; }
    double GetFineRelightCosine() const { return fineRelightCosine; }

    // The 48 box indices: six strips of four seen from outside, then the same with the opposite
    // winding, seen from inside.
    static const unsigned int kBoxIndices[48];

private:
    // Index of cell (i, j, k) in `cells`: x, then z, then y innermost.
    size_t CellIndex(int i, int j, int k) const
    {
        return (static_cast<size_t>(i) * static_cast<size_t>(nz) + static_cast<size_t>(j)) * static_cast<size_t>(ny) +
               static_cast<size_t>(k);
    }
    bool InGrid(int i, int j, int k) const { return i >= 0 && j >= 0 && k >= 0 && i < nx && j < nz && k < ny; }

    double voxelDimension = 1;
    double lightSamplingDistance = 0;
    double multipleScatteringTerm = 0;
    double dropletSize = 0;
    double skylightTerm = 0;
    double dropletsPerCubicCm = 0;
    double albedo = 0;
    double jitter = 0;
    double inscatteringTerm = 0.75;
    double extinctionProbability = 0;
    double transitionProbability = 0;
    double vaporProbability = 0;
    int initialEvolve = 0;
    Vector3 moveOffset;
    Vector3 noiseOffset;
    double maxSize = 0;
    double fadeFalloff = 0;
    double lightExponent = 1;
    int nx = 0, nz = 0, ny = 0;
    NbVector<unsigned char> coverageMap;
    int coverageCells = 0;
    int coveredCells = 0;
    int coverageRowLength = 0;
    int coverageRows = 0;
    NbVector<StratocumulusCell> cells;
    double coarseRelightCosine = 1;
    double fineRelightCosine = 1;
    bool moveCloudsWithWind = false;
    // The thickness the host configured and the one the last seeding left (configured, perhaps
    // trimmed, times "stratocumulus-thickness-multiplier"), world units.
    double configuredThickness = 0;
    std::optional<double> seededThickness;
};

}  // namespace Nimbara
