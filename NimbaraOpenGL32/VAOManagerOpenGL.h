// Vertex array objects of the renderer's vertex buffers, per native GL context.
//
// Every vertex buffer of the library holds 48-byte vertices of three four-float groups (position,
// colour, texture coordinates), and every program of the renderer reads them at the same fixed
// attribute locations (kVertexAttribLocation, kColorAttribLocation, kTexcoordAttribLocation; the
// shader loader binds "vertex", "color" and "texcoord" there before linking). So one vertex array
// per buffer serves every program. GL does not share vertex arrays between contexts, so the
// manager keeps one per buffer and context, made on first request in the context current then.
//
// A buffer may be released, or a context reported gone, while another context is current; the
// vertex arrays of contexts that are not current are then queued and deleted by the next
// FlushDeletes (HeartBeat) that runs with their context current.
//
// One manager per process, made by the first Context and released by the last (reference
// counted: one reference per Context and per shader program). Its operations lock its own mutex,
// so contexts on several threads may use it at once.
#pragma once

#include <Nimbara/Allocator.h>

#include <GL/gl.h>

#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

namespace Nimbara {

inline constexpr GLuint kVertexAttribLocation = 0;    // position x, y, z, w at byte 0
inline constexpr GLuint kColorAttribLocation = 1;     // colour r, g, b, a at byte 16
inline constexpr GLuint kTexcoordAttribLocation = 2;  // texture coordinates u, v, s, t at byte 32

// A program's locations of the three vertex attributes; -1 where it lacks one.
struct VertexAttribLocations {
    GLint vertex = -1;
    GLint color = -1;
    GLint texcoord = -1;

    // The fixed locations every vertex array is set up with.
    static VertexAttribLocations Fixed()
    {
        return {static_cast<GLint>(kVertexAttribLocation), static_cast<GLint>(kColorAttribLocation),
                static_cast<GLint>(kTexcoordAttribLocation)};
    }
    // Reads the locations of "vertex", "color" and "texcoord" from a linked program.
    void Query(GLuint program);
    // Four floats with a stride of 48 bytes at offsets 0, 16 and 32, for each location that is not
    // -1, from the buffer bound to GL_ARRAY_BUFFER.
    void SetPointers() const;
    void EnableArrays() const;
};

class VAOManagerOpenGL : public MemObject
{
public:
    // The process's manager, made on first use, with one more reference; null when it cannot be
    // allocated.
    static VAOManagerOpenGL* Acquire();
    // The process's manager, or null while none exists (no reference is added).
    static VAOManagerOpenGL* Instance();

    VAOManagerOpenGL(const VAOManagerOpenGL&) = delete;
    VAOManagerOpenGL& operator=(const VAOManagerOpenGL&) = delete;

    // Drops the vertex arrays of a buffer name in every context: deleted now in the current one,
    // queued for the others.
    void DropBuffer(GLuint buffer);
    // Forgets a context that the host is about to delete: its vertex arrays (deleted now when it is
    // current) and its queue; then flushes the current context's queue.
    void ContextBeingDeleted(void* glContext);
    // The vertex array of a buffer name in the current context, made and set up on first request;
    // 0 without a current context or vertex arrays. Buffer name 0 gets an array with no attribute
    // arrays enabled (its caller points and enables the client arrays it needs).
    GLuint GetVAO(GLuint buffer);
    // The current context's vertex array for bindless multi-draws (attributes 0, 1, 2 in binding 0,
    // addressed by GPU address), made on first request.
    GLuint GetBindlessVAO();
    void AddRef();
    // One reference less; the last one deletes the manager.
    void Release();
    // Deletes the vertex arrays queued for the current context.
    void FlushDeletes();
    // Prints the number of contexts and vertex arrays, live and queued, to standard output.
    void Dump();

    // Bookkeeping, for tests: live vertex arrays of a context, and those queued for deletion.
    size_t CountVertexArrays(void* glContext);
    size_t CountQueuedDeletes(void* glContext);

private:
    VAOManagerOpenGL() = default;
    ~VAOManagerOpenGL();

    void FlushDeletesLocked(void* current);
    static void SetUpVAO(GLuint vertexArray, GLuint buffer);
    static void SetUpBindlessVAO(GLuint vertexArray);

    template <typename Key, typename Value>
    using Map = std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>,
                                   NimbaraAllocator<std::pair<const Key, Value>>>;
    using VertexArrayList = std::list<GLuint, NimbaraAllocator<GLuint>>;

    std::mutex mutex;
    Map<void*, Map<GLuint, GLuint>> mapGLContextsToMapVBOsToVAOs;
    Map<void*, GLuint> bindlessVertexArrays;
    Map<void*, VertexArrayList> mapContextsToVAOQueueToDelete;
    int referenceCount = 0;
};

}  // namespace Nimbara
