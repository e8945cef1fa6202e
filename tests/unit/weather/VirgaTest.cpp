// Virga veils on the recording fake renderer: what a veil reads when it is made, its colour from the
// light and the camera distance, its drift, its submission to the translucent list and the state and
// matrices of its draw. The veils hang from a test cloud of known size and position.
#include "../clouds/CameraPlacement.h"
#include "../clouds/TestLayer.h"
#include "../frame/FrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/Billboard.h"
#include "core/Camera.h"
#include "weather/Virga.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraFake::FakeCall;

namespace {

class ManualTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 0;
};

// An uncompressed 32-bit TGA of 2 x 2 white pixels.
std::string WhiteTga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 32;
    bytes[17] = 0x28;
    bytes.append(16, '\xff');
    return bytes;
}

const Vector3 kCloudPosition(100, 2000, 50);
const Vector3 kOffset(10, -20, 5);
// The veil's world position with the identity camera basis.
const Vector3 kVeilPosition = kCloudPosition + kOffset;

class VirgaTest : public NimbaraTest::FrameTest
{
protected:
    void TearDown() override
    {
        veils.clear();
        cloud.reset();
        layer.reset();
        FrameTest::TearDown();
    }

    // An atmosphere on renderer `type` of the fake with the virga texture and `config`, the manual
    // timer, a 200 x 100 x 300 cloud at kCloudPosition and the camera at the origin.
    void StartVirga(const std::string& config = "", int type = 5)
    {
        log.constantLocations = {{"nb_billboard", 3}, {"nb_billboardColor", 4}};
        folder.Write("virga.tga", WhiteTga());
        atmosphere = std::make_unique<Atmosphere>();
        ASSERT_EQ(atmosphere->Initialize(type, Folder("cumulonimbus-rain-texture = virga.tga\n" + config).c_str(), true,
                                         &log),
                  0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        ASSERT_NE(context, nullptr);
        renderer = context->GetRendererIfCreated();
        ASSERT_NE(renderer, nullptr);
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
        layer = std::make_unique<NimbaraTest::TestLayer>(atmosphere.get());
        cloud = std::make_unique<NimbaraTest::TestCloud>(layer.get(), 0.5, 200, 100, 300);
        cloud->SetWorldPosition(kCloudPosition);
        NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    }

    Virga* MakeVeil(double width = 40, double height = 100, const Vector3& offset = kOffset)
    {
        veils.push_back(std::make_unique<Virga>(cloud.get(), width, height, offset, atmosphere.get(), context));
        return veils.back().get();
    }

    // The values of the last billboard matrix constant: set at its location where the renderer
    // has constant locations (OpenGL, Vulkan), else by name.
    std::vector<double> LastBillboardMatrix() const
    {
        for (auto it = log.calls.rbegin(); it != log.calls.rend(); ++it) {
            if (it->args.size() < 2)
                continue;
            if ((it->name == "SetConstantMatrix4AtLocation" && it->args[1] == "3") ||
                (it->name == "SetConstantMatrix4" && it->args[1] == "nb_billboard"))
                return it->values;
        }
        return {};
    }

    ManualTimer timer;
    std::unique_ptr<NimbaraTest::TestLayer> layer;
    std::unique_ptr<NimbaraTest::TestCloud> cloud;
    std::vector<std::unique_ptr<Virga>> veils;
};

// The defaults and the configured values, with the fade distance in world units and one generator
// draw for the phase.
TEST_F(VirgaTest, ConstructionReadsTheKeysScalesTheFadeDistanceAndDrawsThePhase)
{
    struct Case {
        const char* config;
        double unitScale;
        float alpha, speed, radius, fade;
    };
    const Case cases[] = {
        {"", 1, 0.3f, 0.1f, 0.25f, 1000},
        {"virga-alpha = 0.5\nvirga-drift-speed = 0.2\nvirga-drift-radius = 0.5\nvirga-fade-distance = 300\n", 2, 0.5f,
         0.2f, 0.5f, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        StartVirga(c.config);
        Atmosphere::unitScale = c.unitScale;
        RandomNumberGenerator* random = atmosphere->GetRandomNumberGenerator();
        random->SetSeed(77);
        DefaultRandomNumberGenerator replay;
        replay.SetSeed(77);

        Virga* veil = MakeVeil(40, 100);
        EXPECT_FLOAT_EQ(veil->GetAlpha(), c.alpha);
        EXPECT_FLOAT_EQ(veil->GetDriftSpeed(), c.speed);
        EXPECT_FLOAT_EQ(veil->GetDriftRadius(), c.radius);
        EXPECT_FLOAT_EQ(veil->GetFadeDistance(), c.fade);
        EXPECT_DOUBLE_EQ(veil->GetHeightRatio(), 2.5);
        EXPECT_FLOAT_EQ(veil->GetDriftPhase(), 100 * replay.UniformRandomFloat());
        EXPECT_EQ(random->UniformRandomDouble(), replay.UniformRandomDouble()) << "exactly one draw";
        // Half the length of the cloud's size vector.
        EXPECT_DOUBLE_EQ(veil->sortBias, 0.5 * std::sqrt(200.0 * 200 + 100 * 100 + 300 * 300));
        ASSERT_NE(veil->GetBillboard(), nullptr);
        EXPECT_FLOAT_EQ(veil->GetBillboard()->GetHalfSize(), 20);
        EXPECT_TRUE(veil->GetBillboard()->GetWorldPosition() == Vector3f(0, 0, 0));
        EXPECT_NE(veil->GetTexture(), nullptr);
        TearDown();
    }
}

TEST_F(VirgaTest, WorldPositionIsTheCloudMovedByTheOffsetInTheLocalFrame)
{
    StartVirga();
    Virga* veil = MakeVeil();
    const Vector3 p = veil->GetWorldPosition(context);
    EXPECT_NEAR((p - kVeilPosition).Length(), 0, 1e-9);

    // A z-up host: the offset's local y is the world's z.
    context->GetCamera()->SetUpVector(Vector3(0, 0, 1));
    context->GetCamera()->SetRightVector(Vector3(1, 0, 0));
    const Vector3 q = veil->GetWorldPosition(context) - kCloudPosition;
    EXPECT_NEAR(q.x, kOffset.x, 1e-9);
    EXPECT_NEAR(q.z, kOffset.y, 1e-9);
    EXPECT_NEAR(std::fabs(q.y), std::fabs(kOffset.z), 1e-9);
}

// Grey of the clamped light; alpha rises from 0 at the veil to the virga alpha far away.
TEST_F(VirgaTest, ColourIsTheGreyOfTheClampedLightWithAlphaFromTheDistance)
{
    StartVirga();
    Virga* veil = MakeVeil();
    const double e = std::exp(1.0);
    struct Case {
        const char* name;
        Color light;
        double distance;  // from the veil along x, world units
        float grey;
        double alpha;
    };
    const Case cases[] = {
        {"at the veil", Color(1, 1, 1, 1), 0, 1.0f, 0},
        {"one fade distance", Color(1, 1, 1, 1), 1000, 1.0f, (1 - 1 / e) * 0.3},
        {"far away", Color(0.5f, 0.5f, 0.5f, 0.2f), 1e6, 0.5f, 0.3},
        {"clamped above 1", Color(2, 0.5f, 0.25f, 1), 1000, 0.299f + 0.587f * 0.5f + 0.114f * 0.25f, (1 - 1 / e) * 0.3},
        {"clamped below 0", Color(-1, 0.5f, 0, 1), 1000, 0.587f * 0.5f, (1 - 1 / e) * 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veil->SetColor(c.light, kVeilPosition + Vector3(c.distance, 0, 0), context);
        const Color got = veil->GetBillboard()->GetColor();
        EXPECT_NEAR(got.r, c.grey, 1e-6);
        EXPECT_NEAR(got.g, c.grey, 1e-6);
        EXPECT_NEAR(got.b, c.grey, 1e-6);
        EXPECT_NEAR(got.a, c.alpha, 1e-6);
    }
}

// With HDR on the light is not clamped above 1 (only below 0).
TEST_F(VirgaTest, HdrKeepsBrightLight)
{
    StartVirga();
    ASSERT_NE(context->GetSky(), nullptr);
    Atmosphere::enableHDR = true;
    Virga* veil = MakeVeil();
    veil->SetColor(Color(2, 0.5f, -1, 1), kVeilPosition + Vector3(0, 1000, 0), context);
    Atmosphere::enableHDR = false;
    EXPECT_NEAR(veil->GetBillboard()->GetColor().r, 0.299f * 2 + 0.587f * 0.5f, 1e-6);
}

// A fade distance of 0 from the configuration shows the veil at its alpha instead of 0 / 0, and a
// veil of no width stays unstretched instead of dividing by zero.
TEST_F(VirgaTest, ZeroFadeDistanceAndZeroWidthStayFinite)
{
    StartVirga("virga-fade-distance = 0\n");
    Virga* veil = MakeVeil();
    veil->SetColor(Color(1, 1, 1, 1), kVeilPosition, context);
    EXPECT_FLOAT_EQ(veil->GetBillboard()->GetColor().a, 0.3f);
    veil->SetColor(Color(1, 1, 1, 1), kVeilPosition + Vector3(5, 0, 0), context);
    EXPECT_FLOAT_EQ(veil->GetBillboard()->GetColor().a, 0.3f);

    Virga* thin = MakeVeil(0, 100);
    EXPECT_DOUBLE_EQ(thin->GetHeightRatio(), 1);
}

TEST_F(VirgaTest, DriftCirclesAtTheConfiguredSpeedAndRadius)
{
    StartVirga("virga-drift-speed = 0.5\nvirga-drift-radius = 0.25\n");
    Virga* veil = MakeVeil(40);
    const float r = 10;  // 40 x 0.25
    for (unsigned int ms : {0u, 1500u, 60000u}) {
        Matrix4 drift;
        veil->UpdateDrift(drift, ms);
        const float phi = (static_cast<float>(ms) * 0.001f + veil->GetDriftPhase()) * 0.5f;
        EXPECT_NEAR(drift(0, 3), std::cos(phi) * r, 1e-4) << ms;
        EXPECT_EQ(drift(1, 3), 0) << ms;
        EXPECT_NEAR(drift(2, 3), std::sin(phi) * r, 1e-4) << ms;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(drift(i, j), i == j ? 1 : 0);
    }
    // Two veils draw their own phases, so they drift out of step.
    EXPECT_NE(MakeVeil(40)->GetDriftPhase(), veil->GetDriftPhase());
}

TEST_F(VirgaTest, WithoutDriftSpeedTheVeilStaysAtOneDisplacement)
{
    StartVirga("virga-drift-speed = 0\n");
    Virga* veil = MakeVeil(40);
    for (unsigned int ms : {0u, 12345u}) {
        Matrix4 drift;
        veil->UpdateDrift(drift, ms);
        EXPECT_FLOAT_EQ(static_cast<float>(drift(0, 3)), 10);
        EXPECT_FLOAT_EQ(static_cast<float>(drift(2, 3)), 0);
    }
}

TEST_F(VirgaTest, DrawQueuesTheVeilInPassOneOnly)
{
    StartVirga();
    Virga* veil = MakeVeil();
    renderer->ClearBlendedObjects();
    EXPECT_TRUE(veil->Draw(0, context));
    EXPECT_TRUE(veil->Draw(2, context));
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());
    EXPECT_TRUE(veil->Draw(1, context));
    ASSERT_EQ(renderer->GetBlendedObjects().size(), 1u);
    EXPECT_EQ(renderer->GetBlendedObjects()[0], veil);
    renderer->ClearBlendedObjects();
}

// The veil's draw: modelview translated to the veil and restored, normal alpha blending forced,
// depth writes off, and the billboard oriented by drift x camera orientation x vertical stretch
// (the stretch negated on the Direct3D renderers).
TEST_F(VirgaTest, DrawBlendedObjectPlacesStretchesAndRestores)
{
    for (int type : {5, 2}) {
        SCOPED_TRACE(type);
        StartVirga("", type);
        timer.now = 4321;
        Virga* veil = MakeVeil(40, 100);
        veil->SetColor(Color(1, 1, 1, 1), Vector3(0, 0, 0), context);
        Camera* camera = context->GetCamera();
        log.Clear();
        veil->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);

        const FakeCall* first = nullptr;
        for (const FakeCall& call : log.calls)
            if (call.name == "SetModelviewMatrix") {
                first = &call;
                break;
            }
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->values.size(), 16u);
        Matrix4 translation;
        translation(0, 3) = kVeilPosition.x;
        translation(1, 3) = kVeilPosition.y;
        translation(2, 3) = kVeilPosition.z;
        const Matrix4 placed = camera->GetModelviewMatrix() * translation;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(first->values[i], placed.elem[i], 1e-6) << i;
        const FakeCall* last = log.Last("SetModelviewMatrix");
        ASSERT_EQ(last->values.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(last->values[i], camera->GetModelviewMatrix().elem[i], 1e-9) << i;

        ASSERT_NE(log.Last("EnableBlending"), nullptr);
        EXPECT_EQ(log.Last("EnableBlending")->args[0], "4");
        EXPECT_EQ(log.Last("EnableBlending")->args[1], "5");
        ASSERT_NE(log.Last("EnableDepthWrites"), nullptr);
        EXPECT_EQ(log.Last("EnableDepthWrites")->args[0], "false");

        Matrix4 drift;
        veil->UpdateDrift(drift, 4321);
        Matrix4 stretch;
        stretch(1, 1) = type == 2 ? -2.5 : 2.5;
        const Matrix4 expected = drift * camera->GetBillboardMatrix() * stretch;
        EXPECT_EQ(log.Count("DrawQuads"), 1u);
        const std::vector<double> got = LastBillboardMatrix();
        ASSERT_EQ(got.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(got[i], expected.elem[i], 1e-6) << i;
        TearDown();
    }
}

}  // namespace
