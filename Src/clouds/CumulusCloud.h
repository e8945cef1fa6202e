// A cumuliform cloud built from a box of cubic cells, each holding a Voxel (a puff billboard with
// a few state bits). A probabilistic cellular automaton decides step by step which voxels are
// cloud; the drawing code lights, sorts and draws the voxels that are cloud or still fading out.
//
// CumulusCloud is abstract: the concrete types (CumulusMediocrisCloud, CumulusCongestusCloud,
// ToweringCumulusCloud, CumulonimbusCloud) give the automaton's initial state and step rules. A
// cumulus layer makes one cloud like this:
//
//     CumulusCloud* cloud = ...layer's CreateCloud(...);
//     cloud->Init(record, atmosphere, context);   // grid at the origin, automaton seeded
//     cloud->GetSize(width, depth, height);
//     cloud->ApplyWindShear(wind);                 // slanted columns
//     ... the distributor places the cloud, the layer runs record.initialEvolve steps ...
//     cloud->CloudPlaced(atmosphere, context);
//     ... every frame: cloud->Update(now, false, random, provider, context);
//
// Coordinates: the library's Y-up frame (x east, y up, z north). Voxel positions are relative to
// the cloud position, which is the centre of the grid's bottom face; the drawing code translates the
// voxels by it. The grid is indexed x, then z, then y (vertical); every loop runs in that order and
// the order of random draws is fixed, so one generator state grows one cloud the same way every time.
//
// The member functions are split over three files: CumulusCloud.cpp (grid, lifecycle, growth
// timing, fades, shear, ray test), CumulusCloudDrawing.cpp (culling, lighting, sorting, drawing)
// and CumulusCloudFiles.cpp (cloud records, cloud files, VRML export).
//
// Threads: a cloud belongs to one context and is used by the thread that drives and draws it.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

#include "clouds/Cloud.h"
#include "clouds/Voxel.h"

#include <cstdint>
#include <iosfwd>

namespace Nimbara {

class CumulusCloudCompilationOperation;
class CumulusCloudLayer;
class QuadBatches;
class BillboardMatrix;

// What a cumulus layer hands to each new cloud: the layer's configuration and the cloud's size.
struct CumulusCloudInit_S {
    // Size along x, y (vertical) and z, world units.
    double width = 0;
    double height = 0;
    double depth = 0;
    // Automaton probabilities, 0..1 (see the concrete types).
    double vaporProbability = 0;
    double transitionProbability = 0;
    double extinctionProbability = 0;
    double initialVaporProbability = 0;
    // Edge of a cell, world units.
    double voxelSize = 0;
    // Growth steps the layer runs right after seeding (the cloud does not use it).
    int32_t initialEvolve = 0;
    // Seconds between two growth steps; also the duration of every voxel fade.
    int32_t timeStepInterval = 0;
    // Water droplet radius, world units.
    double dropletSize = 0;
    // Not used by the cloud.
    double waterContent = 0;
    // Single-scattering albedo of the lighting, 0..1.
    double albedo = 0;
    // Droplets per cubic centimetre, already divided by the cube of the unit scale.
    double dropletsPerCubicCm = 0;
    // Largest spin rate of a voxel billboard, radians per second.
    double voxelSpinRate = 0;
    // Ambient term of the lighting, normal and high-resolution layers.
    float ambientScattering = 0;
    float ambientScatteringHiRes = 0;
    // Light attenuation length of the lighting, world units; 0 or less selects the context's.
    double attenuation = 0;
    double attenuationHiRes = 0;
    // Used by the layer only (spacing of clouds).
    double minimumCloudDistanceScale = 0;
    // Vertical brightness gradient sent to the billboard shader.
    double verticalGradient = 0;
};

class CumulusCloud : public Cloud
{
public:
    // The largest grid a cloud builds or restores: 4 million cells (about 500 MB of voxels, twice
    // that under the sanitizers). Cell counts come from sizes over a voxel size that a narrow cloud
    // shrinks; a larger grid is refused instead of exhausting memory or overflowing the counts.
    static constexpr long long kMaxCells = 1LL << 22;
    // Margin added to each extent: two puff radii (a voxel's quad reaches 1.4142 cells beyond its
    // centre), in cells.
    static constexpr double kExtentMarginCells = 4 * 1.4142;

    // The Cloud constructor with the layer and the random value (0..1), then reads
    // "lazy-voxel-creation" (false; forced off for a CumulusCloudLayer that animates its clouds),
    // "cumulus-minimum-spin-height" (4), "cumulus-voxel-flattening" (1.0),
    // "cumulus-billboards-per-cloud" (false) and "billboard-world-screen-blend-factor" (0.3), and
    // makes sure the texture manager the voxels will draw with exists.
    CumulusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader, bool canDrawBindlessIndirect,
                 ThreadCameraStreamData* context);
    // Frees the voxels, the quad batches and the compilation operation.
    ~CumulusCloud() override;

    // Renderable slot, CumulusCloudDrawing.cpp: draws the cloud from the renderer's translucent list.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;

    // Cloud slots --------------------------------------------------------------------------------

    // CumulusCloudDrawing.cpp: true when the cloud is outside the view frustum, has faded out, or is
    // lost in fog.
    bool Cull(Camera* camera, ThreadCameraStreamData* context) override;
    // CumulusCloudDrawing.cpp: pass 0 lights the voxels, pass 1 submits the cloud to the renderer's
    // translucent list, other passes only rebuild the visible list.
    bool Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
              bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
              ThreadCameraStreamData* context) override;
    using Cloud::Draw;
    // Runs one growth step when more than one full step interval passed since the last one (`now`
    // milliseconds of the conditions' timer, unsigned wrap-around); true when it ran one. Only for
    // clouds of a CumulusCloudLayer, not while the context disables cloud growth, and only when the
    // layer animates its clouds or `force` is set.
    bool Update(unsigned long now, bool force, RandomNumberGenerator* generator, BillboardBufferProvider* provider,
                ThreadCameraStreamData* context) override;
    // Extents along x, z and y, in that order (world units).
    void GetSize(double& width, double& depth, double& height) override;
    // CumulusCloudFiles.cpp: writes the binary cloud record with every voxel.
    bool Serialize(std::ostream& stream, ThreadCameraStreamData* context) override;
    // The base slot with the stream alone (reads nothing).
    using Cloud::Unserialize;
    // CumulusCloudFiles.cpp: writes the cloud voxels as VRML 2.0 spheres.
    bool ExportToVRML(const char* fileName) override;
    // Fade every voxel in or out over one step interval. FadeIn does nothing while the cloud is
    // shown or fading in (fade state 2, so nothing right after construction), FadeOut nothing while
    // it fades out already (fade state 3).
    void FadeIn(const MillisecondTimer* timer) override;
    void FadeOut(const MillisecondTimer* timer) override;

    // Slots CumulusCloud adds --------------------------------------------------------------------

    // 26: builds the grid from the record and seeds the automaton. False only when the grid cannot
    // be built (a voxel size that is not positive, more than 16 million cells, or memory for the
    // cells ran out); the cloud then has no cells.
    virtual bool Init(const CumulusCloudInit_S& init, const Atmosphere& atmosphere, ThreadCameraStreamData* context);
    // 27: one automaton step over the whole grid at `now` (milliseconds of the conditions' timer).
    virtual void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                                   ThreadCameraStreamData* context) = 0;
    // 28, CumulusCloudFiles.cpp: reads a cloud record written by Serialize; vertex slots come from
    // `provider`, spins from `random`.
    virtual bool Unserialize(std::istream& stream, ThreadCameraStreamData* context, RandomNumberGenerator* random,
                             BillboardBufferProvider* provider);
    // 29, CumulusCloudFiles.cpp: builds the cloud from an editor voxel file or (with `vrml`) a VRML
    // file scaled by `scale`, with the optional rotation flags; true when at least one puff was read.
    virtual bool InitFromFile(const CumulusCloudInit_S& init, std::istream& cloudFile, std::istream* rotationFlags,
                              bool vrml, const Atmosphere& atmosphere, double scale, ThreadCameraStreamData* context);
    // 30: appends to `hits` the distance along the ray (origin and direction in world axes; the
    // distance is in units of |direction|) to every drawn voxel's sphere it meets, in grid order.
    virtual void IntersectVoxels(const Vector3& origin, const Vector3& direction, NbVector<double>& hits,
                                 ThreadCameraStreamData* context);
    // 31: sets every cell's position and initial bits and seeds the activation.
    virtual void InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData* context) = 0;
    // One byte per cell in grid order (x, then z, then y): 1 where the type's growth rule may ever
    // make the cell humid or active, 0 where it never can (such a cell holds cloud only if it
    // already holds one of those bits). The base marks every cell. Used to leave the cells that
    // never condense without a vertex slot.
    virtual NbVector<unsigned char> CondensableCells() const;

    // Plain members --------------------------------------------------------------------------------

    // Appends `voxel` to the visible list (not owned).
    void Submit(Voxel* voxel);
    // Empties the visible list, for a caller that submits the voxels to light itself.
    void ClearSubmitted() { cumulus.visibleVoxels.clear(); }
    // For a layer that runs a new cloud's first growth steps itself: when the context disables
    // cloud growth (so that nothing grows after those steps), the next Init gives out no vertex
    // slots; TakeDeferredVertexSlots, after the steps, gives them to the cells that came to show
    // (cloud or fading out) only. With growth enabled Init gives them out as always.
    void DeferVertexSlots() { cumulus.slotsDeferred = true; }
    // Ends a deferral of DeferVertexSlots: one run of slots, in grid order, for the cells that show,
    // or, when the context lets clouds grow again meanwhile, for every cell that may ever condense.
    // Nothing without a deferral; a deferred cloud drawn first takes them when it is drawn.
    void TakeDeferredVertexSlots(BillboardBufferProvider* provider);
    bool GetVertexSlotsDeferred() const { return cumulus.slotsDeferred; }
    // Deletes every voxel and the three array levels; the grid keeps its cell counts but no cells.
    void FreeVoxels();
    // Slants the voxel columns as if the cloud's air rose at `updraftSpeed` (world units per second)
    // through the wind (world axes, world units per second), and recomputes the extents.
    void Shear(double updraftSpeed, const Vector3& wind, ThreadCameraStreamData* context);
    // Shear with the updraft speed of configuration `key` (10 metres per second when absent).
    void ShearWithConfiguredUpdraft(const char* key, const Vector3& wind);
    // CumulusCloudDrawing.cpp: scattered light of every visible voxel from the depth of an
    // ellipsoid standing in for the cloud; the light direction in the cloud's local frame. Every
    // voxel it lights also takes as its forward colour the light that comes straight through the
    // cloud's cells toward the light (SunwardOpticalDepth), which lets the cloud's thin edges glow
    // against the light (Metaball::SetForwardColor).
    virtual void ShadeCloudFast(const Vector3& lightDirection, const Color& lightColor,
                                ThreadCameraStreamData* context);
    // CumulusCloudDrawing.cpp: the attenuation length of the lighting: the cloud's own (of its
    // resolution) when above 0, else the context's "cumulus-lighting-attenuation" (or "-hi-res").
    double LightingAttenuation(ThreadCameraStreamData* context) const;
    // What DepthsTowardTheLight reads of the grid: each cell's share of cloud (1 for cloud or
    // fading out, else 0) in grid order (x, then z, then y), and for each level its height and the
    // mean offset of its cells from their places on a plain grid (the jitter and the wind's slant
    // of the columns). Two equal snapshots give the same depths for the same light.
    struct LightGrid {
        NbVector<unsigned char> cells;
        NbVector<double> levels;  // height, x offset, z offset of each level
        bool operator==(const LightGrid& other) const { return cells == other.cells && levels == other.levels; }
    };
    // CumulusCloudLightDepth.cpp: the grid as it is now.
    LightGrid TakeLightGrid() const;
    // CumulusCloudLightDepth.cpp: for each visible voxel, in the list's order, the length of cloud
    // between it and the light, marched through `grid` (a snapshot of this cloud's, by default
    // taken now) from the voxel's centre toward `towardLight` (the cloud's local frame; any
    // length). The cells' shares are blended between the cells' centres, so the depth changes
    // smoothly from voxel to voxel and a voxel on the lit surface has the half cell above its
    // centre. All 0 without a direction or a grid.
    void DepthsTowardTheLight(const Vector3& towardLight, NbVector<double>& depths) const;
    void DepthsTowardTheLight(const Vector3& towardLight, const LightGrid& grid, NbVector<double>& depths) const;
    // The share of the sunlight that diffuses `depth` into the cloud (toward the light) with the
    // attenuation length `attenuation`: 1 at the surface, exp(-kAttenuationFoldings) (5 %) at the
    // attenuation length, smoothly between; 0 inside the cloud for a length of 0.
    static constexpr double kAttenuationFoldings = 3;
    static double DiffusedLight(double depth, double attenuation);
    // The share of the light falling on a voxel that it intercepts: 1 - exp(-optical depth).
    static double ScatteredShare(double opticalDepth);
    // Optical depth of the cloud's own voxels (those with the cloud bit) between cell (x, z, y) and
    // the light, `toLight` the unit direction toward it in the cloud's frame: the walk from the
    // cell's centre through the grid, cell by cell, adding each cell's optical depth times the
    // length of the path in it (in cell edges); the cell itself does not count. It stops past
    // `limit` (returning that depth) or where it leaves the grid. 0 outside the grid or for a
    // direction that is zero or not finite.
    double SunwardOpticalDepth(int x, int z, int y, const Vector3& toLight, double limit) const;
    // Past this optical depth toward the light the sunlight that comes straight through, e^-depth,
    // is below a thousandth: the walk stops.
    static constexpr double kOpaqueDepth = 7;
    // CumulusCloudLighting.cpp: light of the visible voxels read back from the current view, which
    // the layer's lighting pass makes the light's (CumulusCloudLayer::DrawSetup). The voxels are
    // drawn one by one into that view, nearest to `lightPosition` (world units) first, facing it,
    // with the light they scatter and their opacity; before each is drawn the pixel under its
    // centre is read, and its luminance times the voxel's scattering (optical depth x albedo /
    // 4 pi) times `lightColor` becomes its colour. A voxel whose centre does not project, or whose
    // pixel cannot be read, keeps its colour and is not drawn. Leaves the renderer's modelview as
    // it was and the visible list empty (the next pass collects it again). One read-back per
    // voxel, each waiting for the drawing before it.
    void ShadeCloud(const Vector3& lightPosition, const Color& lightColor, ThreadCameraStreamData* context);
    // "cumulus-lighting-quick-and-dirty" (false when absent): the lighting pass uses ShadeCloudFast
    // instead of ShadeCloud, and cumulus layers set up no view from the light.
    static bool UseQuickLighting();
    // CumulusCloudDrawing.cpp: sorts, colours, compiles and draws the visible voxels.
    void DrawCloud(Atmosphere* atmosphere, Camera* camera, const BillboardMatrix* billboardMatrix,
                   ThreadCameraStreamData* context);

    // Read access -----------------------------------------------------------------------------------

    int GetCellsX() const { return cumulus.cellsX; }
    int GetCellsY() const { return cumulus.cellsY; }
    int GetCellsZ() const { return cumulus.cellsZ; }
    // The voxel of cell (x, z, y); null outside the grid or for an empty cell. The voxel may be
    // changed through the second form until the next growth step, which then reads every voxel's
    // state anew (a pointer kept past a step is asked for again before a change).
    const Voxel* GetVoxel(int x, int z, int y) const;
    Voxel* GetVoxel(int x, int z, int y);
    bool HasVoxels() const { return cumulus.voxels != nullptr; }
    double GetVoxelSize() const { return cumulus.voxelSize; }
    double GetExtentX() const { return cumulus.extentX; }
    double GetExtentY() const { return cumulus.extentY; }
    double GetExtentZ() const { return cumulus.extentZ; }
    unsigned int GetLastStepTime() const { return cumulus.lastStepTime; }
    unsigned int GetTimeStepIntervalMs() const { return cumulus.timeStepIntervalMs; }
    unsigned int GetFadeStartTime() const { return cumulus.fadeStartTime; }
    double GetVaporProbability() const { return cumulus.vaporProbability; }
    double GetTransitionProbability() const { return cumulus.transitionProbability; }
    double GetExtinctionProbability() const { return cumulus.extinctionProbability; }
    double GetInitialVaporProbability() const { return cumulus.initialVaporProbability; }
    double GetAlbedo() const { return cumulus.albedo; }
    double GetDropletsPerCubicCm() const { return cumulus.dropletsPerCubicCm; }
    double GetDropletSize() const { return cumulus.dropletSize; }
    double GetVoxelSpinRate() const { return cumulus.voxelSpinRate; }
    float GetAmbientScattering() const { return cumulus.ambientScattering; }
    float GetAmbientScatteringHiRes() const { return cumulus.ambientScatteringHiRes; }
    double GetAttenuation() const { return cumulus.attenuation; }
    double GetAttenuationHiRes() const { return cumulus.attenuationHiRes; }
    double GetVerticalGradient() const { return cumulus.verticalGradient; }
    int GetFogRefreshSlot() const { return cumulus.fogRefreshSlot; }
    bool GetLazyVoxelCreation() const { return cumulus.lazyVoxelCreation; }
    int GetMinimumSpinHeight() const { return cumulus.minimumSpinHeight; }
    bool GetHasBillboardShader() const { return cumulus.hasBillboardShader; }
    float GetVoxelFlattening() const { return cumulus.voxelFlattening; }
    bool GetBillboardsPerCloud() const { return cumulus.billboardsPerCloud; }
    double GetBillboardWorldScreenBlendFactor() const { return cumulus.billboardWorldScreenBlendFactor; }
    double GetPerCloudBillboardDistance() const { return cumulus.perCloudBillboardDistance; }
    const NbVector<Voxel*>& GetVisibleVoxels() const { return cumulus.visibleVoxels; }
    const Vector3& GetLastSortCameraPosition() const { return cumulus.lastSortCameraPosition; }
    QuadBatches* GetQuadBatches() const { return cumulus.quadBatches; }
    bool GetVoxelsChanged() const { return cumulus.voxelsChanged; }
    CumulusCloudCompilationOperation* GetCompilationOperation() const { return cumulus.compilationOperation; }
    bool GetCanDrawBindlessIndirect() const { return cumulus.canDrawBindlessIndirect; }
    ThreadCameraStreamData* GetContext() const { return cumulus.context; }

    // The compilation operation fills the batches it compiled.
    void SetQuadBatches(QuadBatches* batches) { cumulus.quadBatches = batches; }

protected:
    // CumulusCloudDrawing.cpp: the culling both cloud kinds share, with the half extents of their
    // box about the world position (x and z both ways, y upward): true when the box is outside the
    // view frustum (five planes when the atmosphere disables far culling), the cloud faded out a
    // whole step interval ago, or it is lost in fog.
    bool CullBox(Camera* camera, const Atmosphere* atmosphere, double halfX, double height, double halfZ,
                 ThreadCameraStreamData* context);

    // The cumulus members, in one record so that parameters and locals of the member functions
    // (many take a `context`) cannot shadow them.
    struct CumulusFields {
        int32_t cellsX = 0;
        int32_t cellsY = 0;
        int32_t cellsZ = 0;
        // Milliseconds of the conditions' timer.
        uint32_t lastStepTime = 0;
        uint32_t timeStepIntervalMs = 0;
        // voxels[x][z][y]: cellsX pointers to cellsZ pointers to cellsY owned voxels, every level
        // from the Allocator; null without a grid.
        Voxel**** voxels = nullptr;
        double voxelSize = 0;
        double extentX = 0;
        double extentY = 0;
        double extentZ = 0;
        double vaporProbability = 0;
        double transitionProbability = 0;
        double extinctionProbability = 0;
        double initialVaporProbability = 0;
        double albedo = 0;
        double dropletsPerCubicCm = 0;
        double dropletSize = 0;
        double voxelSpinRate = 0;
        float ambientScattering = 0;
        float ambientScatteringHiRes = 0;
        double attenuation = 0;
        double attenuationHiRes = 0;
        double verticalGradient = 0;
        int32_t fogRefreshSlot = 0;
        uint32_t fadeStartTime = 0;
        int32_t fogRefreshCounter = 0;
        bool lazyVoxelCreation = false;
        int32_t minimumSpinHeight = 4;
        bool hasBillboardShader = false;
        float voxelFlattening = 1;
        bool billboardsPerCloud = false;
        double billboardWorldScreenBlendFactor = 0.3;
        double perCloudBillboardDistance = 0.25;
        NbVector<Voxel*> visibleVoxels;
        Vector3 lastSortCameraPosition;
        QuadBatches* quadBatches = nullptr;
        bool voxelsChanged = true;
        CumulusCloudCompilationOperation* compilationOperation = nullptr;
        bool canDrawBindlessIndirect = false;
        // Vertex slots wait for TakeDeferredVertexSlots (DeferVertexSlots).
        bool slotsDeferred = false;
        ThreadCameraStreamData* context = nullptr;
        // The storage of the voxels Init made, in grid order (null when each has its own
        // allocation), and the number of voxels it holds; FreeVoxels ends them and frees it.
        Voxel* voxelBlock = nullptr;
        size_t voxelBlockCount = 0;
        // The automaton's three tests of every cell as limits on the default generator's seeds, in
        // grid order, and the parameters of the rule they were made for (CumulusAutomatonStep.h).
        NbVector<uint32_t> seedLimits;
        NbVector<double> seedLimitsKey;
        // The growth step's own copy of the cells' state bits, kept from step to step so that
        // unchanged voxels need not be read (CumulusAutomatonStep.h); while `stepBitsCurrent` is
        // false (grid built or freed, state seeded, fades started, a voxel handed out for change)
        // the next step reads it back from the voxels.
        NbVector<unsigned char> stepBits;
        bool stepBitsCurrent = false;
    };
    CumulusFields cumulus;
    // Whether `voxel` lives in the voxel block (and is ended there rather than deleted).
    bool InVoxelBlock(const Voxel* voxel) const
    {
        return cumulus.voxelBlock && voxel >= cumulus.voxelBlock &&
               voxel < cumulus.voxelBlock + cumulus.voxelBlockCount;
    }

    // Copies from the record what Init and InitFromFile both take (all but the voxel size and the
    // sizes): probabilities, optical values, spin rate, scattering, attenuation, gradient and the
    // step interval in milliseconds.
    void CopyInitRecord(const CumulusCloudInit_S& init);
    // Frees any previous grid and allocates the three array levels for the current cell counts,
    // every cell null. False (and no grid, cell counts 0) when the counts are negative or memory
    // runs out.
    bool AllocateVoxelArrays();
    // The atlas cell of a new voxel at level y and whether it spins (Init's eager choice with
    // `lazy` false, the lazy activation's with `lazy` true).
    void ChooseAtlasCell(int y, bool lazy, RandomNumberGenerator& random, int& cell, bool& spin) const;
    // A voxel edge with the context's size variation: voxelSize + spread x draw - spread / 2.
    double VariedVoxelSize(RandomNumberGenerator& random, ThreadCameraStreamData* context) const;
    // The CondensableCells of a shape: the cells whose weight(x, y, z) is above 0.
    template <class Weight> NbVector<unsigned char> CellsWithWeight(Weight weight) const
    {
        NbVector<unsigned char> cells;
        const int nx = cumulus.cellsX > 0 ? cumulus.cellsX : 0, ny = cumulus.cellsY > 0 ? cumulus.cellsY : 0,
                  nz = cumulus.cellsZ > 0 ? cumulus.cellsZ : 0;
        cells.reserve(static_cast<size_t>(nx) * static_cast<size_t>(nz) * static_cast<size_t>(ny));
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz; ++z)
                for (int y = 0; y < ny; ++y)
                    cells.push_back(weight(x, y, z) > 0 ? 1 : 0);
        return cells;
    }
    // Gives every voxel that may ever hold cloud (marked by CondensableCells, or holding cloud,
    // humidity, activation or fading bits) its slot, in grid order from as few contiguous blocks of
    // `provider`'s buffers as their size allows, so that the cloud draws as one batch; the other
    // cells take none. With `mayGrow` false only the voxels that show (cloud or fading out) take
    // one. Nothing for lazily created voxels (they take slots as they become cloud).
    void ReserveVertexSlots(BillboardBufferProvider* provider, bool mayGrow);
    // A slot for a complete voxel that was left without one and now holds cloud after all (grown
    // against its weight by a host's generator, or set by a caller).
    void GiveMissingSlot(Voxel* voxel, BillboardBufferProvider* provider);
    // Gives a voxel that just became cloud its quad when voxels are created lazily.
    void ActivateVoxel(Voxel* voxel, int y, RandomNumberGenerator& random, BillboardVertexAllocation& allocation);
    // The conditions' timer time (0 without an atmosphere).
    unsigned int CurrentTime() const;
    // The atmosphere of the owning layer, or null.
    Atmosphere* LayerAtmosphere() const;
    // Whether "disable-cloud-growth" is set in `context`.
    static bool GrowthDisabled(ThreadCameraStreamData* context);

    // Shared rules of the automaton ---------------------------------------------------------------

    // max(0, 1 - normalised squared distance from the grid centre): the mediocris shape.
    double FullEllipsoidWeight(int x, int y, int z) const;
    // The ellipsoid standing on the bottom face, doubled in the bottom layer: the congestus and
    // towering shape.
    double HalfEllipsoidWeight(int x, int y, int z) const;
    // Sets the cloud bit and, for a voxel that became cloud without a quad, activates it lazily.
    void StoreCloudBit(Voxel* voxel, bool isCloud, int y, RandomNumberGenerator& random,
                       BillboardBufferProvider* provider);
    // A weight rule of the automaton: how readily cell (x, y, z) condenses, 0 and up.
    using CellWeight = double (CumulusCloud::*)(int x, int y, int z) const;
    // Every cell's position from the cloud position with a jitter in x and z (and y between them
    // with `jitterY`), the cloud and activation bits cleared and the humidity bit drawn against
    // `weight`. False (nothing placed) without a generator or a grid; the caller then seeds nothing.
    bool PlaceVoxels(RandomNumberGenerator* random, bool jitterY, CellWeight weight);
    // The two shapes of the growing types: FullEllipsoidWeight and HalfEllipsoidWeight.
    enum class Shape { kFullEllipsoid, kHalfEllipsoid };
    // One automaton step over the grid: a cell activates from an active neighbour of the list
    // (dx, dy, dz) or by chance, gains humidity and becomes or stays cloud by the probabilities
    // scaled by the weight of `shape`; three draws per cell in grid order.
    void AutomatonStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                       ThreadCameraStreamData* context, const int (*neighbours)[3], int neighbourCount, Shape shape);
    // The loop of a step with the chance terms of `rule` (CumulusAutomatonStep.h); `setRates` false
    // keeps the fade rates.
    template <class Rule>
    void RunAutomatonStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                          ThreadCameraStreamData* context, const int (*neighbours)[3], int neighbourCount,
                          bool setRates, Rule& rule);
    // The congestus and towering initial state: positions from the cloud position with a jitter in
    // x and z (and y between them with `jitterY`), humidity from the half ellipsoid, four base seeds.
    void InitializeHalfEllipsoidState(RandomNumberGenerator* random, bool jitterY);
    // The congestus and towering step.
    void HalfEllipsoidStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context);
    // One step interval in seconds: the length of every voxel fade, at least a millisecond.
    float FadeSeconds() const;
    // One jitter draw in [0, trunc(voxelSize / 2) - 1]; 0 without a draw when voxelSize <= 2.
    double Jitter(RandomNumberGenerator& random) const;
};

}  // namespace Nimbara
