// Cube-map render targets (environment maps): a cube texture whose six faces are drawn into in
// turn through a framebuffer of their own with a 24-bit depth renderbuffer.
//
// A framebuffer belongs to the GL context that made it, so CubeMapFboManager keeps every cube
// framebuffer under the native GL context that was current when it was made, and a deletion asked
// for while another GL context is current waits in that context's pending set until a HeartBeat
// runs with it current. The manager lives while cube targets exist or deletions are pending: when
// the last target goes it flushes what it can in the current context and stays until every other
// context's pending deletions are flushed (or those contexts are reported gone), so no framebuffer
// is forgotten undeleted.
//
// One manager per process, made on first use through the library's allocator.
// Threads: the host's GL thread.
#pragma once

#include "TextureLoader.h"

#include <Nimbara/Allocator.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace Nimbara {

class CubeMapFboManager : public MemObject
{
public:
    // The process's manager, made on first use; null when it cannot be allocated.
    static CubeMapFboManager* Acquire();
    // The process's manager, or null while none exists.
    static CubeMapFboManager* Instance();
    // The HeartBeat of the manager, when one exists: flushes the current GL context's pending
    // deletions, and the manager goes when no target and no deletion is left.
    static void HeartBeat();

    CubeMapFboManager(const CubeMapFboManager&) = delete;
    CubeMapFboManager& operator=(const CubeMapFboManager&) = delete;

    // Deletes the framebuffers pending for the current GL context.
    virtual void FlushPendingDeletes();
    virtual void AddRef();
    // One reference less; without references and pending deletions the manager goes (the caller
    // must not use it afterwards).
    virtual void Release();
    virtual ~CubeMapFboManager();

    // A new framebuffer, live under the current GL context, which `owner` receives.
    GLuint CreateFramebuffer(void*& owner);
    // Deletes now when `owner` is current, else queues it for the owner (nothing when the owner was
    // reported gone: the framebuffer went with it).
    void DeleteFramebuffer(GLuint framebuffer, void* owner);
    // Forgets a GL context the host is about to delete (its framebuffers go with it); the manager
    // goes when nothing is left.
    void ContextBeingDeleted(void* glContext);

    size_t CountLive(void* glContext) const;
    size_t CountPending(void* glContext) const;

private:
    CubeMapFboManager() = default;
    void DestroyIfUnused();

    using NameSet = std::unordered_set<GLuint, std::hash<GLuint>, std::equal_to<GLuint>, NimbaraAllocator<GLuint>>;
    using ContextMap = std::unordered_map<void*, NameSet, std::hash<void*>, std::equal_to<void*>,
                                          NimbaraAllocator<std::pair<void* const, NameSet>>>;
    ContextMap live;
    ContextMap pending;
    int referenceCount = 0;
};

// The cube target record handed to the library.
struct CubeRenderTarget : public MemObject {
    // A new initialised target, or null when it cannot be made (nothing is handed out then).
    static CubeRenderTarget* Create(int width, int height, bool floatFormat, bool mipmapped, const char* name,
                                    bool withoutStateQueries);
    // Release, then free the record.
    static void Destroy(CubeRenderTarget* target);

    bool noStateQueries = false;
    GLuint framebuffer = 0;
    GLuint depthRenderbuffer = 0;
    void* owner = nullptr;
    TextureRecord texture;
    GLint savedFramebuffer = 0;
    GLint savedRenderbuffer = 0;
    CubeMapFboManager* manager = nullptr;

    // Makes the cube texture (RGBA16F with floatFormat, else RGBA8), the framebuffer and the depth
    // renderbuffer; false for a non-positive size, without framebuffers or without a manager.
    bool Init(int width, int height, bool floatFormat, bool mipmapped, const char* name, bool withoutStateQueries);
    // Face 0..5 (+X, -X, +Y, -Y, +Z, -Z) as colour attachment 0; another value attaches none.
    bool MakeCurrent(int face);
    // Restores the framebuffer and renderbuffer bound before MakeCurrent (0 without state queries).
    bool Restore();
    // Deletes the renderbuffer, the framebuffer (through the manager) and the texture.
    void Release();
};

}  // namespace Nimbara
