/*
 * Hands out colour attachments of framebuffer objects and takes them back, with the bits of
 * usedAttachments recording which are taken. GetFramebuffer sets a bit, ReleaseAttachment clears
 * it, and Erase removes a record once its last bit is gone or ContextDestroyed drops its owner. A
 * framebuffer name means something only in the GL context that made it, so GetFramebuffer,
 * ReleaseAttachment and the GL deletion compare the stored glContext with the current one.
 */
#include "FramebufferManager.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <new>

namespace Nimbara {

namespace {

// Another GL context may use the same number for a framebuffer of its own, so the name is deleted
// only under the context that generated it.
void DeleteIfOwned(FrameBuffer* frame)
{
    if (frame->name != 0 && gl.DeleteFramebuffers && frame->glContext == CurrentGLContext())
        NB_GL(gl.DeleteFramebuffers(1, &frame->name));
}

}  // namespace

FrameBuffer::FrameBuffer(int frameWidth, int frameHeight, Context* owner)
    : width(frameWidth), height(frameHeight), context(owner), glContext(CurrentGLContext())
{
    // The name stays 0 when the entry point is missing, which GetFramebuffer treats as failure.
    if (gl.GenFramebuffers)
        NB_GL(gl.GenFramebuffers(1, &name));
}

FrameBuffer::~FrameBuffer() = default;

namespace {

FramebufferManager* gFramebufferManager = nullptr;

}  // namespace

FramebufferManager& FramebufferManager::Instance()
{
    static FramebufferManager manager;
    // Existing reads this pointer, so it can answer without constructing the manager.
    gFramebufferManager = &manager;
    return manager;
}

FramebufferManager* FramebufferManager::Existing()
{
    return gFramebufferManager;
}

FramebufferManager::FramebufferManager()
{
    GLint count = 1;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &count);
    // The attachment bits of a FrameBuffer hold at most 32.
    maxAttachments = count < 1 ? 1 : (count > 32 ? 32 : count);
    CheckGLErrors(NB_GL_CHECK_SITE);
}

FramebufferManager::~FramebufferManager()
{
    gFramebufferManager = nullptr;
    // At process exit no GL context may be current any more: only the bookkeeping goes.
    for (FrameBuffer* frame : framebuffers)
        delete frame;
}

bool FramebufferManager::GetFramebuffer(int width, int height, Context* context, GLuint& framebuffer,
                                        GLenum& attachment)
{
    void* current = CurrentGLContext();
    FrameBuffer* chosen = nullptr;
    for (auto it = framebuffers.rbegin(); it != framebuffers.rend() && !chosen; ++it) {
        FrameBuffer* frame = *it;
        // One bit per usable attachment: a limit of 8 gives 0xff. A limit of 32 needs its own case
        // because shifting a 32-bit value by 32 is undefined.
        uint32_t all = maxAttachments >= 32 ? 0xffffffffu : ((1u << maxAttachments) - 1u);
        if (frame->width == width && frame->height == height && frame->context == context &&
            frame->glContext == current && (frame->usedAttachments & all) != all)
            chosen = frame;
    }
    if (!chosen) {
        chosen = new (std::nothrow) FrameBuffer(width, height, context);
        if (!chosen)
            return false;
        if (chosen->name == 0) {
            delete chosen;
            return false;
        }
        framebuffers.push_back(chosen);
    }
    // Takes the lowest free bit: usedAttachments 0b1011 gives index 2, hence GL_COLOR_ATTACHMENT0
    // + 2. The loop stops below maxAttachments, since the chosen record either passed the mask
    // test or is new with no bit set.
    int index = 0;
    while (chosen->usedAttachments & (1u << index))
        ++index;
    chosen->usedAttachments |= 1u << index;
    framebuffer = chosen->name;
    attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index);
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

void FramebufferManager::Erase(size_t index)
{
    FrameBuffer* frame = framebuffers[index];
    DeleteIfOwned(frame);
    delete frame;
    framebuffers.erase(framebuffers.begin() + static_cast<std::ptrdiff_t>(index));
}

void FramebufferManager::ReleaseAttachment(GLuint framebuffer, GLenum attachment)
{
    if (attachment < GL_COLOR_ATTACHMENT0)
        return;
    GLenum index = attachment - GL_COLOR_ATTACHMENT0;
    void* current = CurrentGLContext();
    for (size_t i = 0; i < framebuffers.size(); ++i) {
        FrameBuffer* frame = framebuffers[i];
        // The bound on index keeps the shift below defined.
        if (frame->name != framebuffer || frame->glContext != current || index >= 32)
            continue;
        frame->usedAttachments &= ~(1u << index);
        if (frame->usedAttachments == 0) {
            Erase(i);
            return;
        }
        // A deleted texture leaves only the bound framebuffer by itself: detach it here.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
        NB_GL(gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0));
        NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous)));
        return;
    }
}

void FramebufferManager::ContextDestroyed(Context* context)
{
    // Runs from the end because Erase moves later entries down; a forward loop would skip the
    // entry after each removal.
    for (size_t i = framebuffers.size(); i-- > 0;) {
        if (framebuffers[i]->context == context)
            Erase(i);
    }
}

}  // namespace Nimbara
