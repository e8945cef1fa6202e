// Billboards, metaballs and their shared vertex buffers against the recording fake renderer: the
// two vertex encodings, sizing and fading, the sharing, counting and freeing of shared buffers, and
// drawing with and without native quads.
#include "BillboardFixture.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/Metaball.h"
#include "billboards/SharedVertexBuffer.h"
#include "core/Camera.h"
#include "renderer/IndexBuffer.h"

#include <cmath>
#include <string>
#include <vector>

using Nimbara::Billboard;
using Nimbara::BillboardBufferProvider;
using Nimbara::BillboardVertexAllocation;
using Nimbara::SharedVertexBuffer;
using Nimbara::Vector3f;
using Nimbara::Vertex;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

// Vertex components are floats written from float arithmetic: one float step at these magnitudes.
constexpr float kTolerance = 1e-5f;

struct Expected {
    float x, y, z, w, u, v, s, t;
};

void ExpectCorners(const std::array<Vertex, 4>& corners, const Expected (&expected)[4])
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(::testing::Message() << "corner " << i);
        const Vertex& c = corners[i];
        EXPECT_NEAR(c.x, expected[i].x, kTolerance);
        EXPECT_NEAR(c.y, expected[i].y, kTolerance);
        EXPECT_NEAR(c.z, expected[i].z, kTolerance);
        EXPECT_NEAR(c.w, expected[i].w, kTolerance);
        EXPECT_EQ(c.r, 1.0f);
        EXPECT_EQ(c.g, 1.0f);
        EXPECT_EQ(c.b, 1.0f);
        EXPECT_EQ(c.a, 1.0f);
        EXPECT_NEAR(c.u, expected[i].u, kTolerance);
        EXPECT_NEAR(c.v, expected[i].v, kTolerance);
        EXPECT_NEAR(c.s, expected[i].s, kTolerance);
        EXPECT_NEAR(c.t, expected[i].t, kTolerance);
    }
}

// A generator that hands out a fixed list of floats.
class ScriptedRandom : public Nimbara::RandomNumberGenerator
{
public:
    explicit ScriptedRandom(std::vector<float> values) : script(std::move(values)) {}
    float UniformRandomFloat() override { return script.at(next++); }
    double UniformRandomDouble() override { return UniformRandomFloat(); }
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int) override { return a; }
    void SetSeed(int) override {}

private:
    std::vector<float> script;
    size_t next = 0;
};

class Billboards : public BillboardTest
{
protected:
    void DrawWithAndWithoutQuads(FakeRendererLog& caseLog, bool nativeQuads);
};

TEST_F(Billboards, VerticesCarryTheFixedOrTheShaderEncoding)
{
    const float a = 0.5f;  // radians
    const float c = std::cos(a), s = std::sin(a);
    // Corner k = (sx, sy) * h turned by a: (sx h c - sy h s, sx h s + sy h c).
    auto turned = [&](float h, float sx, float sy) {
        return Expected{sx * h * c - sy * h * s, sx * h * s + sy * h * c, 0, 0, 0, 0, 0, 0};
    };
    auto fixed = [&](float h) {
        Expected e[4] = {turned(h, -1, 1), turned(h, -1, -1), turned(h, 1, -1), turned(h, 1, 1)};
        const float u[4] = {0, 0, 1, 1}, v[4] = {1, 0, 0, 1};
        for (int i = 0; i < 4; ++i) {
            e[i].z = e[i].w = e[i].s = e[i].t = 0;
            e[i].u = u[i];
            e[i].v = v[i];
        }
        return std::vector<Expected>(e, e + 4);
    };
    struct Case {
        const char* label;
        float spinRate;
        float size;
        bool shaderMode;
        bool place;  // SetWorldPosition (1, 2, 3) after Initialize
        std::vector<Expected> corners;
    };
    // Shader encoding at (1, 2, 3): u = half size (negative for a negative spin), v = -+spin, s = +-angle.
    const std::vector<Expected> shaderPositive = {{1, 2, 3, 0, 2, -0.25f, a, 0},
                                                  {1, 2, 3, 0, 2, -0.25f, -a, 0},
                                                  {1, 2, 3, 0, 2, 0.25f, -a, 0},
                                                  {1, 2, 3, 0, 2, 0.25f, a, 0}};
    const std::vector<Expected> shaderNegative = {{1, 2, 3, 0, -2, -0.25f, a, 0},
                                                  {1, 2, 3, 0, -2, -0.25f, -a, 0},
                                                  {1, 2, 3, 0, -2, 0.25f, -a, 0},
                                                  {1, 2, 3, 0, -2, 0.25f, a, 0}};
    // Before the position arrives, u is only a marker: 1 when half size x spin rate exceeds 1.
    const std::vector<Expected> shaderUnplaced = {{0, 0, 0, 0, -1, -0.25f, a, 0},
                                                  {0, 0, 0, 0, -1, -0.25f, -a, 0},
                                                  {0, 0, 0, 0, -1, 0.25f, -a, 0},
                                                  {0, 0, 0, 0, -1, 0.25f, a, 0}};
    const std::vector<Expected> shaderHalfSizeZero = {{1, 2, 3, 0, 0, -0.25f, a, 0},
                                                      {1, 2, 3, 0, 0, -0.25f, -a, 0},
                                                      {1, 2, 3, 0, 0, 0.25f, -a, 0},
                                                      {1, 2, 3, 0, 0, 0.25f, a, 0}};
    const Case cases[] = {
        {"fixed, sized", 0.25f, 4, false, false, fixed(2)},
        {"fixed, size 0: unit quad", 0.25f, 0, false, false, fixed(0.5f)},
        {"fixed ignores the position", 0.25f, 4, false, true, fixed(2)},
        {"shader, size 0: the unit quad still", 0.25f, 0, true, false, fixed(0.5f)},
        {"shader, size 0, placed: half size 0", 0.25f, 0, true, true, shaderHalfSizeZero},
        {"shader, unplaced", 0.25f, 4, true, false, shaderUnplaced},
        {"shader, placed", 0.25f, 4, true, true, shaderPositive},
        {"shader, negative spin", -0.25f, 4, true, true, shaderNegative},
    };
    FakeRendererLog& caseLog = log;
    MakeContext(caseLog);
    BillboardBufferProvider provider(context.get());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        BillboardVertexAllocation allocation;
        ASSERT_TRUE(provider.CreateObject(allocation));
        Billboard billboard;
        billboard.Initialize(a, k.spinRate, k.size, k.shaderMode, allocation);
        if (k.place)
            billboard.SetWorldPosition(Vector3f(1, 2, 3));
        Expected expected[4];
        std::copy(k.corners.begin(), k.corners.end(), expected);
        ExpectCorners(Corners(billboard), expected);
    }
}

TEST_F(Billboards, AngularSizeAndFadeRateRewriteTheQuad)
{
    FakeRendererLog& caseLog = log;
    MakeContext(caseLog);
    BillboardBufferProvider provider(context.get());
    // (3, 4, 0) is 5 from the origin: 90 degrees make 2 tan(45 degrees) x 5 = 10.
    for (bool shaderMode : {false, true}) {
        SCOPED_TRACE(shaderMode ? "shader" : "fixed");
        BillboardVertexAllocation allocation;
        ASSERT_TRUE(provider.CreateObject(allocation));
        Billboard billboard;
        billboard.Initialize(0.5f, 0.25f, 1, shaderMode, allocation);
        billboard.SetWorldPosition(Vector3f(3, 4, 0));
        billboard.SetAngularSize(90);
        const std::array<Vertex, 4> corners = Corners(billboard);
        if (shaderMode) {
            EXPECT_NEAR(billboard.GetHalfSize(), 5.0f, kTolerance);
            EXPECT_NEAR(corners[0].u, 5.0f, kTolerance);
        } else {
            // The fixed corners are set to +-5 without turning; the half size field stays.
            EXPECT_NEAR(corners[0].x, -5.0f, kTolerance);
            EXPECT_NEAR(corners[0].y, 5.0f, kTolerance);
            EXPECT_NEAR(corners[2].x, 5.0f, kTolerance);
            EXPECT_NEAR(corners[2].y, -5.0f, kTolerance);
            EXPECT_NEAR(billboard.GetHalfSize(), 0.5f, kTolerance);
        }

        caseLog.Clear();
        billboard.SetFadeRate(0.75f);
        EXPECT_EQ(billboard.GetFadeRate(), shaderMode ? 0.75f : 0.0f);
        EXPECT_EQ(caseLog.Count("UpdateVertexBuffer"), shaderMode ? 1u : 0u);
        EXPECT_EQ(Corners(billboard)[3].t, shaderMode ? 0.75f : 0.0f);
        caseLog.Clear();
        billboard.SetFadeRate(billboard.GetFadeRate());  // unchanged: nothing is written
        EXPECT_EQ(caseLog.Count("UpdateVertexBuffer"), 0u);
    }
}

TEST_F(Billboards, ScreenSizeSpansThatManyPixelsAtTheBillboardsDistance)
{
    // A 800 x 400 viewport with a vertical field of view of 1 radian; the camera at the origin.
    log.viewport[2] = 800;
    log.viewport[3] = 400;
    log.fieldOfView = 1.0;
    MakeContext(log);
    context->GetRenderer()->FrameStarted(context->GetRendererContext());
    BillboardBufferProvider provider(context.get());
    BillboardVertexAllocation allocation;
    ASSERT_TRUE(provider.CreateObject(allocation));
    Billboard billboard;
    billboard.Initialize(0, 0, 1, true, allocation);
    billboard.SetWorldPosition(Vector3f(0, 30, 40));
    // The viewport's height in pixels spans the whole view vertically: 2 x 50 x tan(0.5); the
    // horizontal field of view gives the same size per pixel across.
    const double visibleHeight = 2 * 50 * std::tan(0.5);
    struct Case {
        double pixels, size;
    };
    for (const Case& c : {Case{400, visibleHeight}, Case{800, 2 * visibleHeight}, Case{4, visibleHeight / 100}}) {
        billboard.SetScreenSize(c.pixels, context.get());
        EXPECT_NEAR(billboard.GetHalfSize(), c.size / 2, 1e-4) << c.pixels;
    }
    // Without the context nothing changes.
    billboard.SetScreenSize(1, nullptr);
    EXPECT_NEAR(billboard.GetHalfSize(), visibleHeight / 200, 1e-4);
}

TEST_F(Billboards, RandomSpinAvoidsZeroAngleAndSpin)
{
    struct Case {
        float first, second, maxSpin;
        float angle, spinRate;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f, 0.5f * 2 * 3.14159265f, 1e-6f},  // maxSpin 0: the spin 0 becomes 1e-6
        {0.0f, 1.0f, 2.0f, 1e-6f, 2.0f},                    // angle 0 becomes 1e-6
        {0.25f, 0.0f, 2.0f, 0.25f * 2 * 3.14159265f, -2.0f},
    };
    for (const Case& c : cases) {
        ScriptedRandom random({c.first, c.second});
        float angle = -1, spinRate = -1;
        Nimbara::RandomSpin(random, c.maxSpin, angle, spinRate);
        EXPECT_FLOAT_EQ(angle, c.angle);
        EXPECT_FLOAT_EQ(spinRate, c.spinRate);
    }
}

TEST_F(Billboards, AFullBufferOpensANewOneAndTheLastBillboardFreesIt)
{
    FakeRendererLog& caseLog = log;
    MakeContext(caseLog);
    const int liveBefore = SharedVertexBuffer::GetLiveCount();
    {
        BillboardBufferProvider provider(context.get());
        // 10,000 vertices hold 2,499 quads: the reservation that would reach the capacity fails.
        std::vector<Billboard*> billboards;
        for (int i = 0; i < 2500; ++i) {
            BillboardVertexAllocation allocation;
            ASSERT_TRUE(provider.CreateObject(allocation));
            auto* billboard = new Billboard;
            billboard->Initialize(1e-6f, 1e-6f, 1, false, allocation);
            billboards.push_back(billboard);
        }
        ASSERT_EQ(provider.GetBuffers().size(), 2u);
        SharedVertexBuffer* first = provider.GetBuffers()[0];
        EXPECT_EQ(billboards[0]->GetSharedVertexBuffer(), first);
        EXPECT_EQ(billboards[2498]->GetSharedVertexBuffer(), first);
        EXPECT_EQ(billboards[2498]->GetFirstVertex(), 9992);
        EXPECT_EQ(billboards[2499]->GetSharedVertexBuffer(), provider.GetBuffers()[1]);
        EXPECT_EQ(billboards[2499]->GetFirstVertex(), 0);
        EXPECT_EQ(first->GetReferenceCount(), 2499);
        EXPECT_EQ(first->GetUsedVertices(), 9996);
        EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore + 2);

        // The first buffer goes with its last billboard and leaves the provider's list.
        for (int i = 0; i < 2499; ++i)
            delete billboards[i];
        EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore + 1);
        ASSERT_EQ(provider.GetBuffers().size(), 1u);
        EXPECT_EQ(provider.GetBuffers()[0], billboards[2499]->GetSharedVertexBuffer());
        delete billboards[2499];
        EXPECT_TRUE(provider.GetBuffers().empty());
        EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore);
        EXPECT_EQ(caseLog.Count("AllocateVertexBuffer"), caseLog.Count("ReleaseVertexBuffer"));

        // A slot no billboard took: the provider frees its buffer at the end.
        BillboardVertexAllocation unused;
        ASSERT_TRUE(provider.CreateObject(unused));
        EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore + 1);
    }
    EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore);
    EXPECT_EQ(caseLog.Count("AllocateVertexBuffer"), caseLog.Count("ReleaseVertexBuffer"));
}

// A block of slots is one run of one buffer: in the first listed buffer with room for all of it,
// else in a new buffer, sized for the block when it is larger than the default capacity. Counts of
// 0, below 0 or beyond the largest block are refused and leave the allocation empty.
TEST_F(Billboards, BlocksOfSlotsAreOneRunOfOneBuffer)
{
    MakeContext(log);
    BillboardBufferProvider provider(context.get());
    struct Refused {
        int quads;
    } refused[] = {{0}, {-4}, {BillboardBufferProvider::kLargestBlockQuads + 1}};
    for (const Refused& r : refused) {
        BillboardVertexAllocation allocation{7, reinterpret_cast<SharedVertexBuffer*>(&provider)};
        EXPECT_FALSE(provider.ReserveBlock(r.quads, allocation)) << r.quads;
        EXPECT_EQ(allocation.firstVertex, -1);
        EXPECT_EQ(allocation.buffer, nullptr);
    }
    EXPECT_TRUE(provider.GetBuffers().empty());

    BillboardVertexAllocation small, large, fits;
    ASSERT_TRUE(provider.ReserveBlock(2000, small));  // 8,000 of the first buffer's 10,000
    EXPECT_EQ(small.firstVertex, 0);
    ASSERT_TRUE(provider.ReserveBlock(3000, large));  // larger than any default buffer
    ASSERT_EQ(provider.GetBuffers().size(), 2u);
    EXPECT_EQ(large.buffer, provider.GetBuffers()[1]);
    EXPECT_EQ(large.firstVertex, 0);
    EXPECT_GT(large.buffer->GetCapacity(), 12000);
    ASSERT_TRUE(provider.ReserveBlock(400, fits));  // back into the room left in the first
    EXPECT_EQ(fits.buffer, small.buffer);
    EXPECT_EQ(fits.firstVertex, 8000);
    EXPECT_EQ(provider.GetBuffers().size(), 2u);
}

TEST_F(Billboards, SharedBuffersCountAndNameThemselves)
{
    struct Case {
        int type;
        bool names;
        int capacity;
        std::string vertexName;
    };
    const Case cases[] = {
        {5, false, 10000, "null"},
        {5, true, 10000, "Billboard::SharedVertexBuffer::VertexBuffer"},
        {7, false, 1000000, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        Nimbara::Configuration::Clear();
        if (c.names)
            Nimbara::Configuration::Set("enable-renderer-object-names", "yes");
        FakeRendererLog caseLog;
        MakeContext(caseLog, c.type);
        context->SetLogThreshold(0);
        testing::internal::CaptureStdout();
        {
            SharedVertexBuffer* buffer = new SharedVertexBuffer(context.get());
            EXPECT_EQ(buffer->GetCapacity(), c.capacity);
            BillboardVertexAllocation allocation;
            EXPECT_TRUE(buffer->Reserve(4, allocation));
            EXPECT_EQ(allocation.buffer, buffer);
            EXPECT_EQ(allocation.firstVertex, 0);
            ASSERT_NE(caseLog.Last("AllocateVertexBuffer"), nullptr);
            EXPECT_EQ(caseLog.Last("AllocateVertexBuffer")->args,
                      (Args{std::to_string(c.capacity), c.vertexName, "usage(1,1,0,0,1,0)", "ctx1"}));
            buffer->AddReference();
            buffer->RemoveReference();
        }
        const std::string output = testing::internal::GetCapturedStdout();
        const int live = SharedVertexBuffer::GetLiveCount();
        EXPECT_NE(output.find("(c): Num of Shared Vertex Buffers: " + std::to_string(live + 1) + "\n"),
                  std::string::npos);
        EXPECT_NE(output.find("(d): Num of Shared Vertex Buffers: " + std::to_string(live) + "\n"), std::string::npos);
        context.reset();
    }
}

TEST_F(Billboards, WithoutNativeQuadsBuffersHoldQuadStripsAndBillboardsDrawStrips)
{
    for (bool nativeQuads : {true, false}) {
        SCOPED_TRACE(nativeQuads ? "native quads" : "index buffer");
        FakeRendererLog caseLog;
        MakeContext(caseLog, 5, nativeQuads);
        DrawWithAndWithoutQuads(caseLog, nativeQuads);
        context.reset();
    }
}

void Billboards::DrawWithAndWithoutQuads(FakeRendererLog& caseLog, bool nativeQuads)
{
    {
        BillboardBufferProvider provider(context.get());
        BillboardVertexAllocation first, second;
        ASSERT_TRUE(provider.CreateObject(first));
        ASSERT_TRUE(provider.CreateObject(second));
        Billboard billboard;
        billboard.Initialize(1e-6f, 1e-6f, 2, false, second);
        billboard.SetWorldPosition(Vector3f(0, 0, -10));
        Nimbara::IndexBuffer* indices = second.buffer->GetIndexBuffer();
        EXPECT_EQ(indices != nullptr, !nativeQuads);
        if (indices) {
            // Quad k is the strip k + 3, k, k + 2, k + 1.
            std::vector<unsigned int> head(8);
            ASSERT_TRUE(indices->LockBuffer());
            std::copy(indices->GetIndices(), indices->GetIndices() + 8, head.begin());
            const unsigned int last = indices->GetIndices()[9999];
            indices->UnlockBuffer();
            EXPECT_EQ(head, (std::vector<unsigned int>{3, 0, 2, 1, 7, 4, 6, 5}));
            EXPECT_EQ(last, 9997u);
        }

        Nimbara::Camera camera(true);
        const Nimbara::BillboardMatrix orientation{Nimbara::Matrix4()};
        caseLog.Clear();
        EXPECT_FALSE(billboard.Draw(nullptr, 0, 1, nullptr, false, 0, &camera, &orientation, context.get(), false));
        EXPECT_TRUE(caseLog.calls.empty());
        int texture = 0;
        void* handle = &texture;  // any non-null texture handle
        // No billboard shader file in the fake: the quad is drawn with the modelview.
        caseLog.missingShaderFiles.insert("Shaders/Billboard.cg");
        EXPECT_TRUE(billboard.Draw(handle, 0, 1, nullptr, false, 0, &camera, &orientation, context.get(), false));
        if (nativeQuads) {
            ASSERT_NE(caseLog.Last("DrawQuads"), nullptr);
            EXPECT_EQ(caseLog.Last("DrawQuads")->args, (Args{"4", "4", "ctx1"}));
            EXPECT_EQ(caseLog.Count("DrawStrip"), 0u);
        } else {
            ASSERT_NE(caseLog.Last("DrawStrip"), nullptr);
            EXPECT_EQ(caseLog.Last("DrawStrip")->args, (Args{"ib1", "4", "4", "10000", "true", "ctx1"}));
            EXPECT_EQ(caseLog.Count("DrawQuads"), 0u);
        }
        // The modelview is the camera's, moved to the billboard and turned by the orientation,
        // then the camera's again.
        std::vector<double> placed(16, 0.0);
        placed[0] = placed[5] = placed[10] = placed[15] = 1;
        placed[11] = -10;
        const std::vector<double> cameraModelview(camera.GetModelviewMatrix().elem,
                                                  camera.GetModelviewMatrix().elem + 16);
        std::vector<std::vector<double>> modelviews;
        for (const NimbaraFake::FakeCall& call : caseLog.calls) {
            if (call.name == "SetModelviewMatrix")
                modelviews.push_back(call.values);
        }
        EXPECT_EQ(modelviews, (std::vector<std::vector<double>>{placed, cameraModelview}));
        EXPECT_EQ(caseLog.Last("DisableTexture")->args[0], "0");
    }
}

TEST_F(Billboards, AFailedReservationLeavesNothingToWriteOrDraw)
{
    FakeRendererLog& caseLog = log;
    MakeContext(caseLog, 5, false);
    caseLog.failing.insert("LockIndexBuffer");
    const int liveBefore = SharedVertexBuffer::GetLiveCount();
    {
        BillboardBufferProvider provider(context.get());
        BillboardVertexAllocation allocation;
        EXPECT_FALSE(provider.CreateObject(allocation));
        EXPECT_EQ(allocation.firstVertex, -1);
        EXPECT_EQ(allocation.buffer, nullptr);
        Billboard billboard;
        caseLog.Clear();
        billboard.Initialize(1e-6f, 1e-6f, 1, true, allocation);
        billboard.SetWorldPosition(Vector3f(1, 2, 3));
        billboard.SetAngularSize(1);
        EXPECT_EQ(caseLog.Count("UpdateVertexBuffer"), 0u);
        int texture = 0;
        EXPECT_FALSE(billboard.Draw(&texture, 0, 1, nullptr, false, 0, nullptr, nullptr, context.get(), false));
        EXPECT_FALSE(billboard.DrawInBatch(true, nullptr, nullptr, context.get()));
        // Only the first buffer is kept for a later try; the second one made for this call is gone.
        EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore + 1);
    }
    EXPECT_EQ(SharedVertexBuffer::GetLiveCount(), liveBefore);
    EXPECT_EQ(caseLog.Count("AllocateIndexBuffer"), caseLog.Count("ReleaseIndexBuffer"));
}

TEST_F(Billboards, MetaballColourAndAlphaAreLimited)
{
    MakeContext(log);
    BillboardBufferProvider provider(context.get());
    BillboardVertexAllocation allocation;
    ASSERT_TRUE(provider.CreateObject(allocation));
    Nimbara::Metaball metaball;
    metaball.InitializeMetaball(3, 0.5f, 9, 1e-6f, 1e-6f, true, false, allocation);
    EXPECT_EQ(metaball.GetAtlasCell(), 9);
    EXPECT_FLOAT_EQ(metaball.GetRadius(), 3);
    EXPECT_FLOAT_EQ(metaball.GetSpinLimit(), 0.5f);
    metaball.SetWorldPosition(Vector3f(0, 0, 0));
    EXPECT_FLOAT_EQ(Corners(metaball)[0].u, 3);  // size 2 x radius
    EXPECT_FLOAT_EQ(Corners(metaball)[0].w, 9);

    metaball.SetAlpha(1.5);
    EXPECT_EQ(metaball.GetMetaballColor().a, 1.0f);
    metaball.SetAlpha(0.25);
    EXPECT_EQ(metaball.GetMetaballColor().a, 0.25f);
    // The stored colour is clamped first, then the new red, green and blue are taken as given.
    metaball.SetMetaballColor(Nimbara::Color(2, 0.5f, -1, 7), false);
    EXPECT_EQ(metaball.GetMetaballColor(), Nimbara::Color(2, 0.5f, -1, 0.25f));
    metaball.SetMetaballColor(Nimbara::Color(0.5f, 0.5f, 0.5f), false);
    EXPECT_EQ(metaball.GetMetaballColor(), Nimbara::Color(0.5f, 0.5f, 0.5f, 0.25f));
}

}  // namespace
}  // namespace NimbaraTest
