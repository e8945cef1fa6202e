// The stratus layer and its deck: the texture frames made from the greyscale image, the deck's
// grid and patches, precipitation and inside-cloud queries, the overcast under an infinite deck,
// the fog inside and just under the deck, which surfaces the deck draws from where, and
// reseeding on restore. Layers run in atmospheres initialised on the recording fake renderer.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"

#include "clouds/BillboardRenderingParameters.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/StratusCloud.h"
#include "clouds/StratusCloudLayer.h"
#include "core/Camera.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "sky/Sky.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

using namespace Nimbara;

namespace {

// An uncompressed 8-bit greyscale TGA of width x height pixels, all `value`, rows from the top.
std::string GreyTga(int width, int height, unsigned char value)
{
    std::string bytes(18, '\0');
    bytes[2] = 3;
    bytes[12] = static_cast<char>(width & 0xff);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xff);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 8;
    bytes[17] = 0x20;
    bytes.append(static_cast<size_t>(width) * height, static_cast<char>(value));
    return bytes;
}

const char* const kConfig = "stratus-deck-width = 200000\n"
                            "stratus-deck-height = 200000\n"
                            "stratus-scud-thickness = 100\n"
                            "stratus-max-optical-thickness = 500\n"
                            "stratus-fog-red = 0.8\nstratus-fog-green = 0.8\nstratus-fog-blue = 0.8\n"
                            "stratus-fog-density = 0.02\n"
                            "stratus-light-fog = false\n";

class StratusTest : public NimbaraTest::FrameTest
{
protected:
    // An atmosphere whose resource folder holds a uniform mid-grey "stratus.tga".
    void StartWithImage()
    {
        folder.Write("stratus.tga", GreyTga(8, 8, 128));
        Start(kConfig);
    }

    // A stratus layer of the factory, added to the conditions (which own it), with its base at
    // 1000 and thickness 500.
    StratusCloudLayer* NewLayer(bool infinite, double width, double density)
    {
        CloudLayer* made = CloudLayerFactory::Create(STRATUS, atmosphere.get());
        auto* layer = dynamic_cast<StratusCloudLayer*>(made);
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        layer->SetIsInfinite(infinite);
        layer->SetBaseWidth(width);
        layer->SetBaseLength(width);
        layer->SetThickness(500);
        layer->SetDensity(density);
        layer->SetBaseAltitude(1000, false, context);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }

    // Puts the default context's camera at the world position with the identity basis.
    void PlaceCamera(const Vector3& position) { NimbaraTest::PlaceCameraAt(*context->GetCamera(), position); }
};

TEST_F(StratusTest, TheFactoryMakesAStratusLayerWithItsOwnAlpha)
{
    Start(kConfig);
    StratusCloudLayer* layer = NewLayer(false, 20000, 0.5);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetCloudType(), STRATUS);
    EXPECT_DOUBLE_EQ(layer->GetAlpha(), 0.95);
    EXPECT_DOUBLE_EQ(layer->GetBulgyExponent(), 0.6);
}

TEST(StratusSeeding, FailsBeforeTheAtmosphereIsInitialised)
{
    Atmosphere atmosphere;
    StratusCloudLayer layer(&atmosphere);
    EXPECT_FALSE(layer.SeedClouds(atmosphere, nullptr));
    EXPECT_EQ(layer.GetDeck(), nullptr);
}

// Grid: n = trunc(50 / 200000 x width) vertices per side; a finite deck has nine patches, an
// infinite one only the centre, spanning one extra line on every side.
TEST_F(StratusTest, DeckGridCountsFollowTheDeckSize)
{
    StartWithImage();
    struct Case {
        bool infinite;
        double width;
        int perSide;
        int patches;
    } cases[] = {{false, 20000, 5, 4}, {false, 2000, 0, 0}, {false, 200000, 50, 9}, {true, 0, 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        StratusCloudLayer* layer = NewLayer(c.infinite, c.width, 0.5);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        StratusCloud* deck = layer->GetDeck();
        ASSERT_NE(deck, nullptr);
        EXPECT_EQ(layer->GetClouds(context).size(), 1u);
        EXPECT_EQ(deck->GetVerticesPerSide(), c.perSide);
        int patches = 0;
        for (int p = 0; p < StratusCloud::kPatches; ++p) {
            // A patch is drawn when it has vertices, strips over both surfaces and a texture.
            if (!deck->GetPatchVertexBuffer(p) || !deck->GetTopIndexBuffer(p))
                continue;
            ++patches;
            EXPECT_NE(deck->GetBottomIndexBuffer(p), nullptr);
            EXPECT_NE(deck->GetPatchTexture(p), nullptr);
        }
        EXPECT_EQ(patches, c.patches);
        if (c.infinite) {
            const int side = c.perSide + 2;
            ASSERT_NE(deck->GetPatchVertexBuffer(0), nullptr);
            EXPECT_EQ(deck->GetPatchVertexBuffer(0)->GetCount(), 2 * side * side);
            EXPECT_EQ(deck->GetTopIndexBuffer(0)->GetCount(), (2 * side + 2) * (side - 1));
            EXPECT_EQ(deck->GetEdgeCellsX(), 0);
        }
        if (c.width == 200000) {
            // 10 tiles over 49 cells: edge strips of 1 + trunc(4.9) = 5 vertices; the centre holds
            // 50 - 10 + 2 = 42 columns and rows.
            EXPECT_EQ(deck->GetEdgeCellsX(), 5);
            EXPECT_EQ(deck->GetPatchVertexBuffer(0)->GetCount(), 2 * 42 * 42);
            EXPECT_EQ(deck->GetPatchVertexBuffer(5)->GetCount(), 2 * 5 * 5);
            EXPECT_EQ(deck->GetTopIndexBuffer(1)->GetCount(), (2 * 5 + 2) * (42 - 1));
            EXPECT_DOUBLE_EQ(deck->GetTileSizeX(), 20000);
        }
    }
}

// Texture frames of a uniform image, p = 0 (black) or 1 (white), thickness 500, scud 100.
TEST(StratusTextureData, FramesRepeatFlagsAndShapedBytes)
{
    const unsigned char black[15] = {};
    StratusTextureData::Settings settings;
    settings.density = 1;
    settings.scudThickness = 100;
    settings.maxOpticalThickness = 500;
    settings.thickness = 500;
    settings.edgeU = 0.5;
    settings.edgeV = 0.5;

    // A non-square image (3 wide, 5 tall) is read row by row with its own width.
    StratusTextureData* finite = StratusTextureData::Build(black, 3, 5, settings);
    ASSERT_NE(finite, nullptr);
    ASSERT_EQ(finite->GetFrameCount(), 9);
    const int repeatX[9] = {1, 0, 0, 1, 1, 0, 0, 0, 0};
    const int repeatZ[9] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int f = 0; f < 9; ++f) {
        SCOPED_TRACE(f);
        const StratusTextureData::Frame* frame = finite->GetFrame(f);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->repeatX, repeatX[f]);
        EXPECT_EQ(frame->repeatZ, repeatZ[f]);
        EXPECT_EQ(frame->density.size(), 15u);
        EXPECT_EQ(frame->texels.size(), 30u);
    }
    EXPECT_EQ(finite->GetFrame(9), nullptr);
    // Solid deck, full coverage: p = (T - s)/T = 0.8, 0.8^0.6 = 0.87469 -> byte 223, both channels.
    EXPECT_EQ(finite->GetFrame(0)->density[7], 223);
    EXPECT_EQ(finite->GetFrame(0)->texels[14], 223);
    EXPECT_EQ(finite->GetFrame(0)->texels[15], 223);
    // The near-x frame has faded away entirely at the first column (e = 0) and not at the last.
    EXPECT_EQ(finite->GetFrame(1)->density[0], 0);
    EXPECT_EQ(finite->GetFrame(1)->density[2], 223);
    delete finite;

    // An infinite layer: one frame repeating both ways, offset by a = (T - s)/T = 0.8:
    // (0.87469 - 0.8) / 0.2 = 0.3735 -> byte 95.
    settings.infinite = true;
    StratusTextureData* infinite = StratusTextureData::Build(black, 3, 5, settings);
    ASSERT_NE(infinite, nullptr);
    ASSERT_EQ(infinite->GetFrameCount(), 1);
    EXPECT_EQ(infinite->GetFrame(0)->repeatX, 1);
    EXPECT_EQ(infinite->GetFrame(0)->repeatZ, 1);
    EXPECT_EQ(infinite->GetFrame(0)->density[4], 95);
    delete infinite;

    // Thin coverage: density 0.3^0.6 = 0.4856 coverage; a white pixel keeps (1 - 0.5144)/0.4856 = 1.
    const unsigned char white[4] = {255, 255, 255, 255};
    settings.density = 0.3;
    StratusTextureData* thin = StratusTextureData::Build(white, 2, 2, settings);
    ASSERT_NE(thin, nullptr);
    EXPECT_EQ(thin->GetFrame(0)->density[0], 255);
    delete thin;

    EXPECT_EQ(StratusTextureData::Build(nullptr, 2, 2, settings), nullptr);
    EXPECT_EQ(StratusTextureData::Build(white, 0, 2, settings), nullptr);
    EXPECT_EQ(StratusTextureData::Build(white, 2, -1, settings), nullptr);
}

TEST_F(StratusTest, PrecipitationFallsBelowTheBaseInsideTheRectangle)
{
    Start(kConfig);
    StratusCloudLayer* layer = NewLayer(false, 20000, 0.5);
    const Vector3 points[] = {{0, 0, 0}, {9000, 999, -9000}, {0, 1001, 0}, {11000, 0, 0}};
    EXPECT_FALSE(layer->HasPrecipitationAtPosition(0, 0, 0, context));  // no precipitation set
    layer->SetPrecipitation(1, 5, 0, 0, false);
    const bool expected[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(layer->HasPrecipitationAtPosition(points[i].x, points[i].y, points[i].z, context), expected[i]) << i;
}

TEST_F(StratusTest, InsideTheSlabWithTheDepthToTheNearerPlane)
{
    Start(kConfig);
    StratusCloudLayer* layer = NewLayer(false, 20000, 0.5);
    struct Case {
        Vector3 point;
        bool inside;
        double depth;
    } cases[] = {{{0, 1100, 0}, true, 100}, {{0, 1400, 0}, true, 100}, {{0, 1000, 0}, true, 0},
                 {{0, 999, 0}, false, 0},   {{0, 1501, 0}, false, 0},  {{10001, 1200, 0}, false, 0}};
    for (const Case& c : cases) {
        double depth = -1;
        EXPECT_EQ(layer->IsInsideCloud(c.point.x, c.point.y, c.point.z, context, &depth), c.inside) << c.point.y;
        EXPECT_DOUBLE_EQ(depth, c.depth);
    }
}

TEST_F(StratusTest, ADenseDeckOvercastsTheSkyOnlyUnderAnInfiniteDeck)
{
    Start(kConfig);
    Sky* sky = context->GetSky();
    ASSERT_NE(sky, nullptr);
    struct Case {
        bool infinite;
        double density;
        double cameraHeight;
        bool overcast;
    } cases[] = {{true, 0.6, 0, true}, {false, 0.6, 0, false}, {true, 0.4, 0, false}, {true, 0.6, 1600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infinite);
        sky->SetOvercast(false);
        PlaceCamera(Vector3(0, c.cameraHeight, 0));
        StratusCloudLayer* layer = NewLayer(c.infinite, 20000, c.density);
        layer->UpdateOvercast(sky, context->GetCamera(), context);
        EXPECT_EQ(sky->GetOvercast(), c.overcast);
        layer->SetEnabled(false, 0, context);
    }
}

// Fog: f = 1 inside the slab and 1 - m in the scud below the base, m = (base - y) / scud; the
// density is f x "stratus-fog-density" (0.02) while nothing denser is in force.
TEST_F(StratusTest, FogInsideAndJustUnderTheDeck)
{
    StartWithImage();
    StratusCloudLayer* layer = NewLayer(false, 20000, 0.5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    ASSERT_NE(billboard, nullptr);
    const struct {
        double height;
        double fog;
    } cases[] = {{1200, 0.02}, {950, 0.01}, {850, 0}, {20000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        billboard->SetFogDensity(0);
        PlaceCamera(Vector3(0, c.height, 0));
        layer->ProcessAtmosphericEffects(context->GetSky(), atmosphere.get(), context->GetCamera(), context);
        EXPECT_NEAR(billboard->GetFogDensity(), c.fog, 1e-9);
    }
    // A denser fog already in force stays.
    billboard->SetFogDensity(0.5);
    PlaceCamera(Vector3(0, 1200, 0));
    layer->ProcessAtmosphericEffects(context->GetSky(), atmosphere.get(), context->GetCamera(), context);
    EXPECT_DOUBLE_EQ(billboard->GetFogDensity(), 0.5);
}

// The top is drawn from above the top, the bottom from below the base; inside nothing is drawn.
TEST_F(StratusTest, TheSurfacesDrawnDependOnTheCameraHeight)
{
    StartWithImage();
    StratusCloudLayer* layer = NewLayer(false, 200000, 0.5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    StratusCloud* deck = layer->GetDeck();
    const struct {
        double height;
        size_t strips;
    } cases[] = {{5000, 9}, {0, 9}, {1200, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        PlaceCamera(Vector3(0, c.height, 0));
        const size_t before = log.Count("DrawStrip");
        deck->DrawBlendedObject(atmosphere.get(), context->GetCamera(), context->GetCamera(), nullptr, nullptr, 0,
                                context);
        EXPECT_EQ(log.Count("DrawStrip") - before, c.strips);
    }
}

TEST_F(StratusTest, RestoreReseedsTheDeckFromTheLayerSettings)
{
    StartWithImage();
    StratusCloudLayer* layer = NewLayer(false, 20000, 0.5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    layer->SetBaseWidth(200000);
    layer->SetBaseLength(200000);
    auto stream = [](int32_t count) {
        return std::istringstream(std::string(reinterpret_cast<const char*>(&count), sizeof(count)));
    };
    std::istringstream one = stream(1);
    ASSERT_TRUE(layer->RestoreClouds(*atmosphere, one, context));
    ASSERT_NE(layer->GetDeck(), nullptr);
    EXPECT_EQ(layer->GetDeck()->GetVerticesPerSide(), 50);
    EXPECT_EQ(layer->GetClouds(context).size(), 1u);

    std::istringstream two = stream(2), empty;
    EXPECT_FALSE(layer->RestoreClouds(*atmosphere, two, context));
    EXPECT_FALSE(layer->RestoreClouds(*atmosphere, empty, context));
}

// Grid settings that leave no span or no vertices build an empty deck instead of failing.
TEST_F(StratusTest, UnusableGridSettingsBuildNothing)
{
    for (const char* setting : {"stratus-scale-factor = 0\n", "stratus-grid-dimension = -5\n"}) {
        SCOPED_TRACE(setting);
        folder.Write("stratus.tga", GreyTga(8, 8, 128));
        Start(std::string(kConfig) + setting);
        StratusCloudLayer* layer = NewLayer(false, 200000, 0.5);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        EXPECT_EQ(layer->GetDeck()->GetVerticesPerSide(), 0);
        EXPECT_EQ(layer->GetDeck()->GetPatchVertexBuffer(0), nullptr);
        atmosphere.reset();
    }
}

// An infinite deck sorts by its planes: the distance along the ray toward the other object to the
// nearer of base (1000) and top (1500), 0 from inside, 1e6 when the ray meets neither plane.
TEST_F(StratusTest, AnInfiniteDeckSortsByTheDistanceToItsNearerPlane)
{
    Start(kConfig);
    context->SetSortByScreenDepth(false);
    StratusCloudLayer* layer = NewLayer(true, 0, 0.5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    StratusCloud* deck = layer->GetDeck();
    Camera* camera = context->GetCamera();
    const Matrix4 identity;
    const struct {
        Vector3 cameraPosition;
        Vector3 target;
        double distance;
    } cases[] = {{{0, 0, 0}, {0, 5000, 0}, 1000}, {{0, 2000, 0}, {0, 0, 0}, 500}, {{0, 0, 0}, {3000, 4000, 0}, 1250},
                 {{0, 1200, 0}, {0, 5000, 0}, 0}, {{0, 0, 0}, {5000, 0, 0}, 1e6}, {{0, 0, 0}, {0, -10, 0}, 1e6}};
    for (const auto& c : cases) {
        PlaceCamera(c.cameraPosition);
        EXPECT_NEAR(deck->GetDistance(c.cameraPosition, c.target, identity, false, camera, context), c.distance, 1e-6)
            << c.cameraPosition.y << " -> " << c.target.x << "," << c.target.y;
    }
}

}  // namespace
