/*
 * Increments a counter under a mutex, returning the value copied before unlocking.
 */
#include "UIDGenerator.h"

namespace Tolvane {

uint64_t UIDGenerator::next()
{
    mutex.lock();
    const uint64_t value = ++counter;
    mutex.unlock();
    return value;
}

}  // namespace Tolvane
