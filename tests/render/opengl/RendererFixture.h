// What the white-box tests of the OpenGL renderer share: a current llvmpipe context, Contexts of
// the renderer made on it, and GL read-backs that work with and without direct state access (the
// buffer tests also run on GL 3.2 without it).
#pragma once

#include "Context.h"
#include "EglContext.h"
#include "GLFunctions.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

namespace NimbaraTest {

class RendererTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        if (egl->Major() < 3 || (egl->Major() == 3 && egl->Minor() < 2))
            GTEST_SKIP() << "the renderer needs GL 3.2, this context has " << egl->Major() << "." << egl->Minor();
        // What SetEnvironment does first; tests of single classes need it too.
        ASSERT_TRUE(Nimbara::LoadGLFunctions());
    }
    void TearDown() override
    {
        for (Nimbara::Context* context : contexts)
            Nimbara::Context::Shutdown(context);
        contexts.clear();
        GLTest::TearDown();
    }
    // A Context of the renderer on the current GL context (null fails the test).
    Nimbara::Context* MakeContext(bool deferred)
    {
        Nimbara::Context* context = Nimbara::Context::SetEnvironment(nullptr, nullptr, nullptr, nullptr, false, nullptr,
                                                                     nullptr, true, deferred, nullptr, false);
        EXPECT_NE(context, nullptr);
        if (context)
            contexts.push_back(context);
        return context;
    }

    // `size` bytes of a GL buffer from `offset`, read back by GL.
    static std::vector<unsigned char> ReadBuffer(GLuint buffer, GLintptr offset, GLsizeiptr size)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        GLint previous = 0;
        glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
        glBindBuffer(GL_COPY_READ_BUFFER, buffer);
        glGetBufferSubData(GL_COPY_READ_BUFFER, offset, size, bytes.data());
        glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
        return bytes;
    }
    static GLint BufferParameter(GLuint buffer, GLenum name)
    {
        GLint value = -1;
        glBindBuffer(GL_COPY_READ_BUFFER, buffer);
        glGetBufferParameteriv(GL_COPY_READ_BUFFER, name, &value);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return value;
    }
    // A buffer of `size` bytes made by the test itself.
    static GLuint MakeGLBuffer(GLsizeiptr size, const void* data)
    {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        glBufferData(GL_COPY_WRITE_BUFFER, size, data, GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return buffer;
    }

    std::vector<Nimbara::Context*> contexts;
};

}  // namespace NimbaraTest
