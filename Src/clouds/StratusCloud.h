// The single cloud of a stratus layer: a grid with a bottom and a top surface, split into nine
// patches (centre, four edge strips, four corners) so the edges of a finite deck fade out,
// textured with the layer's texture frames and the stratus colour table and drawn in the
// renderer's translucent pass with the stratus shader. An infinite deck has the centre patch only.
// The deck sorts against other translucent objects by its planes and samples the scud density for
// the layer's fog.
//
// The deck's renderer objects belong to the context it was built in and are released by its
// destructor. It is never culled and does no per-frame update.
#pragma once

#include "clouds/Cloud.h"

#include <Nimbara/Vector3.h>

namespace Nimbara {

class IndexBuffer;
class Matrix4;
class StratusCloudLayer;
class VertexBuffer;

class StratusCloud : public Cloud
{
public:
    static constexpr int kPatches = 9;

    // Reads the deck's configuration keys.
    StratusCloud(StratusCloudLayer* owner, double random);
    ~StratusCloud() override;

    Vector3 GetSortPosition(const Camera* camera, ThreadCameraStreamData* context) override;
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;
    double GetDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition, const Matrix4& modelview,
                       bool rightHanded, const Camera* camera, ThreadCameraStreamData* context) override;
    bool Cull(Camera* camera, ThreadCameraStreamData* context) override;
    bool Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
              bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
              ThreadCameraStreamData* context) override;
    bool Update(unsigned long now, bool force, RandomNumberGenerator* generator, BillboardBufferProvider* provider,
                ThreadCameraStreamData* context) override;
    // Deck width (x), length (z) and thickness (y), world units.
    void GetSize(double& width, double& depth, double& height) override;
    // Builds the grid, textures and buffers in `context` for a deck of the given size (world units)
    // and density (clamped to at most 1). A grid of fewer than 2 vertices per side builds nothing.
    virtual bool Init(double width, double length, double thickness, double density, ThreadCameraStreamData* context);
    // Does nothing (the last slot, shared with the cirriform clouds).
    virtual void ReservedSlot(void* unused);

    // Density 0 .. 1 of the ragged scud at the world point, for the layer's fog.
    double LookupScud(const Vector3& worldPosition, ThreadCameraStreamData* context);

    // Grid inspection.
    int GetVerticesPerSide() const { return gridVertices; }
    int GetEdgeCellsX() const { return edgeCellsX; }
    int GetEdgeCellsZ() const { return edgeCellsZ; }
    double GetTileSizeX() const { return tileSizeX; }
    double GetTileSizeZ() const { return tileSizeZ; }
    VertexBuffer* GetPatchVertexBuffer(int patch) const { return InRange(patch) ? vertexBuffers[patch] : nullptr; }
    IndexBuffer* GetTopIndexBuffer(int patch) const { return InRange(patch) ? topIndices[patch] : nullptr; }
    IndexBuffer* GetBottomIndexBuffer(int patch) const { return InRange(patch) ? bottomIndices[patch] : nullptr; }
    void* GetPatchTexture(int patch) const { return InRange(patch) ? textures[patch] : nullptr; }
    void* GetColorTableTexture() const { return colorTableTexture; }
    double GetDensity() const { return density; }

private:
    static bool InRange(int patch) { return patch >= 0 && patch < kPatches; }
    void CreateTexture(double deckDensity, double u, double v, ThreadCameraStreamData* context);
    void CreateMieLookupTexture(ThreadCameraStreamData* context);
    VertexBuffer* CreateVertices(int x0, int x1, int z0, int z1, double s0, double s1, double t0, double t1,
                                 double width, double length, ThreadCameraStreamData* context);
    IndexBuffer* CreateIndices(int cx, int cz, bool top, ThreadCameraStreamData* context);
    void ReleaseAll();
    StratusCloudLayer* StratusLayer() const;

    void* textures[kPatches] = {};
    VertexBuffer* vertexBuffers[kPatches] = {};
    IndexBuffer* topIndices[kPatches] = {};
    IndexBuffer* bottomIndices[kPatches] = {};
    void* colorTableTexture = nullptr;
    float cellSizeX = 0, cellSizeZ = 0;
    float halfWidth = 0, halfLength = 0;
    float fadeFalloff = 5;
    int gridDimension = 50;
    int gridVertices = 0;
    int edgeCellsX = 0, edgeCellsZ = 0;
    double deckWidth = 0, deckLength = 0, thickness = 0;
    double tileSizeX = 0, tileSizeZ = 0;
    double density = 0;
    double skyColorScale[3] = {1, 1, 1};
    double groundColorScale[3] = {1, 1, 1};
    float deckLightScale = 1;
    Vector3 storedLightDirection;
    double storedLightColor[3] = {0, 0, 0};
    double fogRenderCutoff = 0.005;
    bool handleBrokenVisibility = false;
    double scudThickness = 0;
    float writeDepthDensityTest = 0.9f;
    bool alwaysWriteDepth = false;
    float extinctionFactor = 1;
    bool flatTops = false;
    bool forcePlanarSort = false;
    bool onlyFadeBottom = false;
    ThreadCameraStreamData* deckContext = nullptr;
};

// The distance along the ray from `origin` toward `target` to the horizontal plane at local
// `height` (world units); 1e6 when the ray does not meet it in front of the origin. The view-space
// depth of the hit when the context sorts by screen depth.
double DistanceToPlane(const Vector3& origin, const Vector3& target, double height, const Matrix4& modelview,
                       const Camera* camera, ThreadCameraStreamData* context);

}  // namespace Nimbara
