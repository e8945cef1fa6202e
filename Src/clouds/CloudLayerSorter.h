// Orders the cloud layers of one context for drawing, back to front.
//
//     CloudLayerSorter* sorter = new CloudLayerSorter();      // one per context, in its atmosphere record
//     ... every DrawObjects:
//     sorter->CollectEnabledLayers(conditions->GetCloudLayers(), context);
//     sorter->SortLayers(context->GetCamera(), Atmosphere::enforceStrictWeakOrdering, context);
//     for (CloudLayer* layer : sorter->GetSortedLayers()) ... draw layer ...
//
// The sorter does not own the layers it lists; it must be refilled (CollectEnabledLayers) after
// layers are added or removed.
//
// Threads: used by the thread drawing its context, under the Atmosphere mutex.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/AtmosphericConditions.h>

namespace Nimbara {

class Camera;
class CloudLayer;
class ThreadCameraStreamData;

// The drawing order of two layers seen from a camera in a context: true when layer a is drawn
// before layer b, that is, when a is farther from the camera.
//
// Layers whose altitude ranges [adjusted base, adjusted base + maximum height] overlap, neither of
// them infinite, are ordered by the squared distance from the camera to their sort points
// (CloudLayer::GetSortPosition). Other pairs are ordered by the smaller vertical distance from the
// camera's altitude to the layer's base or top. With strictWeakOrdering every pair is ordered by the
// sort points, which is a strict weak ordering; the mixed rule need not be transitive.
class CloudLayerCompare
{
public:
    CloudLayerCompare(Camera* camera, bool strictWeakOrdering, ThreadCameraStreamData* context);
    virtual ~CloudLayerCompare();

    // False when a or b is null, a equals b, or there is no camera.
    bool operator()(CloudLayer* a, CloudLayer* b) const;

private:
    Camera* camera;
    bool strictWeakOrdering;
    ThreadCameraStreamData* context;
};

class CloudLayerSorter : public MemObject
{
public:
    using LayerList = NbVector<CloudLayer*>;

    CloudLayerSorter();
    virtual ~CloudLayerSorter();
    CloudLayerSorter(const CloudLayerSorter&) = delete;
    CloudLayerSorter& operator=(const CloudLayerSorter&) = delete;

    // Empties the list, then appends, in the table's order, every layer enabled in the context
    // (CloudLayer::GetContextEnabled). Null entries are skipped.
    void CollectEnabledLayers(const AtmosphericConditions::CloudLayerTable& layers, ThreadCameraStreamData* context);
    // Orders the list with CloudLayerCompare (camera, strictWeakOrdering, context), farthest first.
    // Equal layers may end in any order. The order is well defined for any number of layers even
    // when the mixed rule is not transitive.
    void SortLayers(Camera* camera, bool strictWeakOrdering, ThreadCameraStreamData* context);
    // The layers as collected and sorted.
    const LayerList& GetSortedLayers() const { return layers; }

private:
    LayerList layers;
};

}  // namespace Nimbara
