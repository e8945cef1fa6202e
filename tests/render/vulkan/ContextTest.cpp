// The renderer context over lavapipe, driven the way the exports drive it: frames, blend and
// winding state, shader loading from the built modules and reflections (and every way a load can
// fail), pipeline layouts and parameter rings, constant writes, textures, render targets. The
// validation layers are the oracle for everything recorded (a test fails on any error report).
#include "TempFolder.h"
#include "TextureProbe.h"
#include "VulkanFixture.h"

#include <CubeMapRenderTexture.h>
#include <Pipeline.h>
#include <RenderToTexture.h>
#include <Texture.h>
#include <VkStruct.h>
#include <VulkanContext.h>

#include <Nimbara/RendererInterface.h>
#include <Nimbara/ResourceLoader.h>
#include <Nimbara/VulkanEnvironment.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <memory>

using Nimbara::Vulkan::Pipeline;
using Nimbara::Vulkan::VulkanContext;

namespace {

std::string Built(const std::string& file)
{
    return NimbaraTest::ReadFile(std::string(NIMBARA_RESOURCE_DIR) + "Shaders/" + file);
}

// A flat program of the built Line modules under another name, with a reflection of the test's own.
const char* const kLineWithBuffer = R"({
  "types": { "_1": { "name": "nb_ShaderParameters_UBO", "members": [
      { "name": "nb_modelViewProj", "type": "mat4", "offset": 0 },
      { "name": "nb_colorConstant", "type": "vec4", "offset": 64 } ] } },
  "ubos": [ { "type": "_1", "name": "nb_ShaderParameters_UBO", "block_size": 80, "set": 0, "binding": 0 } ],
  "ssbos": [ { "type": "_2", "name": "records", "block_size": 64, "set": 2, "binding": 0 } ]
})";

class VulkanContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!host.Start())
            GTEST_SKIP() << host.Failure();
        // The built programs, and test programs made from them.
        for (const char* program : {"Sky", "Billboard", "Line", "Stratiform"})
            for (const char* stage : {".vert.spv", ".frag.spv", ".vert.spv.json", ".frag.spv.json"})
                folder.Write(std::string("Shaders/") + program + stage, Built(std::string(program) + stage));
        loader.SetResourceDirPath(folder.Path().c_str());
        environment.instance = host.instance;
        environment.physicalDevice = host.physicalDevice;
        environment.device = host.device;
        environment.queue = host.queue;
        environment.queueFamilyIndex = host.queueFamily;
        environment.colorFormat = host.colorFormat;
        environment.depthFormat = host.depthFormat;
        environment.numBufferedFrames = 2;
    }

    void TearDown() override
    {
        context.reset();
        EXPECT_EQ(host.ValidationErrors(), 0u) << host.ValidationReport();
    }

    VulkanContext& Context()
    {
        if (!context)
            context = std::make_unique<VulkanContext>(environment, &loader);
        return *context;
    }

    // The bare test program (no bindings, white) under the name Shaders/<name>, loaded.
    Pipeline* LoadBareProgram(const std::string& name)
    {
        const std::string probes = std::string(NIMBARA_VULKAN_TEST_SHADER_DIR) + "/";
        for (const char* stage : {".vert", ".frag"}) {
            folder.Write("Shaders/" + name + stage + ".spv", NimbaraTest::ReadFile(probes + "Bare" + stage + ".spv"));
            folder.Write("Shaders/" + name + stage + ".spv.json", "{}");
        }
        return Context().LoadShaderFromFile(("Shaders/" + name + ".cg").c_str());
    }

    // Records into the host's command buffer inside dynamic rendering of its attachments.
    void BeginHostFrame(int frameIndex)
    {
        host.Begin();
        VkImageMemoryBarrier barriers[2] = {};
        for (auto& barrier : barriers) {
            barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        }
        barriers[0].image = host.colorImage;
        barriers[0].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        barriers[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        barriers[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        barriers[1].image = host.depthImage;
        barriers[1].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        barriers[1].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        barriers[1].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(host.commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                             0, 0, nullptr, 0, nullptr, 2, barriers);
        auto color = Nimbara::Vulkan::VkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        color.imageView = host.colorView;
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        auto depth = Nimbara::Vulkan::VkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        depth.imageView = host.depthView;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depth.clearValue.depthStencil = {1.0f, 0};
        auto rendering = Nimbara::Vulkan::VkStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
        rendering.renderArea = {{0, 0}, {host.width, host.height}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &color;
        rendering.pDepthAttachment = &depth;
        vkCmdBeginRendering(host.commandBuffer, &rendering);
        VkViewport viewport{0, 0, float(host.width), float(host.height), 0, 1};
        VkRect2D scissor{{0, 0}, {host.width, host.height}};
        vkCmdSetViewport(host.commandBuffer, 0, 1, &viewport);
        vkCmdSetScissor(host.commandBuffer, 0, 1, &scissor);
        Context().SetStream(host.commandBuffer, frameIndex);
        Context().EnableBackfaceCulling(false);
        Context().EnableDepthReads(true);
        Context().EnableDepthWrites(true);
    }

    void EndHostFrame()
    {
        vkCmdEndRendering(host.commandBuffer);
        EXPECT_TRUE(host.Submit());
    }

    VulkanHost host;
    NimbaraTest::TempFolder folder;
    Nimbara::ResourceLoader loader;
    Nimbara::VulkanEnvironment environment;
    std::unique_ptr<VulkanContext> context;
};

VkDeviceSize physicalAlignment(const VulkanHost& host)
{
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(host.physicalDevice, &properties);
    return properties.limits.minUniformBufferOffsetAlignment;
}

}  // namespace

TEST_F(VulkanContextTest, FrameIndicesBlendStateAndWinding)
{
    VulkanContext& c = Context();
    auto a = reinterpret_cast<VkCommandBuffer>(uintptr_t(0x10));
    auto b = reinterpret_cast<VkCommandBuffer>(uintptr_t(0x20));
    struct Step {
        VkCommandBuffer buffer;
        int index;
        int expected;
    } steps[] = {{a, -1, 0}, {b, -1, 1}, {a, -1, 0}, {a, 2, 2}, {a, -1, 0}};
    for (const Step& step : steps) {
        c.SetStream(step.buffer, step.index);
        EXPECT_EQ(c.GetFrameIndex(), step.expected);
    }
    c.SetStream(VK_NULL_HANDLE, 0);

    c.EnableBlending(4, 5);
    EXPECT_TRUE(c.GetBlendState().enabled);
    EXPECT_EQ(c.GetBlendState().sourceColor, 4);
    EXPECT_EQ(c.GetBlendState().destinationColor, 5);
    EXPECT_EQ(c.GetBlendState().sourceAlpha, 1);
    EXPECT_EQ(c.GetBlendState().destinationAlpha, 5);
    c.EnableBlending(1, 1);
    EXPECT_EQ(c.GetBlendState().sourceAlpha, 1);
    EXPECT_EQ(c.GetBlendState().destinationAlpha, 1);
    c.DisableBlending();
    EXPECT_TRUE(c.GetBlendState() == Nimbara::Vulkan::BlendState());

    c.BackfaceCullClockwise(true);
    EXPECT_EQ(c.GetFrontFace(), 0);
    c.BackfaceCullClockwise(false);
    EXPECT_EQ(c.GetFrontFace(), 1);
}

TEST_F(VulkanContextTest, ShaderLoadsReadTheDerivedFilesAndFailCleanly)
{
    // A module of a size that is not a multiple of 4, a reflection that is not JSON, a missing one.
    folder.Write("Shaders/Odd.vert.spv", Built("Line.vert.spv") + "x");
    folder.Write("Shaders/Odd.frag.spv", Built("Line.frag.spv"));
    folder.Write("Shaders/BadVs.vert.spv", Built("Line.vert.spv"));
    folder.Write("Shaders/BadVs.frag.spv", Built("Line.frag.spv"));
    folder.Write("Shaders/BadVs.vert.spv.json", "{ not json");
    folder.Write("Shaders/BadVs.frag.spv.json", Built("Line.frag.spv.json"));
    folder.Write("Shaders/BadPs.vert.spv", Built("Line.vert.spv"));
    folder.Write("Shaders/BadPs.frag.spv", Built("Line.frag.spv"));
    folder.Write("Shaders/BadPs.vert.spv.json", Built("Line.vert.spv.json"));
    struct Case {
        const char* file;
        const char* message;  // on the device log; empty for none
    } cases[] = {
        {"ab", ""},
        {"Shaders/Missing.cg", ""},
        {"Shaders/Odd.cg", "is not a multiple of 4"},
        {"Shaders/BadVs.cg", "Could not load vs reflection"},
        {"Shaders/BadPs.cg", "Could not load ps reflection"},
    };
    for (const Case& c : cases) {
        StdoutCapture capture;
        EXPECT_EQ(Context().LoadShaderFromFile(c.file), nullptr) << c.file;
        std::string log = capture.Take();
        if (*c.message)
            EXPECT_NE(log.find(c.message), std::string::npos) << c.file << ": " << log;
        else
            EXPECT_EQ(log, "") << c.file;
    }
    EXPECT_EQ(Context().GetPipelineCount(), 0u);
    Pipeline* sky = Context().LoadShaderFromFile("Shaders/Sky.cg");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetName(), "Shaders/Sky");
    EXPECT_TRUE(Context().IsPipeline(sky));
}

TEST_F(VulkanContextTest, FixedChoicesFromTheShaderName)
{
    struct Case {
        const char* name;
        bool dynamicUbo;
        int ring;
        bool dynamicSsbo;
        VkPrimitiveTopology topology;
    } cases[] = {
        {"Shaders/Billboard.vert", true, 5000, true, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP},
        {"Shaders/Sky.vert", false, 1000, true, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP},
        {"Shaders/Stars.vert", false, 1000, false, VK_PRIMITIVE_TOPOLOGY_POINT_LIST},
        {"Shaders/Line.vert", false, 1000, false, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP},
        {"Shaders/LineStars.vert", false, 1000, false, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP},
    };
    for (const Case& c : cases) {
        Pipeline::Choices choices = Pipeline::ChooseFromName(c.name);
        EXPECT_EQ(choices.dynamicUbo, c.dynamicUbo) << c.name;
        EXPECT_EQ(choices.uboRingSize, c.ring) << c.name;
        EXPECT_EQ(choices.dynamicSsbo, c.dynamicSsbo) << c.name;
        EXPECT_EQ(choices.topology, c.topology) << c.name;
    }
}

// The set-0 bind gives one dynamic offset per dynamic descriptor of set 0: none for a particle
// program without blocks (its name makes storage blocks dynamic, but it has none), one for the sky
// and the billboards, whose parameter blocks are rings. With one offset too many or too few the
// layers would report the bind.
TEST_F(VulkanContextTest, DynamicOffsetsFollowTheSetZeroLayoutAndTheRingWraps)
{
    Pipeline* bare = LoadBareProgram("Particle-bare");
    Pipeline* sky = Context().LoadShaderFromFile("Shaders/Sky.cg");
    Pipeline* billboard = Context().LoadShaderFromFile("Shaders/Billboard.cg");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(sky, nullptr);
    ASSERT_NE(billboard, nullptr);
    EXPECT_TRUE(bare->GetChoices().dynamicSsbo);
    EXPECT_EQ(bare->GetDynamicOffsetCount(), 0u);
    EXPECT_EQ(sky->GetDynamicOffsetCount(), 1u);
    EXPECT_EQ(billboard->GetDynamicOffsetCount(), 1u);
    const auto& parameters = billboard->GetParameterBuffers();
    ASSERT_EQ(parameters.size(), 2u);
    const VkDeviceSize alignment = physicalAlignment(host);
    EXPECT_EQ(parameters[0].slotSize % int(alignment), 0);
    EXPECT_GE(parameters[0].slotSize, parameters[0].blockSize);
    EXPECT_EQ(parameters[0].maxOffsetCount, 5000);

    BeginHostFrame(1);
    for (Pipeline* pipeline : {bare, sky, billboard}) {
        Context().IncrementConstantBuffersOffset(pipeline);
        Context().BindShader(pipeline);
    }
    // Slot k of frame 1 starts k slots in; the 5001st increment of the frame wraps to slot 0.
    const float v[4] = {1, 2, 3, 4};
    const int location = billboard->GetConstantLocation("nb_fade");
    ASSERT_GE(location, 0);
    for (int k = 1; k < 5000; ++k)
        Context().IncrementConstantBuffersOffset(billboard);
    EXPECT_EQ(billboard->GetCurrentUboOffset(), 4999);
    Context().SetConstantVector4AtLocation(billboard, location, v);
    float read[4];
    std::memcpy(read, parameters[1].mapped + size_t(parameters[1].slotSize) * 4999 + size_t(location), sizeof read);
    EXPECT_EQ(read[3], 4.0f);
    {
        StdoutCapture capture;
        Context().IncrementConstantBuffersOffset(billboard);
        EXPECT_NE(capture.Take().find("currentUboOffset == maxOffsetCount, wrapping around"), std::string::npos);
    }
    EXPECT_EQ(billboard->GetCurrentUboOffset(), 0);
    EndHostFrame();
    // The next frame starts before the first slot again.
    Context().SetStream(host.commandBuffer, 0);
    EXPECT_EQ(billboard->GetCurrentUboOffset(), -1);
}

TEST_F(VulkanContextTest, ConstantsAreTransposedAndStayInsideTheirBlock)
{
    Pipeline* line = Context().LoadShaderFromFile("Shaders/Line.cg");
    ASSERT_NE(line, nullptr);
    Context().SetStream(VK_NULL_HANDLE, 0);
    const int location = line->GetConstantLocation("nb_modelViewProj");
    ASSERT_EQ(location, 0);
    EXPECT_EQ(line->GetConstantLocation("nb_colorConstant"), 64);
    EXPECT_EQ(line->GetConstantLocation("nb_none"), -1);
    float m[16] = {};
    for (int i = 0; i < 4; ++i)
        m[i] = float(i + 1);  // first row 1 2 3 4
    Context().SetConstantMatrix4AtLocation(line, location, m);
    const uint8_t* block = line->GetParameterBuffers()[0].mapped;
    for (int i = 0; i < 4; ++i) {
        float value = 0;
        std::memcpy(&value, block + 16 * i, sizeof value);
        EXPECT_EQ(value, float(i + 1));
    }
    // Locations whose value would pass the end of the block write nothing.
    const int blockSize = line->GetParameterBuffers()[0].blockSize;
    const float v[4] = {9, 9, 9, 9};
    for (int bad : {blockSize - 8, blockSize, blockSize + 4096, -1}) {
        std::vector<uint8_t> before(block, block + blockSize);
        Context().SetConstantVector4AtLocation(line, bad, v);
        Context().SetConstantMatrix4AtLocation(line, bad, m);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), block)) << bad;
    }
}

// A program with a buffer outside set 0 and no samplers: set 1 is an empty layout, so the buffer
// keeps set 2, where CreateBuffer buffers are bound.
TEST_F(VulkanContextTest, AMissingSamplerSetKeepsTheBufferSetAtTwo)
{
    folder.Write("Shaders/Records.vert.spv", Built("Line.vert.spv"));
    folder.Write("Shaders/Records.frag.spv", Built("Line.frag.spv"));
    folder.Write("Shaders/Records.vert.spv.json", kLineWithBuffer);
    folder.Write("Shaders/Records.frag.spv.json", kLineWithBuffer);
    Pipeline* records = Context().LoadShaderFromFile("Shaders/Records.cg");
    ASSERT_NE(records, nullptr);
    EXPECT_NE(records->GetSetLayout(1), VK_NULL_HANDLE);
    EXPECT_NE(records->GetSetLayout(2), VK_NULL_HANDLE);

    BeginHostFrame(0);
    Context().BindShader(records);
    Nimbara::BufferUsage usage;
    Nimbara::Buffer* buffer = Context().CreateBuffer("records", 0, 64, usage);
    ASSERT_NE(buffer, nullptr);
    {
        StdoutCapture capture;
        buffer->Bind(2, &Context());
        EXPECT_EQ(capture.Take(), "");
    }
    EndHostFrame();
    Context().DestroyBuffer(buffer);
}

TEST_F(VulkanContextTest, OnlyKnownTexturesAreEnabled)
{
    const unsigned char texels[4] = {10, 20, 30, 40};
    Nimbara::Vulkan::Texture* texture = Context().LoadTexture(texels, 2, 1, false, false);
    ASSERT_NE(texture, nullptr);
    Context().EnableTexture(texture, 0);
    int stranger = 0;
    {
        StdoutCapture capture;
        Context().EnableTexture(&stranger, 1);
        EXPECT_NE(capture.Take().find("unknown texture handle"), std::string::npos);
    }
    ASSERT_EQ(Context().GetEnabledTextures().size(), 1u);
    EXPECT_EQ(Context().GetEnabledTextures().at(0), texture);

    // Luminance-alpha texels become (L, L, L, A).
    TextureProbe probe(host, false);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();
    std::vector<float> read = probe.Fetch(texture->GetDescriptorInfo(), 0, 2, 1);
    ASSERT_EQ(read.size(), 8u);
    const float expected[8] = {10, 10, 10, 20, 30, 30, 30, 40};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(read[size_t(i)] * 255.0f, expected[i], 0.01f) << i;
}

// Render-texture passes run in a command buffer of the context's own, never inside the host's
// rendering (which would be invalid), with pipelines made for the target's attachments: colour
// alone, one sample, whatever the host's are. The cube's depth images are in their attachment
// layout from the start. The layers check all of it; the 2D target reads back cleared to white.
// Blending set after the program was bound reaches the next draw (the library binds some programs
// first and sets their state after): a white quad blended (zero, one) over the cleared target keeps
// the target's black; drawn with the blending of the bind, it would paint it white.
TEST_F(VulkanContextTest, BlendingSetAfterTheBindReachesTheDraw)
{
    Pipeline* bare = LoadBareProgram("Bare");
    ASSERT_NE(bare, nullptr);
    Nimbara::BufferUsage usage;
    usage.dynamic = true;
    auto* vertices = Context().AllocateVertexBuffer(4, "quad", usage);
    auto* indices = Context().AllocateIndexBuffer(4, "quad indices", usage);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    Nimbara::Vertex* corners = Context().GetVertices(vertices);
    unsigned int* order = Context().GetIndices(indices);
    ASSERT_NE(corners, nullptr);
    ASSERT_NE(order, nullptr);
    const float xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (unsigned int i = 0; i < 4; ++i) {
        corners[i].SetPosition(xy[i][0], xy[i][1], 0.5f, 1);
        order[i] = i;
    }

    BeginHostFrame(0);
    Context().DisableBlending();
    Context().BindShader(bare);
    Context().EnableBlending(0, 1);
    Context().SetVertexBuffer(vertices);
    Context().SetIndexBuffer(indices);
    Context().DrawStrip(indices, 0, 4, 1, 0);
    EndHostFrame();

    const std::vector<uint8_t> pixels =
        host.ReadImage(host.colorImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, host.width, host.height);
    ASSERT_EQ(pixels.size(), size_t(host.width) * host.height * 4);
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
    Context().ReleaseVertexBuffer(vertices);
    Context().ReleaseIndexBuffer(indices);
}

TEST_F(VulkanContextTest, RenderTargetsRecordOutsideTheHostsRenderingForTheirOwnAttachments)
{
    // A multisampled host: the targets' pipelines are single-sampled all the same.
    environment.sampleCount = 4;
    Pipeline* line = Context().LoadShaderFromFile("Shaders/Line.cg");
    ASSERT_NE(line, nullptr);
    auto* target = Context().InitRenderTexture(16, 8, "target");
    auto* cube = Context().InitRenderTextureCube(8, 8, true, false, "cube");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(cube, nullptr);
    Nimbara::BufferUsage usage;
    usage.dynamic = true;
    auto* vertices = Context().AllocateVertexBuffer(2, "line", usage);
    ASSERT_NE(vertices, nullptr);
    std::memset(Context().GetVertices(vertices), 0, 2 * sizeof(Nimbara::Vertex));

    // Inside the host's rendering, as the library renders its targets in the middle of a frame.
    BeginHostFrame(1);
    Context().MakeRenderTextureCurrent(target);
    EXPECT_EQ(Context().GetCurrentAttachments().depth, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(Context().GetCurrentAttachments().samples, VK_SAMPLE_COUNT_1_BIT);
    Context().BindShader(line);
    const float red[4] = {1, 0, 0, 1};
    Context().DrawLineStrip(vertices, red, 0, 1);
    Context().BindRenderTexture(target);
    for (int face = 0; face < 6; ++face) {
        Context().MakeRenderTextureCubeCurrent(cube, face);
        EXPECT_TRUE(Context().IsRenderingToCubeFace());
        EXPECT_EQ(Context().GetCurrentAttachments().depth, cube->GetDepthFormat());
        Context().BindShader(line);
        Context().BindRenderTextureCube(cube);
    }
    EXPECT_FALSE(Context().IsRenderingToCubeFace());
    EXPECT_EQ(Context().GetCurrentColorFormat(), environment.colorFormat);
    EndHostFrame();

    TextureProbe probe(host, false);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();
    std::vector<float> read = probe.Fetch(target->GetTexture(1)->GetDescriptorInfo(), 0, 16, 8);
    ASSERT_EQ(read.size(), 16u * 8u * 4u);
    for (float value : read)
        ASSERT_EQ(value, 1.0f);
    Context().ReleaseVertexBuffer(vertices);
}

// A picture drawn once is shown for many frames (a cloud backdrop, say): every later frame samples
// the image its render went into, through the handle it is given and through any handle of the
// same target, until the next render; a frame's own image that holds no picture is never shown.
// A render asked to clear is cleared to transparent black, as the other renderers clear, for
// pictures composited with premultiplied alpha; without the request, to opaque white. A clear the
// library asks for while drawing into the picture clears it to that colour.
TEST_F(VulkanContextTest, ARenderTexturesPictureLastsUntilItsNextRender)
{
    auto* target = Context().InitRenderTexture(4, 4, "picture");
    ASSERT_NE(target, nullptr);
    TextureProbe probe(host, false);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();
    const auto image = [&](int frame) { return reinterpret_cast<void*>(target->GetImage(frame)); };
    // In `frame`: the handle the target answers, and the texture enabled for its own image there.
    const auto sampledInFrame = [&](int frame) {
        BeginHostFrame(frame);
        void* handle = Context().GetRenderTextureTextureHandle(target);
        Context().DisableTexture(0);
        Context().EnableTexture(image(frame), 0);
        const auto enabled = Context().GetEnabledTextures().find(0);
        Nimbara::Vulkan::Texture* texture = enabled == Context().GetEnabledTextures().end() ? nullptr : enabled->second;
        EndHostFrame();
        return std::make_pair(handle, texture);
    };

    // Before any render each frame has its own image.
    EXPECT_EQ(sampledInFrame(1).first, image(1));

    struct Step {
        int renderFrame;          // the frame that renders the picture
        bool clear;               // the render asks for a clear
        float texel;              // what every channel of the picture reads
        bool clearWhite = false;  // the library clears the picture to white while it is drawn into
    } steps[] = {{0, true, 0.0f}, {1, false, 1.0f}, {1, true, 0.0f}, {0, false, 1.0f}, {1, true, 1.0f, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "rendered in frame " << step.renderFrame << ", clear " << step.clear);
        BeginHostFrame(step.renderFrame);
        Context().MakeRenderTextureCurrent(target, step.clear);
        if (step.clearWhite)
            Context().ClearRenderTexture(1, 1, 1, 1);
        Context().BindRenderTexture(target);
        EndHostFrame();
        for (int frame : {0, 1, 0}) {
            const auto sampled = sampledInFrame(frame);
            EXPECT_EQ(sampled.first, image(step.renderFrame)) << "frame " << frame;
            EXPECT_EQ(sampled.second, target->GetTexture(step.renderFrame)) << "frame " << frame;
        }
        std::vector<float> read = probe.Fetch(target->GetTexture(step.renderFrame)->GetDescriptorInfo(), 0, 4, 4);
        ASSERT_EQ(read.size(), 4u * 4u * 4u);
        for (float value : read)
            ASSERT_EQ(value, step.texel);
    }
}

// An environment map is refreshed a few faces per call, in whichever frame the host calls it: the
// cube every frame samples holds each face's latest picture, whichever frame drew it, and a face
// not drawn yet reads opaque black (never undefined memory). The export, which is given no
// context, answers the same cube; a pointer that is no cube target gets no handle.
TEST_F(VulkanContextTest, ACubeHoldsEachFacesLatestPictureWhicheverFrameDrewIt)
{
    constexpr int kSide = 8;
    auto* cube = Context().InitRenderTextureCube(kSide, kSide, false, false, "environment");
    ASSERT_NE(cube, nullptr);
    Nimbara::BufferUsage usage;
    usage.dynamic = true;
    auto* across = Context().AllocateVertexBuffer(2, "across", usage);
    ASSERT_NE(across, nullptr);
    // A line across the face through texel row 4 (the whole face where lines can be wide).
    auto* ends = static_cast<Nimbara::Vertex*>(Context().GetVertices(across));
    std::memset(ends, 0, 2 * sizeof(Nimbara::Vertex));
    ends[0].SetPosition(-1, 0.125f, 0, 1);
    ends[1].SetPosition(1, 0.125f, 0, 1);

    TextureProbe probe(host, false);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();
    auto samplerInfo = Nimbara::Vulkan::VkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    VkSampler sampler = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateSampler(host.device, &samplerInfo, nullptr, &sampler), VK_SUCCESS);
    // The centre texel (row 4) of every face of the cube a handle names, read as a shader reads it
    // through a view of the host's own.
    const auto centres = [&](void* handle) {
        std::vector<std::array<float, 4>> texels;
        for (uint32_t face = 0; face < 6; ++face) {
            auto info = Nimbara::Vulkan::VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
            info.image = reinterpret_cast<VkImage>(handle);
            info.viewType = VK_IMAGE_VIEW_TYPE_2D;
            info.format = cube->GetFormat();
            info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, face, 1};
            VkImageView view = VK_NULL_HANDLE;
            if (vkCreateImageView(host.device, &info, nullptr, &view) != VK_SUCCESS)
                break;
            const std::vector<float> read =
                probe.Fetch({sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}, 0, kSide, kSide);
            vkDestroyImageView(host.device, view, nullptr);
            if (read.size() != size_t(kSide * kSide * 4))
                break;
            const float* centre = &read[size_t((4 * kSide + 4) * 4)];
            texels.push_back({centre[0], centre[1], centre[2], centre[3]});
        }
        return texels;
    };
    const auto handleInFrame = [&](int frame) {
        BeginHostFrame(frame);
        void* handle = Context().GetRenderTextureCubeTextureHandle(cube);
        EndHostFrame();
        return handle;
    };

    void* const handle = handleInFrame(0);
    ASSERT_NE(handle, nullptr);
    for (const auto& texel : centres(handle))
        EXPECT_EQ(texel, (std::array<float, 4>{0, 0, 0, 1}));

    // Faces drawn in both frames, two of them again in the other frame; each face in its colour
    // (red `red`, green 1 - red, blue 0.5).
    struct Draw {
        int frame;
        int face;
        float red;
    } draws[] = {{0, 1, 0.1f}, {0, 2, 0.2f}, {0, 3, 0.3f}, {1, 4, 0.4f},
                 {1, 5, 0.5f}, {1, 0, 0.6f}, {1, 2, 0.7f}, {0, 5, 0.8f}};
    float latest[6] = {};
    for (const Draw& draw : draws) {
        BeginHostFrame(draw.frame);
        Context().MakeRenderTextureCubeCurrent(cube, draw.face);
        const float colour[4] = {draw.red, 1 - draw.red, 0.5f, 1};
        Context().DrawLineStrip(across, colour, 2, 32);
        Context().BindRenderTextureCube(cube);
        EndHostFrame();
        latest[draw.face] = draw.red;
    }
    for (int frame : {0, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "sampled in frame " << frame);
        void* sampled = handleInFrame(frame);
        ASSERT_EQ(sampled, handle);
        const auto texels = centres(sampled);
        ASSERT_EQ(texels.size(), 6u);
        for (int face = 0; face < 6; ++face) {
            const float expected[4] = {latest[face], 1 - latest[face], 0.5f, 1};
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(texels[size_t(face)][size_t(channel)], expected[channel], 0.6f / 255)
                    << "face " << face << ", channel " << channel;
        }
    }
    vkDestroySampler(host.device, sampler, nullptr);
    Context().ReleaseVertexBuffer(across);

    // Through the built library's exports.
    void* library = dlopen((std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/NimbaraVulkan-MT-DLL.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    namespace Fn = Nimbara::RendererFunctions;
    auto setEnvironment = reinterpret_cast<Fn::SetEnvironment>(dlsym(library, "SetEnvironment"));
    auto initCube = reinterpret_cast<Fn::InitRenderTextureCube>(dlsym(library, "InitRenderTextureCube"));
    auto cubeHandle =
        reinterpret_cast<Fn::GetRenderTextureCubeTextureHandle>(dlsym(library, "GetRenderTextureCubeTextureHandle"));
    auto shutdown = reinterpret_cast<Fn::ShutdownShaderSystem>(dlsym(library, "ShutdownShaderSystem"));
    ASSERT_TRUE(setEnvironment && initCube && cubeHandle && shutdown);
    void* exported = setEnvironment(true, &environment, &loader, nullptr, nullptr, nullptr, false, nullptr, nullptr,
                                    true, false, nullptr, false);
    ASSERT_NE(exported, nullptr);
    void* made = nullptr;
    EXPECT_TRUE(initCube(kSide, kSide, &made, true, false, "exported", exported));
    ASSERT_NE(made, nullptr);
    void* answered = nullptr;
    EXPECT_TRUE(cubeHandle(made, &answered));
    EXPECT_EQ(answered, reinterpret_cast<void*>(static_cast<Nimbara::Vulkan::CubeMapRenderTexture*>(made)->GetImage()));
    EXPECT_NE(answered, nullptr);
    int foreign = 0;
    answered = &foreign;
    EXPECT_TRUE(cubeHandle(&foreign, &answered));
    EXPECT_EQ(answered, nullptr);
    answered = &foreign;
    EXPECT_TRUE(cubeHandle(nullptr, &answered));
    EXPECT_EQ(answered, nullptr);
    EXPECT_TRUE(shutdown(exported));
    dlclose(library);
}

TEST_F(VulkanContextTest, ForeignRenderTargetsAndFramesAreRefused)
{
    auto* target = Context().InitRenderTexture(4, 4, "t");
    ASSERT_NE(target, nullptr);
    int foreign = 0;
    StdoutCapture capture;
    Context().MakeRenderTextureCurrent(&foreign);
    Context().BindRenderTexture(&foreign);
    EXPECT_EQ(Context().GetRenderTextureTextureHandle(&foreign), nullptr);
    EXPECT_EQ(target->GetTexture(2), nullptr);
    EXPECT_EQ(target->GetTexture(-1), nullptr);
    const std::string log = capture.Take();
    EXPECT_EQ(CountOf(log, "rtt not created here!!"), 3);
    EXPECT_EQ(CountOf(log, "frameIndex >= numBufferedFrames"), 1);
    EXPECT_EQ(CountOf(log, "frameIndex < 0"), 1);
}

// The capabilities the library reads from the built library, and the sampler-array path (textures
// picked per draw from an array, the rain and sleet of the library): it needs descriptor indexing
// (variable descriptor counts, partially bound bindings), which lavapipe does not offer, so there
// it is skipped with the reason.
TEST_F(VulkanContextTest, CapabilitiesAndTheSamplerArrayPath)
{
    void* library = dlopen((std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/NimbaraVulkan-MT-DLL.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    struct Answer {
        const char* name;
        bool expected;
    } answers[] = {{"HasInstancing", true},
                   {"HasBindlessTextures", true},
                   {"HasUBOs", true},
                   {"HasSSBOs", true},
                   {"Has64BitSupport", true},
                   {"HasFloatTextures", true},
                   {"HasBindlessIndirectRendering", false},
                   {"HasPointSprites", false},
                   {"HasQuads", false}};
    for (const Answer& answer : answers) {
        auto query = reinterpret_cast<bool (*)()>(dlsym(library, answer.name));
        ASSERT_NE(query, nullptr) << answer.name;
        EXPECT_EQ(query(), answer.expected) << answer.name;
    }
    dlclose(library);

    VkPhysicalDeviceDescriptorIndexingFeatures indexing{};
    indexing.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &indexing;
    vkGetPhysicalDeviceFeatures2(host.physicalDevice, &features);
    if (!indexing.descriptorBindingVariableDescriptorCount || !indexing.descriptorBindingPartiallyBound)
        GTEST_SKIP() << "sampler arrays need descriptor indexing (variable descriptor counts, partially bound "
                        "bindings), which this device does not offer";
    // Where the device offers it, a program with a sampler array gets one set of all the enabled
    // textures, made at its first bind.
    folder.Write("Shaders/Array.vert.spv", Built("Line.vert.spv"));
    folder.Write("Shaders/Array.frag.spv", Built("Line.frag.spv"));
    folder.Write("Shaders/Array.vert.spv.json", Built("Line.vert.spv.json"));
    folder.Write(
        "Shaders/Array.frag.spv.json",
        R"({"textures": [{"name": "nb_textures", "type": "sampler2D", "set": 1, "binding": 0, "array": [4]}]})");
    Pipeline* array = Context().LoadShaderFromFile("Shaders/Array.cg");
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(array->HasTextureArray());
}
