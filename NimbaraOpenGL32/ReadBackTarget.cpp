#include "ReadBackTarget.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <new>

namespace Nimbara {

namespace {

thread_local ReadBackTarget* currentTarget = nullptr;

}  // namespace

ReadBackTarget* ReadBackTarget::Create(int width, int height)
{
    ReadBackTarget* target = new (std::nothrow) ReadBackTarget();
    if (target && !target->Init(width, height)) {
        Destroy(target);
        target = nullptr;
    }
    return target;
}

void ReadBackTarget::Destroy(ReadBackTarget* target)
{
    if (!target)
        return;
    target->Restore();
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
    GLint previousFramebuffer = 0, previousRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    NB_GL(gl.GenFramebuffers(1, &framebuffer));
    NB_GL(gl.GenRenderbuffers(1, &colorRenderbuffer));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer));
    NB_GL(gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height));
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    NB_GL(gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer));
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer)));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer)));
    CheckGLErrors(NB_GL_CHECK_SITE);
    return status == GL_FRAMEBUFFER_COMPLETE;
}

bool ReadBackTarget::MakeCurrent()
{
    if (currentTarget != this) {
        // Another target stays in the saved binding chain: restoring this one returns to it.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    }
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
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
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer)));
    currentTarget = nullptr;
    return true;
}

}  // namespace Nimbara
