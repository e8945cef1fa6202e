// The command stream that calls GL at once, on the calling thread (which must have the GL context
// current). Calls whose entry point the context lacks do nothing.
#pragma once

#include "OpenGlStream.h"

namespace Nimbara {

class OpenGLImmediateStream final : public OpenGlStream
{
public:
    explicit OpenGLImmediateStream(Context* owner) : OpenGlStream(owner) {}

    void Execute() override {}
    int Reset() override { return 0; }
    bool IsImmediate() const override { return true; }
    unsigned int GetPacketCount() const override { return 0; }

    void Enable(GLenum capability) override;
    void Disable(GLenum capability) override;
    void Clear(GLbitfield mask) override;
    void ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) override;
    void UseProgram(GLuint program) override;
    void BindBufferBase(GLenum target, GLuint index, GLuint buffer) override;
    void NamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data, bool copy) override;
    void BufferObjectSubData(NB_Buffer* buffer, GLintptr offset, GLsizeiptr size, const void* data, bool copy) override;
    void UpdateVertices(NB_Buffer*, GLintptr, GLsizeiptr, const Vertex*, bool) override {}

    void ProgramUniform1f(GLuint program, GLint location, GLfloat x) override;
    void ProgramUniform2f(GLuint program, GLint location, GLfloat x, GLfloat y) override;
    void ProgramUniform3f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z) override;
    void ProgramUniform4f(GLuint program, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) override;
    void ProgramUniform1d(GLuint program, GLint location, GLdouble x) override;
    void ProgramUniform2d(GLuint program, GLint location, GLdouble x, GLdouble y) override;
    void ProgramUniform3d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z) override;
    void ProgramUniform4d(GLuint program, GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w) override;
    void ProgramUniform1i(GLuint program, GLint location, GLint value) override;
    void Uniform1f(GLint location, GLfloat x) override;
    void Uniform2f(GLint location, GLfloat x, GLfloat y) override;
    void Uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z) override;
    void Uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) override;
    void Uniform1d(GLint location, GLdouble x) override;
    void Uniform2d(GLint location, GLdouble x, GLdouble y) override;
    void Uniform3d(GLint location, GLdouble x, GLdouble y, GLdouble z) override;
    void Uniform4d(GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w) override;
    void Uniform1i(GLint location, GLint value) override;
    void UniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m) override;
    void UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* m) override;
    void ProgramUniformMatrix3fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                 const GLfloat* m) override;
    void ProgramUniformMatrix4fv(GLuint program, GLint location, GLsizei count, GLboolean transpose,
                                 const GLfloat* m) override;

    void BindVertexArray(GLuint vertexArray) override;
    void BindBufferObject(GLenum target, BufferGL* buffer) override;
    void BindVertexOrIndexBuffer(GLenum target, NB_Buffer* buffer) override;
    void FrontFace(GLenum mode) override;
    void DepthFunc(GLenum function) override;
    void DepthRangedNV(GLfloat nearDepth, GLfloat farDepth) override;
    void DepthRange(GLfloat nearDepth, GLfloat farDepth) override;
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height) override;
    void Hint(GLenum target, GLenum mode) override;
    void LineWidth(GLfloat width) override;
    void VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                             const void* pointer) override;
    void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) override;
    void EnableVertexAttribArray(GLuint index) override;
    void DisableVertexAttribArray(GLuint index) override;
    void DrawArrays(GLenum mode, GLint first, GLsizei count) override;
    void ActiveTexture(GLenum unit) override;
    void BindTexture(GLenum target, GLuint texture) override;
    void PixelStorei(GLenum name, GLint value) override;
    void TexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width, GLsizei height,
                       GLsizei depth, GLenum format, GLenum type, const void* pixels) override;
    void BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) override;
    void BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) override;
    void DeleteBuffer(GLuint buffer) override;
    void BindBufferVertexArray(GLuint name, NB_Buffer* buffer, Shader* shader) override;
    void DrawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset) override;
    void DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, GLintptr offset, GLsizei instances) override;
    void PointSize(GLfloat size) override;
    bool CheckError(int site) override;
    bool HasNamedBufferSubData() const override;
    bool HasBlendFuncSeparate() const override;
    bool HasTexSubImage3D() const override;
    void BlendFuncSeparate(GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha,
                           GLenum destinationAlpha) override;
    void BlendFunc(GLenum source, GLenum destination) override;
    void DepthMask(GLboolean flag) override;
    void BindFramebuffer(GLenum target, GLuint framebuffer) override;
    void DrawBuffer(GLenum mode) override;
};

}  // namespace Nimbara
