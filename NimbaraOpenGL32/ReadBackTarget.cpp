/*
 * Makes offscreen framebuffers with one RGBA8 colour renderbuffer and lets them nest on a thread.
 * MakeCurrent saves the host's draw and read bindings in the target and puts it on top of a chain
 * linked by `previous`; Restore puts those bindings back and returns to the target below. Destroy
 * takes a target out of the chain wherever it stands, then frees its GL objects.
 */
#include "ReadBackTarget.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <new>

namespace Nimbara {

namespace {

// The top of this thread's chain; one per thread, as a GL context is current per thread.
thread_local ReadBackTarget* currentTarget = nullptr;

void GetFramebufferBindings(GLint& draw, GLint& read)
{
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
}

// Binding GL_FRAMEBUFFER would set both to one; a host may keep them apart.
void BindFramebuffers(GLint draw, GLint read)
{
    NB_GL(gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw)));
    NB_GL(gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read)));
}

}  // namespace

ReadBackTarget* ReadBackTarget::Create(int width, int height)
{
    ReadBackTarget* target = new (std::nothrow) ReadBackTarget();
    if (target && !target->Init(width, height)) {
        // Init can fail after making GL objects; Destroy deletes the names that are not 0.
        Destroy(target);
        target = nullptr;
    }
    return target;
}

void ReadBackTarget::Destroy(ReadBackTarget* target)
{
    if (!target)
        return;
    // Restore refuses a target that is not on top; Unlink then takes it out from below without
    // touching GL's bindings.
    if (!target->Restore())
        target->Unlink();
    if (target->colorRenderbuffer != 0)
        NB_GL(gl.DeleteRenderbuffers(1, &target->colorRenderbuffer));
    if (target->framebuffer != 0)
        NB_GL(gl.DeleteFramebuffers(1, &target->framebuffer));
    delete target;
}

ReadBackTarget* ReadBackTarget::Current()
{
    return currentTarget;
}

bool ReadBackTarget::Init(int targetWidth, int targetHeight)
{
    if (targetWidth <= 0 || targetHeight <= 0 || !gl.GenFramebuffers || !gl.GenRenderbuffers ||
        !gl.CheckFramebufferStatus)
        return false;
    width = targetWidth;
    height = targetHeight;
    GLint previousDraw = 0, previousRead = 0, previousRenderbuffer = 0;
    GetFramebufferBindings(previousDraw, previousRead);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    NB_GL(gl.GenFramebuffers(1, &framebuffer));
    NB_GL(gl.GenRenderbuffers(1, &colorRenderbuffer));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer));
    NB_GL(gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height));
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    NB_GL(gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer));
    // The status concerns the bound framebuffer, so it is read before the old bindings return.
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    BindFramebuffers(previousDraw, previousRead);
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer)));
    CheckGLErrors(NB_GL_CHECK_SITE);
    return status == GL_FRAMEBUFFER_COMPLETE;
}

// With A below B below C, unlinking B gives C both B's link to A and B's saved bindings, so
// restoring C binds what was bound before B.
void ReadBackTarget::Unlink()
{
    for (ReadBackTarget* above = currentTarget; above; above = above->previous)
        if (above->previous == this) {
            above->previous = previous;
            above->savedDrawFramebuffer = savedDrawFramebuffer;
            above->savedReadFramebuffer = savedReadFramebuffer;
            break;
        }
    previous = nullptr;
}

bool ReadBackTarget::MakeCurrent()
{
    // A target already on top is only bound again; saving now could record its own framebuffer as
    // the one to return to.
    if (currentTarget != this) {
        // A target already below the current one moves to the top; the one it was under stays in
        // the chain, so restoring this one returns to it.
        Unlink();
        GetFramebufferBindings(savedDrawFramebuffer, savedReadFramebuffer);
        previous = currentTarget;
    }
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    // Draw and read buffers belong to the bound framebuffer, so the host's choices for its own
    // stay intact.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    CheckGLErrors(NB_GL_CHECK_SITE);
    currentTarget = this;
    return true;
}

bool ReadBackTarget::Restore()
{
    if (currentTarget != this)
        return false;
    BindFramebuffers(savedDrawFramebuffer, savedReadFramebuffer);
    currentTarget = previous;
    previous = nullptr;
    return true;
}

}  // namespace Nimbara
