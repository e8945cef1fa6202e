// Named timings of the library's own work. With "enable-profiling" on, each Timer adds the time
// between its construction and destruction to its name, and Profiler::Display prints the average
// of every name to standard output at most every five seconds. With profiling off a Timer costs one
// test of a cached flag.
//
// Process-wide and unlocked: timers run on the drawing thread.
#pragma once

#include <Nimbara/Allocator.h>

#include <cstdint>
#include <functional>
#include <map>

namespace Nimbara {

class Profiler : public MemObject
{
public:
    // The process-wide profiler, created on first call.
    static Profiler* GetProfiler();
    // Deletes the process-wide profiler; the next GetProfiler makes a fresh one.
    static void Destroy();
    // Whether "enable-profiling" was on when the first Timer of the process read it.
    static bool IsEnabled();
    // Forgets the cached switch so that the next Timer reads "enable-profiling" again. The library
    // never calls it; tests and hosts that reload the configuration may.
    static void RereadSwitch();

    void AddSample(const NbString& name, double seconds);
    // Prints and resets the averages when profiling is on and more than the report interval has
    // passed since the last report. Names without samples since then are left out.
    void Display();
    // Display as at the given millisecond clock reading (for a clock of the caller's choosing).
    void Display(uint32_t nowMilliseconds);

    struct Entry {
        double seconds = 0;
        int count = 0;
    };
    using EntryMap = std::map<NbString, Entry, std::less<NbString>, NimbaraAllocator<std::pair<const NbString, Entry>>>;
    const EntryMap& GetEntries() const { return entries; }

    static const uint32_t kReportIntervalMs = 5000;

private:
    uint32_t lastReport = 0;
    EntryMap entries;

    static Profiler* profiler;
};

// A scoped measurement added to the profiler under its name at destruction.
class Timer
{
public:
    explicit Timer(const char* name);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    NbString* name = nullptr;  // only while profiling is on
    uint64_t startNs = 0;
};

}  // namespace Nimbara
