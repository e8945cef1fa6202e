/*
 * Records for one layer and context whether the whole layer is culled and, where clouds are tested
 * singly, one bit per cloud. Update settles the layer first and refreshes the bits only if it
 * stays visible, so bits behind a set flag may be stale.
 */
#include "clouds/CloudLayerCullSet.h"

#include <Nimbara/CloudLayer.h>

#include "clouds/Cloud.h"

namespace Nimbara {

CloudLayerCullSet::CloudLayerCullSet(CloudLayer* owner) : layer(owner) {}

CloudLayerCullSet::~CloudLayerCullSet() = default;

void CloudLayerCullSet::Resize(ThreadCameraStreamData* context)
{
    const size_t count = layer ? layer->GetClouds(context).size() : 0;
    if (bits.size() == count)
        return;
    bits.assign(count, false);
}

void CloudLayerCullSet::Update(Camera* placement, Camera* view, ThreadCameraStreamData* context)
{
    if (!layer)
        return;
    const bool enabledHere = layer->GetContextEnabled(context);
    if (layer->CullsAsWhole()) {
        if (enabledHere && !layer->Cull(placement, view, context))
            culled = false;
        else
            culled = true;
        return;
    }
    if (enabledHere && (!layer->GetCullingEnabled() || !layer->Cull(placement, view, context))) {
        culled = false;
        // Sizing comes before the loop, which overwrites every bit, so values kept from an earlier
        // pass don't matter.
        Resize(context);
        const CloudLayer::CloudList& clouds = layer->GetClouds(context);
        for (size_t i = 0; i < clouds.size() && i < bits.size(); ++i)
            bits[i] = clouds[i]->Cull(view, context);
        return;
    }
    culled = true;
}

}  // namespace Nimbara
