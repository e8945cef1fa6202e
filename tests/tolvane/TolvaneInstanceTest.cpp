// The module's instance and errors through its exports: initialisation and its failures, the last
// error text, the moon's age, and what every export does before any initialisation.

#include "TolvaneModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const TolvaneModule& Sdk()
{
    return TolvaneModule::Get();
}

// A folder without the configuration file.
std::string EmptyFolder()
{
    char pattern[] = "/tmp/tolvane-empty-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string("/nonexistent-tolvane/");
}

// Runs `checks` in a fresh process that has never initialised the module (a death test of the
// threadsafe style re-runs the program for this test alone); the process exits 0 when every check
// held.
void InFreshProcess(void (*checks)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checks();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

void CheckBeforeInitialisation()
{
    const TolvaneModule& sdk = Sdk();
    EXPECT_EQ(sdk.LastError(), "No Error");
    EXPECT_EQ(sdk.SDK_AddCloud(0, 100, 100, 100, 100, 0, 1000, 0), 0u);
    EXPECT_EQ(sdk.LastError(), "Nimbara has not been initialized");
    EXPECT_EQ(sdk.SDK_GetMoonDay(2000, 1, 6), -1);
    EXPECT_EQ(sdk.LastError(), "Tolvane has not been initialized");
    EXPECT_EQ(sdk.SDK_AddCloudLayer(1, 100, false, 0.5f, 1000, 100, 1000, 0, 1000, 0), 0u);
    EXPECT_EQ(sdk.LastError(), "Nimbara has not been initialized");
    float x = 7, y = 7, z = 7;
    EXPECT_FALSE(sdk.SDK_GetMoonDirection(&x, &y, &z));
    EXPECT_EQ(sdk.LastError(), "Tolvane has not been initialized");
    EXPECT_FALSE(sdk.SDK_GetSunDirection(&x, &y, &z));
    EXPECT_EQ(sdk.LastError(), "Nimbara has not been initialized");
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(sdk.SDK_GetNewUID(), 0u);
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedLayers(), 0u);

    // The condition exports refuse before an atmosphere exists, with the text.
    EXPECT_EQ(sdk.SDK_AddWind(0, 1000, 5, 90), 0);
    EXPECT_FALSE(sdk.SDK_RemoveWind(1));
    sdk.SDK_RemoveAllWind();
    sdk.SDK_SetTime(2020, 6, 21, 12, 0, false, 0, 0);
    sdk.SDK_SetPosition(45, 10, 100);
    EXPECT_EQ(sdk.LastError(), "Nimbara has not been initialized");

    // Silent ones: nothing written, no text.
    sdk.SDK_GetLastError(nullptr, 0);
    float* value = reinterpret_cast<float*>(0x1);
    sdk.SDK_GetUniformVector3("sunPos", &value);
    EXPECT_EQ(value, reinterpret_cast<float*>(0x1));
    sdk.SDK_Update(0.1f);
    int type = 9;
    float width = 9;
    EXPECT_FALSE(sdk.SDK_GetCloudDescriptor(2, &type, nullptr, &width, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(width, 0.0f);
}

TEST(TolvaneBeforeInitialisation, EveryExportRefusesAndRecordsItsText)
{
    InFreshProcess(CheckBeforeInitialisation);
}

TEST(TolvaneInitialisation, AFolderWithoutConfigurationFailsWithTheFullText)
{
    const TolvaneModule& sdk = Sdk();
    ASSERT_TRUE(sdk.Initialize());
    ASSERT_NE(sdk.SDK_AddCloud(5, 0, 1, 1, 1, 0, 0, 0), 0u);

    EXPECT_FALSE(sdk.SDK_InitializeNimbara(EmptyFolder().c_str(), true));
    const std::regex full(R"(Exception in \[TolvaneNative/src/NimbaraInstance\.cpp @ [0-9]+\] )"
                          R"(Nimbara Initialization Error: Invalid Resources Path)");
    EXPECT_TRUE(std::regex_match(sdk.LastError(), full)) << sdk.LastError();

    // A failed initialisation leaves the instance uninitialised: nothing of the earlier one stays.
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedClouds(), 0u);
    EXPECT_EQ(sdk.SDK_AddCloud(5, 0, 1, 1, 1, 0, 0, 0), 0u);
    EXPECT_EQ(sdk.LastError(), "Nimbara has not been initialized");
    EXPECT_EQ(sdk.SDK_GetMoonDay(2000, 1, 6), -1);

    // A host mistake is refused the same way, and a later initialisation works.
    EXPECT_FALSE(sdk.SDK_InitializeNimbara(nullptr, true));
    EXPECT_NE(sdk.LastError().find("Invalid Resources Path"), std::string::npos);
    ASSERT_TRUE(sdk.Initialize());
    EXPECT_EQ(sdk.SDK_GetNewUID(), 2u);
    // A success leaves the last failure's text.
    EXPECT_NE(sdk.LastError().find("Invalid Resources Path"), std::string::npos);
}

// The library layers of the earlier managers draw in the earlier atmosphere: a new initialisation
// releases them before it (the sanitizer build catches a layer torn down after its atmosphere).
TEST(TolvaneInitialisation, ANewInitialisationReleasesEverythingMadeBefore)
{
    const TolvaneModule& sdk = Sdk();
    ASSERT_TRUE(sdk.Initialize());
    sdk.SDK_Update(0);
    const uint64_t cloud = sdk.SDK_AddCloud(0, 100, 1200, 800, 1000, 0, 1500, 0);
    const uint64_t layer = sdk.SDK_AddCloudLayer(1, 100, false, 0.3f, 20000, 1000, 20000, 0, 1500, 0);
    const uint64_t stratus = sdk.SDK_AddCloud(4, 100, 100, 10, 100, 0, 0, 0);
    ASSERT_NE(cloud * layer * stratus, 0u) << sdk.LastError();
    const unsigned children = sdk.SDK_GetLayerCloudsCount(layer);
    ASSERT_GT(children, 0u);

    ASSERT_TRUE(sdk.Initialize());
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedLayers(), 0u);
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedClouds(), 0u);
    HostBuffer<float> points;
    for (uint64_t id : {cloud, layer + 1, stratus})
        EXPECT_FALSE(sdk.SDK_GetCloudSpatialPoints(id, &points.data, &points.count)) << id;
    // The constants of the earlier store are gone too.
    float* sun = nullptr;
    sdk.SDK_GetUniformVector3("sunPos", &sun);
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(std::vector<float>(sun, sun + 3), std::vector<float>({0, 0, 0}));
    std::free(sun);
}

TEST(TolvaneInitialisation, NoRendererLibraryIsLoaded)
{
    const TolvaneModule& sdk = Sdk();
    ASSERT_TRUE(sdk.Initialize());
    sdk.SDK_Update(0.5f);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        EXPECT_EQ(line.find("MT-DLL"), std::string::npos) << line;
}

TEST(TolvaneInitialisation, ShutdownKeepsEverything)
{
    const TolvaneModule& sdk = Sdk();
    ASSERT_TRUE(sdk.Initialize());
    const uint64_t cloud = sdk.SDK_AddCloud(5, 3, 10, 20, 30, 1, 2, 3);
    sdk.SDK_ShutdownNimbara();
    int type = -1;
    EXPECT_TRUE(
        sdk.SDK_GetCloudDescriptor(cloud, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(sdk.SDK_GetMoonDay(2024, 3, 25), 15);
}

TEST(TolvaneLastError, CopiesAtMostLengthMinusOneAndAlwaysTerminates)
{
    const TolvaneModule& sdk = Sdk();
    ASSERT_TRUE(sdk.Initialize());
    EXPECT_EQ(sdk.SDK_GetLayerCloudsCount(12345), 0u);
    const std::string text = "Failed to find layer with specified UID";
    ASSERT_EQ(sdk.LastError(), text);

    struct Case {
        int length;
        std::string expected;  // what the buffer holds before its zero
        bool written;
    };
    const Case cases[] = {{4, "Fai", true}, {1, "", true},    {0, "", false},
                          {-5, "", false},  {40, text, true}, {100, text, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        sdk.SDK_GetLastError(buffer, c.length);
        if (!c.written) {
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        EXPECT_EQ(std::string(buffer), c.expected);
        // Zeros up to the length, nothing beyond it.
        for (int i = static_cast<int>(c.expected.size()); i < c.length; ++i)
            EXPECT_EQ(buffer[i], '\0') << i;
        EXPECT_EQ(buffer[c.length], '#');
    }
    // Reading does not clear it.
    EXPECT_EQ(sdk.LastError(), text);
}

TEST(TolvaneMoonDay, ConwaysRuleInItsFloatSteps)
{
    const TolvaneModule& sdk = Sdk();
    ASSERT_TRUE(sdk.Initialize());
    struct Case {
        int year, month, day, age;
    };
    // The ages of the rule of thumb (not of the real moon): 2000-01-06 is a day after new moon,
    // 2017-08-21 the day of the eclipse, a new moon; 1999-12-22 and 2024-03-25 near full moon.
    const Case cases[] = {{2000, 1, 6, 1},  {2017, 8, 21, 29}, {1999, 12, 22, 14}, {2024, 3, 25, 15},
                          {1990, 5, 24, 0}, {2000, 1, 1, 26},  {1900, 2, 28, 28},  {2099, 12, 31, 19}};
    for (const Case& c : cases)
        EXPECT_EQ(sdk.SDK_GetMoonDay(c.year, c.month, c.day), c.age) << c.year << "-" << c.month << "-" << c.day;
}

}  // namespace
