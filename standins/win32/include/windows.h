// Win32 stand-in: the windows, message loop, resources, keyboard translation, dialogs and message
// boxes that the Direct3D example programs call, written for a machine without Windows. The
// declarations are our own, shaped after what the programs call; only the names and numeric values
// that cross into program code follow the API.
//
// What it emulates:
// - Window classes and windows with their procedures; a message queue per process with posted
//   messages, WM_PAINT produced while a window is invalid and nothing else is queued (as the real
//   loop does), WM_QUIT once PostQuitMessage was called and the queue is empty. DefWindowProc
//   destroys the window on WM_CLOSE; DestroyWindow sends WM_DESTROY.
// - Resources from a table the program provides (Win32StandIn.h): strings, icons, menus,
//   accelerators (character accelerators with Alt) and dialogs.
// - Keyboard: TranslateMessage turns key-down messages into character messages with ToUnicode,
//   which knows the letters, digits, space and the '/' '?' key, with shift from the keyboard state.
// - The command line (GetCommandLineW, CommandLineToArgvW with quotes) and LocalFree.
//
// What it only pretends (nothing is shown; no one presses a key):
// - A dialog box runs its procedure with WM_INITDIALOG and is then answered with OK, as if the user
//   pressed it; a message box is recorded, printed on standard error and answered with OK.
// - Input comes from the test control (Win32StandIn.h): posted keys, a frame hook after each
//   painted frame, and a frame limit after which the window is closed.
// - When the queue is empty, no window needs painting and no quit was posted, a real loop would
//   wait for input that never comes here: GetMessageW reports it on standard error and ends the
//   loop (WM_QUIT with code 0) instead of hanging.
// - A window's client area is the size it was created with.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uint16_t ATOM;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG_PTR INT_PTR;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HANDLE;
typedef void* HLOCAL;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK

struct HINSTANCE__;
struct HWND__;
struct HMENU__;
struct HACCEL__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HDC__;
typedef HINSTANCE__* HINSTANCE;
typedef HWND__* HWND;
typedef HMENU__* HMENU;
typedef HACCEL__* HACCEL;
typedef HICON__* HICON;
typedef HCURSOR__* HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HDC__* HDC;

// Resource identifiers travel as pointers whose value is the number.
#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(static_cast<WORD>(id))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) ((reinterpret_cast<UINT_PTR>(p) >> 16) == 0)
#define LOWORD(v) (static_cast<WORD>(static_cast<UINT_PTR>(v) & 0xffff))
#define HIWORD(v) (static_cast<WORD>((static_cast<UINT_PTR>(v) >> 16) & 0xffff))
#define MAKEWPARAM(low, high)                                                                                          \
    (static_cast<WPARAM>((static_cast<DWORD>(low) & 0xffff) | ((static_cast<DWORD>(high) & 0xffff) << 16)))

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    DWORD lPrivate;  // the stand-in keeps the shift key of a posted key here
};
typedef MSG* LPMSG;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// Messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

// Virtual keys.
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_OEM_2 = 0xBF;  // the '/' and '?' key

// Window class styles, window styles, show commands.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int SW_SHOWDEFAULT = 10;
constexpr int COLOR_WINDOW = 5;
#define IDC_ARROW MAKEINTRESOURCEW(32512)

// Dialog and message box results and styles.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT MB_OK = 0x00000000;

typedef void* HMODULE;

// Windows and classes.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// Null when the class is not registered (or the stand-in was told to fail the next creation).
HWND CreateWindowW(LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                   HMENU menu, HINSTANCE instance, void* parameter);
BOOL ShowWindow(HWND window, int command);
// Sends WM_PAINT at once when the window is invalid.
BOOL UpdateWindow(HWND window);
BOOL DestroyWindow(HWND window);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL GetClientRect(HWND window, RECT* rect);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message loop.
BOOL GetMessageW(LPMSG message, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
void PostQuitMessage(int exitCode);

// Resources of the instance (Win32StandIn.h).
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferCharacters);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// Sends the accelerator's WM_COMMAND and answers non-zero when the message is its character.
int TranslateAcceleratorW(HWND window, HACCEL accelerators, LPMSG message);
INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC procedure);
BOOL EndDialog(HWND dialog, INT_PTR result);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Keyboard.
BOOL GetKeyboardState(BYTE* state);
// The characters of a key with the given keyboard state: the count written (0 for none).
int ToUnicode(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferCharacters, UINT flags);
UINT MapVirtualKeyW(UINT code, UINT mapType);
constexpr UINT MAPVK_VK_TO_VSC = 0;

// The command line.
LPWSTR GetCommandLineW();
// The arguments of a command line, in one block the caller frees with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
HLOCAL LocalFree(HLOCAL memory);

// The program's entry point; the stand-in's main (NimbaraWin32Entry) calls it with the command line
// after the program name.
int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
