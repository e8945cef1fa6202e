// Control of the Win32 stand-in: the resource table a program provides, the input a test gives it
// (posted keys, a hook after each painted frame, a frame limit) and what the program showed
// (message boxes, dialogs). Call Win32StandIn::Reset between runs.
#pragma once

#include "windows.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Win32StandIn {

// A character accelerator: `character` typed (with Alt when `alt`) sends WM_COMMAND `command`.
struct Accelerator {
    wchar_t character;
    bool alt;
    WORD command;
};
struct MenuItem {
    std::wstring text;
    WORD command;
};
struct Menu {
    std::wstring text;
    std::vector<MenuItem> items;
};
// A dialog of an icon, one line of text and one button.
struct DialogTemplate {
    std::wstring title;
    int fontSize = 8;
    std::wstring font;
    UINT icon = 0;
    std::wstring text;
    std::wstring buttonText;
    int buttonId = IDOK;
};
struct ResourceTable {
    std::map<UINT, std::wstring> strings;
    std::vector<UINT> icons;
    std::map<UINT, std::vector<Menu>> menus;
    std::map<UINT, std::vector<Accelerator>> accelerators;
    std::map<UINT, DialogTemplate> dialogs;
};

// The program's resources. The entry point (Win32Entry) calls it; a program defines it once.
const ResourceTable& ProgramResources();
// An instance handle whose resources are `table` (which must outlive it).
HINSTANCE MakeInstance(const ResourceTable& table);

// Frees every window, class and instance and clears the queue, the input and the records.
void Reset();

// Input ------------------------------------------------------------------------------------------------

// What GetCommandLineW answers.
void SetCommandLine(const std::wstring& commandLine);
// Posts a key press to `window` (null: the first window): WM_KEYDOWN, or WM_SYSKEYDOWN with Alt,
// with the key's scan code; `shift` holds the shift key while the message is handled.
void PostKey(HWND window, UINT virtualKey, bool shift = false, bool alt = false);
// Called after each WM_PAINT a window procedure handled, with the number of frames painted so far.
void SetFrameHook(std::function<void(int frame)> hook);
// After `frames` painted frames the window is sent WM_CLOSE, as a user closing it; 0 for no limit.
// A program's entry point reads it from the environment variable NIMBARA_WIN32_FRAMES too.
void SetFrameLimit(int frames);
// The next `count` CreateWindowW calls fail.
void FailWindowCreation(int count);

// Records ----------------------------------------------------------------------------------------------

struct MessageBoxRecord {
    std::wstring text;
    std::wstring caption;
    UINT type;
    bool owned;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
// The dialogs shown, by resource number.
const std::vector<UINT>& DialogsShown();
int FramesPainted();
int LiveWindows();
// The title, size and class of the last window made.
std::wstring LastWindowTitle();
std::wstring LastWindowClass();
int LastWindowWidth();
int LastWindowHeight();
// The registered class of that name: its style, icons, menu and background (all zero if none).
struct ClassRecord {
    UINT style = 0;
    UINT largeIcon = 0;
    UINT smallIcon = 0;
    UINT menu = 0;
    int background = 0;
    bool arrowCursor = false;
};
ClassRecord RegisteredClass(const std::wstring& name);

// Converts between the program's wide texts and UTF-8 (the stand-in's texts are ASCII).
std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

}  // namespace Win32StandIn
