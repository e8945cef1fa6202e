// Billboards over the built OpenGL renderer library: the billboard program compiles and links on
// llvmpipe with a location for every declared constant, and a few billboards drawn through the
// library (sun, moon, glow and a cloud atlas cell from the generated textures, in different colours,
// sizes and turns) match their golden image.
//
// The golden is tests/render/golden/opengl/billboards.png; after a change that is meant to alter
// the picture, look at the written billboards-actual.png and accept it with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir <build> -R BillboardsOverOpenGL
#include "LibraryFrameFixture.h"

#include "billboards/Billboard.h"
#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardShader.h"
#include "billboards/Metaball.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Nimbara::BillboardShaderConstantLocations;

class BillboardsOverOpenGL : public NimbaraTest::LibraryFrameTest
{
protected:
    void SetUp() override
    {
        LibraryFrameTest::SetUp();
        if (IsSkipped())
            return;
        UseResourceFolder(NIMBARA_RESOURCE_DIR);
    }
};

TEST_F(BillboardsOverOpenGL, ThePlainProgramCompilesWithEveryConstantPlaced)
{
    std::unique_ptr<Nimbara::ThreadCameraStreamData> library = MakeLibraryContext();
    ASSERT_NE(library, nullptr);
    Nimbara::ThreadCameraStreamData& context = *library;
    Nimbara::BillboardShader* shader = context.GetBillboardShader();
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetShader(), nullptr);
    const BillboardShaderConstantLocations* at = shader->GetConstantLocations();
    ASSERT_NE(at, nullptr);
    std::set<int> locations;
    for (int i = 0; i < BillboardShaderConstantLocations::kCount; ++i) {
        const int location = at->*BillboardShaderConstantLocations::kFields[i];
        EXPECT_GE(location, 0) << BillboardShaderConstantLocations::kNames[i];
        locations.insert(location);
    }
    EXPECT_EQ(locations.size(), static_cast<size_t>(BillboardShaderConstantLocations::kCount));
    context.ReleaseShaders();
    ExpectNoRendererErrors();
}

TEST_F(BillboardsOverOpenGL, AFewBillboardsMatchTheirGolden)
{
    std::unique_ptr<Nimbara::ThreadCameraStreamData> library = MakeLibraryContext();
    ASSERT_NE(library, nullptr);
    Nimbara::ThreadCameraStreamData& context = *library;
    Nimbara::Renderer* renderer = context.GetRenderer();
    Nimbara::TextureManager* textures = context.GetTextureManager();
    void* sun = textures->GetSunTexture();
    void* moon = textures->GetMoonTexture(14);
    void* glow = textures->GetRadialGlowTexture();
    void* atlas = textures->GetAtlasTexture("CloudAtlas.tga");
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(moon, nullptr);
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(atlas, nullptr);
    const bool shaderMode = context.GetBillboardShader()->GetShader() != nullptr;
    ASSERT_TRUE(shaderMode);

    // A camera at the origin looking down -z with a 90 degree frustum, near 1 and far 100.
    Nimbara::Camera* camera = context.GetCamera();
    camera->SetModelviewMatrix(Nimbara::Matrix4());
    const double n = 1, f = 100;
    const double projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0};
    camera->SetProjectionMatrix(HostProjection(Nimbara::Matrix4(projection)));
    const Nimbara::BillboardMatrix facing{Nimbara::Matrix4()};

    {
        Nimbara::BillboardBufferProvider provider(&context);
        struct Quad {
            void* texture;
            Nimbara::Vector3f position;
            double degrees;
            float angle;
            Nimbara::Color color;
        };
        const Quad quads[] = {
            {sun, Nimbara::Vector3f(-5, 5, -10), 40, 1e-6f, Nimbara::Color(1, 1, 1, 1)},
            {moon, Nimbara::Vector3f(5, 5, -10), 35, 0.4f, Nimbara::Color(1, 0.8f, 0.6f, 1)},
            {glow, Nimbara::Vector3f(-5, -5, -12), 45, 1e-6f, Nimbara::Color(0.4f, 0.6f, 1, 0.8f)},
        };
        std::vector<std::unique_ptr<Nimbara::Billboard>> billboards;
        for (const Quad& quad : quads) {
            Nimbara::BillboardVertexAllocation allocation;
            ASSERT_TRUE(provider.CreateObject(allocation));
            auto billboard = std::make_unique<Nimbara::Billboard>();
            billboard->Initialize(quad.angle, 1e-6f, 0, shaderMode, allocation);
            billboard->SetWorldPosition(quad.position);
            billboard->SetAngularSize(quad.degrees);
            billboard->SetColor(quad.color);
            billboards.push_back(std::move(billboard));
        }
        // A puff of the 4 x 4 cloud atlas, cell 6, turned by 0.3 radians.
        Nimbara::BillboardVertexAllocation allocation;
        ASSERT_TRUE(provider.CreateObject(allocation));
        auto puff = std::make_unique<Nimbara::Metaball>();
        puff->InitializeMetaball(3, 0, 6, 0.3f, 1e-6f, shaderMode, false, allocation);
        puff->SetWorldPosition(Nimbara::Vector3f(5, -5, -10));
        puff->SetColor(Nimbara::Color(1, 1, 0.5f, 1));

        ClearTarget(0, 0, 0);
        renderer->EnableDepthReads(false);
        renderer->EnableDepthWrites(false);
        renderer->EnableBlending(Nimbara::BlendFactor::ONE, Nimbara::BlendFactor::INV_SRC_ALPHA);
        // Before each billboard the parameter ring moves on, as the library's own callers do: through
        // Vulkan every draw of a frame reads the constants of its own slot.
        void* program = context.GetBillboardShader()->GetShader();
        for (size_t i = 0; i < billboards.size(); ++i) {
            renderer->IncrementConstantBuffersOffset(program);
            EXPECT_TRUE(
                billboards[i]->Draw(quads[i].texture, 0, 1.0, nullptr, false, 0, camera, &facing, &context, false));
        }
        renderer->IncrementConstantBuffersOffset(program);
        EXPECT_TRUE(puff->Draw(atlas, 0, 1.0, nullptr, false, 0, camera, &facing, &context, false));
        const std::vector<uint8_t> pixels = ReadTarget();

        // llvmpipe rasterises the same on every machine; the small allowance covers filtering
        // differences between Mesa versions at the textured edges.
        NimbaraTest::GoldenTolerance tolerance;
        tolerance.maxChannelDifference = 2;
        tolerance.allowedShare = 0.01;
        // Through Vulkan the detailed textures (the moon's maria, the sun's limb) are shrunk by
        // lavapipe's mipmap filtering, which picks levels and blends them a little otherwise than
        // llvmpipe's: 2.1 steps of red on average over this small picture.
        tolerance.acrossRenderers = 3;
        EXPECT_EQ(CompareTargetWithGolden("billboards", pixels, tolerance), "");
        billboards.clear();
    }
    textures->ReleaseTextures();
}

}  // namespace
