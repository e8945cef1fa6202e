// Drawing and lighting of cumulus clouds on the recording fake renderer: culling, the visible voxel
// list, the single-scattering light of the voxels, the back-to-front sort and when it is redone,
// the shared orientation of far clouds, the round-robin sky colour samples and the renderer state of
// a draw. The clouds are a small concrete cloud whose voxels sit on a regular grid with the state
// bits a test sets, so every outcome is known.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"
#include "TestLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/Vector4.h>

#include "billboards/BillboardRenderer.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/CumulusCloud.h"
#include "clouds/CumulusCloudCompilationOperation.h"
#include "clouds/CumulusCloudLayer.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "renderer/IndexBuffer.h"

#include <cmath>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraFake::Args;

namespace {

class ManualTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 1000;
};

// A cumulus cloud whose cells sit on the regular grid (x, y, z) x voxel size about the centre of the
// base, every cell cloud; the automaton never steps.
class GridCloud : public CumulusCloud
{
public:
    using CumulusCloud::CumulusCloud;

    void IncrementTimeStep(unsigned int, RandomNumberGenerator*, BillboardBufferProvider*,
                           ThreadCameraStreamData*) override
    {
    }
    void InitializeVoxelState(RandomNumberGenerator*, ThreadCameraStreamData*) override
    {
        const double vs = cumulus.voxelSize;
        for (int x = 0; x < cumulus.cellsX; ++x)
            for (int z = 0; z < cumulus.cellsZ; ++z)
                for (int y = 0; y < cumulus.cellsY; ++y)
                    if (Voxel* voxel = GetVoxel(x, z, y)) {
                        voxel->SetWorldPosition(Vector3f(static_cast<float>((x - cumulus.cellsX / 2.0) * vs),
                                                         static_cast<float>(y * vs),
                                                         static_cast<float>((z - cumulus.cellsZ / 2.0) * vs)));
                        voxel->SetFlags(Voxel::kCloud);
                    }
        cumulus.voxelsChanged = true;
    }
    // The voxel states changed (as after a growth step).
    void ChangeVoxels() { cumulus.voxelsChanged = true; }
    void SetFadeStart(unsigned int ms) { cumulus.fadeStartTime = ms; }
    // Sets every voxel's bits.
    void SetAllFlags(unsigned char flags)
    {
        for (int x = 0; x < GetCellsX(); ++x)
            for (int z = 0; z < GetCellsZ(); ++z)
                for (int y = 0; y < GetCellsY(); ++y)
                    GetVoxel(x, z, y)->SetFlags(flags);
        ChangeVoxels();
    }
};

class CumulusDrawingTest : public NimbaraTest::FrameTest
{
protected:
    void TearDown() override
    {
        clouds.clear();
        layer.reset();
        FrameTest::TearDown();
    }

    // An atmosphere on the fake renderer with `config`, a test layer and the default context's
    // camera at the origin looking down -z. The lighting pass lights with the geometric estimate,
    // as the shipped configuration does, unless `quickLighting` is false.
    void StartWith(const std::string& config, bool quickLighting = true)
    {
        log.constantLocations = {
            {"nb_billboard", 3}, {"nb_billboardColor", 4}, {"nb_fogColor", 5}, {"nb_flipTCoordsAndFogDensity", 6}};
        Start(std::string("cumulus-lighting-quick-and-dirty = ") + (quickLighting ? "true" : "false") + "\n" + config);
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
        layer = std::make_unique<NimbaraTest::TestLayer>(atmosphere.get());
        PlaceCamera(Vector3(0, 0, 0));
    }

    // A cloud of cells of `voxelSize` metres, `cellsX` x `cellsY` x `cellsZ`, at `position`.
    // Clouds are at least four cells wide and deep. `attenuation` is the record's light attenuation
    // length (world units; 0 takes the context's).
    GridCloud* AddCloud(int cellsX, int cellsY, int cellsZ, const Vector3& position, double attenuation = 3000,
                        bool indirect = false, double voxelSize = 100)
    {
        CumulusCloudInit_S init;
        init.width = cellsX * voxelSize;
        init.height = cellsY * voxelSize;
        init.depth = cellsZ * voxelSize;
        init.voxelSize = voxelSize;
        init.timeStepInterval = 10;
        init.dropletSize = 1e-5;
        init.dropletsPerCubicCm = 100;
        init.albedo = 0.9;
        init.ambientScattering = 0.5f;
        init.attenuation = attenuation;
        auto cloud = std::make_unique<GridCloud>(layer.get(), 0.5, true, indirect, context);
        EXPECT_TRUE(cloud->Init(init, *atmosphere, context));
        cloud->SetWorldPosition(position);
        clouds.push_back(std::move(cloud));
        return clouds.back().get();
    }

    void PlaceCamera(const Vector3& position) { NimbaraTest::PlaceCameraAt(*context->GetCamera(), position); }

    // Pass 0 with the light straight overhead, then pass 1, as a frame of the layer does.
    void LightAndSubmit(GridCloud* cloud, const Color& light = Color(0.2f, 0.2f, 0.2f, 1))
    {
        const Vector3 up(0, 1, 0);
        cloud->Draw(0, Vector3(), up, light, true, context->GetSky(), false, nullptr, context);
        cloud->UpdateLightPos(up);
        cloud->Draw(1, Vector3(), up, light, false, context->GetSky(), false, nullptr, context);
        renderer->ClearBlendedObjects();
    }
    void DrawBlended(GridCloud* cloud)
    {
        cloud->DrawBlendedObject(atmosphere.get(), context->GetCamera(), nullptr, nullptr, nullptr, 1, context);
    }

    // The values of the last SetConstant*AtLocation call for `location`.
    std::vector<double> LastConstant(const char* call, int location) const
    {
        for (auto it = log.calls.rbegin(); it != log.calls.rend(); ++it)
            if (it->name == call && it->args.size() > 1 && it->args[1] == std::to_string(location))
                return it->values;
        return {};
    }

    ManualTimer timer;
    std::unique_ptr<NimbaraTest::TestLayer> layer;
    std::vector<std::unique_ptr<GridCloud>> clouds;
};

bool Finite(const Color& c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// Culling -----------------------------------------------------------------------------------------------

TEST_F(CumulusDrawingTest, CullsOutsideTheViewFadedOutOrLostInFog)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 4, 4, Vector3(0, 0, -3000));
    Camera* camera = context->GetCamera();
    struct Case {
        const char* what;
        Vector3 cloudPosition;
        bool farCullingDisabled;
        bool culled;
    };
    const Case cases[] = {
        {"ahead", Vector3(0, 0, -3000), false, false},
        {"behind the camera", Vector3(0, 0, 3000), false, true},
        {"far off to the left", Vector3(-100000, 0, -3000), false, true},
        // The camera stands inside the box's slabs on every side.
        {"around the camera", Vector3(0, -100, 0), false, false},
        {"beyond the far plane", Vector3(0, 0, -200000), false, true},
        {"beyond the far plane, far culling off", Vector3(0, 0, -200000), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        atmosphere->SetFarCullingDisabled(c.farCullingDisabled);
        cloud->SetWorldPosition(c.cloudPosition);
        EXPECT_EQ(cloud->Cull(camera, context), c.culled);
    }
    atmosphere->SetFarCullingDisabled(false);

    // Fading out: culled once more than one step interval (10 s) passed, even in view.
    cloud->SetWorldPosition(Vector3(0, 0, -3000));
    cloud->SetFadeState(3);
    cloud->SetFadeStart(5000);
    timer.now = 15000;
    EXPECT_FALSE(cloud->Cull(camera, context));
    timer.now = 15001;
    EXPECT_TRUE(cloud->Cull(camera, context));
    // Across the timer's wrap-around the difference is taken unsigned: 512 ms have passed.
    cloud->SetFadeStart(0xFFFFFF00u);
    timer.now = 0x100;
    EXPECT_FALSE(cloud->Cull(camera, context));
    cloud->SetFadeState(2);
    timer.now = 15001;
    cloud->SetFadeStart(0);
    EXPECT_FALSE(cloud->Cull(camera, context));

    // Fog: f = 1 - (density x distance)^2 against the threshold 0.1.
    GridCloud* fogged = AddCloud(4, 4, 4, Vector3(0, 0, -3000));
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    billboard->SetFogDensity(std::sqrt(0.89) / 3000);  // f = 0.11
    EXPECT_FALSE(fogged->Cull(camera, context));
    billboard->SetFogDensity(std::sqrt(0.95) / 3000);  // f = 0.05
    EXPECT_TRUE(fogged->Cull(camera, context));
    billboard->SetFogDensity(0);
}

// The visible list ------------------------------------------------------------------------------------

TEST_F(CumulusDrawingTest, TheVisibleListHoldsCloudAndFadingOutVoxelsInGridOrder)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    ASSERT_EQ(cloud->GetCellsX() * cloud->GetCellsY() * cloud->GetCellsZ(), 32);
    cloud->SetAllFlags(0);
    // Cells in grid order (x, then z, then y) with their bits and whether they are listed.
    struct Cell {
        int x, z, y;
        unsigned char flags;
        bool listed;
    };
    const Cell cells[] = {
        {0, 0, 0, Voxel::kCloud, true},
        {0, 0, 1, Voxel::kCloud | Voxel::kFadingIn, true},
        {0, 1, 0, Voxel::kFadingOut, true},
        {0, 1, 1, Voxel::kFadingIn, false},
        {1, 0, 0, Voxel::kHumidity | Voxel::kActivation, false},
        {1, 0, 1, 0, false},
        {1, 1, 0, Voxel::kCloud | Voxel::kLitByLightning, true},
        {1, 1, 1, Voxel::kCloud, true},
    };
    std::vector<Voxel*> expected;
    for (const Cell& c : cells) {
        Voxel* voxel = cloud->GetVoxel(c.x, c.z, c.y);
        ASSERT_NE(voxel, nullptr);
        voxel->SetFlags(c.flags);
        if (c.listed)
            expected.push_back(voxel);
    }
    cloud->ChangeVoxels();
    EXPECT_TRUE(
        cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context));
    const NbVector<Voxel*>& visible = cloud->GetVisibleVoxels();
    EXPECT_EQ(std::vector<Voxel*>(visible.begin(), visible.end()), expected);

    // Drawing the cloud takes the change; the list is then kept until the voxels change again.
    DrawBlended(cloud);
    EXPECT_FALSE(cloud->GetVoxelsChanged());
    cloud->GetVoxel(1, 0, 1)->SetFlags(Voxel::kCloud);
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    EXPECT_EQ(cloud->GetVisibleVoxels().size(), expected.size());
    cloud->ChangeVoxels();
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    EXPECT_EQ(cloud->GetVisibleVoxels().size(), expected.size() + 1);
}

TEST_F(CumulusDrawingTest, InteriorVoxelsAreLeftOutOnlyWhenConfigured)
{
    for (const bool cull : {false, true}) {
        SCOPED_TRACE(cull);
        StartWith(cull ? "cull-interior-voxels = yes\n" : "x = 1\n");
        // 4 x 3 x 4 cells: the four cells (1..2, 1, 1..2) are enclosed on all six faces.
        GridCloud* cloud = AddCloud(4, 3, 4, Vector3(0, 0, -3000));
        cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
        EXPECT_EQ(cloud->GetVisibleVoxels().size(), cull ? 44u : 48u);
        Voxel* enclosed = cloud->GetVoxel(1, 2, 1);
        const NbVector<Voxel*>& visible = cloud->GetVisibleVoxels();
        EXPECT_EQ(std::find(visible.begin(), visible.end(), enclosed) != visible.end(), !cull);
        // A neighbour that is no longer cloud uncovers the cell.
        cloud->GetVoxel(1, 2, 2)->SetFlags(0);
        cloud->ChangeVoxels();
        cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
        EXPECT_EQ(cloud->GetVisibleVoxels().size(), cull ? 44u : 47u);
        clouds.clear();
        layer.reset();
        atmosphere.reset();
    }
}

TEST_F(CumulusDrawingTest, AClearCloudUpdatesItsSkyColourButNeitherLightsNorSubmits)
{
    StartWith("cumulus-spread-out-fog = no\n");
    ASSERT_NE(context->GetSky(), nullptr);
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    cloud->SetAllFlags(Voxel::kHumidity);
    const Color sentinel(-1, -1, -1, -1);
    for (int pass : {0, 1}) {
        SCOPED_TRACE(pass);
        cloud->SetSkyColor(sentinel);
        EXPECT_TRUE(cloud->Draw(pass, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), true, context->GetSky(), false,
                                nullptr, context));
        EXPECT_NE(cloud->GetSkyColor().r, sentinel.r);
        EXPECT_TRUE(cloud->GetVisibleVoxels().empty());
    }
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());
    // A cloud with voxels is submitted by pass 1.
    GridCloud* full = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    EXPECT_TRUE(full->Draw(1, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, context->GetSky(), false, nullptr,
                           context));
    ASSERT_EQ(renderer->GetBlendedObjects().size(), 1u);
    EXPECT_EQ(renderer->GetBlendedObjects()[0], full);
    renderer->ClearBlendedObjects();
}

// Lighting ---------------------------------------------------------------------------------------------------

// The ellipsoid estimate of the lighting model, written out for one voxel: brightness =
// exp(-3 (-t) / s) x (1 - exp(-optical depth)) x albedo / 4 pi, t the root toward the light.
double ExpectedBrightness(const CumulusCloud& cloud, const Voxel& voxel, const Vector3& lightDirection, double s)
{
    const double w = cloud.GetExtentX(), d = cloud.GetExtentZ(), h = cloud.GetExtentY();
    const double kY = w / (2 * h), kZ = w / d;
    const Vector3 L = -1.0 * lightDirection;
    const Vector3f p = voxel.GetWorldPosition();
    const double a = L.x * L.x + kY * kY * L.y * L.y + kZ * kZ * L.z * L.z;
    const double b = 2 * (p.x * L.x + kY * kY * p.y * L.y + kZ * kZ * p.z * L.z);
    const double c = p.x * p.x + kY * kY * p.y * p.y + kZ * kZ * p.z * p.z - w * w / 4;
    const double disc = b * b - 4 * a * c;
    const double scattered = cloud.GetAlbedo() / (4 * kPi) * (1 - std::exp(-voxel.GetOpticalDepth()));
    if (disc < 0)
        return scattered;
    const double t = (-b - std::sqrt(disc)) / (2 * a);
    return std::exp(-3 * std::max(-t, 0.0) / s) * scattered;
}

// The light diffused into the cloud falls smoothly with the depth toward the light: the whole
// light at the surface, 5 % at the attenuation length, a constant ratio per equal step (no kink
// where a linear fall would reach zero, no plateau beyond it); nothing inside a cloud of length 0.
TEST_F(CumulusDrawingTest, DiffusedLightFallsSmoothlyWithTheDepth)
{
    const struct {
        double depth, length, light;
    } cases[] = {
        {0, 1500, 1},
        {-50, 1500, 1},
        {500, 1500, std::exp(-1.0)},
        {1500, 1500, std::exp(-3.0)},
        {3000, 1500, std::exp(-6.0)},
        {100, 0, 0},
        {0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CumulusCloud::DiffusedLight(c.depth, c.length), c.light, 1e-12) << c.depth << " / " << c.length;
    // Each further 100 m takes the same share away, beyond the length too.
    const double step = CumulusCloud::DiffusedLight(100, 1500);
    for (double depth = 0; depth < 4000; depth += 100)
        EXPECT_NEAR(CumulusCloud::DiffusedLight(depth + 100, 1500) / CumulusCloud::DiffusedLight(depth, 1500), step,
                    1e-9)
            << depth;
}

// A voxel scatters at most the light falling on it: the intercepted share 1 - exp(-optical depth)
// grows with the depth but stays below 1 (the optical depth itself, 2.4 for a 100 m cell of
// mediocris, would scatter more than twice the light).
TEST_F(CumulusDrawingTest, AVoxelScattersAtMostTheLightFallingOnIt)
{
    const struct {
        double depth, share;
    } cases[] = {{0, 0}, {-1, 0}, {0.01, 1 - std::exp(-0.01)}, {1, 1 - std::exp(-1.0)}, {2.36, 1 - std::exp(-2.36)},
                 {50, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(CumulusCloud::ScatteredShare(c.depth), c.share, 1e-12) << c.depth;
    EXPECT_LT(CumulusCloud::ScatteredShare(3), 1.0);
}

TEST_F(CumulusDrawingTest, VoxelsDeeperBelowTheLitSurfaceAreDarker)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 4, 4, Vector3(0, 0, -3000));
    // One voxel outside the ellipsoid: its ray toward the light misses it.
    Voxel* outside = cloud->GetVoxel(0, 0, 0);
    outside->SetWorldPosition(Vector3f(5000, 0, 0));
    cloud->ChangeVoxels();
    const Vector3 up(0, 1, 0);
    const Color light(0.5f, 0.25f, 0.125f, 0.75f);
    cloud->Draw(2, Vector3(), up, light, false, nullptr, false, nullptr, context);
    cloud->ShadeCloudFast(up, light, context);
    for (Voxel* voxel : cloud->GetVisibleVoxels()) {
        const double brightness = ExpectedBrightness(*cloud, *voxel, up, 3000);
        const Color& c = voxel->GetMetaballColor();
        // Float colours of a double computation.
        EXPECT_NEAR(c.r, 0.5 * brightness, 1e-6);
        EXPECT_NEAR(c.g, 0.25 * brightness, 1e-6);
        EXPECT_NEAR(c.b, 0.125 * brightness, 1e-6);
    }
    EXPECT_NEAR(outside->GetMetaballColor().r, 0.5 * 0.9 / (4 * kPi) * (1 - std::exp(-outside->GetOpticalDepth())),
                1e-6);

    // Down the middle column, per unit of scattered share, each voxel is darker than the one above
    // it, and the top one is darker than the unshaded voxel outside.
    const auto share = [](const Voxel* v) { return 1 - std::exp(-v->GetOpticalDepth()); };
    double above = outside->GetMetaballColor().r / share(outside);
    for (int y = 3; y >= 0; --y) {
        const Voxel* voxel = cloud->GetVoxel(2, 2, y);
        const double perDepth = voxel->GetMetaballColor().r / share(voxel);
        EXPECT_LT(perDepth, above) << y;
        above = perDepth;
    }
}

// Read-back lighting ------------------------------------------------------------------------------

// The view the read-back draws into: the context camera's, given to the renderer as the layer's
// lighting pass would give it the light's.
void UseCameraView(Renderer* renderer, Camera* camera)
{
    renderer->SetViewport(0, 0, 800, 600);
    renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
    renderer->SetProjectionMatrix(camera->GetProjectionMatrix());
}

// The names of the read-back and draw calls, in order.
std::vector<std::string> ReadsAndDraws(const NimbaraFake::FakeRendererLog& log)
{
    std::vector<std::string> names;
    for (const NimbaraFake::FakeCall& call : log.calls)
        if (call.name == "GetPixels" || call.name == "DrawStrip" || call.name == "DrawQuads")
            names.push_back(call.name == "GetPixels" ? "read" : "draw");
    return names;
}

TEST_F(CumulusDrawingTest, ReadBackLightsEachVoxelFromItsPixelNearestTheLightFirst)
{
    StartWith("x = 1\n", false);
    GridCloud* cloud = AddCloud(4, 3, 4, Vector3(0, 0, -3000));
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    const std::vector<Voxel*> voxels(cloud->GetVisibleVoxels().begin(), cloud->GetVisibleVoxels().end());
    ASSERT_EQ(voxels.size(), 48u);
    UseCameraView(renderer, context->GetCamera());
    Matrix4 before;
    renderer->GetModelviewMatrix(&before);

    struct Case {
        const char* what;
        uint32_t pixel;  // bytes r, g, b, a in memory order
        double lum;
    };
    const auto rgba = [](unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16 | 0xFFu << 24; };
    const Case cases[] = {
        {"white reads 255 / 256, not 1", rgba(255, 255, 255), 255.0 / 256},
        {"red", rgba(255, 0, 0), 0.2126 * 255 / 256},
        {"green and blue", rgba(0, 128, 64), 0.7152 * 128 / 256 + 0.0722 * 64 / 256},
        {"black", rgba(0, 0, 0), 0},
    };
    const Color light(0.5f, 0.25f, 0.125f, 1);
    // High above the cloud and off its axes, so no two voxels are equally far.
    const Vector3 lightPosition(1234.5, 20000, -3000 + 567.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pass collected them the first time; the read-back empties the list.
        if (cloud->GetVisibleVoxels().empty())
            for (Voxel* voxel : voxels)
                cloud->Submit(voxel);
        log.pixels = {c.pixel};
        log.Clear();
        cloud->ShadeCloud(lightPosition, light, context);

        // Each voxel read, then drawn, before the next one is read.
        std::vector<std::string> expected;
        for (size_t i = 0; i < voxels.size(); ++i) {
            expected.push_back("read");
            expected.push_back("draw");
        }
        EXPECT_EQ(ReadsAndDraws(log), expected);
        // Nearest to the light first, one pixel under each centre.
        std::vector<Voxel*> order = voxels;
        const auto distance = [&](const Voxel* v) {
            return (lightPosition - (cloud->GetWorldPosition(context) + v->GetWorldPosition().ToDouble()))
                .SquaredLength();
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](const Voxel* a, const Voxel* b) { return distance(a) < distance(b); });
        std::vector<Args> expectedReads, reads;
        const Matrix4 projection = context->GetCamera()->GetProjectionMatrix();
        for (const Voxel* v : order) {
            const Vector3 world = cloud->GetWorldPosition(context) + v->GetWorldPosition().ToDouble();
            const Vector4 clip = projection * (before * Vector4(world, 1));
            const double sx = 400 * (1 + clip.x / clip.w), sy = 300 * (1 + clip.y / clip.w);
            expectedReads.push_back(
                {std::to_string(static_cast<int>(sx)), std::to_string(static_cast<int>(sy)), "1", "1"});
        }
        for (const NimbaraFake::FakeCall& call : log.calls)
            if (call.name == "GetPixels")
                reads.push_back(Args(call.args.begin(), call.args.begin() + 4));
        EXPECT_EQ(reads, expectedReads);
        for (Voxel* voxel : voxels) {
            const double k = c.lum * voxel->GetOpticalDepth() * 0.9 / 12.5663706;
            const Color& colour = voxel->GetMetaballColor();
            EXPECT_NEAR(colour.r, 0.5 * k, 1e-6);
            EXPECT_NEAR(colour.g, 0.25 * k, 1e-6);
            EXPECT_NEAR(colour.b, 0.125 * k, 1e-6);
        }
        // The list is emptied (the next pass collects it again) and the view is as it was.
        EXPECT_TRUE(cloud->GetVisibleVoxels().empty());
        EXPECT_TRUE(cloud->GetVoxelsChanged());
        Matrix4 after;
        renderer->GetModelviewMatrix(&after);
        EXPECT_EQ(after, before);
    }
}

TEST_F(CumulusDrawingTest, ReadBackSkipsVoxelsItCannotReadAndDoesNothingWithoutVoxels)
{
    StartWith("x = 1\n", false);
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    const std::vector<Voxel*> voxels(cloud->GetVisibleVoxels().begin(), cloud->GetVisibleVoxels().end());
    const Color earlier(0.3f, 0.2f, 0.1f, 1);
    struct Case {
        const char* what;
        bool submit;
        std::vector<std::string> failing;
        bool offScreen;
    };
    const Case cases[] = {
        {"no pixels read back", true, {"GetPixels"}, false},
        {"the centres land left of and below the viewport", true, {}, true},
        {"nothing submitted", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseCameraView(renderer, context->GetCamera());
        for (Voxel* voxel : voxels) {
            voxel->SetMetaballColor(earlier, false);
            if (c.submit)
                cloud->Submit(voxel);
        }
        cloud->SetWorldPosition(c.offScreen ? Vector3(-100000, -100000, -3000) : Vector3(0, 0, -3000));
        Matrix4 before;
        renderer->GetModelviewMatrix(&before);
        log.failing = std::set<std::string>(c.failing.begin(), c.failing.end());
        log.pixels = {0xFFFFFFFFu};
        log.Clear();
        cloud->ShadeCloud(Vector3(0, 20000, -3000), Color(1, 1, 1, 1), context);
        EXPECT_EQ(log.Count("DrawStrip") + log.Count("DrawQuads"), 0u) << "nothing drawn";
        for (Voxel* voxel : voxels)
            EXPECT_EQ(voxel->GetMetaballColor().r, earlier.r) << "the colour is kept";
        EXPECT_TRUE(cloud->GetVisibleVoxels().empty());
        Matrix4 after;
        renderer->GetModelviewMatrix(&after);
        EXPECT_EQ(after, before);
        if (!c.submit) {
            EXPECT_EQ(log.Count("GetPixels") + log.Count("SetModelviewMatrix"), 0u);
        }
    }
    log.failing.clear();
}

// The lighting pass of a cloud reads back its pixels unless the switch asks for the geometric
// estimate, which reads nothing.
TEST_F(CumulusDrawingTest, TheQuickLightingSwitchChoosesTheMethodOfTheLightingPass)
{
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick" : "read back");
        StartWith("x = 1\n", quick);
        GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
        UseCameraView(renderer, context->GetCamera());
        log.pixels = {0xFFFFFFFFu};
        log.Clear();
        const Vector3 up(0, 1, 0);
        const Color light(0.2f, 0.2f, 0.2f, 1);
        EXPECT_EQ(CumulusCloud::UseQuickLighting(), quick);
        ASSERT_TRUE(cloud->Draw(0, Vector3(0, 20000, -3000), up, light, true, nullptr, false, nullptr, context));
        EXPECT_EQ(log.Count("GetPixels"), quick ? 0u : 32u);
        // The quick pass gives the geometric estimate's colours.
        const Voxel* lit = cloud->GetVoxel(1, 1, 1);
        if (quick) {
            EXPECT_NEAR(lit->GetMetaballColor().r, 0.2 * ExpectedBrightness(*cloud, *lit, up, 3000), 1e-6);
        } else {
            EXPECT_NEAR(lit->GetMetaballColor().r, 0.2 * 255 / 256 * lit->GetOpticalDepth() * 0.9 / 12.5663706, 1e-6);
        }
        clouds.clear();
        layer.reset();
        atmosphere.reset();
    }
}

// The switch is kept between passes, yet a host that changes it between frames is followed from
// the next pass on.
TEST_F(CumulusDrawingTest, TheQuickLightingSwitchChangedAfterTheStartTakesEffect)
{
    StartWith("x = 1\n", true);
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    UseCameraView(renderer, context->GetCamera());
    log.pixels = {0xFFFFFFFFu};
    const Vector3 up(0, 1, 0);
    for (const bool quick : {true, false, true}) {
        SCOPED_TRACE(quick ? "quick" : "read back");
        atmosphere->SetConfigOption("cumulus-lighting-quick-and-dirty", quick ? "yes" : "no");
        log.Clear();
        // A light of its own each time, so that every pass relights the cloud.
        const Color light(quick ? 0.2f : 0.3f, 0.2f, 0.2f, 1);
        ASSERT_TRUE(cloud->Draw(0, Vector3(0, 20000, -3000), up, light, true, nullptr, false, nullptr, context));
        EXPECT_EQ(log.Count("GetPixels"), quick ? 0u : 32u);
        EXPECT_EQ(CumulusCloud::UseQuickLighting(), quick);
    }
}

// The layer's lighting pass draws into a surface of its own as seen from the light, cleared to
// white, and puts the viewport and the matrices back at its end.
TEST_F(CumulusDrawingTest, TheLayersLightingPassOpensTheLightsViewAndClosesIt)
{
    struct Case {
        const char* what;
        bool quick;
        std::vector<std::string> failing;
        std::vector<std::string> opened;  // the surface calls of the set-up, in order
        std::vector<std::string> closed;  // and of the end
    };
    const Case cases[] = {
        {"a render target",
         false,
         {},
         {"InitRenderTarget", "MakeRenderTargetCurrent", "ClearScreen"},
         {"RestoreRenderTarget"}},
        {"a render texture where render targets are missing",
         false,
         {"InitRenderTarget"},
         {"InitRenderTarget", "InitRenderTexture", "MakeRenderTextureCurrent", "ClearScreen"},
         {"BindRenderTexture"}},
        {"the current target, not cleared, without either",
         false,
         {"InitRenderTarget", "InitRenderTexture"},
         {"InitRenderTarget", "InitRenderTexture"},
         {}},
        {"nothing with quick lighting", true, {}, {}, {}},
    };
    const auto surfaceCalls = [this](size_t from) {
        std::vector<std::string> names;
        for (const std::string& name : log.Names(from))
            if (name.find("RenderT") != std::string::npos || name == "ClearScreen")
                names.push_back(name);
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith("x = 1\n", c.quick);
        std::unique_ptr<CloudLayer> cumulus(CloudLayerFactory::Create(CUMULUS_MEDIOCRIS, atmosphere.get()));
        ASSERT_NE(cumulus, nullptr);
        cumulus->SetBaseWidth(20000);
        cumulus->SetBaseLength(20000);
        cumulus->SetBaseAltitude(1500, false, context);
        cumulus->SetThickness(1000);
        UseCameraView(renderer, context->GetCamera());
        Matrix4 modelview, projection;
        renderer->GetModelviewMatrix(&modelview);
        renderer->GetProjectionMatrix(&projection);
        log.failing = std::set<std::string>(c.failing.begin(), c.failing.end());
        log.Clear();

        const Vector3 lightPosition(0, 30000, 5000);
        const Color light(1, 1, 1, 1);
        EXPECT_TRUE(cumulus->DrawSetup(0, &lightPosition, &light, context));
        EXPECT_EQ(surfaceCalls(0), c.opened);
        if (const NimbaraFake::FakeCall* clear = log.Last("ClearScreen")) {
            EXPECT_EQ(clear->args[0], "rgba(1,1,1,1)");
        }
        Matrix4 lightView;
        renderer->GetModelviewMatrix(&lightView);
        if (c.quick) {
            EXPECT_TRUE(log.calls.empty());
            EXPECT_EQ(lightView, modelview);
        } else {
            // "shadow-map-dimension" square (512), no larger than the viewport when drawn into it.
            EXPECT_EQ(Args(log.Last("SetViewport")->args.begin(), log.Last("SetViewport")->args.begin() + 4),
                      (Args{"0", "0", "512", "512"}));
            // The light sits at the eye, and the layer's centre halfway up its clouds straight ahead.
            const Vector3 eye = lightView * lightPosition;
            const Vector3 centre = lightView * Vector3(0, 1500 + 500, 0);
            EXPECT_NEAR(eye.Length(), 0, 1e-6);
            EXPECT_NEAR(centre.x, 0, 1e-6);
            EXPECT_NEAR(centre.y, 0, 1e-6);
            EXPECT_NEAR(centre.z, -(lightPosition - Vector3(0, 2000, 0)).Length(), 1e-6);
        }

        const size_t mark = log.calls.size();
        EXPECT_TRUE(cumulus->EndDraw(0));
        EXPECT_EQ(surfaceCalls(mark), c.closed);
        Matrix4 after;
        renderer->GetModelviewMatrix(&after);
        EXPECT_EQ(after, modelview);
        renderer->GetProjectionMatrix(&after);
        EXPECT_EQ(after, projection);
        if (!c.quick) {
            EXPECT_EQ(Args(log.Last("SetViewport")->args.begin(), log.Last("SetViewport")->args.begin() + 4),
                      (Args{"0", "0", "800", "600"}));
        }
        log.failing.clear();
        // Not in the conditions: its records in the context go with it, as RemoveCloudLayer does.
        cumulus->DestroyContextUserData(context);
        cumulus->DestroyContextTcsUserData(context);
        cumulus.reset();
        layer.reset();
        atmosphere.reset();
    }
}

// The end of a read-back lighting pass turns the light's view into the layer's shadow texture:
// white where the light came through untouched, one grey under any cloud, a white frame. It reads
// the view before the surface is given back, and then knows where the shadow was made.
TEST_F(CumulusDrawingTest, TheEndOfTheLightingPassMakesTheLayersShadowTexture)
{
    constexpr int n = 8;
    struct Case {
        const char* what;
        bool quick;
        bool shadows;  // the layer makes shadow maps
        std::vector<std::string> failing;
        int viewport[4];  // the host's viewport when the pass begins
        bool copied;      // the texture receives the view
        Args read;        // where it is read: x, y, width, height
    };
    const Case cases[] = {
        {"a render target", false, true, {}, {0, 0, 800, 600}, true, {"0", "0", "8", "8"}},
        {"the corner of the current target, read at the viewport's origin",
         false,
         true,
         {"InitRenderTarget", "InitRenderTexture"},
         {16, 24, 800, 600},
         true,
         {"16", "24", "8", "8"}},
        {"a corner smaller than the texture",
         false,
         true,
         {"InitRenderTarget", "InitRenderTexture"},
         {0, 0, 6, 6},
         false,
         {}},
        {"nothing read back", false, true, {"CopyLuminanceFromScreen"}, {0, 0, 800, 600}, false, {"0", "0", "8", "8"}},
        {"a layer that makes no shadow maps", false, false, {}, {0, 0, 800, 600}, false, {}},
        {"quick lighting", true, true, {}, {0, 0, 800, 600}, false, {}},
    };
    // The view as read: white but for a black texel on each edge and one inside, a white one with
    // no alpha and a near-white one.
    std::vector<uint32_t> view(n * n, 0xFFFFFFFFu);
    const auto at = [](int row, int column) { return static_cast<size_t>(row * n + column); };
    view[at(0, 3)] = view[at(7, 7)] = view[at(6, 0)] = view[at(2, 7)] = 0xFF000000u;
    view[at(3, 3)] = 0xFF000000u;
    view[at(4, 5)] = 0x00FFFFFFu;
    view[at(5, 2)] = 0xFFFFFFFEu;
    std::vector<unsigned char> expected(n * n * 4, 255);
    for (const size_t shaded : {at(3, 3), at(5, 2)})
        std::fill(expected.begin() + shaded * 4, expected.begin() + shaded * 4 + 3, 128);  // 0.5 x 255

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith("shadow-map-dimension = 8\nshadow-map-darkness = 0.5\n", c.quick);
        std::unique_ptr<CloudLayer> made(CloudLayerFactory::Create(CUMULUS_MEDIOCRIS, atmosphere.get()));
        auto* cumulus = dynamic_cast<CumulusCloudLayer*>(made.get());
        ASSERT_NE(cumulus, nullptr);
        cumulus->SetBaseWidth(20000);
        cumulus->SetBaseLength(20000);
        cumulus->SetBaseAltitude(1500, false, context);
        cumulus->SetThickness(1000);
        cumulus->SetLayerPosition(3000, -2000, context);
        cumulus->GenerateShadowMaps(c.shadows);
        cumulus->SetupSurfaces(context);
        cumulus->MoveClouds(100, 0, 50, context);
        UseCameraView(renderer, context->GetCamera());
        renderer->SetViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
        log.failing = std::set<std::string>(c.failing.begin(), c.failing.end());
        log.pixels = view;
        log.uploadedTexels.clear();
        log.Clear();

        const Vector3 lightPosition(0, 30000, 5000);
        const Color light(1, 1, 1, 1);
        ASSERT_TRUE(cumulus->DrawSetup(0, &lightPosition, &light, context));
        EXPECT_TRUE(cumulus->EndDraw(0));
        const NimbaraFake::FakeCall* read = log.Last("CopyLuminanceFromScreen");
        if (c.read.empty()) {
            EXPECT_EQ(read, nullptr);
        } else {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(Args(read->args.begin(), read->args.begin() + 4), c.read);
        }
        EXPECT_EQ(log.Count("CopyLuminanceIntoTexture"), c.copied ? 1u : 0u);
        if (!c.copied) {
            EXPECT_NEAR(cumulus->GetMovedOffset().x, 100, 1e-9) << "the old shadow stays where it was";
        } else {
            EXPECT_EQ(log.uploadedTexels, expected);
            EXPECT_EQ(cumulus->GetMovedOffset(), Vector3());
            // Read while the surface is current, before it is given back.
            const std::vector<std::string> names = log.Names();
            const auto readAt = std::find(names.begin(), names.end(), "CopyLuminanceFromScreen");
            const auto restoredAt = std::find(names.begin(), names.end(), "RestoreRenderTarget");
            if (restoredAt != names.end()) {
                EXPECT_LT(readAt - names.begin(), restoredAt - names.begin());
            }
            // The ground where the light's line through the layer centre lands is the texture's centre.
            double matrix[16] = {};
            ASSERT_TRUE(cumulus->BindShadowMap(0, matrix, context));
            const Matrix4 toTexture(matrix);
            double east = 0, north = 0;
            cumulus->GetLayerPosition(east, north, context);
            const Vector3 centre(east, 2000, north);
            const Vector3 ground = centre + (centre - lightPosition) * (2000.0 / 28000.0);
            for (const Vector3& p : {centre, ground}) {
                const Vector3 uv = toTexture * p;
                EXPECT_NEAR(uv.x, 0.5, 1e-9);
                EXPECT_NEAR(uv.y, 0.5, 1e-9);
            }
        }
        log.failing.clear();
        made->DestroyContextUserData(context);
        made->DestroyContextTcsUserData(context);
        made.reset();
        layer.reset();
        atmosphere.reset();
    }
}

TEST_F(CumulusDrawingTest, ThePassZeroLightIsScaledToUnitAndRunsOnlyWhenTheLightChanged)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    const Vector3 up(0, 1, 0);
    // Without HDR the largest channel is brought to 1.
    EXPECT_TRUE(cloud->Draw(0, Vector3(), up, Color(4, 2, 1, 1), true, nullptr, false, nullptr, context));
    Voxel* voxel = cloud->GetVisibleVoxels().front();
    const double brightness = ExpectedBrightness(*cloud, *voxel, up, 3000);
    EXPECT_NEAR(voxel->GetMetaballColor().r, 1.0 * brightness, 1e-6);
    EXPECT_NEAR(voxel->GetMetaballColor().g, 0.5 * brightness, 1e-6);
    EXPECT_NEAR(voxel->GetMetaballColor().b, 0.25 * brightness, 1e-6);
    EXPECT_FALSE(cloud->IsLightingInvalid(context));
    cloud->UpdateLightPos(up);
    // The same light again changes nothing; an invalidated cloud or a turned light relights.
    EXPECT_FALSE(cloud->Draw(0, Vector3(), up, Color(1, 1, 1, 1), false, nullptr, false, nullptr, context));
    cloud->InvalidateLighting(context);
    EXPECT_TRUE(cloud->Draw(0, Vector3(), up, Color(1, 1, 1, 1), false, nullptr, false, nullptr, context));
    const Vector3 turned = Vector3(0.2, 1, 0).Normalized();
    EXPECT_TRUE(cloud->Draw(0, Vector3(), turned, Color(1, 1, 1, 1), false, nullptr, false, nullptr, context));
}

TEST_F(CumulusDrawingTest, ADrawAddsTheAmbientTermToThePhaseLitColour)
{
    StartWith("metaball-color-randomness = 0\nphase-function = isotropic\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    context->GetMetaballRenderingParameters()->SetAmbientColor(Color(0.1f, 0.2f, 0.3f, 1));
    LightAndSubmit(cloud, Color(0.2f, 0.2f, 0.2f, 1));
    DrawBlended(cloud);
    ASSERT_FALSE(cloud->GetVisibleVoxels().empty());
    const Vector3& light = context->GetMetaballRenderingParameters()->GetLightPosition();
    for (Voxel* voxel : cloud->GetVisibleVoxels()) {
        // Isotropic phase 1, no colour variation: metaball colour + ambient x ambient scattering 0.5,
        // and the light straight through the cloud with the forward lobe.
        const Color& m = voxel->GetMetaballColor();
        const Color& f = voxel->GetForwardColor();
        const Vector3 view = (voxel->GetWorldPosition().ToDouble() + Vector3(0, 0, -3000)).Normalized();
        const double lobe = MetaballRenderingParameters::ForwardLobe(view.Dot(light));
        const Color c = voxel->GetColor();
        EXPECT_NEAR(c.r, m.r + lobe * f.r + 0.05, 1e-6);
        EXPECT_NEAR(c.g, m.g + lobe * f.g + 0.10, 1e-6);
        EXPECT_NEAR(c.b, m.b + lobe * f.b + 0.15, 1e-6);
    }
}

// With the lambertian phase a cloud lit from behind the camera shows its sunlit face: its puffs
// take the direct light as brightly as seen against the light, not only the ambient term.
TEST_F(CumulusDrawingTest, PuffsSeenWithTheSunBehindTheCameraTakeTheDirectLight)
{
    StartWith("metaball-color-randomness = 0\nphase-function = lambertian\nmax-metaball-color = 100\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters();
    metaball->SetAmbientColor(Color(0.1f, 0.1f, 0.1f, 1));
    LightAndSubmit(cloud, Color(0.2f, 0.2f, 0.2f, 1));
    const auto colours = [&](const Vector3& towardTheLight) {
        metaball->SetLightPosition(towardTheLight);
        cloud->InvalidateLighting(context);
        context->GetCumulusCloudRenderingParameters()->ResetRecompileCount();
        DrawBlended(cloud);
        std::vector<float> reds;
        for (Voxel* voxel : cloud->GetVisibleVoxels())
            reds.push_back(voxel->GetColor().r);
        std::sort(reds.begin(), reds.end());
        return reds;
    };
    const std::vector<float> against = colours(Vector3(0, 0, -1));  // the sun beyond the cloud
    const std::vector<float> behind = colours(Vector3(0, 0, 1));    // the sun behind the camera
    ASSERT_EQ(against.size(), behind.size());
    ASSERT_FALSE(behind.empty());
    for (size_t i = 0; i < behind.size(); ++i) {
        EXPECT_GT(behind[i], 0.05f + 0.02f) << "only the ambient term";
        // The diffuse law is as bright both ways; against the light the light straight through
        // the cloud's thin parts comes on top.
        EXPECT_GE(against[i], behind[i] - 1e-5f);
    }
}

// The light straight through the cloud toward the sun: the walk adds the optical depth of each
// cloud cell it crosses times the length of the path in it, leaves out the start cell and clear
// cells, and stops past the limit. Cells of optical depth 1 on a 4 x 4 x 4 grid.
TEST_F(CumulusDrawingTest, TheSunwardDepthAddsTheCloudCellsOnTheWayToTheLight)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 4, 4, Vector3(0, 0, -3000));
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 4; ++y)
                cloud->GetVoxel(x, z, y)->SetOpticalDepth(1);
    const Vector3 up(0, 1, 0), west(-1, 0, 0), diagonal = Vector3(1, 1, 0) * (1 / std::sqrt(2.0));
    const double nan = std::nan("");
    struct Case {
        const char* what;
        int x, z, y;
        Vector3 toLight;
        double limit, depth;
    };
    const Case cases[] = {
        {"top cell, sun overhead", 1, 1, 3, up, 100, 0},
        {"bottom cell, sun overhead", 1, 1, 0, up, 100, 3},
        {"east edge, sun in the west", 3, 2, 1, west, 100, 3},
        {"west edge, sun in the west", 0, 2, 1, west, 100, 0},
        {"corner, sun diagonal", 0, 1, 0, diagonal, 100, 3 * std::sqrt(2.0)},
        {"stops past the limit", 1, 1, 0, up, 1.5, 2},
        {"outside the grid", 1, 1, 4, up, 100, 0},
        {"no direction", 1, 1, 0, Vector3(), 100, 0},
        {"no finite direction", 1, 1, 0, Vector3(0, nan, 0), 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cloud->SunwardOpticalDepth(c.x, c.z, c.y, c.toLight, c.limit), c.depth, 1e-9) << c.what;
    // A clear cell on the way lets the light through; a fading one that is no longer cloud too.
    cloud->GetVoxel(1, 1, 2)->SetFlags(0);
    cloud->GetVoxel(1, 1, 1)->SetFlags(Voxel::kFadingOut);
    EXPECT_NEAR(cloud->SunwardOpticalDepth(1, 1, 0, up, 100), 1, 1e-9);
}

// Lighting a cloud gives every voxel it draws the light straight through the cloud's cells toward
// the sun, whether it reads the cells from the visible list or, with interior cells culled (the
// list then lacks them), from the grid: a corner cut out of the cloud lets the light in.
void ExpectTheLightStraightThroughTheCells(GridCloud* cloud, ThreadCameraStreamData* context)
{
    cloud->GetVoxel(4, 4, 4)->SetFlags(0);
    cloud->GetVoxel(4, 4, 3)->SetFlags(Voxel::kFadingOut);
    cloud->ChangeVoxels();
    const Vector3 sun = Vector3(0.8, 0.3, 0.5).Normalized();
    const Color light(1, 0.8f, 0.6f, 1);
    cloud->Draw(2, Vector3(), sun, light, false, nullptr, false, nullptr, context);
    cloud->ShadeCloudFast(sun, light, context);
    int lit = 0;
    for (int x = 0; x < 5; ++x)
        for (int z = 0; z < 5; ++z)
            for (int y = 0; y < 5; ++y) {
                const Voxel* voxel = cloud->GetVoxel(x, z, y);
                if (!voxel->HasFlag(Voxel::kCloud) && !voxel->HasFlag(Voxel::kFadingOut))
                    continue;
                const double depth = cloud->SunwardOpticalDepth(x, z, y, sun, CumulusCloud::kOpaqueDepth);
                const double straight =
                    std::exp(-depth) * 0.9 / (4 * kPi) * CumulusCloud::ScatteredShare(voxel->GetOpticalDepth());
                EXPECT_NEAR(voxel->GetForwardColor().g, 0.8 * straight, 1e-6) << x << ' ' << z << ' ' << y;
                lit += straight > 0.01 ? 1 : 0;
            }
    // The sun's faces of the cube and the cells around the cut-out corner.
    EXPECT_GT(lit, 25);
}

TEST_F(CumulusDrawingTest, EveryDrawnVoxelTakesTheLightStraightThroughTheCells)
{
    StartWith("x = 1\n");
    ExpectTheLightStraightThroughTheCells(AddCloud(5, 5, 5, Vector3(0, 0, -3000)), context);
}

TEST_F(CumulusDrawingTest, WithInteriorCellsCulledTheyStillShadeTheCellsBehindThem)
{
    StartWith("cull-interior-voxels = true\n");
    ExpectTheLightStraightThroughTheCells(AddCloud(5, 5, 5, Vector3(0, 0, -3000)), context);
}

// Against a low sun the cells on the sun's side of the cloud take the light straight through it
// and glow: brighter than the colour limit of the diffusely lit puffs, and whiter than the orange
// light (each channel saturates); the cells in front of them, behind the whole cloud, stay at the
// diffuse colour. The same cells seen with the sun behind the camera take almost none of it.
TEST_F(CumulusDrawingTest, TheCloudsEdgeTowardALowSunGlowsWhiterThanTheColourLimit)
{
    StartWith("metaball-color-randomness = 0\nphase-function = lambertian\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters();
    metaball->SetAmbientColor(Color(0.1f, 0.1f, 0.1f, 1));
    const Vector3 beyond(0, 0, -1);  // the sun beyond the cloud, on the horizon
    const Color orange(1, 0.6f, 0.3f, 1);
    cloud->Draw(2, Vector3(), beyond, orange, false, nullptr, false, nullptr, context);
    cloud->ShadeCloudFast(beyond, orange, context);
    const Voxel* edge = cloud->GetVoxel(2, 0, 1);  // the sun's side: nothing between it and the sun
    const Voxel* body = cloud->GetVoxel(2, 3, 1);  // the camera's side: three cells to cross
    const double share = 0.9 / (4 * kPi) * (1 - std::exp(-edge->GetOpticalDepth()));
    EXPECT_NEAR(edge->GetForwardColor().r, share, 1e-6);
    EXPECT_NEAR(edge->GetForwardColor().b, 0.3 * share, 1e-6);
    EXPECT_LT(body->GetForwardColor().r, 1e-3 * share);

    const auto draw = [&](const Vector3& towardTheLight) {
        metaball->SetLightPosition(towardTheLight);
        cloud->InvalidateLighting(context);
        context->GetCumulusCloudRenderingParameters()->ResetRecompileCount();
        DrawBlended(cloud);
    };
    draw(beyond);
    const float limit = metaball->GetMaxMetaballColor();
    EXPECT_GT(edge->GetColor().b, limit) << "the edge is not brighter than the colour limit";
    EXPECT_GT(edge->GetColor().b, 0.99f) << "the edge keeps the orange of the light instead of glowing white";
    EXPECT_LE(std::max({body->GetColor().r, body->GetColor().g, body->GetColor().b}), limit + 1e-3f);
    draw(Vector3(0, 0, 1));
    EXPECT_LE(std::max({edge->GetColor().r, edge->GetColor().g, edge->GetColor().b}), limit + 0.01f)
        << "the forward light shows away from the sun";
}

TEST_F(CumulusDrawingTest, NoLightDirectionAndAZeroAttenuationLengthGiveFiniteColours)
{
    StartWith("cumulus-lighting-attenuation = 0\n");
    // The record's attenuation 0 falls back to the configured one, here 0: every voxel with a path
    // through the cloud is dark, none is undefined.
    GridCloud* zero = AddCloud(4, 3, 4, Vector3(0, 0, -3000), 0);
    GridCloud* normal = AddCloud(4, 3, 4, Vector3(0, 0, -3000));
    for (GridCloud* cloud : {zero, normal}) {
        cloud->Draw(2, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
        for (const Vector3& direction : {Vector3(), Vector3(0, 1, 0)}) {
            cloud->ShadeCloudFast(direction, Color(1, 1, 1, 1), context);
            for (Voxel* voxel : cloud->GetVisibleVoxels())
                EXPECT_TRUE(Finite(voxel->GetMetaballColor()));
        }
    }
    zero->ShadeCloudFast(Vector3(0, 1, 0), Color(1, 1, 1, 1), context);
    EXPECT_EQ(zero->GetVisibleVoxels().front()->GetMetaballColor().r, 0);
    // Without a light direction no path is known: the voxels take the unshaded light.
    zero->ShadeCloudFast(Vector3(), Color(1, 1, 1, 1), context);
    const Voxel* voxel = zero->GetVisibleVoxels().front();
    EXPECT_NEAR(voxel->GetMetaballColor().r, 0.9 / (4 * kPi) * (1 - std::exp(-voxel->GetOpticalDepth())), 1e-6);
}

// Sorting and compiling -----------------------------------------------------------------------------------

// Whether the visible voxels run farthest first as seen from `camera`.
bool FarthestFirst(const CumulusCloud& cloud, const Vector3& camera, const Vector3& position)
{
    VoxelSorter sorter;
    sorter.cameraPosition = camera;
    sorter.offsetPosition = position;
    const NbVector<Voxel*>& visible = cloud.GetVisibleVoxels();
    for (size_t i = 1; i < visible.size(); ++i)
        if (sorter.SquaredDistance(visible[i - 1]) < sorter.SquaredDistance(visible[i]))
            return false;
    return visible.size() > 1;
}

TEST_F(CumulusDrawingTest, TheComparatorOrdersBySquaredDistanceFromTheOffsetPoints)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, 0));
    Voxel* near = cloud->GetVoxel(0, 0, 0);
    Voxel* far = cloud->GetVoxel(1, 0, 0);
    near->SetWorldPosition(Vector3f(0, 0, 10));
    far->SetWorldPosition(Vector3f(0, 0, -10));
    Voxel* twin = cloud->GetVoxel(1, 1, 0);
    twin->SetWorldPosition(Vector3f(0, 0, -10));
    VoxelSorter sorter;
    sorter.cameraPosition = Vector3(0, 0, 100);
    sorter.offsetPosition = Vector3(0, 0, 50);  // voxel points at z = 60 and 40
    EXPECT_DOUBLE_EQ(sorter.SquaredDistance(near), 40.0 * 40.0);
    EXPECT_DOUBLE_EQ(sorter.SquaredDistance(far), 60.0 * 60.0);
    struct Case {
        int mode;
        const Voxel* a;
        const Voxel* b;
        bool less;
    };
    const Case cases[] = {
        {VoxelSorter::kFarthestFirst, far, near, true},  {VoxelSorter::kFarthestFirst, near, far, false},
        {VoxelSorter::kNearestFirst, near, far, true},   {VoxelSorter::kNearestFirst, far, near, false},
        {VoxelSorter::kFarthestFirst, far, twin, false}, {VoxelSorter::kFarthestFirst, twin, far, false},
        {VoxelSorter::kNearestFirst, far, twin, false},
    };
    for (const Case& c : cases) {
        sorter.mode = c.mode;
        EXPECT_EQ(sorter(c.a, c.b), c.less) << c.mode;
    }
}

TEST_F(CumulusDrawingTest, VoxelsAreCompiledBackToFrontIntoOneBatch)
{
    StartWith("x = 1\n");
    const Vector3 position(0, 0, -3000);
    GridCloud* cloud = AddCloud(4, 3, 4, position);
    PlaceCamera(Vector3(500, 800, 0));
    LightAndSubmit(cloud);
    DrawBlended(cloud);
    EXPECT_TRUE(FarthestFirst(*cloud, Vector3(500, 800, 0), position));
    QuadBatches* batches = cloud->GetQuadBatches();
    ASSERT_NE(batches, nullptr);
    ASSERT_EQ(batches->GetBatches().size(), 1u);
    // The strip's first quad (indices v+3, v+3, v+2, v, v+1, v+1) is the farthest voxel's.
    IndexBuffer* indices = batches->GetBatches()[0]->GetIndexBuffer();
    ASSERT_NE(indices, nullptr);
    ASSERT_TRUE(indices->LockBuffer());
    EXPECT_EQ(indices->GetCount(), 48 * 6);
    const unsigned int first = indices->GetIndices()[0];
    indices->UnlockBuffer();
    EXPECT_EQ(first, static_cast<unsigned int>(cloud->GetVisibleVoxels().front()->GetFirstVertex() + 3));
    EXPECT_FALSE(cloud->GetVoxelsChanged());
    EXPECT_FALSE(batches->GetRebuildRequested());
    ASSERT_NE(cloud->GetCompilationOperation(), nullptr);
    EXPECT_EQ(cloud->GetCompilationOperation()->GetCloud(), cloud);
}

// A cloud draws as one batch however its voxels sort: its slots are one run of one buffer, also
// for a cloud of more quads than a default shared buffer holds (2,499) after another cloud has
// part-filled the newest buffer.
TEST_F(CumulusDrawingTest, ACloudLargerThanADefaultBufferStillDrawsAsOneBatch)
{
    StartWith("x = 1\n");
    GridCloud* small = AddCloud(4, 3, 4, Vector3(-3000, 0, -6000));
    GridCloud* large = AddCloud(20, 8, 20, Vector3(2000, 0, -6000));
    PlaceCamera(Vector3(500, 800, 0));
    for (GridCloud* cloud : {small, large}) {
        LightAndSubmit(cloud);
        const size_t before = log.Count("DrawStrip") + log.Count("DrawQuads");
        DrawBlended(cloud);
        ASSERT_NE(cloud->GetQuadBatches(), nullptr);
        EXPECT_EQ(cloud->GetQuadBatches()->GetBatches().size(), 1u);
        EXPECT_EQ(log.Count("DrawStrip") + log.Count("DrawQuads") - before, 1u);
    }
    EXPECT_EQ(large->GetVisibleVoxels().size(), 3200u);
}

TEST_F(CumulusDrawingTest, VoxelsReSortOnlyPastTheThresholdAngleAndWithinTheFrameBudget)
{
    StartWith("x = 1\n");
    CumulusCloudRenderingParameters* parameters = context->GetCumulusCloudRenderingParameters();
    const Vector3 position(0, 0, -3000);
    // The camera swings about the cloud by an angle, 3000 m away, starting south of it.
    auto cameraAt = [&](double degrees) {
        const double a = DegreesToRadians(degrees);
        return position + Vector3(3000 * std::sin(a), 0, 3000 * std::cos(a));
    };
    struct Case {
        double degrees;
        bool resorted;
    };
    // The default threshold is 10 degrees.
    const Case cases[] = {{5, false}, {9, false}, {11, true}, {30, true}, {175, true}, {180, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        GridCloud* cloud = AddCloud(4, 3, 4, position);
        PlaceCamera(cameraAt(0));
        LightAndSubmit(cloud);
        // A cloud whose lighting is invalid re-sorts whatever the angle.
        cloud->InvalidateLighting(context);
        parameters->ResetRecompileCount();
        DrawBlended(cloud);
        ASSERT_EQ(parameters->GetRecompileCount(), 1);
        EXPECT_EQ(cloud->GetLastSortCameraPosition(), cameraAt(0));
        EXPECT_FALSE(cloud->IsLightingInvalid(context));

        parameters->ResetRecompileCount();
        PlaceCamera(cameraAt(c.degrees));
        DrawBlended(cloud);
        // Looking from the opposite side needs the reverse order: the angle keeps its sign.
        EXPECT_EQ(parameters->GetRecompileCount(), c.resorted ? 1 : 0);
        EXPECT_EQ(cloud->GetLastSortCameraPosition(), c.resorted ? cameraAt(c.degrees) : cameraAt(0));
        if (c.resorted) {
            EXPECT_TRUE(FarthestFirst(*cloud, cameraAt(c.degrees), position));
        }
    }

    // With the budget of one re-sort per frame spent, a second cloud keeps its old order.
    GridCloud* first = AddCloud(4, 3, 4, position);
    GridCloud* second = AddCloud(4, 3, 4, position);
    PlaceCamera(cameraAt(0));
    for (GridCloud* cloud : {first, second}) {
        LightAndSubmit(cloud);
        cloud->InvalidateLighting(context);
        parameters->ResetRecompileCount();
        DrawBlended(cloud);
    }
    parameters->ResetRecompileCount();
    PlaceCamera(cameraAt(45));
    DrawBlended(first);
    DrawBlended(second);
    EXPECT_EQ(parameters->GetRecompileCount(), 1);
    EXPECT_EQ(first->GetLastSortCameraPosition(), cameraAt(45));
    EXPECT_EQ(second->GetLastSortCameraPosition(), cameraAt(0));
    // Next frame the second one gets its turn.
    parameters->ResetRecompileCount();
    DrawBlended(second);
    EXPECT_EQ(second->GetLastSortCameraPosition(), cameraAt(45));
}

TEST_F(CumulusDrawingTest, AnInvalidatedCloudRecompilesEvenWithoutTurning)
{
    StartWith("x = 1\n");
    CumulusCloudRenderingParameters* parameters = context->GetCumulusCloudRenderingParameters();
    GridCloud* cloud = AddCloud(4, 3, 4, Vector3(0, 0, -3000));
    LightAndSubmit(cloud);
    DrawBlended(cloud);
    QuadBatches* batches = cloud->GetQuadBatches();
    ASSERT_NE(batches, nullptr);
    parameters->ResetRecompileCount();
    // Relighting marks the batches; the next draw rebuilds them in place.
    cloud->InvalidateLighting(context);
    cloud->Draw(0, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, nullptr, false, nullptr, context);
    EXPECT_TRUE(batches->GetRebuildRequested());
    DrawBlended(cloud);
    EXPECT_EQ(cloud->GetQuadBatches(), batches);
    EXPECT_FALSE(batches->GetRebuildRequested());
}

TEST_F(CumulusDrawingTest, AnIndirectCloudPreparesItsBatchesAndIsMarked)
{
    StartWith("x = 1\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000), 3000, true);
    LightAndSubmit(cloud);
    EXPECT_FALSE(cloud->GetMarked());
    DrawBlended(cloud);
    ASSERT_NE(cloud->GetQuadBatches(), nullptr);
    EXPECT_TRUE(cloud->GetQuadBatches()->IsIndirectDrawPrepared());
    EXPECT_TRUE(cloud->GetMarked());
}

// Orientation -----------------------------------------------------------------------------------------------

TEST_F(CumulusDrawingTest, FarCloudsShareOneOrientationWhenConfigured)
{
    StartWith("cumulus-billboards-per-cloud = yes\n");
    const Vector3 position(0, 0, -3000);
    GridCloud* cloud = AddCloud(4, 3, 4, position);
    Camera* camera = context->GetCamera();
    const double f = cloud->GetPerCloudBillboardDistance();
    const double reach = std::sqrt(std::pow(f * cloud->GetExtentX(), 2) + std::pow(f * cloud->GetExtentY(), 2) +
                                   std::pow(f * cloud->GetExtentZ(), 2));
    LightAndSubmit(cloud);

    // Within the distance the camera's own orientation is used.
    PlaceCamera(position + Vector3(0, 0, reach * 0.9));
    DrawBlended(cloud);
    const std::vector<double> nearMatrix = LastConstant("SetConstantMatrix4AtLocation", 3);
    const Matrix4& cameraMatrix = camera->GetBillboardMatrix();
    ASSERT_EQ(nearMatrix.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(nearMatrix[i], cameraMatrix.elem[i], 1e-6) << i;

    // Beyond it, seen from above and to the side: columns right, up and the unit vector d to the
    // camera, the up vector leaned toward the view plane by |u . d| x 0.3.
    const Vector3 eye = position + Vector3(2000, 1500, 2500);
    PlaceCamera(eye);
    DrawBlended(cloud);
    const std::vector<double> m = LastConstant("SetConstantMatrix4AtLocation", 3);
    ASSERT_EQ(m.size(), 16u);
    const Vector3 d = (eye - position).Normalized();
    const Vector3 u(0, 1, 0), e(1, 0, 0);  // the camera's up and the first row of its modelview
    const Vector3 w = d.Cross(e).Normalized();
    const double t = std::fabs(u.Dot(d)) * 0.3;
    const Vector3 right = (u * (1 - t) + w * t).Cross(d).Normalized();
    const Vector3 up = d.Cross(right).Normalized();
    const Vector3 columns[3] = {right, up, d};
    for (int column = 0; column < 3; ++column) {
        EXPECT_NEAR(m[0 * 4 + column], columns[column].x, 1e-6) << column;
        EXPECT_NEAR(m[1 * 4 + column], columns[column].y, 1e-6) << column;
        EXPECT_NEAR(m[2 * 4 + column], columns[column].z, 1e-6) << column;
    }
    EXPECT_EQ(m[15], 1);

    // An orientation the caller overrides is kept.
    const BillboardMatrix given{Matrix4()};
    cloud->DrawBlendedObject(atmosphere.get(), camera, nullptr, &given, nullptr, 1, context);
    const std::vector<double> kept = LastConstant("SetConstantMatrix4AtLocation", 3);
    ASSERT_EQ(kept.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kept[i], Matrix4().elem[i]) << i;
}

// Sky colour --------------------------------------------------------------------------------------------------

TEST_F(CumulusDrawingTest, SkyColourSamplesAreSpreadOverTheFramesBySlot)
{
    StartWith("cumulus-fog-refresh-frequency = 3\n");
    ASSERT_NE(context->GetSky(), nullptr);
    // Two clouds draw slots 0 and 1 in turn.
    GridCloud* first = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    GridCloud* second = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    ASSERT_EQ(first->GetFogRefreshSlot(), 0);
    ASSERT_EQ(second->GetFogRefreshSlot(), 1);
    const Color sentinel(-1, -1, -1, -1);
    auto sampledInPassOne = [&](GridCloud* cloud) {
        cloud->SetSkyColor(sentinel);
        cloud->Draw(1, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, context->GetSky(), false, nullptr,
                    context);
        renderer->ClearBlendedObjects();
        return cloud->GetSkyColor().r != sentinel.r;
    };
    // The pass-1 counter runs 1, 2, 0, 1, 2, 0: each cloud samples when it meets its slot.
    const bool firstExpected[] = {false, false, true, false, false, true};
    const bool secondExpected[] = {true, false, false, true, false, false};
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(sampledInPassOne(first), firstExpected[frame]);
        EXPECT_EQ(sampledInPassOne(second), secondExpected[frame]);
    }
    // An invalidated cloud samples whatever its slot; so does every lighting pass.
    first->InvalidateLighting(context);
    EXPECT_TRUE(sampledInPassOne(first));
    first->SetSkyColor(sentinel);
    first->Draw(0, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, context->GetSky(), false, nullptr, context);
    EXPECT_NE(first->GetSkyColor().r, sentinel.r);
}

TEST_F(CumulusDrawingTest, WithoutSpreadOutFogOrWithoutARefreshPeriodEveryPassSamplesTheSky)
{
    // A refresh frequency of 0 or 1 leaves one slot, taken in every frame.
    for (const char* config : {"cumulus-spread-out-fog = no\n", "cumulus-fog-refresh-frequency = 0\n",
                               "cumulus-fog-refresh-frequency = 1\n"}) {
        SCOPED_TRACE(config);
        StartWith(config);
        ASSERT_NE(context->GetSky(), nullptr);
        GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
        for (int frame = 0; frame < 4; ++frame) {
            cloud->SetSkyColor(Color(-1, -1, -1, -1));
            cloud->Draw(1, Vector3(), Vector3(0, 1, 0), Color(1, 1, 1, 1), false, context->GetSky(), false, nullptr,
                        context);
            EXPECT_GE(cloud->GetSkyColor().r, 0) << frame;
        }
        renderer->ClearBlendedObjects();
        clouds.clear();
        layer.reset();
        atmosphere.reset();
    }
}

// Renderer state -------------------------------------------------------------------------------------------

TEST_F(CumulusDrawingTest, TheDrawSetsBlendingDepthAndColoursAndPutsThemBack)
{
    for (const bool normalBlend : {false, true}) {
        SCOPED_TRACE(normalBlend);
        StartWith(normalBlend ? "cloud-atlas-normal-blend = yes\n" : "x = 1\n");
        GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
        layer->SetDensity(1);
        LightAndSubmit(cloud);
        BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
        const Color fog(0.3f, 0.4f, 0.5f, 1);
        billboard->SetFogColor(fog);
        cloud->SetSkyColor(Color(0.5f, 0.5f, 1, 1));
        log.Clear();
        DrawBlended(cloud);

        const NimbaraFake::FakeCall* blending = log.Last("EnableBlending");
        ASSERT_NE(blending, nullptr);
        EXPECT_EQ(blending->args[0], normalBlend ? "4" : "1");
        EXPECT_EQ(blending->args[1], "5");
        ASSERT_NE(log.Last("EnableDepthWrites"), nullptr);
        EXPECT_EQ(log.Last("EnableDepthWrites")->args[0], "false");
        // The premultiplied flag the batches drew with, then back on.
        const std::vector<double> flip = LastConstant("SetConstantVector4AtLocation", 6);
        ASSERT_EQ(flip.size(), 4u);
        EXPECT_EQ(flip[3], normalBlend ? 0 : 1);
        EXPECT_TRUE(billboard->GetPremultipliedAlpha());
        // Density 1 darkens by 0.1: the forced colour (0.9, 0.9, 0.9, 0) for this draw only.
        const std::vector<double> color = LastConstant("SetConstantVector4AtLocation", 4);
        ASSERT_EQ(color.size(), 4u);
        EXPECT_NEAR(color[0], 0.9, 1e-6);
        EXPECT_EQ(color[3], 0);
        Color forced;
        EXPECT_FALSE(billboard->GetForceConstantColor(forced));
        // The voxels fade toward the cloud's sky colour; the fog colour is restored.
        const std::vector<double> fogSent = LastConstant("SetConstantVector4AtLocation", 5);
        ASSERT_GE(fogSent.size(), 3u);
        EXPECT_NEAR(fogSent[2], 1.0, 1e-6);
        EXPECT_EQ(billboard->GetFogColor().b, fog.b);
        EXPECT_EQ(billboard->GetVerticalGradient(), 0);
        EXPECT_EQ(billboard->GetFlattening(), 1);
        EXPECT_EQ(billboard->GetFadeStartTime(), static_cast<int>(cloud->GetFadeStartTime()));
        // The modelview is put back to the camera's.
        const NimbaraFake::FakeCall* modelview = log.Last("SetModelviewMatrix");
        ASSERT_NE(modelview, nullptr);
        ASSERT_EQ(modelview->values.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(modelview->values[i], context->GetCamera()->GetModelviewMatrix().elem[i]);
        EXPECT_EQ(log.Count("DrawStrip"), 1u);
        clouds.clear();
        layer.reset();
        atmosphere.reset();
    }
}

TEST_F(CumulusDrawingTest, AnOverriddenColourReplacesTheFogColourOfTheDraw)
{
    StartWith("cumulus-darken-with-density = no\n");
    GridCloud* cloud = AddCloud(4, 2, 4, Vector3(0, 0, -3000));
    LightAndSubmit(cloud);
    cloud->SetSkyColor(Color(0.5f, 0.5f, 0.5f, 1));
    CloudRenderingParameters* cloudParameters = context->GetCloudRenderingParameters();
    const Color ambient = cloudParameters->GetAmbientColor();
    struct Case {
        bool modulate;
        double red;  // fog red sent to the shader
    };
    for (const Case& c : {Case{false, 0.8}, Case{true, 0.4}}) {
        SCOPED_TRACE(c.modulate);
        layer->OverrideCloudColor(Vector3(0.8, 0.6, 0.4), c.modulate, context);
        DrawBlended(cloud);
        const std::vector<double> fog = LastConstant("SetConstantVector4AtLocation", 5);
        ASSERT_GE(fog.size(), 3u);
        EXPECT_NEAR(fog[0], c.red, 1e-6);
        // Without darkening no colour is forced.
        const std::vector<double> color = LastConstant("SetConstantVector4AtLocation", 4);
        ASSERT_EQ(color.size(), 4u);
        EXPECT_EQ(color[3], 0);
        EXPECT_EQ(color[0], 1);
        EXPECT_EQ(cloudParameters->GetAmbientColor().r, ambient.r);
    }
}

}  // namespace
