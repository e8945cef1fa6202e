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

    // The error check of an operation (site: the source line of the check). The deferred stream
    // does nothing and answers true.
    virtual bool CheckError(int site) = 0;
    virtual bool HasNamedBufferSubData() const = 0;
    virtual bool HasBlendFuncSeparate() const = 0;
    virtual bool HasTexSubImage3D() const = 0;

    // The GL operations (OpenGlStreamOperations.inc says what each does).
    // clang-format off
#define NB_GL_STREAM_OP(name, parameters) virtual void name parameters = 0;
#include "OpenGlStreamOperations.inc"
#undef NB_GL_STREAM_OP
    // clang-format on

protected:
    Context* context;
};

}  // namespace Nimbara
