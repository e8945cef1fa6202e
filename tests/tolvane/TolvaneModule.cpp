/*
 * Loads the module with dlopen on the first Get, fills a table of function pointers by name and
 * hands every caller that same table. A failed load or lookup aborts the program, so callers need
 * no null checks. The replaced clock() and the FakeClock functions share one flag and one tick
 * count.
 */
#include "TolvaneModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace {

bool gFakeClockOn = false;
std::clock_t gFakeTicks = 0;

}  // namespace

// Interposes the C library's clock() for the whole program (exported by the test executable, so
// the module's reference binds here).
extern "C" std::clock_t clock() noexcept
{
    if (gFakeClockOn)
        return gFakeTicks;
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Cuts nanoseconds to whole microseconds, one tick each: 2 s and 500000999 ns give 2500000.
    return static_cast<std::clock_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace FakeClock {

void Set(std::clock_t ticks)
{
    gFakeClockOn = true;
    gFakeTicks = ticks;
}

void Advance(std::clock_t ticks)
{
    // Does not switch the fake clock on: without an earlier Set the real time is still reported,
    // and a later Set overwrites the sum.
    gFakeTicks += ticks;
}

void UseRealClock()
{
    gFakeClockOn = false;
}

}  // namespace FakeClock

const char* TolvaneModule::ModulePath()
{
    return TOLVANE_MODULE_PATH;
}

const char* TolvaneModule::ResourcePath()
{
    return TOLVANE_RESOURCE_DIR;
}

const TolvaneModule& TolvaneModule::Get()
{
    static const TolvaneModule module = [] {
        TolvaneModule loaded;
        // The handle is never closed, because the stored pointers lead into the module.
        void* handle = dlopen(ModulePath(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", ModulePath(), dlerror());
            std::abort();
        }
// Expands the same list that declares the fields, so none stays null.
#define TOLVANE_SDK_EXPORT(result, name, parameters)                                                                   \
    loaded.name = reinterpret_cast<Tolvane::SDK::name>(dlsym(handle, #name));                                          \
    if (!loaded.name) {                                                                                                \
        std::fprintf(stderr, "%s lacks %s\n", ModulePath(), #name);                                                    \
        std::abort();                                                                                                  \
    }
#include <Tolvane/TolvaneSDK.inc>
        return loaded;
    }();
    return module;
}

std::string TolvaneModule::LastError() const
{
    char text[1024];
    SDK_GetLastError(text, sizeof text);
    return text;
}

bool TolvaneModule::Initialize() const
{
    return SDK_InitializeNimbara(ResourcePath(), true);
}
