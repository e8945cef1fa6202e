/*
 * Creates, fills, reads, maps and deletes GL buffers by name, choosing the route on each call from
 * which entry points are loaded. When a named entry point is present it is used directly;
 * otherwise BindScratch binds the buffer to the copy-write target, the classic call runs there,
 * and the target is set back to 0. Mapping is the exception, as its binding lasts until
 * UnmapBufferName.
 */
#include "GLBufferOps.h"

#include "GLError.h"
#include "GLFunctions.h"

namespace Nimbara {

namespace {

// Asks for the whole set of named calls, not just the one that SetBufferData is about to make.
bool HasNamedBuffers()
{
    return gl.NamedBufferData && gl.NamedBufferSubData && gl.GetNamedBufferSubData && gl.GetNamedBufferParameteriv &&
           gl.MapNamedBufferRange && gl.UnmapNamedBuffer;
}

void BindScratch(GLuint buffer)
{
    NB_GL(gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer));
}

}  // namespace

// Returns 0 when neither way of making a name is loaded, because buffer then keeps its initial
// value.
GLuint CreateBufferName()
{
    GLuint buffer = 0;
    if (gl.CreateBuffers) {
        NB_GL(gl.CreateBuffers(1, &buffer));
    } else if (gl.GenBuffers && gl.BindBuffer) {
        // A generated name has no object until its first bind.
        NB_GL(gl.GenBuffers(1, &buffer));
        // Binding creates the object behind the name, and the second bind leaves the scratch
        // target empty again.
        BindScratch(buffer);
        BindScratch(0);
    }
    return buffer;
}

void SetBufferData(GLuint buffer, GLsizeiptr size, const void* data, GLenum usage)
{
    if (HasNamedBuffers()) {
        NB_GL(gl.NamedBufferData(buffer, size, data, usage));
    } else {
        BindScratch(buffer);
        NB_GL(gl.BufferData(GL_COPY_WRITE_BUFFER, size, data, usage));
        BindScratch(0);
    }
}

// The storage made here has a fixed size: a later SetBufferData on the same buffer is a GL error,
// which is why OrphanAndDeleteBuffer checks for it.
bool SetBufferStorage(GLuint buffer, GLsizeiptr size, const void* data, GLbitfield flags)
{
    if (gl.NamedBufferStorage) {
        NB_GL(gl.NamedBufferStorage(buffer, size, data, flags));
        return true;
    }
    if (!gl.BufferStorage)
        return false;
    BindScratch(buffer);
    NB_GL(gl.BufferStorage(GL_COPY_WRITE_BUFFER, size, data, flags));
    BindScratch(0);
    return true;
}

void WriteBufferRange(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data)
{
    if (gl.NamedBufferSubData) {
        NB_GL(gl.NamedBufferSubData(buffer, offset, size, data));
    } else {
        BindScratch(buffer);
        NB_GL(gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data));
        BindScratch(0);
    }
}

void ReadBufferRange(GLuint buffer, GLintptr offset, GLsizeiptr size, void* out)
{
    if (gl.GetNamedBufferSubData) {
        NB_GL(gl.GetNamedBufferSubData(buffer, offset, size, out));
    } else {
        BindScratch(buffer);
        NB_GL(gl.GetBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, out));
        BindScratch(0);
    }
}

GLint GetBufferSize(GLuint buffer)
{
    // GL leaves the output alone when the query raises an error, so -1 survives as the failure
    // value.
    GLint size = -1;
    if (gl.GetNamedBufferParameteriv) {
        NB_GL(gl.GetNamedBufferParameteriv(buffer, GL_BUFFER_SIZE, &size));
    } else {
        BindScratch(buffer);
        NB_GL(gl.GetBufferParameteriv(GL_COPY_WRITE_BUFFER, GL_BUFFER_SIZE, &size));
        BindScratch(0);
    }
    return size;
}

void* MapBufferName(GLuint buffer, GLsizeiptr size, GLbitfield access)
{
    if (gl.MapNamedBufferRange)
        return NB_GL(gl.MapNamedBufferRange(buffer, 0, size, access));
    if (!gl.MapBufferRange)
        return nullptr;
    BindScratch(buffer);
    return NB_GL(gl.MapBufferRange(GL_COPY_WRITE_BUFFER, 0, size, access));
}

// False also covers the case where GL reports that the contents were lost while mapped; the caller
// then has to write the data again.
bool UnmapBufferName(GLuint buffer)
{
    if (gl.UnmapNamedBuffer)
        return NB_GL(gl.UnmapNamedBuffer(buffer)) == GL_TRUE;
    // Binds again rather than relying on the binding from MapBufferName, since another fallback
    // operation in between would have reset the target to 0.
    BindScratch(buffer);
    bool unmapped = NB_GL(gl.UnmapBuffer(GL_COPY_WRITE_BUFFER)) == GL_TRUE;
    BindScratch(0);
    return unmapped;
}

void OrphanAndDeleteBuffer(GLuint buffer)
{
    if (buffer == 0)
        return;
    // Vertex arrays of other GL contexts keep the object alive until their context deletes them;
    // giving its storage back now keeps that from holding memory. Immutable storage cannot be
    // respecified and goes with the object.
    bool immutable = false;
    // The immutable flag can be queried only where buffer storage exists; without that entry point
    // the buffer is taken as mutable.
    if (gl.BufferStorage) {
        GLint flag = GL_FALSE;
        BindScratch(buffer);
        NB_GL(gl.GetBufferParameteriv(GL_COPY_WRITE_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, &flag));
        BindScratch(0);
        immutable = flag != GL_FALSE;
    }
    if (!immutable)
        SetBufferData(buffer, 0, nullptr, GL_DYNAMIC_DRAW);
    NB_GL(gl.DeleteBuffers(1, &buffer));
}

}  // namespace Nimbara
