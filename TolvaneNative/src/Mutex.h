// A plain POSIX mutex with default attributes, locked and unlocked by hand (UIDGenerator's lock).
#pragma once

#include <pthread.h>

namespace Tolvane {

class Mutex
{
public:
    Mutex();
    // A default-attribute mutex holds no resource to release, so it is not destroyed.
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t mutex;
};

}  // namespace Tolvane
