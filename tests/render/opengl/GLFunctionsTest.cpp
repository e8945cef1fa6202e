// The GL binding of the OpenGL renderer: version parsing, whole-name extension matching, and which
// entry points and capabilities a driver really offers. Drivers of our own making (a loader that
// answers for every name, as a dispatching GL library does, and a version and extension list) show
// the decisions; the llvmpipe context shows that they agree with a real driver.
#include "EglContext.h"
#include "GLFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace Nimbara;

void Dummy() {}

// A loader that answers with a callable pointer for every name except the missing ones.
std::set<std::string> gMissing;
GLProc FakeLoader(const char* name, void*)
{
    return gMissing.count(name) ? nullptr : &Dummy;
}

GLDriverInfo Driver(int major, int minor, std::initializer_list<const char*> listed)
{
    GLDriverInfo driver;
    driver.major = major;
    driver.minor = minor;
    for (const char* name : listed) {
        GLExtension known = MatchGLExtension(name);
        if (known != GLExtension::CoreOnly)
            driver.extensions[static_cast<int>(known)] = true;
    }
    return driver;
}

class FakeDriver : public ::testing::Test
{
protected:
    void Load(const GLDriverInfo& driver)
    {
        LoadRawGLFunctions(FakeLoader, nullptr);
        ApplyGLRequirements(driver);
    }
    void TearDown() override
    {
        gMissing.clear();
        gl = GLFunctions();
        glCapabilities = GLCapabilities();
    }
};

TEST(GLVersion, ParsesTheLeadingMajorAndMinor)
{
    struct Case {
        const char* text;
        bool parsed;
        int major, minor;
    };
    const Case cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", true, 4, 5},
        {"3.2.0 NVIDIA 470.82", true, 3, 2},
        {"4.60", true, 4, 60},
        {"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2},
        {"", false, 0, 0},
        {"Mesa 4.5", false, 0, 0},
        {"4", false, 0, 0},
        {"4.x", false, 0, 0},
    };
    for (const Case& c : cases) {
        int major = 0;
        int minor = 0;
        EXPECT_EQ(ParseGLVersion(c.text, major, minor), c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        }
    }
    int major = 0;
    int minor = 0;
    EXPECT_FALSE(ParseGLVersion(nullptr, major, minor));
}

TEST(GLExtensionNames, MatchOnlyAsWholeNames)
{
    EXPECT_EQ(MatchGLExtension("GL_ARB_multisample"), GLExtension::ARB_multisample);
    EXPECT_EQ(MatchGLExtension("GL_ARB_uniform_buffer_object"), GLExtension::ARB_uniform_buffer_object);
    // A prefix of a known name, a known name with more after it, another case: no match.
    EXPECT_EQ(MatchGLExtension("GL_ARB_multisampl"), GLExtension::CoreOnly);
    EXPECT_EQ(MatchGLExtension("GL_ARB_multisample_extended"), GLExtension::CoreOnly);
    EXPECT_EQ(MatchGLExtension("gl_arb_multisample"), GLExtension::CoreOnly);
    EXPECT_EQ(MatchGLExtension(""), GLExtension::CoreOnly);
    EXPECT_EQ(MatchGLExtension(nullptr), GLExtension::CoreOnly);
    for (int i = 0; i < kGLExtensionCount; ++i)
        EXPECT_EQ(MatchGLExtension(GLExtensionName(static_cast<GLExtension>(i))), static_cast<GLExtension>(i));
}

TEST_F(FakeDriver, WithoutGetStringiNoExtensionCounts)
{
    gMissing = {"glGetStringi"};
    Load(Driver(4, 6,
                {"GL_ARB_uniform_buffer_object", "GL_ARB_shader_storage_buffer_object", "GL_ARB_gpu_shader_int64",
                 "GL_ARB_bindless_texture", "GL_ARB_separate_shader_objects", "GL_NV_depth_buffer_float"}));
    for (int i = 0; i < kGLExtensionCount; ++i)
        EXPECT_FALSE(HasExtension(static_cast<GLExtension>(i))) << GLExtensionName(static_cast<GLExtension>(i));
    EXPECT_FALSE(SupportsUBOs());
    EXPECT_FALSE(SupportsSSBOs());
    EXPECT_FALSE(Supports64Bit());
    EXPECT_FALSE(SupportsBindlessTextures());
    EXPECT_FALSE(SupportsProgramUniforms());
    EXPECT_FALSE(glCapabilities.depthRangeNV);
    // What the version alone decides stays.
    EXPECT_TRUE(SupportsInstancing());
    EXPECT_TRUE(SupportsFloatTextures());
    EXPECT_TRUE(glCapabilities.occlusionQueries);
}

TEST_F(FakeDriver, UniformBuffersNeedTheExtensionAndEveryEntryPoint)
{
    GLDriverInfo driver = Driver(4, 5, {"GL_ARB_uniform_buffer_object"});
    Load(driver);
    EXPECT_TRUE(SupportsUBOs());

    gMissing = {"glGetProgramResourceName"};
    Load(driver);
    EXPECT_FALSE(SupportsUBOs());

    gMissing.clear();
    Load(Driver(4, 5, {}));
    EXPECT_FALSE(SupportsUBOs()) << "the entry points alone do not make uniform buffers";
}

TEST_F(FakeDriver, EntryPointsBeyondTheVersionCountOnlyWithTheirExtension)
{
    // The loader answers for every name, as glvnd does; GL 3.2 without extensions has no direct
    // state access, no program uniforms, no NV entry points.
    Load(Driver(3, 2, {}));
    EXPECT_NE(gl.GetStringi, nullptr);
    EXPECT_NE(gl.DrawElementsInstanced, nullptr);
    EXPECT_NE(gl.BindVertexArray, nullptr);
    EXPECT_NE(gl.FenceSync, nullptr);
    EXPECT_EQ(gl.NamedBufferSubData, nullptr);
    EXPECT_EQ(gl.BufferStorage, nullptr);
    EXPECT_EQ(gl.ProgramUniform4f, nullptr);
    EXPECT_EQ(gl.VertexAttribDivisor, nullptr);  // GL 3.3
    EXPECT_EQ(gl.DepthRangedNV, nullptr);
    EXPECT_EQ(gl.MultiDrawElementsIndirectBindlessNV, nullptr);
    EXPECT_FALSE(glCapabilities.depthRangeNV);

    // An extension offers its functions before the version that made them core.
    Load(Driver(3, 2, {"GL_ARB_direct_state_access", "GL_ARB_separate_shader_objects", "GL_NV_depth_buffer_float"}));
    EXPECT_NE(gl.NamedBufferSubData, nullptr);
    EXPECT_NE(gl.ProgramUniform4f, nullptr);
    EXPECT_TRUE(SupportsProgramUniforms());
    EXPECT_TRUE(glCapabilities.depthRangeNV);

    // And the version offers them without the extension.
    Load(Driver(4, 5, {}));
    EXPECT_NE(gl.NamedBufferSubData, nullptr);
    EXPECT_NE(gl.ProgramUniform4f, nullptr);
    EXPECT_FALSE(SupportsProgramUniforms()) << "program uniforms also need GL_ARB_separate_shader_objects listed";
}

TEST_F(FakeDriver, BindlessIndirectRenderingNeedsThreeExtensions)
{
    GLDriverInfo all = Driver(
        4, 6,
        {"GL_ARB_shader_storage_buffer_object", "GL_NV_bindless_multi_draw_indirect", "GL_ARB_shader_draw_parameters"});
    Load(all);
    EXPECT_TRUE(SupportsBindlessIndirectRendering());
    Load(Driver(4, 6, {"GL_ARB_shader_storage_buffer_object", "GL_NV_bindless_multi_draw_indirect"}));
    EXPECT_FALSE(SupportsBindlessIndirectRendering());
    gMissing = {"glVertexAttribBinding"};
    Load(all);
    EXPECT_FALSE(SupportsBindlessIndirectRendering());
}

using GLBinding = NimbaraTest::GLTest;

TEST_F(GLBinding, AgreesWithTheDriverOfARealContext)
{
    ASSERT_TRUE(LoadGLFunctions());
    EXPECT_EQ(CurrentGLContext(), egl->NativeHandle());
    EXPECT_EQ(glCapabilities.driver.major, egl->Major());
    EXPECT_EQ(glCapabilities.driver.minor, egl->Minor());
    for (int i = 0; i < kGLExtensionCount; ++i) {
        GLExtension extension = static_cast<GLExtension>(i);
        EXPECT_EQ(HasExtension(extension), HasGLExtension(GLExtensionName(extension))) << GLExtensionName(extension);
    }
    // Asked of the driver itself: a prefix of a listed name is not listed.
    ASSERT_TRUE(HasGLExtension("GL_ARB_uniform_buffer_object"));
    EXPECT_FALSE(HasGLExtension("GL_ARB_uniform_buffer"));
    EXPECT_FALSE(HasGLExtension("GL_ARB_uniform_buffer_object_"));
    // llvmpipe has no NV bindless buffers; the dispatcher's stubs for them are not taken as such.
    EXPECT_EQ(gl.MakeNamedBufferResidentNV, nullptr);
    EXPECT_EQ(gl.MultiDrawElementsIndirectBindlessNV, nullptr);
    EXPECT_FALSE(SupportsBindlessIndirectRendering());
    EXPECT_TRUE(SupportsInstancing());
}

TEST(GLBindingWithoutContext, LoadsNothing)
{
    NimbaraTest::EglContext::ReleaseCurrent();
    gl = GLFunctions();
    EXPECT_EQ(CurrentGLContext(), nullptr);
    EXPECT_FALSE(LoadGLFunctions());
    EXPECT_EQ(gl.BindVertexArray, nullptr);
    EXPECT_EQ(GetGLProcAddress("glBindVertexArray"), nullptr);
}

}  // namespace
