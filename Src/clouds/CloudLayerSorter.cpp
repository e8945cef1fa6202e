/*
 * Builds a drawing list in two steps: a collect that filters the table, then an in-place sort that
 * asks CloudLayerCompare about neighbouring pairs. The comparison keeps no results, so each call
 * queries the layers again for their altitudes, and sort points when needed, in the context it was
 * built with. Collecting and sorting should therefore use the same context.
 */
#include "CloudLayerSorter.h"

#include <Nimbara/CloudLayer.h>

#include "core/Camera.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

CloudLayerCompare::CloudLayerCompare(Camera* sortCamera, bool strict, ThreadCameraStreamData* sortContext)
    : camera(sortCamera), strictWeakOrdering(strict), context(sortContext)
{
}

CloudLayerCompare::~CloudLayerCompare() = default;

bool CloudLayerCompare::operator()(CloudLayer* a, CloudLayer* b) const
{
    // False in both directions means a tie, so without a camera the sort leaves the collected
    // order unchanged.
    if (!a || !b || a == b || !camera)
        return false;
    const double aBase = a->GetAdjustedBaseAltitude(context);
    const double aTop = aBase + a->GetMaxHeight();
    const double bBase = b->GetAdjustedBaseAltitude(context);
    const double bTop = bBase + b->GetMaxHeight();
    auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    // The ends count, so ranges 1000 to 2000 and 2000 to 3000 overlap. Testing both layers' ends
    // also catches one range lying wholly inside the other.
    const bool overlap = within(aTop, bBase, bTop) || within(aBase, bBase, bTop) || within(bTop, aBase, aTop) ||
                         within(bBase, aBase, aTop);

    if (strictWeakOrdering || (overlap && !a->GetIsInfinite() && !b->GetIsInfinite())) {
        Vector3 pa, pb;
        a->GetSortPosition(pa.x, pa.y, pa.z, camera, context);
        b->GetSortPosition(pb.x, pb.y, pb.z, camera, context);
        const Vector3& p = camera->GetWorldPosition();
        return (p - pa).SquaredLength() > (p - pb).SquaredLength();
    }
    // With the camera at 5000, a layer from 1000 to 2000 is 3000 away and one from 7000 to 8000 is
    // 2000 away, so the lower one is drawn first.
    const double h = camera->GetAltitude();
    const double da = std::min(std::fabs(h - aBase), std::fabs(h - aTop));
    const double db = std::min(std::fabs(h - bBase), std::fabs(h - bTop));
    return da > db;
}

CloudLayerSorter::CloudLayerSorter() = default;

CloudLayerSorter::~CloudLayerSorter() = default;

void CloudLayerSorter::CollectEnabledLayers(const AtmosphericConditions::CloudLayerTable& table,
                                            ThreadCameraStreamData* context)
{
    layers.clear();
    for (const auto& entry : table)
        if (entry.second && entry.second->GetContextEnabled(context))
            layers.push_back(entry.second);
}

void CloudLayerSorter::SortLayers(Camera* camera, bool strictWeakOrdering, ThreadCameraStreamData* context)
{
    const CloudLayerCompare compare(camera, strictWeakOrdering, context);
    // A straight insertion sort: it stays within the list and ends for any predicate, also for
    // the mixed rule, which need not be a strict weak ordering (a library sort may then run past
    // the list's ends). Layer counts are small.
    for (size_t i = 1; i < layers.size(); ++i) {
        CloudLayer* moving = layers[i];
        size_t j = i;
        // Stops at the first predecessor that is not nearer, so tied neighbours keep their order.
        while (j > 0 && compare(moving, layers[j - 1])) {
            layers[j] = layers[j - 1];
            --j;
        }
        layers[j] = moving;
    }
}

}  // namespace Nimbara
