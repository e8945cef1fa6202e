/*
 * Runs a demo program from its command line to its exit code, and carries the steps its derived
 * class calls on the way. RunDemoWindowApp creates the window, calls InitInstance and pumps
 * messages; the window procedure turns paint messages into RenderFrame and key messages into input
 * actions. The procedure finds the program through one global pointer, so one program runs at a
 * time. Each way out passes through WM_DESTROY or EndRun, both of which call CleanUp, and the code
 * posted with the quit message becomes the result of the loop.
 */
#include "DemoWindow.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>

#include <cctype>
#include <cstdio>

namespace NimbaraDemo {

namespace {

// WindowProcedure is given no program pointer and looks here. RunDemoWindowApp sets it before
// creating the window, which already sends messages, and clears it before each return.
DemoWindowApp* current = nullptr;

constexpr int kMaxLoadString = 100;

INT_PTR CALLBACK About(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DemoWindowApp* app = current;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kAboutCommand:
            DialogBoxW(app ? app->instance : nullptr, MAKEINTRESOURCEW(kAboutDialog), window, About);
            return 0;
        case kExitCommand:
            DestroyWindow(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint marks the window as valid, which ends this paint request; another frame comes
        // when the drawing code invalidates the window again, as FinishD3D11Frame does.
        BeginPaint(window, &paint);
        if (app)
            app->RenderFrame();
        EndPaint(window, &paint);
        return 0;
    }
    case WM_KEYDOWN:
        if (app && app->input)
            app->input->HandleKey(KeyToAction(wParam, lParam));
        return 0;
    case WM_DESTROY:
        // After EndRun this is the second CleanUp, while for File, Exit it is the first, so
        // CleanUp must tolerate both.
        if (app)
            app->CleanUp();
        PostQuitMessage(app ? app->exitCode : 0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

DemoOptions ReadCommandLine()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // Without arguments the program starts with the interactive defaults.
    if (!arguments)
        return DemoOptions();
    std::vector<std::string> narrow;
    for (int i = 0; i < count; ++i)
        narrow.push_back(Win32StandIn::Narrow(arguments[i]));
    LocalFree(arguments);
    // The pointers are taken in a second loop, once narrow has stopped growing: a reallocation
    // would move the strings and could leave earlier pointers dangling. They stay valid until
    // narrow goes out of scope, after the parse.
    std::vector<const char*> argv;
    for (const std::string& argument : narrow)
        argv.push_back(argument.c_str());
    return ParseDemoCommandLine(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

// A number may serve several kinds of resource, as 109 does for the class name, the menu and the
// accelerators, because each kind has its own table.
Win32StandIn::ResourceTable MakeDemoResources(const std::string& program)
{
    Win32StandIn::ResourceTable table;
    std::string className = program;
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : className)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    table.strings[kTitleString] = Win32StandIn::Widen(program);
    table.strings[kClassNameString] = Win32StandIn::Widen(className);
    table.icons = {kLargeIcon, kSmallIcon};
    table.menus[kMenu] = {{L"&File", {{L"E&xit", kExitCommand}}}, {L"&Help", {{L"&About ...", kAboutCommand}}}};
    table.accelerators[kAccelerators] = {{L'?', true, kAboutCommand}, {L'/', true, kAboutCommand}};
    Win32StandIn::DialogTemplate about;
    about.title = L"About";
    about.fontSize = 8;
    about.font = L"System";
    about.icon = kLargeIcon;
    about.text = Win32StandIn::Widen(program + " Version 1.0");
    about.buttonText = L"OK";
    about.buttonId = IDOK;
    table.dialogs[kAboutDialog] = about;
    return table;
}

DemoAction KeyToAction(WPARAM virtualKey, LPARAM flags)
{
    // Arrow keys produce no character, so they are matched by virtual key before the translation
    // below.
    switch (virtualKey) {
    case VK_UP:
        return ArrowToAction(DemoArrow::Up);
    case VK_DOWN:
        return ArrowToAction(DemoArrow::Down);
    case VK_LEFT:
        return ArrowToAction(DemoArrow::Left);
    case VK_RIGHT:
        return ArrowToAction(DemoArrow::Right);
    default:
        break;
    }
    BYTE keyboard[256];
    if (!GetKeyboardState(keyboard))
        return kNoAction;
    WCHAR characters[4] = {};
    // Bits 16 to 23 of the message flags hold the scan code: flags of 0x001E0001 give 0x1E.
    const UINT scanCode = (static_cast<UINT>(flags) >> 16) & 0xff;
    // ToUnicode answers 0 for a key without a character, a negative value for a dead key and 2 or
    // more for several characters; none of these is an action.
    if (ToUnicode(static_cast<UINT>(virtualKey), scanCode, keyboard, characters, 4, 0) != 1)
        return kNoAction;
    return CharacterToAction(characters[0]);
}

// After a failure the atmosphere object still exists; the program's CleanUp deletes it through
// DestroyAtmosphere.
int DemoWindowApp::StartAtmosphere(int rendererType, void* device)
{
    atmosphere = new Nimbara::Atmosphere();
    const int code = atmosphere->Initialize(rendererType, "../../Resources/", true, device);
    // Only into a configuration that was loaded: otherwise nothing would ever release them.
    if (code == 0 && options.autoTest)
        ApplyTestModeOptions(*atmosphere);
    if (code != 0)
        std::printf("Error was %d\n", code);
    return code;
}

void DemoWindowApp::BuildScene()
{
    atmosphere->SetUpVector(0, 1, 0);
    atmosphere->SetRightVector(1, 0, 0);
    layers = std::make_unique<DemoCloudLayers>(*atmosphere, DemoVariant::Direct3D);
    // The input receives a plain pointer to the layer list, so the list must be made first.
    input = std::make_unique<DemoInput>(layers.get());
    SetDemoWind(*atmosphere, options.windFactor);
    atmosphere->GetConditions()->SetVisibility(kDemoVisibility);
    SetDemoPlaceAndTime(*atmosphere);
}

bool DemoWindowApp::StartScene(int rendererType, void* device, const char* folder)
{
    if (StartAtmosphere(rendererType, device) != 0)
        return false;
    BuildScene();
    if (options.autoTest)
        SetUpAutoTest(9, folder, ".bmp");
    return true;
}

void DemoWindowApp::SetMatrices(const float* view, const float* projection)
{
    // The setters are given doubles, so the floats are widened one by one; each element keeps its
    // index, and nothing is transposed.
    double camera[16], lens[16];
    for (int i = 0; i < 16; ++i) {
        camera[i] = view[i];
        lens[i] = projection[i];
    }
    atmosphere->SetCameraMatrix(camera);
    atmosphere->SetProjectionMatrix(lens);
}

void DemoWindowApp::DestroyAtmosphere()
{
    // The layer list goes while the atmosphere it was built on still exists. Clearing the pointer
    // afterwards makes a second call harmless.
    layers.reset();
    input.reset();
    delete atmosphere;
    atmosphere = nullptr;
}

void DemoWindowApp::SetUpAutoTest(int shots, const std::string& folder, const std::string& extension)
{
    shotFolder = folder;
    autoTest = std::make_unique<DemoAutoTest>(shots, folder, extension, options.savingGoldenImages);
}

bool DemoWindowApp::AutoTestStep(const std::function<bool(const std::string& file)>& saveShot)
{
    // An interactive run has no autoTest, so its frames simply carry on.
    if (!autoTest || !input)
        return true;
    switch (autoTest->Step(*input, saveShot)) {
    case DemoAutoTest::Result::Running:
        return true;
    case DemoAutoTest::Result::Finished:
        std::printf("Saved %d shots in %s\n", autoTest->GetShotsTaken(), shotFolder.c_str());
        EndRun(0);
        return false;
    case DemoAutoTest::Result::Failed:
        // The shot that failed follows those taken: with 3 taken, the message names shot 4.
        std::fprintf(stderr, "The screenshot test stopped: shot %d could not be saved\n",
                     autoTest->GetShotsTaken() + 1);
        EndRun(2);
        return false;
    }
    return true;
}

void DemoWindowApp::EndRun(int code)
{
    // Set before the window goes, because DestroyWindow sends WM_DESTROY at once and its handler
    // posts this value.
    exitCode = code;
    CleanUp();
    // Without a window no WM_DESTROY would arrive, so the quit message is posted directly.
    if (window)
        DestroyWindow(window);
    else
        PostQuitMessage(code);
}

int RunDemoWindowApp(DemoWindowApp& app, HINSTANCE instance)
{
    current = &app;
    app.instance = instance;
    // Read before the window is created, as test mode changes its size.
    if (app.HasTestMode())
        app.options = ReadCommandLine();

    WCHAR title[kMaxLoadString];
    WCHAR className[kMaxLoadString];
    LoadStringW(instance, kTitleString, title, kMaxLoadString);
    LoadStringW(instance, kClassNameString, className, kMaxLoadString);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kLargeIcon));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = MAKEINTRESOURCEW(kMenu);
    windowClass.lpszClassName = className;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(kSmallIcon));
    RegisterClassExW(&windowClass);

    app.window = CreateWindowW(className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, app.options.windowWidth,
                               app.options.windowHeight, nullptr, nullptr, instance, nullptr);
    if (!app.window) {
        std::printf("Could not create the window\n");
        current = nullptr;
        return 1;
    }
    if (!app.InitInstance()) {
        app.exitCode = 1;
        // The handler of WM_DESTROY calls CleanUp on the partial start, so current must stay set
        // until this returns.
        DestroyWindow(app.window);
        app.window = nullptr;
        current = nullptr;
        return 1;
    }
    ShowWindow(app.window, SW_SHOWDEFAULT);
    // Sends the first paint message directly, before the loop starts.
    UpdateWindow(app.window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(kAccelerators));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        // A keystroke that matches an accelerator becomes a WM_COMMAND and must not be dispatched
        // as a key as well.
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    app.window = nullptr;
    current = nullptr;
    // The loop ends on WM_QUIT, whose wParam is the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

DemoWindowApp* CurrentDemoWindowApp()
{
    return current;
}

}  // namespace NimbaraDemo
