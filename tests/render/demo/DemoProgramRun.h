// Runs a Direct3D example program in the test's own process, as the program's entry would: through
// its wWinMain, on the Win32 stand-in, from a working folder laid out as the build, for a fixed
// number of frames (after which the stand-in closes the window) or until the program ends itself.
// A hook sees the running program after each painted frame, to read its scene back through the
// library and to press keys.
#pragma once

#include "DemoWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace DemoTest {

// <root>/Resources is a link to a resource folder, <root>/SampleCode/<program>/ the working folder
// (with links to the given files), entered while the object lives; the shots land in
// <root>/autotest/. Removed at the end.
class DemoFolder
{
public:
    DemoFolder(const std::string& program, const std::filesystem::path& resources,
               const std::vector<std::filesystem::path>& besideProgram = {});
    ~DemoFolder();
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;
    const std::filesystem::path& Root() const { return root; }

private:
    std::filesystem::path root;
    std::filesystem::path previous;
};

struct RunResult {
    int exitCode = -1;
    int frames = 0;
    std::string output;  // what the program printed on standard output
};

// Resets the Win32 stand-in, sets the command line and the frame limit (0: none), runs wWinMain.
RunResult RunProgram(const std::wstring& commandLine, int frameLimit,
                     const std::function<void(int frame, NimbaraDemo::DemoWindowApp& app)>& hook = nullptr);

// The seven layers of the Direct3D scene with their settings, read back through the library from the
// atmosphere's conditions in the order they were added, the first two shown; the visibility, the
// wind (speed 50 x `windFactor`), the place and the moment.
void ExpectDirect3DScene(NimbaraDemo::DemoWindowApp& app, float windFactor);

// The window and its class: title `program`, class `program` in capitals, the size, the class's
// redraw style, icons 107 and 108, menu 109, arrow cursor and window background.
void ExpectWindow(const std::string& program, int width, int height);

// Presses every key of the key table in turn, one per frame, and checks each key's effect on the
// camera, the layers, the visibility, the clock, the precipitation and the About dialog; then ends
// the program with File, Exit, which must give code 0.
void ExpectEveryKeyAction();

}  // namespace DemoTest
