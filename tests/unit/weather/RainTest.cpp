// Rain on the recording fake renderer: the drop-size rate model, the drop volume around the camera,
// the streak brightness table, and what a frame draws on the plain path (one quad per drop) and the
// instanced GPU path.
#include "PrecipitationFixture.h"

#include "core/Camera.h"
#include "weather/PrecipitationManager.h"
#include "weather/Rain.h"

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Nimbara;

namespace NimbaraTest {
namespace {

const float kWhite[4] = {1, 1, 1, 1};

class RainTest : public PrecipitationTest
{
protected:
    // `plain`: the fake reports no instancing, so the rain draws drop by drop. `brightness`: the
    // text of "rain/normalized_env_max.txt", none when null.
    void StartWith(const std::string& config, bool plain, const char* brightness = nullptr)
    {
        if (brightness)
            folder.Write("rain/normalized_env_max.txt", brightness);
        PrecipitationTest::StartWith(config, plain);
    }
    std::unique_ptr<Rain> MakeRain(const Vector3& at = Vector3())
    {
        return std::make_unique<Rain>(atmosphere.get(), at, context);
    }
    // The drop positions, for tests that place a drop by hand.
    static NbVector<Vector3>& Drops(Rain& rain) { return const_cast<NbVector<Vector3>&>(rain.GetParticles()); }

    // Lengths of the x and y columns of each drop's modelview, in draw order.
    std::vector<std::pair<double, double>> QuadSizes(size_t from)
    {
        std::vector<std::pair<double, double>> sizes;
        for (size_t i = from; i < log.calls.size(); ++i) {
            if (log.calls[i].name != "DrawStrip")
                continue;
            for (size_t j = i; j-- > from;) {
                if (log.calls[j].name == "SetModelviewMatrix") {
                    const std::vector<double>& m = log.calls[j].values;
                    sizes.emplace_back(std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]),
                                       std::sqrt(m[1] * m[1] + m[5] * m[5] + m[9] * m[9]));
                    break;
                }
            }
        }
        return sizes;
    }
};

double Speed(int i)
{
    return std::pow(3.778 * (1 + 0.5 * i), 0.67);
}

TEST_F(RainTest, RateModelFollowsTheDropSizeDistribution)
{
    StartWith("", true);
    auto rain = MakeRain();
    struct Case {
        double rate, intensity, share;
    };
    const Case cases[] = {{30, 30, 1.0}, {15, 15, 0.5}, {45, 30, 1.0}, {2.5, 2.5, 2.5 / 30}};
    for (const Case& c : cases) {
        rain->SetIntensity(c.rate);
        EXPECT_EQ(rain->GetIntensity(), c.intensity);
        int total = 0;
        const double lambda = 41 * std::pow(c.intensity, -0.21);
        for (int i = 0; i < Rain::kSizeClasses; ++i) {
            total += rain->GetCount(i);
            const double d = 1 + 0.5 * i;
            EXPECT_DOUBLE_EQ(rain->GetDiameter(i), d);
            EXPECT_NEAR(rain->GetSpeed(i), Speed(i), 1e-12);
            // Class shares follow exp(-Lambda D 0.001); truncation loses under one drop.
            EXPECT_NEAR(rain->GetCount(i) / double(rain->GetCount(0)), std::exp(-lambda * 0.001 * 0.5 * i),
                        2.0 / rain->GetCount(0));
        }
        // Truncation loses at most one drop per class.
        EXPECT_NEAR(total, c.share * 100000, 9) << c.rate;
        const double visibility = 11.6 * std::pow(c.intensity, -0.63);
        EXPECT_NEAR(rain->GetVisibility(), visibility, 1e-12);
        EXPECT_NEAR(rain->GetFogDensity(), 3.91 / (visibility * 1000) / 1.3, 1e-15);
    }

    // No rain: no fog, and the counts of the last rate stay.
    const int before = rain->GetCount(0);
    rain->SetIntensity(-5);
    EXPECT_EQ(rain->GetIntensity(), 0);
    EXPECT_EQ(rain->GetFogDensity(), 0);
    EXPECT_EQ(rain->GetCount(0), before);
    // The same non-zero rate again: the cached fog density, even if the multiplier changed since.
    rain->SetIntensity(2.5);
    const double fog = rain->GetFogDensity();
    rain->SetIntensity(2.5);
    EXPECT_EQ(rain->GetFogDensity(), fog);

    // The velocity factor is read at every new rate.
    Configuration::Set("rain-velocity-factor", "2");
    rain->SetIntensity(10);
    EXPECT_NEAR(rain->GetSpeed(0), 2 * Speed(0), 1e-12);
}

// Below about 5e-21 mm/h every class weight underflows to 0; such rates, like a NaN rate or limit,
// give no drops and a finite fog instead of 0 / 0 converted to int.
TEST_F(RainTest, RatesTooFaintForADropAndNaNRatesGiveNoDrops)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* config;
        double rate, intensity;
    };
    const Case cases[] = {
        {"", 5e-21, 5e-21},
        {"", 1e-300, 1e-300},
        {"", std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
        {"", nan, 0},
        {"rain-max-intensity = nan\n", 10, 0},
        {"rain-max-intensity = -1\n", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + std::to_string(c.rate));
        StartWith(c.config, true);
        auto rain = MakeRain();
        rain->SetIntensity(c.rate);
        EXPECT_EQ(rain->GetIntensity(), c.intensity);
        for (int i = 0; i < Rain::kSizeClasses; ++i)
            EXPECT_EQ(rain->GetCount(i), 0);
        EXPECT_TRUE(std::isfinite(rain->GetFogDensity()));
        const size_t from = log.calls.size();
        rain->Render(0.02, kWhite, camera);
        EXPECT_TRUE(QuadSizes(from).empty());
        rain.reset();
    }
}

TEST_F(RainTest, ZeroVisibilityMultiplierGivesNoFogInsteadOfInfinity)
{
    StartWith("rain-visibility-multiplier = 0\n", true);
    auto rain = MakeRain();
    rain->SetIntensity(10);
    EXPECT_EQ(rain->GetVisibility(), 0);
    EXPECT_EQ(rain->GetFogDensity(), 0);
}

TEST_F(RainTest, DegenerateSettingsDrawNothingInsteadOfDividingByZero)
{
    struct Case {
        const char* config;
        bool emptyViewport;
        double windX;  // precipitation wind, world units per second
        size_t draws;
    };
    const Case cases[] = {
        // Still drops in a wind: they drift, but have no fall streak to spread their alpha over,
        // so nothing is drawn rather than an infinite alpha.
        {"rain-velocity-factor = 0\n", false, 3, 0},
        // A constant alpha needs no fall streak: the drifting drops are drawn.
        {"rain-velocity-factor = 0\nrain-constant-alpha = 0.5\n", false, 3, 18},
        // Nothing moves at all: nothing is drawn.
        {"rain-velocity-factor = 0\nrain-constant-alpha = 0.5\n", false, 0, 0},
        // No viewport to measure the minimum size in: the streaks keep their own size.
        {"", true, 0, 18},
        {"rain-max-particles = -5\n", false, 0, 0},
        {"rain-max-rendered-particles = -5\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.emptyViewport)
            log.viewport[2] = log.viewport[3] = 0;
        StartWith(std::string("rain-max-particles = 9000\nrain-max-rendered-particles = 2\n") + c.config, true);
        atmosphere->GetConditions()->SetPrecipitationWind(c.windX, 0);
        auto rain = MakeRain();
        rain->SetIntensity(30);
        const size_t from = log.calls.size();
        rain->Render(0.02, kWhite, camera);
        const auto sizes = QuadSizes(from);
        EXPECT_EQ(sizes.size(), c.draws) << c.config << " wind " << c.windX;
        for (const auto& size : sizes) {
            EXPECT_TRUE(std::isfinite(size.first) && std::isfinite(size.second)) << c.config;
            EXPECT_GT(size.first, 0) << c.config;
        }
        for (const auto* call : CallsOf("SetCurrentColor", from))
            EXPECT_EQ(call->args[0].find("nan"), std::string::npos) << c.config;
        rain.reset();
        atmosphere.reset();
        log.Clear();
        log.viewport[2] = 800;
        log.viewport[3] = 600;
    }
}

TEST_F(RainTest, OscillationPeriodsAndViewCosines)
{
    StartWith("", true);
    auto rain = MakeRain();
    // Published end points of the mode-2 periods, rounded to three digits.
    EXPECT_NEAR(rain->GetOscillationPeriod(0), 0.00823, 1e-5);
    EXPECT_NEAR(rain->GetOscillationPeriod(8), 0.0921, 1e-4);
    for (int i = 1; i < Rain::kSizeClasses; ++i)
        EXPECT_GT(rain->GetOscillationPeriod(i), rain->GetOscillationPeriod(i - 1));
    const double expected[5] = {0, 0.342020143, 0.642787610, 0.866025404, 0.984807753};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(rain->GetViewCosine(i), expected[i], 1e-9);
    // All 50 streak textures come from the texture manager; without a brightness file every
    // streak colour is black.
    for (int i = 0; i < Rain::kTextureCount; ++i) {
        EXPECT_NE(rain->GetStreakTexture(i), nullptr) << i;
        EXPECT_EQ(rain->GetStreakColor(i)[0], 0.0f);
        EXPECT_EQ(rain->GetStreakColor(i)[3], 1.0f);
    }
}

TEST_F(RainTest, ReadsItsVolumeInWorldUnitsAndRefusesAnEmptyOne)
{
    struct Case {
        const char* config;
        double unitScale, nearClip, radius;
    };
    const Case cases[] = {
        {"", 1, 0.5, 8},
        {"rain-near-clip = 2\nrain-volume-radius = 30\n", 1, 2, 30},
        {"rain-near-clip = 2\nrain-volume-radius = 30\n", 0.5, 1, 15},
        {"rain-near-clip = 20\nrain-volume-radius = 10\n", 1, 0.5, 8},  // no shell: the defaults
        {"rain-near-clip = 5\nrain-volume-radius = 5\n", 1, 0.5, 8},
        {"rain-volume-radius = -3\n", 1, 0.5, 8},
    };
    for (const Case& c : cases) {
        StartWith(std::string("rain-max-particles = 400\n") + c.config, true);
        Atmosphere::unitScale = c.unitScale;
        auto rain = MakeRain(Vector3(10, 20, 30));
        EXPECT_EQ(rain->GetNearClip(), c.nearClip) << c.config;
        EXPECT_EQ(rain->GetVolumeRadius(), c.radius) << c.config;
        ASSERT_EQ(rain->GetParticles().size(), 400u);
        for (const Vector3& drop : rain->GetParticles()) {
            const double d2 = (drop - Vector3(10, 20, 30)).SquaredLength();
            EXPECT_GE(d2, c.nearClip * c.nearClip * 0.999);
            EXPECT_LE(d2, c.radius * c.radius * 1.001);
        }
        // The table holds only offsets inside the shell.
        const float* table = rain->GetOffsetTable();
        for (int i = 0; i < Rain::kOffsetCount; i += 997) {
            const double d2 = double(table[3 * i]) * table[3 * i] + double(table[3 * i + 1]) * table[3 * i + 1] +
                              double(table[3 * i + 2]) * table[3 * i + 2];
            EXPECT_GE(d2, c.nearClip * c.nearClip * 0.999);
            EXPECT_LE(d2, c.radius * c.radius * 1.001);
        }
        rain.reset();
        atmosphere.reset();
        Atmosphere::unitScale = 1;
        log.Clear();
    }
}

TEST_F(RainTest, EffectRangeRefillsAroundTheCameraOnlyWhenValidAndNew)
{
    StartWith("rain-max-particles = 300\n", true);
    auto rain = MakeRain();
    const Vector3 first = rain->GetParticles()[0];
    PlaceCameraAt(*camera, Vector3(100, 0, 0));
    rain->SetEffectRange(2, 1, false, camera);    // near above the radius
    rain->SetEffectRange(0, 5, false, camera);    // no near clip
    rain->SetEffectRange(0.5, 8, false, camera);  // nothing new
    EXPECT_EQ(rain->GetNearClip(), 0.5);
    EXPECT_EQ(rain->GetParticles()[0].x, first.x);

    rain->SetEffectRange(1, 4, true, camera);
    EXPECT_EQ(rain->GetNearClip(), 1);
    EXPECT_EQ(rain->GetVolumeRadius(), 4);
    EXPECT_TRUE(rain->GetUseDepthBuffer());
    for (const Vector3& drop : rain->GetParticles()) {
        const double d2 = (drop - Vector3(100, 0, 0)).SquaredLength();
        EXPECT_GE(d2, 0.999);
        EXPECT_LE(d2, 16.01);
    }
}

TEST(RainStreakColors, ParsesUpToTenNumbersOnEachOfFiveLines)
{
    struct Case {
        const char* name;
        std::string text;
        int taken;
        std::vector<std::pair<int, float>> expected;  // (index, value); others stay -1
    };
    const std::string longLine = std::string(1100, ' ') + "0.5";
    const Case cases[] = {
        {"plain", "0.1 0.2\n0.3\n", 3, {{0, 0.1f}, {1, 0.2f}, {10, 0.3f}}},
        {"tabs and CRLF", "0.1\t0.2\r\n\t0.3\r\n", 3, {{0, 0.1f}, {1, 0.2f}, {10, 0.3f}}},
        {"eleven numbers",
         "1 2 3 4 5 6 7 8 9 10 11\n12\n",
         11,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 12}}},
        {"six lines", "1\n2\n3\n4\n5\n6\n", 5, {{0, 1}, {10, 2}, {20, 3}, {30, 4}, {40, 5}}},
        {"empty line keeps its row", "\n7\n", 1, {{10, 7}}},
        {"a word ends its line", "1 x 3\n4\n", 2, {{0, 1}, {10, 4}}},
        {"number glued to text", "1 2abc 3\n", 1, {{0, 1}}},
        {"not finite", "nan 2\ninf\n-inf\n1e300\n", 0, {}},
        {"signs and exponents", "+1.5 -2 1e-1\n", 3, {{0, 1.5f}, {1, -2}, {2, 0.1f}}},
        {"beyond the line limit", longLine + "\n9\n", 1, {{10, 9}}},
        {"zero byte ends the text", std::string("1 2\0 3\n4", 8), 2, {{0, 1}, {1, 2}}},
        {"empty", "", 0, {}},
    };
    for (const Case& c : cases) {
        float colors[Rain::kTextureCount][4];
        for (auto& color : colors)
            color[0] = color[1] = color[2] = color[3] = -1;
        EXPECT_EQ(Rain::ParseStreakColors(c.text.data(), static_cast<unsigned>(c.text.size()), colors), c.taken)
            << c.name;
        std::vector<float> want(Rain::kTextureCount, -1);
        for (const auto& e : c.expected)
            want[static_cast<size_t>(e.first)] = e.second;
        for (int i = 0; i < Rain::kTextureCount; ++i) {
            EXPECT_FLOAT_EQ(colors[i][0], want[static_cast<size_t>(i)]) << c.name << " " << i;
            EXPECT_EQ(colors[i][1], colors[i][0]);
            EXPECT_FLOAT_EQ(colors[i][3], want[static_cast<size_t>(i)] == -1 ? -1 : 1) << c.name << " " << i;
        }
    }
    // The size bounds the read: nothing past it is looked at, even without a zero byte.
    const char unterminated[] = {'1', ' ', '2', ' ', '3'};
    float colors[Rain::kTextureCount][4] = {};
    EXPECT_EQ(Rain::ParseStreakColors(unterminated, 3, colors), 2);
    EXPECT_EQ(colors[2][0], 0);
    EXPECT_EQ(Rain::ParseStreakColors(nullptr, 10, colors), 0);
}

TEST_F(RainTest, StreakColorsComeFromTheBrightnessFileOrStayBlack)
{
    StartWith("", true, "0.25 0.5\n\n1\n");
    auto rain = MakeRain();
    EXPECT_EQ(rain->GetStreakColor(0)[0], 0.25f);
    EXPECT_EQ(rain->GetStreakColor(1)[1], 0.5f);
    EXPECT_EQ(rain->GetStreakColor(20)[2], 1.0f);
    EXPECT_EQ(rain->GetStreakColor(2)[0], 0.0f);
    EXPECT_EQ(rain->GetStreakColor(2)[3], 1.0f);
    rain.reset();
    atmosphere.reset();
    folder.Write("rain/normalized_env_max.txt", "");  // an empty file: every colour black
    Start("x = 1\n");
    auto black = MakeRain();
    for (int i = 0; i < Rain::kTextureCount; ++i) {
        EXPECT_EQ(black->GetStreakColor(i)[0], 0.0f);
        EXPECT_EQ(black->GetStreakColor(i)[3], 1.0f);
    }
}

TEST_F(RainTest, NothingIsDrawnWithoutIntensity)
{
    StartWith("", true);
    ExpectNothingDrawnWithoutIntensity(*MakeRain());
}

TEST_F(RainTest, ConstantAlphaTintsEveryStreakAndTheStreakFrameTimeFixesItsLength)
{
    const char* ones = "1 1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1\n"
                       "1 1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1\n";
    struct Case {
        const char* config;
        double dt;
        double frame;  // seconds of fall the streak length follows
    };
    const Case cases[] = {
        {"", 0.02, 0.02},
        {"", 0.04, 0.04},
        {"rain-streak-frame-time = 0.02\n", 0.04, 0.02},
        {"rain-streak-frame-time = 0.02\n", 0.03, 0.02},
    };
    for (const Case& c : cases) {
        StartWith(std::string("rain-max-particles = 9000\nrain-max-rendered-particles = 4\n"
                              "rain-minimum-pixels = 0\nrain-constant-alpha = 0.5\n") +
                      c.config,
                  true, ones);
        auto rain = MakeRain();
        ASSERT_FALSE(rain->GetUsesGPUParticles());
        rain->SetIntensity(30);
        const float light[4] = {0.5f, 0.25f, 1, 1};
        const size_t from = log.calls.size();
        rain->Render(c.dt, light, camera);

        for (const auto* call : CallsOf("SetCurrentColor", from))
            EXPECT_EQ(call->args[0], "rgba(0.5,0.25,1,0.5)") << c.config;
        const auto sizes = QuadSizes(from);
        ASSERT_EQ(sizes.size(), 36u) << c.config;  // four drops in each of the nine classes
        for (size_t i = 0; i < sizes.size(); ++i) {
            const int k = static_cast<int>(i / 4);
            EXPECT_NEAR(sizes[i].first, 0.001 * (1 + 0.5 * k), 1e-9) << i;
            EXPECT_NEAR(sizes[i].second, Speed(k) * c.frame, 1e-9) << c.config << " " << i;
        }
        // The oscillation speed of each class goes to the texture matrix; identity afterwards.
        const auto textureMatrices = CallsOf("SetTextureMatrix", from);
        ASSERT_EQ(textureMatrices.size(), 10u);
        EXPECT_NEAR(textureMatrices[0]->values[5], c.dt / rain->GetOscillationPeriod(0), 1e-6);
        EXPECT_EQ(textureMatrices.back()->values[5], 1);
        EXPECT_EQ(log.Last("EnableDepthWrites")->args[0], "true");
        EXPECT_EQ(log.Last("EnableDepthReads")->args[0], "true");
        rain.reset();
        atmosphere.reset();
        log.Clear();
    }
}

TEST_F(RainTest, ComputedAlphaFollowsDropSizeOverStreakLength)
{
    StartWith("rain-max-particles = 9000\nrain-max-rendered-particles = 1\nrain-streak-brightness = 2\n", true, "1\n");
    auto rain = MakeRain();
    rain->SetIntensity(30);
    const size_t from = log.calls.size();
    rain->Render(0.02, kWhite, camera);
    // Looking across the fall (view index 0): the first class's colour is the light times 1.
    const auto colors = CallsOf("SetCurrentColor", from);
    ASSERT_FALSE(colors.empty());
    float r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(std::sscanf(colors.front()->args[0].c_str(), "rgba(%f,%f,%f,%f)", &r, &g, &b, &a), 4);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(b, 1);
    // Twice the drop diameter over the streak length, times the brightness; float precision.
    EXPECT_NEAR(a, 2 * 0.001 / (Speed(0) * 0.02) * 2, 1e-5);
}

TEST_F(RainTest, ASkippedClassLeavesItsDropsToTheNext)
{
    // Class 0's alpha (about 0.0410 at dt 0.02) is under the threshold, class 1's (0.0469) above.
    StartWith("rain-max-particles = 9000\nrain-alpha-threshold = 0.044\nrain-minimum-pixels = 0\n", true);
    auto rain = MakeRain();
    rain->SetIntensity(30);
    NbVector<Vector3>& drops = Drops(*rain);
    drops[0] = Vector3(0, 0, -3);
    drops.back() = Vector3(0, 0, -4);
    rain->Render(0.02, kWhite, camera);
    // Drop 0 fell with class 1's speed; the last drop, beyond the shifted classes, did not move.
    EXPECT_NEAR(drops[0].y, -Speed(1) * 0.02, 1e-12);
    EXPECT_EQ(drops.back().y, 0);
}

TEST_F(RainTest, DropsOnTheShellMoveOnAndDropsOutsideRespawnAheadOfTheCamera)
{
    StartWith("rain-max-particles = 9000\n", true);
    auto rain = MakeRain();
    rain->SetIntensity(30);
    NbVector<Vector3>& drops = Drops(*rain);
    drops[0] = Vector3(8, 0, 0);       // exactly on the volume radius
    drops[1] = Vector3(0, 0.5, 0);     // exactly on the near clip
    drops[2] = Vector3(8.001, 0, 0);   // just outside
    drops[3] = Vector3(0, 0, 0.4999);  // just inside the near clip
    rain->Render(0.02, kWhite, camera);
    const double fall = Speed(0) * 0.02;
    EXPECT_NEAR(drops[0].x, 8, 1e-12);
    EXPECT_NEAR(drops[0].y, -fall, 1e-12);
    EXPECT_NEAR(drops[1].y, 0.5 - fall, 1e-12);
    // Respawned at a table offset from the camera minus the spawn shift (the fall of one step),
    // that is inside the shell around a point one step above the camera.
    for (int i = 2; i < 4; ++i) {
        const double d2 = (drops[static_cast<size_t>(i)] - Vector3(0, fall, 0)).SquaredLength();
        EXPECT_GE(d2, 0.25 * 0.999) << i;
        EXPECT_LE(d2, 64 * 1.001) << i;
    }
}

TEST_F(RainTest, CameraMotionIsTheAverageOfTenMeasuredVelocities)
{
    StartWith("rain-max-particles = 900\nrain-streak-camera-coords = true\n", true);
    auto rain = MakeRain();
    rain->SetIntensity(30);
    ExpectCameraMotionFromTheFirstPlace(*rain);
    // A frame without a positive time step leaves ring and motion alone.
    PlaceCameraAt(*camera, Vector3(0, 0, 0));
    rain->Render(0, kWhite, camera);
    EXPECT_NEAR(rain->GetCameraMotion().x, -1, 1e-9);
    EXPECT_EQ(rain->GetLastCameraPosition().x, 5010);
}

TEST_F(RainTest, ParticleCullingIgnoresTheFarPlane)
{
    StartWith("", true);
    const Frustum& frustum = camera->GetViewFrustum();
    struct Case {
        Vector3 position;
        double margin;
        bool culled;
    };
    const Case cases[] = {
        {{0, 0, -10}, 0, false},  {{0, 0, -1e9}, 0, false},     // beyond the far plane
        {{0, 0, 5}, 0, true},                                   // behind the camera
        {{-20, 0, -10}, 0, true}, {{-10.5, 0, -10}, 1, false},  // within the margin
        {{0, 30, -10}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rain::IsParticleCulled(c.position, frustum, c.margin), c.culled)
            << c.position.x << " " << c.position.y << " " << c.position.z;
}

TEST_F(RainTest, InstancedPathWritesCameraRelativeRecords)
{
    log.constantLocations = {{"nb_proj", 1},  {"nb_cameraModelView", 2}, {"nb_rotateTranslate", 3},
                             {"nb_scale", 4}, {"nb_outputScale", 5},     {"nb_lightingColor", 6}};
    log.addressBase = 0x1000;
    StartWith("rain-max-particles = 9000\nrain-max-rendered-particles = 40\nrain-constant-alpha = 0.5\n", false,
              "0.5\n");
    auto rain = MakeRain();
    ASSERT_TRUE(rain->GetUsesGPUParticles());
    ASSERT_NE(rain->GetParticlesBuffer(), nullptr);
    ASSERT_NE(rain->GetTexturesBuffer(), nullptr);
    EXPECT_EQ(rain->GetParticlesBuffer()->GetSize(nullptr), 40 * 32);
    EXPECT_EQ(rain->GetTexturesBuffer()->GetSize(nullptr), 50 * 8);
    // The texture table holds each streak texture's address (the fake answers the same one for
    // every texture), each made resident.
    const auto* addresses = static_cast<const uint64_t*>(rain->GetTexturesBuffer()->Map(0, 400, nullptr));
    ASSERT_NE(addresses, nullptr);
    for (int k = 0; k < Rain::kTextureCount; ++k)
        EXPECT_EQ(addresses[k], 0x1001u) << k;
    EXPECT_GE(log.Count("MakeTextureAddressResident"), 50u);

    rain->SetIntensity(30);
    PlaceCameraAt(*camera, Vector3(100, 0, 0));
    // Drops far from the new camera position are respawned around it first.
    const size_t from = log.calls.size();
    rain->Render(0.02, kWhite, camera);
    const auto draws = CallsOf("DrawStripInstanced", from);
    ASSERT_EQ(draws.size(), 9u);
    for (const auto* draw : draws) {
        EXPECT_EQ(draw->args[4], "40");
        EXPECT_EQ(draw->args[5], "0");
    }
    // The last class's records: position relative to the camera, texture index, colour.
    const auto* record = static_cast<const unsigned char*>(rain->GetParticlesBuffer()->Map(0, 32, nullptr));
    ASSERT_NE(record, nullptr);
    float position[3];
    int32_t texture = -1;
    float color[4];
    std::memcpy(position, record, 12);
    std::memcpy(&texture, record + 12, 4);
    std::memcpy(color, record + 16, 16);
    EXPECT_LE(position[0] * position[0] + position[1] * position[1] + position[2] * position[2], 64 * 1.01);
    EXPECT_EQ(texture, 0);  // view 0, first oscillation group
    EXPECT_EQ(color[0], 0.5f);
    EXPECT_EQ(color[3], 0.5f);
}

TEST_F(RainTest, ManagerMakesRainForEachCameraKeyAndDrawsIt)
{
    StartWith("rain-max-particles = 900\n", true);
    PrecipitationManager* manager = context->GetPrecipitationManager();
    ASSERT_NE(manager, nullptr);
    Rain* rain = manager->GetRain(0, context);
    ASSERT_NE(rain, nullptr);
    manager->SetPrecipitation(1, 10, 0, 0, false);
    manager->ClearPrecipitation();
    manager->ApplyPrecipitation();
    EXPECT_EQ(rain->GetIntensity(), 10);
    const size_t from = log.calls.size();
    manager->Render(kWhite);
    EXPECT_GT(CallsOf("DrawStrip", from).size(), 0u);
}

}  // namespace
}  // namespace NimbaraTest
