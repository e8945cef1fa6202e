/*
 * Caches vertex array objects, which belong to a single GL context while buffers can be shared, so
 * there is one per context and buffer plus one bindless array per context. A vertex array can be
 * deleted only while its context is current; names of other contexts are queued and deleted by a
 * later flush there. The manager is a reference-counted singleton: gInstanceMutex guards the
 * pointer and the count, and the member mutex guards the maps. VertexAttribLocations describes the
 * vertex layout the arrays are built with.
 */
#include "VAOManagerOpenGL.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace Nimbara {

namespace {

std::mutex gInstanceMutex;
VAOManagerOpenGL* gInstance = nullptr;

// One vertex is three attributes of four floats, 3 * 16 = 48 bytes, which gives the offsets 0, 16
// and 32.
constexpr GLsizei kVertexStride = 48;
constexpr uintptr_t kVertexOffset = 0;
constexpr uintptr_t kColorOffset = 16;
constexpr uintptr_t kTexcoordOffset = 32;

void DeleteVertexArray(GLuint vertexArray)
{
    if (gl.DeleteVertexArrays && vertexArray != 0)
        NB_GL(gl.DeleteVertexArrays(1, &vertexArray));
}

}  // namespace

// The program must be linked already. GL answers -1 for an attribute the program doesn't use, and
// the two methods below skip such entries.
void VertexAttribLocations::Query(GLuint program)
{
    vertex = NB_GL(gl.GetAttribLocation(program, "vertex"));
    color = NB_GL(gl.GetAttribLocation(program, "color"));
    texcoord = NB_GL(gl.GetAttribLocation(program, "texcoord"));
}

void VertexAttribLocations::SetPointers() const
{
    const GLint locations[] = {vertex, color, texcoord};
    const uintptr_t offsets[] = {kVertexOffset, kColorOffset, kTexcoordOffset};
    for (int i = 0; i < 3; ++i) {
        if (locations[i] != -1) {
            // With a buffer bound to GL_ARRAY_BUFFER, the last argument is a byte offset into it
            // and not an address. The buffer bound at this moment is the one the attribute will
            // read, so it has to be bound beforehand.
            NB_GL(gl.VertexAttribPointer(static_cast<GLuint>(locations[i]), 4, GL_FLOAT, GL_FALSE, kVertexStride,
                                         reinterpret_cast<const void*>(offsets[i])));
        }
    }
}

void VertexAttribLocations::EnableArrays() const
{
    for (GLint location : {vertex, color, texcoord}) {
        if (location != -1)
            NB_GL(gl.EnableVertexAttribArray(static_cast<GLuint>(location)));
    }
}

// Creates the manager on first use and adds a reference that the caller must return with Release.
// Null means the allocation failed, and then there is nothing to release.
VAOManagerOpenGL* VAOManagerOpenGL::Acquire()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (!gInstance)
        gInstance = new (std::nothrow) VAOManagerOpenGL();
    if (gInstance)
        ++gInstance->referenceCount;
    return gInstance;
}

// Adds no reference, so the pointer is good only while somebody else holds one; it is null before
// the first Acquire and after the last Release.
VAOManagerOpenGL* VAOManagerOpenGL::Instance()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    return gInstance;
}

void VAOManagerOpenGL::AddRef()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    ++referenceCount;
}

void VAOManagerOpenGL::Release()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (--referenceCount > 0)
        return;
    // The pointer is cleared under the same lock that Acquire takes, so no new caller can pick up
    // an object about to be deleted; the next Acquire builds a new one. The destructor runs with
    // this lock held and must not call Acquire or Instance, which would deadlock.
    if (gInstance == this)
        gInstance = nullptr;
    delete this;
}

VAOManagerOpenGL::~VAOManagerOpenGL()
{
    // The current context's vertex arrays go now; other contexts' would need their context current,
    // and they go with those contexts.
    void* current = CurrentGLContext();
    if (!current)
        return;
    auto live = mapGLContextsToMapVBOsToVAOs.find(current);
    if (live != mapGLContextsToMapVBOsToVAOs.end()) {
        for (const auto& bufferAndArray : live->second)
            DeleteVertexArray(bufferAndArray.second);
    }
    auto bindless = bindlessVertexArrays.find(current);
    if (bindless != bindlessVertexArrays.end())
        DeleteVertexArray(bindless->second);
    // The member mutex isn't taken here: with the last reference gone, nobody else is expected to
    // be using the maps.
    FlushDeletesLocked(current);
}

// Forgets the vertex arrays built on a buffer. It has to run when the buffer is deleted, because
// GL may hand the same name out again, and GetVAO would then return an array that still refers to
// the old storage.
void VAOManagerOpenGL::DropBuffer(GLuint buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    void* current = CurrentGLContext();
    // Every context is visited, since a shared buffer may have got a vertex array in each one that
    // drew with it.
    for (auto& contextAndArrays : mapGLContextsToMapVBOsToVAOs) {
        auto found = contextAndArrays.second.find(buffer);
        if (found == contextAndArrays.second.end())
            continue;
        if (contextAndArrays.first == current)
            DeleteVertexArray(found->second);
        else
            mapContextsToVAOQueueToDelete[contextAndArrays.first].push_back(found->second);
        // Only the inner map changes, so the loop over the contexts stays valid.
        contextAndArrays.second.erase(found);
    }
}

void VAOManagerOpenGL::ContextBeingDeleted(void* glContext)
{
    std::lock_guard<std::mutex> lock(mutex);
    void* current = CurrentGLContext();
    // Without the null test, a null argument would count as current whenever no context is, and GL
    // would be called without one.
    bool isCurrent = glContext != nullptr && glContext == current;
    auto live = mapGLContextsToMapVBOsToVAOs.find(glContext);
    if (live != mapGLContextsToMapVBOsToVAOs.end()) {
        if (isCurrent) {
            for (const auto& bufferAndArray : live->second)
                DeleteVertexArray(bufferAndArray.second);
        }
        mapGLContextsToMapVBOsToVAOs.erase(live);
    }
    // The context's names die with it. Its bookkeeping must go too: a later context may get the
    // same native handle, and must not have its own names deleted for the old one.
    auto bindless = bindlessVertexArrays.find(glContext);
    if (bindless != bindlessVertexArrays.end()) {
        if (isCurrent)
            DeleteVertexArray(bindless->second);
        bindlessVertexArrays.erase(bindless);
    }
    // For the current context the queue is kept, because the flush below deletes its names and
    // then removes it. For another context the names can't be deleted from here, so only the entry
    // goes. The flush also serves a different context that happens to be current.
    if (!isCurrent)
        mapContextsToVAOQueueToDelete.erase(glContext);
    FlushDeletesLocked(current);
}

// Returns the current context's vertex array for this buffer, built on the first request and
// reused afterwards. The result is not bound, and 0 means there is no current context or no
// support for vertex arrays.
GLuint VAOManagerOpenGL::GetVAO(GLuint buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    void* current = CurrentGLContext();
    if (!current || !gl.GenVertexArrays)
        return 0;
    // The lookup adds an empty map for a context seen for the first time; the reference stays
    // valid while the new array is stored through it.
    auto& arrays = mapGLContextsToMapVBOsToVAOs[current];
    auto found = arrays.find(buffer);
    if (found != arrays.end())
        return found->second;
    GLuint vertexArray = 0;
    NB_GL(gl.GenVertexArrays(1, &vertexArray));
    CheckGLErrors(NB_GL_CHECK_SITE);
    arrays[buffer] = vertexArray;
    SetUpVAO(vertexArray, buffer);
    return vertexArray;
}

// Works like GetVAO but needs one array per context, because it records only the vertex format and
// no particular buffer.
GLuint VAOManagerOpenGL::GetBindlessVAO()
{
    std::lock_guard<std::mutex> lock(mutex);
    void* current = CurrentGLContext();
    if (!current || !gl.GenVertexArrays)
        return 0;
    auto found = bindlessVertexArrays.find(current);
    if (found != bindlessVertexArrays.end())
        return found->second;
    GLuint vertexArray = 0;
    NB_GL(gl.GenVertexArrays(1, &vertexArray));
    bindlessVertexArrays[current] = vertexArray;
    SetUpBindlessVAO(vertexArray);
    return vertexArray;
}

void VAOManagerOpenGL::FlushDeletes()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The lock is already held and std::mutex can't be locked twice by one thread, which is why
    // methods that hold it call FlushDeletesLocked directly.
    FlushDeletesLocked(CurrentGLContext());
}

// Deletes what other threads or contexts queued for this context. The caller holds the mutex, and
// current must really be the calling thread's context, as the names mean nothing elsewhere.
void VAOManagerOpenGL::FlushDeletesLocked(void* current)
{
    if (!current)
        return;
    auto queue = mapContextsToVAOQueueToDelete.find(current);
    if (queue == mapContextsToVAOQueueToDelete.end())
        return;
    for (GLuint vertexArray : queue->second)
        DeleteVertexArray(vertexArray);
    mapContextsToVAOQueueToDelete.erase(queue);
}

void VAOManagerOpenGL::SetUpVAO(GLuint vertexArray, GLuint buffer)
{
    NB_GL(gl.BindVertexArray(vertexArray));
    // Buffer 0 leaves the array without attributes, since there would be nothing for the offsets
    // to refer to.
    if (buffer != 0) {
        NB_GL(gl.BindBuffer(GL_ARRAY_BUFFER, buffer));
        // The locations come from Fixed and not from a program, so one array can serve every
        // program that uses the same locations.
        VertexAttribLocations fixed = VertexAttribLocations::Fixed();
        fixed.SetPointers();
        fixed.EnableArrays();
    }
    // Unbinding keeps later attribute calls from altering the cached array. The array that was
    // bound before isn't restored, and GL_ARRAY_BUFFER still points to this buffer.
    NB_GL(gl.BindVertexArray(0));
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void VAOManagerOpenGL::SetUpBindlessVAO(GLuint vertexArray)
{
    NB_GL(gl.BindVertexArray(vertexArray));
    if (gl.BindVertexBuffer && gl.VertexAttribFormat && gl.VertexAttribBinding) {
        // Binding point 0 gets the stride but no buffer; in unified-memory drawing the data's
        // address is supplied separately.
        NB_GL(gl.BindVertexBuffer(0, 0, 0, kVertexStride));
        const GLuint offsets[] = {kVertexOffset, kColorOffset, kTexcoordOffset};
        for (GLuint i = 0; i < 3; ++i) {
            NB_GL(gl.VertexAttribFormat(i, 4, GL_FLOAT, GL_FALSE, offsets[i]));
            // All three attributes read from binding point 0, so a single address is enough for
            // the interleaved vertex.
            NB_GL(gl.VertexAttribBinding(i, 0));
            NB_GL(gl.EnableVertexAttribArray(i));
        }
    }
    // The unified-memory client states exist only with the NV extension; elsewhere they would only
    // raise GL_INVALID_ENUM.
    if (HasExtension(GLExtension::NV_vertex_buffer_unified_memory)) {
        NB_GL(glEnableClientState(GL_VERTEX_ATTRIB_ARRAY_UNIFIED_NV));
        NB_GL(glEnableClientState(GL_ELEMENT_ARRAY_UNIFIED_NV));
    }
    NB_GL(gl.BindVertexArray(0));
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void VAOManagerOpenGL::Dump()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::printf("mapGLContextsToMapVBOsToVAOs.size() = %zu\n", mapGLContextsToMapVBOsToVAOs.size());
    for (const auto& contextAndArrays : mapGLContextsToMapVBOsToVAOs) {
        std::printf("context: %p\n", contextAndArrays.first);
        std::printf("number of vaos: %zu\n", contextAndArrays.second.size());
    }
    // The second half lists deletions still waiting for their context; there the number of vaos is
    // the length of the queue, not of live arrays.
    std::printf("mapContextsToVAOQueueToDelete.size() = %zu\n", mapContextsToVAOQueueToDelete.size());
    for (const auto& contextAndQueue : mapContextsToVAOQueueToDelete) {
        std::printf("context: %p\n", contextAndQueue.first);
        std::printf("number of vaos: %zu\n", contextAndQueue.second.size());
    }
}

size_t VAOManagerOpenGL::CountVertexArrays(void* glContext)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = mapGLContextsToMapVBOsToVAOs.find(glContext);
    // Uses find and not the index operator, so asking about an unknown context gives 0 without
    // adding an entry for it.
    return found == mapGLContextsToMapVBOsToVAOs.end() ? 0 : found->second.size();
}

size_t VAOManagerOpenGL::CountQueuedDeletes(void* glContext)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = mapContextsToVAOQueueToDelete.find(glContext);
    // The count falls to 0 once a flush has run with that context current, because the flush
    // removes the whole entry.
    return found == mapContextsToVAOQueueToDelete.end() ? 0 : found->second.size();
}

}  // namespace Nimbara
