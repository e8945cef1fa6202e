// The per-context state: its records, log streams, stratus data, renderer and the order in which it
// takes itself apart.

#include "FrameFixture.h"

#include "core/StratusMieTables.h"
#include "core/TcsUserData.h"
#include "flare/LensFlare.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderable.h"
#include "renderer/VertexBuffer.h"

#include <iostream>

using Nimbara::Atmosphere;
using Nimbara::ResourceLoader;
using Nimbara::TcsUserData;
using Nimbara::ThreadCameraStreamData;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

// A record that counts its deletions.
class CountedRecord : public TcsUserData
{
public:
    explicit CountedRecord(int& deletedCount) : deleted(deletedCount) {}
    ~CountedRecord() override { ++deleted; }

private:
    // Refers to a counter in the test body, so that counter has to be declared before whatever
    // ends up destroying the record.
    int& deleted;
};

// Contexts on their own, with the resource loader on the fakes' resource folder.
class ContextTest : public CleanRendererTest
{
protected:
    void SetUp() override
    {
        CleanRendererTest::SetUp();
        loader.SetResourceDirPath(NIMBARA_FAKE_RESOURCE_DIR);
        // The static pointer refers to a member of this fixture. The base TearDown sets it back to
        // null before the member is destroyed, so it does not dangle into the next test.
        Atmosphere::resourceLoader = &loader;
    }

    ResourceLoader loader;
};

TEST_F(ContextTest, RecordsAreFoundStoredForgottenAndDeleted)
{
    int deleted = 0;
    // Just the addresses of these two serve as keys; their values play no part.
    int owner = 0, other = 0;
    ThreadCameraStreamData context(true, 1.0, false);
    auto* first = new CountedRecord(deleted);
    // Lives on the stack, so the context may hold it but must never delete it. It is also
    // destroyed before the context, which therefore has to have forgotten it by the end of the
    // test.
    CountedRecord second(deleted);
    EXPECT_EQ(context.GetUserData(&owner), nullptr);
    context.SetUserData(&owner, first);
    context.SetUserData(&owner, &second);  // the first record stays
    EXPECT_EQ(context.GetUserData(&owner), first);
    EXPECT_EQ(context.GetUserData(&other), nullptr);
    // Removing forgets the entry without deleting the record, so the count stays 0 and the test
    // holds the sole pointer to it again.
    context.RemoveUserData(&owner);
    EXPECT_EQ(context.GetUserData(&owner), nullptr);
    EXPECT_EQ(deleted, 0);
    // The key is free after the removal, so the same record can be stored a second time and this
    // time be deleted through the context.
    context.SetUserData(&owner, first);
    context.DeleteUserData(&owner);
    context.DeleteUserData(&owner);  // nothing left to delete
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(context.GetUserData(&owner), nullptr);

    // An int posing as a cloud layer: this works as long as the context treats the pointer purely
    // as a key and never dereferences it.
    auto* layer = reinterpret_cast<const Nimbara::CloudLayer*>(&other);
    EXPECT_FALSE(context.HasCloudLayerUserData(layer));
    context.SetCloudLayerUserData(layer, &second);
    EXPECT_TRUE(context.HasCloudLayerUserData(layer));
    EXPECT_EQ(context.GetCloudLayerUserData(layer), &second);
    // Takes the stack record out before the context is destroyed, which would otherwise delete it
    // as a leftover. The second removal shows that a missing key is tolerated.
    context.RemoveCloudLayerUserData(layer);
    context.RemoveCloudLayerUserData(layer);
    EXPECT_FALSE(context.HasCloudLayerUserData(layer));
    EXPECT_EQ(deleted, 1);
}

TEST_F(ContextTest, RecordsLeftAtDestructionAreDeletedWithOneLeakLinePerMap)
{
    // Both maps report with this same text, so the output alone does not tell which of them still
    // held entries.
    const std::string line = "potential leak elsewhere, deleting entries in: mapUserPointerToUserData\n";
    int deleted = 0;
    int a = 0, b = 0;
    {
        auto context = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
        context->SetUserData(&a, new CountedRecord(deleted));
        // Two records in one map: the line is expected once, while the deletions are counted per
        // record.
        context->SetUserData(&b, new CountedRecord(deleted));
        ::testing::internal::CaptureStdout();
        // Resetting the pointer runs the destructor inside the capture, so what it prints can be
        // compared.
        context.reset();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
        EXPECT_EQ(deleted, 2);
    }
    {
        auto context = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
        context->SetCloudLayerUserData(reinterpret_cast<const Nimbara::CloudLayer*>(&a), new CountedRecord(deleted));
        ::testing::internal::CaptureStdout();
        context.reset();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
        // The counter carries on from the first block: 2 records there plus 1 here.
        EXPECT_EQ(deleted, 3);
    }
    // Nothing left: nothing written.
    auto context = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    ::testing::internal::CaptureStdout();
    context.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ContextTest, LogLevelsBelowTheThresholdAreDiscarded)
{
    ThreadCameraStreamData context(true, 1.0, false);
    // Compares addresses: a level at or above the threshold gets std::cout itself, not a wrapper
    // around it. A new context starts with a threshold that lets 2 through and drops 0 and 1.
    EXPECT_EQ(&context.GetLogStream(2), &std::cout);
    EXPECT_EQ(&context.GetLogStream(3), &std::cout);
    ::testing::internal::CaptureStdout();
    context.GetLogStream(0) << "level 0" << std::endl;
    context.GetLogStream(1) << "level 1" << std::endl;
    context.GetLogStream(2) << "level 2" << std::endl;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "level 2\n");

    // Buffers made for a context log their counts at level 0: only a threshold of 0 shows them.
    const int before = Nimbara::VertexBuffer::GetLiveCount();
    ::testing::internal::CaptureStdout();
    {
        // Created and destroyed while the threshold is still the initial one, so neither its
        // construction nor its destruction may add to the captured text.
        Nimbara::VertexBuffer quiet(4, "quiet", &context, Nimbara::BufferUsage{});
    }
    context.SetLogThreshold(0);
    {
        Nimbara::VertexBuffer loud(4, "loud", &context, Nimbara::BufferUsage{});
    }
    // The live count is shared by all vertex buffers, so the expectation is relative to the count
    // taken earlier. With 0 alive before, the text reads 1 at construction and 0 at destruction;
    // the quiet buffer is already gone by then.
    const std::string expected = "(c): Num of Vertex Buffers: " + std::to_string(before + 1) +
                                 "\n(d): Num of Vertex Buffers: " + std::to_string(before) + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

TEST_F(ContextTest, BuffersAllocateThroughTheContextsRenderer)
{
    ThreadCameraStreamData context(true, 1.0, false);
    // Passing the log here is what lets the fake record this context's calls; 0 means success. The
    // buffers below need the renderer, so a failure stops the test.
    ASSERT_EQ(context.InitializeRenderer(5, true, &log, false, {}), 0);
    {
        Nimbara::VertexBuffer vertices(6, "Nimbara::Test::VertexBuffer", &context, Nimbara::BufferUsage{});
        Nimbara::IndexBuffer indices(3, "Nimbara::Test::IndexBuffer", &context, Nimbara::BufferUsage{});
        EXPECT_EQ(vertices.GetRenderer(), context.GetRendererIfCreated());
        EXPECT_EQ(indices.GetRenderer(), context.GetRendererIfCreated());
        EXPECT_NE(vertices.GetHandle(), nullptr);
        EXPECT_NE(indices.GetHandle(), nullptr);
        ASSERT_NE(log.Last("AllocateVertexBuffer"), nullptr);
        EXPECT_EQ(log.Last("AllocateVertexBuffer")->args[0], "6");
        // The last argument is the renderer context's handle, which shows that the allocation went
        // to this context's renderer.
        EXPECT_EQ(log.Last("AllocateVertexBuffer")->args.back(), "ctx1");
    }
    // The context is still alive here, so these releases come from the buffers' own destructors at
    // the end of the inner scope.
    EXPECT_EQ(log.Count("ReleaseVertexBuffer"), 1u);
    EXPECT_EQ(log.Count("ReleaseIndexBuffer"), 1u);
}

TEST_F(ContextTest, RendererInitialisationSetsTheFlagAndTheHandle)
{
    {
        ThreadCameraStreamData context(true, 1.0, true);
        // Constructing a context creates no renderer, and this getter does not create one on
        // demand either.
        EXPECT_EQ(context.GetRendererIfCreated(), nullptr);
        EXPECT_FALSE(context.IsRendererInitialized());
        ASSERT_EQ(context.InitializeRenderer(5, true, &log, false, {}), 0);
        EXPECT_TRUE(context.IsRendererInitialized());
        EXPECT_NE(context.GetRendererContext(), nullptr);
        EXPECT_EQ(context.GetRendererContext(), context.GetRendererIfCreated()->GetContext());
        EXPECT_EQ(log.Last("SetEnvironment")->args[10], "true");  // the deferred flag
    }
    // A log of its own, set to refuse before the initialisation, and declared ahead of the context
    // so that it outlives it.
    FakeRendererLog refusing;
    refusing.refuseEnvironment = true;
    ThreadCameraStreamData context(true, 1.0, false);
    // A refused environment gives 4 and leaves the flag unset and the handle null. The context can
    // still be asked again: renderer type 4 then fails with a different code, 3.
    EXPECT_EQ(context.InitializeRenderer(5, true, &refusing, false, {}), 4);
    EXPECT_FALSE(context.IsRendererInitialized());
    EXPECT_EQ(context.GetRendererContext(), nullptr);
    EXPECT_EQ(context.InitializeRenderer(4, true, &refusing, false, {}), 3);
}

TEST_F(ContextTest, DestructionEndsTheRendererContextAfterItsObjectsAndBeforeTheRenderer)
{
    auto context = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    ASSERT_EQ(context->InitializeRenderer(5, true, &log, false, {}), 0);
    // A lens flare of the context's own: its textures and buffers live in the renderer library.
    context->SetLensFlare(new Nimbara::LensFlare(nullptr, nullptr, context.get()));
    // Drops the calls made during set-up, so the names read below belong to the destruction alone.
    log.Clear();
    context.reset();
    // The flare gives its 1 + 1 + 10 textures and its two buffers back while the renderer context
    // still exists; ending the renderer context is the last thing the fake sees: the Renderer, and
    // with it the library, went after it.
    const std::vector<std::string> names = log.Names();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), "ReleaseTexture"), 12);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ReleaseVertexBuffer"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ReleaseIndexBuffer"), 1);
    EXPECT_EQ(names.back(), "ShutdownShaderSystem");
    EXPECT_EQ(log.Last("ShutdownShaderSystem")->args, (Args{"ctx1"}));
    EXPECT_FALSE(Nimbara::RendererLibrary::IsLoaded());
}

TEST_F(ContextTest, StratusTableHoldsThePhaseFunctionsAndTheFixedTexels)
{
    ThreadCameraStreamData context(true, 1.0, false);
    int width = 0;
    const float* table = context.GetStratusTextureTable(width);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(width, 2048);
    int again = 0;
    // The same pointer on a second call shows that the table is kept by the context and not built
    // anew.
    EXPECT_EQ(context.GetStratusTextureTable(again), table);

    // Rows of 2048 texels with three floats each, one row after the other. Row 1, texel 2000,
    // channel 2 is at (2048 + 2000) * 3 + 2 = 12146.
    auto texel = [&](int row, int index, int channel) { return table[(row * 2048 + index) * 3 + channel]; };
    // Each entry points to the first of a row's per-channel arrays, so phase[row][channel][index]
    // selects the row, then the channel, then the angle.
    const double(*const phase[2])[Nimbara::kStratusMieAngleCount] = {Nimbara::kStratusMieRow0,
                                                                     Nimbara::kStratusMieRow1};
    // Index 1800 is included, giving 1801 texels per row. The doubles are narrowed to float just
    // as the table stores them, so exact equality holds; the assertion stops at the first mismatch
    // instead of reporting thousands.
    for (int row = 0; row < 2; ++row)
        for (int index = 0; index <= 1800; ++index)
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(texel(row, index, channel), static_cast<float>(phase[row][channel][index]))
                    << "row " << row << " texel " << index << " channel " << channel;

    struct Fixed {
        int row, index;
        float r, g, b;
    };
    // Samples from the block 2000 to 2009 in both rows, including its first and last texel, so a
    // block shifted by one would be noticed.
    const Fixed fixed[] = {
        {0, 2000, 1.1796f, 0.0138f, 0.0265f}, {0, 2003, 1.0953f, 0.0049f, 0.0294f}, {0, 2008, 0.5042f, 0.028f, 0.07f},
        {0, 2009, 0.3021f, 0.0783f, 0.07f},   {1, 2000, 0.8389f, 0.0547f, 0.0f},    {1, 2006, 0.7506f, 0.0984f, 0.0f},
        {1, 2009, 0.1f, 0.95f, 0.0f},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.index);
        EXPECT_EQ(texel(f.row, f.index, 0), f.r);
        EXPECT_EQ(texel(f.row, f.index, 1), f.g);
        EXPECT_EQ(texel(f.row, f.index, 2), f.b);
    }
    // Everything else stays black: between the two blocks and after the fixed texels.
    for (int row = 0; row < 2; ++row)
        for (int index : {1801, 1900, 1999, 2010, 2047})
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ(texel(row, index, channel), 0.0f) << "row " << row << " texel " << index;
}

TEST_F(ContextTest, StratusImageIsLoadedOnceOrReportedMissing)
{
    TempFolder resources;
    // Replaces the folder chosen in SetUp with an empty one, so the image is missing at first.
    loader.SetResourceDirPath(resources.Path().c_str());
    {
        ThreadCameraStreamData context(true, 1.0, false);
        int width = 0, height = 0;
        EXPECT_EQ(context.GetStratusImage(width, height), nullptr);
        // Both started at 0, so the -1 was written by the failed call.
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
    }
    // A 2 x 2 true-colour image, blue-green-red on disk.
    std::string tga(18, '\0');
    // Fields of the 18-byte TGA header: byte 2 is the image type, 2 for uncompressed true colour;
    // bytes 12 and 14 are the low bytes of width and height; byte 16 is the bits per pixel.
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    // 2 * 2 pixels of 3 bytes make the 12 bytes, all different so that a swapped channel or pixel
    // shows.
    tga += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
    resources.Write("stratus.tga", tga);
    // A fresh context, so the result does not depend on what the first one remembers of its failed
    // load.
    ThreadCameraStreamData context(true, 1.0, false);
    int width = 0, height = 0;
    const unsigned char* pixels = context.GetStratusImage(width, height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    // The first pixel is 1, 2, 3 on disk and becomes 3, 2, 1 in memory.
    EXPECT_EQ(pixels[0], 3);  // red first
    EXPECT_EQ(pixels[2], 1);
    // Loaded once: a later change of the file is not seen.
    resources.Write("stratus.tga", "not an image");
    EXPECT_EQ(context.GetStratusImage(width, height), pixels);
}

// A translucent object at a fixed world position.
class Point : public Nimbara::Renderable
{
public:
    explicit Point(const Nimbara::Vector3& where) : Renderable(false), position(where) {}
    Nimbara::Vector3 GetWorldPosition(ThreadCameraStreamData*) override { return position; }
    void DrawBlendedObject(Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, const Nimbara::BillboardMatrix*,
                           const Nimbara::CameraPosition*, int, ThreadCameraStreamData*) override
    {
    }

private:
    Nimbara::Vector3 position;
};

TEST_F(ContextTest, BlendedObjectsSortFromTheCameraByTheContextsSwitch)
{
    ThreadCameraStreamData context(true, 1.0, false);
    // Nobody has initialised a renderer for this context, so this getter has to create one, unlike
    // GetRendererIfCreated().
    Nimbara::Renderer* renderer = context.GetRenderer();
    ASSERT_NE(renderer, nullptr);
    // The camera at (0, 0, 10) looking down -z: modelview = translation by (0, 0, -10).
    Nimbara::Matrix4 view;
    // Sets one element and relies on a new matrix being the identity. A point at z = -10 lands at
    // -20 in eye space, which is a depth of 20.
    view(2, 3) = -10;
    context.GetCamera()->SetModelviewMatrix(view);
    Point ahead(Nimbara::Vector3(0, 0, -10));  // 20 ahead, 20 away
    // Eye-space z is 9 - 10 = -1, while the distance is sqrt(30 * 30 + 1 * 1), about 30.02. Being
    // nearest by depth and farthest by distance, it separates the two sort modes.
    Point aside(Nimbara::Vector3(30, 0, 9));   // 1 ahead, about 30 away
    Point nearby(Nimbara::Vector3(0, 0, 5));   // 5 ahead, 5 away

    // Submits in an order that matches neither expected result, so an unsorted list cannot pass.
    // The list is returned by value and is unaffected by the next clear.
    auto sortedOrder = [&] {
        renderer->ClearBlendedObjects();
        renderer->SubmitBlendedObject(&nearby);
        renderer->SubmitBlendedObject(&aside);
        renderer->SubmitBlendedObject(&ahead);
        renderer->SortBlendedObjects(context.GetCamera(), context.GetCamera(), &context);
        return renderer->GetBlendedObjects();
    };
    using Order = Nimbara::NbVector<Nimbara::Renderable*>;
    // By depth along the view axis, farthest first.
    EXPECT_EQ(sortedOrder(), (Order{&ahead, &nearby, &aside}));
    // By straight distance from the camera.
    context.SetSortByScreenDepth(false);
    // Distances of about 30, 20 and 5. The order checked before it came from the context's initial
    // setting, which is by depth.
    EXPECT_EQ(sortedOrder(), (Order{&aside, &ahead, &nearby}));
    // Without a sort camera the order stays as submitted.
    renderer->ClearBlendedObjects();
    // Nearest first, the reverse of what either sort mode would give, so any sorting would be
    // visible.
    renderer->SubmitBlendedObject(&nearby);
    renderer->SubmitBlendedObject(&ahead);
    renderer->SortBlendedObjects(context.GetCamera(), nullptr, &context);
    EXPECT_EQ(renderer->GetBlendedObjects(), (Order{&nearby, &ahead}));
    // The points are destroyed before the context and its renderer, so the list must not keep
    // pointers to them.
    renderer->ClearBlendedObjects();
}

}  // namespace
}  // namespace NimbaraTest
