// Resources released through the Renderer after their renderer context has ended (the order a
// context's shutdown takes when an object outlives ReleaseShaders), over the built OpenGL renderer
// library on llvmpipe. Each release returns at once, touches nothing of the ended context and
// leaves GL without an error, with the resources' GL context current, another one current, or
// none (deleted). A hang shows as a test that never ends; a use of freed memory in the sanitizer
// build.
#include "EglContext.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>

#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "renderer/RendererLibrary.h"
#include "sky/Stars.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Nimbara::Renderer;

// One resource of each kind, made through a Renderer.
struct Resources {
    void* vertices = nullptr;
    void* indices = nullptr;
    void* shader = nullptr;
    void* texture = nullptr;
    void* renderTexture = nullptr;
    void* cube = nullptr;
    Nimbara::Buffer* general = nullptr;
};

class ReleaseAfterShutdown : public NimbaraTest::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        loader.SetResourceDirPath(NIMBARA_RESOURCE_DIR);
        previousLoader = Nimbara::Atmosphere::resourceLoader;
        Nimbara::Atmosphere::resourceLoader = &loader;
        Nimbara::Configuration::Clear();
    }
    void TearDown() override
    {
        Nimbara::Configuration::Clear();
        Nimbara::Atmosphere::resourceLoader = previousLoader;
        GLTest::TearDown();
    }

    static Resources Make(Renderer* renderer)
    {
        Resources made;
        Nimbara::BufferUsage usage;
        usage.createNow = true;
        made.vertices = renderer->AllocateVertexBuffer(4, "released late", &usage);
        made.indices = renderer->AllocateIndexBuffer(4, "released late", &usage);
        EXPECT_NE(renderer->GetIndices(made.indices), nullptr);
        EXPECT_TRUE(renderer->UnlockIndexBuffer(made.indices));
        // Bound once, so that the vertex buffer has a vertex array in the GL context (immediate).
        made.shader = renderer->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr);
        EXPECT_NE(made.shader, nullptr);
        EXPECT_TRUE(renderer->BindShader(made.shader));
        EXPECT_TRUE(renderer->SetVertexBuffer(made.vertices, true));
        EXPECT_TRUE(renderer->UnsetVertexBuffer());
        EXPECT_TRUE(renderer->UnbindShader());
        const unsigned char pixel[4] = {255, 255, 255, 255};
        EXPECT_TRUE(renderer->LoadTexture(pixel, 1, 1, &made.texture, false, false, "released late"));
        EXPECT_TRUE(renderer->InitRenderTexture(8, 8, &made.renderTexture, "released late"));
        EXPECT_TRUE(renderer->InitRenderTextureCube(8, 8, &made.cube, false));
        made.general = renderer->CreateBuffer("released late", 0, 64, &usage);
        EXPECT_NE(made.vertices, nullptr);
        EXPECT_NE(made.indices, nullptr);
        EXPECT_NE(made.texture, nullptr);
        EXPECT_NE(made.general, nullptr);
        return made;
    }
    // Every release returns at once and reports what it did with a resource it was handed.
    static void ReleaseAll(Renderer* renderer, const Resources& made)
    {
        EXPECT_TRUE(renderer->ReleaseVertexBuffer(made.vertices));
        EXPECT_TRUE(renderer->ReleaseIndexBuffer(made.indices));
        renderer->DeleteShader(made.shader);
        EXPECT_TRUE(renderer->ReleaseTexture(made.texture));
        EXPECT_TRUE(renderer->ReleaseRenderTexture(made.renderTexture));
        EXPECT_TRUE(renderer->ReleaseRenderTextureCube(made.cube));
        renderer->DestroyBuffer(made.general);
    }

    // What a host does before it deletes a GL context (while the renderer library is loaded).
    static void ReportDeleted(const NimbaraTest::EglContext& gl)
    {
        ASSERT_NE(Nimbara::RendererLibrary::GetEntryPoints().ContextBeingDeleted, nullptr);
        EXPECT_TRUE(Nimbara::RendererLibrary::GetEntryPoints().ContextBeingDeleted(gl.NativeHandle()));
    }

    Nimbara::ResourceLoader loader;
    Nimbara::ResourceLoader* previousLoader = nullptr;
};

// What is current on the thread when the resources are released.
enum class Current { SameGLContext, OtherGLContext, NoneTheGLContextWasDeleted };

struct Case {
    const char* name;
    bool deferred;
    Current current;
};

const Case kCases[] = {
    {"immediate, same GL context", false, Current::SameGLContext},
    {"recording, same GL context", true, Current::SameGLContext},
    {"immediate, another GL context", false, Current::OtherGLContext},
    {"immediate, GL context deleted", false, Current::NoneTheGLContextWasDeleted},
};

TEST_F(ReleaseAfterShutdown, ResourcesAreReleasedAfterTheirRendererContextEnded)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        std::unique_ptr<NimbaraTest::EglContext> own = NimbaraTest::EglContext::Create({}, &reason);
        ASSERT_NE(own, nullptr) << reason;
        ASSERT_TRUE(own->MakeCurrent());
        {
            Nimbara::ThreadCameraStreamData context(true, 1.0, c.deferred);
            ASSERT_EQ(context.InitializeRenderer(5, true, nullptr, false, {}), 0);
            Renderer* renderer = context.GetRenderer();
            const Resources made = Make(renderer);
            context.ReleaseShaders();
            if (c.current == Current::OtherGLContext) {
                ASSERT_TRUE(egl->MakeCurrent());
            } else if (c.current == Current::NoneTheGLContextWasDeleted) {
                ReportDeleted(*own);
                NimbaraTest::EglContext::ReleaseCurrent();
                own.reset();
            }
            ReleaseAll(renderer, made);
            if (c.current != Current::NoneTheGLContextWasDeleted) {
                EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
                ReportDeleted(*own);
            }
        }
        NimbaraTest::EglContext::ReleaseCurrent();
        own.reset();
        ASSERT_TRUE(egl->MakeCurrent());
    }
}

// The reported case: a star field destroyed after its context's renderer context ended.
TEST_F(ReleaseAfterShutdown, StarsDestroyedAfterReleaseShaders)
{
    Nimbara::ThreadCameraStreamData context(true, 1.0, false);
    ASSERT_EQ(context.InitializeRenderer(5, true, nullptr, false, {}), 0);
    Nimbara::Ephemeris ephemeris;
    auto stars = std::make_unique<Nimbara::Stars>(&ephemeris, nullptr, false, nullptr, &context);
    context.ReleaseShaders();
    stars.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
