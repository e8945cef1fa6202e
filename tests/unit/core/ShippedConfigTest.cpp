// The shipped Resources/Nimbara.config must hold every key the library reads without a fallback.
// Such reads name their key with NB_REQUIRED_KEY("..."), so this test finds them in the sources.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

std::set<std::string> RequiredKeysInSources()
{
    std::set<std::string> keys;
    const std::regex use("NB_REQUIRED_KEY\\(\"([a-z0-9-]+)\"\\)");
    const char* const folders[] = {
        "Src",          "NimbaraOpenGL32", "NimbaraVulkan", "NimbaraDirectX11", "NimbaraDirectX11_1", "flat-interface",
        "TolvaneNative"};
    for (const char* folder : folders) {
        const std::filesystem::path root = std::filesystem::path(NIMBARA_SOURCE_DIR) / folder;
        if (!std::filesystem::exists(root))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            const std::string text = NimbaraTest::ReadFile(entry.path().string());
            for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it)
                keys.insert((*it)[1].str());
        }
    }
    return keys;
}

TEST(ShippedConfiguration, HoldsEveryRequiredKey)
{
    const std::string config = NimbaraTest::ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/Resources/Nimbara.config");
    ASSERT_FALSE(config.empty());
    std::set<std::string> present;
    const std::regex line("^[ \\t]*([a-z0-9-]+)[ \\t]*=[ \\t]*[^ \\t\\r\\n]");
    for (size_t start = 0; start < config.size();) {
        size_t end = config.find('\n', start);
        if (end == std::string::npos)
            end = config.size();
        std::smatch match;
        const std::string text = config.substr(start, end - start);
        if (std::regex_search(text, match, line))
            present.insert(match[1].str());
        start = end + 1;
    }
    for (const std::string& key : RequiredKeysInSources())
        EXPECT_TRUE(present.count(key)) << "\"" << key
                                        << "\" is read without a fallback but missing from the shipped file";
}

}  // namespace
