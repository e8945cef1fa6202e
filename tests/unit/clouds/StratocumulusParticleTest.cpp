// The stratocumulus particle layer and its particle clouds: seeding puffs from the coverage image,
// the camera-swing recompile rule and its per-frame cap, back-to-front order of clouds and puffs,
// the layer's place among the translucent objects, wrapping, curvature, density fades, culling, the
// draw's renderer calls and the saved layer. Layers run in atmospheres initialised on the recording
// fake renderer.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"

#include "billboards/BillboardRenderer.h"
#include "clouds/BillboardRenderingParameters.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/MetaballRenderingParameters.h"
#include "clouds/StratocumulusParticleCloud.h"
#include "clouds/StratocumulusParticleCloudLayer.h"
#include "clouds/StratocumulusParticleCloudQuadCompilationOperation.h"
#include "clouds/StratocumulusPuff.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

constexpr double kPi = 3.14159265;

// An uncompressed 8-bit greyscale TGA of width x height pixels, stored as given (byte y x width + x).
std::string GreyTga(int width, int height, const std::vector<uint8_t>& pixels)
{
    std::string bytes(18, '\0');
    bytes[2] = 3;
    bytes[12] = static_cast<char>(width & 0xff);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xff);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 8;
    bytes.append(pixels.begin(), pixels.end());
    return bytes;
}

std::string UniformTga(int width, int height, uint8_t value)
{
    return GreyTga(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, value));
}

// Cells of 100 m, puffs spread 200 m vertically.
const char* const kConfig = "stratocumulus-particle-voxel-size = 100\n"
                            "stratocumulus-particle-base-height-variation = 200\n";

class StratocumulusParticleTest : public NimbaraTest::FrameTest
{
protected:
    void StartWith(const std::string& image, const std::string& extraConfig = "")
    {
        folder.Write("stratus.tga", image);
        Start(std::string(kConfig) + extraConfig);
    }

    // A factory layer handed to the conditions, base at 1000, 500 thick, centred on the origin.
    StratocumulusParticleCloudLayer* NewLayer(double width, double length, double density, bool seed = true)
    {
        auto* layer = dynamic_cast<StratocumulusParticleCloudLayer*>(
            CloudLayerFactory::Create(STRATOCUMULUS_PARTICLE, atmosphere.get()));
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        layer->SetBaseWidth(width);
        layer->SetBaseLength(length);
        layer->SetThickness(500);
        layer->SetDensity(density);
        layer->SetBaseAltitude(1000, false, context);
        if (seed) {
            EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
        }
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }

    std::vector<StratocumulusParticleCloud*>& Clouds(StratocumulusParticleCloudLayer* layer)
    {
        return layer->GetParticleUserData(context)->clouds;
    }

    Camera* CameraAt(const Vector3& position)
    {
        NimbaraTest::PlaceCameraAt(*context->GetCamera(), position);
        return context->GetCamera();
    }

    // Draws one particle cloud from the context camera; true when it rebuilt its quads.
    bool DrawCloud(StratocumulusParticleCloud* cloud)
    {
        Camera* camera = context->GetCamera();
        const size_t before = log.Count("LockIndexBuffer");
        EXPECT_TRUE(cloud->Draw(1, Matrix3(), Color(1, 1, 1, 1), atmosphere.get(), camera, camera,
                                BillboardMatrix(camera), context));
        return log.Count("LockIndexBuffer") > before;
    }
};

TEST_F(StratocumulusParticleTest, TheFactoryMakesTheParticleLayerWithItsSettings)
{
    Atmosphere::unitScale = 2;
    StartWith(UniformTga(4, 4, 0), "stratocumulus-particle-puff-gradient = 0.25\ncloud-light-change-angle = 60\n");
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 0.5, false);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetCloudType(), STRATOCUMULUS_PARTICLE);
    EXPECT_TRUE(layer->CullsAsWhole());
    EXPECT_TRUE(layer->HasMutex());
    // Lengths in metres are scaled where they are read.
    EXPECT_FLOAT_EQ(layer->GetVoxelSize(), 200);
    EXPECT_DOUBLE_EQ(layer->GetBaseHeightVariation(), 400);
    EXPECT_FLOAT_EQ(layer->GetPuffGradient(), 0.25f);
    EXPECT_NEAR(layer->GetLightChangeCosine(), 0.5, 1e-8);
    EXPECT_FLOAT_EQ(layer->GetVoxelFlattening(), 0.6f);
}

TEST(StratocumulusParticleSeeding, FailsBeforeTheAtmosphereIsInitialised)
{
    Atmosphere atmosphere;
    StratocumulusParticleCloudLayer layer(&atmosphere);
    EXPECT_FALSE(layer.SeedClouds(atmosphere, nullptr));
}

// Seeding refuses a missing image, and cell settings that would divide by zero or never end, and
// a refusal for the settings leaves the clouds it had.
TEST_F(StratocumulusParticleTest, SeedingFailsCleanlyWithoutImageOrWithCellSettingsThatAreNotPositive)
{
    StartWith(UniformTga(10, 5, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 500, 1);
    ASSERT_EQ(Clouds(layer).size(), 1u);
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"stratocumulus-particle-quad-size", "0"},
                 {"stratocumulus-particle-quad-size", "-3"},
                 {"stratocumulus-particle-voxel-size", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        Configuration::Set(c.key, c.value);
        StratocumulusParticleCloudLayer probe(atmosphere.get());
        probe.SetBaseWidth(1000);
        probe.SetBaseLength(500);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(probe.SeedClouds(*atmosphere, context));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("must be positive"), std::string::npos);
        Configuration::Set("stratocumulus-particle-quad-size", "10");
        Configuration::Set("stratocumulus-particle-voxel-size", "100");
        probe.ClearClouds(context);
        probe.DestroyContextUserData(context);
        probe.DestroyContextTcsUserData(context);
    }
    Configuration::Set("stratocumulus-particle-quad-size", "0");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(layer->SeedClouds(*atmosphere, context));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Clouds(layer).size(), 1u);
    Configuration::Set("stratocumulus-particle-quad-size", "10");

    // More cells than an int counts.
    layer->SetBaseWidth(1e12);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(layer->SeedClouds(*atmosphere, context));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too many cells"), std::string::npos);
    EXPECT_EQ(Clouds(layer).size(), 1u);
    layer->SetBaseWidth(1000);

    // Without the image the old clouds are gone and nothing new is made.
    std::filesystem::remove(folder.Path() + "stratus.tga");
    EXPECT_FALSE(layer->SeedClouds(*atmosphere, context));
    EXPECT_TRUE(Clouds(layer).empty());
}

// A layer 1000 x 500 of 100 m cells is 10 x 5 cells and, with 10 cells a side, one particle
// cloud; the image holds one byte per cell.
TEST_F(StratocumulusParticleTest, APuffPerCellBelowTheThresholdSizedAndFadedByItsValue)
{
    std::vector<uint8_t> pixels(50);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 37) % 256);
    pixels[7] = 0;
    pixels[8] = 126;
    pixels[9] = 127;
    StartWith(GreyTga(10, 5, pixels));
    // Density 0.5: threshold int(127.5) = 127.
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 500, 0.5);
    EXPECT_EQ(layer->GetCellsX(), 10);
    EXPECT_EQ(layer->GetCellsZ(), 5);
    ASSERT_EQ(Clouds(layer).size(), 1u);
    StratocumulusParticleCloud* cloud = Clouds(layer)[0];
    EXPECT_DOUBLE_EQ(cloud->GetQuadWidth(), 1000);
    EXPECT_NEAR(cloud->GetCentre().x, 100 * 5 - 500, 0.5);
    EXPECT_NEAR(cloud->GetCentre().z, 100 * 5 - 250, 0.5);

    int below = 0;
    for (uint8_t p : pixels)
        below += p < 127 ? 1 : 0;
    ASSERT_EQ(static_cast<int>(cloud->GetPuffs().size()), below);
    std::vector<int> seen(50, 0);
    for (const StratocumulusPuff* puff : cloud->GetPuffs()) {
        // Each puff lies in the first half of its cell sideways and within the height spread.
        const Vector3f& p = puff->GetWorldPosition();
        const int a = static_cast<int>(std::floor((p.x + 500) / 100));
        const int b = static_cast<int>(std::floor((p.z + 500) / 100));
        ASSERT_TRUE(a >= 0 && a < 10 && b >= 0 && b < 5) << p.x << " " << p.z;
        EXPECT_LT(p.x + 500 - a * 100, 50.0f);
        EXPECT_LE(std::fabs(p.y), 100.0f);
        const float u = static_cast<float>(a) / 10.0f, w = static_cast<float>(b) / 5.0f;
        const int value = pixels[static_cast<size_t>(static_cast<int>(5 * w)) * 10 + static_cast<int>(10 * u)];
        ++seen[static_cast<size_t>(b * 10 + a)];
        EXPECT_EQ(puff->GetImageValue(), value);
        EXPECT_NEAR(puff->GetOpacity(), SmoothStep(0, 0.5, (127.0 - value) / 127.0), 1e-6);
        EXPECT_FLOAT_EQ(puff->GetFade(), 1.0f);
        // Size max(1.5 cells, thickness - value / 255 x thickness x 0.2), radius half of it x 1.414.
        const double size = std::max(150.0, 500 - value / 255.0 * 500 * 0.2);
        EXPECT_NEAR(puff->GetRadius(), size * 0.5 * 1.414, 1e-3);
        EXPECT_TRUE(puff->GetAtlasCell() >= 1 && puff->GetAtlasCell() <= 16);
    }
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(seen[i], pixels[i] < 127 ? 1 : 0) << "cell " << i;
    // Value 0 saturates the step; 126 is just below the threshold, 127 is not below it.
    int zeros = 0, justBelow = 0;
    for (const StratocumulusPuff* puff : cloud->GetPuffs()) {
        EXPECT_NE(puff->GetImageValue(), 127);
        if (puff->GetImageValue() == 0) {
            ++zeros;
            EXPECT_FLOAT_EQ(puff->GetOpacity(), 1.0f);
        }
        if (puff->GetImageValue() == 126) {
            ++justBelow;
            EXPECT_LT(puff->GetOpacity(), 0.001f);
        }
    }
    EXPECT_GE(zeros, 2);
    EXPECT_EQ(justBelow, std::count(pixels.begin(), pixels.end(), 126));
}

TEST_F(StratocumulusParticleTest, DensityDecidesWhetherCellsGetPuffsButParticleCloudsAlwaysExist)
{
    StartWith(UniformTga(10, 5, 0));
    struct Case {
        double density;
        size_t puffs;
        float opacity;
    } cases[] = {{0, 0, 0}, {1, 50, 1}, {0.003, 0, 0}, {0.004, 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        StratocumulusParticleCloudLayer* layer = NewLayer(1000, 500, c.density);
        ASSERT_EQ(Clouds(layer).size(), 1u);
        const auto& puffs = Clouds(layer)[0]->GetPuffs();
        EXPECT_EQ(puffs.size(), c.puffs);
        if (!puffs.empty()) {
            EXPECT_FLOAT_EQ(puffs[0]->GetOpacity(), c.opacity);
        }
    }
}

// 25 x 10 cells in particle clouds of 10 x 10 cells: three clouds, the last one cut to the five
// columns the layer has.
TEST_F(StratocumulusParticleTest, CellsAreGroupedIntoSquareParticleClouds)
{
    StartWith(UniformTga(25, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(2500, 1000, 1);
    ASSERT_EQ(Clouds(layer).size(), 3u);
    const double centres[3] = {-750, 250, 1250};
    const size_t puffs[3] = {100, 100, 50};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        StratocumulusParticleCloud* cloud = Clouds(layer)[i];
        EXPECT_NEAR(cloud->GetCentre().x, centres[i], 0.5);
        EXPECT_NEAR(cloud->GetCentre().z, 0, 0.5);
        EXPECT_EQ(cloud->GetPuffs().size(), puffs[i]);
        // Hung from (layer x, adjusted base, layer z) and lifted by half the thickness.
        EXPECT_EQ(cloud->GetAnchor(), Vector3(0, 1000, 0));
        EXPECT_NEAR(cloud->GetWorldPosition().y, 1250, 1e-9);
        EXPECT_NEAR(cloud->GetWorldPosition().x, cloud->GetCentre().x, 1e-9);
    }
    // Reseeding replaces them.
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_EQ(Clouds(layer).size(), 3u);
}

// A particle cloud far wider than the layer visits only the cells the layer has: seeding a 10 x 5
// layer with two billion cells a side ends at once with its 50 puffs.
TEST_F(StratocumulusParticleTest, AQuadFarWiderThanTheLayerSeedsOnlyTheLayersCells)
{
    StartWith(UniformTga(10, 5, 0), "stratocumulus-particle-quad-size = 2000000000\n");
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 500, 1);
    ASSERT_EQ(Clouds(layer).size(), 1u);
    EXPECT_EQ(Clouds(layer)[0]->GetPuffs().size(), 50u);
}

// The culling box: half a cell past the patch sideways, from (spread + thickness) / 2 below the
// cloud's point to the same plus a whole thickness above it.
TEST_F(StratocumulusParticleTest, CullingBoxFrustumAndFog)
{
    StartWith(UniformTga(10, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
    StratocumulusParticleCloud* cloud = Clouds(layer)[0];
    const Vector3 p = cloud->GetWorldPosition();
    const Vector3* corners = cloud->GetCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].y, p.y - (100 + 250), 1e-9);
        EXPECT_NEAR(corners[i + 4].y, p.y + (100 + 250) + 500, 1e-9);
        EXPECT_NEAR(std::fabs(corners[i].x - p.x), 50 + 500, 1e-9);
        EXPECT_NEAR(std::fabs(corners[i].z - p.z), 50 + 500, 1e-9);
    }
    EXPECT_LT(corners[0].x, p.x);
    EXPECT_LT(corners[0].z, p.z);
    EXPECT_GT(corners[1].z, p.z);
    EXPECT_GT(corners[2].x, p.x);

    // The camera looks down -z: a cloud in front is kept, one behind it culled.
    Camera* camera = CameraAt(Vector3(0, 1250, 5000));
    EXPECT_FALSE(cloud->Cull(camera));
    CameraAt(Vector3(0, 1250, -5000));
    EXPECT_TRUE(cloud->Cull(camera));
    // Beyond the far plane (100 km) only while far culling is on.
    CameraAt(Vector3(0, 1250, 150000));
    EXPECT_TRUE(cloud->Cull(camera));
    atmosphere->SetFarCullingDisabled(true);
    EXPECT_FALSE(cloud->Cull(camera));
    atmosphere->SetFarCullingDisabled(false);
    // Fogged below the cull threshold.
    CameraAt(Vector3(0, 1250, 5000));
    context->GetBillboardRenderingParameters()->SetFogDensity(1.0 / 4000);
    EXPECT_TRUE(cloud->Cull(camera));
    context->GetBillboardRenderingParameters()->SetFogDensity(0);
    // The layer's culling pass culls each cloud with the view camera.
    CameraAt(Vector3(0, 1250, -5000));
    layer->DoCulling(camera, camera, context);
    EXPECT_TRUE(cloud->IsCulled());
    // A culled cloud draws nothing and keeps its batches.
    const size_t calls = log.calls.size();
    EXPECT_TRUE(cloud->Draw(1, Matrix3(), Color(1, 1, 1, 1), atmosphere.get(), camera, camera, BillboardMatrix(camera),
                            context));
    EXPECT_EQ(log.calls.size(), calls);
    EXPECT_EQ(cloud->GetQuadBatches(), nullptr);
}

// The camera swings around a cloud at the cloud's height, 5 km away. The first draw compiles
// (there are no quads yet); a second draw recompiles only past the 10 degree sort angle, a swing
// to (almost) the opposite side included: the puffs are seen the other way round from there.
TEST_F(StratocumulusParticleTest, ASwingRecompilesOnlyBeyondTheSortAngle)
{
    StartWith(UniformTga(10, 10, 0));
    struct Case {
        double degrees;
        bool recompiles;
    } cases[] = {{5, false}, {9.5, false}, {10.5, true}, {90, true}, {175, true}, {180, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
        StratocumulusParticleCloud* cloud = Clouds(layer)[0];
        const Vector3 centre = cloud->GetWorldPosition();
        CameraAt(centre + Vector3(0, 0, 5000));
        StratocumulusParticleCloud::ResetRecompileCount();
        EXPECT_TRUE(DrawCloud(cloud));
        ASSERT_NE(cloud->GetQuadBatches(), nullptr);
        EXPECT_FALSE(DrawCloud(cloud));
        const double a = c.degrees * kPi / 180;
        CameraAt(centre + Vector3(5000 * std::sin(a), 0, 5000 * std::cos(a)));
        StratocumulusParticleCloud::ResetRecompileCount();
        EXPECT_EQ(DrawCloud(cloud), c.recompiles);
        EXPECT_EQ(StratocumulusParticleCloud::GetRecompileCount(), c.recompiles ? 1 : 0);
        // Replayed from now on.
        EXPECT_FALSE(DrawCloud(cloud));
    }
}

// Two clouds swung by about 90 degrees in one frame: the frame's limit caps the swing recompiles
// across clouds; other causes (here SetDirty) are not capped.
TEST_F(StratocumulusParticleTest, SwingRecompilesAreCappedPerFrame)
{
    struct Case {
        const char* limit;
        int recompiles;
    } cases[] = {{"0", 0}, {"1", 1}, {"10", 2}};
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        if (!started) {
            StartWith(UniformTga(20, 10, 0));
            started = true;
        }
        Configuration::Set("stratocumulus-particle-recompile-frame-limit", c.limit);
        StratocumulusParticleCloudLayer* layer = NewLayer(2000, 1000, 1);
        ASSERT_EQ(Clouds(layer).size(), 2u);
        EXPECT_EQ(StratocumulusParticleCloud::GetRecompileFrameLimit(), std::atoi(c.limit));
        CameraAt(Vector3(0, 1250, 100000));
        for (StratocumulusParticleCloud* cloud : Clouds(layer))
            EXPECT_TRUE(DrawCloud(cloud));
        CameraAt(Vector3(100000, 1250, 0));
        StratocumulusParticleCloud::ResetRecompileCount();
        int recompiled = 0;
        for (StratocumulusParticleCloud* cloud : Clouds(layer))
            recompiled += DrawCloud(cloud) ? 1 : 0;
        EXPECT_EQ(recompiled, c.recompiles);
        for (StratocumulusParticleCloud* cloud : Clouds(layer)) {
            cloud->SetDirty();
            EXPECT_TRUE(DrawCloud(cloud));
        }
    }
    Configuration::Set("stratocumulus-particle-recompile-frame-limit", "10");
}

// The layer draws its clouds farthest first and each recompiled cloud orders its puffs the same
// way, from the camera position of the metaball parameters.
TEST_F(StratocumulusParticleTest, CloudsAndPuffsAreDrawnBackToFront)
{
    StartWith(UniformTga(30, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(3000, 1000, 1);
    ASSERT_EQ(Clouds(layer).size(), 3u);
    Camera* camera = CameraAt(Vector3(6000, 1250, 300));
    const size_t from = log.calls.size();
    layer->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
    const auto& clouds = Clouds(layer);
    for (size_t i = 1; i < clouds.size(); ++i)
        EXPECT_LT(clouds[i - 1]->GetWorldPosition().x, clouds[i]->GetWorldPosition().x);
    EXPECT_EQ(context->GetMetaballRenderingParameters()->GetCameraPosition(), camera->GetWorldPosition());

    // The modelview is moved to each cloud in that order and restored after it.
    std::vector<double> translations;
    for (size_t i = from; i < log.calls.size(); ++i)
        if (log.calls[i].name == "SetModelviewMatrix")
            translations.push_back(log.calls[i].values[3]);
    ASSERT_EQ(translations.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(translations[2 * i], clouds[i]->GetWorldPosition().x - 6000, 1e-6);
        EXPECT_NEAR(translations[2 * i + 1], -6000, 1e-6);
    }

    const Vector3 eye = camera->GetWorldPosition();
    for (StratocumulusParticleCloud* cloud : clouds) {
        double previous = 1e300;
        for (const StratocumulusPuff* puff : cloud->GetPuffs()) {
            const Vector3f& p = puff->GetWorldPosition();
            const double d = (Vector3(p.x, p.y, p.z) + cloud->GetWorldPosition() - eye).SquaredLength();
            EXPECT_LE(d, previous);
            previous = d;
        }
    }
}

// Infinite layers (and bounded ones with planar sorting forced) sort by where the view ray meets
// the base or top; other layers by the distance to their sort point. Base 1000, top 1500.
TEST_F(StratocumulusParticleTest, SortDistanceByPlaneHitOrBySortPoint)
{
    StartWith(UniformTga(10, 10, 0));
    StratocumulusParticleCloudLayer* infinite = NewLayer(1000, 1000, 1, false);
    infinite->SetIsInfinite(true);
    StratocumulusParticleCloudLayer* bounded = NewLayer(1000, 1000, 1, false);
    context->SetSortByScreenDepth(false);
    const Matrix4 identity;
    const double s = std::sqrt(0.5);
    struct Case {
        double cameraY;
        Vector3 ray;
        double expected;
    } cases[] = {
        {1200, {0, 1, 0}, 0},  // inside the band
        {0, {0, 1, 0}, 1000},  // up to the base
        {0, {0, s, -s}, 1000 * std::sqrt(2.0)},
        {0, {0, -1, 0}, 1e6},      // away from both planes
        {0, {0, 0, -1}, 1e6},      // parallel to them
        {3000, {0, -1, 0}, 1500},  // down to the top
        {3000, {0, 1, 0}, 1e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraY << " " << c.ray.y << " " << c.ray.z);
        const Vector3 eye(0, c.cameraY, 0);
        // A right-handed host: straight distances and misses are not negated.
        EXPECT_NEAR(infinite->GetDistance(eye, eye + c.ray, identity, true, context->GetCamera(), context), c.expected,
                    1e-6);
    }

    // Screen depth: the view-space z of the hit point, negated for a right-handed camera. The
    // modelview looks straight up (world up becomes view -z).
    context->SetSortByScreenDepth(true);
    Matrix4 lookUp;
    lookUp(1, 1) = 0;
    lookUp(1, 2) = 1;
    lookUp(2, 1) = -1;
    lookUp(2, 2) = 0;
    EXPECT_NEAR(infinite->GetDistance(Vector3(), Vector3(0, 1, 0), lookUp, true, context->GetCamera(), context), 1000,
                1e-6);
    EXPECT_NEAR(infinite->GetDistance(Vector3(), Vector3(0, -1, 0), lookUp, true, context->GetCamera(), context), 1e6,
                1e-6);
    context->SetSortByScreenDepth(false);

    // A bounded layer: the straight distance to its sort point (the base under a camera below it).
    const Vector3 eye(3000, 0, 0);
    EXPECT_NEAR(bounded->GetDistance(eye, eye + Vector3(0, 1, 0), identity, true, context->GetCamera(), context),
                std::sqrt(3000.0 * 3000 + 1000.0 * 1000), 1e-6);
    Configuration::Set("stratocumulus-force-planar-sort", "true");
    EXPECT_NEAR(bounded->GetDistance(eye, eye + Vector3(0, 1, 0), identity, true, context->GetCamera(), context), 1000,
                1e-6);
    Configuration::Set("stratocumulus-force-planar-sort", "false");
}

// A wrapping layer 3000 m square of 1000 m particle clouds: the wind carries the clouds 1600 m east;
// those past the east edge come back at the west edge, plus their width.
TEST_F(StratocumulusParticleTest, WrappingCloudsReenterAtTheOppositeEdge)
{
    StartWith(UniformTga(30, 30, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(3000, 3000, 1);
    layer->SetWrapping(true);
    ASSERT_EQ(Clouds(layer).size(), 9u);
    std::vector<double> before;
    for (StratocumulusParticleCloud* cloud : Clouds(layer))
        before.push_back(cloud->GetWorldPosition().x);
    layer->MoveClouds(1600, 0, 0, context);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(Clouds(layer)[i]->GetWorldPosition().x, before[i] + 1600, 1e-9);
    double east = 0, north = 0;
    layer->GetLayerPosition(east, north, context);
    EXPECT_EQ(east, 0);

    Camera* camera = context->GetCamera();
    layer->DoUpdates(false, atmosphere.get(), 0, camera, context);
    for (size_t i = 0; i < before.size(); ++i) {
        StratocumulusParticleCloud* cloud = Clouds(layer)[i];
        const double moved = before[i] + 1600;
        if (moved > 1500) {
            EXPECT_TRUE(cloud->GetNeedsPlacement());
            EXPECT_NEAR(cloud->GetCentre().x, -1500 + (moved - 1500) + 1000, 1e-9);
            EXPECT_EQ(cloud->GetAnchor(), Vector3(0, 0, 0));
        } else {
            EXPECT_FALSE(cloud->GetNeedsPlacement());
        }
    }
    // The next update hangs them from the layer again.
    layer->DoUpdates(false, atmosphere.get(), 0, camera, context);
    for (StratocumulusParticleCloud* cloud : Clouds(layer)) {
        EXPECT_FALSE(cloud->GetNeedsPlacement());
        EXPECT_GE(cloud->GetWorldPosition().x, -1500);
        EXPECT_LE(cloud->GetWorldPosition().x, 1500);
        EXPECT_NEAR(cloud->GetWorldPosition().y, 1250, 1e-9);
    }
}

// A cloud carried far outside comes back in one step, and a layer no longer than its clouds are
// wide does not wrap along its length (each crossing would move a cloud by nothing).
TEST_F(StratocumulusParticleTest, WrappingEndsForFarCloudsAndNarrowLayers)
{
    StartWith(UniformTga(30, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(3000, 1000, 1);
    layer->SetWrapping(true);
    layer->MoveClouds(1e12, 0, 0, context);
    layer->DoUpdates(false, atmosphere.get(), 0, context->GetCamera(), context);
    layer->DoUpdates(false, atmosphere.get(), 0, context->GetCamera(), context);
    for (StratocumulusParticleCloud* cloud : Clouds(layer)) {
        EXPECT_GE(cloud->GetWorldPosition().x, -1500);
        EXPECT_LE(cloud->GetWorldPosition().x, 1500);
    }
    const double z = Clouds(layer)[0]->GetWorldPosition().z;
    layer->MoveClouds(0, 0, 5000, context);
    layer->DoUpdates(false, atmosphere.get(), 0, context->GetCamera(), context);
    EXPECT_NEAR(Clouds(layer)[0]->GetWorldPosition().z, z + 5000, 1e-6);
}

// Curving toward the ground: base b = 1000 and half diagonal h give the sphere R = (b² + h²) / 2b;
// a cloud at horizontal distance d from the centre drops by R - sqrt(R² - d²) (times 1 - location
// altitude / b); drops of a unit or less are not applied.
TEST_F(StratocumulusParticleTest, CurvatureLowersDistantClouds)
{
    StartWith(UniformTga(30, 30, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(3000, 3000, 1);
    layer->SetCurveTowardGround(true);
    layer->DoUpdates(false, atmosphere.get(), 0, context->GetCamera(), context);
    const double h = std::sqrt(2 * 3000.0 * 3000) / 2;
    const double radius = (1000.0 * 1000 + h * h) / 2000;
    // Curving is scaled down by the share of the base altitude the viewer's location already has.
    const double factor = 1 - std::min(1.0, atmosphere->GetConditions()->GetLocation(context).GetAltitude() / 1000);
    for (StratocumulusParticleCloud* cloud : Clouds(layer)) {
        const Vector3& c = cloud->GetCentre();
        const double d2 = c.x * c.x + c.z * c.z;
        const double drop = (radius - std::sqrt(radius * radius - d2)) * factor;
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
        if (drop > 1) {
            EXPECT_NEAR(cloud->GetCurvatureOffset(), -drop, 1e-9);
            EXPECT_NEAR(cloud->GetWorldPosition().y, 1000 + 250 - drop, 1e-9);
        } else {
            EXPECT_EQ(cloud->GetCurvatureOffset(), 0);
            EXPECT_NEAR(cloud->GetWorldPosition().y, 1250, 1e-9);
        }
    }
}

// Every density multiplier change refades the puffs, bounded or infinite. Values 0 and 100 at
// density 1.
TEST_F(StratocumulusParticleTest, DensityMultiplierFadesThePuffs)
{
    std::vector<uint8_t> pixels(100, 0);
    for (size_t i = 50; i < 100; ++i)
        pixels[i] = 100;
    StartWith(GreyTga(10, 10, pixels));
    const double first = SmoothStep(0, 0.5, (127.0 - 100) / 127);
    for (bool infinite : {false, true}) {
        SCOPED_TRACE(infinite);
        StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
        layer->SetIsInfinite(infinite);
        Camera* camera = CameraAt(Vector3(0, 0, 0));
        StratocumulusParticleCloud* cloud = Clouds(layer)[0];
        auto fadeOf = [&](int value) {
            for (const StratocumulusPuff* puff : cloud->GetPuffs())
                if (puff->GetImageValue() == value)
                    return static_cast<double>(puff->GetFade());
            return -1.0;
        };
        layer->DoUpdates(false, atmosphere.get(), 0, camera, context);
        EXPECT_EQ(fadeOf(100), 1.0);
        layer->SetDensityMultiplier(0.5, context);
        layer->DoUpdates(false, atmosphere.get(), 0, camera, context);
        EXPECT_EQ(fadeOf(0), 1.0);
        EXPECT_NEAR(fadeOf(100), first, 1e-6);
        layer->SetDensityMultiplier(0.25, context);
        layer->DoUpdates(false, atmosphere.get(), 0, camera, context);
        EXPECT_NEAR(fadeOf(100), 0, 1e-6);
        // And back up: the puffs come back.
        layer->SetDensityMultiplier(1, context);
        layer->DoUpdates(false, atmosphere.get(), 0, camera, context);
        EXPECT_EQ(fadeOf(100), 1.0);
    }
}

TEST_F(StratocumulusParticleTest, InsideTheSlabAndPrecipitationBelowIt)
{
    StartWith(UniformTga(10, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
    double depth = -1;
    EXPECT_TRUE(layer->IsInsideCloud(0, 1100, 0, context, &depth));
    EXPECT_DOUBLE_EQ(depth, 100);
    EXPECT_TRUE(layer->IsInsideCloud(400, 1400, -400, context, &depth));
    EXPECT_DOUBLE_EQ(depth, 100);
    EXPECT_FALSE(layer->IsInsideCloud(600, 1100, 0, context, &depth));
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(layer->IsInsideCloud(0, 1600, 0, context, &depth));
    layer->SetIsInfinite(true);
    EXPECT_TRUE(layer->IsInsideCloud(60000, 1250, 0, context, &depth));
    EXPECT_DOUBLE_EQ(depth, 250);
    layer->SetIsInfinite(false);

    Camera* camera = CameraAt(Vector3(0, 500, 0));
    EXPECT_FALSE(layer->HasPrecipitationAtCameraPosition(camera, context));
    layer->SetPrecipitation(1, 5, 1, 100, false);
    EXPECT_TRUE(layer->HasPrecipitationAtCameraPosition(camera, context));
    CameraAt(Vector3(500, 500, -500));
    EXPECT_TRUE(layer->HasPrecipitationAtCameraPosition(camera, context));
    CameraAt(Vector3(501, 500, 0));
    EXPECT_FALSE(layer->HasPrecipitationAtCameraPosition(camera, context));
    CameraAt(Vector3(0, 1001, 0));
    EXPECT_FALSE(layer->HasPrecipitationAtCameraPosition(camera, context));
    layer->SetEnabled(false, 0, context);
    CameraAt(Vector3(0, 500, 0));
    EXPECT_FALSE(layer->HasPrecipitationAtCameraPosition(camera, context));
    EXPECT_FALSE(layer->IsInsideCloud(0, 1100, 0, context, &depth));
}

// A whole frame: the layer's Draw submits it, the renderer sorts and calls DrawBlendedObject, and
// every cloud draws its quads with straight alpha blending and no depth writes. The next frame
// replays the quads; turning the light past the light-change angle recompiles them all.
TEST_F(StratocumulusParticleTest, AFrameDrawsThePuffsAndReplaysThemUntilTheLightTurns)
{
    StartWith(UniformTga(20, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(2000, 1000, 1);
    CameraAt(Vector3(0, 1250, 8000));
    ASSERT_TRUE(DrawSky());
    size_t from = log.calls.size();
    ASSERT_TRUE(DrawObjects());
    EXPECT_GT(log.Count("LockIndexBuffer"), 0u);
    const std::set<std::string> kept = {"EnableBlending", "EnableDepthWrites", "IncrementConstantBuffersOffset",
                                        "DrawStrip"};
    std::vector<std::string> names = NimbaraTest::NamesAmong(log, kept, from);
    EXPECT_NE(std::find(names.begin(), names.end(), "IncrementConstantBuffersOffset"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "DrawStrip"), names.end());
    bool straightAlpha = false;
    for (size_t i = from; i < log.calls.size(); ++i)
        if (log.calls[i].name == "EnableBlending" && log.calls[i].args.size() >= 2 && log.calls[i].args[0] == "4" &&
            log.calls[i].args[1] == "5")
            straightAlpha = true;
    EXPECT_TRUE(straightAlpha);
    for (StratocumulusParticleCloud* cloud : Clouds(layer)) {
        ASSERT_NE(cloud->GetQuadBatches(), nullptr);
        EXPECT_FALSE(cloud->GetQuadBatches()->GetRebuildRequested());
    }

    // Same view, same light: the quads are replayed.
    ASSERT_TRUE(DrawSky());
    from = log.calls.size();
    const size_t locks = log.Count("LockIndexBuffer");
    ASSERT_TRUE(DrawObjects());
    EXPECT_EQ(log.Count("LockIndexBuffer"), locks);
    names = NimbaraTest::NamesAmong(log, kept, from);
    EXPECT_NE(std::find(names.begin(), names.end(), "DrawStrip"), names.end());

    // Hours later the sun stands elsewhere: every cloud recompiles.
    LocalTime time = atmosphere->GetConditions()->GetTime(context);
    time.SetHour(time.GetHour() >= 12 ? time.GetHour() - 4 : time.GetHour() + 4);
    atmosphere->GetConditions()->SetTime(time, context);
    ASSERT_TRUE(DrawSky());
    const size_t relit = log.Count("LockIndexBuffer");
    ASSERT_TRUE(DrawObjects());
    EXPECT_GE(log.Count("LockIndexBuffer"), relit + Clouds(layer).size());
}

// The distance fade: with "stratocumulus-particles-distance-fade-length" 2, a cloud one quad width
// away draws at max(0.5, 0.25) of its alpha; with 0 nothing fades. Seen through the alpha the
// quads are compiled with (nb_fade of the billboard shader).
TEST_F(StratocumulusParticleTest, DistanceFadeScalesTheCloudAlpha)
{
    StartWith(UniformTga(10, 10, 0));
    struct Case {
        const char* length;
        double factor;
    } cases[] = {{"0", 1}, {"2", 0.5}, {"0.5", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Configuration::Set("stratocumulus-particles-distance-fade-length", c.length);
        StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
        StratocumulusParticleCloud* cloud = Clouds(layer)[0];
        Camera* camera = CameraAt(cloud->GetWorldPosition() + Vector3(0, 0, 1000));
        layer->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
        ASSERT_NE(cloud->GetCompilationOperation(), nullptr);
        EXPECT_NEAR(cloud->GetCompilationOperation()->GetAlpha(), layer->GetAlpha() * c.factor, 1e-9);
    }
    Configuration::Set("stratocumulus-particles-distance-fade-length", "0");
}

// Draw (pass 1) prepares the puff light: the sun colour times the diffuse scale blended half and
// half with the ambient colour, or the override colour times the light; and it asks every cloud
// to recompile when the light turned by more than "cloud-light-change-angle" (1 degree).
TEST_F(StratocumulusParticleTest, DrawPreparesThePuffLightAndRelightsWhenTheLightTurns)
{
    StartWith(UniformTga(10, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
    StratocumulusParticleCloudLayerTcsUserData* record = layer->GetParticleUserData(context);
    auto draw = [&](double degrees, const Color& light) {
        const double a = degrees * kPi / 180;
        const Vector3 direction(std::sin(a), std::cos(a), 0);
        EXPECT_TRUE(layer->Draw(1, &direction, &light, false, false, 0, nullptr, false, atmosphere.get(),
                                context->GetCamera(), context->GetCamera(), nullptr, false, context));
        renderer->ClearBlendedObjects();
    };
    const Color light(0.8f, 0.6f, 0.4f, 1);
    draw(0, light);
    float r = 0, g = 0, b = 0;
    atmosphere->GetAmbientColor(&r, &g, &b, context);
    EXPECT_NEAR(record->lightColor.r, 0.5 * r + 0.5 * 0.4, 1e-6);
    EXPECT_NEAR(record->lightColor.g, 0.5 * g + 0.5 * 0.3, 1e-6);
    EXPECT_NEAR(record->lightColor.b, 0.5 * b + 0.5 * 0.2, 1e-6);
    EXPECT_FLOAT_EQ(record->lightColor.a, 2.0f);
    EXPECT_TRUE(record->relight);
    struct Case {
        double degrees;
        bool relight;
    } cases[] = {{0.5, false}, {0.9, false}, {2, true}, {2.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        record->relight = false;
        draw(c.degrees, light);
        EXPECT_EQ(record->relight, c.relight);
    }
    // The draw's invalid argument asks for a recompile too, in any pass.
    record->relight = false;
    const Vector3 up(0, 1, 0);
    EXPECT_TRUE(layer->Draw(0, &up, &light, true, false, 0, nullptr, false, atmosphere.get(), context->GetCamera(),
                            context->GetCamera(), nullptr, false, context));
    EXPECT_TRUE(record->relight);

    layer->OverrideCloudColor(Vector3(0.2, 0.4, 0.6), true, context);
    draw(2.5, Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_NEAR(record->lightColor.r, 0.1, 1e-6);
    EXPECT_NEAR(record->lightColor.g, 0.2, 1e-6);
    EXPECT_NEAR(record->lightColor.b, 0.3, 1e-6);
    EXPECT_FLOAT_EQ(record->lightColor.a, 1.0f);
}

// With "stratocumulus-particle-billboards-per-cloud" the puffs of a distant cloud share one
// orientation facing the camera; near the cloud they face it one by one.
TEST_F(StratocumulusParticleTest, DistantCloudsShareOneBillboardOrientation)
{
    StartWith(UniformTga(10, 10, 0), "stratocumulus-particle-billboards-per-cloud = true\n");
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
    StratocumulusParticleCloud* cloud = Clouds(layer)[0];
    const Vector3 centre = cloud->GetWorldPosition();
    CameraAt(centre + Vector3(0, 0, 100));
    EXPECT_TRUE(DrawCloud(cloud));
    EXPECT_FALSE(cloud->GetCompilationOperation()->GetBillboardMatrix().IsOverridden());
    CameraAt(centre + Vector3(3000, 0, 4000));
    cloud->SetDirty();
    EXPECT_TRUE(DrawCloud(cloud));
    const BillboardMatrix& shared = cloud->GetCompilationOperation()->GetBillboardMatrix();
    ASSERT_TRUE(shared.IsOverridden());
    // The third column points from the cloud to the (right-handed) camera.
    EXPECT_NEAR(shared.Get()(0, 2), 0.6, 1e-9);
    EXPECT_NEAR(shared.Get()(1, 2), 0, 1e-9);
    EXPECT_NEAR(shared.Get()(2, 2), 0.8, 1e-9);
}

// Persistence keeps the base record only; restoring seeds the layer again, with new puffs.
TEST_F(StratocumulusParticleTest, SavedLayerRestoresAndReseedsWithNewPuffs)
{
    StartWith(UniformTga(20, 10, 0));
    StratocumulusParticleCloudLayer* saved = NewLayer(2000, 1000, 0.8);
    saved->SetLayerPosition(300, -200, context);
    std::stringstream stream;
    ASSERT_TRUE(saved->Serialize(stream, nullptr));
    const std::string bytes = stream.str();

    StratocumulusParticleCloudLayer* restored = NewLayer(500, 500, 0.1, false);
    std::stringstream in(bytes);
    ASSERT_TRUE(restored->Unserialize(*atmosphere, in, nullptr));
    EXPECT_DOUBLE_EQ(restored->GetBaseWidth(), 2000);
    EXPECT_DOUBLE_EQ(restored->GetDensity(), 0.8);
    double east = 0, north = 0;
    restored->GetLayerPosition(east, north, context);
    EXPECT_EQ(east, 300);
    EXPECT_EQ(north, -200);
    ASSERT_EQ(Clouds(restored).size(), Clouds(saved).size());
    const auto& a = Clouds(saved)[0]->GetPuffs();
    const auto& b = Clouds(restored)[0]->GetPuffs();
    ASSERT_EQ(a.size(), b.size());
    int same = 0;
    for (size_t i = 0; i < a.size(); ++i)
        same += a[i]->GetWorldPosition() == b[i]->GetWorldPosition() ? 1 : 0;
    EXPECT_EQ(same, 0);
    EXPECT_NEAR(Clouds(restored)[0]->GetWorldPosition().x, Clouds(saved)[0]->GetWorldPosition().x, 1.0);

    // A record of a layer 2^31 x 2^31: each axis counts in an int, but the 4.6e14 cells would not
    // fit in memory. Restoring it is refused at once and seeds nothing.
    saved->SetBaseWidth(2147483648.0);
    saved->SetBaseLength(2147483648.0);
    std::stringstream huge;
    ASSERT_TRUE(saved->Serialize(huge, nullptr));
    StratocumulusParticleCloudLayer* vast = NewLayer(500, 500, 0.1, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vast->Unserialize(*atmosphere, huge, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too many cells"), std::string::npos);
    EXPECT_TRUE(Clouds(vast).empty());

    // A record cut short changes nothing and seeds nothing.
    StratocumulusParticleCloudLayer* cut = NewLayer(500, 500, 0.1, false);
    std::stringstream shortStream(bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(cut->Unserialize(*atmosphere, shortStream, nullptr));
    EXPECT_DOUBLE_EQ(cut->GetBaseWidth(), 500);
    EXPECT_TRUE(Clouds(cut).empty());
}

// Clearing the clouds deletes them and detaches the context renderer from the layer.
TEST_F(StratocumulusParticleTest, ClearCloudsDeletesTheParticleCloudsAndDetachesTheRenderer)
{
    StartWith(UniformTga(10, 10, 0));
    StratocumulusParticleCloudLayer* layer = NewLayer(1000, 1000, 1);
    const Vector3 light(0, 1, 0);
    const Color white(1, 1, 1, 1);
    EXPECT_TRUE(layer->Draw(1, &light, &white, false, false, 0, nullptr, false, atmosphere.get(), context->GetCamera(),
                            context->GetCamera(), nullptr, false, context));
    EXPECT_TRUE(layer->HasListener(renderer->GetListener()));
    ASSERT_EQ(renderer->GetBlendedObjects().size(), 1u);
    layer->ClearClouds(context);
    EXPECT_TRUE(Clouds(layer).empty());
    EXPECT_FALSE(layer->HasListener(renderer->GetListener()));
    renderer->ClearBlendedObjects();
}

}  // namespace
