// The Tolvane module as a host engine sees it: loaded with dlopen, every SDK_ function looked up
// by name, nothing else. The module is loaded once per test program and stays loaded.
//
//     const TolvaneModule& sdk = TolvaneModule::Get();
//     ASSERT_TRUE(sdk.SDK_InitializeNimbara(TolvaneModule::ResourcePath(), true));
//
// The program also defines the C library's clock(): the module reads processor time only through
// it, so the tests set the processor time the relight throttle sees (FakeClock).
#pragma once

#include <Tolvane/TolvaneSDK.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

struct TolvaneModule {
#define TOLVANE_SDK_EXPORT(result, name, parameters) Tolvane::SDK::name name = nullptr;
#include <Tolvane/TolvaneSDK.inc>

    // The loaded module; a test fails (and the program stops) when it cannot be loaded or lacks
    // an export.
    static const TolvaneModule& Get();
    static const char* ModulePath();
    // The built resource folder, ending with "/".
    static const char* ResourcePath();

    // The last error as the host reads it (a 1024-byte buffer).
    std::string LastError() const;
    // Initialises anew over the built resource folder; false when that fails.
    bool Initialize() const;
};

// The processor time clock() reports: the real one until Set, then the set value (ticks of
// CLOCKS_PER_SEC, one million a second).
namespace FakeClock {
void Set(std::clock_t ticks);
void Advance(std::clock_t ticks);
void UseRealClock();
}  // namespace FakeClock

// A buffer the module made with malloc, freed when the holder goes.
template <typename T> struct HostBuffer {
    T* data = nullptr;
    int count = 0;
    ~HostBuffer() { std::free(data); }
    std::vector<T> Values() const { return std::vector<T>(data, data + (count > 0 ? count : 0)); }
};
