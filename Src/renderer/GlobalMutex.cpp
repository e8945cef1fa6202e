/*
 * Creates recursive mutexes in allocator memory and locks them by scope. MutexLock keeps the
 * GlobalMutex pointer and asks for the handle again when it unlocks, so the GlobalMutex must
 * outlive the lock.
 */
#include "GlobalMutex.h"

#include <memory>
#include <new>

namespace Nimbara {

GlobalMutex::GlobalMutex(Allocator* allocator) : cellAllocator(allocator ? allocator : Allocator::GetDefaultAllocator())
{
    void* cell = cellAllocator->alloc(sizeof(Platform::RecursiveMutex));
    if (cell)
        mutex = new (cell) Platform::RecursiveMutex();
}

GlobalMutex::~GlobalMutex()
{
    if (mutex) {
        // Placement new built the mutex, so its destructor must run explicitly before the cell
        // goes back.
        std::destroy_at(mutex);
        cellAllocator->dealloc(mutex);
        mutex = nullptr;
    }
}

MutexLock::MutexLock(GlobalMutex* globalMutex) : mutex(globalMutex)
{
    if (mutex && mutex->GetHandle())
        mutex->GetHandle()->lock();
}

MutexLock::~MutexLock()
{
    if (mutex && mutex->GetHandle())
        mutex->GetHandle()->unlock();
}

namespace {

// Built in static storage on first use and never destroyed (see the header).
GlobalMutex& MakeLastingMutex(unsigned char* storage)
{
    return *new (storage) GlobalMutex();
}

}  // namespace

GlobalMutex& GetRendererLoaderMutex()
{
    alignas(GlobalMutex) static unsigned char storage[sizeof(GlobalMutex)];
    // The static is a reference, so its initialisation runs once across threads, and no destructor
    // is registered for the object behind it.
    static GlobalMutex& mutex = MakeLastingMutex(storage);
    return mutex;
}

GlobalMutex& GetLightningParametersMutex()
{
    alignas(GlobalMutex) static unsigned char storage[sizeof(GlobalMutex)];
    static GlobalMutex& mutex = MakeLastingMutex(storage);
    return mutex;
}

}  // namespace Nimbara
