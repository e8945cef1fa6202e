// Headless OpenGL contexts for tests: desktop GL on Mesa's surfaceless EGL platform (llvmpipe),
// each with a small pbuffer of its own to draw into.
//
//     std::string reason;
//     auto gl = NimbaraTest::EglContext::Create({}, &reason);  // GL 4.5 compatibility, 64 x 64
//     if (!gl) GTEST_SKIP() << reason;
//     gl->MakeCurrent();
//
// A context can share objects (buffers, textures; not vertex arrays) with another one
// (Options::shareWith) for tests of several contexts. When the driver cannot give the version
// asked for (MESA_GL_VERSION_OVERRIDE below it, for instance), Create falls back to the context the
// driver offers by default; Major()/Minor() tell what was made. Software rendering on the calling
// thread without a shader cache is forced (LIBGL_ALWAYS_SOFTWARE=1, LP_NUM_THREADS=0,
// MESA_SHADER_CACHE_DISABLE=true) unless the environment says otherwise, so that pixels are the
// same on every machine and the driver starts no threads of its own.
//
// GLTest is the fixture of GL tests: it makes one context current in SetUp, or skips the test with
// the reason when no EGL display or context can be made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NimbaraTest {

class EglContext
{
public:
    struct Options {
        int major = 4;
        int minor = 5;
        bool compatibility = true;  // compatibility profile, else core
        int width = 64;             // pbuffer size in pixels
        int height = 64;
        const EglContext* shareWith = nullptr;
    };

    // A new context, not current; null with `reason` (when given) saying why none could be made.
    static std::unique_ptr<EglContext> Create(const Options& options, std::string* reason = nullptr);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Makes the context and its pbuffer current on the calling thread (binding the desktop GL API
    // there first).
    bool MakeCurrent() const;
    // Leaves the calling thread without a current context.
    static void ReleaseCurrent();

    // The EGLContext, as the renderer library sees it current.
    void* NativeHandle() const { return context; }
    // The version of the context made (read when it was first made current).
    int Major() const { return major; }
    int Minor() const { return minor; }
    int Width() const { return width; }
    int Height() const { return height; }

    // The pixels of the pbuffer as RGBA bytes, bottom row first; the context must be current.
    std::vector<uint8_t> ReadPixels() const;

private:
    EglContext() = default;

    void* display = nullptr;
    void* config = nullptr;
    void* context = nullptr;
    void* surface = nullptr;
    int major = 0;
    int minor = 0;
    int width = 0;
    int height = 0;
};

class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A second context sharing objects with the first, not current; fails the test when it cannot
    // be made.
    std::unique_ptr<EglContext> MakeSharedContext();

    std::unique_ptr<EglContext> egl;
};

}  // namespace NimbaraTest
