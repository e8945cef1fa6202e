/*
 * Follows an Atmosphere from construction through Initialize to destruction and checks the static
 * state it shares with others: the resource loader, the random number generator and the
 * reference-counted Configuration store. Each test writes configuration files to a temporary
 * folder, links the fake renderers into it and passes its path to Initialize or to the loader. The
 * return code, the reference count and the values left in the store then show what was loaded. The
 * fixture requires that no Atmosphere is alive and no loader is installed when a test begins,
 * because the first construction fills these statics and the last destruction clears them.
 */
#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/ResourceLoader.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace Nimbara;
using NimbaraTest::TempFolder;

namespace {

// A host loader that counts how often each file is read.
class CountingLoader : public ResourceLoader
{
public:
    bool LoadResource(const char* path, char*& buffer, unsigned int& size, bool nullTerminate) override
    {
        // Counted before the base class tries to read, so attempts on files that do not exist are
        // counted too.
        ++reads[path];
        return ResourceLoader::LoadResource(path, buffer, size, nullTerminate);
    }
    std::map<std::string, int> reads;
};

// Initialize loads the renderer library from the resource folder's "gcc/x64/": a test folder gets
// the recording fake renderers there, as a link to the fakes' resource folder.
void LinkFakeRenderers(const std::string& folder)
{
    const std::filesystem::path link = std::filesystem::path(folder) / "gcc";
    // Creating a link over an existing one would throw, so a folder that already has it is left
    // alone.
    if (!std::filesystem::exists(link))
        std::filesystem::create_directory_symlink(std::string(NIMBARA_FAKE_RESOURCE_DIR) + "gcc", link);
}

// GetIntValue leaves its argument alone when the key is absent, so the fallback comes back; with
// the default, -1 stands for a missing key.
int Int(const char* key, int fallback = -1)
{
    Configuration::GetIntValue(key, fallback);
    return fallback;
}

// Every test starts and ends with no Atmosphere alive and no host loader installed.
class AtmosphereLifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are fatal checks: a leftover Atmosphere or loader would make the test body
        // meaningless, so it does not run.
        ASSERT_EQ(Atmosphere::GetLiveCount(), 0);
        ASSERT_EQ(Atmosphere::resourceLoader, nullptr);
        Atmosphere::unitScale = 1.0;
    }
    void TearDown() override
    {
        // Runs after the locals of the test body are gone, so any Atmosphere still counted here
        // has leaked.
        EXPECT_EQ(Atmosphere::GetLiveCount(), 0);
        Atmosphere::resourceLoader = nullptr;
        Atmosphere::unitScale = 1.0;
    }

    // A resource folder with the given configuration files.
    std::string MakeFolder(const std::string& config, const char* override = nullptr)
    {
        folder.Write("Nimbara.config", config);
        // Without an override argument no such file is written, which leaves Initialize with the
        // main configuration alone.
        if (override)
            folder.Write("Nimbara.override", override);
        LinkFakeRenderers(folder.Path());
        return folder.Path();
    }

    TempFolder folder;
};

TEST_F(AtmosphereLifecycle, DefaultsAreSharedAndDeletedWithTheLast)
{
    // Constructing the first Atmosphere creates the default loader and generator, since neither is
    // set yet.
    auto first = std::make_unique<Atmosphere>();
    ResourceLoader* loader = Atmosphere::resourceLoader;
    RandomNumberGenerator* generator = Atmosphere::defaultRandomNumberGenerator;
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(Atmosphere::defaultResourceLoader, loader);
    EXPECT_STREQ(loader->resourceDirPath, "./Resources/");
    EXPECT_EQ(first->GetRandomNumberGenerator(), generator);
    EXPECT_EQ(first->GetConditions()->GetAtmosphere(), first.get());
    EXPECT_EQ(first->GetDefaultThreadCameraStreamData(), nullptr);

    auto second = std::make_unique<Atmosphere>();
    EXPECT_EQ(Atmosphere::resourceLoader, loader);
    EXPECT_EQ(second->GetRandomNumberGenerator(), generator);
    // The object that created the defaults goes first, which shows that they belong to all living
    // instances and not to their creator.
    first.reset();
    EXPECT_EQ(Atmosphere::resourceLoader, loader);
    EXPECT_EQ(Atmosphere::defaultRandomNumberGenerator, generator);
    second.reset();
    EXPECT_EQ(Atmosphere::resourceLoader, nullptr);
    EXPECT_EQ(Atmosphere::defaultResourceLoader, nullptr);
    EXPECT_EQ(Atmosphere::defaultRandomNumberGenerator, nullptr);

    // The pointers were set to null above, so this construction makes a new pair instead of using
    // deleted objects.
    auto third = std::make_unique<Atmosphere>();
    ASSERT_NE(Atmosphere::resourceLoader, nullptr);
    EXPECT_STREQ(Atmosphere::resourceLoader->resourceDirPath, "./Resources/");
    EXPECT_NE(Atmosphere::defaultRandomNumberGenerator, nullptr);
}

TEST_F(AtmosphereLifecycle, HostLoaderIsUsedAndNeverDeleted)
{
    // Lives on the stack and outside the inner block, so it outlasts the Atmosphere; the library
    // must not delete it.
    CountingLoader host;
    Atmosphere::resourceLoader = &host;
    {
        Atmosphere atmosphere;
        EXPECT_EQ(Atmosphere::resourceLoader, &host);
        // A loader was installed before construction, so no default is made and there is nothing
        // for the library to own.
        EXPECT_EQ(Atmosphere::defaultResourceLoader, nullptr);
        EXPECT_EQ(atmosphere.Initialize(5, MakeFolder("a=1\n").c_str(), true, nullptr), 0);
        EXPECT_EQ(Int("a"), 1);
    }
    EXPECT_EQ(Atmosphere::resourceLoader, &host);
    EXPECT_GE(host.reads["Nimbara.config"], 1);
}

TEST_F(AtmosphereLifecycle, MissingConfigurationInTheGivenFolderIsCode1)
{
    Atmosphere atmosphere;
    // The folder is empty, so the check of the path passed in fails before a configuration
    // reference is taken or a mutex is made.
    EXPECT_EQ(atmosphere.Initialize(5, folder.Path().c_str(), true, nullptr), 1);
    EXPECT_EQ(Configuration::refCount, 0);
    EXPECT_EQ(atmosphere.GetMutex(), nullptr);
}

TEST_F(AtmosphereLifecycle, FailedLoadFromTheLoadersFolderIsCode2AndRetried)
{
    auto atmosphere = std::make_unique<Atmosphere>();
    // The Atmosphere has to exist first, because its constructor creates the loader used here.
    Atmosphere::resourceLoader->SetResourceDirPath(folder.Path().c_str());
    // With a null path the loader's own folder is used, and a missing file there is reported as 2
    // instead of 1.
    EXPECT_EQ(atmosphere->Initialize(5, nullptr, true, nullptr), 2);
    EXPECT_EQ(Configuration::refCount, 0);

    // The failed load gave its reference back: the next Initialize reads the file it finds.
    MakeFolder("a=7\n");
    EXPECT_EQ(atmosphere->Initialize(5, nullptr, true, nullptr), 0);
    EXPECT_EQ(Configuration::refCount, 1);
    EXPECT_EQ(Int("a"), 7);
    atmosphere.reset();
    EXPECT_EQ(Configuration::refCount, 0);
    EXPECT_EQ(Configuration::GetConfigEntry("a"), nullptr);
}

TEST_F(AtmosphereLifecycle, OverrideWinsAndIsOptional)
{
    {
        Atmosphere atmosphere;
        // Both files are loaded and the override takes precedence: b goes from 2 to 3, c is added,
        // and a keeps its value from the main file.
        ASSERT_EQ(atmosphere.Initialize(5, MakeFolder("a=1\nb=2\n", "b=3\nc=4\n").c_str(), true, nullptr), 0);
        EXPECT_EQ(Int("a"), 1);
        EXPECT_EQ(Int("b"), 3);
        EXPECT_EQ(Int("c"), 4);
    }
    // A second folder without an override file. The first Atmosphere has been destroyed by now, so
    // its entries are gone: b is 2 again and c is absent.
    TempFolder plain;
    plain.Write("Nimbara.config", "b=2\n");
    LinkFakeRenderers(plain.Path());
    Atmosphere atmosphere;
    ASSERT_EQ(atmosphere.Initialize(5, plain.Path().c_str(), true, nullptr), 0);
    EXPECT_EQ(Int("b"), 2);
    EXPECT_EQ(Int("c"), -1);
}

TEST_F(AtmosphereLifecycle, OneReadSharedByTwoAtmospheresRereadByAThird)
{
    CountingLoader host;
    Atmosphere::resourceLoader = &host;
    const std::string path = MakeFolder("a=1\n");
    auto first = std::make_unique<Atmosphere>();
    auto second = std::make_unique<Atmosphere>();
    ASSERT_EQ(first->Initialize(5, path.c_str(), true, nullptr), 0);
    // Changes the stored value without touching the file, so a second parse would be noticed
    // because it would bring back 1.
    first->SetConfigOption("a", "2");
    ASSERT_EQ(second->Initialize(5, path.c_str(), true, nullptr), 0);
    // Initialize checks the folder once each; the store itself was parsed once.
    EXPECT_EQ(host.reads["Nimbara.config"], 3);
    EXPECT_EQ(host.reads["Nimbara.override"], 1);
    EXPECT_EQ(Int("a"), 2);
    EXPECT_EQ(Configuration::refCount, 2);
    first.reset();
    second.reset();
    EXPECT_EQ(Configuration::GetConfigEntry("a"), nullptr);

    // Both references were released and the store emptied, so this Initialize parses again: the
    // override is tried a second time and a returns to the value in the file.
    auto third = std::make_unique<Atmosphere>();
    ASSERT_EQ(third->Initialize(5, path.c_str(), true, nullptr), 0);
    EXPECT_EQ(host.reads["Nimbara.override"], 2);
    EXPECT_EQ(Int("a"), 1);
}

TEST_F(AtmosphereLifecycle, SetConfigOptionIgnoresNulls)
{
    Atmosphere atmosphere;
    ASSERT_EQ(atmosphere.Initialize(5, MakeFolder("a=1\n").c_str(), true, nullptr), 0);
    // A null key or a null value makes the call do nothing, so a still has the value from the
    // file.
    atmosphere.SetConfigOption(nullptr, "2");
    atmosphere.SetConfigOption("a", nullptr);
    EXPECT_EQ(Int("a"), 1);
    atmosphere.SetConfigOption("a", "3");
    EXPECT_EQ(Int("a"), 3);
}

// One row of the table: the configuration text and unit scale go in, the remaining fields are what
// the Atmosphere must report after Initialize.
struct InitializeReadCase {
    const char* name;
    const char* config;
    double unitScale;
    double turbidity;
    double atmosphereHeight;
    bool mutex;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, failures would print the raw bytes of a row.
void PrintTo(const InitializeReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Joins the fixture with the parameter interface, so that every row gets the same setup and
// cleanup as the plain tests.
class AtmosphereInitializeReads : public AtmosphereLifecycle, public ::testing::WithParamInterface<InitializeReadCase>
{
};

TEST_P(AtmosphereInitializeReads, Reads)
{
    const InitializeReadCase& c = GetParam();
    // Must be set before Initialize, which scales the height; TearDown puts it back to 1.0.
    Atmosphere::unitScale = c.unitScale;
    Atmosphere atmosphere;
    ASSERT_EQ(atmosphere.Initialize(5, MakeFolder(c.config).c_str(), true, nullptr), 0);
    EXPECT_DOUBLE_EQ(atmosphere.GetConditions()->GetTurbidity(), c.turbidity);
    EXPECT_DOUBLE_EQ(atmosphere.GetAtmosphereHeight(), c.atmosphereHeight);
    EXPECT_EQ(atmosphere.GetMutex() != nullptr, c.mutex);
}

// Turbidity is held between 1.8 and 8.0, so 12 becomes 8.0 and 1 becomes 1.8. The height is 100000
// times the unit scale, giving 50000 at 0.5. The key x only fills the file, so those rows show the
// defaults.
const InitializeReadCase kInitializeReads[] = {
    {"Defaults", "x=1\n", 1.0, 2.0, 100000.0, true},
    {"TurbidityAboveRange", "default-turbidity=12\n", 1.0, 8.0, 100000.0, true},
    {"TurbidityBelowRange", "default-turbidity=1\n", 1.0, 1.8, 100000.0, true},
    {"HeightInWorldUnits", "x=1\n", 0.5, 2.0, 50000.0, true},
    {"ThreadSafetyOff", "enable-thread-safety=no\n", 1.0, 2.0, 100000.0, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, AtmosphereInitializeReads, ::testing::ValuesIn(kInitializeReads),
                         [](const ::testing::TestParamInfo<InitializeReadCase>& p) { return p.param.name; });

TEST_F(AtmosphereLifecycle, TopColourIsScaledToUnit)
{
    // The colour is a static that outlives this Atmosphere, so it is kept here and written back at
    // the end.
    const Color saved = Atmosphere::atmosphereColorAtTop;
    Atmosphere atmosphere;
    ASSERT_EQ(atmosphere.Initialize(5,
                                    MakeFolder("atmosphere-color-at-top-red=2\natmosphere-color-at-top-green=1\n"
                                               "atmosphere-color-at-top-blue=0.5\n")
                                        .c_str(),
                                    true, nullptr),
              0);
    // The components are divided by the largest one: 2, 1 and 0.5 over 2 give 1, 0.5 and 0.25,
    // which keeps their ratios.
    EXPECT_FLOAT_EQ(Atmosphere::atmosphereColorAtTop.r, 1.0f);
    EXPECT_FLOAT_EQ(Atmosphere::atmosphereColorAtTop.g, 0.5f);
    EXPECT_FLOAT_EQ(Atmosphere::atmosphereColorAtTop.b, 0.25f);
    Atmosphere::atmosphereColorAtTop = saved;
}

TEST_F(AtmosphereLifecycle, DestroyingAnUninitialisedAtmosphereReleasesNoConfiguration)
{
    Atmosphere holder;
    ASSERT_EQ(holder.Initialize(5, MakeFolder("a=1\n").c_str(), true, nullptr), 0);
    {
        // One object never calls Initialize and the other fails in it, so neither holds a
        // reference. If their destructors released one anyway, the count would drop and the
        // entries of holder could be lost while it is still in use.
        Atmosphere idle;
        Atmosphere failed;
        EXPECT_EQ(failed.Initialize(5, "/nonexistent-nimbara-folder/", true, nullptr), 1);
    }
    EXPECT_EQ(Configuration::refCount, 1);
    EXPECT_EQ(Int("a"), 1);
}

}  // namespace
