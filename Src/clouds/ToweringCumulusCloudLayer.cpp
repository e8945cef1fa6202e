/*
 * Puts towering clouds into the cumulus layer by overriding its cloud factory and reading the
 * settings under its own key prefix.
 */
#include "clouds/ToweringCumulusCloudLayer.h"

#include "clouds/ToweringCumulusCloud.h"

#include <new>

namespace Nimbara {

ToweringCumulusCloudLayer::ToweringCumulusCloudLayer(Atmosphere* atmosphere) : CumulusCloudLayer(atmosphere)
{
    ReadConfiguration("towering-cumulus");
}

ToweringCumulusCloudLayer::~ToweringCumulusCloudLayer() = default;

Cloud* ToweringCumulusCloudLayer::CreateCloud(CloudLayer* layer, double randomValue, bool billboardShaderAvailable,
                                              bool bindlessIndirect, ThreadCameraStreamData* context)
{
    // With nothrow, exhausted memory gives null rather than an exception, so callers test the
    // result.
    return new (std::nothrow)
        ToweringCumulusCloud(layer, randomValue, billboardShaderAvailable, bindlessIndirect, context);
}

}  // namespace Nimbara
