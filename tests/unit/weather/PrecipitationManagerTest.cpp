// The precipitation manager of a context and the common base of its effects, on the recording fake
// renderer: the host's settings per type, the effects per camera key, intensities, clip ranges,
// fog, the frame clock and the drawing bracket, and the object pass driving it.
#include "../clouds/CameraPlacement.h"
#include "../frame/FrameFixture.h"

#include <Nimbara/MillisecondTimer.h>

#include "clouds/BillboardRenderingParameters.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/StratusCloudLayer.h"
#include "core/Camera.h"
#include "weather/Precipitation.h"
#include "weather/PrecipitationManager.h"
#include "weather/Rain.h"
#include "weather/Sleet.h"
#include "weather/Snow.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Nimbara;

namespace NimbaraTest {
namespace {

// The smallest effect: keeps the rate as its intensity and draws nothing.
class TestEffect : public Precipitation
{
public:
    TestEffect() : Precipitation(nullptr, nullptr) {}
    void SetIntensity(double rate) override { intensity = rate; }
    void Render(double, const float[4], Camera*) override {}
};

// A host clock the test moves by hand.
class ScriptedTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 0;
};

TEST(PrecipitationBase, StartsWithTheSharedDefaults)
{
    TestEffect effect;
    EXPECT_EQ(effect.GetVisibility(), 0);
    EXPECT_EQ(effect.GetFogDensity(), 0);
    EXPECT_EQ(effect.GetIntensity(), -1);
    EXPECT_EQ(effect.GetNearClip(), 0.5);
    EXPECT_EQ(effect.GetVolumeRadius(), 8.0);
    EXPECT_FALSE(effect.GetUseDepthBuffer());
    EXPECT_FALSE(effect.GetWriteDepth());
    EXPECT_EQ(effect.GetRenderer(), nullptr);

    // The base range only stores what it is given.
    effect.SetEffectRange(2, 30, true, nullptr);
    EXPECT_EQ(effect.GetNearClip(), 2);
    EXPECT_EQ(effect.GetVolumeRadius(), 30);
    EXPECT_TRUE(effect.GetUseDepthBuffer());
}

TEST(PrecipitationBase, ClampsTheTimeStepToItsBounds)
{
    struct Case {
        const char* minimum;  // null: key absent
        const char* maximum;
        double dt;
        double expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, 1.0 / 60.0},  // the first frame of a camera
        {nullptr, nullptr, -0.5, 1.0 / 60.0}, {nullptr, nullptr, 0.03, 0.03}, {nullptr, nullptr, 0.05, 0.05},
        {nullptr, nullptr, 2.0, 0.05},  // a stalled frame
        {"0.001", "0.2", 0.0005, 0.001},      {"0.001", "0.2", 0.1, 0.1},     {"0.001", "0.2", 1.0, 0.2},
    };
    for (const Case& c : cases) {
        Configuration::Clear();
        if (c.minimum)
            Configuration::Set("precip-min-dt", c.minimum);
        if (c.maximum)
            Configuration::Set("precip-max-dt", c.maximum);
        TestEffect effect;
        EXPECT_DOUBLE_EQ(effect.ClampTimeStep(c.dt), c.expected) << c.dt;
    }
    Configuration::Clear();
}

class PrecipitationManagerTest : public FrameTest
{
protected:
    void StartManager(const std::string& config = "x = 1\n")
    {
        Start(config);
        manager = context->GetPrecipitationManager();
        ASSERT_NE(manager, nullptr);
    }
    Rain* RainOf(PrecipitationManager::CameraKey key = 0) { return manager->GetRain(key, context); }
    Snow* SnowOf(PrecipitationManager::CameraKey key = 0) { return manager->GetSnow(key, context); }
    Sleet* SleetOf(PrecipitationManager::CameraKey key = 0) { return manager->GetSleet(key, context); }

    PrecipitationManager* manager = nullptr;
};

TEST_F(PrecipitationManagerTest, StoresTheHostSettingsPerType)
{
    StartManager();
    double rate = 0, nearClip = 0, farClip = 0;
    bool depth = false;
    EXPECT_FALSE(manager->GetPrecipitation(1, rate, nearClip, farClip, depth));

    struct Step {
        int type;
        double rate;
        int storedTypes;  // bit i: type i has settings afterwards
        int checkType;
        double expectedRate;
    };
    const Step steps[] = {
        {1, -5, 0x02, 1, 0},     // a negative rate is stored as 0
        {4, 2, 0x12, 4, 2},      // a second type keeps the first
        {1, 3, 0x12, 1, 3},      // the same type replaces its values
        {3, 0.5, 0x1A, 3, 0.5},  // wet snow beside rain and sleet
        {7, 10, 0x00, 0, 0},     // out of range: treated as 0, clears everything
        {2, 1, 0x04, 2, 1},     {-1, 1, 0x00, 0, 0}, {4, 1, 0x10, 4, 1}, {0, 1, 0x00, 0, 0},
    };
    for (const Step& s : steps) {
        manager->SetPrecipitation(s.type, s.rate, 1.5, 25, s.type == 4);
        for (int type = 1; type <= 4; ++type)
            EXPECT_EQ(manager->GetPrecipitation(type, rate, nearClip, farClip, depth),
                      ((s.storedTypes >> type) & 1) != 0)
                << "after type " << s.type << ", type " << type;
        if (s.checkType != 0) {
            ASSERT_TRUE(manager->GetPrecipitation(s.checkType, rate, nearClip, farClip, depth));
            EXPECT_EQ(rate, s.expectedRate);
            EXPECT_EQ(nearClip, 1.5);
            EXPECT_EQ(farClip, 25);
            EXPECT_EQ(depth, s.type == 4);
        }
    }
}

TEST_F(PrecipitationManagerTest, KeepsOneEffectOfEachKindPerCameraKey)
{
    StartManager();
    // The context made camera key 0's effects while it initialised.
    Rain* rain = RainOf();
    Snow* snow = SnowOf();
    Sleet* sleet = SleetOf();
    ASSERT_NE(rain, nullptr);
    ASSERT_NE(snow, nullptr);
    ASSERT_NE(sleet, nullptr);
    EXPECT_EQ(RainOf(), rain);
    EXPECT_EQ(SnowOf(), snow);
    EXPECT_EQ(SleetOf(), sleet);

    // A host camera pointer is a key of its own, even one that differs only above 32 bits.
    const PrecipitationManager::CameraKey other = PrecipitationManager::KeyOf(reinterpret_cast<void*>(0x1234));
    Rain* otherRain = RainOf(other);
    ASSERT_NE(otherRain, nullptr);
    EXPECT_NE(otherRain, rain);
    if (sizeof(PrecipitationManager::CameraKey) > 4) {
        const PrecipitationManager::CameraKey high = other + (static_cast<PrecipitationManager::CameraKey>(1) << 40);
        EXPECT_NE(RainOf(high), otherRain);
    }

    // Calls act on the current key only.
    manager->SetCurrentCamera(other);
    manager->SetIntensity(1, 1);
    EXPECT_EQ(otherRain->GetIntensity(), 1);
    EXPECT_LE(rain->GetIntensity(), 0);

    // Removing the current key leaves the others; its effects are made afresh on the next request.
    otherRain->SetIntensity(0.5);
    manager->RemoveCurrentCamera();
    EXPECT_EQ(RainOf(), rain);
    EXPECT_EQ(SnowOf(), snow);
    EXPECT_EQ(RainOf(other)->GetIntensity(), -1);
    EXPECT_EQ(SnowOf(other)->GetIntensity(), -1);
}

TEST_F(PrecipitationManagerTest, SetIntensityReachesTheEffectOfTheType)
{
    StartManager();
    struct Case {
        int type;
        double rain, snow, sleet;  // intensities afterwards (after a clear)
        bool wet;                  // the snow's flag afterwards
    };
    const Case cases[] = {
        {1, 0.7, 0, 0, false}, {2, 0, 0.7, 0, false}, {3, 0, 0.7, 0, true}, {4, 0, 0, 0.7, false},
        {0, 0, 0, 0, false},   {5, 0, 0, 0, false},   {-2, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        manager->ClearPrecipitation();
        SnowOf()->SetWet(false);
        manager->SetIntensity(c.type, 0.7);
        EXPECT_EQ(RainOf()->GetIntensity(), c.rain) << c.type;
        EXPECT_EQ(SnowOf()->GetIntensity(), c.snow) << c.type;
        EXPECT_EQ(SleetOf()->GetIntensity(), c.sleet) << c.type;
        EXPECT_EQ(SnowOf()->GetWet(), c.wet) << c.type;
    }

    // Dry and wet snow share the one snow effect: the last type applied decides.
    manager->SetIntensity(3, 0.4);
    manager->SetIntensity(2, 0.6);
    EXPECT_FALSE(SnowOf()->GetWet());
    EXPECT_EQ(SnowOf()->GetIntensity(), 0.6);
    manager->SetIntensity(3, 0.2);
    EXPECT_TRUE(SnowOf()->GetWet());
    EXPECT_EQ(SnowOf()->GetIntensity(), 0.2);

    // A rate that is not a number stops nothing from falling: it counts as none.
    manager->SetIntensity(1, std::nan(""));
    EXPECT_EQ(RainOf()->GetIntensity(), 0);
    manager->SetPrecipitation(4, std::nan(""), 1, 100, false);
    double rate = -1, nearClip = 0, farClip = 0;
    bool userClip = true;
    ASSERT_TRUE(manager->GetPrecipitation(4, rate, nearClip, farClip, userClip));
    EXPECT_EQ(rate, 0);
}

TEST_F(PrecipitationManagerTest, SetClipPlanesRefusesBadRangesAndTypes)
{
    StartManager();
    const double rainNear = RainOf()->GetNearClip(), rainRadius = RainOf()->GetVolumeRadius();
    const double snowNear = SnowOf()->GetNearClip(), sleetNear = SleetOf()->GetNearClip();
    struct Case {
        int type;
        double nearClip, farClip;
    };
    const Case refused[] = {{1, 0, 20}, {1, 2, 0}, {1, -1, 20}, {4, 2, -20}, {0, 2, 20}, {5, 2, 20}, {-1, 2, 20}};
    for (const Case& c : refused) {
        manager->SetClipPlanes(c.type, c.nearClip, c.farClip, true);
        EXPECT_EQ(RainOf()->GetNearClip(), rainNear) << c.type << " " << c.nearClip << " " << c.farClip;
        EXPECT_EQ(RainOf()->GetVolumeRadius(), rainRadius);
        EXPECT_FALSE(RainOf()->GetUseDepthBuffer());
        EXPECT_EQ(SnowOf()->GetNearClip(), snowNear);
        EXPECT_EQ(SleetOf()->GetNearClip(), sleetNear);
    }

    // Accepted ranges reach the effect of the type; both snow types reach the one snow effect.
    manager->SetClipPlanes(1, 1.25, 21, true);
    EXPECT_EQ(RainOf()->GetNearClip(), 1.25);
    EXPECT_EQ(RainOf()->GetVolumeRadius(), 21);
    EXPECT_TRUE(RainOf()->GetUseDepthBuffer());
    manager->SetClipPlanes(2, 1.5, 22, false);
    EXPECT_EQ(SnowOf()->GetNearClip(), 1.5);
    manager->SetClipPlanes(3, 1.75, 23, false);
    EXPECT_EQ(SnowOf()->GetNearClip(), 1.75);
    EXPECT_EQ(SnowOf()->GetVolumeRadius(), 23);
    manager->SetClipPlanes(4, 2, 24, false);
    EXPECT_EQ(SleetOf()->GetNearClip(), 2);
    EXPECT_EQ(RainOf()->GetNearClip(), 1.25);
}

// How many of the offsets of `effect` lie outside the shell nearClip .. radius (a float's rounding
// allowed).
template <typename Effect> int OffsetsOutside(const Effect& effect, double nearClip, double radius)
{
    const float* table = effect.GetOffsetTable();
    int outside = 0;
    for (int i = 0; i < Effect::kOffsetCount; ++i) {
        const double r = std::sqrt(double(table[3 * i]) * table[3 * i] + double(table[3 * i + 1]) * table[3 * i + 1] +
                                   double(table[3 * i + 2]) * table[3 * i + 2]);
        if (r < nearClip * (1 - 1e-6) || r > radius * (1 + 1e-6))
            ++outside;
    }
    return outside;
}

TEST_F(PrecipitationManagerTest, AThinShellFillsAtOnce)
{
    StartManager();
    // A shell 0.00001 thick: drawing points in the cube around it would almost never hit it.
    for (int type : {1, 2, 4})
        manager->SetClipPlanes(type, 7.99999, 8.0, false);
    EXPECT_EQ(OffsetsOutside(*RainOf(), 7.99999, 8.0), 0);
    EXPECT_EQ(OffsetsOutside(*SnowOf(), 7.99999, 8.0), 0);
    EXPECT_EQ(OffsetsOutside(*SleetOf(), 7.99999, 8.0), 0);
    // Filled uniformly: half the shell's volume lies inside the radius cbrt((a^3 + b^3) / 2).
    const double nearClip = 2, radius = 10, median = std::cbrt((8.0 + 1000.0) / 2);
    manager->SetClipPlanes(1, nearClip, radius, false);
    EXPECT_EQ(OffsetsOutside(*RainOf(), nearClip, radius), 0);
    EXPECT_NEAR(1.0 - OffsetsOutside(*RainOf(), nearClip, median) / double(Rain::kOffsetCount), 0.5, 0.01);
    // ... and in every direction: each octant holds an eighth.
    int octants[8] = {};
    const float* table = RainOf()->GetOffsetTable();
    for (int i = 0; i < Rain::kOffsetCount; ++i)
        ++octants[(table[3 * i] > 0) + 2 * (table[3 * i + 1] > 0) + 4 * (table[3 * i + 2] > 0)];
    for (int count : octants)
        EXPECT_NEAR(count / double(Rain::kOffsetCount), 0.125, 0.01);
}

template <typename Effect> void ExpectOwnOffsetTable(Atmosphere* atmosphere, ThreadCameraStreamData* context)
{
    Effect first(atmosphere, Vector3(), context);
    Effect second(atmosphere, Vector3(), context);
    first.SetEffectRange(1, 4, false, context->GetCamera());
    second.SetEffectRange(20, 30, false, context->GetCamera());
    EXPECT_NE(first.GetOffsetTable(), second.GetOffsetTable());
    EXPECT_EQ(OffsetsOutside(first, 1, 4), 0);
    EXPECT_EQ(OffsetsOutside(second, 20, 30), 0);
}

TEST_F(PrecipitationManagerTest, EachEffectKeepsItsOwnOffsetTable)
{
    StartManager("rain-max-particles = 10\nsnow-max-particles = 10\nsleet-max-particles = 10\n");
    ExpectOwnOffsetTable<Rain>(atmosphere.get(), context);
    ExpectOwnOffsetTable<Snow>(atmosphere.get(), context);
    ExpectOwnOffsetTable<Sleet>(atmosphere.get(), context);
}

TEST_F(PrecipitationManagerTest, ApplyPassesTheStoredSettingsAndClearZeroesEverything)
{
    StartManager();
    manager->SetPrecipitation(1, 0.8, 1.5, 20, true);
    manager->SetPrecipitation(4, 0.3, 0, 30, false);  // near 0: the sleet keeps its range
    const double sleetNear = SleetOf()->GetNearClip();
    manager->ClearPrecipitation();
    manager->ApplyPrecipitation();
    EXPECT_EQ(RainOf()->GetIntensity(), 0.8);
    EXPECT_EQ(RainOf()->GetNearClip(), 1.5);
    EXPECT_EQ(RainOf()->GetVolumeRadius(), 20);
    EXPECT_TRUE(RainOf()->GetUseDepthBuffer());
    EXPECT_EQ(SleetOf()->GetIntensity(), 0.3);
    EXPECT_EQ(SleetOf()->GetNearClip(), sleetNear);
    EXPECT_EQ(SnowOf()->GetIntensity(), 0);

    // Type 0 forgets the settings; the next frame's clear has already stopped every effect, and
    // the effects themselves survive.
    Rain* rain = RainOf();
    manager->SetPrecipitation(0, 0, 0, 0, false);
    manager->ClearPrecipitation();
    manager->ApplyPrecipitation();
    EXPECT_EQ(RainOf(), rain);
    EXPECT_EQ(RainOf()->GetIntensity(), 0);
    EXPECT_EQ(SleetOf()->GetIntensity(), 0);

    // A negative host rate falls as nothing.
    manager->SetPrecipitation(1, -5, 1, 20, false);
    manager->ApplyPrecipitation();
    EXPECT_EQ(RainOf()->GetIntensity(), 0);
}

TEST_F(PrecipitationManagerTest, FogDensityOnlyWithTheVisibilityEffectsKey)
{
    for (const bool on : {false, true}) {
        StartManager(on ? "enable-precipitation-visibility-effects = yes\n" : "x = 1\n");
        manager->SetIntensity(1, 1);
        manager->SetIntensity(3, 1);
        manager->SetIntensity(4, 1);
        const double sum = RainOf()->GetFogDensity() + SnowOf()->GetFogDensity() + SleetOf()->GetFogDensity();
        EXPECT_GT(RainOf()->GetFogDensity(), 0);
        EXPECT_DOUBLE_EQ(manager->GetFogDensity(), on ? sum : 0) << on;
        manager->ClearPrecipitation();
        EXPECT_EQ(manager->GetFogDensity(),
                  on ? RainOf()->GetFogDensity() + SnowOf()->GetFogDensity() + SleetOf()->GetFogDensity() : 0);
        atmosphere.reset();
    }
}

TEST_F(PrecipitationManagerTest, ElapsedTimeFollowsTheConditionsClock)
{
    StartManager();
    ScriptedTimer timer;
    atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    struct Step {
        unsigned int now;
        double expected;
    };
    // The first reading of a key gives 0; a stored reading of 0 counts as "no previous frame"; the
    // difference is signed, so a clock that went back gives a negative step and a wrapped clock
    // the short one.
    const Step steps[] = {{1000, 0}, {1016, 0.016}, {1066, 0.05},          {1066, 0},           {0, -1.066},
                          {40, 0},   {90, 0.05},    {0xFFFFFF00u, -0.346}, {0x00000100u, 0.512}};
    for (const Step& s : steps) {
        timer.now = s.now;
        EXPECT_NEAR(manager->GetElapsedTime(5), s.expected, 1e-12) << s.now;
    }
    // Keys keep their own clocks.
    timer.now = 500;
    EXPECT_EQ(manager->GetElapsedTime(6), 0);
    atmosphere->GetConditions()->SetMillisecondTimer(nullptr);
}

TEST_F(PrecipitationManagerTest, RenderBracketsOnlyActiveEffects)
{
    StartManager();
    ScriptedTimer timer;
    timer.now = 100;
    atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    const float light[4] = {1, 1, 1, 1};

    // Nothing falling: the renderer is not touched, and neither is the frame clock.
    manager->ClearPrecipitation();
    log.Clear();
    manager->Render(light);
    EXPECT_TRUE(log.calls.empty());
    timer.now = 200;
    EXPECT_EQ(manager->GetElapsedTime(0), 0);  // still the first reading of key 0

    // One effect falling: drawn inside the renderer's saved state, from its default state.
    manager->SetIntensity(4, 0.5);
    timer.now = 250;
    log.Clear();
    manager->Render(light);
    const std::vector<std::string> names = log.Names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "PushAllState");
    EXPECT_EQ(names[1], "SetDefaultState");
    EXPECT_EQ(names.back(), "PopAllState");
    EXPECT_EQ(log.Count("PushAllState"), log.Count("PopAllState"));
    // The time step came from the clock: the next reading measures from 250.
    timer.now = 300;
    EXPECT_NEAR(manager->GetElapsedTime(0), 0.05, 1e-12);

    // Drawing switched off: nothing, even with an active effect.
    manager->SetDrawingEnabled(false);
    log.Clear();
    manager->Render(Color(1, 1, 1, 1));
    EXPECT_TRUE(log.calls.empty());
    atmosphere->GetConditions()->SetMillisecondTimer(nullptr);
}

// A layer that has precipitation over the camera and hands the manager its own, logging when.
class RainingLayer : public LoggingLayer
{
public:
    RainingLayer(Atmosphere* owner, NimbaraFake::FakeRendererLog& target)
        : LoggingLayer(owner, target, "L"), frameLog(target)
    {
    }
    bool HasPrecipitationAtCameraPosition(Camera*, ThreadCameraStreamData*) override { return snowRate > 0; }
    void ApplyPrecipitation(Camera*, ThreadCameraStreamData* context) override
    {
        frameLog.calls.push_back({"L:ApplyPrecipitation", {}, {}});
        context->GetPrecipitationManager()->SetIntensity(2, snowRate);
    }
    bool Draw(int, const Vector3*, const Color*, bool, bool, unsigned long, const Sky*, bool, Atmosphere*, Camera*,
              Camera*, CameraPosition*, bool, ThreadCameraStreamData*) override
    {
        frameLog.calls.push_back({"L:Draw", {}, {}});
        return true;
    }
    double snowRate = 0;

private:
    NimbaraFake::FakeRendererLog& frameLog;
};

TEST_F(PrecipitationManagerTest, TheObjectPassDrivesTheManagerInOrder)
{
    StartManager("enable-precipitation-visibility-effects = yes\n");
    auto* layer = new RainingLayer(atmosphere.get(), log);
    atmosphere->GetConditions()->AddCloudLayer(layer);
    atmosphere->GetConditions()->SetPrecipitation(1, 0.6, 1.5, 20, false);
    layer->snowRate = 0.4;
    ASSERT_TRUE(DrawSky());
    log.Clear();
    ASSERT_TRUE(DrawObjects());

    // The host's rain and the layer's snow both fall this frame, and fog the view.
    EXPECT_EQ(RainOf()->GetIntensity(), 0.6);
    EXPECT_EQ(SnowOf()->GetIntensity(), 0.4);
    EXPECT_EQ(SleetOf()->GetIntensity(), 0);
    // The fog is the host's rain: the layer's snow comes in the layer loop, after the fog step.
    const double fog = RainOf()->GetFogDensity();
    ASSERT_GT(fog, 0);
    const NimbaraFake::FakeCall* configured = log.Last("ConfigureFog");
    ASSERT_NE(configured, nullptr);
    ASSERT_FALSE(configured->args.empty());
    // Recorded as text; six significant digits are kept.
    EXPECT_NEAR(std::stod(configured->args[0]), fog, fog * 1e-5);
    EXPECT_TRUE(atmosphere->GetFogEnabled());

    // Order: fog off, the precipitation fog on, the layer's precipitation, the layer drawn, then
    // the precipitation bracket inside the pass's own.
    const std::vector<std::string> order =
        NamesAmong(log, {"L:ApplyPrecipitation", "EnableFog", "ConfigureFog", "L:Draw", "PushAllState", "PopAllState"});
    const std::vector<std::string> expected = {"PushAllState",         "EnableFog", "EnableFog",    "ConfigureFog",
                                               "L:ApplyPrecipitation", "L:Draw",    "PushAllState", "PopAllState",
                                               "PopAllState"};
    EXPECT_EQ(order, expected);

    // Next frame the layer stops: the snow it gave is cleared, the host's rain stays.
    layer->snowRate = 0;
    ASSERT_TRUE(DrawSky());
    ASSERT_TRUE(DrawObjects());
    EXPECT_EQ(SnowOf()->GetIntensity(), 0);
    EXPECT_EQ(RainOf()->GetIntensity(), 0.6);

    // Nothing falling and no fog: no precipitation bracket.
    atmosphere->GetConditions()->SetPrecipitation(0, 0, 0, 0, false);
    ASSERT_TRUE(DrawSky());
    log.Clear();
    ASSERT_TRUE(DrawObjects());
    EXPECT_EQ(log.Count("PushAllState"), 1u);
    EXPECT_FALSE(atmosphere->GetFogEnabled());
}

// Under a stratus deck the falling precipitation's fog takes the deck's fog colour.
TEST_F(PrecipitationManagerTest, StratusDeckFogsWithThePrecipitationDensity)
{
    StartManager("enable-precipitation-visibility-effects = yes\n"
                 "stratus-fog-red = 0.5\nstratus-fog-green = 0.6\nstratus-fog-blue = 0.7\n"
                 "stratus-light-fog = false\n");
    auto* layer = dynamic_cast<StratusCloudLayer*>(CloudLayerFactory::Create(STRATUS, atmosphere.get()));
    ASSERT_NE(layer, nullptr);
    layer->SetBaseWidth(20000);
    layer->SetBaseLength(20000);
    layer->SetThickness(500);
    layer->SetBaseAltitude(1000, false, context);
    atmosphere->GetConditions()->AddCloudLayer(layer);
    PlaceCameraAt(*context->GetCamera(), Vector3(0, 10, 0));
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    ASSERT_NE(billboard, nullptr);

    for (const double rate : {0.0, 0.9}) {
        billboard->SetFogDensity(0);
        manager->ClearPrecipitation();
        manager->SetIntensity(1, rate);
        log.Clear();
        layer->ProcessAtmosphericEffects(context->GetSky(), atmosphere.get(), context->GetCamera(), context);
        const double density = manager->GetFogDensity();
        EXPECT_EQ(density > 0, rate > 0);
        EXPECT_DOUBLE_EQ(billboard->GetFogDensity(), density) << rate;
        const NimbaraFake::FakeCall* configured = log.Last("ConfigureFog");
        if (rate == 0) {
            EXPECT_EQ(configured, nullptr);
            continue;
        }
        ASSERT_NE(configured, nullptr);
        ASSERT_GE(configured->args.size(), 4u);
        EXPECT_NEAR(std::stod(configured->args[0]), density, density * 1e-5);
        EXPECT_EQ(configured->args[1], "1");
        EXPECT_EQ(configured->args[2], "100000");
        EXPECT_EQ(billboard->GetFogColor(), Color(0.5f, 0.6f, 0.7f, 1));
    }
}

}  // namespace
}  // namespace NimbaraTest
