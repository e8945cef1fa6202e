// The few operating-system services the library and its renderer libraries need, in one place:
// dynamic libraries, a re-entrant mutex, clocks, directory listing, file status and number parsing
// that ignores the process locale.
//
// Everything here is a thin layer over POSIX (dlopen, clock_gettime, opendir, stat, strtod_l). It
// keeps no state of its own except the "C" locale object, which is created once, on first use, in
// a thread-safe way.
#pragma once

#include <cstdint>
#include <mutex>

namespace Nimbara {
namespace Platform {

// Dynamic libraries -------------------------------------------------------------------------------

// Loads a shared library with its symbols kept local to it (two renderer libraries never see each
// other's symbols). Returns null on failure; LastLibraryError() then says why.
void* OpenLibrary(const char* path);
// True when the library at this path is already loaded in the process (it is not loaded by asking).
bool IsLibraryLoaded(const char* path);
// The address of an exported symbol, or null when the library does not export it.
void* FindSymbol(void* library, const char* name);
// Releases one reference to the library; null is ignored.
void CloseLibrary(void* library);
// The text of the last failure of OpenLibrary, FindSymbol or CloseLibrary on this thread.
const char* LastLibraryError();

// Mutexes -----------------------------------------------------------------------------------------

// Re-entrant for the owning thread; waits without a time-out.
using RecursiveMutex = std::recursive_mutex;

// Clocks ------------------------------------------------------------------------------------------

// Milliseconds on a monotonic clock from an arbitrary origin, wrapping at 2^32 (about 49.7 days).
uint32_t MillisecondsNow();
// Nanoseconds on a monotonic clock from an arbitrary origin; the high-resolution counter.
uint64_t MonotonicNanoseconds();
// Seconds since 1970 in UTC, the wall clock.
int64_t SecondsSinceEpoch();

// Files and folders -------------------------------------------------------------------------------

// Calls onFile with the name (without path) of every entry of the folder that is not itself a
// folder, in the order the file system returns them. False when the folder cannot be opened.
bool ListFiles(const char* folder, void (*onFile)(const char* name, void* user), void* user);
// True when the path names an existing file or folder; then modified receives its last
// modification time in seconds since 1970.
bool GetModificationTime(const char* path, int64_t& modified);

// Numbers -----------------------------------------------------------------------------------------

// The leading decimal number of the text as atof reads it, but always with '.' as the decimal
// point whatever the process locale is. 0 when the text starts with no number; null gives 0.
double ParseDoubleC(const char* text);

}  // namespace Platform
}  // namespace Nimbara
