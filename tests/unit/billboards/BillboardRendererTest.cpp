// The billboard renderer against the recording fake renderer: compiling queued quads into batches
// (index pattern, runs per vertex buffer, colours written into the vertices, reuse and pooling),
// the per-draw record, the indirect command list, the parameter buffer and the texture table.
#include "BillboardFixture.h"
#include "TempFolder.h"

#include <Nimbara/Configuration.h>

#include "billboards/BillboardRenderer.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderable.h"
#include "renderer/Renderer.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using Nimbara::BillboardIndirectParameters;
using Nimbara::BillboardQuad;
using Nimbara::BillboardRenderer;
using Nimbara::Color;
using Nimbara::QuadBatch;
using Nimbara::QuadBatches;
using Nimbara::VertexBuffer;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using Indices = std::vector<unsigned int>;

// Copies the batch's indices out while its buffer is locked, so the result stays usable after the
// unlock. A batch without an index buffer and a failed lock both give an empty list; the
// empty-queue case below compares against exactly that.
Indices IndicesOf(const QuadBatch& batch)
{
    Nimbara::IndexBuffer* buffer = batch.GetIndexBuffer();
    if (!buffer || !buffer->LockBuffer())
        return {};
    Indices indices(buffer->GetIndices(), buffer->GetIndices() + buffer->GetCount());
    buffer->UnlockBuffer();
    return indices;
}

// Reads one vertex back and keeps its colour. A failed read marks the test as failed but does not
// stop it; the colour then comes from the zero-initialised vertex.
Color ColorOf(VertexBuffer& buffer, int vertex)
{
    Nimbara::Vertex v{};
    EXPECT_TRUE(buffer.Get(vertex, &v, 1));
    return Color(v.r, v.g, v.b, v.a);
}

// A 2 x 2 uncompressed 32-bit TGA image.
std::string TinyTGA()
{
    // The 18 bytes are the TGA header. Its width and height are little-endian 16-bit fields, so
    // setting the low bytes at 12 and 14 is enough while the high bytes stay 0.
    std::string tga(18, '\0');
    tga[2] = 2;    // true colour
    tga[12] = 2;   // width
    tga[14] = 2;   // height
    tga[16] = 32;  // bits per pixel
    tga[17] = 8;   // eight alpha bits
    // Pixel data: 2 x 2 pixels of 4 bytes make 16 bytes.
    tga += std::string(16, '\x80');
    return tga;
}

// A translucent object that draws its batches indirectly, as a cloud does once they are prepared.
class IndirectCloud : public Nimbara::Renderable
{
public:
    // Both pointers are borrowed, not owned, so the batches have to outlive the cloud that draws
    // them.
    IndirectCloud(QuadBatches* cloudBatches, void* cloudTexture)
        : Renderable(false), batches(cloudBatches), texture(cloudTexture)
    {
    }
    Nimbara::Vector3 GetWorldPosition(Nimbara::ThreadCameraStreamData*) override { return {}; }
    void DrawBlendedObject(Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, const Nimbara::BillboardMatrix*,
                           const Nimbara::CameraPosition*, int, Nimbara::ThreadCameraStreamData* context) override
    {
        batches->Draw(texture, 1, nullptr, 0, nullptr, nullptr, true, context);
    }

private:
    QuadBatches* batches;
    void* texture;
};

// Gives the tests a context on the shared log and two vertex buffers of 16 vertices, room for four
// quads each. The buffers are built with that context, so a test that replaces it has to reset
// them first.
class BillboardRendererTest : public BillboardTest
{
protected:
    void SetUp() override
    {
        BillboardTest::SetUp();
        MakeContext(log);
        usage.createNow = true;
        bufferA = std::make_unique<VertexBuffer>(16, nullptr, context.get(), usage);
        bufferB = std::make_unique<VertexBuffer>(16, nullptr, context.get(), usage);
    }
    void TearDown() override
    {
        // The buffers were made with the context, so they are released before the base class tears
        // down.
        bufferA.reset();
        bufferB.reset();
        BillboardTest::TearDown();
    }
    // One compilation of `quads` (queue order), drawn at once or not.
    QuadBatches* Compile(const std::vector<BillboardQuad>& quads, bool drawNow, QuadBatches* reuse = nullptr)
    {
        // Runs the whole sequence: start, queue the quads in order, end. The fog flag that the
        // start receives by address goes back in at the end. The caller owns the returned batches
        // and deletes them; when `reuse` is given, the same object comes back, so it must be
        // deleted once.
        BillboardRenderer* renderer = context->GetBillboardRenderer();
        bool savedFog = false;
        // Just a non-null address to stand as the texture handle; the value of the int plays no
        // part.
        int texture = 0;
        renderer->StartBatchDraw(&texture, 1, nullptr, false, 0, nullptr, nullptr, &savedFog);
        for (const BillboardQuad& quad : quads)
            renderer->AddQuad(quad);
        return renderer->EndBatchDraw(0, savedFog, drawNow, reuse);
    }
    // `first` is the first of four consecutive vertices, so Quad(4, ...) covers vertices 4 to 7 of
    // the buffer.
    BillboardQuad Quad(int first, const Color& color, VertexBuffer* buffer) const
    {
        BillboardQuad quad;
        quad.firstVertex = first;
        quad.color = color;
        quad.vertexBuffer = buffer;
        return quad;
    }

    Nimbara::BufferUsage usage;
    std::unique_ptr<VertexBuffer> bufferA, bufferB;
};

// A quad starting at vertex k adds the indices k+3, k+3, k+2, k, k+1, k+1. The doubled ends join
// neighbouring quads of one strip through triangles without area: between quads 0 and 4 the strip
// runs 1, 1, 7, 7. Six indices per quad, an even number, also keep the winding the same from quad
// to quad.
TEST_F(BillboardRendererTest, QueuedQuadsBecomeOneStripPerRunOfAVertexBuffer)
{
    const Color red(1, 0, 0, 1), green(0, 1, 0, 0.5f), blue(0, 0, 1, 1);
    VertexBuffer* a = bufferA.get();
    VertexBuffer* b = bufferB.get();
    struct Case {
        const char* label;
        std::vector<BillboardQuad> quads;
        std::vector<VertexBuffer*> batchBuffers;
        std::vector<Indices> batchIndices;
    };
    // Runs are formed from neighbours in the queue only. In the alternating case buffer a
    // therefore gets two batches around b's; merging them would change the order in which the
    // blended quads are drawn.
    const Case cases[] = {
        {"two quads of one buffer", {Quad(0, red, a), Quad(4, green, a)}, {a}, {{3, 3, 2, 0, 1, 1, 7, 7, 6, 4, 5, 5}}},
        {"alternating buffers",
         {Quad(0, red, a), Quad(8, blue, b), Quad(4, green, a)},
         {a, b, a},
         {{3, 3, 2, 0, 1, 1}, {11, 11, 10, 8, 9, 9}, {7, 7, 6, 4, 5, 5}}},
        {"empty queue: one empty batch", {}, {nullptr}, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QuadBatches* batches = Compile(c.quads, false);
        ASSERT_NE(batches, nullptr);
        // Fatal on a mismatch, because the loop below indexes the batches by the expected count.
        ASSERT_EQ(batches->GetBatches().size(), c.batchBuffers.size());
        for (size_t i = 0; i < c.batchBuffers.size(); ++i) {
            EXPECT_EQ(batches->GetBatches()[i]->GetVertexBuffer(), c.batchBuffers[i]);
            EXPECT_EQ(IndicesOf(*batches->GetBatches()[i]), c.batchIndices[i]);
        }
        // Each quad's colour is in its four vertices.
        for (const BillboardQuad& quad : c.quads)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(ColorOf(*quad.vertexBuffer, quad.firstVertex + k), quad.color);
        // Compile hands over ownership, so the batches go before the next case compiles its own.
        delete batches;
    }
}

TEST_F(BillboardRendererTest, DrawingAtOnceDrawsEveryBatchAndReusedBatchesGiveTheirBuffersBack)
{
    // Drops the calls made by the set-up, so that the counts below belong to this compilation
    // alone.
    log.Clear();
    QuadBatches* batches = Compile({Quad(0, Color(1, 1, 1, 1), bufferA.get()), Quad(0, Color(), bufferB.get())}, true);
    ASSERT_NE(batches, nullptr);
    EXPECT_EQ(log.Count("DrawStrip"), 2u);
    // The second batch draws 6 indices from index 0 of the second index buffer; 16 is the vertex
    // count of bufferB.
    EXPECT_EQ(log.Last("DrawStrip")->args, (Args{"ib2", "0", "6", "16", "true", "ctx1"}));
    // Two strips but one DisableBlending: blending is ended once for the whole draw, not once per
    // batch.
    EXPECT_EQ(log.Count("DisableBlending"), 1u);
    EXPECT_EQ(log.Count("AllocateIndexBuffer"), 2u);

    // A recompilation into the same batches returns their index buffers to the pool and takes
    // them back from it (same size): no new renderer buffer.
    QuadBatches* again = Compile({Quad(4, Color(), bufferA.get()), Quad(4, Color(), bufferB.get())}, false, batches);
    EXPECT_EQ(again, batches);
    EXPECT_EQ(log.Count("AllocateIndexBuffer"), 2u);
    EXPECT_EQ(IndicesOf(*again->GetBatches()[1]), (Indices{7, 7, 6, 4, 5, 5}));
    // `again` and `batches` are the same object, so this one delete covers both. It also sends the
    // two index buffers back to the pool, as the next check shows.
    delete again;
    EXPECT_EQ(context->GetBillboardRenderer()->GetFreeIndexBuffers().size(), 2u);
    // A different size re-makes the oldest pooled buffer.
    QuadBatches* larger = Compile({Quad(0, Color(), bufferA.get()), Quad(4, Color(), bufferA.get())}, false);
    // Both quads share bufferA and make one batch of 2 x 6 = 12 indices. Neither pooled buffer of
    // 6 fits, so one is taken and allocated anew: allocations go from 2 to 3 and the pool falls
    // from 2 to 1.
    EXPECT_EQ(log.Count("AllocateIndexBuffer"), 3u);
    EXPECT_EQ(log.Last("AllocateIndexBuffer")->args[0], "12");
    EXPECT_EQ(context->GetBillboardRenderer()->GetFreeIndexBuffers().size(), 1u);
    // Deleted after the pool has been checked, since deleting batches returns their index buffers
    // to it.
    delete larger;
}

TEST_F(BillboardRendererTest, TheDrawRecordFollowsTheRendererAndTheSpinSettings)
{
    struct Case {
        const char* label;
        int type;
        bool spinEnabled;
        bool overrideDisabled;
        float flip;
        float noSpin;
    };
    // The no-spin value is 1 as soon as either condition holds: spin disabled in the parameters,
    // or the override setting on even though spin is enabled. The flip depends on the renderer
    // type alone.
    const Case cases[] = {
        {"OpenGL, spinning", 5, true, false, 1, 0},
        {"spin disabled", 5, false, false, 1, 1},
        {"override on, spin enabled", 5, true, true, 1, 1},
        {"Direct3D flips", 2, true, false, -1, 0},
    };
    // Each case needs a context of another renderer type, so the one from the set-up goes, after
    // the buffers that were made with it.
    bufferA.reset();
    bufferB.reset();
    context.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRendererLog caseLog;
        MakeContext(caseLog, c.type);
        Nimbara::BillboardRenderingParameters* parameters = context->GetBillboardRenderingParameters();
        parameters->SetSpinEnabled(c.spinEnabled);
        parameters->SetFogDensity(0.25);
        parameters->SetFadeStartTime(2000);
        // Clearing first keeps the override of one case out of the next: the last case expects it
        // off, right after a case that turned it on.
        Nimbara::Configuration::Clear();
        if (c.overrideDisabled)
            Nimbara::Configuration::Set("billboard-spin-enabled-override-disabled", "true");
        {
            // The inner scope destroys the batches before the context is reset at the end of the
            // case.
            QuadBatches batches;
            EXPECT_EQ(batches.GetSpinOverrideDisabled(), c.overrideDisabled);
            const BillboardIndirectParameters record = QuadBatches::MakeParameters(
                0.5, nullptr, 3000, nullptr, nullptr, batches.GetSpinOverrideDisabled(), context.get());
            EXPECT_EQ(std::vector<float>(record.flipAndFogDensity, record.flipAndFogDensity + 4),
                      (std::vector<float>{c.flip, 0.25f, c.flip, 1}));
            // The first value is the fade passed in. The last two are times divided by 1000: the
            // start time 2000 becomes 2 and the current time 3000 becomes 3.
            EXPECT_EQ(std::vector<float>(record.fade, record.fade + 4), (std::vector<float>{0.5f, 1, 2, 3}));
            EXPECT_EQ(record.spin[0], c.noSpin);
            EXPECT_EQ(std::vector<float>(record.billboardColor, record.billboardColor + 4),
                      (std::vector<float>{1, 1, 1, 0}));
        }
        context.reset();
    }
}

TEST_F(BillboardRendererTest, IndirectCommandsAndTheParameterBufferGrowOnlyAsFarAsNeeded)
{
    QuadBatches* batches = Compile({Quad(0, Color(), bufferA.get()), Quad(0, Color(), bufferB.get())}, false);
    ASSERT_NE(batches, nullptr);
    batches->PrepareIndirectDraw(context.get());
    EXPECT_TRUE(batches->IsIndirectDrawPrepared());
    ASSERT_EQ(batches->GetCommands().size(), 2u);
    // A reference into the batches' own list, so it is used up before the batches are prepared a
    // second time.
    const Nimbara::BindlessStripCommand& command = batches->GetCommands()[1];
    EXPECT_EQ(command.indexCount, 6u);
    EXPECT_EQ(command.instanceCount, 1u);
    // Lengths are in bytes: 6 indices x 4 = 24. A vertex has 12 floats, so 48 bytes, and the
    // buffer holds 16 of them. The second vertex stream is unused and has length 0.
    EXPECT_EQ(command.indexBuffer.length, 24u);
    EXPECT_EQ(command.vertexBuffers[0].length, 16u * 48u);
    EXPECT_EQ(command.vertexBuffers[1].length, 0u);
    // Two batches, each with an index buffer and a vertex buffer, make four resident buffers.
    EXPECT_EQ(log.Count("MakeBufferResident"), 4u);

    BillboardRenderer* renderer = context->GetBillboardRenderer();
    ASSERT_NE(renderer->GetParameterBuffer(), nullptr);
    EXPECT_EQ(std::string(renderer->GetParameterBuffer()->GetName()), "billboard_param_buffer");
    EXPECT_EQ(renderer->GetParameterBuffer()->GetType(), 0);
    // One record of 384 bytes for each of the two batches.
    EXPECT_EQ(renderer->GetParameterBuffer()->GetSize(nullptr), 2 * 384);
    // Preparing the same batches again needs no more room.
    batches->PrepareIndirectDraw(context.get());
    EXPECT_EQ(renderer->GetParameterBuffer()->GetSize(nullptr), 2 * 384);
    renderer->ReserveIndirectDraws(5);
    // The argument is a total and not an addition: the buffer ends at 5 records, not at 2 + 5.
    EXPECT_EQ(renderer->GetParameterBuffer()->GetSize(nullptr), 5 * 384);

    // Drawn indirectly outside a sorted run: the records are written and drawn in one call, then
    // the pending lists are empty.
    Nimbara::Configuration::Set("billboard-spin-enabled-override-disabled", "false");
    int texture = 0;
    log.Clear();
    // The lookup of the unknown texture prints a message, which is captured here and checked
    // below.
    testing::internal::CaptureStdout();
    batches->Draw(&texture, 1, nullptr, 0, nullptr, nullptr, true, context.get());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.Count("DrawMultiStrips"), 1u);
    EXPECT_TRUE(renderer->GetPendingCommands().empty());
    EXPECT_TRUE(renderer->GetPendingParameters().empty());
    // Without atlas images the table holds only null entries; the unknown texture takes index 0.
    EXPECT_NE(output.find("it == mapTexturesToIndex.end()\n"), std::string::npos);
    // Maps both records to read back what the draw wrote; index 1 is the record of the second
    // batch.
    const auto* written = static_cast<const BillboardIndirectParameters*>(
        renderer->GetParameterBuffer()->Map(0, 2 * 384, context->GetRenderer()->GetContext()));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written[1].fade[0], 1.0f);
    EXPECT_EQ(written[1].textureIndex[0], 0.0f);
    delete batches;
}

TEST_F(BillboardRendererTest, ARunOfMarkedCloudsIsDrawnWithOneMultiDraw)
{
    std::unique_ptr<QuadBatches> first(Compile({Quad(0, Color(), bufferA.get())}, false));
    // Two vertex buffers make two batches, so this object adds two commands where the first adds
    // one.
    std::unique_ptr<QuadBatches> second(
        Compile({Quad(4, Color(), bufferA.get()), Quad(0, Color(), bufferB.get())}, false));
    first->PrepareIndirectDraw(context.get());
    second->PrepareIndirectDraw(context.get());
    int textureA = 0, textureB = 0;
    // Declared after the batches they borrow, so they are destroyed before them. The third cloud
    // shares the first one's batches but is left unmarked, which shows that the mark decides the
    // grouping, not the batches.
    IndirectCloud one(first.get(), &textureA), two(second.get(), &textureB), three(first.get(), &textureA);
    one.SetMarked(true);
    two.SetMarked(true);
    Nimbara::Renderer* renderer = context->GetRenderer();
    renderer->SubmitBlendedObject(&one);
    renderer->SubmitBlendedObject(&two);
    renderer->SubmitBlendedObject(&three);  // not marked: ends no run of its own
    log.Clear();
    testing::internal::CaptureStdout();
    renderer->DrawBlendedObjects(true, false, nullptr, nullptr, nullptr, nullptr, nullptr, 1, context.get());
    // The output is dropped, but the capture must still be ended: GoogleTest allows one stdout
    // capture at a time.
    testing::internal::GetCapturedStdout();
    // The renderer was given pointers to the local clouds, so its list is emptied before they go
    // out of scope.
    renderer->ClearBlendedObjects();
    // One multi-draw for the run of the first two (3 commands), one for the third alone.
    std::vector<std::string> draws;
    // Constants sent by location and single strips are collected too, so that the comparison also
    // fails if a cloud falls back to drawing batch by batch.
    for (const NimbaraFake::FakeCall& call : log.calls)
        if (call.name == "DrawMultiStrips" || call.name == "SetConstantVector4AtLocation" || call.name == "DrawStrip")
            draws.push_back(call.name);
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawMultiStrips", "DrawMultiStrips"}));
    BillboardRenderer* billboards = context->GetBillboardRenderer();
    EXPECT_TRUE(billboards->GetPendingCommands().empty());
    // The buffer grew to the run's three records and no further.
    EXPECT_EQ(billboards->GetParameterBuffer()->GetSize(nullptr), 3 * 384);
}

TEST_F(BillboardRendererTest, TheTextureTableIsRebuiltWhenItsTexturesChange)
{
    TempFolder folder;
    for (const char* name : {"a.tga", "b.tga", "c.tga"})
        folder.Write(name, TinyTGA());
    loader.SetResourceDirPath(folder.Path().c_str());
    // The resource path now points at the temporary folder, so the renderer library directory is
    // named separately.
    loader.SetRendererLibraryDirPath((std::string(NIMBARA_FAKE_RESOURCE_DIR) + "gcc/x64/").c_str());
    Nimbara::TextureManager* textures = context->GetTextureManager();
    void* a = textures->GetAtlasTexture("a.tga");
    void* b = textures->GetAtlasTexture("b.tga");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    BillboardRenderer* renderer = context->GetBillboardRenderer();

    testing::internal::CaptureStdout();
    log.Clear();
    renderer->BuildTextureTable(textures);
    // Two atlas textures and the cloud atlas and wisp entries: 4 x 8 bytes.
    ASSERT_NE(renderer->GetTextureTable(), nullptr);
    EXPECT_EQ(renderer->GetTextureTable()->GetSize(nullptr), 32);
    EXPECT_EQ(std::string(renderer->GetTextureTable()->GetName()), "textures_buffer");
    EXPECT_EQ(renderer->GetTextureTable()->GetType(), 1);
    EXPECT_EQ(log.Last("CreateBuffer")->args, (Args{"textures_buffer", "1", "32", "usage(0,0,0,1,1,0)", "ctx1"}));
    // Entries 0 and 1 belong to the cloud atlas and the wisp, so loaded textures start at index 2
    // in the order they were requested.
    EXPECT_EQ(renderer->GetTextureIndex(a), 2);
    EXPECT_EQ(renderer->GetTextureIndex(b), 3);
    // Two resident calls for four entries: the null entries are left out.
    EXPECT_EQ(log.Count("MakeTextureAddressResident"), 2u);

    renderer->BuildTextureTable(textures);  // the same textures: kept as it is
    EXPECT_EQ(log.Count("CreateBuffer"), 1u);

    // Other textures at the same count: built again.
    textures->ReleaseAtlasTextures();
    // One good and one missing file again make two textures, so the table keeps its size of four
    // entries. A check of the count alone would miss the change; the textures themselves have to
    // be compared.
    void* c = textures->GetAtlasTexture("c.tga");
    void* missing = textures->GetAtlasTexture("missing.tga");
    renderer->BuildTextureTable(textures);
    EXPECT_EQ(log.Count("DestroyBuffer"), 1u);
    EXPECT_EQ(log.Count("CreateBuffer"), 2u);
    EXPECT_EQ(renderer->GetTextureIndex(c), 2);
    EXPECT_EQ(missing, nullptr);
    const std::string output = testing::internal::GetCapturedStdout();
    // The cloud atlas, the wisp (no images for them here) and the missing file have no texture.
    size_t nulls = 0;
    // Counts the messages by searching on from one past the last match. The first build reports 2
    // nulls, the rebuild 3 because the missing file keeps an entry, and the unchanged call in
    // between reports none.
    for (size_t at = output.find("textureHandle == 0!\n"); at != std::string::npos;
         at = output.find("textureHandle == 0!\n", at + 1))
        ++nulls;
    EXPECT_EQ(nulls, 2u + 3u);
    // A fresh billboard renderer destroys the old one's table; the new one has none yet.
    context->ResetBillboardRenderer();
    EXPECT_EQ(log.Count("DestroyBuffer"), 2u);
    // `renderer` still points at the replaced object, so the new one is fetched from the context.
    EXPECT_EQ(context->GetBillboardRenderer()->GetTextureTable(), nullptr);
    loader.SetResourceDirPath(NIMBARA_FAKE_RESOURCE_DIR);
}

}  // namespace
}  // namespace NimbaraTest
