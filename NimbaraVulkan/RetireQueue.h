// Objects the GPU may still read in frames in flight, kept until those frames are done. The host
// keeps numBufferedFrames frames in flight and waits for a buffered frame's fence before it
// records into that frame again, so an object retired while frame n is recorded is no longer read
// once numBufferedFrames more frames have begun: BeginFrame deletes it then. Destruction deletes
// everything still queued (the owner destroys the queue only when the GPU is done with its device).
//
//     RetireQueue retired(numBufferedFrames);
//     retired.Retire(std::move(image));          // instead of deleting it
//     retired.BeginFrame(frameIndex);            // at every SetStream
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Nimbara {
namespace Vulkan {

class RetireQueue
{
public:
    // A count below 1 keeps nothing: objects are deleted when they are retired.
    explicit RetireQueue(int numBufferedFrames);
    RetireQueue(const RetireQueue&) = delete;
    RetireQueue& operator=(const RetireQueue&) = delete;
    virtual ~RetireQueue();

    template <typename T> void Retire(std::unique_ptr<T> object)
    {
        if (object)
            Retire(std::function<void()>([owned = object.release()]() { delete owned; }));
    }
    // `destroy` runs once the frames in flight now are done.
    void Retire(std::function<void()> destroy);

    // Frame `frameIndex` of the host begins (its previous use is done); deletes what was retired
    // numBufferedFrames or more frames ago. A negative index, or one not below numBufferedFrames,
    // is refused: false and nothing happens.
    bool BeginFrame(int frameIndex);
    // Deletes everything queued.
    void Drain();

    size_t Pending() const { return queue.size(); }
    uint64_t QueuedCount() const { return queued; }
    uint64_t CollectedCount() const { return collected; }

private:
    struct Entry {
        uint64_t frame;  // frames begun when it was retired
        std::function<void()> destroy;
    };

    int numBufferedFrames;
    uint64_t framesBegun = 0;
    std::deque<Entry> queue;
    uint64_t queued = 0;
    uint64_t collected = 0;
};

}  // namespace Vulkan
}  // namespace Nimbara
