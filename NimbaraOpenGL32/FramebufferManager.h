// The framebuffer objects that 2D render textures hang on: all render textures of one size in one
// renderer Context share a framebuffer, each on a colour attachment of its own.
//
// An attachment given back by a released render texture is handed out again, and a framebuffer
// whose attachments are all given back is deleted (framebuffers are not shared between GL
// contexts, so only while the GL context that made it is current; otherwise it stays for reuse).
// A Context that goes takes its framebuffers with it.
//
// One manager per process, made on first use; its bookkeeping uses the run-time library's heap,
// since it outlives the library's allocator. Threads: the host's GL thread.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Nimbara {

class Context;

class FrameBuffer
{
public:
    FrameBuffer(int frameWidth, int frameHeight, Context* owner);
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    virtual ~FrameBuffer();

    int width;
    int height;
    Context* context;
    GLuint name = 0;
    // The native GL context current when the framebuffer was made.
    void* glContext;
    // Bit i: GL_COLOR_ATTACHMENT0 + i is in use.
    uint32_t usedAttachments = 0;
};

class FramebufferManager
{
public:
    static FramebufferManager& Instance();
    // The manager when one was made, else null (nothing is made).
    static FramebufferManager* Existing();

    // A framebuffer of this size and context with a free colour attachment (made when none has
    // one); false when no framebuffer can be made.
    bool GetFramebuffer(int width, int height, Context* context, GLuint& framebuffer, GLenum& attachment);
    // Gives an attachment back; the framebuffer goes with its last one.
    void ReleaseAttachment(GLuint framebuffer, GLenum attachment);
    // Forgets (and, when its GL context is current, deletes) the framebuffers of a Context.
    void ContextDestroyed(Context* context);
    int GetMaxAttachments() const { return maxAttachments; }
    size_t GetFramebufferCount() const { return framebuffers.size(); }

private:
    FramebufferManager();
    ~FramebufferManager();
    void Erase(size_t index);

    std::vector<FrameBuffer*> framebuffers;
    int maxAttachments;
};

}  // namespace Nimbara
