// Buffer operations by GL name that work with and without direct state access.
//
// With GL 4.5 (or GL_ARB_direct_state_access) they call the named-buffer entry points and change
// no binding. Without it they go through GL_COPY_WRITE_BUFFER, a binding point that no draw and no
// vertex array reads, and leave it at 0; the array, element and uniform bindings stay as they are.
// All of them call GL at once: the caller must have the GL context current.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace Nimbara {

// A new buffer name whose object exists (so the named entry points accept it); 0 on failure.
GLuint CreateBufferName();
// (Re)creates mutable storage of `size` bytes, initialised from `data` when not null.
void SetBufferData(GLuint buffer, GLsizeiptr size, const void* data, GLenum usage);
// Creates immutable storage of `size` bytes with the storage `flags`; false when the context has
// no immutable storage (GL 4.4 or GL_ARB_buffer_storage), in which case nothing was done.
bool SetBufferStorage(GLuint buffer, GLsizeiptr size, const void* data, GLbitfield flags);
void WriteBufferRange(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data);
void ReadBufferRange(GLuint buffer, GLintptr offset, GLsizeiptr size, void* out);
// The buffer's size in bytes as GL reports it (GL_BUFFER_SIZE); -1 when it cannot be read.
GLint GetBufferSize(GLuint buffer);
// Maps the whole buffer with `access` bits (glMapBufferRange); null on failure. Without direct
// state access the buffer stays bound to GL_COPY_WRITE_BUFFER until UnmapBufferName.
void* MapBufferName(GLuint buffer, GLsizeiptr size, GLbitfield access);
bool UnmapBufferName(GLuint buffer);
// Frees the storage at once (unless it is immutable) and deletes the name.
void OrphanAndDeleteBuffer(GLuint buffer);

}  // namespace Nimbara
