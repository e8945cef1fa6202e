// A temporary folder for tests that need real files, removed with everything in it at destruction.
#pragma once

#include <string>

namespace NimbaraTest {

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending in '/'.
    const std::string& Path() const { return path; }
    // Writes `content` to the relative path, making parent folders; returns the full path.
    std::string Write(const std::string& relative, const std::string& content) const;
    // Makes a sub-folder (and its parents); returns the full path.
    std::string MakeFolder(const std::string& relative) const;

private:
    std::string path;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace NimbaraTest
