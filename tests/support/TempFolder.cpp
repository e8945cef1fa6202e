/*
 * Gives a test its own directory under the system's temporary path, with helpers to fill it and
 * read files back.
 */
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace NimbaraTest {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbara-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot make a temporary folder";
    path = pattern + "/";
}

TempFolder::~TempFolder()
{
    // Taking an error code keeps remove_all from throwing file system errors out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempFolder::MakeFolder(const std::string& relative) const
{
    const std::string full = path + relative;
    std::filesystem::create_directories(full);
    return full;
}

std::string TempFolder::Write(const std::string& relative, const std::string& content) const
{
    const std::filesystem::path full = path + relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full.string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace NimbaraTest
