/*
 * Draws cube maps face by face and keeps account of the framebuffers this needs, because GL does
 * not share framebuffer objects between contexts. A CubeRenderTarget takes a reference on the one
 * CubeMapFboManager in Init and gives it back in Release; in between, MakeCurrent selects a face
 * and Restore puts earlier bindings back. A deletion asked for under another context goes through
 * DeleteFramebuffer into the owner's pending set, and FlushPendingDeletes carries it out once that
 * context is current. Nothing here locks, so the calls must come from one thread.
 */
#include "CubeMapFboManager.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <cstdio>
#include <new>

namespace Nimbara {

namespace {

CubeMapFboManager* gCubeManager = nullptr;

}  // namespace

CubeMapFboManager* CubeMapFboManager::Acquire()
{
    // A new manager starts with no references, so the caller has to take one with AddRef before
    // anything reaches DestroyIfUnused; a HeartBeat in between would delete it again.
    if (!gCubeManager)
        gCubeManager = new (std::nothrow) CubeMapFboManager();
    return gCubeManager;
}

CubeMapFboManager* CubeMapFboManager::Instance()
{
    return gCubeManager;
}

void CubeMapFboManager::HeartBeat()
{
    if (!gCubeManager)
        return;
    // Flushing comes first because it may empty the pending map, which lets DestroyIfUnused delete
    // the manager in the same beat.
    gCubeManager->FlushPendingDeletes();
    gCubeManager->DestroyIfUnused();
}

CubeMapFboManager::~CubeMapFboManager()
{
    if (gCubeManager == this)
        gCubeManager = nullptr;
    FlushPendingDeletes();
}

void CubeMapFboManager::FlushPendingDeletes()
{
    // Framebuffer names are per context: deleting name 5 of context A while B is current would hit
    // B's own framebuffer 5, so only the current context's set is touched.
    auto found = pending.find(CurrentGLContext());
    if (found == pending.end())
        return;
    for (GLuint framebuffer : found->second)
        NB_GL(gl.DeleteFramebuffers(1, &framebuffer));
    pending.erase(found);
}

void CubeMapFboManager::AddRef()
{
    ++referenceCount;
}

void CubeMapFboManager::Release()
{
    // Stops at zero, because a negative count would fail the zero tests and the manager would stay
    // for ever.
    if (referenceCount > 0)
        --referenceCount;
    if (referenceCount == 0) {
        // If the last target belonged to context A and B is current, this flushes only B's set;
        // pending[A] still holds a name, so the manager survives until a HeartBeat under A.
        FlushPendingDeletes();
        DestroyIfUnused();
    }
}

void CubeMapFboManager::DestroyIfUnused()
{
    // Pending deletions of other GL contexts keep the manager until their HeartBeat. The callers
    // touch nothing of the manager after this.
    if (referenceCount == 0 && pending.empty() && gCubeManager == this)
        delete this;
}

GLuint CubeMapFboManager::CreateFramebuffer(void*& owner)
{
    // The owner is written even when 0 is returned. A zero name is not recorded as live, and
    // CubeRenderTarget::Release skips it.
    owner = CurrentGLContext();
    GLuint framebuffer = 0;
    if (!gl.GenFramebuffers)
        return 0;
    NB_GL(gl.GenFramebuffers(1, &framebuffer));
    if (framebuffer != 0)
        live[owner].insert(framebuffer);
    return framebuffer;
}

void CubeMapFboManager::DeleteFramebuffer(GLuint framebuffer, void* owner)
{
    void* current = CurrentGLContext();
    if (owner != current) {
        // A framebuffer its owner no longer holds went with that context (reported gone): queued,
        // it would wait for a HeartBeat that never comes, and keep the manager for ever.
        auto owned = live.find(owner);
        if (owned != live.end() && owned->second.count(framebuffer) != 0)
            pending[owner].insert(framebuffer);
        return;
    }
    auto found = live.find(current);
    // erase returns how many names it removed, so 0 means this context does not know the name, as
    // on a second deletion, and GL is not called.
    if (found == live.end() || found->second.erase(framebuffer) == 0) {
        std::printf("Something went wrong\n");
        return;
    }
    NB_GL(gl.DeleteFramebuffers(1, &framebuffer));
    if (found->second.empty())
        live.erase(found);
}

void CubeMapFboManager::ContextBeingDeleted(void* glContext)
{
    // No GL call is made, the names are only forgotten. Targets that still hold a reference keep
    // the manager, and their later deletion from another context finds no live entry and queues
    // nothing.
    live.erase(glContext);
    pending.erase(glContext);
    DestroyIfUnused();
}

size_t CubeMapFboManager::CountLive(void* glContext) const
{
    auto found = live.find(glContext);
    return found == live.end() ? 0 : found->second.size();
}

size_t CubeMapFboManager::CountPending(void* glContext) const
{
    auto found = pending.find(glContext);
    return found == pending.end() ? 0 : found->second.size();
}

// Cube render targets ----------------------------------------------------------------------------------

CubeRenderTarget* CubeRenderTarget::Create(int width, int height, bool floatFormat, bool mipmapped, const char* name,
                                           bool withoutStateQueries)
{
    CubeRenderTarget* target = new (std::nothrow) CubeRenderTarget();
    // The false returns in Init all come before its first GL object and before AddRef, so a failed
    // target can be deleted without Release. A failure return added further down would have to
    // undo both.
    if (target && !target->Init(width, height, floatFormat, mipmapped, name, withoutStateQueries)) {
        delete target;
        target = nullptr;
    }
    return target;
}

void CubeRenderTarget::Destroy(CubeRenderTarget* target)
{
    if (!target)
        return;
    target->Release();
    delete target;
}

bool CubeRenderTarget::Init(int width, int height, bool floatFormat, bool mipmapped, const char* name,
                            bool withoutStateQueries)
{
    noStateQueries = withoutStateQueries;
    if (width <= 0 || height <= 0 || !gl.GenFramebuffers || !gl.GenRenderbuffers)
        return false;
    manager = CubeMapFboManager::Acquire();
    if (!manager)
        return false;
    // Asked for even with noStateQueries, since Init puts both bindings back itself before it
    // returns.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRenderbuffer);
    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture.name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    if (mipmapped) {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    }
    TextureLoader::Label(texture.name, name);
    CheckGLErrors(NB_GL_CHECK_SITE);
    // Null data allocates storage without filling it. The six face targets are consecutive values,
    // so face 3 is POSITIVE_X + 3, the -Y face.
    for (int face = 0; face < 6; ++face) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, floatFormat ? GL_RGBA16F : GL_RGBA8,
                     width, height, 0, GL_BGRA, floatFormat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    }
    manager->AddRef();
    framebuffer = manager->CreateFramebuffer(owner);
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    NB_GL(
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, texture.name, 0));
    NB_GL(gl.GenRenderbuffers(1, &depthRenderbuffer));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer));
    NB_GL(gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height));
    NB_GL(gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer));
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer)));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(savedRenderbuffer)));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    texture.width = width;
    texture.height = height;
    texture.format = GL_RGBA;
    texture.bits = 32;
    return true;
}

bool CubeRenderTarget::MakeCurrent(int face)
{
    // Each call overwrites the saved pair. A second MakeCurrent without a Restore between them
    // saves this target's own framebuffer, and Restore then returns to that.
    if (!noStateQueries) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRenderbuffer);
    }
    // Face 5 gives the -Z target; 6 or -1 gives 0, which below attaches texture 0 and so detaches
    // the colour image.
    GLenum target = face >= 0 && face < 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : 0;
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer));
    if (target != 0)
        NB_GL(gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture.name, 0));
    else
        NB_GL(gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0));
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

bool CubeRenderTarget::Restore()
{
    GLuint frame = noStateQueries ? 0 : static_cast<GLuint>(savedFramebuffer);
    GLuint render = noStateQueries ? 0 : static_cast<GLuint>(savedRenderbuffer);
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, frame));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, render));
    return true;
}

void CubeRenderTarget::Release()
{
    if (depthRenderbuffer != 0)
        NB_GL(gl.DeleteRenderbuffers(1, &depthRenderbuffer));
    GLint frame = 0;
    GLint render = 0;
    if (!noStateQueries) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frame);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &render);
        // The bindings of the objects deleted here are not restored.
        if (static_cast<GLuint>(frame) == framebuffer)
            frame = 0;
        if (static_cast<GLuint>(render) == depthRenderbuffer)
            render = 0;
    }
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, 0));
    NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, 0));
    // Has to come before manager->Release(), which may delete the manager when this was the last
    // reference.
    if (manager && framebuffer != 0)
        manager->DeleteFramebuffer(framebuffer, owner);
    if (texture.name != 0)
        glDeleteTextures(1, &texture.name);
    if (!noStateQueries) {
        NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(frame)));
        NB_GL(gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(render)));
    }
    if (manager)
        manager->Release();
    // With the manager and names cleared, a second Release deletes nothing and drops no second
    // reference.
    manager = nullptr;
    framebuffer = 0;
    depthRenderbuffer = 0;
    texture.name = 0;
}

}  // namespace Nimbara
