// The Win32 stand-in: the command-line split, key translation, the message loop (paint while
// invalid, quit after the queue, no hang when nothing can come, the frame limit closing the window),
// accelerators, dialogs and resources.
#include <Win32StandIn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds each message that reaches Recording, in arrival order, with its wParam. It sits outside
// the fixture because a window procedure has no pointer to the test; SetUp empties it so that one
// test's messages do not count in the next.
std::vector<std::pair<UINT, WPARAM>> received;

// The message is logged before it is handled, so one that causes another stands ahead of it:
// WM_CLOSE goes to DefWindowProcW, which destroys the window, and WM_DESTROY is logged second.
LRESULT CALLBACK Recording(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back({message, wParam});
    // BeginPaint clears the invalid region. Without it the window would stay invalid and the loop
    // would be handed WM_PAINT again until RunLoop's guard stops it.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(3);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Each test gets one string (1), one accelerator table (9) and one dialog (5). The tests use other
// identifiers, such as string 2, table 10 and dialog 6, as the missing ones, so adding those here
// would break them.
class Win32 : public testing::Test
{
protected:
    void SetUp() override
    {
        Win32StandIn::Reset();
        received.clear();
        table.strings[1] = L"window";
        // Alt with the character '?' gives command 44; the match is on the character, not on the
        // key.
        table.accelerators[9] = {{L'?', true, 44}};
        table.dialogs[5] = {};
        // The instance is made once the table is filled, and the table is a member so that it
        // lives as long as the test uses the instance.
        instance = Win32StandIn::MakeInstance(table);
    }
    void TearDown() override { Win32StandIn::Reset(); }
    // Returns null when creation fails, which the last test relies on. The registration is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    HWND MakeWindow()
    {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Recording;
        windowClass.lpszClassName = L"C";
        EXPECT_NE(RegisterClassExW(&windowClass), 0);
        HWND window = CreateWindowW(L"C", L"t", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 64, 32, nullptr, nullptr,
                                    instance, nullptr);
        ShowWindow(window, SW_SHOWDEFAULT);
        return window;
    }
    // The messages the loop hands out until it ends, dispatched; the last one's code.
    int RunLoop(std::vector<UINT>* seen = nullptr)
    {
        MSG message;
        int guard = 0;
        // The guard counts fetched messages and ends the loop at the 1000th, which is not
        // dispatched, so a window that never stops painting fails a test instead of hanging it.
        while (GetMessageW(&message, nullptr, 0, 0) && ++guard < 1000) {
            if (seen)
                seen->push_back(message.message);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // GetMessageW returns zero for WM_QUIT, whose wParam is the code given to PostQuitMessage.
        return static_cast<int>(message.wParam);
    }
    Win32StandIn::ResourceTable table;
    HINSTANCE instance = nullptr;
};

// Quotes group blanks and are then dropped, so a""b becomes ab, while a pair of quotes standing
// alone still counts as an empty argument. An empty line gives no arguments at all.
TEST(Win32CommandLine, SplitsAtBlanksOutsideQuotes)
{
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"demo -autoTest", {L"demo", L"-autoTest"}},
        {L"  demo   -a  ", {L"demo", L"-a"}},
        {L"\"C:\\a b\\demo\" -autoTest", {L"C:\\a b\\demo", L"-autoTest"}},
        {L"a\"\"b \"\"", {L"ab", L""}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        int count = -1;
        LPWSTR* arguments = CommandLineToArgvW(c.line, &count);
        ASSERT_NE(arguments, nullptr);
        // The strings are copied out before LocalFree, which releases the pointer array and the
        // strings together.
        std::vector<std::wstring> got(arguments, arguments + count);
        EXPECT_EQ(got, c.arguments) << Win32StandIn::Narrow(c.line);
        EXPECT_EQ(arguments[count], nullptr);
        LocalFree(arguments);
    }
}

// Shift changes letters and the slash key here, but Shift+5 is expected to give no character, just
// as the arrow and Escape keys do.
TEST(Win32Keyboard, TranslatesLettersDigitsAndTheSlashKeyWithShift)
{
    const struct {
        UINT key;
        bool shift;
        wchar_t character;  // 0: none
    } cases[] = {
        {'N', false, L'n'},      {'N', true, L'N'},       {'5', false, L'5'},
        {'5', true, 0},          {VK_OEM_2, false, L'/'}, {VK_OEM_2, true, L'?'},
        {VK_SPACE, false, L' '}, {VK_UP, false, 0},       {VK_ESCAPE, false, 0},
    };
    for (const auto& c : cases) {
        BYTE state[256] = {};
        // In a keyboard state array the high bit of a key's byte means that the key is down.
        state[VK_SHIFT] = c.shift ? 0x80 : 0;
        WCHAR out[2] = {};
        const int count = ToUnicode(c.key, MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC), state, out, 2, 0);
        EXPECT_EQ(count, c.character ? 1 : 0) << c.key << (c.shift ? " with shift" : "");
        if (c.character) {
            EXPECT_EQ(out[0], c.character);
        }
    }
}

// After MakeWindow nothing is queued and only the new window's invalid area is left. One paint
// uses that up, and then the loop has to end with code 0 and a note on stderr.
TEST_F(Win32, PaintsWhileInvalidAndEndsInsteadOfWaitingForever)
{
    MakeWindow();
    std::vector<UINT> seen;
    testing::internal::CaptureStderr();
    const int code = RunLoop(&seen);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, std::vector<UINT>{WM_PAINT}) << "painted once: BeginPaint validates";
    EXPECT_NE(said.find("no message will come"), std::string::npos);
}

// The limit and the quit code are both 3 but independent: the third frame closes the window, its
// WM_DESTROY posts the quit, and RunLoop returns what Recording posted.
TEST_F(Win32, TheFrameLimitClosesTheWindowAndTheQuitCodeComesAfterTheQueue)
{
    HWND window = MakeWindow();
    Win32StandIn::SetFrameLimit(3);
    int hooked = 0;
    // Invalidating after each frame keeps the paints coming; otherwise the loop would end after
    // the first, before the limit. The hook refers to locals, so it may run only during this test
    // body.
    Win32StandIn::SetFrameHook([&](int frame) {
        hooked = frame;
        InvalidateRect(window, nullptr, FALSE);
    });
    const int code = RunLoop();
    EXPECT_EQ(code, 3) << "the procedure's PostQuitMessage(3)";
    EXPECT_EQ(Win32StandIn::FramesPainted(), 3);
    EXPECT_EQ(hooked, 3);
    EXPECT_EQ(Win32StandIn::LiveWindows(), 0);
    EXPECT_EQ(received.back().first, WM_DESTROY);
}

TEST_F(Win32, KeysBecomeCharactersAndAltCharactersTheirAccelerator)
{
    HWND window = MakeWindow();
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(9));
    ASSERT_NE(accelerators, nullptr);
    EXPECT_EQ(LoadAcceleratorsW(instance, MAKEINTRESOURCEW(10)), nullptr);
    Win32StandIn::PostKey(window, 'N');
    Win32StandIn::PostKey(window, VK_OEM_2, true, true);
    Win32StandIn::PostKey(window, VK_OEM_2, false, true);  // Alt+/ is not in this table
    PostMessageW(window, WM_CLOSE, 0, 0);
    MSG message;
    std::vector<std::pair<UINT, WPARAM>> handled;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        // A message that became a command must not be translated or dispatched as well. The Alt+?
        // key-down itself passes through here; TranslateMessage makes a WM_SYSCHAR of it, and that
        // character is what the accelerator takes.
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Each character comes straight after its own key, ahead of the keys already waiting. The '?'
    // shows up only as WM_COMMAND, whose high word 1 marks an accelerator, while '/' matches
    // nothing and arrives as WM_SYSCHAR.
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 'N'},
        {WM_CHAR, L'n'},
        {WM_SYSKEYDOWN, VK_OEM_2},
        {WM_COMMAND, MAKEWPARAM(44, 1)},
        {WM_SYSKEYDOWN, VK_OEM_2},
        {WM_SYSCHAR, L'/'},
        {WM_CLOSE, 0},
        {WM_DESTROY, 0},
    };
    // WM_CREATE comes first, from CreateWindowW; no paint, as the queue is never empty before the close.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().first, WM_CREATE);
    received.erase(received.begin());
    EXPECT_EQ(received, expected);
}

INT_PTR CALLBACK ClosesOnOk(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK)
        return EndDialog(dialog, 9);
    return message == WM_INITDIALOG;
}

// Leaves the dialog open whatever it is sent, so DialogBoxW has to give up by itself and return
// -1.
INT_PTR CALLBACK NeverCloses(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

TEST_F(Win32, DialogsAreAnsweredWithTheirButtonAndNeverHang)
{
    HWND window = MakeWindow();
    EXPECT_EQ(DialogBoxW(instance, MAKEINTRESOURCEW(5), window, ClosesOnOk), 9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DialogBoxW(instance, MAKEINTRESOURCEW(5), window, NeverCloses), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(DialogBoxW(instance, MAKEINTRESOURCEW(6), window, ClosesOnOk), -1) << "no such dialog";
    // The dialog that never closed counts as shown; the missing one does not.
    EXPECT_EQ(Win32StandIn::DialogsShown(), (std::vector<UINT>{5, 5}));
}

TEST_F(Win32, ResourcesAndWindowsFailCleanly)
{
    WCHAR text[4];
    // Four characters of room hold three of "window" and the terminator, and the result counts
    // only the three.
    EXPECT_EQ(LoadStringW(instance, 1, text, 4), 3);
    EXPECT_EQ(std::wstring(text), L"win") << "cut to the buffer, terminated";
    EXPECT_EQ(LoadStringW(instance, 2, text, 4), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(LoadStringW(instance, 1, text, 0), 0);
    EXPECT_EQ(LoadIconW(instance, MAKEINTRESOURCEW(107)), nullptr);
    EXPECT_EQ(CreateWindowW(L"unregistered", L"", 0, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr), nullptr);
    WNDCLASSEXW noProcedure = {};
    noProcedure.cbSize = sizeof(noProcedure);
    noProcedure.lpszClassName = L"D";
    EXPECT_EQ(RegisterClassExW(&noProcedure), 0);
    // Set only after the unregistered class was tried, so that the creation inside MakeWindow is
    // the one that fails.
    Win32StandIn::FailWindowCreation(1);
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_FALSE(DestroyWindow(nullptr));
}

}  // namespace
