/*
 * Makes desktop OpenGL contexts without a window system, all on one EGL display that is opened at
 * first use and shared by the process. Create picks a config, makes the context and its pbuffer,
 * and makes them current just long enough to read the version. Failures come back as null with a
 * text, which GLTest turns into a skipped test. A caller must make a context current before
 * drawing or reading pixels. Each object destroys its own context and surface, but the display
 * stays open.
 */
#include "EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace NimbaraTest {

namespace {

// eglGetError also clears the error, so this has to run directly after the failed call and once
// per failure.
std::string EglErrorText(const char* what)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

// The process's surfaceless display, initialised once and kept until exit.
EGLDisplay SurfacelessDisplay(std::string& reason)
{
    // The outcome is kept along with the display: after a failed first attempt, later calls return
    // the same reason and do not try again.
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once, [] {
        // These are set ahead of the first EGL call because Mesa reads them as the driver loads.
        // The last argument 0 keeps a value the environment already has.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // Rasterise on the calling thread and keep no shader cache (nor its writer thread): the
        // process then starts no driver threads, and tests leave nothing in the home folder. Pixels
        // do not depend on either.
        setenv("LP_NUM_THREADS", "0", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        // Asking without a display gives the client extensions; the answer is null where EGL does
        // not support that query.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            failure = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
            return;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            failure = "eglGetPlatformDisplayEXT is missing";
            return;
        }
        EGLDisplay made = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (made == EGL_NO_DISPLAY) {
            failure = EglErrorText("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
            return;
        }
        EGLint eglMajor = 0;
        EGLint eglMinor = 0;
        if (!eglInitialize(made, &eglMajor, &eglMinor)) {
            failure = EglErrorText("eglInitialize");
            return;
        }
        // Set only after initialisation succeeded, so a display other than EGL_NO_DISPLAY is ready
        // for use.
        display = made;
    });
    reason = failure;
    return display;
}

}  // namespace

std::unique_ptr<EglContext> EglContext::Create(const Options& options, std::string* reason)
{
    std::string why;
    // Its handles stay null until both context and surface exist, so an early return has nothing
    // to destroy through it.
    std::unique_ptr<EglContext> made(new EglContext());
    EGLDisplay display = SurfacelessDisplay(why);
    if (display == EGL_NO_DISPLAY) {
        if (reason)
            *reason = why;
        return nullptr;
    }
    auto fail = [&](const std::string& text) {
        if (reason)
            *reason = text;
        return nullptr;
    };
    // The bound API is per thread and starts as OpenGL ES; eglCreateContext makes a context for
    // whichever is bound.
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail(EglErrorText("eglBindAPI(EGL_OPENGL_API)"));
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
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_STENCIL_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Finding no matching config is not an error to EGL, so the count is checked too.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        return fail(EglErrorText("eglChooseConfig (RGBA8, depth 24, pbuffer, desktop GL)"));

    EGLContext share = options.shareWith ? static_cast<EGLContext>(options.shareWith->context) : EGL_NO_CONTEXT;
    const EGLint profile =
        options.compatibility ? EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT : EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    const EGLint versioned[] = {EGL_CONTEXT_MAJOR_VERSION,
                                options.major,
                                EGL_CONTEXT_MINOR_VERSION,
                                options.minor,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                profile,
                                EGL_NONE};
    EGLContext context = eglCreateContext(display, config, share, versioned);
    if (context == EGL_NO_CONTEXT) {
        // The driver offers less than asked (a version override, say): take its default.
        const EGLint plain[] = {EGL_NONE};
        // The second attempt drops the version and the profile but keeps the sharing, so a shared
        // context never silently becomes a separate one.
        context = eglCreateContext(display, config, share, plain);
    }
    if (context == EGL_NO_CONTEXT)
        return fail(EglErrorText("eglCreateContext"));
    const EGLint surfaceAttributes[] = {EGL_WIDTH, options.width, EGL_HEIGHT, options.height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        // The text is made before the context is destroyed, as that call would replace the error
        // code.
        std::string text = EglErrorText("eglCreatePbufferSurface");
        eglDestroyContext(display, context);
        return fail(text);
    }
    // From here the object owns the context and the surface, and its destructor cleans up if
    // MakeCurrent fails below.
    made->display = display;
    made->config = config;
    made->context = context;
    made->surface = surface;
    made->width = options.width;
    made->height = options.height;

    // Read the version with the new context current, then restore what was current.
    EGLContext previousContext = eglGetCurrentContext();
    EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
    if (!made->MakeCurrent())
        return fail(EglErrorText("eglMakeCurrent"));
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    made->major = major;
    made->minor = minor;
    // Restoring needs both surfaces as well as the context. If nothing was current, the new
    // context is released, so it is never left current by Create.
    if (previousContext != EGL_NO_CONTEXT)
        eglMakeCurrent(display, previousDraw, previousRead, previousContext);
    else
        ReleaseCurrent();
    return made;
}

// EGL puts off destroying a context that is still current, so it is released first. This looks
// only at the calling thread; a context current on another thread must be released there.
EglContext::~EglContext()
{
    if (eglGetCurrentContext() == context)
        ReleaseCurrent();
    if (surface)
        eglDestroySurface(display, surface);
    if (context)
        eglDestroyContext(display, context);
}

bool EglContext::MakeCurrent() const
{
    return eglBindAPI(EGL_OPENGL_API) && eglMakeCurrent(display, surface, surface, context);
}

void EglContext::ReleaseCurrent()
{
    // Uses the thread's current display and not a member, so it works without an object and does
    // nothing when no context is current.
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::vector<uint8_t> EglContext::ReadPixels() const
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Rows are stored without padding, to match the buffer: 64 x 64 pixels take 16384 bytes. The
    // setting stays changed in the current context.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The skip returns from SetUp and the test body does not run, but TearDown still does, with a null
// egl.
void GLTest::SetUp()
{
    std::string reason;
    egl = EglContext::Create({}, &reason);
    if (!egl)
        GTEST_SKIP() << "no headless OpenGL context: " << reason;
    ASSERT_TRUE(egl->MakeCurrent());
}

void GLTest::TearDown()
{
    // Releases whichever context the test left current, which may be a second one, before the
    // first is destroyed.
    EglContext::ReleaseCurrent();
    egl.reset();
}

// The result may be null after the failure is recorded, so a caller has to check it before use.
std::unique_ptr<EglContext> GLTest::MakeSharedContext()
{
    EglContext::Options options;
    options.shareWith = egl.get();
    std::string reason;
    auto second = EglContext::Create(options, &reason);
    EXPECT_TRUE(second) << reason;
    return second;
}

}  // namespace NimbaraTest
