#include "FuzzSupport.h"

#include "FakeRendererLog.h"

#include <Nimbara/Configuration.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace NimbaraFuzz {

namespace {

NimbaraFake::FakeRendererLog fakeLog;
Nimbara::Atmosphere* started = nullptr;
std::filesystem::path resourceFolder;

void RemoveResourceFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(resourceFolder, ignored);
}

// A fresh folder of links to the built resource folder's entries, "gcc" excepted, and a link
// "gcc" to the fake renderers.
std::string MakeResourceFolder(const char* extraConfig)
{
    char pattern[] = "/tmp/nimbara-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("nimbara fuzz: mkdtemp");
        std::abort();
    }
    resourceFolder = pattern;
    std::atexit(RemoveResourceFolder);
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(NIMBARA_RESOURCE_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "gcc" || (extraConfig && name == "Nimbara.override"))
            continue;
        fs::create_symlink(entry.path(), resourceFolder / name);
    }
    fs::create_directory_symlink(fs::path(NIMBARA_FAKE_RESOURCE_DIR) / "gcc", resourceFolder / "gcc");
    if (extraConfig)
        std::ofstream(resourceFolder / "Nimbara.override") << extraConfig;
    return resourceFolder.string() + "/";
}

}  // namespace

Nimbara::Atmosphere& StartAtmosphere(const char* extraConfig)
{
    static Nimbara::Atmosphere* atmosphere = [extraConfig] {
        const std::string folder = MakeResourceFolder(extraConfig);
        auto* made = new Nimbara::Atmosphere();
        const int result = made->Initialize(5, folder.c_str(), true, &fakeLog);
        if (result != 0) {
            std::fprintf(stderr, "nimbara fuzz: the atmosphere did not initialise (%d)\n", result);
            std::abort();
        }
        // Deleted at exit, before the folder goes, so that the leak check sees nothing of it.
        std::atexit([] { delete started; });
        return made;
    }();
    started = atmosphere;
    return *atmosphere;
}

void ForgetCalls()
{
    fakeLog.calls.clear();
}

}  // namespace NimbaraFuzz
