// The Windows frame of the Direct3D example programs: the window resources, the window class, the
// message loop, the window procedure (paint, keys, menu commands, About dialog) and the steps every
// Direct3D example shares (starting the atmosphere, the scene, the screenshot test, ending the run).
// A program derives from DemoWindowApp, makes its device in InitInstance and draws in RenderFrame:
//
//     class Demo : public NimbaraDemo::DemoWindowApp { ... };
//     NIMBARA_DEMO_WINDOW_PROGRAM(Demo, "demo-d3d11")   // its resources and its wWinMain
//
// Exit codes: 0 when the window is closed (File, Exit) or the screenshot test saved all its shots;
// 1 when the start fails (with a message saying why); 2 when a shot cannot be saved.
#pragma once

#include "DemoAutoTest.h"
#include "DemoCloudLayers.h"
#include "DemoInput.h"
#include "DemoScene.h"

#include <Win32StandIn.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace Nimbara {
class Atmosphere;
}  // namespace Nimbara

namespace NimbaraDemo {

// The resource numbers of the examples.
enum DemoResourceId : UINT {
    kTitleString = 103,      // the window title
    kClassNameString = 109,  // the window class name
    kAboutDialog = 103,
    kAboutCommand = 104,
    kExitCommand = 105,
    kLargeIcon = 107,
    kSmallIcon = 108,
    kMenu = 109,
    kAccelerators = 109
};

// The resources of the example `program` ("demo-d3d11"): title `program`, class name `program` in
// upper case, the File / Help menu, Alt+? and Alt+/ for About, the About dialog
// "<program> Version 1.0", the two icons.
Win32StandIn::ResourceTable MakeDemoResources(const std::string& program);

// The action of a key-down message: arrows by virtual key; other keys translated with the current
// keyboard state and the message's scan code, an action only when that gives exactly one character.
DemoAction KeyToAction(WPARAM virtualKey, LPARAM flags);

class DemoWindowApp
{
public:
    virtual ~DemoWindowApp() = default;

    // Makes the device and everything drawn, the atmosphere and the scene included, after the window
    // exists and before it is shown. On failure: says why on standard output (or in a message box)
    // and answers false; CleanUp follows.
    virtual bool InitInstance() = 0;
    // One frame; does nothing until the device and the atmosphere exist.
    virtual void RenderFrame() = 0;
    // Releases everything InitInstance made (safe to call twice, and after a partial start).
    virtual void CleanUp() = 0;
    // False for a program without a test mode: its command line is not read.
    virtual bool HasTestMode() const { return true; }

    // Initialize with the renderer type and the device (resource folder "../../Resources/"); in test
    // mode the test options follow. A non-zero code is printed as "Error was <code>".
    int StartAtmosphere(int rendererType, void* device);
    // Up and right vectors, the seven layers, the input, the wind, the visibility, the place and the
    // moment.
    void BuildScene();
    // StartAtmosphere, then BuildScene and, in test mode, the screenshot test of nine BMP shots into
    // `shotFolder`. False when the atmosphere does not start.
    bool StartScene(int rendererType, void* device, const char* shotFolder);
    // Gives the library the camera and projection, 16 floats each row by row (row vectors).
    void SetMatrices(const float* view, const float* projection);
    // Deletes the layer list and the input, then the atmosphere (which deletes the layers).
    void DestroyAtmosphere();
    // The screenshot test's step after a frame is drawn; `saveShot` writes the shot to the file it is
    // given. False when the run has ended (all shots saved, or one could not be): the caller returns
    // at once, as everything was released.
    bool AutoTestStep(const std::function<bool(const std::string& file)>& saveShot);
    // Ends the run: CleanUp, the window destroyed, the message loop left with `code`.
    void EndRun(int code);
    // The screenshot test: `shots` shots into `folder` with `extension`.
    void SetUpAutoTest(int shots, const std::string& folder, const std::string& extension);

    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    DemoOptions options;
    Nimbara::Atmosphere* atmosphere = nullptr;
    std::unique_ptr<DemoCloudLayers> layers;
    std::unique_ptr<DemoInput> input;
    std::unique_ptr<DemoAutoTest> autoTest;
    std::string shotFolder;
    int exitCode = 0;
};

// The program: command line, window class, window, InitInstance, show, message loop. Returns the
// exit code.
int RunDemoWindowApp(DemoWindowApp& app, HINSTANCE instance);
// The program running now (null outside RunDemoWindowApp), for tests.
DemoWindowApp* CurrentDemoWindowApp();

// Releases a COM-style object and clears the pointer (nothing for null).
template <typename T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

}  // namespace NimbaraDemo

// The resources of the example `name` (MakeDemoResources) and its entry point running an `App`.
#define NIMBARA_DEMO_WINDOW_PROGRAM(App, name)                                                                         \
    const Win32StandIn::ResourceTable& Win32StandIn::ProgramResources()                                                \
    {                                                                                                                  \
        static const ResourceTable table = NimbaraDemo::MakeDemoResources(name);                                       \
        return table;                                                                                                  \
    }                                                                                                                  \
    int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)                                                  \
    {                                                                                                                  \
        App app;                                                                                                       \
        return NimbaraDemo::RunDemoWindowApp(app, instance);                                                           \
    }
