// The cirriform layers (cirrus, cirrocumulus, cirrostratus) on the recording fake renderer: the
// factory's three types, seeding and restoring, the sheet's mesh and texture, its shading and sort
// depth, when it is drawn, and the fog inside the slab.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"

#include <Nimbara/Vector4.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CirroCumulusCloudLayer.h"
#include "clouds/CirroStratusCloudLayer.h"
#include "clouds/CirrusCloudLayer.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/MetaballRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/CirrusShader.h"
#include "sky/ShadowMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

class CirrusTest : public NimbaraTest::FrameTest
{
protected:
    // A layer of `type` made by the factory, 20000 x 10000 world units at 8000 with a thickness of
    // 500, handed to the conditions (which delete it) and seeded in the default context.
    CloudLayer* MakeSeeded(CloudTypes type, bool infinite = false, bool fadeToEdges = false)
    {
        CloudLayer* layer = CloudLayerFactory::Create(type, atmosphere.get());
        if (!layer)
            return nullptr;
        layer->SetBaseWidth(20000);
        layer->SetBaseLength(10000);
        layer->SetThickness(500);
        layer->SetBaseAltitude(8000, false, context);
        layer->SetIsInfinite(infinite);
        layer->SetFadeToEdges(fadeToEdges);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
        return layer;
    }
    static CirrusFamilyCloud* Sheet(CloudLayer* layer, ThreadCameraStreamData* in)
    {
        const CloudLayer::CloudList& clouds = layer->GetClouds(in);
        return clouds.size() == 1 ? dynamic_cast<CirrusFamilyCloud*>(clouds.front()) : nullptr;
    }
    static std::vector<Vertex> Vertices(CirrusFamilyCloud* sheet)
    {
        std::vector<Vertex> vertices(static_cast<size_t>(sheet->GetVertexCount()));
        EXPECT_TRUE(sheet->GetVertexBuffer()->Get(0, vertices.data(), sheet->GetVertexCount()));
        return vertices;
    }
    static std::vector<unsigned int> Indices(CirrusFamilyCloud* sheet)
    {
        IndexBuffer* buffer = sheet->GetIndexBuffer();
        EXPECT_TRUE(buffer->LockBuffer());
        const unsigned int* data = buffer->GetIndices();
        std::vector<unsigned int> indices;
        if (data)
            indices.assign(data, data + buffer->GetCount());
        buffer->UnlockBuffer();
        return indices;
    }
    // Puts the default context's camera at the world position with the identity basis.
    void PlaceCamera(const Vector3& position) { NimbaraTest::PlaceCameraAt(*context->GetCamera(), position); }
    size_t Strips() const { return log.Count("DrawStrip"); }
};

TEST_F(CirrusTest, TheFactoryMakesTheThreeTypesEachSeedingOneSheetWithItsTexture)
{
    Start("cirrus-hires = true\n");
    TextureManager* textures = context->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    struct Case {
        CloudTypes type;
        void* texture;
    };
    // The high-resolution key reaches only the cirrus sheet.
    for (const Case& c :
         {Case{CIRRUS, textures->GetCirrusHiResTexture()}, Case{CIRROCUMULUS, textures->GetCirrocumulusTexture()},
          Case{CIRROSTRATUS, textures->GetCirrostratusTexture()}}) {
        SCOPED_TRACE(c.type);
        CloudLayer* layer = MakeSeeded(c.type);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetCloudType(), c.type);
        EXPECT_NE(dynamic_cast<CirrusFamilyCloudLayer*>(layer), nullptr);
        CirrusFamilyCloud* sheet = Sheet(layer, context);
        ASSERT_NE(sheet, nullptr);
        EXPECT_NE(c.texture, nullptr);
        EXPECT_EQ(sheet->GetTexture(), c.texture);
        EXPECT_EQ(layer->GetShader(context), context->GetCirrusShader()->GetShader());
        // Seeding again replaces the sheet.
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        EXPECT_EQ(layer->GetClouds(context).size(), 1u);
        double width = 0, depth = 0, height = 0;
        layer->GetClouds(context).front()->GetSize(width, depth, height);
        EXPECT_EQ(width, 20000);
        EXPECT_EQ(depth, 10000);
        EXPECT_EQ(height, 500);
    }
    std::unique_ptr<CloudLayer> cirrus(CloudLayerFactory::Create(CIRRUS, atmosphere.get()));
    EXPECT_NE(dynamic_cast<CirrusCloudLayer*>(cirrus.get()), nullptr);
    std::unique_ptr<CloudLayer> cirrocumulus(CloudLayerFactory::Create(CIRROCUMULUS, atmosphere.get()));
    EXPECT_NE(dynamic_cast<CirroCumulusCloudLayer*>(cirrocumulus.get()), nullptr);
    std::unique_ptr<CloudLayer> cirrostratus(CloudLayerFactory::Create(CIRROSTRATUS, atmosphere.get()));
    EXPECT_NE(dynamic_cast<CirroStratusCloudLayer*>(cirrostratus.get()), nullptr);
}

TEST_F(CirrusTest, TheLowResolutionCirrusSheetTakesOneOfTheTwoCirrusTextures)
{
    Start();
    CloudLayer* layer = MakeSeeded(CIRRUS);
    TextureManager* textures = context->GetTextureManager();
    void* texture = Sheet(layer, context)->GetTexture();
    EXPECT_NE(texture, nullptr);
    EXPECT_TRUE(texture == textures->GetCirrusTexture(0) || texture == textures->GetCirrusTexture(1));
}

TEST_F(CirrusTest, SeedingNeedsAnInitialisedAtmosphere)
{
    CirrusCloudLayer orphan(nullptr);
    Atmosphere idle;
    CirroStratusCloudLayer uninitialised(&idle);
    EXPECT_FALSE(orphan.SeedClouds(idle, nullptr));
    EXPECT_FALSE(uninitialised.SeedClouds(idle, nullptr));
    EXPECT_TRUE(uninitialised.GetClouds(nullptr).empty());
}

TEST_F(CirrusTest, RestoringReseedsOnlyForACountOfOne)
{
    Start();
    for (CloudTypes type : {CIRRUS, CIRROCUMULUS, CIRROSTRATUS}) {
        SCOPED_TRACE(type);
        CloudLayer* layer = MakeSeeded(type);
        const CloudLayer::CloudList& clouds = layer->GetClouds(context);
        struct Case {
            std::string bytes;
            bool restored;
        };
        const std::int32_t one = 1, two = 2, zero = 0;
        auto bytesOf = [](const std::int32_t& v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
        for (const Case& c : {Case{bytesOf(one), true}, Case{bytesOf(zero), false}, Case{bytesOf(two), false},
                              Case{std::string("\x01\x00", 2), false}}) {
            layer->ClearClouds(context);
            std::istringstream stream(c.bytes);
            EXPECT_EQ(layer->RestoreClouds(*atmosphere, stream, context), c.restored);
            EXPECT_EQ(clouds.size(), c.restored ? 1u : 0u);
        }
    }
}

TEST_F(CirrusTest, TheGridHasNByNVerticesAndOneStripOfJoinedRows)
{
    struct Case {
        const char* config;
        int n;
    };
    // Dimensions below 2 or beyond the largest grid are brought into range.
    for (const Case& c : {Case{"cirrus-grid-dimension = 10\n", 10}, Case{"cirrus-grid-dimension = 2\n", 2},
                          Case{"cirrus-grid-dimension = 1\n", 2}, Case{"cirrus-grid-dimension = -7\n", 2},
                          Case{"cirrus-grid-dimension = 100000000\n", CirrusFamilyCloud::kMaxGridDimension}}) {
        SCOPED_TRACE(c.config);
        Start(std::string("cirrus-round-earth = false\n") + c.config);
        CirrusFamilyCloud* sheet = Sheet(MakeSeeded(CIRROCUMULUS), context);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetVertexCount(), c.n * c.n);
        EXPECT_EQ(sheet->GetIndexCount(), (2 * c.n + 2) * (c.n - 1));
        EXPECT_EQ(sheet->GetVertexBuffer()->GetCount(), c.n * c.n);
        EXPECT_EQ(sheet->GetIndexBuffer()->GetCount(), (2 * c.n + 2) * (c.n - 1));
        if (c.n == 2) {
            EXPECT_EQ(Indices(sheet), (std::vector<unsigned int>{0, 2, 1, 3, 3, 2}));
        }
        atmosphere.reset();
    }
    Start("cirrus-round-earth = false\n");
    CirrusFamilyCloud* sheet = Sheet(MakeSeeded(CIRRUS), context);
    ASSERT_EQ(sheet->GetVertexCount(), 100);
    const std::vector<unsigned int> indices = Indices(sheet);
    ASSERT_EQ(indices.size(), 198u);
    // Row 1: pairs (10 + c, 20 + c), then 29 repeated and 20.
    EXPECT_EQ(indices[22], 10u);
    EXPECT_EQ(indices[23], 20u);
    EXPECT_EQ(indices[42], 29u);
    EXPECT_EQ(indices[43], 20u);
    const std::vector<Vertex> vertices = Vertices(sheet);
    // Row-major from the north-west corner: x grows with the column, z falls with the row.
    const Vertex& first = vertices[0];
    const Vertex& last = vertices[99];
    EXPECT_FLOAT_EQ(first.x, -10000);
    EXPECT_FLOAT_EQ(first.z, 5000);
    EXPECT_FLOAT_EQ(last.x, 10000);
    EXPECT_FLOAT_EQ(last.z, -5000);
    EXPECT_FLOAT_EQ(vertices[12].u, 2.0f / 9);
    EXPECT_FLOAT_EQ(vertices[12].v, 1.0f / 9);
    for (const Vertex& v : vertices) {
        EXPECT_EQ(v.y, 0);  // flat sheet
        EXPECT_EQ(v.w, 1);
    }
    // A bounded sheet thins out toward its edges with the built-in falloff of 5: opaque at the
    // centre (row 5, column 5), exp(-5 r^3) at (row 5, column 0) with r = 1 and at the corner.
    EXPECT_FLOAT_EQ(vertices[55].a, 1.0f);
    EXPECT_NEAR(vertices[50].a, std::exp(-5.0), 1e-6);
    EXPECT_NEAR(vertices[0].a, std::exp(-5 * std::pow(2.0, 1.5)), 1e-6);
}

TEST_F(CirrusTest, TheRoundSheetDropsBySagittaAndTheCurvedOneReachesTheGroundAtItsCorners)
{
    // An earth of radius 8000: the corners (d = 11180) lie beyond it and stay at 0, a vertex at
    // d < R drops by R - sqrt(R^2 - d^2).
    Start("earth-radius-meters-polar = 8000\ncirrus-grid-dimension = 3\n");
    std::vector<Vertex> vertices = Vertices(Sheet(MakeSeeded(CIRRUS), context));
    EXPECT_EQ(vertices[0].y, 0);
    EXPECT_EQ(vertices[4].y, 0);  // the centre
    // (row 1, column 0): x = -10000 lies beyond R too; (row 0, column 1): d = 5000.
    EXPECT_EQ(vertices[3].y, 0);
    // Single-precision square roots of ~6.4e7: within 0.01 world units.
    EXPECT_NEAR(vertices[1].y, -(8000 - std::sqrt(8000.0 * 8000 - 5000.0 * 5000)), 0.01);
    atmosphere.reset();

    // Curving toward the ground: the sphere through the corners that touches the ground there, so
    // each corner drops by the base altitude (8000).
    Start("cirrus-round-earth = false\ncirrus-grid-dimension = 5\n");
    CloudLayer* layer = CloudLayerFactory::Create(CIRROSTRATUS, atmosphere.get());
    layer->SetBaseWidth(20000);
    layer->SetBaseLength(10000);
    layer->SetBaseAltitude(8000, false, context);
    layer->SetCurveTowardGround(true);
    atmosphere->GetConditions()->AddCloudLayer(layer);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    vertices = Vertices(Sheet(layer, context));
    for (int corner : {0, 4, 20, 24})
        EXPECT_NEAR(vertices[static_cast<size_t>(corner)].y, -8000, 0.05) << corner;
    EXPECT_EQ(vertices[12].y, 0);

    // At altitude 0 no sphere touches the ground below the corners: the earth's curvature stays
    // (a drop of at most 9.8 units over 11180 on a 6371 km earth) and nothing is undefined.
    layer->SetBaseAltitude(0, false, context);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    vertices = Vertices(Sheet(layer, context));
    for (const Vertex& v : vertices) {
        ASSERT_TRUE(std::isfinite(v.y));
        EXPECT_LE(v.y, 0);
        EXPECT_GT(v.y, -10);
    }
}

TEST_F(CirrusTest, AnInfiniteFadingLayerFadesTheVerticesTowardTheEdges)
{
    Start("cirrus-fade-falloff = 3\n");
    // Without the flag an infinite sheet, which has no edges in view, stays opaque everywhere.
    for (const Vertex& v : Vertices(Sheet(MakeSeeded(CIRRUS, true, false), context)))
        EXPECT_EQ(v.a, 1);
    const std::vector<Vertex> vertices = Vertices(Sheet(MakeSeeded(CIRRUS, true, true), context));
    EXPECT_FLOAT_EQ(vertices[55].a, 1.0f);
    EXPECT_NEAR(vertices[0].a, std::exp(-3 * std::pow(2.0, 1.5)), 1e-6);  // float exp
    // (row 5, column 0): r = 1.
    EXPECT_NEAR(vertices[50].a, std::exp(-3.0), 1e-6);
}

TEST_F(CirrusTest, ApplyColorRecolorsTheSheetOnceForEachNewColour)
{
    Start("cirrus-fade-falloff = 3\n");
    for (CloudTypes type : {CIRRUS, CIRROCUMULUS}) {
        CirrusFamilyCloud* sheet = Sheet(MakeSeeded(type, true, true), context);
        ASSERT_NE(sheet, nullptr) << type;
        sheet->ApplyColor(Color(0.5f, 0.25f, 1.0f, 0.8f));
        std::vector<Vertex> vertices = Vertices(sheet);
        EXPECT_FLOAT_EQ(vertices[55].r, 0.5f) << type;
        EXPECT_FLOAT_EQ(vertices[55].b, 1.0f) << type;
        EXPECT_FLOAT_EQ(vertices[55].a, 0.8f) << type;
        EXPECT_NEAR(vertices[0].a, 0.8 * std::exp(-3 * std::pow(2.0, 1.5)), 1e-6) << type;
        // The same r, g, b with another alpha changes nothing.
        sheet->ApplyColor(Color(0.5f, 0.25f, 1.0f, 0.1f));
        EXPECT_FLOAT_EQ(Vertices(sheet)[55].a, 0.8f) << type;
        EXPECT_FLOAT_EQ(sheet->GetAppliedColor().a, 0.8f) << type;
    }
    // A sheet without vertices remembers nothing, so the colour is applied once it can be.
    CirrusCloud unbuilt(nullptr, 0.5);
    unbuilt.ApplyColor(Color(1, 1, 1, 1));
    EXPECT_EQ(unbuilt.GetAppliedColor().r, 0.0f);
}

TEST_F(CirrusTest, NamedBuffersCarryTheirSheetsNames)
{
    Start("enable-renderer-object-names = true\n");
    struct Case {
        CloudTypes type;
        const char* vertexName;
        const char* indexName;
    };
    for (const Case& c : {Case{CIRRUS, "CirrusCloud::VertexBuffer", "CirrusCloud::IndexBuffer"},
                          Case{CIRROCUMULUS, "CirroCumulusCloud::VertexBuffer", "CirroCumulusCloud::IndexBuffer"},
                          Case{CIRROSTRATUS, "CirroStratusCloud::VertexBuffer", "CirroStratussCloud::IndexBuffer"}}) {
        SCOPED_TRACE(c.vertexName);
        const size_t from = log.calls.size();
        MakeSeeded(c.type);
        std::vector<std::string> names;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == "AllocateVertexBuffer" || log.calls[i].name == "AllocateIndexBuffer")
                names.push_back(log.calls[i].args.at(1));
        EXPECT_EQ(names, (std::vector<std::string>{c.vertexName, c.indexName}));
    }
}

TEST_F(CirrusTest, ShadingMixesTheLightAndAmbientColoursByExtinctionAndAlbedo)
{
    Start("cirrus-extinction = 0.5\ncirrus-albedo = 0.25\n");
    CirrusFamilyCloud* sheet = Sheet(MakeSeeded(CIRRUS), context);
    context->GetMetaballRenderingParameters()->SetAmbientColor(Color(0.4f, 0.8f, 0.2f, 0.5f));
    EXPECT_TRUE(
        sheet->Draw(0, Vector3(), Vector3(0, 1, 0), Color(1, 0.5f, 2, 0.25f), false, nullptr, false, nullptr, context));
    const Color lit = sheet->GetLitColor();
    EXPECT_FLOAT_EQ(lit.r, 0.6f);
    EXPECT_FLOAT_EQ(lit.g, 0.45f);
    EXPECT_FLOAT_EQ(lit.b, 1.0f);  // 1.05 held at 1 without HDR
    EXPECT_FLOAT_EQ(lit.a, 0.75f);
}

TEST_F(CirrusTest, TheSortDepthIsWhereTheViewRayMeetsTheSheet)
{
    Start();
    CirrusFamilyCloud* sheet = Sheet(MakeSeeded(CIRRUS), context);
    context->SetSortByScreenDepth(false);
    const Camera* camera = context->GetCamera();
    const Matrix4 identity;
    struct Case {
        Vector3 from, to;
        double distance;
    };
    // The sheet lies at y = 8000 (identity basis).
    for (const Case& c : {Case{{0, 0, 0}, {0, 1, 0}, 8000}, Case{{0, 9000, 0}, {0, 8000, 0}, 1000},
                          Case{{0, 0, 0}, {3, 4, 0}, 10000}, Case{{0, 0, 0}, {1, 0, 0}, 1000000},
                          Case{{0, 0, 0}, {0, -1, 0}, 1000000}, Case{{0, 9000, 0}, {0, 9500, 0}, 1000000}}) {
        EXPECT_NEAR(sheet->GetDistance(c.from, c.to, identity, false, camera, context), c.distance, 1e-6)
            << c.from.y << " toward " << c.to.x << "," << c.to.y;
    }
    // By screen depth: the view-space z of the hit (identity modelview), negated on request.
    context->SetSortByScreenDepth(true);
    EXPECT_NEAR(sheet->GetDistance({0, 0, 0}, {0, 1, 0}, identity, true, camera, context), 0, 1e-9);
    EXPECT_NEAR(sheet->GetDistance({0, 0, 0}, {0, 1, -1}, identity, true, camera, context), 8000, 1e-6);
}

TEST_F(CirrusTest, TheSheetIsDrawnOnlyFromOutsideTheSlabAndNeverIntoAShadowMap)
{
    Start();
    CloudLayer* layer = MakeSeeded(CIRRUS);
    CirrusFamilyCloud* sheet = Sheet(layer, context);
    Camera* camera = context->GetCamera();
    struct Case {
        Vector3 position;
        bool drawn;
    };
    // The slab: 8000 .. 8500 over x in [-10000, 10000], z in [-5000, 5000].
    for (const Case& c : {Case{{0, 100, 0}, true}, Case{{0, 8000, 0}, true}, Case{{0, 8250, 0}, false},
                          Case{{0, 8500, 0}, true}, Case{{0, 9000, 0}, true}, Case{{10001, 8250, 0}, true},
                          Case{{0, 8250, -5001}, true}, Case{{10000, 8250, 5000}, false}}) {
        PlaceCamera(c.position);
        const size_t before = Strips();
        sheet->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
        EXPECT_EQ(Strips() - before, c.drawn ? 1u : 0u) << c.position.x << " " << c.position.y << " " << c.position.z;
    }
    PlaceCamera({0, 100, 0});
    context->CreateShadowMap(atmosphere.get());
    ASSERT_NE(context->GetShadowMap(), nullptr);
    context->GetShadowMap()->SetRendering(true);
    size_t before = Strips();
    sheet->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
    EXPECT_EQ(Strips(), before);
    context->GetShadowMap()->SetRendering(false);
    sheet->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
    EXPECT_EQ(Strips(), before + 1);
}

TEST_F(CirrusTest, EachSheetSetsItsConstantsInItsOwnWay)
{
    for (const char* name : {"nb_outputScale", "nb_modelView", "nb_modelViewProj", "nb_fogColorAndDensity",
                             "nb_lightingColor", "nb_textureOffset", "nb_lightDirection", "nb_directColor"})
        log.constantLocations[name] = static_cast<int>(log.constantLocations.size());
    // On OpenGL (5) and Vulkan (7) every sheet moves the constant ring on and sets its eight
    // constants by location inside one batch.
    for (int rendererType : {5, 7}) {
        atmosphere = std::make_unique<Atmosphere>();
        ASSERT_EQ(atmosphere->Initialize(rendererType, Folder("x = 1\n").c_str(), true, &log), 0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        PlaceCamera({0, 100, 0});
        for (CloudTypes type : {CIRRUS, CIRROCUMULUS, CIRROSTRATUS}) {
            SCOPED_TRACE(std::to_string(rendererType) + " " + std::to_string(type));
            CirrusFamilyCloud* sheet = Sheet(MakeSeeded(type), context);
            const size_t from = log.calls.size();
            sheet->DrawBlendedObject(atmosphere.get(), context->GetCamera(), context->GetCamera(), nullptr, nullptr, 0,
                                     context);
            std::map<std::string, size_t> counts;
            for (size_t i = from; i < log.calls.size(); ++i)
                ++counts[log.calls[i].name];
            EXPECT_EQ(counts["IncrementConstantBuffersOffset"], 1u);
            EXPECT_EQ(counts["PreConstantsSet"], 1u);
            EXPECT_EQ(counts["SetConstantVector4AtLocation"] + counts["SetConstantMatrix4AtLocation"], 8u);
            EXPECT_EQ(counts["SetConstantVector4"] + counts["SetConstantMatrix"], 0u);
            EXPECT_EQ(counts["DrawStrip"], 1u);
        }
        atmosphere.reset();
        log.Clear();
    }
}

// The program weighs the light's share of the sheet's colour by the ice crystals' forward
// scattering: it gets the direction toward the light in eye space with the asymmetry, and the
// light's share (light x extinction, alpha 1 without HDR).
TEST_F(CirrusTest, TheSheetHandsItsProgramTheLightInEyeSpaceAndTheLightsShare)
{
    const char* const names[] = {"nb_outputScale",   "nb_modelView",     "nb_modelViewProj",  "nb_fogColorAndDensity",
                                 "nb_lightingColor", "nb_textureOffset", "nb_lightDirection", "nb_directColor"};
    for (const char* name : names)
        log.constantLocations[name] = static_cast<int>(log.constantLocations.size());
    Start("cirrus-extinction = 0.5\n");
    CirrusFamilyCloud* sheet = Sheet(MakeSeeded(CIRRUS), context);
    ASSERT_NE(sheet, nullptr);
    Camera* camera = context->GetCamera();
    PlaceCamera({0, 100, 0});
    // A view turned 90 degrees about the vertical: world +x is the eye's -z (straight ahead).
    const double turned[16] = {0, 0, 1, 0, 0, 1, 0, -100, -1, 0, 0, 0, 0, 0, 0, 1};
    camera->SetModelviewMatrix(Matrix4(turned));
    ASSERT_TRUE(
        sheet->Draw(0, Vector3(), Vector3(3, 0, 0), Color(1, 0.5f, 0.25f, 1), false, nullptr, false, camera, context));
    const size_t from = log.calls.size();
    sheet->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
    auto constant = [&](int location) {
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == "SetConstantVector4AtLocation" &&
                std::find(log.calls[i].args.begin(), log.calls[i].args.end(), std::to_string(location)) !=
                    log.calls[i].args.end())
                return log.calls[i].values;
        return std::vector<double>();
    };
    const std::vector<double> direction = constant(6), direct = constant(7);
    ASSERT_EQ(direction.size(), 4u);
    ASSERT_EQ(direct.size(), 4u);
    EXPECT_NEAR(direction[0], 0, 1e-6);
    EXPECT_NEAR(direction[1], 0, 1e-6);
    EXPECT_NEAR(direction[2], -1, 1e-6);
    EXPECT_NEAR(direction[3], 0.6, 1e-6);
    EXPECT_NEAR(direct[0], 0.5, 1e-6);
    EXPECT_NEAR(direct[1], 0.25, 1e-6);
    EXPECT_NEAR(direct[2], 0.125, 1e-6);
    EXPECT_EQ(direct[3], 1);
}

// The asymmetry of the forward scattering comes from "cirrus-phase-asymmetry", kept short of +-1
// (where the phase function turns into a spike); a value that is not a number keeps the built-in
// one.
TEST_F(CirrusTest, TheForwardScatteringsAsymmetryIsReadWithinBounds)
{
    const struct {
        const char* config;
        double asymmetry;
    } cases[] = {{"x = 1\n", 0.6},
                 {"cirrus-phase-asymmetry = 0\n", 0},
                 {"cirrus-phase-asymmetry = 0.8\n", 0.8},
                 {"cirrus-phase-asymmetry = -0.3\n", -0.3},
                 {"cirrus-phase-asymmetry = 3\n", 0.95},
                 {"cirrus-phase-asymmetry = -1\n", -0.95},
                 {"cirrus-phase-asymmetry = nan\n", 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Start(c.config);
        for (CloudTypes type : {CIRRUS, CIRROCUMULUS, CIRROSTRATUS}) {
            CirrusFamilyCloud* sheet = Sheet(MakeSeeded(type), context);
            ASSERT_NE(sheet, nullptr);
            EXPECT_DOUBLE_EQ(sheet->GetPhaseAsymmetry(), c.asymmetry) << type;
        }
    }
}

// The cirrocumulus texture keeps its cloudlets' size on any sheet: it repeats every
// "cirrocumulus-texture-size" metres, and on an infinite sheet the scroll that keeps the pattern
// over the ground counts in those repeats. The other sheets spread one copy over the sheet.
TEST_F(CirrusTest, TheCirrocumulusTextureRepeatsEveryTileAndScrollsOverTheGround)
{
    for (const char* name : {"nb_outputScale", "nb_modelView", "nb_modelViewProj", "nb_fogColorAndDensity",
                             "nb_lightingColor", "nb_textureOffset", "nb_lightDirection", "nb_directColor"})
        log.constantLocations[name] = static_cast<int>(log.constantLocations.size());
    Start("cirrus-round-earth = false\ncirrocumulus-texture-size = 2000\n");
    PlaceCamera({0, 100, 0});
    Camera* camera = context->GetCamera();
    struct Case {
        CloudTypes type;
        double repeatsU, repeatsV;  // over the 20000 x 10000 sheet
    };
    for (const Case& c : {Case{CIRROCUMULUS, 10, 5}, Case{CIRRUS, 1, 1}, Case{CIRROSTRATUS, 1, 1}}) {
        SCOPED_TRACE(c.type);
        CirrusFamilyCloud* sheet = Sheet(MakeSeeded(c.type, true, true), context);
        ASSERT_NE(sheet, nullptr);
        const std::vector<Vertex> vertices = Vertices(sheet);
        // Row 1, column 2 of the 10 x 10 grid.
        EXPECT_NEAR(vertices[12].u, c.repeatsU * 2 / 9, 1e-5);
        EXPECT_NEAR(vertices[12].v, c.repeatsV * 1 / 9, 1e-5);
        EXPECT_FLOAT_EQ(vertices[99].u, static_cast<float>(c.repeatsU));
        const CameraPosition at(Vector3(1300, 100, -700));
        const size_t from = log.calls.size();
        sheet->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, &at, 1, context);
        std::vector<double> offset;
        for (size_t i = from; i < log.calls.size() && offset.empty(); ++i)
            if (log.calls[i].name == "SetConstantVector4AtLocation" &&
                std::find(log.calls[i].args.begin(), log.calls[i].args.end(), "5") != log.calls[i].args.end())
                offset = log.calls[i].values;
        ASSERT_EQ(offset.size(), 4u);
        EXPECT_NEAR(offset[0], std::fmod(1300 * c.repeatsU / 20000, 1.0), 1e-6);
        EXPECT_NEAR(offset[1], std::fmod(700 * c.repeatsV / 10000, 1.0), 1e-6);
    }
}
TEST_F(CirrusTest, FogFillsTheSlabFromTheLitVeilAtTheTopToTheBillboardFogAtTheBase)
{
    Start("cirrus-fog-red = 0.5\ncirrus-fog-green = 0.25\ncirrus-fog-blue = 1\ncirrus-fog-density = 0.01\n");
    CloudLayer* layer = MakeSeeded(CIRROSTRATUS);
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    const Color below(0.2f, 0.4f, 0.6f, 1);
    struct Case {
        double y;
        bool fogged;
        double t;  // 0 at the top, 1 at the base
    };
    for (const Case& c : {Case{7999, false, 0}, Case{8000, true, 1}, Case{8500, true, 0}, Case{8375, true, 0.25},
                          Case{8501, false, 0}}) {
        SCOPED_TRACE(c.y);
        billboard->SetFogColor(below);
        billboard->SetFogDensity(0);
        PlaceCamera({0, c.y, 0});
        layer->ProcessAtmosphericEffects(nullptr, atmosphere.get(), context->GetCamera(), context);
        EXPECT_EQ(billboard->GetFogDensity(), c.fogged ? 0.01 : 0);
        if (!c.fogged)
            continue;
        // Without a sky the light is white (luminance 1).
        const Color fog = billboard->GetFogColor();
        EXPECT_NEAR(fog.r, (1 - c.t) * 0.5 + c.t * 0.2, 1e-6);
        EXPECT_NEAR(fog.g, (1 - c.t) * 0.25 + c.t * 0.4, 1e-6);
        EXPECT_NEAR(fog.b, (1 - c.t) * 1.0 + c.t * 0.6, 1e-6);
        EXPECT_TRUE(renderer->GetFogEnabled());
    }
    // A layer without thickness, or disabled, makes no fog.
    layer->SetThickness(0);
    billboard->SetFogDensity(0);
    PlaceCamera({0, 8000, 0});
    layer->ProcessAtmosphericEffects(nullptr, atmosphere.get(), context->GetCamera(), context);
    EXPECT_EQ(billboard->GetFogDensity(), 0);
}

}  // namespace
