// Vertex arrays per GL context: two contexts sharing a buffer get their own, deletions for a
// context that is not current wait for its HeartBeat, one array (fixed attribute locations)
// draws with every program, and the buffers of an ended Context still go.
#include "NB_Buffer.h"
#include "OpenGLImmediateStream.h"
#include "RendererFixture.h"
#include "VAOManagerOpenGL.h"

#include <cstring>
#include <string>

namespace {

using namespace Nimbara;

class OpenGLVertexArrays : public NimbaraTest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (IsSkipped())
            return;
        manager = VAOManagerOpenGL::Acquire();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        if (manager) {
            ASSERT_TRUE(egl->MakeCurrent());
            manager->Release();
        }
        RendererTest::TearDown();
    }

    VAOManagerOpenGL* manager = nullptr;
};

TEST_F(OpenGLVertexArrays, EachContextGetsItsOwnArrayAndDeletionsWaitForTheOwner)
{
    GLuint buffer = MakeGLBuffer(48 * 3, nullptr);  // shared by both contexts
    GLuint arrayA = manager->GetVAO(buffer);
    ASSERT_NE(arrayA, 0u);
    EXPECT_EQ(manager->GetVAO(buffer), arrayA) << "made once per buffer and context";

    std::unique_ptr<NimbaraTest::EglContext> second = MakeSharedContext();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->MakeCurrent());
    GLuint arrayB = manager->GetVAO(buffer);
    ASSERT_NE(arrayB, 0u);
    EXPECT_EQ(manager->CountVertexArrays(egl->NativeHandle()), 1u);
    EXPECT_EQ(manager->CountVertexArrays(second->NativeHandle()), 1u);

    // Released while B is current: B's array goes now, A's waits for A.
    manager->DropBuffer(buffer);
    EXPECT_EQ(glIsVertexArray(arrayB), GL_FALSE);
    EXPECT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 1u);
    EXPECT_TRUE(Context::HeartBeat());  // with B current: A's array is not B's to delete
    EXPECT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 1u);

    ASSERT_TRUE(egl->MakeCurrent());
    EXPECT_EQ(glIsVertexArray(arrayA), GL_TRUE);
    EXPECT_TRUE(Context::HeartBeat());
    EXPECT_EQ(glIsVertexArray(arrayA), GL_FALSE);
    EXPECT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 0u);
    EXPECT_EQ(manager->CountVertexArrays(egl->NativeHandle()), 0u);
    glDeleteBuffers(1, &buffer);
    NimbaraTest::EglContext::ReleaseCurrent();
    second.reset();
}

TEST_F(OpenGLVertexArrays, ContextBeingDeletedForgetsItsArraysAndQueue)
{
    GLuint first = MakeGLBuffer(48, nullptr);
    GLuint other = MakeGLBuffer(48, nullptr);
    manager->GetVAO(first);
    manager->GetVAO(other);
    std::unique_ptr<NimbaraTest::EglContext> second = MakeSharedContext();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->MakeCurrent());
    manager->DropBuffer(first);  // queued for A
    ASSERT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 1u);

    // A goes away while B is current: nothing of A is kept, so a later context that gets A's
    // handle cannot have its own names deleted.
    EXPECT_TRUE(Context::ContextBeingDeleted(egl->NativeHandle()));
    EXPECT_EQ(manager->CountVertexArrays(egl->NativeHandle()), 0u);
    EXPECT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 0u);

    // A context that never drew: nothing changes, B's own queue is flushed.
    GLuint arrayB = manager->GetVAO(other);
    ASSERT_TRUE(egl->MakeCurrent());
    manager->DropBuffer(other);  // queued for B
    ASSERT_TRUE(second->MakeCurrent());
    EXPECT_EQ(glIsVertexArray(arrayB), GL_TRUE);
    EXPECT_TRUE(Context::ContextBeingDeleted(reinterpret_cast<void*>(0x1234)));
    EXPECT_EQ(glIsVertexArray(arrayB), GL_FALSE);
    ASSERT_TRUE(egl->MakeCurrent());
    glDeleteBuffers(1, &first);
    glDeleteBuffers(1, &other);
    NimbaraTest::EglContext::ReleaseCurrent();
    second.reset();
}

// Buffers still out when their Context ends are released on their own: the GL buffer is deleted
// only with its GL context current (else it is left to that context), its arrays go either way.
TEST_F(OpenGLVertexArrays, BuffersOfAnEndedContextGoOnTheirOwn)
{
    Context* context = MakeContext(false);
    ASSERT_NE(context, nullptr);
    contexts.clear();  // ended here
    BufferUsage usage;
    usage.createNow = true;
    NB_Buffer* here = context->AllocateVertexBuffer(3, "released here", usage);
    NB_Buffer* elsewhere = context->AllocateVertexBuffer(3, "released elsewhere", usage);
    ASSERT_TRUE(here && elsewhere);
    const GLuint hereName = here->GetHandle();
    const GLuint elsewhereName = elsewhere->GetHandle();
    const GLuint hereArray = manager->GetVAO(hereName);
    manager->GetVAO(elsewhereName);

    EXPECT_TRUE(Context::IsLive(context));
    EXPECT_TRUE(Context::Shutdown(context));
    EXPECT_FALSE(Context::IsLive(context));
    EXPECT_TRUE(Context::Shutdown(context)) << "a second shutdown is ignored";
    EXPECT_FALSE(Context::ReleaseOrphanedBuffer(nullptr));

    EXPECT_TRUE(Context::ReleaseOrphanedBuffer(here));
    EXPECT_EQ(glIsBuffer(hereName), GL_FALSE);
    EXPECT_EQ(glIsVertexArray(hereArray), GL_FALSE);
    EXPECT_EQ(manager->CountVertexArrays(egl->NativeHandle()), 1u);

    std::unique_ptr<NimbaraTest::EglContext> second = MakeSharedContext();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->MakeCurrent());
    EXPECT_TRUE(Context::ReleaseOrphanedBuffer(elsewhere));
    EXPECT_EQ(glIsBuffer(elsewhereName), GL_TRUE) << "not deleted from another GL context";
    EXPECT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 1u);
    ASSERT_TRUE(egl->MakeCurrent());
    EXPECT_TRUE(Context::HeartBeat());
    EXPECT_EQ(manager->CountVertexArrays(egl->NativeHandle()), 0u);
    EXPECT_EQ(manager->CountQueuedDeletes(egl->NativeHandle()), 0u);
    glDeleteBuffers(1, &elsewhereName);
    NimbaraTest::EglContext::ReleaseCurrent();
    second.reset();
}

TEST_F(OpenGLVertexArrays, ArraysUseTheFixedLocationsOfTheVertexLayout)
{
    GLuint buffer = MakeGLBuffer(48 * 4, nullptr);
    GLuint array = manager->GetVAO(buffer);
    ASSERT_NE(array, 0u);
    glBindVertexArray(array);
    const GLuint locations[3] = {kVertexAttribLocation, kColorAttribLocation, kTexcoordAttribLocation};
    for (int i = 0; i < 3; ++i) {
        GLint enabled = 0;
        GLint size = 0;
        GLint stride = 0;
        GLint source = 0;
        void* offset = nullptr;
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &source);
        glGetVertexAttribPointerv(locations[i], GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(enabled, GL_TRUE) << "location " << locations[i];
        EXPECT_EQ(size, 4);
        EXPECT_EQ(stride, 48);
        EXPECT_EQ(static_cast<GLuint>(source), buffer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), uintptr_t(16 * i));
    }
    glBindVertexArray(0);

    // Buffer name 0 (client arrays): nothing enabled, the caller points what it needs.
    glBindVertexArray(manager->GetVAO(0));
    GLint enabled = 1;
    glGetVertexAttribiv(kColorAttribLocation, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    glBindVertexArray(0);

    // Deleting the buffer name through a stream drops its arrays too.
    OpenGLImmediateStream stream(nullptr);
    stream.DeleteBuffer(buffer);
    EXPECT_EQ(glIsVertexArray(array), GL_FALSE);
    EXPECT_EQ(manager->CountVertexArrays(egl->NativeHandle()), 1u);  // the one of name 0
}

// A program of the test's own whose vertex shader reads `attribute` and writes it as the colour.
GLuint ColourFromAttributeProgram(const char* attribute)
{
    const std::string vertexSource = std::string("#version 330 core\n"
                                                 "in vec4 vertex;\nin vec4 color;\nin vec4 texcoord;\n"
                                                 "out vec4 shade;\n"
                                                 "void main() { gl_Position = vertex; shade = ") +
                                     attribute + "; }\n";
    const char* fragmentSource = "#version 330 core\nin vec4 shade;\nout vec4 fragColor;\n"
                                 "void main() { fragColor = shade; }\n";
    const char* vertexText = vertexSource.c_str();
    GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vertex, 1, &vertexText, nullptr);
    glCompileShader(vertex);
    GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fragment, 1, &fragmentSource, nullptr);
    glCompileShader(fragment);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // The locations every program of the renderer binds before linking.
    glBindAttribLocation(program, kVertexAttribLocation, "vertex");
    glBindAttribLocation(program, kColorAttribLocation, "color");
    glBindAttribLocation(program, kTexcoordAttribLocation, "texcoord");
    glBindFragDataLocation(program, 0, "fragColor");
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

TEST_F(OpenGLVertexArrays, OneArrayDrawsWithEveryProgram)
{
    // One triangle over the whole view: colour red, texture coordinates (0, 1, 0, 1).
    Vertex vertices[3] = {};
    const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
    for (int i = 0; i < 3; ++i) {
        vertices[i].SetPosition(corners[i][0], corners[i][1], 0, 1);
        vertices[i].SetColor(Color(1, 0, 0, 1));
        vertices[i].SetUV(0, 1);
        vertices[i].SetT(1);
    }
    GLuint buffer = MakeGLBuffer(sizeof(vertices), vertices);
    GLuint array = manager->GetVAO(buffer);
    glViewport(0, 0, egl->Width(), egl->Height());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    struct Case {
        const char* attribute;
        unsigned char red, green, blue;
    };
    // Flat colours of one triangle: llvmpipe writes them exactly, so the pixel must match exactly.
    for (const Case& c : {Case{"color", 255, 0, 0}, Case{"texcoord", 0, 255, 0}}) {
        GLuint program = ColourFromAttributeProgram(c.attribute);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(array);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);
        glDeleteProgram(program);
        std::vector<uint8_t> pixels = egl->ReadPixels();
        size_t centre = (static_cast<size_t>(egl->Height() / 2) * egl->Width() + egl->Width() / 2) * 4;
        EXPECT_EQ(pixels[centre], c.red) << c.attribute;
        EXPECT_EQ(pixels[centre + 1], c.green) << c.attribute;
        EXPECT_EQ(pixels[centre + 2], c.blue) << c.attribute;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    manager->DropBuffer(buffer);
    glDeleteBuffers(1, &buffer);
}

}  // namespace
