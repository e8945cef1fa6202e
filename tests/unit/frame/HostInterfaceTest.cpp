// The Atmosphere, conditions and cloud-layer members a host reaches besides the frame: sun and moon
// in the three frames, colours, gamma, haze, infrared mode, the host's depth range and viewport,
// device loss, removal of layers and wind volumes, fog, and lightning listeners. On the recording
// fake renderer.
#include "FrameFixture.h"

#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/WindVolume.h>

#include "core/AtmosphereTcsUserData.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudRenderingParameters.h"
#include "sky/ShadowMap.h"
#include "sky/Sky.h"

#include <cmath>
#include <limits>

using namespace Nimbara;
using NimbaraFake::Args;
using NimbaraTest::FrameTest;

namespace {

// Degrees between two directions.
double AngleDegrees(const Vector3& a, const Vector3& b)
{
    const double c = a.Normalized().Dot(b.Normalized());
    return RadiansToDegrees(std::acos(std::max(-1.0, std::min(1.0, c))));
}

Vector3 FromSpherical(double longitudeDegrees, double latitudeDegrees)
{
    const double l = DegreesToRadians(longitudeDegrees), b = DegreesToRadians(latitudeDegrees);
    return Vector3(std::cos(b) * std::cos(l), std::cos(b) * std::sin(l), std::sin(b));
}

using Getter = void (Atmosphere::*)(float*, float*, float*, ThreadCameraStreamData*) const;

Vector3 Read(const Atmosphere& atmosphere, Getter getter)
{
    float x = NAN, y = NAN, z = NAN;
    (atmosphere.*getter)(&x, &y, &z, nullptr);
    return Vector3(x, y, z);
}

class HostInterfaceTest : public FrameTest
{
protected:
    // 2000-01-01 12:00 UT at Greenwich, sea level, without refraction; the host's world has z up.
    void StartAtJ2000()
    {
        Start("do-refraction = false\n");
        Location place;
        place.SetLatitude(51.4769);
        place.SetLongitude(0);
        place.SetAltitude(0);
        LocalTime time;
        time.Set(2000, 1, 1, 12, 0, 0.0, 0.0, false);
        atmosphere->GetConditions()->SetLocation(place);
        atmosphere->GetConditions()->SetTime(time);
        atmosphere->SetUpVector(0, 0, 1);
        atmosphere->SetRightVector(1, 0, 0);
        atmosphere->UpdateEphemeris();
    }
    Sky* GetSky() const { return context->GetSky(); }
};

}  // namespace

// Reference values: tools/almanac/frames_reference.py (PyEphem) for 2000-01-01 12:00 UT seen from
// 51.4769 N, 0 E. The tolerances are those of the ephemeris' low-precision formulae.
TEST_F(HostInterfaceTest, SunAndMoonInTheThreeFramesMatchTheAlmanac)
{
    StartAtJ2000();
    // Equatorial: right ascension and declination of date.
    EXPECT_LT(
        AngleDegrees(Read(*atmosphere, &Atmosphere::GetSunPositionEquatorial), FromSpherical(281.27850, -23.03242)),
        0.02);
    EXPECT_LT(
        AngleDegrees(Read(*atmosphere, &Atmosphere::GetMoonPositionEquatorial), FromSpherical(222.45217, -10.90066)),
        0.1);
    // Geographic: the point under the sun lies at the sun's declination and 0.821 degrees east.
    EXPECT_LT(AngleDegrees(Read(*atmosphere, &Atmosphere::GetSunPositionGeographic), FromSpherical(0.82143, -23.03242)),
              0.05);
    // The moon in the geographic frame is its equatorial direction turned by the sidereal time.
    const double gmst = 280.45707;
    const Vector3 moonEquatorial = Read(*atmosphere, &Atmosphere::GetMoonPositionEquatorial);
    EXPECT_LT(AngleDegrees(Read(*atmosphere, &Atmosphere::GetMoonPositionGeographic),
                           FromSpherical(RadiansToDegrees(std::atan2(moonEquatorial.y, moonEquatorial.x)) - gmst,
                                         RadiansToDegrees(std::asin(moonEquatorial.z)))),
              0.05);
    // The host's world (x east, y north, z up): altitude 15.48, azimuth 179.22 from north.
    const double altitude = DegreesToRadians(15.48479), azimuth = DegreesToRadians(179.21557);
    const Vector3 sunWorld = Read(*atmosphere, &Atmosphere::GetSunPosition);
    EXPECT_NEAR(sunWorld.Length(), 1.0, 1e-6);
    EXPECT_LT(AngleDegrees(sunWorld, Vector3(std::cos(altitude) * std::sin(azimuth),
                                             std::cos(altitude) * std::cos(azimuth), std::sin(altitude))),
              0.05);
    // The moon, 58 degrees of hour angle west of the meridian: sin(altitude) from its declination.
    const double latitude = DegreesToRadians(51.4769), declination = DegreesToRadians(-10.90066);
    const double hourAngle = DegreesToRadians(gmst - 222.45217);
    EXPECT_NEAR(Read(*atmosphere, &Atmosphere::GetMoonPosition).z,
                std::sin(latitude) * std::sin(declination) +
                    std::cos(latitude) * std::cos(declination) * std::cos(hourAngle),
                0.003);

    // By day the sun is the brighter body.
    EXPECT_EQ(Read(*atmosphere, &Atmosphere::GetSunOrMoonPositionEquatorial),
              Read(*atmosphere, &Atmosphere::GetSunPositionEquatorial));
    EXPECT_EQ(Read(*atmosphere, &Atmosphere::GetSunOrMoonPositionGeographic),
              Read(*atmosphere, &Atmosphere::GetSunPositionGeographic));
}

TEST_F(HostInterfaceTest, EqualLightPicksTheMoonAndNoEphemerisGivesTheDefaults)
{
    StartAtJ2000();
    Sky* sky = GetSky();
    sky->sunTransmitted = sky->moonTransmitted = Vector3(1, 1, 1);
    EXPECT_EQ(Read(*atmosphere, &Atmosphere::GetSunOrMoonPositionEquatorial),
              Read(*atmosphere, &Atmosphere::GetMoonPositionEquatorial));
    EXPECT_EQ(Read(*atmosphere, &Atmosphere::GetSunOrMoonPositionGeographic),
              Read(*atmosphere, &Atmosphere::GetMoonPositionGeographic));

    Ephemeris* ephemeris = sky->ephemeris;
    sky->ephemeris = nullptr;
    // The horizon-frame default (0, 1, 0) is turned by the camera basis (y up becomes z up).
    const struct {
        Getter getter;
        Vector3 expected;
    } defaults[] = {
        {&Atmosphere::GetSunPosition, Vector3(0, 0, 1)},
        {&Atmosphere::GetMoonPosition, Vector3(0, 0, 1)},
        {&Atmosphere::GetSunPositionGeographic, Vector3(1, 0, 0)},
        {&Atmosphere::GetMoonPositionGeographic, Vector3(1, 0, 0)},
        {&Atmosphere::GetSunPositionEquatorial, Vector3(1, 0, 0)},
        {&Atmosphere::GetMoonPositionEquatorial, Vector3(1, 0, 0)},
        {&Atmosphere::GetSunOrMoonPositionGeographic, Vector3(0, 1, 0)},
        {&Atmosphere::GetSunOrMoonPositionEquatorial, Vector3(0, 1, 0)},
    };
    for (size_t i = 0; i < sizeof(defaults) / sizeof(defaults[0]); ++i) {
        const Vector3 got = Read(*atmosphere, defaults[i].getter);
        EXPECT_LT((got - defaults[i].expected).Length(), 1e-6) << "getter " << i;
    }
    sky->ephemeris = ephemeris;

    // A null output or a context without sky writes nothing.
    float x = 7, y = 7;
    atmosphere->GetSunPositionEquatorial(&x, &y, nullptr);
    EXPECT_EQ(x, 7);
    Atmosphere idle;
    idle.GetMoonPosition(&x, &y, &x);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(idle.GetGamma(), 0.0);
    EXPECT_EQ(idle.GetSunOcclusion(), 0.0f);
}

TEST_F(HostInterfaceTest, SunAndMoonColoursAreTheirOwnDirectLight)
{
    StartAtJ2000();
    float r = -1, g = -1, b = -1;
    atmosphere->GetSunColor(&r, &g, &b);
    // A low winter sun: warm, the largest channel scaled to 1.
    EXPECT_FLOAT_EQ(std::max({r, g, b}), 1.0f);
    EXPECT_GT(r, b);
    // The moon's colour is its light alone: with no moonlight, black.
    GetSky()->moonTransmitted = Vector3();
    atmosphere->GetMoonColor(&r, &g, &b);
    EXPECT_EQ(r + g + b, 0.0f);
    // Some moonlight, monochrome on request: grey.
    GetSky()->moonTransmitted = Vector3(0.3, 0.2, 0.1);
    GetSky()->moonMonochromatic = true;
    atmosphere->GetMoonColor(&r, &g, &b);
    EXPECT_GT(r, 0.0f);
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);
    // The two-angle horizon colour: the sky at a heading, not the camera's.
    float north[3], south[3];
    atmosphere->GetHorizonColor(0.0f, 2.0f, &north[0], &north[1], &north[2]);
    atmosphere->GetHorizonColor(180.0f, 2.0f, &south[0], &south[1], &south[2]);
    EXPECT_NE(north[2], south[2]);
}

TEST_F(HostInterfaceTest, GammaAndHazeIgnoreValuesOutOfRange)
{
    StartAtJ2000();
    atmosphere->SetGamma(2.2);
    EXPECT_NEAR(atmosphere->GetGamma(), 2.2, 1e-12);
    EXPECT_NEAR(GetSky()->GetGammaExponent(), 1 / 2.2, 1e-12);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        atmosphere->SetGamma(bad);
    EXPECT_NEAR(atmosphere->GetGamma(), 2.2, 1e-12);

    atmosphere->SetHaze(0.5f, 0.6f, 0.7f, 2000, 0.001);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float r, g, b;
        double depth, density;
    } refused[] = {{-0.1f, 0, 0, 1, 1}, {0, -1, 0, 1, 1},  {0, 0, -1, 1, 1},  {0, 0, 0, -1, 1},
                   {0, 0, 0, 1, -1e-9}, {nan, 0, 0, 1, 1}, {0, 0, 0, NAN, 1}, {0, 0, 0, 1, NAN}};
    for (const auto& haze : refused)
        atmosphere->SetHaze(haze.r, haze.g, haze.b, haze.depth, haze.density);
    Color color;
    double depth = 0, density = 0;
    GetSky()->GetHaze(color, depth, density);
    EXPECT_EQ(color, Color(0.5f, 0.6f, 0.7f, 1.0f));
    EXPECT_EQ(depth, 2000);
    EXPECT_EQ(density, 0.001);
    // Zero is a valid value: no haze.
    atmosphere->SetHaze(0, 0, 0, 0, 0);
    GetSky()->GetHaze(color, depth, density);
    EXPECT_EQ(depth, 0);
}

TEST_F(HostInterfaceTest, InfraRedModeRequestsOneRelightPerChangeAndBlackensTheLight)
{
    StartAtJ2000();
    AtmosphereTcsUserData* record = atmosphere->GetTcsUserData(context);
    const struct {
        bool on;
        bool relight;  // a relight is requested by this call
    } steps[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& step : steps) {
        record->relightForced = false;
        atmosphere->SetInfraRedMode(step.on);
        EXPECT_EQ(atmosphere->GetInfraRedMode(), step.on);
        EXPECT_EQ(record->relightForced, step.relight) << "switching to " << step.on;
    }
    atmosphere->ForceLightingRecompute();
    EXPECT_TRUE(record->relightForced);

    // The explicit ephemeris update hands black ambient and fog colours over in infrared mode.
    atmosphere->UpdateEphemeris();
    const Color dayAmbient = context->GetCloudRenderingParameters()->GetAmbientColor();
    const Color dayFog = context->GetBillboardRenderingParameters()->GetFogColor();
    EXPECT_GT(dayAmbient.b, 0.0f);
    EXPECT_GT(dayFog.b, 0.0f);
    atmosphere->SetInfraRedMode(true);
    atmosphere->UpdateEphemeris();
    EXPECT_EQ(context->GetCloudRenderingParameters()->GetAmbientColor(), Color(0, 0, 0, 1));
    EXPECT_EQ(context->GetBillboardRenderingParameters()->GetFogColor(), Color(0, 0, 0, 1));
    // While the conditions' fog is on, the fog colour is the host's and stays.
    atmosphere->SetInfraRedMode(false);
    atmosphere->GetConditions()->SetFog(0.01, 0.2, 0.3, 0.4);
    atmosphere->UpdateEphemeris();
    EXPECT_EQ(context->GetCloudRenderingParameters()->GetAmbientColor(), dayAmbient);
    EXPECT_EQ(context->GetBillboardRenderingParameters()->GetFogColor(), Color(0, 0, 0, 1));
}

TEST_F(HostInterfaceTest, HostDepthRangeAndViewportReplaceTheReadBack)
{
    Start();
    Camera* camera = context->GetCamera();
    EXPECT_FALSE(camera->IsDepthRangeSet());
    EXPECT_TRUE(atmosphere->SetDepthRange(0.25f, 0.75f));
    atmosphere->SetViewport(10, 20, 320, 200);
    ASSERT_TRUE(DrawSky());
    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    EXPECT_EQ((std::vector<int>{x, y, width, height}),
              (std::vector<int>{10, 20, 320, 200}));  // not the fake's 800 x 600
    float nearDepth = 0, farDepth = 0;
    renderer->GetDepthRange(nearDepth, farDepth);
    EXPECT_EQ(nearDepth, 0.25f);
    EXPECT_EQ(farDepth, 0.75f);
    EXPECT_EQ(log.Last("SetViewport")->args, (Args{"10", "20", "320", "200", "ctx1"}));

    Atmosphere idle;
    EXPECT_FALSE(idle.SetDepthRange(0, 1));
    idle.SetViewport(0, 0, 1, 1);
}

TEST_F(HostInterfaceTest, DeviceLossDropsTheMapsAndReachesTheRendererLibrary)
{
    Start();
    context->CreateShadowMap(atmosphere.get());
    ASSERT_NE(context->GetShadowMap(), nullptr);
    log.Clear();
    atmosphere->D3D9DeviceLost();
    EXPECT_EQ(context->GetShadowMap(), nullptr);
    EXPECT_EQ(context->GetEnvironmentMapCount(), 0u);
    ASSERT_EQ(log.Count("DeviceLost"), 1u);
    EXPECT_EQ(log.Last("DeviceLost")->args, (Args{"ctx1"}));
    EXPECT_EQ(log.Count("DeviceReset"), 0u);
    atmosphere->D3D9DeviceReset();
    ASSERT_EQ(log.Count("DeviceReset"), 1u);
    EXPECT_EQ(log.Last("DeviceReset")->args, (Args{"ctx1"}));

    // Another context's loss reaches the renderer library through the default context's.
    ThreadCameraStreamData other(true, 1.0, false);
    log.Clear();
    atmosphere->D3D9DeviceLost(&other);
    EXPECT_EQ(log.Last("DeviceLost")->args, (Args{"ctx1"}));
}

namespace {

// A layer that counts what removal does to it.
class CountingLayer : public CloudLayer
{
public:
    CountingLayer(Atmosphere* owner, int& deletions) : CloudLayer(owner), deleted(deletions) {}
    ~CountingLayer() override { ++deleted; }
    void ClearClouds(ThreadCameraStreamData* context) override
    {
        ++cleared;
        CloudLayer::ClearClouds(context);
    }
    void DestroyContextUserData(ThreadCameraStreamData* context) override
    {
        ++userDataDestroyed;
        CloudLayer::DestroyContextUserData(context);
    }
    void DestroyContextTcsUserData(ThreadCameraStreamData* context) override
    {
        ++recordsDestroyed;
        CloudLayer::DestroyContextTcsUserData(context);
    }
    int cleared = 0, userDataDestroyed = 0, recordsDestroyed = 0;

private:
    int& deleted;
};

}  // namespace

TEST_F(HostInterfaceTest, RemovingLayersAndWindVolumesByHandle)
{
    Start();
    AtmosphericConditions* conditions = atmosphere->GetConditions();
    int deletions = 0;
    auto* layer = new CountingLayer(atmosphere.get(), deletions);
    const int handle = conditions->AddCloudLayer(layer);
    EXPECT_FALSE(conditions->RemoveCloudLayer(handle + 1000));

    // Kept: its clouds are cleared, it stays listed, and the answer is false.
    EXPECT_FALSE(conditions->RemoveCloudLayer(handle, nullptr, false, false));
    EXPECT_EQ(layer->cleared, 1);
    EXPECT_EQ(layer->recordsDestroyed, 0);
    EXPECT_EQ(conditions->GetCloudLayers().count(handle), 1u);
    EXPECT_FALSE(conditions->RemoveCloudLayer(handle, nullptr, false, true));
    EXPECT_EQ(layer->userDataDestroyed, 1);
    EXPECT_EQ(layer->recordsDestroyed, 1);
    EXPECT_EQ(deletions, 0);

    // Deleted: gone from the table, the handle is not given again.
    EXPECT_TRUE(conditions->RemoveCloudLayer(handle, nullptr, true, true));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(conditions->GetCloudLayers().count(handle), 0u);
    EXPECT_FALSE(conditions->RemoveCloudLayer(handle));
    const int next = conditions->AddCloudLayer(new CountingLayer(atmosphere.get(), deletions));
    EXPECT_GT(next, handle);
    // Deleted here: the layer counts into this function's `deletions`.
    EXPECT_TRUE(conditions->RemoveCloudLayer(next, nullptr, true, true));
    EXPECT_EQ(deletions, 2);

    const int wind = conditions->SetWind(WindVolume(0, 1000, 5, 90));
    EXPECT_TRUE(conditions->RemoveWindVolume(wind));
    EXPECT_FALSE(conditions->RemoveWindVolume(wind));
    EXPECT_GT(conditions->SetWind(WindVolume(0, 1000, 5, 90)), wind);
    double speed = -1, direction = -1;
    conditions->GetWind(speed, direction, 500);
    EXPECT_EQ(speed, 5);
}

TEST(ConditionsFogTest, SetFogChecksItsValuesAndClearFogKeepsThem)
{
    AtmosphericConditions conditions;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double density, r, g, b;
    } refused[] = {{0, 0.5, 0.5, 0.5},   {-1, 0.5, 0.5, 0.5},   {nan, 0.5, 0.5, 0.5},
                   {0.1, 1.5, 0.5, 0.5}, {0.1, 0.5, -0.1, 0.5}, {0.1, 0.5, 0.5, nan}};
    for (const auto& fog : refused)
        conditions.SetFog(fog.density, fog.r, fog.g, fog.b);
    bool on = true;
    double density = 0, r = 0, g = 0, b = 0;
    conditions.GetFog(on, density, r, g, b);
    EXPECT_FALSE(on);
    EXPECT_EQ(density, 0.001);  // as constructed

    conditions.SetFog(0.02, 0, 1, 0.25);
    conditions.GetFog(on, density, r, g, b);
    EXPECT_TRUE(on);
    EXPECT_EQ((std::vector<double>{density, r, g, b}), (std::vector<double>{0.02, 0, 1, 0.25}));
    conditions.ClearFog();
    conditions.GetFog(on, density, r, g, b);
    EXPECT_FALSE(on);
    EXPECT_EQ((std::vector<double>{density, r, g, b}), (std::vector<double>{0.02, 0, 1, 0.25}));
}

namespace {

struct NotedStrike {
    std::string who;
    double x, y, z;
};

class NotingListener : public LightningListener
{
public:
    NotingListener(std::string listenerName, std::vector<NotedStrike>& target)
        : name(std::move(listenerName)), notes(target)
    {
    }
    void LightningStruck(double x, double y, double z) override
    {
        notes.push_back({name, x, y, z});
        if (removeFrom)
            removeFrom->RemoveLightningListener(this);
    }
    CloudLayer* removeFrom = nullptr;

private:
    std::string name;
    std::vector<NotedStrike>& notes;
};

}  // namespace

TEST(LightningListenerTest, ListenersAreAddedToldInOrderAndRemoved)
{
    CloudLayer layer(nullptr);
    std::vector<NotedStrike> notes;
    NotingListener first("first", notes), second("second", notes);
    layer.AddLightningListener(&first);
    layer.AddLightningListener(nullptr);
    layer.AddLightningListener(&second);
    layer.AddLightningListener(&first);
    ASSERT_EQ(layer.GetLightningListeners().size(), 3u);
    layer.LightningNotify(Vector3(1, 2, 3));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].who, "first");
    EXPECT_EQ(notes[1].who, "second");
    EXPECT_EQ(notes[2].who, "first");
    EXPECT_EQ((std::vector<double>{notes[1].x, notes[1].y, notes[1].z}), (std::vector<double>{1, 2, 3}));

    // Removal takes every entry of the listener; removing one it does not hold changes nothing.
    layer.RemoveLightningListener(&first);
    layer.RemoveLightningListener(nullptr);
    NotingListener stranger("stranger", notes);
    layer.RemoveLightningListener(&stranger);
    ASSERT_EQ(layer.GetLightningListeners().size(), 1u);
    EXPECT_EQ(layer.GetLightningListeners()[0], &second);

    // A listener may remove itself while it is told: the strike still reaches the rest.
    layer.AddLightningListener(&first);
    second.removeFrom = &layer;
    notes.clear();
    layer.LightningNotify(Vector3(4, 5, 6));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].who, "first");
    ASSERT_EQ(layer.GetLightningListeners().size(), 1u);
    EXPECT_EQ(layer.GetLightningListeners()[0], &first);
}
