/*
 * Sums durations by name and prints their averages at intervals. A Timer reads the clock at both
 * ends of its scope and hands the difference to the shared profiler, which gathers seconds and
 * counts until Display prints and clears them. The switch is cached after its first lookup.
 */
#include "Profiler.h"

#include <Nimbara/Configuration.h>

#include "Platform.h"

#include <cstdio>

namespace Nimbara {

Profiler* Profiler::profiler = nullptr;

namespace {

bool profilingEnabled = false;
bool configRead = false;

}  // namespace

bool Profiler::IsEnabled()
{
    if (!configRead) {
        configRead = true;
        Configuration::GetBoolValue("enable-profiling", profilingEnabled);
    }
    return profilingEnabled;
}

void Profiler::RereadSwitch()
{
    // The value is cleared too, so a lookup that writes nothing leaves profiling off.
    configRead = false;
    profilingEnabled = false;
}

Profiler* Profiler::GetProfiler()
{
    if (!profiler)
        profiler = new Profiler();
    return profiler;
}

void Profiler::Destroy()
{
    delete profiler;
    profiler = nullptr;
}

void Profiler::AddSample(const NbString& sampleName, double seconds)
{
    Entry& entry = entries[sampleName];
    entry.seconds += seconds;
    entry.count += 1;
}

void Profiler::Display()
{
    Display(Platform::MillisecondsNow());
}

void Profiler::Display(uint32_t now)
{
    // The unsigned difference stays right when the clock wraps: from 4294966000 to 4704 is 6000
    // ms, so a report is due.
    if (!IsEnabled() || now - lastReport <= kReportIntervalMs)
        return;
    const char* const separator = "======================================\n";
    std::printf("%s", separator);
    for (auto& item : entries) {
        Entry& entry = item.second;
        if (entry.count == 0)
            continue;
        std::printf("%20s: %5.5f ms\n", item.first.c_str(), 1000.0 * entry.seconds / entry.count);
        entry = Entry();
    }
    std::printf("%s", separator);
    std::fflush(stdout);
    lastReport = now;
}

Timer::Timer(const char* sampleName)
{
    if (!Profiler::IsEnabled())
        return;
    name = new NbString(sampleName ? sampleName : "");
    startNs = Platform::MonotonicNanoseconds();
}

Timer::~Timer()
{
    // The name decides, not the switch: a Timer begun with profiling on still adds its sample if
    // profiling has been turned off since.
    if (!name)
        return;
    const uint64_t endNs = Platform::MonotonicNanoseconds();
    Profiler::GetProfiler()->AddSample(*name, (endNs - startNs) * 1e-9);
    delete name;
}

}  // namespace Nimbara
