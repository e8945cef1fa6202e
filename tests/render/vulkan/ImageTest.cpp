// Images, mip chains, storage images, textures and sub-loads on lavapipe, read back as real texels.
#include "VulkanFixture.h"

#include <Image.h>
#include <MemoryStats.h>
#include <RetireQueue.h>
#include <SamplerCache.h>
#include <StorageImage.h>
#include <SubLoadOperation.h>
#include <Texture.h>

#include "TextureProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Nimbara::Vulkan;

namespace {

// A checkerboard of black and white cells of `cell` texels, RGBA.
std::vector<uint8_t> Checkerboard(int size, int cell)
{
    // Widening the first factor makes the whole product size_t, so large sizes do not overflow
    // int.
    std::vector<uint8_t> texels(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The parity of the cell's column plus row gives the colour. With cells of 8, texel
            // (8, 0) is in cell (1, 0) and white, while (8, 8) is in cell (1, 1) and black again.
            const uint8_t value = ((x / cell) + (y / cell)) % 2 ? 255 : 0;
            uint8_t* texel = &texels[(size_t(y) * size + x) * 4];
            texel[0] = texel[1] = texel[2] = value;
            texel[3] = 255;
        }
    return texels;
}

// Normalised texel values back to bytes.
std::vector<uint8_t> ToBytes(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes;
    // Rounding is needed because a byte divided by 255 and multiplied back may land just below the
    // whole number; a plain cast would then give one less.
    for (float value : values)
        bytes.push_back(uint8_t(std::lround(value * 255.0f)));
    return bytes;
}

// One sampler per request, destroyed with the cache.
class TestSamplers : public SamplerCache
{
public:
    // The device handle is borrowed and must still be valid when the cache is destroyed, because
    // the destructor frees the samplers through it.
    explicit TestSamplers(VkDevice vkDevice) : device(vkDevice) {}
    ~TestSamplers() override
    {
        for (VkSampler sampler : samplers)
            vkDestroySampler(device, sampler, nullptr);
    }
    // Nothing is looked up or reused: equal requests give separate samplers, all of which stay
    // valid until the cache goes.
    VkSampler GetSampler(VkFilter magnification, VkFilter minification, VkSamplerAddressMode u, VkSamplerAddressMode v,
                         VkSamplerAddressMode w, const Image* image) override
    {
        VkSamplerCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        info.magFilter = magnification;
        info.minFilter = minification;
        info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU = u;
        info.addressModeV = v;
        info.addressModeW = w;
        // The upper limit must let the coarse levels through. A seven-level image gets 7, so level
        // of detail 6 is not clamped, while without an image the limit of 0 keeps sampling at the
        // base level.
        info.maxLod = image ? float(image->GetMipLevels()) : 0.0f;
        VkSampler sampler = VK_NULL_HANDLE;
        vkCreateSampler(device, &info, nullptr, &sampler);
        // A failed creation leaves the null handle in the list, which is harmless, since
        // vkDestroySampler ignores null.
        samplers.push_back(sampler);
        return sampler;
    }

private:
    VkDevice device;
    std::vector<VkSampler> samplers;
};

}  // namespace

using VulkanImages = VulkanFixture;

TEST(VulkanImageSizes, MipChainLengthsAndSampleCounts)
{
    // The length is one more than the number of times the largest dimension can be halved. 256
    // halves eight times and gives nine levels, 5 goes to 2 and 1 and gives three, and a depth of
    // 16 decides for 4 x 4 x 16. An empty size still answers one.
    const struct {
        int width, height, depth, levels;
    } chains[] = {{256, 64, 1, 9},  {1, 1, 1, 1},  {64, 64, 1, 7}, {5, 3, 1, 3},
                  {1, 1024, 1, 11}, {4, 4, 16, 5}, {0, 0, 0, 1}};
    for (const auto& c : chains)
        EXPECT_EQ(Image::MipChainLength(c.width, c.height, c.depth), c.levels)
            << c.width << " x " << c.height << " x " << c.depth;
    // Powers of two up to 16 map to their own flag. Anything else, 32 included, falls back to a
    // single sample and is neither rounded nor refused.
    const struct {
        uint32_t count;
        VkSampleCountFlagBits samples;
    } samples[] = {{1, VK_SAMPLE_COUNT_1_BIT}, {2, VK_SAMPLE_COUNT_2_BIT},   {4, VK_SAMPLE_COUNT_4_BIT},
                   {8, VK_SAMPLE_COUNT_8_BIT}, {16, VK_SAMPLE_COUNT_16_BIT}, {0, VK_SAMPLE_COUNT_1_BIT},
                   {3, VK_SAMPLE_COUNT_1_BIT}, {32, VK_SAMPLE_COUNT_1_BIT}};
    for (const auto& c : samples)
        EXPECT_EQ(Image::ToSampleCount(c.count), c.samples) << c.count;
}

class VulkanTextures : public VulkanFixture
{
protected:
    // The texture keeps the image's address, which GetImage hands back, and gets its sampler from
    // the shared cache. So the image has to be declared before the texture in each test and the
    // cache must outlive both.
    std::unique_ptr<Texture> MakeTexture(Image& image)
    {
        return std::make_unique<Texture>(&image, VK_FILTER_LINEAR, VK_FILTER_LINEAR,
                                         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, Texture::IdentityComponents(),
                                         samplers.get());
    }
    void SetUp() override
    {
        VulkanFixture::SetUp();
        // The base set-up may have skipped the test for want of a device; there is then no handle
        // to make samplers with.
        if (!IsSkipped())
            samplers = std::make_unique<TestSamplers>(host.device);
    }
    void TearDown() override
    {
        // The samplers must go before the base class takes down the device they were created on.
        // After a skip the pointer is empty and this does nothing.
        samplers.reset();
        VulkanFixture::TearDown();
    }

    std::unique_ptr<TestSamplers> samplers;
};

TEST_F(VulkanTextures, CheckerboardSampledAtACoarseMipIsItsAverageGrey)
{
    const int size = 64;
    const std::vector<uint8_t> board = Checkerboard(size, 8);
    Image image(device.get());
    // One offset supplies level 0 only, and the final true asks for the other levels to be
    // generated from it.
    ASSERT_TRUE(image.LoadFromBuffer(board.data(), board.size(), VK_FORMAT_R8G8B8A8_UNORM, size, size, 1, {0}, true));
    ASSERT_EQ(image.GetMipLevels(), 7);
    auto texture = MakeTexture(image);
    TextureProbe probe(host, false);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();

    // Level 0 is the board itself.
    EXPECT_EQ(ToBytes(probe.Fetch(texture->GetDescriptorInfo(), 0, size, size)), board);
    // Level 3 (8 x 8) has one texel per cell: still black and white.
    const std::vector<float> cells = probe.Fetch(texture->GetDescriptorInfo(), 3, 8, 8);
    // The cells are 8 texels wide and level 3 halves three times, so each cell shrinks to one
    // texel and no colours mix. Only the red channel is compared, within one 8-bit step.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(cells[size_t(i) * 4], (i % 8 + i / 8) % 2 ? 1.0f : 0.0f, 1.0f / 255) << "cell " << i;
    // Sampled at level of detail 4 and coarser every texel covers two cells or more: the board's
    // average grey (127.5 / 255) within a step of rounding, opaque throughout.
    for (float lod : {4.0f, 5.0f, 6.0f, 4.5f}) {
        // At level 4 a texel averages 2 x 2 cells, two black and two white, which is 127.5. Eight
        // bits can store only 127 or 128, hence the tolerance of 1. The value 4.5 blends two
        // levels that are both grey already.
        const std::vector<float> grey = probe.Sample(texture->GetDescriptorInfo(), lod, 4, 4);
        for (size_t i = 0; i < grey.size(); i += 4) {
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(grey[i + channel] * 255.0f, 127.5f, 1.0f) << "lod " << lod << " sample " << i / 4;
            // Alpha is 255 in every source texel, so averaging cannot move it and an exact
            // comparison is right.
            EXPECT_EQ(grey[i + 3], 1.0f);
        }
    }
}

TEST_F(VulkanTextures, SuppliedLevelsAreKeptAndOddSizesClampToOne)
{
    // Every level of a 4 x 2 image supplied: each keeps its own value.
    const uint8_t fills[] = {10, 20, 30};
    std::vector<uint8_t> texels;
    std::vector<uint32_t> offsets;
    for (int level = 0; level < 3; ++level) {
        // The offset is taken before the level is appended. The levels hold 8, 2 and 1 texels, so
        // the offsets are 0, 32 and 40 and the data ends at 44 bytes.
        offsets.push_back(uint32_t(texels.size()));
        // A dimension that has reached 1 stays there: at level 2 the height 2 >> 2 would be 0 and
        // the level would vanish.
        const size_t count = size_t(std::max(4 >> level, 1)) * size_t(std::max(2 >> level, 1));
        texels.insert(texels.end(), count * 4, fills[level]);
    }
    Image image(device.get());
    // Mipmaps are asked for although the chain is complete. The supplied levels must win, or the
    // levels read below would hold blends of level 0 instead of 20 and 30.
    ASSERT_TRUE(image.LoadFromBuffer(texels.data(), texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 4, 2, 1, offsets, true));
    EXPECT_EQ(image.GetMipLevels(), 3);
    // Without blits the image has no transfer-source usage, so it is read through a shader.
    auto texture = MakeTexture(image);
    TextureProbe probe(host, false);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();
    EXPECT_EQ(ToBytes(probe.Fetch(texture->GetDescriptorInfo(), 1, 2, 1)), std::vector<uint8_t>(8, 20));
    EXPECT_EQ(ToBytes(probe.Fetch(texture->GetDescriptorInfo(), 2, 1, 1)), std::vector<uint8_t>(4, 30));
    // The layout a finished upload leaves the image in; the read back has to be told the current
    // layout to make its transition.
    const VkImageLayout readOnly = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    // 256 x 64 with generated levels: nine, the last blitted at 1 x 1 (the validation layers check
    // every blit region).
    std::vector<uint8_t> wide(256 * 64 * 4, 200);
    Image tall(device.get());
    ASSERT_TRUE(tall.LoadFromBuffer(wide.data(), wide.size(), VK_FORMAT_R8G8B8A8_UNORM, 256, 64, 1, {0}, true));
    EXPECT_EQ(tall.GetMipLevels(), 9);
    // Level 8 is the ninth. The height reaches 1 at level 6, so the last two blits shrink only the
    // width while the height is held at 1. A uniform 200 has to survive all of them unchanged.
    EXPECT_EQ(host.ReadImage(tall.GetVkImage(), readOnly, 8, 1, 1), std::vector<uint8_t>(4, 200));
    EXPECT_GE(tall.GetImageSize(), wide.size());

    // 1 x 1 with mipmaps asked for: one level, nothing to blit.
    const uint8_t one[4] = {51, 102, 153, 204};
    Image single(device.get());
    ASSERT_TRUE(single.LoadFromBuffer(one, 4, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, {0}, true));
    EXPECT_EQ(single.GetMipLevels(), 1);
    auto singleTexture = MakeTexture(single);
    // Four different channel values show that the order is kept and that nothing was blended.
    EXPECT_EQ(ToBytes(probe.Fetch(singleTexture->GetDescriptorInfo(), 0, 1, 1)), std::vector<uint8_t>(one, one + 4));
}

TEST_F(VulkanImages, UploadsThatCannotBeMadeAnswerFalse)
{
    // 1024 bytes, against which the cases below are measured.
    const std::vector<uint8_t> texels(16 * 16 * 4, 9);
    // Each row breaks one rule. For the offset past the end, 800 plus 8 x 8 x 4 = 256 makes 1056,
    // more than the 1024 available. The two offsets 0 and 64 would fit the data, but without
    // mipmaps the image has a single level. The block-compressed format has no size for a single
    // texel, so the bytes needed cannot be worked out.
    const struct {
        const char* what;
        const void* data;
        uint64_t bytes;
        VkFormat format;
        int width, height;
        std::vector<uint32_t> offsets;
        bool mipmaps;
    } cases[] = {
        {"no data", nullptr, texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 16, 16, {0}, false},
        {"no texels", texels.data(), texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 0, 16, {0}, false},
        {"no levels", texels.data(), texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 16, 16, {}, false},
        {"too few bytes", texels.data(), texels.size() - 1, VK_FORMAT_R8G8B8A8_UNORM, 16, 16, {0}, false},
        {"offset past the end", texels.data(), texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 8, 8, {800}, false},
        {"huge offset", texels.data(), texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 1, 1, {0xfffffff0u}, false},
        {"more levels than the image", texels.data(), texels.size(), VK_FORMAT_R8G8B8A8_UNORM, 4, 4, {0, 64}, false},
        {"unknown texel size", texels.data(), texels.size(), VK_FORMAT_BC1_RGB_UNORM_BLOCK, 4, 4, {0}, false},
    };
    for (const auto& c : cases) {
        // A fresh image for each row, so that a null handle afterwards shows that the refused
        // upload left nothing behind.
        Image image(device.get());
        StdoutCapture capture;
        EXPECT_FALSE(image.LoadFromBuffer(c.data, c.bytes, c.format, c.width, c.height, 1, c.offsets, c.mipmaps))
            << c.what;
        EXPECT_EQ(image.GetVkImage(), VK_NULL_HANDLE) << c.what;
        EXPECT_NE(capture.Take(), "") << c.what;
    }
    StdoutCapture capture;
    Image image(device.get());
    image.LoadFromBuffer(nullptr, 4, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, {0}, false);
    // The missing buffer is the one refusal whose wording is fixed here; the others only have to
    // say something.
    EXPECT_EQ(capture.Take(), "Nimbara::Vulkan::Image::LoadFromBuffer(buffer==nullptr)\n");
}

TEST_F(VulkanImages, CubeLayersMakeACubeTexture)
{
    const int side = 8;
    std::vector<uint8_t> texels;
    std::vector<uint32_t> offsets;
    for (int face = 0; face < 6; ++face) {
        // Faces follow each other without gaps, each 8 x 8 x 4 = 256 bytes, so face 5 starts at
        // 1280.
        offsets.push_back(uint32_t(texels.size()));
        texels.insert(texels.end(), side * side * 4, uint8_t(40 * face));
    }
    Image image(device.get());
    // Sizes are set by a first load; the cube upload replaces it.
    const std::vector<uint8_t> seed(side * side * 4, 0);
    ASSERT_TRUE(image.LoadFromBuffer(seed.data(), seed.size(), VK_FORMAT_R8G8B8A8_UNORM, side, side, 1, {0}, false));
    // This call takes neither size nor format and works with those of the previous load, so it
    // cannot be the first call on an image. Six layers are what makes the result a cube.
    ASSERT_TRUE(image.UploadLayers(texels.data(), texels.size(), offsets, 6));
    EXPECT_TRUE(image.IsCubeMap());
    EXPECT_EQ(image.GetLayerCount(), 6u);
    EXPECT_FALSE(image.UploadLayers(texels.data(), texels.size(), offsets, 4));  // 6 offsets, 4 layers
    EXPECT_TRUE(image.IsCubeMap());                                              // unchanged

    // Declared before the texture, so the sampler that the texture refers to is destroyed after
    // it.
    TestSamplers samplers(host.device);
    Texture texture(&image, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                    Texture::IdentityComponents(), &samplers);
    EXPECT_NE(texture.GetView(), VK_NULL_HANDLE);
    EXPECT_NE(texture.GetDescriptorInfo().sampler, VK_NULL_HANDLE);
    // The descriptor must carry the same view that GetView returns, and the layout that the upload
    // left the image in.
    EXPECT_EQ(texture.GetDescriptorInfo().imageView, texture.GetView());
    EXPECT_EQ(texture.GetDescriptorInfo().imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(texture.GetImage(), &image);
}

TEST_F(VulkanImages, StorageImageViewsTakeTheirAspectFromUsageAndFormat)
{
    // With depth usage the aspect follows the format, so stencil is added only where the format
    // has it; the colour rows get the colour aspect. Three is no valid Vulkan sample count, so
    // that row works only if it is mapped to a usable one, as ToSampleCount does by answering one.
    const struct {
        VkFormat format;
        VkImageUsageFlags usage;
        uint32_t samples, layers;
        VkImageAspectFlags aspect;
    } cases[] = {
        {VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1, 1, VK_IMAGE_ASPECT_DEPTH_BIT},
        {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1, 1,
         VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 3, 1,
         VK_IMAGE_ASPECT_COLOR_BIT},
        {VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1, 6,
         VK_IMAGE_ASPECT_COLOR_BIT},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 4, 1, VK_IMAGE_ASPECT_COLOR_BIT},
    };
    for (const auto& c : cases) {
        StorageImage image(device.get(), c.format, 32, 32, c.usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                           VK_IMAGE_TILING_OPTIMAL, c.samples, c.layers);
        ASSERT_NE(image.GetVkImage(), VK_NULL_HANDLE) << c.format;
        EXPECT_EQ(image.GetAspect(), c.aspect) << c.format;
        // Six layers alone decide this; the caller has no separate switch for cube maps.
        EXPECT_EQ(image.IsCubeMap(), c.layers == 6);
        const VkImageView view = image.GetView();
        EXPECT_NE(view, VK_NULL_HANDLE) << c.format;
        EXPECT_EQ(image.GetView(), view);  // made once
    }
}

TEST_F(VulkanTextures, SubLoadsUpdateRegionsOfAThreeDimensionalTexture)
{
    const int side = 4;
    // Two bytes per texel, so 4 x 4 x 4 texels take 128 bytes, all zero, and every other value
    // found later must come from a sub-load.
    std::vector<uint8_t> texels(side * side * side * 2, 0);
    Image volume(device.get());
    ASSERT_TRUE(
        volume.LoadFromBuffer(texels.data(), texels.size(), VK_FORMAT_R8G8_UNORM, side, side, side, {0}, false));
    SubLoadOperation operation(&volume);
    // One fence serves all sub-loads of this operation; the handle is remembered to show below
    // that it is reused and not made anew.
    const VkFence fence = operation.GetFence();
    ASSERT_NE(fence, VK_NULL_HANDLE);

    const std::vector<uint8_t> first(2 * 2 * 1 * 2, 0xAB);
    const std::vector<uint8_t> second(1 * 1 * 2 * 2, 0xCD);
    // The size comes first and then the position: 2 x 2 x 1 texels at (1, 1, 2) cover x and y from
    // 1 to 2 in slice 2.
    ASSERT_TRUE(operation.SubLoad(first.data(), 2, 2, 1, 1, 1, 2));
    // One texel wide and two deep at (3, 3, 0), so slices 0 and 1 are written. It ends exactly at
    // the edge, 3 + 1 = 4, which is still inside.
    ASSERT_TRUE(operation.SubLoad(second.data(), 1, 1, 2, 3, 3, 0));
    EXPECT_EQ(operation.GetFence(), fence);
    EXPECT_EQ(vkGetFenceStatus(host.device, fence), VK_NOT_READY);  // reset for the next one

    auto texture = MakeTexture(volume);
    TextureProbe probe(host, true);
    ASSERT_TRUE(probe.Ready()) << probe.Failure();
    const std::vector<float> back = probe.Fetch(texture->GetDescriptorInfo(), 0, side, side, side);
    // The probe returns four floats per texel even for a two-channel format, and this picks the
    // first. Slices follow each other, then rows: (1, 1, 2) is texel 2 x 16 + 4 + 1 = 37, at float
    // 148.
    auto at = [&](int x, int y, int z) { return std::lround(back[((size_t(z) * side + y) * side + x) * 4] * 255.0f); };
    EXPECT_EQ(at(1, 1, 2), 0xAB);
    EXPECT_EQ(at(2, 2, 2), 0xAB);
    EXPECT_EQ(at(3, 3, 0), 0xCD);
    EXPECT_EQ(at(3, 3, 1), 0xCD);
    // The last three texels lie outside both regions, two of them directly behind a written one,
    // so a region that came out too deep would show here.
    EXPECT_EQ(at(0, 0, 0), 0);
    EXPECT_EQ(at(3, 3, 2), 0);
    EXPECT_EQ(at(1, 1, 3), 0);

    // Regions that do not lie wholly inside the image are refused.
    const struct {
        int width, height, depth, x, y, z;
    } outside[] = {{5, 1, 1, 0, 0, 0}, {1, 1, 1, 4, 0, 0},  {2, 2, 2, 3, 3, 3},         {1, 1, 1, -1, 0, 0},
                   {0, 1, 1, 0, 0, 0}, {1, -1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0x7fffffff}};
    for (const auto& r : outside) {
        StdoutCapture capture;
        EXPECT_FALSE(operation.SubLoad(first.data(), r.width, r.height, r.depth, r.x, r.y, r.z))
            << r.width << " x " << r.height << " x " << r.depth << " at " << r.x << ", " << r.y << ", " << r.z;
        // Takes the message out of the test output; its wording is not fixed here.
        capture.Take();
    }
    StdoutCapture capture;
    EXPECT_FALSE(operation.SubLoad(nullptr, 1, 1, 1, 0, 0, 0));
    capture.Take();
}

TEST_F(VulkanImages, RetiredImagesGoOnlyAfterTheFramesInFlight)
{
    // A reference to live statistics, so each later query sees the current number of images
    // without asking the device again.
    const MemoryStats& stats = *device->GetMemoryStats();
    RetireQueue retired(2);
    auto image = std::make_unique<Image>(device.get());
    const uint8_t texel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(image->LoadFromBuffer(texel, 4, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, {0}, false));
    ASSERT_TRUE(retired.BeginFrame(0));
    // Ownership moves into the queue, so from here on only the queue decides when the image and
    // its memory go.
    retired.Retire(std::move(image));  // frame 0 may still read it
    EXPECT_EQ(stats.GetImageCount(), 1u);
    ASSERT_TRUE(retired.BeginFrame(1));
    EXPECT_EQ(stats.GetImageCount(), 1u);  // frame 0 is still in flight
    ASSERT_TRUE(retired.BeginFrame(0));    // its fence was waited for
    // With two frames in flight the image survives one BeginFrame and goes at the second, when
    // index 0 is used again.
    EXPECT_EQ(stats.GetImageCount(), 0u);
}
