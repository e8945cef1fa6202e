// A small cumulus cloud in a daytime sky, drawn by whole frames over the built OpenGL renderer
// library (llvmpipe) with the shipped resources: one mediocris cloud grown from the shipped
// settings, lit from the side by the sun, its voxels sorted, compiled into batches and drawn with
// the billboard program; it whitens the sky where it stands, and the picture matches its golden.
//
// The same cloud is also lit by reading back the light's view ("cumulus-lighting-quick-and-dirty"
// off): its voxels are drawn into a render target seen from the sun, nearest to the sun first, and
// each takes the light left at its centre, so the voxels the others shade come out darker.
//
// The goldens are tests/render/golden/opengl/cumulus-day.png and cumulus-read-back-day.png; after a
// change that is meant to alter a picture (the cloud's growth, lighting or the billboard program),
// look at the written <name>-actual.png and accept it with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir <build> -R CumulusPicture
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector3.h>

#include "billboards/BillboardRenderer.h"
#include "clouds/CumulusCloud.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/CumulusCloudLayer.h"
#include "clouds/Voxel.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "sky/Sky.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using CumulusGL = NimbaraTest::CloudPictureTest;

// A clock that stands still: the puffs spin with the time the batches draw at, so the picture is
// only repeatable on a fixed clock.
class StillTimer : public Nimbara::MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 10000; }
};

class CumulusPicture : public CumulusGL
{
protected:
    void SetUp() override
    {
        CumulusGL::SetUp();
        if (atmosphere)
            atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    }

    // Mean of (red + green + blue) / 3 minus blue over the middle 17 x 17 pixels: near 0 for white
    // cloud, negative for blue sky (8-bit steps).
    double CentreWhiteness(const std::vector<uint8_t>& rgba) const
    {
        double sum = 0;
        int count = 0;
        for (int y = height / 2 - 8; y <= height / 2 + 8; ++y)
            for (int x = width / 2 - 8; x <= width / 2 + 8; ++x) {
                const uint8_t* p = PixelOf(rgba, x, y);
                sum += (p[0] + p[1] + p[2]) / 3.0 - p[2];
                ++count;
            }
        return sum / count;
    }

    // An empty mediocris layer 20 km square with its base at 1500 m, then one cloud 2 km wide and
    // deep and 1 km tall, 3.5 km ahead: about 20 to 35 degrees up, in the middle of the view.
    // The cloud's shape and puffs come from the process-wide generator, which the sky and the
    // layer set-up have drawn from before: a fixed seed makes them repeatable. Null (and a failed
    // test) when it cannot be made.
    Nimbara::CumulusCloud* AddTheCloud()
    {
        atmosphere->GetRandomNumberGenerator()->SetSeed(1);
        Nimbara::CloudLayer* layer = AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, 20000, 1500, 1000, 0.0);
        if (!layer)
            return nullptr;
        EXPECT_TRUE(
            layer->AddCloudAt(*atmosphere, Nimbara::Vector3(0, 0, -3500), Nimbara::Vector3(2000, 1000, 2000), context));
        EXPECT_EQ(layer->GetClouds(context).size(), 1u);
        if (layer->GetClouds(context).empty())
            return nullptr;
        return dynamic_cast<Nimbara::CumulusCloud*>(layer->GetClouds(context).front());
    }

    // Outlives the atmosphere, which the fixture ends in TearDown.
    StillTimer timer;
};

TEST_F(CumulusPicture, ALitCumulusCloudWhitensTheSkyAndMatchesItsGolden)
{
    // The sun 40 degrees up in the east, to the right of the view, so the cloud is lit from the side.
    const double pi = 3.14159265358979323846;
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(40 * pi / 180, 90 * pi / 180);
    const std::vector<uint8_t> clear = Draw();
    Nimbara::CumulusCloud* cloud = AddTheCloud();
    ASSERT_NE(cloud, nullptr);

    const std::vector<uint8_t> picture = Draw();
    ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 4);
    // The cloud was lit, compiled and drawn.
    EXPECT_FALSE(cloud->GetVisibleVoxels().empty());
    ASSERT_NE(cloud->GetQuadBatches(), nullptr);
    EXPECT_FALSE(cloud->GetQuadBatches()->GetBatches().empty());
    // White droplets over a blue sky.
    EXPECT_GT(CentreWhiteness(picture), CentreWhiteness(clear) + 5);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // transcendental functions of the sky, the phase function and the fog (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("cumulus-day", picture, {3, 0.01}), "");
}

TEST_F(CumulusPicture, ReadBackLightingDarkensTheVoxelsOthersShadeAndMatchesItsGolden)
{
    atmosphere->SetConfigOption("cumulus-lighting-quick-and-dirty", "false");
    // The sun 60 degrees up in the east: the light comes down through the cloud.
    const double pi = 3.14159265358979323846;
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(60 * pi / 180, 90 * pi / 180);
    const std::vector<uint8_t> clear = Draw();
    Nimbara::CumulusCloud* cloud = AddTheCloud();
    ASSERT_NE(cloud, nullptr);
    const std::vector<uint8_t> picture = Draw();
    ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 4);

    // The light each cloud voxel received per unit of its own scattering (its colour over its
    // optical depth), with its height.
    struct Lit {
        double height, light;
    };
    std::vector<Lit> lit;
    for (int x = 0; x < cloud->GetCellsX(); ++x)
        for (int z = 0; z < cloud->GetCellsZ(); ++z)
            for (int y = 0; y < cloud->GetCellsY(); ++y) {
                const Nimbara::Voxel* voxel = cloud->GetVoxel(x, z, y);
                if (voxel && voxel->HasFlag(Nimbara::Voxel::kCloud) && voxel->GetOpticalDepth() > 0)
                    lit.push_back(
                        {voxel->GetWorldPosition().y, voxel->GetMetaballColor().r / voxel->GetOpticalDepth()});
            }
    ASSERT_GT(lit.size(), 30u);
    std::sort(lit.begin(), lit.end(), [](const Lit& a, const Lit& b) { return a.height < b.height; });
    const auto mean = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += lit[i].light;
        return sum / static_cast<double>(to - from);
    };
    const size_t third = lit.size() / 3;
    const double base = mean(0, third), top = mean(lit.size() - third, lit.size());
    const auto [darkest, brightest] =
        std::minmax_element(lit.begin(), lit.end(), [](const Lit& a, const Lit& b) { return a.light < b.light; });
    // Read-back light: none is negative, the top faces the sun, the base lies in the cloud's shade,
    // and some voxel sits behind enough cloud to get less than half of the brightest one's light.
    EXPECT_GE(darkest->light, 0);
    EXPECT_GT(top, 1.5 * base) << "top " << top << ", base " << base;
    EXPECT_LT(darkest->light, 0.5 * brightest->light);
    // Still a cloud over the sky, lit on top and grey below: in each column through it, the top
    // cloud pixel is brighter than the bottom one (cloud pixels are the grey ones above the
    // ground, blue minus red under 25 steps).
    EXPECT_GT(CentreWhiteness(picture), CentreWhiteness(clear) + 5);
    double topSum = 0, bottomSum = 0;
    int columns = 0;
    for (int x = 0; x < width; ++x) {
        int lowest = -1, highest = -1;
        for (int y = height / 3; y < height; ++y) {
            const uint8_t* p = PixelOf(picture, x, y);
            if (p[2] - p[0] < 25) {
                lowest = lowest < 0 ? y : lowest;
                highest = y;
            }
        }
        if (lowest < 0 || highest - lowest < 4)
            continue;
        const auto grey = [&](int y) {
            const uint8_t* p = PixelOf(picture, x, y);
            return (p[0] + p[1] + p[2]) / 3.0;
        };
        topSum += grey(highest);
        bottomSum += grey(lowest);
        ++columns;
    }
    ASSERT_GT(columns, 8);
    EXPECT_GT(topSum / columns, bottomSum / columns + 10);
    EXPECT_EQ(CompareTargetWithGolden("cumulus-read-back-day", picture, {3, 0.01}), "");
}

// A dense layer draws its puffs darker, by g = 1 - darkening x density^3 (the shipped darkening
// 0.1: 0.9 at density 1 against 1 at density 0). Where the cloud covers the sky the pixels take the
// puffs' light times g plus the sky they let through, so they darken by at least half of 1 - g.
TEST_F(CumulusPicture, ADenseLayerDrawsItsPuffsDarker)
{
    const Nimbara::CumulusCloudRenderingParameters* parameters = context->GetCumulusCloudRenderingParameters();
    ASSERT_NE(parameters, nullptr);
    ASSERT_TRUE(parameters->GetDarkenWithDensity());
    const double darkening = parameters->GetDensityDarkening();
    ASSERT_GT(darkening, 0.05);
    const double pi = 3.14159265358979323846;
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(40 * pi / 180, 90 * pi / 180);
    const std::vector<uint8_t> clear = Draw();
    Nimbara::CumulusCloud* cloud = AddTheCloud();
    ASSERT_NE(cloud, nullptr);
    ASSERT_NE(cloud->GetLayer(), nullptr);

    std::vector<uint8_t> pictures[2];
    for (int dense : {0, 1}) {
        cloud->GetLayer()->SetDensity(dense);
        cloud->InvalidateLighting(context);
        pictures[dense] = Draw();
    }
    // The pixels the cloud of the thin layer covers, and their summed channels in both pictures.
    int covered = 0;
    double sums[2] = {0, 0};
    for (size_t p = 0; p + 3 < clear.size(); p += 4) {
        int change = 0;
        for (int c = 0; c < 3; ++c)
            change += std::abs(pictures[0][p + c] - clear[p + c]);
        if (change <= 30)
            continue;
        ++covered;
        for (int i = 0; i < 2; ++i)
            sums[i] += pictures[i][p] + pictures[i][p + 1] + pictures[i][p + 2];
    }
    ASSERT_GT(covered, 50);
    EXPECT_LT(sums[1], (1 - darkening / 2) * sums[0]) << "the dense layer's puffs are not darker";
}

// After the read-back lighting pass the layer's shadow texture holds what the light saw: white
// with a white frame, one grey where the cloud stood in the light's way, and that grey lies where
// the layer's shadow transform puts the cloud.
TEST_F(CumulusPicture, ReadBackLightingLeavesTheCloudsShadowInTheLayersTexture)
{
    atmosphere->SetConfigOption("cumulus-lighting-quick-and-dirty", "false");
    const double pi = 3.14159265358979323846;
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(60 * pi / 180, 90 * pi / 180);
    Nimbara::CumulusCloud* cloud = AddTheCloud();
    ASSERT_NE(cloud, nullptr);
    auto* layer = dynamic_cast<Nimbara::CumulusCloudLayer*>(cloud->GetLayer());
    ASSERT_NE(layer, nullptr);
    layer->GenerateShadowMaps(true);
    Draw();

    Nimbara::CumulusCloudLayerTcsUserData* record = layer->GetCumulusTcsUserData(context);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->luminanceTexture, nullptr);
    const int n = record->luminanceTextureSize;
    ASSERT_EQ(n, 512);
    void* native = context->GetRendererIfCreated()->GetNativeTexture(record->luminanceTexture);
    ASSERT_NE(native, nullptr);
    std::vector<uint8_t> texels(static_cast<size_t>(n) * n * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<uintptr_t>(native)));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    double greyCount = 0, greyX = 0, greyY = 0;
    int others = 0, frameShaded = 0;
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) {
            const uint8_t* t = &texels[(static_cast<size_t>(row) * n + column) * 4];
            const bool frame = row == 0 || column == 0 || row == n - 1 || column == n - 1;
            if (t[0] == 128 && t[1] == 128 && t[2] == 128 && t[3] == 255) {
                greyCount += 1;
                greyX += column + 0.5;
                greyY += row + 0.5;
                frameShaded += frame ? 1 : 0;
            } else if (!(t[0] == 255 && t[1] == 255 && t[2] == 255 && t[3] == 255)) {
                ++others;
            }
        }
    EXPECT_EQ(others, 0) << "only white and the shadow's grey";
    EXPECT_EQ(frameShaded, 0);
    // A cloud 2 km across in a view 28 km across: a patch some 36 texels wide.
    EXPECT_GT(greyCount, 200);
    EXPECT_LT(greyCount, 0.05 * n * n);
    ASSERT_GT(greyCount, 0);

    double matrix[16] = {};
    ASSERT_TRUE(layer->BindShadowMap(0, matrix, context));
    const Nimbara::Vector3 middle = cloud->GetWorldPosition(context) + Nimbara::Vector3(0, 500, 0);
    const Nimbara::Vector3 uv = Nimbara::Matrix4(matrix) * middle;
    EXPECT_NEAR(greyX / greyCount, uv.x * n, 5);
    EXPECT_NEAR(greyY / greyCount, uv.y * n, 5);
}

}  // namespace
