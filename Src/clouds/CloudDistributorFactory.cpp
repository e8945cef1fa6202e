/*
 * Turns a layer's configured model name into a new position distributor, with null standing for
 * every case in which none is made.
 */
#include "clouds/CloudDistributorFactory.h"

#include <Nimbara/Configuration.h>

#include "clouds/CloudDistributorRandom.h"
#include "clouds/CloudDistributorRandomFast.h"

#include <cstring>
#include <new>

namespace Nimbara {

CloudDistributor* CloudDistributorFactory::Create(const char* prefix)
{
    if (!prefix)
        return nullptr;
    // Building the key can throw when memory runs out; the catch turns that into the same null
    // that the non-throwing new returns.
    try {
        const NbString key = NbString(prefix) + "-distribution-model";
        const char* model = nullptr;
        if (!Configuration::GetStringValue(key.c_str(), model) || !model)
            return nullptr;
        if (std::strcmp(model, "random") == 0)
            return new (std::nothrow) CloudDistributorRandomFast();
        if (std::strcmp(model, "random-no-overlap") == 0)
            return new (std::nothrow) CloudDistributorRandom();
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

}  // namespace Nimbara
