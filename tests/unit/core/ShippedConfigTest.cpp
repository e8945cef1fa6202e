// The shipped Resources/Nimbara.config, read through the library's own parser, against the key
// table Resources/config-keys.tsv (key, type, built-in value, required, unit, meaning, and the
// shipped value where the file ships another than the built-in one):
// - every key the library reads without a fallback (named with NB_REQUIRED_KEY("...") in the
//   sources) and every key the table marks required is present;
// - every key with a built-in value is shipped with exactly that value, so shipping the file
//   changes nothing for them, unless the table names the value chosen for the shipped file
//   (its comment there says what the value stands for and where it comes from).
#include <Nimbara/Configuration.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace Nimbara;

namespace {

struct KeyRow {
    std::string type, builtIn;
    bool required = false;
    std::string shipped;  // the value of the shipped file when it differs from the built-in one
};

std::map<std::string, KeyRow> ReadKeyTable()
{
    std::map<std::string, KeyRow> rows;
    std::istringstream table(NimbaraTest::ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/Resources/config-keys.tsv"));
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string key, required;
        KeyRow row;
        std::getline(fields, key, '\t');
        std::getline(fields, row.type, '\t');
        std::getline(fields, row.builtIn, '\t');
        std::getline(fields, required, '\t');
        row.required = required == "yes";
        std::string unit, meaning;
        std::getline(fields, unit, '\t');
        std::getline(fields, meaning, '\t');
        std::getline(fields, row.shipped, '\t');
        if (!key.empty())
            rows[key] = row;
    }
    return rows;
}

std::set<std::string> RequiredKeysInSources()
{
    std::set<std::string> keys;
    const std::regex use("NB_REQUIRED_KEY\\(\"([A-Za-z0-9-]+)\"\\)");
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

class ShippedConfiguration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::Clear();
        Configuration::Parse(
            NimbaraTest::ReadFile(std::string(NIMBARA_SOURCE_DIR) + "/Resources/Nimbara.config").c_str());
        keys = ReadKeyTable();
        ASSERT_FALSE(keys.empty());
    }
    void TearDown() override { Configuration::Clear(); }

    std::map<std::string, KeyRow> keys;
};

TEST_F(ShippedConfiguration, HoldsEveryRequiredKey)
{
    for (const std::string& key : RequiredKeysInSources()) {
        EXPECT_NE(Configuration::GetConfigEntry(key.c_str()), nullptr)
            << "\"" << key << "\" is read without a fallback but missing from the shipped file";
        EXPECT_TRUE(keys.count(key) && keys[key].required) << "\"" << key << "\" is not marked required in the table";
    }
    for (const auto& [key, row] : keys) {
        if (row.required) {
            EXPECT_NE(Configuration::GetConfigEntry(key.c_str()), nullptr) << key;
        }
    }
}

TEST_F(ShippedConfiguration, ShipsTheBuiltInValues)
{
    for (const auto& [key, row] : keys) {
        if (row.required || (row.builtIn.empty() && row.shipped.empty()))
            continue;
        const std::string& value = row.shipped.empty() ? row.builtIn : row.shipped;
        const ConfigEntry* entry = Configuration::GetConfigEntry(key.c_str());
        ASSERT_NE(entry, nullptr) << key;
        if (row.type == "bool") {
            EXPECT_EQ(entry->GetBool(), value == "true" || value == "yes") << key;
        } else if (row.type == "int") {
            EXPECT_EQ(entry->GetInt(), std::stoi(value)) << key;
        } else if (row.type == "float" || row.type == "double") {
            EXPECT_DOUBLE_EQ(entry->GetDouble(), std::stod(value)) << key;
        } else {
            EXPECT_STREQ(entry->GetText(), value.c_str()) << key;
        }
    }
}

}  // namespace
