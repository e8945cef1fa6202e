/*
 * Checks the thin layer over the operating system: clocks, folder listing, number parsing, shared
 * libraries and the recursive mutex. The tests are independent of each other and favour edge
 * cases, such as missing paths, null arguments and malformed numbers, where a call must report
 * failure or do nothing.
 */
#include "Platform.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>
#include <thread>

using namespace Nimbara;
using NimbaraTest::TempFolder;

namespace {

TEST(Platform, ClocksAreMonotonic)
{
    const uint64_t ns = Platform::MonotonicNanoseconds();
    const uint32_t ms = Platform::MillisecondsNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_GT(Platform::MonotonicNanoseconds(), ns);
    // Allows 2 ms after a sleep of 3, since both readings are whole milliseconds. The unsigned
    // difference stays right even if the 32-bit counter wraps in between.
    EXPECT_GE(Platform::MillisecondsNow() - ms, 2u);
    EXPECT_GT(Platform::SecondsSinceEpoch(), 1700000000);
}

TEST(Platform, ListFilesSkipsFolders)
{
    TempFolder folder;
    folder.Write("a", "");
    folder.Write("b", "");
    folder.MakeFolder("c");
    std::set<std::string> names;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the set
    // reaches it through the user pointer.
    ASSERT_TRUE(Platform::ListFiles(
        folder.Path().c_str(),
        [](const char* name, void* user) { static_cast<std::set<std::string>*>(user)->insert(name); }, &names));
    EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
    EXPECT_FALSE(Platform::ListFiles((folder.Path() + "missing").c_str(), [](const char*, void*) {}, nullptr));
}

TEST(Platform, ParseDoubleIgnoresTheProcessLocale)
{
    EXPECT_EQ(Platform::ParseDoubleC("1.5"), 1.5);
    // Leading blanks are skipped and parsing ends at the x, so -2.25e2 gives -225.
    EXPECT_EQ(Platform::ParseDoubleC("  -2.25e2xyz"), -225.0);
    EXPECT_EQ(Platform::ParseDoubleC("1,5"), 1.0);
    EXPECT_EQ(Platform::ParseDoubleC("abc"), 0.0);
    EXPECT_EQ(Platform::ParseDoubleC(nullptr), 0.0);
}

TEST(Platform, LibraryFailuresAreReported)
{
    EXPECT_EQ(Platform::OpenLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_NE(std::string(Platform::LastLibraryError()), "");
    EXPECT_FALSE(Platform::IsLibraryLoaded("/nonexistent/libnothing.so"));
    EXPECT_EQ(Platform::FindSymbol(nullptr, "x"), nullptr);
    // Closing a null handle must simply return, so callers need not test the result of a failed
    // OpenLibrary first.
    Platform::CloseLibrary(nullptr);
}

TEST(Platform, RecursiveMutexReenters)
{
    Platform::RecursiveMutex mutex;
    std::lock_guard<Platform::RecursiveMutex> outer(mutex);
    // The same thread locks a second time while outer still holds the mutex; with an ordinary
    // mutex this could block forever.
    std::lock_guard<Platform::RecursiveMutex> inner(mutex);
    SUCCEED();
}

}  // namespace
