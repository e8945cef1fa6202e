#include <Nimbara/MillisecondTimer.h>

#include "Platform.h"

#include <cstdint>

namespace Nimbara {

MillisecondTimer::~MillisecondTimer() = default;

unsigned int MillisecondTimer::GetMilliseconds() const
{
    // One origin for every default timer of the process, taken at the first reading (thread-safe
    // static initialisation).
    static const uint32_t origin = Platform::MillisecondsNow();
    return Platform::MillisecondsNow() - origin;
}

}  // namespace Nimbara
