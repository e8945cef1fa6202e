// A command stream: the one path by which a Context issues GL commands other than queries and
// resource creation.
//
// OpenGLImmediateStream calls GL at once. OpenGLDeferredStream records each call as a packet and
// runs the recording, in order, when the library calls ExecuteStream on the thread whose GL context
// is current; recording never touches GL. A Context has an immediate stream and a main stream,
// which is deferred when the Context was created with its deferred flag.
//
// Memory handed in by pointer: the deferred stream copies every block whose size it knows (buffer
// data, vertex updates, 3D sub-images), so the caller may free or reuse it at once. It keeps only
// the pointers of vertex attribute arrays (glVertexAttribPointer, glVertexPointer), which may be
// offsets into a bound buffer; client memory behind them must stay valid until ExecuteStream.
#pragma once

#include <Nimbara/RendererInterface.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace Nimbara {

class Context;
class NB_Buffer;
class BufferGL;
class Shader;

class OpenGlStream
{
public:
    explicit OpenGlStream(Context* owner) : context(owner) {}
    OpenGlStream(const OpenGlStream&) = delete;
    OpenGlStream& operator=(const OpenGlStream&) = delete;
    virtual ~OpenGlStream() = default;

    Context* GetContext() const { return context; }

    // Runs what was recorded (deferred) or nothing (immediate).
    virtual void Execute() = 0;
    // Forgets the recording; returns the number of packets it held (0 for the immediate stream).
    virtual int Reset() = 0;
    virtual bool IsImmediate() const = 0;
    virtual unsigned int GetPacketCount() const = 0;

    virtual void Enable(GLenum capability) = 0;
    virtual void Disable(GLenum capability) = 0;
    virtual void Clear(GLbitfield mask) = 0;
    virtual void ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) = 0;
    virtual void UseProgram(GLuint program) = 0;
    virtual void BindBufferBase(GLenum target, GLuint index, GLuint buffer) = 0;
    // `copy` asks the deferred stream to keep its own copy of the data; it copies in any case.
    virtual void NamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data, bool copy) = 0;
    // On a vertex or index buffer: creates its GL buffer when it has none, then writes the data.
    virtual void BufferObjectSubData(NB_Buffer* buffer, GLintptr offset, GLsizeiptr size, const void* data,
                                     bool copy) = 0;
    // Writes `size` bytes of 48-byte vertices at byte `offset`; with colorsOnly only the colours of
    // the vertices whose copied colour is not entirely negative. Immediate stream: nothing (its
    // callers write directly).
    virtual void UpdateVertices(NB_Buffer* buffer, GLintptr offset, GLsizeiptr size, const Vertex* vertices,
                                bool colorsOnly) = 0;

    virtual void ProgramUniform1f(GLuint program, GLint location, GLfloat x) = 0;
    virtual void ProgramUniform2f(GLuint program, GLint location, GLfloat x, GLfloat y) = 0;
    virtual void ProgramUniform3f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z) = 0;
    virtual void ProgramUniform4f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) = 0;
    virtual void ProgramUniform1d(GLuint program, GLint location, GLdouble x) = 0;
    virtual void ProgramUniform2d(GLuint program, GLint location, GLdouble x, GLdouble y) = 0;
    virtual void ProgramUniform3d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z) = 0;
    virtual void ProgramUniform4d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w) = 0;
    virtual void ProgramUniform1i(GLuint program, GLint location, GLint value) = 0;
    virtual void Uniform1f(GLint location, GLfloat x) = 0;
    virtual void Uniform2f(GLint location, GLfloat x, GLfloat y) = 0;
    virtual void Uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z) = 0;
    virtual void Uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) = 0;
    virtual void Uniform1d(GLint location, GLdouble x) = 0;
    virtual void Uniform2d(GLint location, GLdouble x, GLdouble y) = 0;
    virtual void Uniform3d(GLint location, GLdouble x, GLdouble y, GLdouble z) = 0;
    virtual void Uniform4d(GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w) = 0;
    virtual void Uniform1i(GLint location, GLint value) = 0;
    // `count` matrices of 9 or 16 floats each.
    virtual void UniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m) = 0;
    virtual void UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m) = 0;
    virtual void ProgramUniformMatrix3fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                         const GLfloat* m) = 0;
    virtual void ProgramUniformMatrix4fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                         const GLfloat* m) = 0;

    virtual void BindVertexArray(GLuint vertexArray) = 0;
    // Binds the GL name of a general buffer (0 for null), read when the command runs.
    virtual void BindBufferObject(GLenum target, BufferGL* buffer) = 0;
    // Binds the GL name of a vertex or index buffer (0 for null), read when the command runs.
    virtual void BindVertexOrIndexBuffer(GLenum target, NB_Buffer* buffer) = 0;
    virtual void FrontFace(GLenum mode) = 0;
    virtual void DepthFunc(GLenum function) = 0;
    virtual void DepthRangedNV(GLfloat nearDepth, GLfloat farDepth) = 0;
    virtual void DepthRange(GLfloat nearDepth, GLfloat farDepth) = 0;
    virtual void Viewport(GLint x, GLint y, GLsizei width, GLsizei height) = 0;
    virtual void Hint(GLenum target, GLenum mode) = 0;
    virtual void LineWidth(GLfloat width) = 0;
    virtual void VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                     const void* pointer) = 0;
    virtual void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) = 0;
    virtual void EnableVertexAttribArray(GLuint index) = 0;
    virtual void DisableVertexAttribArray(GLuint index) = 0;
    virtual void DrawArrays(GLenum mode, GLint first, GLsizei count) = 0;
    virtual void ActiveTexture(GLenum unit) = 0;
    virtual void BindTexture(GLenum target, GLuint texture) = 0;
    virtual void PixelStorei(GLenum name, GLint value) = 0;
    virtual void TexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width, GLsizei height,
                               GLsizei depth, GLenum format, GLenum type, const void* pixels) = 0;
    virtual void BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) = 0;
    virtual void BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) = 0;
    // Deletes one buffer name: the vertex arrays made for it are dropped and its storage is freed
    // at once (other GL contexts' vertex arrays may keep the object alive until they go).
    virtual void DeleteBuffer(GLuint buffer) = 0;
    // Binds the vertex array of a buffer name in the current GL context (looked up, or made, when
    // the command runs): `name` when it is not 0, else the GL name `buffer` has when the command
    // runs (a buffer whose GL storage an earlier recorded upload makes). The shader is not used:
    // every vertex array has the fixed attribute locations that all programs of the renderer share.
    virtual void BindBufferVertexArray(GLuint name, NB_Buffer* buffer, Shader* shader) = 0;
    virtual void DrawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset) = 0;
    virtual void DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, GLintptr offset, GLsizei instances) = 0;
    virtual void PointSize(GLfloat size) = 0;
    // The error check of an operation (site: the source line of the check). The deferred stream
    // does nothing and answers true.
    virtual bool CheckError(int site) = 0;
    virtual bool HasNamedBufferSubData() const = 0;
    virtual bool HasBlendFuncSeparate() const = 0;
    virtual bool HasTexSubImage3D() const = 0;
    virtual void BlendFuncSeparate(GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha,
                                   GLenum destinationAlpha) = 0;
    virtual void BlendFunc(GLenum source, GLenum destination) = 0;
    virtual void DepthMask(GLboolean flag) = 0;
    virtual void BindFramebuffer(GLenum target, GLuint framebuffer) = 0;
    virtual void DrawBuffer(GLenum mode) = 0;

protected:
    Context* context;
};

}  // namespace Nimbara
