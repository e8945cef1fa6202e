// The Win32 stand-in (see windows.h for what it emulates and pretends). One thread: the program's.
#include "Win32StandIn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

// Keeps an emulated desktop in one State record: handles are pointers to records it owns, so they
// stay valid until Reset. Posted keys and messages enter its queue; GetMessageW takes them from
// the front, makes up a paint message when the queue is empty, and ends the loop when there is
// nothing to paint either. Dispatch goes through SendMessageW, which calls the window's procedure
// and counts frames for the hook and the limit. A class must be registered before a window is
// created, and resources load only through an instance from MakeInstance.
struct HINSTANCE__ {
    const Win32StandIn::ResourceTable* resources;
};
// Windows and dialogs share this record. CreateWindowW sets only procedure and DialogBoxW only
// dialogProcedure, and the code tells the two kinds apart by which one is set.
struct HWND__ {
    std::wstring className;
    WNDPROC procedure = nullptr;
    DLGPROC dialogProcedure = nullptr;
    std::wstring title;
    int width = 0;
    int height = 0;
    bool visible = false;
    // Starts true so that a window gets its first paint once it is shown, without a call to
    // InvalidateRect.
    bool invalid = true;
    bool destroyed = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
};
// Borrows a list inside the program's ResourceTable, so that table must outlive the handle.
struct HACCEL__ {
    const std::vector<Win32StandIn::Accelerator>* table;
};

namespace Win32StandIn {
namespace {

// Handles of icons and cursors carry their resource number; nothing reads through them.
constexpr UINT_PTR kIconBase = 0x10000;
// Icon handles lie between the two bases: resource numbers have at most 16 bits, so the largest
// icon handle is 0x1FFFF, just below this value.
constexpr UINT_PTR kArrowCursor = 0x20000;

struct WindowClass {
    WNDCLASSEXW description;
    ClassRecord record;
};

// The records sit behind unique_ptr so that their addresses, which are the handles, do not move
// when a vector grows.
struct State {
    std::vector<std::unique_ptr<HINSTANCE__>> instances;
    std::vector<std::unique_ptr<HWND__>> windows;
    std::vector<std::unique_ptr<HACCEL__>> acceleratorTables;
    std::map<std::wstring, WindowClass> classes;
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    std::wstring commandLine;
    std::function<void(int)> frameHook;
    int frameLimit = 0;
    int framesPainted = 0;
    int failWindows = 0;
    // Indexed by virtual key; 0x80 means held down. GetMessageW updates only the shift and Alt
    // entries.
    BYTE keyState[256] = {};
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<UINT> dialogsShown;
    std::wstring lastTitle, lastClass;
    int lastWidth = 0, lastHeight = 0;
};

State& S()
{
    static State state;
    return state;
}

// Compares addresses without reading through the handle, so null or an unknown pointer simply
// yields false.
bool IsLive(HWND window)
{
    for (const auto& w : S().windows) {
        if (w.get() == window)
            return !w->destroyed;
    }
    return false;
}

// Takes windows in creation order and passes over dialogs, which have no window procedure.
HWND FirstWindow()
{
    for (const auto& w : S().windows) {
        if (!w->destroyed && w->procedure)
            return w.get();
    }
    return nullptr;
}

// A name given as real text, not as a number, yields 0, and so does null.
UINT ResourceNumber(LPCWSTR name)
{
    return IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<UINT_PTR>(name)) : 0;
}

const ResourceTable* TableOf(HINSTANCE instance)
{
    for (const auto& i : S().instances) {
        if (i.get() == instance)
            return i->resources;
    }
    return nullptr;
}

// The scan code the stand-in gives a key: its virtual-key code (no keyboard layout here).
UINT ScanCodeOf(UINT virtualKey)
{
    return virtualKey & 0xff;
}

}  // namespace

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Going through unsigned char keeps bytes from 0x80 up from turning negative when they are
// widened.
std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (unsigned char c : text)
        out += static_cast<wchar_t>(c);
    return out;
}

HINSTANCE MakeInstance(const ResourceTable& table)
{
    S().instances.push_back(std::make_unique<HINSTANCE__>(HINSTANCE__{&table}));
    return S().instances.back().get();
}

// Handles given out earlier point to freed records afterwards, so none of them may be used again.
void Reset()
{
    State& s = S();
    s.instances.clear();
    s.windows.clear();
    s.acceleratorTables.clear();
    s.classes.clear();
    s.queue.clear();
    s.quitPosted = false;
    s.quitCode = 0;
    s.commandLine.clear();
    s.frameHook = nullptr;
    s.frameLimit = 0;
    s.framesPainted = 0;
    s.failWindows = 0;
    std::memset(s.keyState, 0, sizeof(s.keyState));
    s.messageBoxes.clear();
    s.dialogsShown.clear();
    s.lastTitle.clear();
    s.lastClass.clear();
    s.lastWidth = s.lastHeight = 0;
}

void SetCommandLine(const std::wstring& commandLine)
{
    S().commandLine = commandLine;
}

void PostKey(HWND window, UINT virtualKey, bool shift, bool alt)
{
    MSG message = {};
    message.hwnd = window ? window : FirstWindow();
    message.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    message.wParam = virtualKey;
    // Bit 0 is a repeat count of one, the scan code starts at bit 16 and bit 29 marks Alt. Alt
    // with 'A' (0x41) gives 0x20410001.
    message.lParam = static_cast<LPARAM>(1u | (ScanCodeOf(virtualKey) << 16) | (alt ? 1u << 29 : 0u));
    // The lParam layout has no place for shift, so it travels here until GetMessageW copies it
    // into keyState.
    message.lPrivate = shift ? 1u : 0u;
    S().queue.push_back(message);
}

void SetFrameHook(std::function<void(int)> hook)
{
    S().frameHook = std::move(hook);
}
void SetFrameLimit(int frames)
{
    S().frameLimit = frames > 0 ? frames : 0;
}
void FailWindowCreation(int count)
{
    S().failWindows = count > 0 ? count : 0;
}

const std::vector<MessageBoxRecord>& MessageBoxes()
{
    return S().messageBoxes;
}
const std::vector<UINT>& DialogsShown()
{
    return S().dialogsShown;
}
int FramesPainted()
{
    return S().framesPainted;
}

// A dialog counts as live too while DialogBoxW is running its procedure.
int LiveWindows()
{
    int live = 0;
    for (const auto& w : S().windows)
        live += w->destroyed ? 0 : 1;
    return live;
}

std::wstring LastWindowTitle()
{
    return S().lastTitle;
}
std::wstring LastWindowClass()
{
    return S().lastClass;
}
int LastWindowWidth()
{
    return S().lastWidth;
}
int LastWindowHeight()
{
    return S().lastHeight;
}

ClassRecord RegisteredClass(const std::wstring& name)
{
    auto found = S().classes.find(name);
    return found == S().classes.end() ? ClassRecord() : found->second.record;
}

}  // namespace Win32StandIn

using Win32StandIn::S;

// Answers 0 for a wrong cbSize, a missing procedure or name, or a name already registered; the
// first registration stays in force.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW) || !windowClass->lpfnWndProc ||
        !windowClass->lpszClassName || S().classes.count(windowClass->lpszClassName))
        return 0;
    Win32StandIn::WindowClass made{*windowClass, {}};
    made.record.style = windowClass->style;
    // Reverses LoadIconW: handle 0x1006B gives resource number 107. Null and values outside the
    // icon range give 0.
    const auto icon = [](HICON h) {
        const auto value = reinterpret_cast<UINT_PTR>(h);
        return value > Win32StandIn::kIconBase && value < Win32StandIn::kArrowCursor
                   ? static_cast<UINT>(value - Win32StandIn::kIconBase)
                   : 0u;
    };
    made.record.largeIcon = icon(windowClass->hIcon);
    made.record.smallIcon = icon(windowClass->hIconSm);
    made.record.menu = windowClass->lpszMenuName ? Win32StandIn::ResourceNumber(windowClass->lpszMenuName) : 0;
    // The brush is read as a plain number, so the usual COLOR_WINDOW + 1 cast to a brush is
    // recorded as 6.
    made.record.background = static_cast<int>(reinterpret_cast<UINT_PTR>(windowClass->hbrBackground));
    made.record.arrowCursor = reinterpret_cast<UINT_PTR>(windowClass->hCursor) == Win32StandIn::kArrowCursor;
    // The map key is a copy of the name, while the pointers inside the stored description remain
    // the caller's.
    S().classes.emplace(windowClass->lpszClassName, made);
    // The class count serves as the atom: the first class gets 1. Classes are removed only by
    // Reset, so the count grows with each registration.
    return static_cast<ATOM>(S().classes.size());
}

HWND CreateWindowW(LPCWSTR className, LPCWSTR title, DWORD, int, int, int width, int height, HWND, HMENU, HINSTANCE,
                   void*)
{
    // Checked before the arguments, so a call that would fail anyway also uses up one of the
    // requested failures.
    if (S().failWindows > 0) {
        --S().failWindows;
        return nullptr;
    }
    if (!className)
        return nullptr;
    auto found = S().classes.find(className);
    if (found == S().classes.end())
        return nullptr;
    auto window = std::make_unique<HWND__>();
    window->className = className;
    window->procedure = found->second.description.lpfnWndProc;
    window->title = title ? title : L"";
    window->width = width == CW_USEDEFAULT ? 800 : width;
    window->height = height == CW_USEDEFAULT ? 600 : height;
    S().lastTitle = window->title;
    S().lastClass = window->className;
    S().lastWidth = window->width;
    S().lastHeight = window->height;
    HWND made = window.get();
    // The record joins the list before WM_CREATE is sent; otherwise IsLive would reject the handle
    // in calls the procedure makes while handling that message.
    S().windows.push_back(std::move(window));
    made->procedure(made, WM_CREATE, 0, 0);
    return made;
}

BOOL ShowWindow(HWND window, int)
{
    if (!Win32StandIn::IsLive(window))
        return FALSE;
    const BOOL wasVisible = window->visible;
    window->visible = true;
    return wasVisible;
}

BOOL UpdateWindow(HWND window)
{
    if (!Win32StandIn::IsLive(window))
        return FALSE;
    // Skips the queue but goes through SendMessageW, so this paint counts as a frame. A hidden
    // window stays invalid until it is shown.
    if (window->invalid && window->visible)
        SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL DestroyWindow(HWND window)
{
    if (!Win32StandIn::IsLive(window))
        return FALSE;
    // The record stays until Reset: a procedure may destroy its own window while handling a message.
    window->destroyed = true;
    // The window is already marked destroyed, so a nested DestroyWindow returns FALSE instead of
    // recursing. The procedure is called directly because SendMessageW refuses a window that is
    // not live.
    if (window->procedure)
        window->procedure(window, WM_DESTROY, 0, 0);
    // Drops messages still queued for the dead window. A quit posted from WM_DESTROY survives,
    // since it is a flag and not a queue entry.
    for (auto it = S().queue.begin(); it != S().queue.end();)
        it = it->hwnd == window ? S().queue.erase(it) : it + 1;
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
    if (!Win32StandIn::IsLive(window))
        return FALSE;
    // The rectangle is ignored and the whole window becomes invalid. Several calls before the next
    // paint lead to one WM_PAINT.
    window->invalid = true;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!Win32StandIn::IsLive(window) || !rect)
        return FALSE;
    *rect = {0, 0, window->width, window->height};
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!Win32StandIn::IsLive(window) || !paint)
        return nullptr;
    // This ends the request to paint; while the flag stays set, GetMessageW produces WM_PAINT
    // whenever the queue is empty. A procedure that calls InvalidateRect after this point asks for
    // another frame.
    window->invalid = false;
    *paint = {};
    paint->rcPaint = {0, 0, window->width, window->height};
    // A fixed non-null marker; nothing here reads through it.
    static HDC__* const kDeviceContext = reinterpret_cast<HDC__*>(0x30000);
    paint->hdc = kDeviceContext;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    return paint ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    // Even an unhandled paint must go through BeginPaint, or the window would stay invalid and be
    // painted again without end.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

// Both dispatched and directly sent messages pass here, so a frame is counted whichever way
// WM_PAINT arrived. Dialogs return early and never count as frames.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Win32StandIn::IsLive(window))
        return 0;
    if (window->dialogProcedure)
        return window->dialogProcedure(window, message, wParam, lParam);
    // The procedure may destroy its own window; the record outlives that, so the liveness test
    // below can still be made.
    const LRESULT result = window->procedure(window, message, wParam, lParam);
    if (message == WM_PAINT) {
        const int frame = ++S().framesPainted;
        if (S().frameHook)
            S().frameHook(frame);
        // Testing for equality posts the close once: with a limit of 3, frame 3 posts it and frame
        // 4 does not. It is posted, not sent, so messages already queued are handled first. The
        // hook may have destroyed the window, hence the liveness test.
        if (S().frameLimit > 0 && frame == S().frameLimit && Win32StandIn::IsLive(window))
            PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return result;
}

// A null window is accepted and the message is queued, but DispatchMessageW later drops it.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window && !Win32StandIn::IsLive(window))
        return FALSE;
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    S().queue.push_back(posted);
    return TRUE;
}

// Sources are tried in a fixed order: queued messages, then a posted quit, then painting. Because
// quit comes before painting, a window that is always invalid cannot keep the loop alive. The
// window and range filters are ignored.
BOOL GetMessageW(LPMSG message, HWND, UINT, UINT)
{
    if (!message)
        return -1;
    Win32StandIn::State& s = S();
    if (!s.queue.empty()) {
        *message = s.queue.front();
        s.queue.pop_front();
        // Modifier state changes as a message is taken, not when it is posted, so each key is
        // translated with its own shift and Alt. A message without them releases both keys.
        s.keyState[VK_SHIFT] = (message->lPrivate & 1u) ? 0x80 : 0;
        s.keyState[VK_MENU] = (message->lParam & (1 << 29)) ? 0x80 : 0;
        return TRUE;
    }
    if (!s.quitPosted) {
        // The first visible invalid window in creation order wins. Its flag is not cleared here;
        // that is left to BeginPaint.
        for (const auto& w : s.windows) {
            if (!w->destroyed && w->visible && w->invalid && w->procedure) {
                *message = {};
                message->hwnd = w.get();
                message->message = WM_PAINT;
                return TRUE;
            }
        }
        std::fprintf(stderr,
                     "Win32 stand-in: no message will come (nothing queued, nothing to paint); the loop ends\n");
    }
    *message = {};
    message->message = WM_QUIT;
    message->wParam = static_cast<WPARAM>(s.quitPosted ? s.quitCode : 0);
    return FALSE;
}

// Only key-down messages that yield a character produce a second message; Escape and the arrow
// keys return FALSE.
BOOL TranslateMessage(const MSG* message)
{
    if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    WCHAR character[2] = {};
    if (ToUnicode(static_cast<UINT>(message->wParam), HIWORD(message->lParam) & 0xff, S().keyState, character, 2, 0) !=
        1)
        return FALSE;
    // Copying the whole message carries the shift and Alt marks along, so keyState still shows
    // them held when the character message is taken.
    MSG typed = *message;
    typed.message = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    typed.wParam = static_cast<WPARAM>(character[0]);
    // Goes to the front so that the character is handled before any key posted after this one.
    S().queue.push_front(typed);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message || !message->hwnd)
        return 0;
    return SendMessageW(message->hwnd, message->message, message->wParam, message->lParam);
}

// Only sets a flag, so messages already queued are still delivered before the loop ends. A later
// call replaces the exit code.
void PostQuitMessage(int exitCode)
{
    S().quitPosted = true;
    S().quitCode = exitCode;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferCharacters)
{
    const Win32StandIn::ResourceTable* table = Win32StandIn::TableOf(instance);
    if (!table || !buffer || bufferCharacters <= 0)
        return 0;
    auto found = table->strings.find(id);
    if (found == table->strings.end()) {
        buffer[0] = 0;
        return 0;
    }
    // One place is kept for the terminator: "Hello" into a buffer of 4 stores "Hel" and returns 3.
    const size_t count = std::min(found->second.size(), static_cast<size_t>(bufferCharacters - 1));
    found->second.copy(buffer, count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    const Win32StandIn::ResourceTable* table = Win32StandIn::TableOf(instance);
    const UINT id = Win32StandIn::ResourceNumber(name);
    if (!table || std::find(table->icons.begin(), table->icons.end(), id) == table->icons.end())
        return nullptr;
    return reinterpret_cast<HICON>(Win32StandIn::kIconBase + id);
}

// Knows only the system arrow, which is asked for with a null instance.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    if (instance || name != IDC_ARROW)
        return nullptr;
    return reinterpret_cast<HCURSOR>(Win32StandIn::kArrowCursor);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name)
{
    const Win32StandIn::ResourceTable* table = Win32StandIn::TableOf(instance);
    if (!table)
        return nullptr;
    auto found = table->accelerators.find(Win32StandIn::ResourceNumber(name));
    if (found == table->accelerators.end())
        return nullptr;
    // Points at the list inside the table's map. Each call adds a new record, and all are kept
    // until Reset.
    S().acceleratorTables.push_back(std::make_unique<HACCEL__>(HACCEL__{&found->second}));
    return S().acceleratorTables.back().get();
}

// Matches characters, not keys, so the loop must also call TranslateMessage and pass the resulting
// message here. The comparison is exact: 'a' does not match 'A', and the Alt state must agree.
int TranslateAcceleratorW(HWND window, HACCEL accelerators, LPMSG message)
{
    if (!accelerators || !message || !Win32StandIn::IsLive(window))
        return 0;
    if (message->message != WM_CHAR && message->message != WM_SYSCHAR)
        return 0;
    const bool alt = message->message == WM_SYSCHAR;
    for (const Win32StandIn::Accelerator& entry : *accelerators->table) {
        if (static_cast<WPARAM>(entry.character) == message->wParam && entry.alt == alt) {
            // The high word 1 marks a command from an accelerator: command 104 is sent as 0x10068.
            // It goes to the window passed in, not to the one in the message.
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.command, 1), 0);
            return 1;
        }
    }
    return 0;
}

INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR name, HWND, DLGPROC procedure)
{
    const Win32StandIn::ResourceTable* table = Win32StandIn::TableOf(instance);
    const UINT id = Win32StandIn::ResourceNumber(name);
    if (!table || !procedure || !table->dialogs.count(id))
        return -1;
    S().dialogsShown.push_back(id);
    auto dialog = std::make_unique<HWND__>();
    dialog->dialogProcedure = procedure;
    dialog->title = table->dialogs.at(id).title;
    HWND made = dialog.get();
    // Listed before the procedure runs, because EndDialog accepts only a live dialog.
    S().windows.push_back(std::move(dialog));
    // A procedure that already ends the dialog here gets no button press afterwards.
    procedure(made, WM_INITDIALOG, 0, 0);
    // The user presses the dialog's button.
    if (!made->dialogEnded)
        procedure(made, WM_COMMAND, MAKEWPARAM(table->dialogs.at(id).buttonId, 0), 0);
    // The dialog is over whether or not its procedure ended it; from here on EndDialog refuses the
    // handle.
    made->destroyed = true;
    if (!made->dialogEnded) {
        std::fprintf(stderr, "Win32 stand-in: dialog %u was not closed by its button\n", id);
        return -1;
    }
    return made->dialogResult;
}

// Only stores the result; DialogBoxW returns it once the procedure has come back.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!Win32StandIn::IsLive(dialog) || !dialog->dialogProcedure)
        return FALSE;
    dialog->dialogEnded = true;
    dialog->dialogResult = result;
    return TRUE;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    Win32StandIn::MessageBoxRecord record{text ? text : L"", caption ? caption : L"", type, owner != nullptr};
    std::fprintf(stderr, "[message box] %s\n", Win32StandIn::Narrow(record.text).c_str());
    S().messageBoxes.push_back(record);
    return IDOK;
}

// The widened temporaries live until the call returns, so the pointers passed stay valid for its
// whole length.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return MessageBoxW(owner, Win32StandIn::Widen(text ? text : "").c_str(),
                       caption ? Win32StandIn::Widen(caption).c_str() : nullptr, type);
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    std::memcpy(state, S().keyState, sizeof(S().keyState));
    return TRUE;
}

int ToUnicode(UINT virtualKey, UINT, const BYTE* keyState, LPWSTR buffer, int bufferCharacters, UINT)
{
    if (!buffer || bufferCharacters < 1)
        return 0;
    const bool shift = keyState && (keyState[VK_SHIFT] & 0x80);
    wchar_t character = 0;
    // Letter keys have the code of their capital: 0x47 gives 'G' with shift and 'g' without. A
    // digit with shift yields no character.
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        character = static_cast<wchar_t>(shift ? virtualKey : virtualKey - 'A' + 'a');
    else if (virtualKey >= '0' && virtualKey <= '9' && !shift)
        character = static_cast<wchar_t>(virtualKey);
    else if (virtualKey == VK_SPACE)
        character = L' ';
    else if (virtualKey == VK_OEM_2)
        character = shift ? L'?' : L'/';
    if (!character)
        return 0;
    buffer[0] = character;
    if (bufferCharacters > 1)
        buffer[1] = 0;
    return 1;
}

UINT MapVirtualKeyW(UINT code, UINT mapType)
{
    return mapType == MAPVK_VK_TO_VSC ? Win32StandIn::ScanCodeOf(code) : 0;
}

// Points into the stored string, so the result is good only until the next SetCommandLine or
// Reset.
LPWSTR GetCommandLineW()
{
    return const_cast<LPWSTR>(S().commandLine.c_str());
}

// Builds a null-terminated pointer array followed by the texts in a single allocation, so one
// LocalFree releases everything. A null or empty command line gives a count of 0.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count)
{
    if (!count)
        return nullptr;
    // Arguments split at blanks; a double quote starts or ends a quoted stretch.
    std::vector<std::wstring> arguments;
    if (commandLine) {
        std::wstring current;
        bool inArgument = false, quoted = false;
        for (const wchar_t* c = commandLine; *c; ++c) {
            // Quotes are dropped from the text but do open an argument, so "" yields an empty one.
            // The line a "b c" "" splits into a, b c and an empty argument. An unclosed quote runs
            // to the end, and a backslash is an ordinary character.
            if (*c == L'"') {
                quoted = !quoted;
                inArgument = true;
            } else if ((*c == L' ' || *c == L'\t') && !quoted) {
                // Only an open argument is stored, so runs of blanks add no empty ones.
                if (inArgument)
                    arguments.push_back(current);
                current.clear();
                inArgument = false;
            } else {
                current += *c;
                inArgument = true;
            }
        }
        if (inArgument)
            arguments.push_back(current);
    }
    size_t characters = 0;
    for (const std::wstring& a : arguments)
        characters += a.size() + 1;
    // The extra pointer is the closing null. For two arguments with 8-byte pointers the texts
    // start at byte 24, and the pointers come first because malloc aligns the start of the block
    // for them.
    const size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<unsigned char*>(std::malloc(pointerBytes + characters * sizeof(WCHAR)));
    if (!block)
        return nullptr;
    auto** pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointerBytes);
    for (size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        // copy writes no terminator, so it is added by hand; characters counted one extra per
        // argument for it.
        arguments[i].copy(text, arguments[i].size());
        text[arguments[i].size()] = 0;
        text += arguments[i].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    return pointers;
}

// Pairs with the malloc in CommandLineToArgvW; null is accepted, and the null result signals
// success.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
