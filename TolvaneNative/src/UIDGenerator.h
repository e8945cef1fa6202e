// Issues the 64-bit identifiers of one initialisation: 2, 3, 4, ... never reused (0 means none in
// every result). Thread-safe: the one locked object of the module.
#pragma once

#include "Mutex.h"

#include <cstdint>

namespace Tolvane {

class UIDGenerator
{
public:
    // The next identifier; the first is 2.
    uint64_t next();

private:
    uint64_t counter = 1;
    Mutex mutex;
};

}  // namespace Tolvane
