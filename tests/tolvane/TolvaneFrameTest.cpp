// The frame through the exports: shader constants captured by name after SDK_Update, the relight
// throttle against a processor clock the test sets, the condition exports, and what the module
// does when memory runs out.

#include "TolvaneModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

class TolvaneFrame : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sdk.Initialize()) << sdk.LastError(); }
    void TearDown() override { FakeClock::UseRealClock(); }

    std::vector<float> Uniform(void (*get)(const char*, float**), const char* name, int floats)
    {
        HostBuffer<float> value;
        get(name, &value.data);
        value.count = value.data ? floats : 0;
        return value.Values();
    }
    std::vector<float> Sun()
    {
        std::vector<float> sun(3);
        EXPECT_TRUE(sdk.SDK_GetSunDirection(&sun[0], &sun[1], &sun[2]));
        return sun;
    }
    std::vector<float> Voxels(uint64_t id)
    {
        HostBuffer<float> voxels;
        EXPECT_TRUE(sdk.SDK_GetCloudVoxelData(id, &voxels.data, &voxels.count)) << sdk.LastError();
        return voxels.Values();
    }

    // One frame of a relight test: the processor clock moved on, the hour set, an update.
    struct Step {
        std::clock_t advance;  // ticks since the previous step
        int hour;              // the time of day set before the update
        bool relit;
    };
    // Runs the steps and checks after each whether the cloud's voxel colours changed.
    void ExpectRelights(uint64_t cloud, float relightInterval, const std::vector<Step>& steps)
    {
        std::vector<float> previous = Voxels(cloud);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.hour);
            FakeClock::Advance(step.advance);
            sdk.SDK_SetTime(2024, 6, 21, step.hour, 0, false, 0, 1);
            sdk.SDK_Update(relightInterval);
            const std::vector<float> now = Voxels(cloud);
            if (step.relit)
                EXPECT_NE(now, previous);
            else
                EXPECT_EQ(now, previous);
            previous = now;
        }
    }

    const TolvaneModule& sdk = TolvaneModule::Get();
};

float Distance(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return static_cast<float>(std::sqrt(sum));
}

TEST_F(TolvaneFrame, SkyConstantsAreCapturedByNameAfterAnUpdate)
{
    // The store starts empty at every initialisation: what the library set while initialising is
    // not kept, so before the first update every name reads as its default.
    EXPECT_EQ(Uniform(sdk.SDK_GetUniformVector3, "sunPos", 3), std::vector<float>({0, 0, 0}));
    EXPECT_EQ(Uniform(sdk.SDK_GetUniformVector4, "sunPos", 4), std::vector<float>({0, 0, 0, 1}));

    sdk.SDK_SetTime(2024, 6, 21, 12, 0, false, 0, 1);
    sdk.SDK_SetPosition(48, 11, 500);
    sdk.SDK_Update(100);
    // The sun direction of the sky shader at noon in June is the one the module reports: high in
    // the sky (above 60 degrees at 48 degrees north).
    const std::vector<float> noon = Uniform(sdk.SDK_GetUniformVector3, "sunPos", 3);
    EXPECT_LT(Distance(noon, Sun()), 1e-3f);
    EXPECT_GT(noon[1], std::sin(60 * M_PI / 180));
    // A 3-vector reaches the store with w = 1; its float form is its x.
    const std::vector<float> noon4 = Uniform(sdk.SDK_GetUniformVector4, "sunPos", 4);
    EXPECT_EQ(noon4[3], 1.0f);
    EXPECT_EQ(Uniform(sdk.SDK_GetUniformFloat, "sunPos", 1), std::vector<float>({noon[0]}));

    // The next update replaces it: at midnight the sun is below the horizon.
    sdk.SDK_SetTime(2024, 6, 21, 0, 0, false, 0, 1);
    sdk.SDK_Update(100);
    EXPECT_LT(Uniform(sdk.SDK_GetUniformVector3, "sunPos", 3)[1], 0.0f);

    // Names never set read as the defaults; matrices as the identity.
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Uniform(sdk.SDK_GetUnifromMatrix4x4, "noSuchMatrix", 16), identity);
    EXPECT_EQ(Uniform(sdk.SDK_GetUniformVector4, "noSuchVector", 4), std::vector<float>({0, 0, 0, 1}));
    EXPECT_EQ(Uniform(sdk.SDK_GetUniformFloat, "noSuchFloat", 1), std::vector<float>({0}));
    // The host's name lacks the library's prefix: the prefixed name is not found.
    EXPECT_EQ(Uniform(sdk.SDK_GetUniformVector3, "nb_sunPos", 3), std::vector<float>({0, 0, 0}));

    // A null name is refused with a text; the output stays as it was.
    float* untouched = nullptr;
    sdk.SDK_GetUniformVector3(nullptr, &untouched);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(sdk.LastError(), "Shader constant name or output is null");
}

// A relight is seen in the voxel colours. Sunlit voxels saturate to white (the library's colours
// stop at 1 without HDR), so the steps switch between noon and midnight: a relight at midnight
// darkens the cloud, one at noon whitens it again, and a step that must not relight sets the hour
// whose relight would show.
TEST_F(TolvaneFrame, RelightWaitsForMoreWholeProcessorSecondsThanTheInterval)
{
    FakeClock::Set(0);
    ASSERT_TRUE(sdk.Initialize());  // the manager takes the clock now
    sdk.SDK_SetPosition(48, 11, 500);
    const uint64_t cloud = sdk.SDK_AddCloud(0, 100, 1200, 800, 1000, 0, 1500, 0);
    ASSERT_NE(cloud, 0u) << sdk.LastError();
    // relightInterval 0.016: whole seconds must exceed it, so the first whole second relights;
    // 0.999 s after a relight does not.
    ExpectRelights(
        cloud, 0.016f,
        {{500000, 0, false}, {499999, 0, false}, {1, 0, true}, {999999, 12, false}, {1, 12, true}, {2500000, 0, true}});
}

TEST_F(TolvaneFrame, TheFirstRelightComesAfterTwoSecondsWhateverTheInterval)
{
    FakeClock::Set(1000);
    ASSERT_TRUE(sdk.Initialize());
    sdk.SDK_SetPosition(48, 11, 500);
    const uint64_t layer = sdk.SDK_AddCloudLayer(1, 100, false, 0.3f, 20000, 1000, 20000, 0, 1500, 0);
    ASSERT_NE(layer, 0u) << sdk.LastError();
    HostBuffer<unsigned> ids;
    ASSERT_TRUE(sdk.SDK_GetLayerCloudIDs(layer, &ids.data, &ids.count));
    ASSERT_GT(ids.count, 0);
    // relightInterval 10: 1.999 s no; 2 s relights (threshold 1.5 for that call); afterwards
    // 10 whole seconds are not enough, 11 are.
    ExpectRelights(ids.data[0], 10, {{1999999, 0, false}, {1, 0, true}, {10999999, 12, false}, {1, 12, true}});
}

TEST_F(TolvaneFrame, TimeAndPlaceTakeOnlyValidFields)
{
    sdk.SDK_SetPosition(48, 11, 500);
    sdk.SDK_SetTime(2024, 6, 21, 9, 30, false, 0, 1);
    const std::vector<float> nineThirty = Sun();

    // Every field invalid: only daylight saving changes, which moves the clock an hour back.
    sdk.SDK_SetTime(1500, 13, 0, 24, 60, true, 60, 13);
    const std::vector<float> saving = Sun();
    sdk.SDK_SetTime(2024, 6, 21, 8, 30, false, 0, 1);
    // Simulated time runs with the real clock between the calls: a few seconds at most, far below
    // the 1e-3 (an arc of about four minutes of the sun's path) allowed.
    EXPECT_LT(Distance(saving, Sun()), 1e-3f);
    EXPECT_GT(Distance(saving, nineThirty), 0.05f);

    // An invalid latitude and longitude leave the place; the altitude always changes.
    sdk.SDK_SetTime(2024, 6, 21, 9, 30, false, 0, 1);
    const std::vector<float> here = Sun();
    sdk.SDK_SetPosition(95, 200, 50);
    EXPECT_LT(Distance(here, Sun()), 1e-3f);
    sdk.SDK_SetPosition(-30, 150, 50);
    EXPECT_GT(Distance(here, Sun()), 0.1f);
}

TEST_F(TolvaneFrame, WindVolumesHaveHandlesUntilRemoved)
{
    const int first = sdk.SDK_AddWind(0, 1000, 5, 90);
    const int second = sdk.SDK_AddWind(1000, 5000, 12, 270);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(sdk.SDK_RemoveWind(first));
    EXPECT_FALSE(sdk.SDK_RemoveWind(first));
    sdk.SDK_RemoveAllWind();
    EXPECT_FALSE(sdk.SDK_RemoveWind(second));
}

TEST_F(TolvaneFrame, LightQueriesAnswerAfterInitialisation)
{
    sdk.SDK_SetPosition(48, 11, 500);
    sdk.SDK_SetTime(2024, 6, 21, 12, 0, false, 0, 1);
    sdk.SDK_Update(100);
    float r = -1, g = -1, b = -1;
    EXPECT_TRUE(sdk.SDK_GetSunColor(&r, &g, &b));
    // Noon sunlight: bright, near white, within 0 .. 1 (no HDR).
    for (float channel : {r, g, b}) {
        EXPECT_GT(channel, 0.5f);
        EXPECT_LE(channel, 1.0f);
    }
    float ar = -1, ag = -1, ab = -1;
    EXPECT_TRUE(sdk.SDK_GetAmbientColor(&ar, &ag, &ab));
    // Daylight from the sky: not black, not above white, not redder than blue.
    EXPECT_GT(ar + ag + ab, 0.1f);
    EXPECT_LE(std::max({ar, ag, ab}), 1.0f);
    EXPECT_GE(ab, ar);
    float hr = -1, hg = -1, hb = -1;
    EXPECT_TRUE(sdk.SDK_GetHorizonColor(&hr, &hg, &hb, 0, 0));
    EXPECT_GT(hr + hg + hb, 0.0f);
    float sr = -1, sg = -1, sb = -1;
    sdk.SDK_GetSunOrMoonColor(&sr, &sg, &sb);
    EXPECT_EQ(std::vector<float>({sr, sg, sb}), std::vector<float>({r, g, b}));
    float mx = 0, my = 0, mz = 0;
    EXPECT_TRUE(sdk.SDK_GetMoonDirection(&mx, &my, &mz));
    EXPECT_NEAR(std::sqrt(mx * mx + my * my + mz * mz), 1.0f, 1e-4f);
    EXPECT_TRUE(sdk.SDK_GetMoonColor(&r, &g, &b));
    EXPECT_TRUE(sdk.SDK_SetHaze(0.8f, 0.8f, 0.9f, 500, 0.001f));
}

#if !defined(__SANITIZE_ADDRESS__)
// The body of AllocationFailuresAreReportedNotThrown, in its child process: 0 when every step
// went as expected, else the number of the step that did not.
int RunUnderAddressSpaceCap()
{
    const TolvaneModule& module = TolvaneModule::Get();
    if (!module.Initialize())
        return 2;
    // About a million filled points: a 12 MB point buffer.
    const uint64_t big = module.SDK_AddCloud(4, 10, 1000, 10, 1000, 0, 0, 0);
    if (!big)
        return 3;
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
        return 4;
    std::fclose(statm);
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 5;
    float* points = nullptr;
    int count = -1;
    if (module.SDK_GetCloudSpatialPoints(big, &points, &count) || points || count != -1)
        return 6;
    if (module.LastError() != "Failed to allocate the point buffer")
        return 7;
    if (module.SDK_AddCloud(4, 10, 1000, 10, 1000, 0, 0, 0) != 0)
        return 8;
    if (module.LastError().find("Unexpected error: ") != 0)
        return 9;
    return 0;
}
#endif

// Inside a child process whose address space is capped just above what it uses: a point buffer
// that cannot be had is refused with a text, and a generator whose records cannot be had reports
// the failed allocation instead of letting it escape.
TEST_F(TolvaneFrame, AllocationFailuresAreReportedNotThrown)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's reserved shadow memory defeats an address-space cap";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunUnderAddressSpaceCap()), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
