// Released vertex and index buffers, kept by size for the next allocation of at most that size.
// A pool never frees a buffer before it is destroyed; then it deletes every buffer it holds.
// Among buffers of one size the one returned first comes out first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Buffer;
class Device;

class BufferPool
{
public:
    BufferPool(Device* device, const std::string& name);
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
    virtual ~BufferPool();

    // The smallest buffer of at least `sizeInBytes` (it keeps its own size), or null.
    Buffer* Take(uint64_t sizeInBytes);
    // `count` such buffers, or none at all: `out` is left empty and the pool as it was.
    void TakeMany(std::vector<Buffer*>& out, uint64_t sizeInBytes, int count);
    // Keeps the buffer under its current size; null is refused with a message.
    void Return(Buffer* buffer);

    size_t Size() const { return buffers.size(); }
    const std::string& GetName() const { return name; }

private:
    Device* device;
    std::multimap<uint64_t, Buffer*> buffers;
    std::string name;
};

}  // namespace Vulkan
}  // namespace Nimbara
