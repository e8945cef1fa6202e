/*
 * Keeps destroy callbacks in the order they were retired, each stamped with the count of frames
 * begun, and runs them from the front as that count advances.
 */
#include "RetireQueue.h"

namespace Nimbara {
namespace Vulkan {

RetireQueue::RetireQueue(int frames) : numBufferedFrames(frames) {}

RetireQueue::~RetireQueue()
{
    Drain();
}

void RetireQueue::Retire(std::function<void()> destroy)
{
    if (!destroy)
        return;
    ++queued;
    if (numBufferedFrames < 1) {
        destroy();
        ++collected;
        return;
    }
    queue.push_back(Entry{framesBegun, std::move(destroy)});
}

bool RetireQueue::BeginFrame(int frameIndex)
{
    if (frameIndex < 0 || frameIndex >= numBufferedFrames)
        return false;
    ++framesBegun;
    // Stamps never fall from front to back, so the loop may stop at the first entry that is too
    // young. With 2 buffered frames, an object retired at count 5 goes when the count reaches 7.
    while (!queue.empty() && queue.front().frame + uint64_t(numBufferedFrames) <= framesBegun) {
        // Taken out first: a destructor may retire further objects.
        std::function<void()> destroy = std::move(queue.front().destroy);
        queue.pop_front();
        destroy();
        ++collected;
    }
    return true;
}

void RetireQueue::Drain()
{
    // Looping until empty also runs whatever a callback retires meanwhile.
    while (!queue.empty()) {
        std::function<void()> destroy = std::move(queue.front().destroy);
        queue.pop_front();
        destroy();
        ++collected;
    }
}

}  // namespace Vulkan
}  // namespace Nimbara
