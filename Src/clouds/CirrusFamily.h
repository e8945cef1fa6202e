// What the three cirriform cloud types share: a single thin textured sheet the size of the layer,
// a square grid mesh drawn as one triangle strip with the context's CirrusShader, seen from above
// or below but never from inside (inside the slab the sheet gives way to fog).
//
// CirrusFamilyCloud is the sheet: its mesh, shading pass, sort depth and drawing; the concrete
// sheets (CirrusCloud, CirroCumulusCloud, CirroStratusCloud) choose the texture, name the buffers
// and pick how the shader constants are set. CirrusFamilyCloudLayer is the layer behaviour the
// three layer types share; each of them only seeds its own sheet.
//
// Configuration read by the sheet at Init: "cirrus-extinction" (float, 0.5), "cirrus-albedo"
// (float, 0.9), "cirrus-fade-falloff" (float, 5), "cirrus-animate" (bool, true),
// "cirrus-phase-asymmetry" (double, 0.6; limited to -0.95 .. 0.95, a value that is not a number
// keeps 0.6), "cirrus-grid-dimension" (int, 10; limited to 2 .. kMaxGridDimension), "cirrus-round-earth" (bool,
// true), "earth-radius-meters-polar" (double, 6371000), "enable-renderer-object-names" (bool,
// false). By the layer's in-layer fog: "cirrus-fog-red", "-green", "-blue" and "cirrus-fog-density"
// (doubles, required; 0.9 and 0.0005 per world unit when absent).
#pragma once

#include <Nimbara/CloudLayer.h>

#include "clouds/Cloud.h"

namespace Nimbara {

class IndexBuffer;
class RandomNumberGenerator;
class Renderer;
class VertexBuffer;

class CirrusFamilyCloud : public Cloud
{
public:
    // The largest grid dimension accepted from the configuration: 1024 x 1024 vertices.
    static constexpr int kMaxGridDimension = 1024;

    CirrusFamilyCloud(CloudLayer* layer, double randomValue);
    // Deletes the vertex and index buffers.
    ~CirrusFamilyCloud() override;

    // The owning layer's sort position.
    Vector3 GetSortPosition(const Camera* camera, ThreadCameraStreamData* context) override;
    // Depth of the sheet's plane along the ray from `from` toward `to`: the view-space depth of
    // the hit (negated with `negate`) when the context sorts by screen depth, else the distance
    // from `from`; 1000000 when the ray is parallel to the sheet or points away from it.
    double GetDistance(const Vector3& from, const Vector3& to, const Matrix4& modelview, bool negate,
                       const Camera* camera, ThreadCameraStreamData* context) override;
    // Draws the sheet from the renderer's translucent list.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int fadeFlag,
                           ThreadCameraStreamData* context) override;
    // The sheet is never culled.
    bool Cull(Camera* camera, ThreadCameraStreamData* context) override;
    // Pass 0 computes the lit colour from the light colour and the ambient colour; any other pass
    // stores the sky colour toward the sheet and submits the sheet to the translucent list.
    // Always true.
    bool Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
              bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
              ThreadCameraStreamData* context) override;
    using Cloud::Draw;
    // Nothing to advance: false.
    bool Update(unsigned long now, bool force, RandomNumberGenerator* generator, BillboardBufferProvider* provider,
                ThreadCameraStreamData* context) override;
    // The sheet's width and length and the layer's thickness, world units.
    void GetSize(double& width, double& depth, double& height) override;

    // The mesh and its state; read by the layer and by tests.
    void* GetTexture() const { return sheet.texture; }
    VertexBuffer* GetVertexBuffer() const { return sheet.vertices; }
    IndexBuffer* GetIndexBuffer() const { return sheet.indices; }
    const Color& GetLitColor() const { return sheet.litColor; }
    // Colours every vertex of the sheet (alpha faded toward the edges of an infinite layer that
    // fades toward its edges), unless r, g and b equal the colour last applied. The colour is
    // remembered only when the vertices could be written.
    void ApplyColor(const Color& colour);
    const Color& GetAppliedColor() const { return sheet.appliedColor; }
    int GetVertexCount() const { return sheet.vertexCount; }
    int GetIndexCount() const { return sheet.indexCount; }
    int GetGridDimension() const { return sheet.gridDimension; }
    // The asymmetry g the program's forward scattering uses, from Init.
    double GetPhaseAsymmetry() const { return sheet.asymmetry; }
    // Curvature radius the mesh was bent with, world units (0 for a flat sheet).
    double GetBendRadius() const { return sheet.bendRadius; }

protected:
    // How a concrete sheet sets its shader constants.
    enum class ConstantStyle {
        // By location where the renderer supports it (inside a constant prep), else by name;
        // the constant buffers move on first.
        Cirrus,
        // As Cirrus, but the prep wraps both ways of setting and the non-infinite transform takes
        // the camera's 4x4 inverse basis (the cirrocumulus and cirrostratus sheets).
        CirroCumulus
    };

    // Builds the mesh for a sheet of width x length world units with `texture`; the buffers get
    // the two names when "enable-renderer-object-names" is on. The texture spans `tileSize` world
    // units and repeats across the sheet; 0 or less spreads one copy over the whole sheet.
    void BuildSheet(double width, double length, void* texture, const char* vertexName, const char* indexName,
                    ThreadCameraStreamData* context, double tileSize = 0);
    void DrawSheet(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera, const CameraPosition* cameraPosition,
                   bool fadeFlag, ConstantStyle style, ThreadCameraStreamData* context);

private:
    // Alpha of vertex (row, column) toward the edges: exp(-falloff r^3), r the distance from the
    // grid centre `half` in half-grid units.
    float EdgeAlpha(int row, int column, int half) const;
    // The per-draw constants: fog, lit colour, texture offset, and the forward-scattering terms
    // (the light's direction in view space with the ice crystals' asymmetry, the light's share of
    // the lit colour).
    struct DrawConstants {
        Vector4 fog, lighting, textureOffset, lightDirection, directColor;
    };
    void SetConstants(Renderer* renderer, void* shader, ConstantStyle style, const Camera& view,
                      const DrawConstants& constants, ThreadCameraStreamData* context);

    struct Sheet {
        void* texture = nullptr;
        VertexBuffer* vertices = nullptr;
        IndexBuffer* indices = nullptr;
        Color litColor{0, 0, 0, 1};
        // The light's share of the lit colour (light colour x extinction) and the direction toward
        // the light (world axes), both from the last shading pass.
        Color directColor{0, 0, 0, 1};
        Vector3 lightDirection{0, 1, 0};
        Color appliedColor{0, 0, 0, 0};
        int vertexCount = 0;
        int indexCount = 0;
        int gridDimension = 10;
        double width = 0;
        double length = 0;
        // Copies of the texture across the width and the length.
        double repeatsU = 1;
        double repeatsV = 1;
        float extinction = 0.5f;
        float albedo = 0.9f;
        float fadeFalloff = 5;
        // Asymmetry g of the ice crystals' forward scattering ("cirrus-phase-asymmetry").
        double asymmetry = 0.6;
        bool animate = true;
        double bendRadius = 0;
        ThreadCameraStreamData* context = nullptr;
    };
    Sheet sheet;
};

class CirrusFamilyCloudLayer : public CloudLayer
{
public:
    explicit CirrusFamilyCloudLayer(Atmosphere* atmosphere);
    ~CirrusFamilyCloudLayer() override;

    // An infinite layer marks its sheet for placement; nothing moves.
    void WrapClouds(bool geocentric, Camera* camera, CloudLayerTcsUserData* record) override;
    // The fog inside the slab: applied while the camera is between the base and the top inside
    // the layer rectangle.
    void ProcessAtmosphericEffects(Sky* sky, Atmosphere* atmosphere, Camera* camera,
                                   ThreadCameraStreamData* context) override;
    double ComputeWrapFade(Cloud* cloud, const Vector3& centre, bool enable, CloudLayerTcsUserData* record) override;
    double ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context) override;
    // The context's CirrusShader handle (made on first use).
    void* GetShader(ThreadCameraStreamData* context) override;
    void ReloadShaders(ThreadCameraStreamData* context) override;
    bool DrawSetup(int pass, const Vector3* lightPosition, const Color* lightColor,
                   ThreadCameraStreamData* context) override;
    bool EndDraw(int pass) override;
    // Reads the int32 cloud count; a count of 1 seeds the layer again (the sheet is never stored),
    // anything else (or a short stream) is false.
    bool RestoreClouds(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context) override;
    // The sheet bends itself when it is built.
    void AdjustForCurvature(bool geocentric, Atmosphere* atmosphere, Camera* camera,
                            CloudLayerTcsUserData* record) override;

protected:
    // The seeding steps the three types share, around the creation and Init of their own sheet:
    // BeginSeeding needs the layer's atmosphere initialised, resolves the context, turns on
    // immediate mode and clears the context's clouds (null when the seeding cannot happen);
    // FinishSeeding places `cloud` at the layer centre on the base altitude, adds it and ends
    // immediate mode. It answers whether a sheet was added (false for a null cloud).
    ThreadCameraStreamData* BeginSeeding(ThreadCameraStreamData* context);
    bool FinishSeeding(CirrusFamilyCloud* cloud, ThreadCameraStreamData* context);
    // The atmosphere's next uniform random number in [0, 1); 0 without a generator.
    double NextRandom() const;
};

}  // namespace Nimbara
