/*
 * Initialises a pthread mutex and forwards lock and unlock to it.
 */
#include "Mutex.h"

namespace Tolvane {

Mutex::Mutex()
{
    pthread_mutex_init(&mutex, nullptr);
}

void Mutex::lock()
{
    pthread_mutex_lock(&mutex);
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&mutex);
}

}  // namespace Tolvane
