// Memory for every library object and container.
//
// All library memory comes from the current Allocator (Allocator::sAllocator). A host that wants to
// see or steer it installs its own before it creates the first Atmosphere:
//
//     static MyAllocator mine;            // derives from Nimbara::Allocator
//     Nimbara::Allocator::sAllocator = &mine;
//
// When no allocator is installed, the first allocation installs the default one, which uses the
// C heap. The renderer libraries receive the same object and allocate through it too. Objects must
// be freed while the allocator that made them is current; the library never resets sAllocator.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Nimbara {

class Allocator
{
public:
    virtual ~Allocator();
    // A block of at least `bytes` bytes, aligned for any fundamental type; null on failure.
    virtual void* alloc(size_t bytes);
    // Frees a block from alloc; null is ignored.
    virtual void dealloc(void* p);

    // The allocator every allocation site uses; installed with the default on first use.
    static Allocator* sAllocator;
    // The library's default allocator, built on first call and destroyed at process exit.
    static Allocator* GetDefaultAllocator();
    // sAllocator, installing the default first when it is null.
    static Allocator* Current()
    {
        if (!sAllocator)
            sAllocator = GetDefaultAllocator();
        return sAllocator;
    }
};

// Base of library classes whose instances are allocated through the current Allocator.
class MemObject
{
public:
    static void* operator new(size_t bytes)
    {
        void* p = Allocator::Current()->alloc(bytes);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept
    {
        return Allocator::Current()->alloc(bytes);
    }
    static void operator delete(void* p) { Allocator::Current()->dealloc(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { Allocator::Current()->dealloc(p); }
};

// A standard-container allocator over the current Allocator.
template <typename T> class NimbaraAllocator
{
public:
    using value_type = T;

    NimbaraAllocator() noexcept = default;
    template <typename U> NimbaraAllocator(const NimbaraAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        void* p = Allocator::Current()->alloc(count * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { Allocator::Current()->dealloc(p); }

    template <typename U> bool operator==(const NimbaraAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const NimbaraAllocator<U>&) const noexcept { return false; }
};

// Holds a container that is built, empty, on first access and deleted with the holder. Meant for
// containers with static storage, so that none is built before it is needed.
template <typename Container> class NB_LAZY
{
public:
    NB_LAZY() = default;
    NB_LAZY(const NB_LAZY&) = delete;
    NB_LAZY& operator=(const NB_LAZY&) = delete;
    ~NB_LAZY() { delete container; }

    Container& Get()
    {
        if (!container)
            container = new Container();
        return *container;
    }
    Container* operator->() { return &Get(); }
    Container& operator*() { return Get(); }
    bool Exists() const { return container != nullptr; }

private:
    Container* container = nullptr;
};

// Library containers, allocating through the current Allocator.
using NbString = std::basic_string<char, std::char_traits<char>, NimbaraAllocator<char>>;
template <typename T> using NbVector = std::vector<T, NimbaraAllocator<T>>;

}  // namespace Nimbara
