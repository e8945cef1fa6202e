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

    bool CheckError(int site) override;
    bool HasNamedBufferSubData() const override;
    bool HasBlendFuncSeparate() const override;
    bool HasTexSubImage3D() const override;

    // Each calls GL at once.
    // clang-format off
#define NB_GL_STREAM_OP(name, parameters) void name parameters override;
#include "OpenGlStreamOperations.inc"
#undef NB_GL_STREAM_OP
    // clang-format on
};

}  // namespace Nimbara
