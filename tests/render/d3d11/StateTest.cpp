// The state tables and the exports that pick from them, SetDefaultState, and the pipeline snapshot.
#include "D3D11Fixture.h"

namespace {

using namespace Nimbara;
using NimbaraTest::D3D11RendererTest;

// Fixture that starts the renderer before each test and reads back what it bound. The Bound
// helpers ask the immediate context for the current state object, copy its description and drop
// the reference that the getter added, so a test compares plain values and has nothing to release.
class D3D11State : public D3D11RendererTest
{
protected:
    void SetUp() override
    {
        D3D11RendererTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // started renderer without checking it again.
        ASSERT_NE(Start(), nullptr);
    }
    // Returns a zeroed description when no blend state is bound, without failing the test, because
    // an unbound state is legal in D3D11. The caller then sees BlendEnable as FALSE. The factor
    // and the mask are optional; when they are left out, the values land in locals and are
    // dropped.
    D3D11_BLEND_DESC BoundBlend(FLOAT* factor = nullptr, UINT* mask = nullptr)
    {
        ID3D11BlendState* state = nullptr;
        FLOAT ignored[4];
        UINT ignoredMask;
        Immediate()->OMGetBlendState(&state, factor ? factor : ignored, mask ? mask : &ignoredMask);
        D3D11_BLEND_DESC desc = {};
        if (state) {
            state->GetDesc(&desc);
            // OMGetBlendState adds a reference. GetDesc has already copied the fields, so the
            // object can go before the description is returned.
            state->Release();
        }
        return desc;
    }
    // Unlike BoundBlend this expects a bound object. With none it records a failure and still
    // returns a zeroed description, so the caller runs on; its DepthFunc of 0 equals no D3D11
    // comparison, as these start at 1 with NEVER.
    D3D11_DEPTH_STENCIL_DESC BoundDepth(UINT* reference = nullptr)
    {
        ID3D11DepthStencilState* state = nullptr;
        UINT ignored;
        Immediate()->OMGetDepthStencilState(&state, reference ? reference : &ignored);
        D3D11_DEPTH_STENCIL_DESC desc = {};
        EXPECT_NE(state, nullptr);
        if (state) {
            state->GetDesc(&desc);
            state->Release();
        }
        return desc;
    }
    // Works as BoundDepth does: a missing state is a test failure, yet the caller gets a zeroed
    // description instead of a crash.
    D3D11_RASTERIZER_DESC BoundRasterizer()
    {
        ID3D11RasterizerState* state = nullptr;
        Immediate()->RSGetState(&state);
        D3D11_RASTERIZER_DESC desc = {};
        EXPECT_NE(state, nullptr);
        if (state) {
            state->GetDesc(&desc);
            state->Release();
        }
        return desc;
    }
};

// Binds all 11 x 11 pairs and checks the description that ends up on the context. With s = 2 and d
// = 4, for example, the colour factors are SRC_COLOR and SRC_ALPHA, while the alpha factors are
// ONE and SRC_ALPHA.
TEST_F(D3D11State, TheBlendTableMapsEveryPairOfCodes)
{
    // Code -> factor; the alpha factors of colour codes become ONE (source) and ZERO (destination).
    const D3D11_BLEND factor[11] = {D3D11_BLEND_ZERO,         D3D11_BLEND_ONE,
                                    D3D11_BLEND_SRC_COLOR,    D3D11_BLEND_INV_SRC_COLOR,
                                    D3D11_BLEND_SRC_ALPHA,    D3D11_BLEND_INV_SRC_ALPHA,
                                    D3D11_BLEND_DEST_COLOR,   D3D11_BLEND_INV_DEST_COLOR,
                                    D3D11_BLEND_DEST_ALPHA,   D3D11_BLEND_INV_DEST_ALPHA,
                                    D3D11_BLEND_SRC_ALPHA_SAT};
    // D3D11 does not accept colour factors in the alpha slots, so codes 2, 3, 6 and 7 need a
    // substitute. The other seven codes use the same factor for alpha as for colour.
    const D3D11_BLEND sourceAlpha[11] = {
        D3D11_BLEND_ZERO,          D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_ONE,        D3D11_BLEND_SRC_ALPHA,
        D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA,
        D3D11_BLEND_SRC_ALPHA_SAT};
    // Differs from the source table just at codes 2, 3, 6 and 7, which give ZERO here instead of
    // ONE. One shared alpha table could therefore not serve both sides.
    const D3D11_BLEND destinationAlpha[11] = {
        D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,          D3D11_BLEND_ZERO,
        D3D11_BLEND_ZERO,           D3D11_BLEND_SRC_ALPHA,    D3D11_BLEND_INV_SRC_ALPHA,
        D3D11_BLEND_ZERO,           D3D11_BLEND_ZERO,         D3D11_BLEND_DEST_ALPHA,
        D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT};
    for (int s = 0; s < 11; ++s) {
        for (int d = 0; d < 11; ++d) {
            EXPECT_FALSE(EnableBlending(s, d, record)) << "the export reports false by design";
            // The factor and the mask start at values that the checks below would reject, so a
            // getter that wrote nothing could not pass.
            FLOAT blendFactor[4] = {9, 9, 9, 9};
            UINT mask = 0;
            const D3D11_BLEND_DESC desc = BoundBlend(blendFactor, &mask);
            const D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
            EXPECT_TRUE(target.BlendEnable);
            EXPECT_FALSE(desc.IndependentBlendEnable);
            EXPECT_FALSE(desc.AlphaToCoverageEnable);
            EXPECT_EQ(target.SrcBlend, factor[s]) << s << "," << d;
            EXPECT_EQ(target.DestBlend, factor[d]) << s << "," << d;
            EXPECT_EQ(target.SrcBlendAlpha, sourceAlpha[s]) << s << "," << d;
            EXPECT_EQ(target.DestBlendAlpha, destinationAlpha[d]) << s << "," << d;
            EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_ADD);
            EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_ADD);
            EXPECT_EQ(target.RenderTargetWriteMask, 0xF);
            EXPECT_EQ(blendFactor[0] + blendFactor[1] + blendFactor[2] + blendFactor[3], 0.0f);
            EXPECT_EQ(mask, 0xFFFFFFFFu);
        }
    }
    DisableBlending(record);
    // Starts as a non-null marker so that the null found afterwards must have been written by the
    // getter. The marker is never dereferenced. After DisableBlending no blend object is bound at
    // all, as opposed to one with blending switched off.
    ID3D11BlendState* none = reinterpret_cast<ID3D11BlendState*>(1);
    FLOAT blendFactor[4];
    UINT mask;
    Immediate()->OMGetBlendState(&none, blendFactor, &mask);
    EXPECT_EQ(none, nullptr);
}

TEST_F(D3D11State, DepthExportsPickTheirTableEntry)
{
    // The eight rows are all the combinations of three switches. Each row sets all three, so no
    // row depends on what the one before it left behind.
    const struct {
        bool reads, writes, reverse;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, false},
                 {false, false, true},  {false, true, true},  {true, false, true},  {true, true, true}};
    for (const auto& c : cases) {
        // The binding is read after the third call, so it has to reflect the two earlier switches
        // as well. A call that bound a state from its own switch alone would fail in some row.
        EXPECT_TRUE(SetReverseZ(c.reverse, record));
        EXPECT_TRUE(EnableDepthWrites(c.writes, record));
        EXPECT_TRUE(EnableDepthReads(c.reads, record));
        UINT reference = 99;
        const D3D11_DEPTH_STENCIL_DESC desc = BoundDepth(&reference);
        EXPECT_EQ(desc.DepthEnable != FALSE, c.reads);
        EXPECT_EQ(desc.DepthWriteMask, c.writes ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO);
        // With reverse depth, nearer points have larger values, hence GREATER_EQUAL. The function
        // and the write mask are compared even in rows with reads off, where the hardware ignores
        // them, because the whole description of the entry is under test.
        EXPECT_EQ(desc.DepthFunc, c.reverse ? D3D11_COMPARISON_GREATER_EQUAL : D3D11_COMPARISON_LESS_EQUAL);
        EXPECT_FALSE(desc.StencilEnable);
        // The stencil fields are filled in although the stencil test is off in all the entries, so
        // a change to them shows up here and not in a rendered picture.
        EXPECT_EQ(desc.StencilReadMask, 0xFF);
        EXPECT_EQ(desc.FrontFace.StencilPassOp, D3D11_STENCIL_OP_REPLACE);
        EXPECT_EQ(desc.BackFace.StencilFunc, D3D11_COMPARISON_ALWAYS);
        EXPECT_EQ(reference, 0u);
    }
    // With reverse depth on, the default state takes entry 7 and turns both switches on.
    EXPECT_TRUE(SetDefaultState(record));
    // The loop ends on the row with all three switches on. GREATER_EQUAL after SetDefaultState
    // shows that the default state follows the chosen depth direction and does not fall back to
    // LESS_EQUAL.
    const D3D11_DEPTH_STENCIL_DESC desc = BoundDepth();
    EXPECT_TRUE(desc.DepthEnable);
    EXPECT_EQ(desc.DepthFunc, D3D11_COMPARISON_GREATER_EQUAL);
    EXPECT_TRUE(static_cast<D3D11::D3D11Context*>(record)->depthWrites);
}

// The clockwise flag is only stored when it is set; the rasterizer state that matches it is bound
// by the next EnableBackfaceCulling(true). The steps below check the old binding, the flag change,
// and the new binding in that order.
TEST_F(D3D11State, CullingFollowsTheClockwiseFlagWhenItIsBound)
{
    EXPECT_TRUE(EnableBackfaceCulling(true, record));
    D3D11_RASTERIZER_DESC desc = BoundRasterizer();
    EXPECT_EQ(desc.CullMode, D3D11_CULL_BACK);
    // With CULL_BACK and counter-clockwise faces as the front, the faces that disappear are the
    // clockwise ones.
    EXPECT_TRUE(desc.FrontCounterClockwise) << "clockwise faces are culled by default";
    EXPECT_TRUE(desc.DepthClipEnable && desc.MultisampleEnable && desc.AntialiasedLineEnable);
    EXPECT_FALSE(desc.ScissorEnable);
    EXPECT_TRUE(BackfaceCullClockwise(false, record));
    EXPECT_TRUE(BoundRasterizer().FrontCounterClockwise) << "nothing re-bound";
    EXPECT_TRUE(EnableBackfaceCulling(true, record));
    EXPECT_FALSE(BoundRasterizer().FrontCounterClockwise);
    // Switching culling off binds a state with CULL_NONE, not a null state, which BoundRasterizer
    // would report as a failure.
    EXPECT_TRUE(EnableBackfaceCulling(false, record));
    EXPECT_EQ(BoundRasterizer().CullMode, D3D11_CULL_NONE);
    // Puts the flag back to the value with which the test found it.
    BackfaceCullClockwise(true, record);
}

TEST_F(D3D11State, PopOnAnEmptyStackReportsFalseAndBindsNothing)
{
    // Binds a depth state other than the default one first. A pop that wrongly bound the default
    // state would then change the pointer.
    EnableDepthWrites(false, record);
    ID3D11DepthStencilState* before = nullptr;
    UINT reference;
    Immediate()->OMGetDepthStencilState(&before, &reference);
    EXPECT_FALSE(PopAllState(record));
    ID3D11DepthStencilState* after = nullptr;
    Immediate()->OMGetDepthStencilState(&after, &reference);
    // The pointers are compared while both references are held, so neither address can have been
    // reused for another object.
    EXPECT_EQ(before, after);
    before->Release();
    after->Release();
}

// A host pipeline with an object in every slot the snapshot covers.
struct HostPipeline {
    // Holds one owned reference per entry, the one that the create call returned. Keeping the same
    // object twice would release it twice.
    std::vector<IUnknown*> objects;
    // Takes over the caller's reference without adding one, and returns the pointer with its type
    // so that a creation can be wrapped in a single expression.
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // Also runs when an ASSERT leaves the test early. The order of release does not matter,
    // because a view holds its own reference to its resource.
    ~HostPipeline()
    {
        for (IUnknown* object : objects)
            object->Release();
    }
};

// Fills the pipeline with the host's objects, notes their reference counts, pushes, disturbs
// everything and pops. Then it checks the counts, and after that reads the slots back. Equal
// counts show that the snapshot gave back the references it took; the read-back shows that the
// right objects returned to their slots.
TEST_F(D3D11State, PushChangeEverySlotPopRestoresBindingsAndCounts)
{
    ID3D11DeviceContext* context = Immediate();
    HostPipeline host;
    // One buffer carries four bind flags, so the same object can stand in the vertex, index,
    // constant and stream-output slots. Its count then covers all those slots together.
    D3D11_BUFFER_DESC bufferDesc = {256,
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                                        D3D11_BIND_STREAM_OUTPUT,
                                    0,
                                    0,
                                    0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK);
    host.Keep(buffer);
    ID3D11Texture2D* texture = host.Keep(MakeTargetTexture(4, 4));
    ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &target), S_OK);
    host.Keep(target);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    host.Keep(view);
    D3D11_TEXTURE2D_DESC depthDesc = {
        4, 4, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D* depthTexture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depthTexture), S_OK);
    host.Keep(depthTexture);
    ID3D11DepthStencilView* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depthTexture, nullptr, &depth), S_OK);
    host.Keep(depth);
    D3D11_SAMPLER_DESC samplerDesc = {};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
    host.Keep(sampler);
    // Wireframe with front culling differs from the states that the culling test expects of the
    // library, so the read-back can tell the host's state from one of those.
    D3D11_RASTERIZER_DESC rasterizerDesc = {
        D3D11_FILL_WIREFRAME, D3D11_CULL_FRONT, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
    ID3D11RasterizerState* rasterizer = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&rasterizerDesc, &rasterizer), S_OK);
    host.Keep(rasterizer);
    D3D11_DEPTH_STENCIL_DESC depthStateDesc = {};
    // NEVER is not used by the library's depth entries, which are LESS_EQUAL or GREATER_EQUAL.
    // Finding it after the pop proves that the host's own state came back.
    depthStateDesc.DepthFunc = D3D11_COMPARISON_NEVER;
    ID3D11DepthStencilState* depthState = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&depthStateDesc, &depthState), S_OK);
    host.Keep(depthState);
    D3D11_BLEND_DESC blendDesc = {};
    ID3D11BlendState* blend = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
    host.Keep(blend);
    const char code[] = "code";
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11GeometryShader* geometryShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(code, sizeof(code), nullptr, &vertexShader), S_OK);
    ASSERT_EQ(device->CreatePixelShader(code, sizeof(code), nullptr, &pixelShader), S_OK);
    ASSERT_EQ(device->CreateGeometryShader(code, sizeof(code), nullptr, &geometryShader), S_OK);
    host.Keep(vertexShader);
    host.Keep(pixelShader);
    host.Keep(geometryShader);
    // Borrowed from the renderer's record, so it is not given to the host, which would release it.
    // Its count is tracked separately for that reason.
    ID3D11InputLayout* layout = static_cast<D3D11::D3D11Context*>(record)->wideLineLayout;

    ID3D11Buffer* buffers[16];
    UINT strides[16], offsets[16];
    // The buffer is the same in all 16 slots, so stride and offset are what tell them apart: slot
    // 5 has stride 53 and offset 20. A restore that mixed up slots would show in these numbers.
    for (int i = 0; i < 16; ++i) {
        buffers[i] = buffer;
        strides[i] = 48 + i;
        offsets[i] = 4 * i;
    }
    ID3D11Buffer* constantBuffers[14];
    std::fill(std::begin(constantBuffers), std::end(constantBuffers), buffer);
    ID3D11SamplerState* samplers[16];
    std::fill(std::begin(samplers), std::end(samplers), sampler);
    ID3D11ShaderResourceView* views[128];
    std::fill(std::begin(views), std::end(views), view);
    ID3D11RenderTargetView* targets[8];
    std::fill(std::begin(targets), std::end(targets), target);
    // Three viewports and two rectangles, fewer than the 16 that D3D11 allows, so that the
    // restored number is tested along with the contents.
    const D3D11_VIEWPORT viewports[3] = {{1, 2, 3, 4, 0.1f, 0.9f}, {5, 6, 7, 8, 0, 1}, {0, 0, 1, 1, 0, 0.5f}};
    const D3D11_RECT rects[2] = {{0, 0, 2, 2}, {1, 1, 3, 3}};
    const UINT soOffsets[4] = {};
    ID3D11Buffer* soTargets[4] = {buffer, buffer, buffer, buffer};
    const FLOAT factor[4] = {0.5f, 0.5f, 0.5f, 0.5f};

    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 16, buffers, strides, offsets);
    context->IASetIndexBuffer(buffer, DXGI_FORMAT_R16_UINT, 8);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->RSSetState(rasterizer);
    context->RSSetViewports(3, viewports);
    context->RSSetScissorRects(2, rects);
    // The blend factor of 0.5 and the stencil reference of 7 are non-zero on purpose: the checks
    // after the pop expect 0 for both, which shows that the snapshot drops them.
    context->OMSetBlendState(blend, factor, 0xF0F0F0F0);
    context->OMSetDepthStencilState(depthState, 7);
    context->OMSetRenderTargets(8, targets, depth);
    context->SOSetTargets(4, soTargets, soOffsets);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->GSSetShader(geometryShader, nullptr, 0);
#define NB_FILL_STAGE(P)                                                                                               \
    context->P##SetConstantBuffers(0, 14, constantBuffers);                                                            \
    context->P##SetSamplers(0, 16, samplers);                                                                          \
    context->P##SetShaderResources(0, 128, views);
    // D3D11 has separately named setters for each shader stage, hence the macro. The hull, domain
    // and compute stages get no shader here, but their slots are filled because the snapshot
    // covers them too.
    NB_FILL_STAGE(VS)
    NB_FILL_STAGE(HS)
    NB_FILL_STAGE(DS)
    NB_FILL_STAGE(GS)
    NB_FILL_STAGE(PS)
    NB_FILL_STAGE(CS)
#undef NB_FILL_STAGE
    const Color red = {1, 0, 0, 1};
    // These two live in the effect, not on the device context, so ClearState does not touch them.
    // The last checks of the test look for them.
    SetCurrentColor(&red, record);
    EnableFog(true, record);

    // Taken after binding and before the push, so the counts include the references of the
    // pipeline. The pop has to bring back exactly this sum.
    std::vector<UINT> counts;
    for (IUnknown* object : host.objects)
        counts.push_back(StandIn::RefCount(object));
    const UINT layoutCount = StandIn::RefCount(layout);

    EXPECT_TRUE(PushAllState(record));
    // Every slot changes: the library's default state, then everything unbound.
    EXPECT_TRUE(SetDefaultState(record));
    // Turns the record's own flag off after the push. The pop must restore it along with the
    // device state, or later depth calls would work from a wrong value.
    EnableDepthWrites(false, record);
    // Releases the pipeline's references, so the pop has to bind each slot again and cannot pass
    // by leaving things as they were.
    context->ClearState();
    EXPECT_TRUE(PopAllState(record));

    // Compared before the Get calls below, which add references of their own.
    for (size_t i = 0; i < host.objects.size(); ++i)
        EXPECT_EQ(StandIn::RefCount(host.objects[i]), counts[i]) << "object " << i;
    EXPECT_EQ(StandIn::RefCount(layout), layoutCount);
    EXPECT_TRUE(static_cast<D3D11::D3D11Context*>(record)->depthWrites);

    ID3D11InputLayout* readLayout = nullptr;
    context->IAGetInputLayout(&readLayout);
    EXPECT_EQ(readLayout, layout);
    readLayout->Release();
    ID3D11Buffer* readBuffers[16];
    UINT readStrides[16], readOffsets[16];
    context->IAGetVertexBuffers(0, 16, readBuffers, readStrides, readOffsets);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(readBuffers[i], buffer);
        EXPECT_EQ(readStrides[i], strides[i]);
        EXPECT_EQ(readOffsets[i], offsets[i]);
        readBuffers[i]->Release();
    }
    ID3D11Buffer* index = nullptr;
    DXGI_FORMAT format;
    UINT indexOffset;
    context->IAGetIndexBuffer(&index, &format, &indexOffset);
    EXPECT_EQ(index, buffer);
    EXPECT_EQ(format, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(indexOffset, 8u);
    index->Release();
    D3D11_PRIMITIVE_TOPOLOGY topology;
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(BoundRasterizer().FillMode, D3D11_FILL_WIREFRAME);
    UINT reference = 99;
    EXPECT_EQ(BoundDepth(&reference).DepthFunc, D3D11_COMPARISON_NEVER);
    EXPECT_EQ(reference, 0u) << "the stencil reference is not kept";
    FLOAT readFactor[4];
    UINT mask = 0;
    ID3D11BlendState* readBlend = nullptr;
    context->OMGetBlendState(&readBlend, readFactor, &mask);
    EXPECT_EQ(readBlend, blend);
    EXPECT_EQ(readFactor[0], 0.0f) << "the blend factor is not kept";
    readBlend->Release();
    // The count goes in as the capacity of the array and comes back as the number bound. It is
    // fatal if it is not 3, since the next line reads the third viewport. It must be set to 16
    // again before the rectangles are read.
    UINT count = 16;
    D3D11_VIEWPORT readViewports[16];
    context->RSGetViewports(&count, readViewports);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(readViewports[2].MaxDepth, 0.5f);
    count = 16;
    D3D11_RECT readRects[16];
    context->RSGetScissorRects(&count, readRects);
    EXPECT_EQ(count, 2u);
    ID3D11RenderTargetView* readTargets[8];
    ID3D11DepthStencilView* readDepth = nullptr;
    context->OMGetRenderTargets(8, readTargets, &readDepth);
    EXPECT_EQ(readDepth, depth);
    readDepth->Release();
    for (ID3D11RenderTargetView* readTarget : readTargets) {
        EXPECT_EQ(readTarget, target);
        readTarget->Release();
    }
    ID3D11Buffer* readSo[4];
    context->SOGetTargets(4, readSo);
    for (ID3D11Buffer* so : readSo) {
        EXPECT_EQ(so, buffer);
        so->Release();
    }
    ID3D11VertexShader* readVertex = nullptr;
    context->VSGetShader(&readVertex, nullptr, nullptr);
    EXPECT_EQ(readVertex, vertexShader);
    readVertex->Release();
    ID3D11GeometryShader* readGeometry = nullptr;
    context->GSGetShader(&readGeometry, nullptr, nullptr);
    EXPECT_EQ(readGeometry, geometryShader);
    readGeometry->Release();
// Each getter adds a reference for each filled slot, so all 158 pointers of a stage (14 + 16 +
// 128) are released after the comparison. The stage name is added to failure messages, which would
// otherwise all point at the same macro.
#define NB_CHECK_STAGE(P)                                                                                              \
    {                                                                                                                  \
        ID3D11Buffer* readConstants[14];                                                                               \
        context->P##GetConstantBuffers(0, 14, readConstants);                                                          \
        ID3D11SamplerState* readSamplers[16];                                                                          \
        context->P##GetSamplers(0, 16, readSamplers);                                                                  \
        ID3D11ShaderResourceView* readViews[128];                                                                      \
        context->P##GetShaderResources(0, 128, readViews);                                                             \
        for (ID3D11Buffer * b : readConstants) {                                                                       \
            EXPECT_EQ(b, buffer) << #P;                                                                                \
            b->Release();                                                                                              \
        }                                                                                                              \
        for (ID3D11SamplerState * s : readSamplers) {                                                                  \
            EXPECT_EQ(s, sampler) << #P;                                                                               \
            s->Release();                                                                                              \
        }                                                                                                              \
        for (ID3D11ShaderResourceView * v : readViews) {                                                               \
            EXPECT_EQ(v, view) << #P;                                                                                  \
            v->Release();                                                                                              \
        }                                                                                                              \
    }
    NB_CHECK_STAGE(VS)
    NB_CHECK_STAGE(HS)
    NB_CHECK_STAGE(DS)
    NB_CHECK_STAGE(GS)
    NB_CHECK_STAGE(PS)
    NB_CHECK_STAGE(CS)
#undef NB_CHECK_STAGE
    // The effect's switches are back.
    bool fog = false;
    float color[4] = {};
    // Read from the effect itself, not from the record. A green value of 0 tells the restored red
    // from white, where it would be 1.
    EXPECT_TRUE(D3D11::GetEffectBool("gFog", fog));
    EXPECT_TRUE(fog);
    EXPECT_TRUE(D3D11::GetEffectVector("gCurrentColor", color));
    EXPECT_EQ(color[1], 0.0f);
    // Unbinds the host's objects so that the pipeline no longer holds them when the host releases
    // its references.
    context->ClearState();
}

}  // namespace
