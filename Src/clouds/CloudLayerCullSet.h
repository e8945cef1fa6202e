// The culling state of one cloud layer in one context: whether the whole layer is culled, and one
// culled bit per cloud of the context's cloud list, in list order. The culling pass writes it
// (Update, through CloudLayer::DoCulling); the layer's drawing pass reads and clears it.
#pragma once

#include <Nimbara/Allocator.h>

#include <vector>

namespace Nimbara {

class Camera;
class CloudLayer;
class ThreadCameraStreamData;

class CloudLayerCullSet : public MemObject
{
public:
    using Bits = std::vector<bool, NimbaraAllocator<bool>>;

    // Not culled, no bits; `layer` is the owner, not owned.
    explicit CloudLayerCullSet(CloudLayer* layer);
    virtual ~CloudLayerCullSet();
    CloudLayerCullSet(const CloudLayerCullSet&) = delete;
    CloudLayerCullSet& operator=(const CloudLayerCullSet&) = delete;

    bool IsCulled() const { return culled; }
    void SetCulled() { culled = true; }
    // Clears the whole-layer flag; the bits stay.
    void Clear() { culled = false; }
    // Bit i is true when cloud i is culled.
    Bits& GetBits() { return bits; }
    const Bits& GetBits() const { return bits; }
    // When the bit count differs from the context's cloud count: that many bits, all clear.
    // Otherwise nothing changes.
    void Resize(ThreadCameraStreamData* context);
    // The culling pass: a layer culled as a whole only sets or clears the flag; otherwise a layer
    // enabled in the context that is not culled (or may not be culled) gets a bit per cloud from
    // Cloud::Cull against `view`; every other layer is flagged culled.
    void Update(Camera* placement, Camera* view, ThreadCameraStreamData* context);

private:
    bool culled = false;
    CloudLayer* layer = nullptr;
    Bits bits;
};

}  // namespace Nimbara
