#include <Nimbara/Allocator.h>

#include <cstdlib>

namespace Nimbara {

Allocator* Allocator::sAllocator = nullptr;

Allocator::~Allocator() = default;

void* Allocator::alloc(size_t bytes)
{
    // malloc(0) may return null; a zero-byte request still gets a block of its own.
    return std::malloc(bytes ? bytes : 1);
}

void Allocator::dealloc(void* p)
{
    std::free(p);
}

Allocator* Allocator::GetDefaultAllocator()
{
    // Never destroyed: containers with static storage free their memory at process exit, possibly
    // after every other static has gone, and must still find the allocator that made it.
    alignas(Allocator) static unsigned char storage[sizeof(Allocator)];
    static Allocator* sDefaultAllocator = new (storage) Allocator();
    return sDefaultAllocator;
}

}  // namespace Nimbara
