// Holds the Atmosphere mutex for a scope; does nothing when the mutex was not created
// ("enable-thread-safety" off, or before Initialize).
#pragma once

#include <mutex>

namespace Nimbara {

class AtmosphereLock
{
public:
    explicit AtmosphereLock(std::recursive_mutex* m) : mutex(m)
    {
        if (mutex)
            mutex->lock();
    }
    ~AtmosphereLock()
    {
        if (mutex)
            mutex->unlock();
    }
    AtmosphereLock(const AtmosphereLock&) = delete;
    AtmosphereLock& operator=(const AtmosphereLock&) = delete;

private:
    std::recursive_mutex* mutex;
};

}  // namespace Nimbara
