// The shared base of the layer types whose clouds are voxel-grid cumulus clouds (mediocris,
// congestus and its high-resolution and sandstorm forms, towering cumulus, cumulonimbus). A
// concrete type picks the key prefix of its configuration ("cumulus-mediocris", ...) and the class
// of its clouds (CreateCloud, slot 66); this base does the rest:
//
//   - ReadConfiguration fills the CumulusCloudInit_S record every new cloud is initialised from
//     (prefix + "-voxel-dimension", "-vapor-probability", ...) and builds the size generator and
//     the position distributor named by prefix + "-generation-model" and "-distribution-model";
//   - SeedClouds generates sizes until a coverage map of the layer footprint, one byte per voxel
//     sized cell, reaches the layer density; with cloud files under "Clouds/<prefix>/vrml/" (or
//     "editor/") every new cloud is read from one of them instead, picked at random;
//   - AddCloudAt places one cloud where the host asks;
//   - each context gets a luminance texture for cloud shadows, bound with its transform by
//     BindShadowMap (slot 65);
//   - SaveClouds and RestoreClouds persist the record, the flags and the clouds after the base
//     layer record.
//
// Order of making one cloud: CreateCloud, the cloud's Init (voxel positions relative to the
// origin, since the cloud is not placed yet), GetSize, wind shear, placement, initial growth
// steps, CloudPlaced.
//
// Seeding and placement run on the thread that drives the atmosphere, outside DrawSky and
// DrawObjects; nothing here locks.
#pragma once

#include <Nimbara/CloudLayer.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "clouds/CumulusCloud.h"
#include "clouds/CumulusCloudLayerTcsUserData.h"

#include <iosfwd>

namespace Nimbara {

class CloudDistributor;
class CloudGenerator;

class CumulusCloudLayer : public CloudLayer
{
public:
    // Size of the persisted CumulusCloudInit_S record, bytes.
    static constexpr int kInitRecordBytes = 152;
    // Size of the persisted layer data before the cloud count: the record, the shadow-map flag,
    // the maximum spin rate and the animation flag.
    static constexpr int kLayerDataBytes = kInitRecordBytes + 1 + 8 + 1;

    // The CloudLayer constructor, then the initial values; the record is filled only by
    // ReadConfiguration, which each concrete constructor calls.
    explicit CumulusCloudLayer(Atmosphere* atmosphere);
    // Deletes the generator and the distributor.
    ~CumulusCloudLayer() override;

    // Virtual operations, in slot order ------------------------------------------------------------

    // 10: stores maxSpinRate (the largest voxel spin rate, radians per second); only on the
    // cumulus congestus types (5, 6) also the animation flag, and initialSteps and
    // timeStepInterval (seconds) when above 0.
    void SetCloudAnimationEffects(double maxSpinRate, bool animate, int initialSteps, int timeStepInterval) override;
    // Most voxel-sized cells a layer's footprint, times its density where that is above 1, may
    // have to be seeded: the generators make clouds in proportion to both, so a larger layer would
    // take hours (410 km square at the default voxel edge of 100 m).
    static constexpr double kMaxSeedCells = 1 << 24;

    // 16: empties the context and fills it to the layer density (false before the atmosphere is
    // initialised, and, with a message and the clouds left as they were, for a footprint of more
    // than kMaxSeedCells cells, a width or length that is negative or not a number, or a density
    // that is not a number; true otherwise, also when no generator or distributor is configured).
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
    // 17, 18: one cloud of `size` (world units, each at least the voxel size) at `position` in the
    // layer frame: x east and z north of the layer centre, y above the base altitude. False for a
    // position outside the layer rectangle or below its base, or a size under the voxel size.
    bool AddCloudAt(const Atmosphere& atmosphere, const Vector3& position, const Vector3& size,
                    ThreadCameraStreamData* context = nullptr) override;
    bool SupportsAddCloudAt() override;
    // 27, 28: the tallest cloud height and the widest cloud width or depth seen, world units.
    double GetMaxHeight() override;
    double GetMaxWidth() override;
    // 33, 34
    bool SupportsShadowMaps() override;
    void GenerateShadowMaps(bool generate) override;
    // 39: the base implementation, then adds the motion to the moved offset.
    void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context) override;
    // 51: the atlas texture found beside editor cloud files, from the context's texture manager
    // (the default context's when textures are shared); null without one.
    void* GetCloudTexture(ThreadCameraStreamData* context) override;
    // 57, 58: pass 1 sets premultiplied blending, depth reads without writes, texturing on and
    // lighting off. Pass 0, unless the clouds light quickly (CumulusCloud::UseQuickLighting), opens
    // the light's view for the read-back lighting (OpenLightView) and EndDraw closes it; with quick
    // lighting pass 0 changes nothing. Both true.
    bool DrawSetup(int pass, const Vector3* lightPosition, const Color* lightColor,
                   ThreadCameraStreamData* context) override;
    bool EndDraw(int pass) override;
    // 59, 60: the persisted layer data (kLayerDataBytes, little-endian), then the cloud count and
    // the clouds. RestoreClouds refuses (false, layer unchanged) layer data cut short; a cloud
    // that cannot be read is dropped and the next one tried.
    bool SaveClouds(std::ostream& stream, ThreadCameraStreamData* context) override;
    bool RestoreClouds(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context) override;

    // The base's slot 35 stays reachable beside slot 65.
    using CloudLayer::BindShadowMap;
    // 65: enables the context's luminance texture on `textureUnit` and writes the 16 doubles
    // (row-major) of the shadow transform times the layer's translation to `matrix`. False without
    // a context or a texture.
    virtual bool BindShadowMap(int textureUnit, double* matrix, ThreadCameraStreamData* context);
    // 66: a new, uninitialised cloud of the layer's type; null when memory runs out.
    virtual Cloud* CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable,
                               bool bindlessIndirect, ThreadCameraStreamData* context) = 0;

    // Configuration and seeding ---------------------------------------------------------------------

    // Stores the key prefix, reads the record's keys, builds the generator and the distributor
    // (either may stay null) and reads "use-vrml-cloud-format".
    void ReadConfiguration(const NbString& typePrefix);
    // Lists the cloud files of the type and format under "Clouds/<prefix>/vrml/" or "editor/".
    void ScanCloudFiles(const Atmosphere& atmosphere);
    // Reads one cloud from a random cloud file, scaled to `desiredHeight` when above 0 (world
    // units), places and adds it. False without cloud files or when the file cannot be read.
    bool CreateCloudFromFile(const Atmosphere& atmosphere, double desiredHeight, ThreadCameraStreamData* context);
    // Makes, places and adds one cloud of the generated size (world units); a size not above the
    // voxel size and a cloud the distributor cannot place are dropped.
    void CreateCloud(const Atmosphere& atmosphere, double width, double depth, double height,
                     ThreadCameraStreamData* context);

    // The coverage map of SeedClouds: one byte per voxel-sized cell of the layer footprint.
    void InitCoverageMap();
    void AddToCoverage(Cloud* cloud, ThreadCameraStreamData* context);
    // Covered cells over all cells; not a number for a footprint without cells.
    float GetCoverage();
    void DeleteCoverageMap();

    // Gives the context its luminance texture ("shadow-map-dimension" texels square).
    void SetupSurfaces(ThreadCameraStreamData* context);
    // The context's shadow record, made on first use; null for a null context.
    CumulusCloudLayerTcsUserData* GetCumulusTcsUserData(ThreadCameraStreamData* context);

    // CumulusCloudLayerLightView.cpp. OpenLightView makes the context's renderer draw what the
    // light sees of the layer: the viewport and the two matrices are saved, the light's surface
    // ("shadow-map-dimension" texels square) is made current and cleared to white, the modelview
    // looks from `lightPosition` (world units) at the layer centre, the projection is orthographic
    // around the layer, and depth reads and writes are off. Without a surface the view is set up
    // in the lower left corner of the current target (no larger than its viewport), which is not
    // cleared. CloseLightView puts everything back (depth reads on, blending and 2D texturing off,
    // as after a lighting pass); it does nothing unless a view is open. Both false without a
    // context, camera or renderer.
    bool OpenLightView(const Vector3& lightPosition, ThreadCameraStreamData* context);
    bool CloseLightView();
    // Before CloseLightView, when the layer generates shadow maps: turns what the open light view
    // shows into the context's luminance texture (white where the light came through untouched,
    // "shadow-map-darkness" grey under any cloud, a white frame), and records the light's transform
    // and the layer position of this shadow, with no movement since. False, the texture keeping
    // its previous contents, when there is no open view or texture, the view and the texture
    // differ in size, or the renderer reads or uploads nothing.
    bool CopyShadowTexture();
    // The record of the open light view, or null.
    CumulusCloudLayerTcsUserData* GetOpenLightView() const { return openLightView; }

    // Read access ---------------------------------------------------------------------------------

    const CumulusCloudInit_S& GetCloudParameters() const { return cloudParameters; }
    CumulusCloudInit_S& GetCloudParameters() { return cloudParameters; }
    const NbString& GetTypePrefix() const { return typePrefix; }
    CloudGenerator* GetGenerator() const { return generator; }
    CloudDistributor* GetDistributor() const { return distributor; }
    const NbVector<NbString>& GetCloudFiles() const { return cloudFiles; }
    double GetMaximumSpinRate() const { return maximumSpinRate; }
    bool GetGenerateShadowMaps() const { return generateShadowMaps; }
    bool GetUseVrmlCloudFormat() const { return useVrmlCloudFormat; }
    const NbString& GetCloudTexturePath() const { return cloudTexturePath; }
    const Vector3& GetMovedOffset() const { return movedOffset; }
    // Scale of the spacing the distributor keeps between clouds (prefix + "-minimum-cloud-distance-scale").
    double GetMinimumCloudDistanceScale() const { return cloudParameters.minimumCloudDistanceScale; }
    // The light-space transform of the shadow map and the layer-local point it was made at; the
    // pass that renders cloud shadows sets them.
    void SetShadowTransform(const Matrix4& transform, const Vector3& origin)
    {
        shadowTransform = transform;
        shadowOrigin = origin;
    }
    int GetCoverageCellCount() const { return coverageCellCount; }
    int GetCoveredCellCount() const { return coveredCellCount; }
    int GetCoverageColumns() const { return coverageColumns; }
    int GetCoverageRows() const { return coverageRows; }

protected:
    // Step 1 and 2 of making a cloud on every path: slot 66 with the context's billboard shader
    // and bindless flags and a random value of the atmosphere's generator.
    Cloud* MakeCloud(ThreadCameraStreamData* context);
    // Shears the cloud with the wind at the base altitude plus the layer's own wind.
    void ShearCloud(Cloud* cloud, ThreadCameraStreamData* context);
    // Runs the record's initial evolve steps on the cloud.
    void EvolveCloud(Cloud* cloud, ThreadCameraStreamData* context);
    // Raises the tallest and widest cloud from the cloud's size.
    void TrackCloudSize(Cloud* cloud);
    // Writes the record's raw layout (kInitRecordBytes) to `bytes` and back.
    void PackCloudParameters(unsigned char* bytes) const;
    void UnpackCloudParameters(const unsigned char* bytes);
    void SetTallestCloud(double height) { tallestCloud = height; }

private:
    unsigned char* coverageCells = nullptr;
    int coverageCellCount = 0;
    int coveredCellCount = 0;
    int coverageColumns = 0;
    int coverageRows = 0;
    CumulusCloudInit_S cloudParameters;
    CloudGenerator* generator = nullptr;
    CloudDistributor* distributor = nullptr;
    Vector3 movedOffset;
    bool generateShadowMaps = false;
    Matrix4 shadowTransform;
    Vector3 shadowOrigin;
    NbString typePrefix;
    NbVector<NbString> cloudFiles;
    double maximumSpinRate = 0.1;
    double tallestCloud = 0;
    double widestCloud = 0;
    bool useVrmlCloudFormat = true;
    NbString cloudTexturePath;
    // Set by OpenLightView until CloseLightView (EndDraw takes no context).
    CumulusCloudLayerTcsUserData* openLightView = nullptr;
};

}  // namespace Nimbara
