// What the drawing tests of the OpenGL renderer share: a Context whose shader and texture files
// come from the built resource folder (or a folder of the test's own), and helpers that draw a
// full-target quad and read the 64 x 64 target back.
#pragma once

#include "Context.h"
#include "NB_Buffer.h"
#include "RendererEnvironment.h"
#include "RendererFixture.h"
#include "Shader.h"
#include "TempFolder.h"

#include <Nimbara/ResourceLoader.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace NimbaraTest {

class DrawingTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (IsSkipped())
            return;
        loader = std::make_unique<Nimbara::ResourceLoader>();
        loader->SetResourceDirPath(NIMBARA_RESOURCE_DIR);
        glViewport(0, 0, egl->Width(), egl->Height());
    }
    void TearDown() override
    {
        // Released buffers wait in their Context's pool, which the Context frees.
        for (const Quad& quad : quads) {
            quad.context->ReleaseVertexBuffer(quad.vertices);
            quad.context->ReleaseIndexBuffer(quad.indices);
        }
        quads.clear();
        RendererTest::TearDown();
        Nimbara::Environment().resourceLoader = nullptr;
    }
    struct Options {
        bool useUBOs = true;
        bool deferred = false;
        bool noStateQueries = false;
    };
    // A Context reading its files through `loader`.
    Nimbara::Context* MakeDrawingContext(Options options)
    {
        Nimbara::Context* context =
            Nimbara::Context::SetEnvironment(loader.get(), nullptr, nullptr, nullptr, options.noStateQueries, nullptr,
                                             nullptr, options.useUBOs, options.deferred, nullptr, false);
        EXPECT_NE(context, nullptr);
        if (context)
            contexts.push_back(context);
        return context;
    }
    Nimbara::Context* MakeDrawingContext() { return MakeDrawingContext(Options()); }

    // A quad covering clip space, texture coordinates 0..1, as a 4-vertex strip; bound for drawing
    // with the current shader of `context` (in an immediate context).
    void BindQuad(Nimbara::Context* context)
    {
        Nimbara::BufferUsage usage;
        usage.createNow = true;
        Nimbara::NB_Buffer* vertices = context->AllocateVertexBuffer(4, "quad", usage);
        Nimbara::NB_Buffer* indices = context->AllocateIndexBuffer(4, "quad indices", usage);
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(indices, nullptr);
        quads.push_back({context, vertices, indices});
        Nimbara::Vertex* v = context->GetVertices(vertices);
        ASSERT_NE(v, nullptr);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            v[i].SetPosition(corners[i][0], corners[i][1], 0.0f, 1.0f);
            v[i].SetColor(Nimbara::Color(1, 1, 1, 1));
            v[i].SetUV((corners[i][0] + 1) / 2, (corners[i][1] + 1) / 2);
        }
        ASSERT_TRUE(context->UnlockVertexBuffer(vertices));
        unsigned int* index = context->GetIndices(indices);
        ASSERT_NE(index, nullptr);
        for (unsigned int i = 0; i < 4; ++i)
            index[i] = i;
        ASSERT_TRUE(context->UnlockIndexBuffer(indices));
        ASSERT_TRUE(context->SetVertexBuffer(vertices));
        context->SetIndexBuffer(indices);
    }

    // The RGBA bytes of pixel (x, y) of the target, (0, 0) at the bottom left.
    std::array<int, 4> Pixel(int x, int y) const
    {
        glFinish();
        unsigned char rgba[4] = {0, 0, 0, 0};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    // Whether every pixel of the target has this colour.
    bool AllPixels(std::array<int, 4> expected) const
    {
        std::vector<uint8_t> pixels = egl->ReadPixels();
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            for (int c = 0; c < 4; ++c) {
                if (pixels[i + c] != expected[c])
                    return false;
            }
        }
        return !pixels.empty();
    }

    std::unique_ptr<Nimbara::ResourceLoader> loader;
    struct Quad {
        Nimbara::Context* context;
        Nimbara::NB_Buffer* vertices;
        Nimbara::NB_Buffer* indices;
    };
    std::vector<Quad> quads;
};

}  // namespace NimbaraTest
