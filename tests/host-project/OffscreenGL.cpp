/*
 * Sets up EGL step by step, from display through configuration and pbuffer to a current OpenGL
 * context, and reads back what was drawn. The constructor doesn't throw when a step fails: it
 * leaves a message in `failure`, and IsCurrent reports whether that is empty. The destructor
 * releases whatever handles were stored, so it also serves an object whose set-up stopped halfway.
 * ReadPixels needs the context to be current on the calling thread.
 */
#include "OffscreenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

OffscreenGL::OffscreenGL(int w, int h) : width(w), height(h)
{
    // An extension function, so it is looked up at run time; a null result ends in the same
    // failure as a missing display.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay eglDisplay = getPlatformDisplay
                                ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                : EGL_NO_DISPLAY;
    if (eglDisplay == EGL_NO_DISPLAY || !eglInitialize(eglDisplay, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
        failure = "no surfaceless EGL display";
        return;
    }
    // Stored only once the display is initialised; the destructor takes null to mean there is
    // nothing to release.
    display = eglDisplay;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(eglDisplay, configAttributes, &config, 1, &count) || count < 1) {
        failure = "no RGB8 / depth 24 pbuffer configuration";
        return;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(eglDisplay, config, surfaceAttributes);
    // OpenGL 3.2 or later is what the renderer library needs; 4.5 compatibility is Mesa's best.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    context = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    // Surface and context are checked together, so one may exist without the other; the destructor
    // tests each by itself.
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(eglDisplay, surface, surface, context))
        failure = "no OpenGL 4.5 context on a pbuffer";
}

OffscreenGL::~OffscreenGL()
{
    if (!display)
        return;
    // EGL puts off destroying a context or surface while it is current, so both are released
    // first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT)
        eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE)
        eglDestroySurface(display, surface);
    // The display stays initialised until the process ends: terminating it unloads the driver,
    // which leaves its own allocations behind.
}

std::vector<unsigned char> OffscreenGL::ReadPixels() const
{
    // Four bytes a pixel: 96 by 64 gives 24576. The cast makes the whole product a size_t.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glFinish();
    // Rows are packed without padding, to match the buffer's size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
