// The Nimbara library over the built OpenGL renderer library, end to end: Atmosphere::Initialize
// with renderer type 5 loads "NimbaraOpenGL32-MT-DLL.so" from the renderer folder of the built
// resource folder through the real binding, and a frame (DrawSky, DrawObjects) runs in the current
// llvmpipe context, leaving the host's GL state as it found it.
#include "EglContext.h"
#include "platform/Platform.h"

#include <Nimbara/Atmosphere.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using NimbaraTest::GLTest;

const std::string kRendererLibrary = std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/NimbaraOpenGL32-MT-DLL.so";

class AtmosphereFrame : public GLTest
{
};

TEST_F(AtmosphereFrame, InitializeLoadsTheRendererAndAFrameKeepsTheHostState)
{
    {
        Nimbara::Atmosphere atmosphere;
        ASSERT_EQ(atmosphere.Initialize(5, NIMBARA_RESOURCE_DIR, true, nullptr), 0);
        EXPECT_TRUE(Nimbara::Platform::IsLibraryLoaded(kRendererLibrary.c_str()));

        const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const double projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0002, -1, 0, 0, -2.0002, 0};
        atmosphere.SetCameraMatrix(identity);
        atmosphere.SetProjectionMatrix(projection);

        // Host state the frame must give back.
        glViewport(0, 0, egl->Width(), egl->Height());
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, egl->Width(), egl->Height());
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_TRUE(atmosphere.DrawSky(true, false, 0, true, false, true, nullptr, 0, 0));
            EXPECT_TRUE(atmosphere.DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false));
        }
        glFinish();
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
        GLint framebuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        EXPECT_EQ(framebuffer, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_FALSE(Nimbara::Platform::IsLibraryLoaded(kRendererLibrary.c_str()))
        << "the last Renderer unloads the library";
}

}  // namespace
