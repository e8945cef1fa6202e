// Makes the position distributor a layer's configuration asks for, from the key prefix +
// "-distribution-model": "random" gives the fast random placement, "random-no-overlap" the grid
// placement without overlap; anything else, or no key, none.
#pragma once

namespace Nimbara {

class CloudDistributor;

class CloudDistributorFactory
{
public:
    CloudDistributorFactory() = delete;

    // A new distributor owned by the caller, or null for a null prefix, an absent or unknown model
    // name (compared exactly, case included) or no memory.
    static CloudDistributor* Create(const char* prefix);
};

}  // namespace Nimbara
