// Process-wide mutexes and their scoped lock.
//
// A GlobalMutex owns one recursive mutex in a cell of its own, allocated when it is made; when the
// cell cannot be allocated the GlobalMutex has none and every MutexLock over it does nothing, so
// the code it would guard runs unguarded rather than failing.
//
//     MutexLock lock(&GetRendererLoaderMutex());   // waits without a time-out, re-entrant
//
// The process-wide mutexes are made on first use (thread-safe) and live until the process ends,
// so that objects destroyed late at exit can still take them.
#pragma once

#include <Nimbara/Allocator.h>

#include "platform/Platform.h"

namespace Nimbara {

class GlobalMutex
{
public:
    // The cell comes from `allocator` (the library's default allocator when null) and goes back to
    // it at destruction.
    explicit GlobalMutex(Allocator* allocator = nullptr);
    ~GlobalMutex();
    GlobalMutex(const GlobalMutex&) = delete;
    GlobalMutex& operator=(const GlobalMutex&) = delete;

    // The mutex, or null when its cell could not be allocated.
    Platform::RecursiveMutex* GetHandle() const { return mutex; }

private:
    Platform::RecursiveMutex* mutex = nullptr;
    Allocator* cellAllocator = nullptr;
};

// Holds a GlobalMutex from construction to destruction. A null GlobalMutex, or one without a
// mutex, is not locked.
class MutexLock
{
public:
    explicit MutexLock(GlobalMutex* globalMutex);
    ~MutexLock();
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    GlobalMutex* mutex;
};

// Guards loading, binding and unloading the renderer library and the count of live renderers.
GlobalMutex& GetRendererLoaderMutex();
// Guards the lightning parameters shared by every cumulonimbus layer.
GlobalMutex& GetLightningParametersMutex();

}  // namespace Nimbara
