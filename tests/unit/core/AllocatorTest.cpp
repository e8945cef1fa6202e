/*
 * Checks that memory taken by library objects, containers and strings comes from the allocator the
 * host installs, and that all of it is given back. A tracking allocator records live blocks by
 * address while an Atmosphere is created, initialized and destroyed. A second test shows that a
 * lazy container is built only when it is first used.
 */
#include <Nimbara/Allocator.h>
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace Nimbara;

namespace {

// A host allocator that tracks its live blocks.
class TrackingAllocator : public Allocator
{
public:
    void* alloc(size_t bytes) override
    {
        // malloc(0) may return null, so at least one byte is requested; a zero-byte block then
        // still has its own address as key in live.
        void* p = std::malloc(bytes ? bytes : 1);
        live[p] = bytes;
        ++allocations;
        return p;
    }
    void dealloc(void* p) override
    {
        if (!p)
            return;
        // erase returns the number of entries removed, so anything but 1 means a foreign block or
        // a second free.
        EXPECT_EQ(live.erase(p), 1u) << "freed a block this allocator did not make";
        std::free(p);
    }
    std::map<void*, size_t> live;
    int allocations = 0;
};

struct Counted : MemObject {
    double payload[4];
};

TEST(Allocator, HostAllocatorSeesLibraryMemory)
{
    Allocator* previous = Allocator::Current();
    TrackingAllocator tracking;
    // Installed before the inner block and replaced after it, so everything declared inside is
    // allocated and freed through the same allocator. The block must close before live is checked,
    // because the folder, vector and string free their memory only there.
    Allocator::sAllocator = &tracking;
    {
        NimbaraTest::TempFolder folder;
        folder.Write("Nimbara.config", "some-key=some-value\n");
        Atmosphere* atmosphere = new Atmosphere();
        EXPECT_EQ(tracking.live.count(atmosphere), 1u);
        // The recording fake renderer library is loaded from the folder and allocates through the
        // allocator it is handed.
        std::filesystem::create_directory_symlink(std::string(NIMBARA_FAKE_RESOURCE_DIR) + "gcc",
                                                  folder.Path() + "gcc");
        EXPECT_EQ(atmosphere->Initialize(5, folder.Path().c_str(), true, nullptr), 0);
        const int afterInit = tracking.allocations;
        EXPECT_GT(afterInit, 3);
        delete atmosphere;

        Counted* object = new Counted();
        NbVector<int> numbers(100);
        NbString text(200, 'x');
        EXPECT_EQ(tracking.live.count(object), 1u);
        delete object;
    }
    EXPECT_TRUE(tracking.live.empty()) << tracking.live.size() << " blocks leaked";
    Allocator::sAllocator = previous;
}

TEST(Allocator, LazyContainerIsBuiltOnFirstUse)
{
    NB_LAZY<NbVector<int>> lazy;
    EXPECT_FALSE(lazy.Exists());
    lazy->push_back(3);
    EXPECT_TRUE(lazy.Exists());
    EXPECT_EQ(lazy.Get().front(), 3);
}

}  // namespace
