// An allocator that forwards to the default one and remembers the largest request, for tests that
// check a reader sizes nothing from a header before checking the bytes it has.
//
//     NimbaraTest::LargestRequest allocator;
//     Nimbara::Allocator* previous = Nimbara::Allocator::sAllocator;
//     Nimbara::Allocator::sAllocator = &allocator;
//     ... read ...
//     Nimbara::Allocator::sAllocator = previous;
//     EXPECT_LE(allocator.largest, 64u);
#pragma once

#include <Nimbara/Allocator.h>

#include <cstddef>

namespace NimbaraTest {

class LargestRequest : public Nimbara::Allocator
{
public:
    void* alloc(size_t bytes) override
    {
        largest = bytes > largest ? bytes : largest;
        return GetDefaultAllocator()->alloc(bytes);
    }
    void dealloc(void* p) override { GetDefaultAllocator()->dealloc(p); }
    size_t largest = 0;
};

}  // namespace NimbaraTest
