#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MillisecondTimer.h>

#include "core/ThreadCameraStreamData.h"
#include "weather/PrecipitationManager.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraTest::TempFolder;

namespace {

// A clock the test moves by hand.
class ManualTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 0;
};

// Everything the conditions did to a layer, in order, shared by all test layers of a test.
struct LayerLog {
    std::vector<std::string> calls;
};

class RecordingLayer : public CloudLayer
{
public:
    RecordingLayer(LayerLog& log_, const char* name_) : CloudLayer(nullptr), log(log_), name(name_) {}
    ~RecordingLayer() override { log.calls.push_back(name + " deleted"); }
    void ClearClouds(ThreadCameraStreamData* context) override { Record("ClearClouds", context); }
    void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context) override
    {
        moves.push_back({dx, dy, dz});
        lastContext = context;
    }
    void DestroyContextUserData(ThreadCameraStreamData* context) override { Record("DestroyContextUserData", context); }
    void DestroyContextTcsUserData(ThreadCameraStreamData* context) override
    {
        Record("DestroyContextTcsUserData", context);
    }

    struct Move {
        double dx, dy, dz;
    };
    std::vector<Move> moves;
    ThreadCameraStreamData* lastContext = nullptr;

private:
    void Record(const char* what, ThreadCameraStreamData* context)
    {
        log.calls.push_back(name + " " + what);
        lastContext = context;
    }
    LayerLog& log;
    std::string name;
};

LocalTime Time(int hour, int minutes, double seconds)
{
    LocalTime t;
    t.Set(2020, 6, 1, hour, minutes, seconds, 0, false);
    return t;
}

TEST(ConditionsTables, HandlesCountOnAcrossAllConditions)
{
    LayerLog log;
    AtmosphericConditions first, second;
    EXPECT_EQ(first.AddCloudLayer(nullptr), 0);
    auto* a = new RecordingLayer(log, "a");
    auto* b = new RecordingLayer(log, "b");
    auto* c = new RecordingLayer(log, "c");
    const int handleA = first.AddCloudLayer(a);
    EXPECT_GE(handleA, 1);
    // A null layer uses no handle; the counter is shared by every conditions object.
    EXPECT_EQ(second.AddCloudLayer(nullptr), 0);
    EXPECT_EQ(second.AddCloudLayer(b), handleA + 1);
    EXPECT_EQ(first.AddCloudLayer(c), handleA + 2);
    EXPECT_EQ(a->GetHandle(), handleA);
    EXPECT_EQ(c->GetHandle(), handleA + 2);
    // Adding a held layer again keeps it once (it would be deleted twice otherwise).
    EXPECT_EQ(first.AddCloudLayer(a), handleA);
    EXPECT_EQ(first.GetCloudLayers().size(), 2u);

    const int wind = first.SetWind(WindVolume(0, 1, 1, 0));
    EXPECT_GE(wind, 1);
    EXPECT_EQ(second.SetWind(WindVolume(0, 1, 1, 0)), wind + 1);
}

TEST(ConditionsTables, WindBandsHoldTheirMinimumButNotTheirMaximum)
{
    AtmosphericConditions conditions;
    double speed = -1, direction = -1;
    conditions.GetWind(speed, direction, 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(direction, 0);

    conditions.SetWind(WindVolume(0, 10000, 7, 45));
    conditions.SetWind(WindVolume(5000, 20000, 3, 270));  // overlaps: the first added wins
    struct Case {
        double altitude, speed, direction;
    };
    for (const Case& c : {Case{0, 7, 45}, Case{9999.5, 7, 45}, Case{10000, 3, 270}, Case{19999, 3, 270},
                          Case{20000, 0, 0}, Case{-1, 0, 0}}) {
        conditions.GetWind(speed, direction, c.altitude);
        EXPECT_EQ(speed, c.speed) << "altitude " << c.altitude;
        EXPECT_EQ(direction, c.direction) << "altitude " << c.altitude;
    }
}

TEST(ConditionsTables, ConstructionValuesAndSetters)
{
    AtmosphericConditions conditions;
    EXPECT_EQ(conditions.GetTurbidity(), 2.0);
    EXPECT_EQ(conditions.GetVisibility(), 30000.0);
    EXPECT_EQ(conditions.GetLightPollution(), 0.0);
    bool on = true;
    double density = 0, r = 0, g = 0, b = 0;
    conditions.GetFog(on, density, r, g, b);
    EXPECT_FALSE(on);
    EXPECT_EQ(density, 0.001);
    EXPECT_EQ(r + g + b, 3.0);
    conditions.SetFog(true, 0.02, 0.5, 0.25, 0.125);
    conditions.GetFog(on, density, r, g, b);
    EXPECT_TRUE(on);
    EXPECT_EQ(density, 0.02);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(g, 0.25);
    EXPECT_EQ(b, 0.125);

    // The default timer counts from the first reading of the process; a host timer replaces it and
    // null brings the default back.
    const MillisecondTimer* own = conditions.GetMillisecondTimer();
    ASSERT_NE(own, nullptr);
    const unsigned int first = own->GetMilliseconds();
    EXPECT_LT(first, 600000u);  // counted from the process's first reading, not the machine's start
    EXPECT_GE(own->GetMilliseconds(), first);
    ManualTimer host;
    host.now = 123456;
    conditions.SetMillisecondTimer(&host);
    EXPECT_EQ(conditions.GetMilliseconds(), 123456u);
    conditions.SetMillisecondTimer(nullptr);
    EXPECT_EQ(conditions.GetMillisecondTimer(), own);
}

TEST(ConditionsWind, LayersMoveByTheWindOfTheirBaseAltitudePlusTheirOwn)
{
    LayerLog log;
    Atmosphere atmosphere;  // not initialised: it has no default context
    ThreadCameraStreamData context(true, 1.0, false);
    AtmosphericConditions& conditions = *atmosphere.GetConditions();
    auto* low = new RecordingLayer(log, "low");
    auto* high = new RecordingLayer(log, "high");
    auto* calm = new RecordingLayer(log, "calm");
    low->SetBaseAltitude(1000, false, nullptr);
    high->SetBaseAltitude(10000, false, nullptr);  // the band's maximum: outside it
    high->SetLayerWind(2, -1);
    calm->SetBaseAltitude(50000, false, nullptr);
    conditions.AddCloudLayer(low);
    conditions.AddCloudLayer(high);
    conditions.AddCloudLayer(calm);
    conditions.SetWind(WindVolume(0, 10000, 10, 90));

    conditions.ApplyWind(2.0, &context);
    // Direction 90 at speed 10 moves the clouds along -x, 10 units per second (sin 90 deg with the
    // library's pi is 1 to 1e-15).
    ASSERT_EQ(low->moves.size(), 1u);
    EXPECT_NEAR(low->moves[0].dx, -20.0, 1e-12);
    EXPECT_EQ(low->moves[0].dy, 0.0);
    EXPECT_NEAR(low->moves[0].dz, 0.0, 1e-6);  // cos of the library's 90 deg is 1.8e-9
    EXPECT_EQ(low->lastContext, &context);
    // No band holds the high layer: only its own wind moves it.
    ASSERT_EQ(high->moves.size(), 1u);
    EXPECT_EQ(high->moves[0].dx, -4.0);
    EXPECT_EQ(high->moves[0].dz, -2.0);
    // No wind at all: not moved.
    EXPECT_TRUE(calm->moves.empty());

    // Direction 0 moves along +z.
    conditions.SetWind(WindVolume(40000, 60000, 5, 0));
    conditions.ApplyWind(1.0, &context);
    ASSERT_EQ(calm->moves.size(), 1u);
    EXPECT_NEAR(calm->moves[0].dx, 0.0, 1e-12);
    EXPECT_NEAR(calm->moves[0].dz, 5.0, 1e-12);

    // Without any context there is nothing to move the clouds for.
    atmosphere.GetConditions()->ApplyWind(1.0, nullptr);
    EXPECT_EQ(low->moves.size(), 2u);
}

TEST(ConditionsLayers, RemovalVisitsEveryLayerInHandleOrder)
{
    LayerLog log;
    ThreadCameraStreamData context(true, 1.0, false);
    {
        AtmosphericConditions conditions;
        conditions.AddCloudLayer(new RecordingLayer(log, "a"));
        conditions.AddCloudLayer(new RecordingLayer(log, "b"));

        conditions.RemoveAllCloudLayers(&context, false, false);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"a ClearClouds", "b ClearClouds"}));
        EXPECT_EQ(conditions.GetCloudLayers().size(), 2u);

        log.calls.clear();
        conditions.RemoveAllCloudLayers(&context, false, true);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"a ClearClouds", "a DestroyContextUserData",
                                                       "a DestroyContextTcsUserData", "b ClearClouds",
                                                       "b DestroyContextUserData", "b DestroyContextTcsUserData"}));

        log.calls.clear();
        conditions.RemoveAllCloudLayers(&context, true, false);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"a ClearClouds", "a deleted", "b ClearClouds", "b deleted"}));
        EXPECT_TRUE(conditions.GetCloudLayers().empty());

        // The conditions delete what they still hold, releasing its data.
        log.calls.clear();
        conditions.AddCloudLayer(new RecordingLayer(log, "c"));
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"c ClearClouds", "c DestroyContextUserData",
                                                   "c DestroyContextTcsUserData", "c deleted"}));
}

// Conditions of an initialised Atmosphere, with a hand-moved clock.
class ConditionsContext : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Atmosphere::GetLiveCount(), 0);
        folder.Write("Nimbara.config", "default-latitude = 51.5\n");
        atmosphere = std::make_unique<Atmosphere>();
        // Renderer type 4 names no renderer library: the default context is made before the renderer
        // is looked at, whatever Initialize then reports.
        atmosphere->Initialize(4, folder.Path().c_str(), true, nullptr);
        conditions = atmosphere->GetConditions();
        conditions->SetMillisecondTimer(&timer);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override
    {
        atmosphere.reset();
        Atmosphere::resourceLoader = nullptr;
    }

    TempFolder folder;
    ManualTimer timer;
    std::unique_ptr<Atmosphere> atmosphere;
    AtmosphericConditions* conditions = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

TEST_F(ConditionsContext, TimeAndPlaceLiveInEachContext)
{
    // A second Initialize keeps the context it made.
    atmosphere->Initialize(4, nullptr, true, nullptr);
    EXPECT_EQ(atmosphere->GetDefaultThreadCameraStreamData(), context);
    // The default context was built after the configuration was loaded.
    EXPECT_EQ(conditions->GetLocation().GetLatitude(), 51.5);

    Location place;
    place.SetLatitude(-45);
    place.SetLongitude(170);
    place.SetAltitude(12);
    conditions->SetLocation(place);
    conditions->SetTime(Time(6, 30, 0));
    ThreadCameraStreamData other(true, 1.0, false);
    conditions->SetTime(Time(18, 0, 0), &other);

    EXPECT_EQ(&conditions->GetLocation(), &context->GetLocation());
    EXPECT_EQ(conditions->GetLocation(nullptr).GetLatitude(), -45);
    EXPECT_EQ(conditions->GetLocation(nullptr).GetAltitude(), 12);
    EXPECT_EQ(conditions->GetLocation(&other).GetLatitude(), 51.5);
    EXPECT_EQ(conditions->GetTime().GetHour(), 6);
    EXPECT_EQ(conditions->GetTime(&other).GetHour(), 18);
}

TEST(ConditionsWithoutContext, SettersDoNothingAndGettersGiveTheDefaults)
{
    AtmosphericConditions conditions;
    Location place;
    place.SetLatitude(-10);
    conditions.SetLocation(place);
    LocalTime time;
    time.SetYear(1977);
    conditions.SetTime(time);
    conditions.EnableTimePassage(true, 10);
    conditions.SetPrecipitation(1, 0.5, 1, 100, false);
    EXPECT_EQ(conditions.GetLocation().GetLatitude(), 30);
    EXPECT_EQ(conditions.GetTime().GetYear(), 2011);
    EXPECT_FALSE(conditions.WantsLightingUpdate());
}

TEST_F(ConditionsContext, TimePassesInWholeSecondsWhenSwitchedOn)
{
    timer.now = 1000;
    conditions->SetTime(Time(12, 0, 10.5));
    timer.now = 3500;
    // Standing still: the stored time as it is, fraction included.
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 10.5);

    conditions->EnableTimePassage(true, -1);
    timer.now = 6000;  // 2.5 s after passage began: 2 whole seconds
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 12.0);
    timer.now = 3500 + 3600 * 1000 + 999;
    const LocalTime& later = conditions->GetTime();
    EXPECT_EQ(later.GetHour(), 13);
    EXPECT_EQ(later.GetSeconds(), 10.0);
    // Changing the interval while time passes does not set the clock back.
    conditions->EnableTimePassage(true, 500);
    EXPECT_EQ(conditions->GetTime().GetHour(), 13);
    // Setting the time restarts the passage from the new time.
    conditions->SetTime(Time(20, 0, 0));
    timer.now += 1500;
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 1.0);
    // The timer wraps at 2^32 ms; the difference stays right.
    timer.now = 0xFFFFFF00u;
    conditions->SetTime(Time(20, 0, 0));
    timer.now = 0x00000F00u;  // 4096 ms later
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 4.0);
    conditions->EnableTimePassage(false, -1);
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 0.0);
}

TEST_F(ConditionsContext, ANewHostTimerRestartsThePassageOfTime)
{
    timer.now = 1000;
    conditions->SetTime(Time(12, 0, 0));
    conditions->EnableTimePassage(true, 0);
    timer.now = 4000;
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 3.0);
    // Another clock that reads far less: time restarts from the set time instead of jumping by the
    // wrapped difference of the two clocks.
    ManualTimer other;
    other.now = 10;
    conditions->SetMillisecondTimer(&other);
    EXPECT_EQ(conditions->GetTime().GetHour(), 12);
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 0.0);
    other.now = 2010;
    EXPECT_EQ(conditions->GetTime().GetSeconds(), 2.0);
    conditions->SetMillisecondTimer(&timer);
}

TEST_F(ConditionsContext, LightingUpdatesAreThrottledWhileTimePasses)
{
    timer.now = 100;
    conditions->SetTime(Time(12, 0, 0));
    // Time standing still: always.
    EXPECT_TRUE(conditions->WantsLightingUpdate());
    EXPECT_TRUE(conditions->WantsLightingUpdate());

    // Passing, interval -1: once after setting the time, then never.
    conditions->EnableTimePassage(true, -1);
    conditions->SetTime(Time(12, 0, 0));
    EXPECT_TRUE(conditions->WantsLightingUpdate());
    timer.now = 100000000;
    EXPECT_FALSE(conditions->WantsLightingUpdate());

    // Interval 1000: again only once more than 1000 ms have passed since the last relight.
    conditions->EnableTimePassage(true, 1000);  // relight clock restarts at 100000000
    timer.now += 1000;
    EXPECT_FALSE(conditions->WantsLightingUpdate());
    timer.now += 1;
    EXPECT_TRUE(conditions->WantsLightingUpdate());
    timer.now += 1000;
    EXPECT_FALSE(conditions->WantsLightingUpdate());
    timer.now += 1;
    EXPECT_TRUE(conditions->WantsLightingUpdate());
}

TEST_F(ConditionsContext, PrecipitationGoesToTheContextsManager)
{
    // The context has no manager until its initialisation makes one: nothing happens.
    conditions->SetPrecipitation(1, 0.5, 1, 100, false);
    PrecipitationManager* manager = context->CreatePrecipitationManager(atmosphere.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(context->CreatePrecipitationManager(atmosphere.get()), manager);
    EXPECT_EQ(manager->GetAtmosphere(), atmosphere.get());
    EXPECT_EQ(manager->GetContext(), context);

    double intensity = -1, nearClip = -1, farClip = -1;
    bool user = false;
    EXPECT_FALSE(manager->GetPrecipitation(1, intensity, nearClip, farClip, user));
    conditions->SetPrecipitation(1, 0.5, 2, 300, true);
    conditions->SetPrecipitation(3, -2, 1, 50, false);
    ASSERT_TRUE(manager->GetPrecipitation(1, intensity, nearClip, farClip, user));
    EXPECT_EQ(intensity, 0.5);
    EXPECT_EQ(nearClip, 2);
    EXPECT_EQ(farClip, 300);
    EXPECT_TRUE(user);
    ASSERT_TRUE(manager->GetPrecipitation(3, intensity, nearClip, farClip, user));
    EXPECT_EQ(intensity, 0);  // negative rates become 0
    conditions->SetPrecipitation(1, 0.8, 2, 300, false);
    ASSERT_TRUE(manager->GetPrecipitation(1, intensity, nearClip, farClip, user));
    EXPECT_EQ(intensity, 0.8);
    EXPECT_FALSE(user);

    // Type 0, and any type outside 0 .. 4, clear every type.
    conditions->SetPrecipitation(9, 1, 1, 1, false);
    EXPECT_FALSE(manager->GetPrecipitation(1, intensity, nearClip, farClip, user));
    EXPECT_FALSE(manager->GetPrecipitation(3, intensity, nearClip, farClip, user));
    conditions->SetPrecipitation(4, 0.1, 1, 1, false);
    conditions->SetPrecipitation(0, 0, 0, 0, false);
    EXPECT_FALSE(manager->GetPrecipitation(4, intensity, nearClip, farClip, user));
}

}  // namespace
