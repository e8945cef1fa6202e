/*
 * Issues each stream operation to GL as it arrives, on the calling thread, and keeps nothing
 * between calls. Functions that belong to basic GL are called directly, while those held in the
 * table `gl` are tested first and skipped when null. A few operations do more: buffer writes
 * filter empty input and go through WriteBufferRange, deleting a buffer first drops its vertex
 * arrays, and binding a buffer's vertex array asks VAOManagerOpenGL which one to use. The deferred
 * stream runs its packets through an object of this class, so null entry points and buffer handles
 * are looked up at that moment.
 */
#include "OpenGLImmediateStream.h"

#include "BufferGL.h"
#include "GLBufferOps.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "NB_Buffer.h"
#include "VAOManagerOpenGL.h"

#include <cstdint>

// Calls an entry point that the context may lack; without it the call does nothing.
#define NB_GL_IF_PRESENT(function, arguments)                                                                          \
    do {                                                                                                               \
        if (gl.function)                                                                                               \
            NB_GL(gl.function arguments);                                                                              \
    } while (false)

namespace Nimbara {

namespace {

// GL's indexed draws take the index position as a pointer, but read it as a byte offset while an
// element array buffer is bound. The cast through uintptr_t gives an integer as wide as a pointer,
// so offset 12 becomes the pointer value 12.
const void* OffsetPointer(GLintptr offset)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

}  // namespace

// Its callers write vertices directly into mapped or CPU memory.
void OpenGLImmediateStream::UpdateVertices(NB_Buffer*, GLintptr, GLsizeiptr, const Vertex*, bool) {}

void OpenGLImmediateStream::Enable(GLenum capability)
{
    NB_GL(glEnable(capability));
}

void OpenGLImmediateStream::Disable(GLenum capability)
{
    NB_GL(glDisable(capability));
}

// GL applies the write masks here too: after DepthMask(GL_FALSE) the depth bit of the mask clears
// nothing.
void OpenGLImmediateStream::Clear(GLbitfield mask)
{
    NB_GL(glClear(mask));
}

void OpenGLImmediateStream::ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    NB_GL(glClearColor(r, g, b, a));
}

// Program 0 leaves no program in use. The Uniform calls below write to the program chosen here.
void OpenGLImmediateStream::UseProgram(GLuint program)
{
    NB_GL_IF_PRESENT(UseProgram, (program));
}

// Besides the indexed binding point, GL also replaces the general binding of the target, so a
// later BufferSubData on this target writes to this buffer.
void OpenGLImmediateStream::BindBufferBase(GLenum target, GLuint index, GLuint buffer)
{
    NB_GL_IF_PRESENT(BindBufferBase, (target, index, buffer));
}

void OpenGLImmediateStream::NamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data, bool)
{
    // The size is signed, so this stops negative sizes as well as 0. An empty update thus ends
    // without any GL call; the last parameter has no effect here.
    if (buffer == 0 || !data || size <= 0)
        return;
    WriteBufferRange(buffer, offset, size, data);
}

void OpenGLImmediateStream::BufferObjectSubData(NB_Buffer* buffer, GLintptr offset, GLsizeiptr size, const void* data,
                                                bool)
{
    if (!buffer)
        return;
    // The GL name is made on first use, and before the data is looked at: a call with null data or
    // size 0 still leaves the buffer created.
    if (buffer->GetHandle() == 0)
        buffer->Create();
    // The handle is read again because it can still be 0 after Create.
    if (buffer->GetHandle() == 0 || !data || size <= 0)
        return;
    WriteBufferRange(buffer->GetHandle(), offset, size, data);
}

// The ProgramUniform calls name their program, so the program in use neither matters nor changes.
// Without the entry point the value is not set; there is no detour through UseProgram and Uniform.
void OpenGLImmediateStream::ProgramUniform1f(GLuint program, GLint location, GLfloat x)
{
    NB_GL_IF_PRESENT(ProgramUniform1f, (program, location, x));
}

void OpenGLImmediateStream::ProgramUniform2f(GLuint program, GLint location, GLfloat x, GLfloat y)
{
    NB_GL_IF_PRESENT(ProgramUniform2f, (program, location, x, y));
}

void OpenGLImmediateStream::ProgramUniform3f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z)
{
    NB_GL_IF_PRESENT(ProgramUniform3f, (program, location, x, y, z));
}

void OpenGLImmediateStream::ProgramUniform4f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    NB_GL_IF_PRESENT(ProgramUniform4f, (program, location, x, y, z, w));
}

// The double variants fit only uniforms declared with double types in the shader; GL answers a
// float uniform with GL_INVALID_OPERATION.
void OpenGLImmediateStream::ProgramUniform1d(GLuint program, GLint location, GLdouble x)
{
    NB_GL_IF_PRESENT(ProgramUniform1d, (program, location, x));
}

void OpenGLImmediateStream::ProgramUniform2d(GLuint program, GLint location, GLdouble x, GLdouble y)
{
    NB_GL_IF_PRESENT(ProgramUniform2d, (program, location, x, y));
}

void OpenGLImmediateStream::ProgramUniform3d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z)
{
    NB_GL_IF_PRESENT(ProgramUniform3d, (program, location, x, y, z));
}

void OpenGLImmediateStream::ProgramUniform4d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z,
                                             GLdouble w)
{
    NB_GL_IF_PRESENT(ProgramUniform4d, (program, location, x, y, z, w));
}

// This also sets samplers, whose value is the number of the texture unit: 3 for GL_TEXTURE3, not
// the enum itself.
void OpenGLImmediateStream::ProgramUniform1i(GLuint program, GLint location, GLint value)
{
    NB_GL_IF_PRESENT(ProgramUniform1i, (program, location, value));
}

// The Uniform calls write to the program in use, so UseProgram must come first. GL silently
// ignores location -1.
void OpenGLImmediateStream::Uniform1f(GLint location, GLfloat x)
{
    NB_GL_IF_PRESENT(Uniform1f, (location, x));
}

void OpenGLImmediateStream::Uniform2f(GLint location, GLfloat x, GLfloat y)
{
    NB_GL_IF_PRESENT(Uniform2f, (location, x, y));
}

void OpenGLImmediateStream::Uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z)
{
    NB_GL_IF_PRESENT(Uniform3f, (location, x, y, z));
}

void OpenGLImmediateStream::Uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    NB_GL_IF_PRESENT(Uniform4f, (location, x, y, z, w));
}

void OpenGLImmediateStream::Uniform1d(GLint location, GLdouble x)
{
    NB_GL_IF_PRESENT(Uniform1d, (location, x));
}

void OpenGLImmediateStream::Uniform2d(GLint location, GLdouble x, GLdouble y)
{
    NB_GL_IF_PRESENT(Uniform2d, (location, x, y));
}

void OpenGLImmediateStream::Uniform3d(GLint location, GLdouble x, GLdouble y, GLdouble z)
{
    NB_GL_IF_PRESENT(Uniform3d, (location, x, y, z));
}

void OpenGLImmediateStream::Uniform4d(GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w)
{
    NB_GL_IF_PRESENT(Uniform4d, (location, x, y, z, w));
}

void OpenGLImmediateStream::Uniform1i(GLint location, GLint value)
{
    NB_GL_IF_PRESENT(Uniform1i, (location, value));
}

// The count is in matrices, not floats: m must hold 9 floats for each, so a count of 2 reads 18.
// With transpose GL_FALSE they are read column by column.
void OpenGLImmediateStream::UniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m)
{
    NB_GL_IF_PRESENT(UniformMatrix3fv, (location, count, transpose, m));
}

// Here each matrix takes 16 floats, so a count of 3 reads 48 floats, or 192 bytes, from m.
void OpenGLImmediateStream::UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m)
{
    NB_GL_IF_PRESENT(UniformMatrix4fv, (location, count, transpose, m));
}

void OpenGLImmediateStream::ProgramUniformMatrix3fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                                    const GLfloat* m)
{
    NB_GL_IF_PRESENT(ProgramUniformMatrix3fv, (program, location, count, transpose, m));
}

void OpenGLImmediateStream::ProgramUniformMatrix4fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                                    const GLfloat* m)
{
    NB_GL_IF_PRESENT(ProgramUniformMatrix4fv, (program, location, count, transpose, m));
}

void OpenGLImmediateStream::BindVertexArray(GLuint vertexArray)
{
    NB_GL_IF_PRESENT(BindVertexArray, (vertexArray));
}

// A null buffer unbinds the target. The handle is read when this runs, not when the call was
// recorded.
void OpenGLImmediateStream::BindBufferObject(GLenum target, BufferGL* buffer)
{
    NB_GL_IF_PRESENT(BindBuffer, (target, buffer ? buffer->GetHandle() : 0));
}

// Unlike BufferObjectSubData this does not create a missing buffer: a handle of 0 unbinds the
// target. GL keeps the element array binding in the current vertex array, so the vertex array must
// be bound before its index buffer.
void OpenGLImmediateStream::BindVertexOrIndexBuffer(GLenum target, NB_Buffer* buffer)
{
    NB_GL_IF_PRESENT(BindBuffer, (target, buffer ? buffer->GetHandle() : 0));
}

void OpenGLImmediateStream::FrontFace(GLenum mode)
{
    NB_GL(glFrontFace(mode));
}

void OpenGLImmediateStream::DepthFunc(GLenum function)
{
    NB_GL(glDepthFunc(function));
}

// Takes values outside 0 to 1 as they are, which glDepthRange would clamp.
void OpenGLImmediateStream::DepthRangedNV(GLfloat nearDepth, GLfloat farDepth)
{
    NB_GL_IF_PRESENT(DepthRangedNV, (nearDepth, farDepth));
}

// GL clamps both values to 0 to 1. The near value may be the larger one: 1 and 0 reverse the depth
// direction.
void OpenGLImmediateStream::DepthRange(GLfloat nearDepth, GLfloat farDepth)
{
    NB_GL(glDepthRange(nearDepth, farDepth));
}

void OpenGLImmediateStream::Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    NB_GL(glViewport(x, y, width, height));
}

void OpenGLImmediateStream::Hint(GLenum target, GLenum mode)
{
    NB_GL(glHint(target, mode));
}

void OpenGLImmediateStream::LineWidth(GLfloat width)
{
    NB_GL(glLineWidth(width));
}

// With a buffer bound to GL_ARRAY_BUFFER the pointer is a byte offset into it. GL notes that
// buffer during this call, so it must be bound beforehand and may be unbound afterwards. With
// normalized set, an unsigned byte of 255 reaches the shader as 1.0.
void OpenGLImmediateStream::VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                                GLsizei stride, const void* pointer)
{
    NB_GL_IF_PRESENT(VertexAttribPointer, (index, size, type, normalized, stride, pointer));
}

void OpenGLImmediateStream::VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    NB_GL(glVertexPointer(size, type, stride, pointer));
}

void OpenGLImmediateStream::EnableVertexAttribArray(GLuint index)
{
    NB_GL_IF_PRESENT(EnableVertexAttribArray, (index));
}

void OpenGLImmediateStream::DisableVertexAttribArray(GLuint index)
{
    NB_GL_IF_PRESENT(DisableVertexAttribArray, (index));
}

// Draws the vertices first to first + count - 1: first 4 and count 6 use vertices 4 to 9.
void OpenGLImmediateStream::DrawArrays(GLenum mode, GLint first, GLsizei count)
{
    NB_GL(glDrawArrays(mode, first, count));
}

// The unit is an enum such as GL_TEXTURE0 + 2. It decides which unit the following BindTexture
// calls change.
void OpenGLImmediateStream::ActiveTexture(GLenum unit)
{
    NB_GL_IF_PRESENT(ActiveTexture, (unit));
}

void OpenGLImmediateStream::BindTexture(GLenum target, GLuint texture)
{
    NB_GL(glBindTexture(target, texture));
}

// Unpack values stay in force for later uploads such as TexSubImage3D. With an alignment of 4, a
// row of 5 three-byte pixels takes 16 bytes in memory, not 15.
void OpenGLImmediateStream::PixelStorei(GLenum name, GLint value)
{
    NB_GL(glPixelStorei(name, value));
}

void OpenGLImmediateStream::TexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width,
                                          GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels)
{
    NB_GL_IF_PRESENT(TexSubImage3D, (target, level, x, y, z, width, height, depth, format, type, pixels));
}

// Writes to whatever buffer is bound to the target, and the range must lie inside its existing
// store. Null data and size 0 are not filtered here as they are in NamedBufferSubData.
void OpenGLImmediateStream::BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    NB_GL_IF_PRESENT(BufferSubData, (target, offset, size, data));
}

// Replaces the whole store of the bound buffer, even at the same size. Null data reserves the
// bytes and leaves their contents undefined.
void OpenGLImmediateStream::BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    NB_GL_IF_PRESENT(BufferData, (target, size, data, usage));
}

void OpenGLImmediateStream::DeleteBuffer(GLuint buffer)
{
    // Name 0 is no buffer, though BindBufferVertexArray can pass 0 to GetVAO; returning here keeps
    // DropBuffer from being called for it.
    if (buffer == 0)
        return;
    // In a recording context the vertex arrays of the name may have been made after the release
    // was recorded (by recorded binds); they must not outlive the name, which GL may hand out again.
    if (VAOManagerOpenGL* manager = VAOManagerOpenGL::Instance())
        manager->DropBuffer(buffer);
    OrphanAndDeleteBuffer(buffer);
}

void OpenGLImmediateStream::BindBufferVertexArray(GLuint name, NB_Buffer* buffer, Shader*)
{
    // An explicit name wins over the buffer object: name 7 with a buffer whose handle is 9 looks
    // up 7. With neither, the lookup is made for 0. The shader plays no part.
    GLuint bufferName = name != 0 ? name : (buffer ? buffer->GetHandle() : 0);
    VAOManagerOpenGL* manager = VAOManagerOpenGL::Instance();
    // Without a manager the vertex array bound before stays bound, and a following draw uses that
    // one.
    if (!manager)
        return;
    BindVertexArray(manager->GetVAO(bufferName));
}

// The count is in indices but the offset is in bytes: to start at the seventh 16-bit index, pass
// 12.
void OpenGLImmediateStream::DrawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset)
{
    NB_GL(glDrawElements(mode, count, type, OffsetPointer(offset)));
}

// Without the entry point nothing is drawn; the instances are not replaced by repeated
// DrawElements calls.
void OpenGLImmediateStream::DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, GLintptr offset,
                                                  GLsizei instances)
{
    NB_GL_IF_PRESENT(DrawElementsInstanced, (mode, count, type, OffsetPointer(offset), instances));
}

void OpenGLImmediateStream::PointSize(GLfloat size)
{
    NB_GL(glPointSize(size));
}

bool OpenGLImmediateStream::CheckError(int site)
{
    return CheckGLErrors(site);
}

// Reports the entry point alone. NamedBufferSubData above does not test it, but leaves the write
// to WriteBufferRange.
bool OpenGLImmediateStream::HasNamedBufferSubData() const
{
    return gl.NamedBufferSubData != nullptr;
}

// When this is false BlendFuncSeparate leaves the blend state as it was, so a caller that needs
// blending must use BlendFunc.
bool OpenGLImmediateStream::HasBlendFuncSeparate() const
{
    return gl.BlendFuncSeparate != nullptr;
}

// When this is false TexSubImage3D leaves the texture unchanged and reports nothing.
bool OpenGLImmediateStream::HasTexSubImage3D() const
{
    return gl.TexSubImage3D != nullptr;
}

void OpenGLImmediateStream::BlendFuncSeparate(GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha,
                                              GLenum destinationAlpha)
{
    NB_GL_IF_PRESENT(BlendFuncSeparate, (sourceRGB, destinationRGB, sourceAlpha, destinationAlpha));
}

// Sets the same factors for colour and alpha, replacing both pairs of an earlier
// BlendFuncSeparate.
void OpenGLImmediateStream::BlendFunc(GLenum source, GLenum destination)
{
    NB_GL(glBlendFunc(source, destination));
}

void OpenGLImmediateStream::DepthMask(GLboolean flag)
{
    NB_GL(glDepthMask(flag));
}

// GL_FRAMEBUFFER binds for drawing and reading at once; framebuffer 0 is the window's own.
void OpenGLImmediateStream::BindFramebuffer(GLenum target, GLuint framebuffer)
{
    NB_GL_IF_PRESENT(BindFramebuffer, (target, framebuffer));
}

// GL stores this choice in the framebuffer bound for drawing, so that one must be bound first.
void OpenGLImmediateStream::DrawBuffer(GLenum mode)
{
    NB_GL(glDrawBuffer(mode));
}

}  // namespace Nimbara
