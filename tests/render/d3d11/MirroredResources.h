// A resource folder for the Direct3D 11.1 renderer, whose precompiled shaders cannot be made here: links
// to the built resource folder, and beside each shipped variable map a placeholder shader carrying
// the stand-in's input-signature mark; optionally an override file of its own. Removed at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "TempFolder.h"

namespace NimbaraTest {

// A resource folder of links to the built one, with a placeholder shader for every variable map;
// with `overrides`, an override file of that text in place of the built one.
class MirroredResources
{
public:
    explicit MirroredResources(const std::string& overrides = "")
    {
        const std::filesystem::path built = NIMBARA_RESOURCE_DIR;
        std::filesystem::create_directories(root / "Shaders");
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(built)) {
            const std::filesystem::path name = entry.path().filename();
            if (name != "Shaders" && (overrides.empty() || name != "Nimbara.override"))
                std::filesystem::create_symlink(entry.path(), root / name);
        }
        if (!overrides.empty())
            std::ofstream(root / "Nimbara.override") << overrides;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(built / "Shaders")) {
            const std::string name = entry.path().filename().string();
            std::filesystem::create_symlink(entry.path(), root / "Shaders" / name);
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vars") == 0) {
                std::ofstream code(root / "Shaders" / name.substr(0, name.size() - 5), std::ios::binary);
                code << std::string("NBSIG1\0", 7) << name;
            }
        }
    }
    const std::string& Path() const { return temp.Path(); }

private:
    TempFolder temp;
    std::filesystem::path root{temp.Path()};
};

}  // namespace NimbaraTest
