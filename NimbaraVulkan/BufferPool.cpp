#include "BufferPool.h"

#include "Buffer.h"
#include "Device.h"

#include <ostream>

namespace Nimbara {
namespace Vulkan {

BufferPool::BufferPool(Device* owner, const std::string& poolName) : device(owner), name(poolName) {}

BufferPool::~BufferPool()
{
    for (auto& entry : buffers)
        delete entry.second;
}

Buffer* BufferPool::Take(uint64_t sizeInBytes)
{
    // lower_bound finds the smallest sufficient size, and the earliest returned among equals.
    auto found = buffers.lower_bound(sizeInBytes);
    if (found == buffers.end())
        return nullptr;
    Buffer* buffer = found->second;
    if (buffer->SizeInBytes() < sizeInBytes)
        device->GetLogStream(2) << "buffer->SizeInBytes() < sizeInBytes!!!!" << std::endl;
    buffers.erase(found);
    device->GetLogStream(1) << "took from " << name << ", size: " << buffers.size() << std::endl;
    return buffer;
}

void BufferPool::TakeMany(std::vector<Buffer*>& out, uint64_t sizeInBytes, int count)
{
    out.clear();
    for (int i = 0; i < count; ++i)
        if (Buffer* buffer = Take(sizeInBytes))
            out.push_back(buffer);
    if (int(out.size()) < count) {
        // Back in front of their equals, last taken first, so the pool's order is what it was.
        for (auto buffer = out.rbegin(); buffer != out.rend(); ++buffer) {
            const uint64_t size = (*buffer)->SizeInBytes();
            buffers.emplace_hint(buffers.lower_bound(size), size, *buffer);
        }
        out.clear();
    }
}

void BufferPool::Return(Buffer* buffer)
{
    if (!buffer) {
        device->GetLogStream(2) << "buffer == nullptr" << std::endl;
        return;
    }
    // Inserting at upper_bound keeps returns of one size in order.
    const uint64_t size = buffer->SizeInBytes();
    buffers.emplace_hint(buffers.upper_bound(size), size, buffer);
    device->GetLogStream(1) << "returned to " << name << ", size: " << buffers.size() << std::endl;
}

}  // namespace Vulkan
}  // namespace Nimbara
