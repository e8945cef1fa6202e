// Render textures and cube render targets of the OpenGL renderer on llvmpipe: drawing into them,
// sampling them, the sharing and reuse of framebuffer attachments, and the deferred deletion of
// cube framebuffers made in another GL context.
#include "CubeMapFboManager.h"
#include "DrawingFixture.h"
#include "FramebufferManager.h"
#include "TextureRenderer.h"

#include <cstdlib>

namespace {

using namespace Nimbara;
using NimbaraTest::DrawingTest;

// Asks GL itself for the bound framebuffer, so the checks do not lean on what the renderer
// believes is bound. The start value -1 is no framebuffer name, so a query that fails cannot pass
// for 0, the default framebuffer.
GLint FramebufferBinding()
{
    GLint binding = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    return binding;
}

TEST_F(DrawingTest, ARenderTextureClearedIsSampledOntoTheScreen)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    TextureRendererFBO* target = TextureRendererFBO::Create();
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->Init(16, 16, context, "test"));
    EXPECT_EQ(target->GetTexture()->format, GL_RGBA);
    EXPECT_EQ(target->GetTexture()->bits, 32);

    // Making the target current switches the viewport along with the framebuffer: its width has to
    // read 16 here, and the screen's width again once Bind(nullptr) has ended the drawing into it.
    ASSERT_TRUE(target->MakeCurrent(true));
    EXPECT_EQ(FramebufferBinding(), static_cast<GLint>(target->GetFramebuffer()));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 16);
    context->ClearScreen(Color(1.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(target->Bind(nullptr));
    EXPECT_EQ(FramebufferBinding(), 0);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], egl->Width()) << "the viewport of the screen is back";

    Shader* shader = context->LoadShaderFromFile("Shaders/Test/Textured.cg", nullptr, nullptr, false, nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(context->BindShader(shader));
    BindQuad(context);
    context->EnableTexture(target->GetTexture()->name, 0, GL_TEXTURE_2D);
    // The screen starts out black, so magenta in every pixel can only have come from the quad
    // sampling the texture; a quad that was not drawn would leave (0, 0, 0).
    context->ClearScreen(Color(0, 0, 0, 1));
    context->DrawStrip(0, 4, true);
    EXPECT_TRUE(AllPixels({255, 0, 255, 255}));
    context->UnbindShader();
    delete target;
}

TEST_F(DrawingTest, WithoutStateQueriesARenderTextureGivesBackTheDefaultFramebuffer)
{
    Context* context = MakeDrawingContext({true, false, true});
    ASSERT_NE(context, nullptr);
    TextureRendererFBO* target = TextureRendererFBO::CreateInitialized(8, 8, context, nullptr);
    ASSERT_NE(target, nullptr);
    // The host's own framebuffer is not read back in such a context: 0 is what Bind restores.
    GLuint host = 0;
    // A name from glGenFramebuffers is never 0, so the binding of 0 expected after Bind cannot be
    // mistaken for the host's framebuffer having been put back.
    glGenFramebuffers(1, &host);
    glBindFramebuffer(GL_FRAMEBUFFER, host);
    ASSERT_TRUE(target->MakeCurrent(false));
    EXPECT_EQ(FramebufferBinding(), static_cast<GLint>(target->GetFramebuffer()));
    ASSERT_TRUE(target->Bind(nullptr));
    EXPECT_EQ(FramebufferBinding(), 0);
    glDeleteFramebuffers(1, &host);
    delete target;
    // A zero width or a null context yields null, which leaves the caller nothing to delete.
    EXPECT_EQ(TextureRendererFBO::CreateInitialized(0, 8, context, nullptr), nullptr);
    EXPECT_EQ(TextureRendererFBO::CreateInitialized(8, 8, nullptr, nullptr), nullptr);
}

TEST_F(DrawingTest, RenderTexturesShareAFramebufferPerSizeAndReuseFreedAttachments)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    FramebufferManager& manager = FramebufferManager::Instance();
    // The manager is one shared instance, so the counts below are taken relative to this start
    // instead of assuming that it is empty.
    size_t before = manager.GetFramebufferCount();
    TextureRendererFBO* a = TextureRendererFBO::Create();
    TextureRendererFBO* b = TextureRendererFBO::Create();
    TextureRendererFBO* c = TextureRendererFBO::Create();
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(a->Init(256, 256, context, nullptr));
    ASSERT_TRUE(b->Init(256, 256, context, nullptr));
    ASSERT_TRUE(c->Init(512, 512, context, nullptr));
    // Two targets of 256 x 256 sit side by side on colour attachments 0 and 1 of one framebuffer,
    // while the 512 x 512 one needs its own: three render textures, two framebuffers more.
    EXPECT_EQ(a->GetFramebuffer(), b->GetFramebuffer());
    EXPECT_EQ(a->GetAttachment(), static_cast<GLenum>(GL_COLOR_ATTACHMENT0));
    EXPECT_EQ(b->GetAttachment(), static_cast<GLenum>(GL_COLOR_ATTACHMENT1));
    EXPECT_NE(c->GetFramebuffer(), a->GetFramebuffer());
    EXPECT_EQ(manager.GetFramebufferCount(), before + 2);

    // The attachment a released render texture gave back is the next one handed out.
    delete a;
    TextureRendererFBO* d = TextureRendererFBO::Create();
    ASSERT_TRUE(d->Init(256, 256, context, nullptr));
    EXPECT_EQ(d->GetAttachment(), static_cast<GLenum>(GL_COLOR_ATTACHMENT0));

    // Made and released over and over, render textures leave no framebuffer behind.
    for (int i = 0; i < 100; ++i) {
        // No other target here is 128 x 128, so each round makes a framebuffer for that size and
        // the delete, removing its last user, has to take it away again. The count stays at the
        // 256 and the 512 one.
        TextureRendererFBO* e = TextureRendererFBO::Create();
        ASSERT_TRUE(e->Init(128, 128, context, nullptr));
        delete e;
    }
    EXPECT_EQ(manager.GetFramebufferCount(), before + 2);
    // b and d hold the 256 x 256 framebuffer together and c alone the 512 x 512 one, so the count
    // is back at its start only after all three are gone.
    delete b;
    delete c;
    delete d;
    EXPECT_EQ(manager.GetFramebufferCount(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawingTest, TheDisableVariableSaysTrueInAnyCaseOrNothing)
{
    struct Case {
        const char* value;
        bool made;
    };
    for (const Case& c : {Case{"TRUE", false}, Case{"true", false}, Case{"yes", true}, Case{"1", true}}) {
        setenv("NIMBARA_DISABLE_FBO", c.value, 1);
        TextureRendererFBO* target = TextureRendererFBO::Create();
        // Create looks at the variable on each call, which is why one process can try several
        // values. EXPECT keeps the loop going after a mismatch, so the variable is still unset at
        // the end and cannot disable render textures for later tests.
        EXPECT_EQ(target != nullptr, c.made) << c.value;
        delete target;
    }
    unsetenv("NIMBARA_DISABLE_FBO");
}

TEST_F(DrawingTest, ACubeFaceMadeCurrentTakesTheClear)
{
    CubeRenderTarget cube;
    ASSERT_TRUE(cube.Init(8, 8, false, false, "cube", false));
    // Each face has a colour of its own, so a clear that lands on the wrong face shows. The
    // channels are only 0 or 1, which become exactly 0 or 255 in 8 bits and need no tolerance.
    const GLfloat colours[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    for (int face = 0; face < 6; ++face) {
        ASSERT_TRUE(cube.MakeCurrent(face));
        glViewport(0, 0, 8, 8);
        glClearColor(colours[face][0], colours[face][1], colours[face][2], colours[face][3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_TRUE(cube.Restore());
    }
    EXPECT_EQ(FramebufferBinding(), 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.texture.name);
    for (int face = 0; face < 6; ++face) {
        std::vector<unsigned char> texels(8 * 8 * 4);
        // The six face targets are consecutive enum values in the order +X, -X, +Y, -Y, +Z, -Z, so
        // face 3 reads -Y. The whole face is fetched, but its first texel is enough, as a clear
        // fills all of it alike.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      texels.data());
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(texels[c], static_cast<unsigned char>(colours[face][c] * 255)) << "face " << face;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // Face 6 attaches nothing.
    ASSERT_TRUE(cube.MakeCurrent(6));
    // GL_NONE is 0, so starting from -1 makes sure that the value compared was written by the
    // query.
    GLint type = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    EXPECT_EQ(type, GL_NONE);
    cube.Restore();
    cube.Release();
    EXPECT_EQ(CubeMapFboManager::Instance(), nullptr) << "the manager goes with the last cube";
}

// Framebuffer objects belong to the one GL context that made them, even between contexts that
// share textures. A cube released elsewhere therefore has to leave its framebuffer queued under
// the owner's handle until that context is current again.
TEST_F(DrawingTest, ACubeReleasedInAnotherContextIsDeletedAtTheOwnersHeartBeat)
{
    auto other = MakeSharedContext();
    ASSERT_TRUE(other);
    CubeRenderTarget cube;
    ASSERT_TRUE(cube.Init(4, 4, true, true, nullptr, false));
    // Name and owner are noted before the release, to follow the framebuffer once the cube has
    // given it up.
    GLuint framebuffer = cube.framebuffer;
    void* owner = egl->NativeHandle();
    ASSERT_TRUE(other->MakeCurrent());
    cube.Release();
    CubeMapFboManager* manager = CubeMapFboManager::Instance();
    ASSERT_NE(manager, nullptr) << "the pending deletion keeps the manager";
    EXPECT_EQ(manager->CountPending(owner), 1u);
    Context::HeartBeat();
    EXPECT_EQ(manager->CountPending(owner), 1u) << "only the owner can delete its framebuffer";
    ASSERT_TRUE(egl->MakeCurrent());
    // glIsFramebuffer answers for the current context, so this can be asked only with the owner
    // current. True here and false after the heart beat shows that the heart beat did the
    // deletion, not the switch of contexts.
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    Context::HeartBeat();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_EQ(CubeMapFboManager::Instance(), nullptr);

    // A pending deletion of a GL context the host deletes goes with that context.
    CubeRenderTarget second;
    // Made with the owner current and released under the other context, so it is queued like the
    // first cube; this time the report empties the queue, with no heart beat of the owner.
    ASSERT_TRUE(second.Init(4, 4, false, false, nullptr, false));
    ASSERT_TRUE(other->MakeCurrent());
    second.Release();
    ASSERT_NE(CubeMapFboManager::Instance(), nullptr);
    Context::ContextBeingDeleted(owner);
    EXPECT_EQ(CubeMapFboManager::Instance(), nullptr);

    // Released only after its GL context was reported gone: nothing waits, the manager goes.
    ASSERT_TRUE(egl->MakeCurrent());
    CubeRenderTarget late;
    ASSERT_TRUE(late.Init(4, 4, false, false, nullptr, false));
    // The report comes before the release here. Queuing the framebuffer now would keep the manager
    // waiting for a heart beat of a context that is not coming back.
    Context::ContextBeingDeleted(owner);
    NimbaraTest::EglContext::ReleaseCurrent();
    late.Release();
    EXPECT_EQ(CubeMapFboManager::Instance(), nullptr);
    ASSERT_TRUE(egl->MakeCurrent());
}

}  // namespace
