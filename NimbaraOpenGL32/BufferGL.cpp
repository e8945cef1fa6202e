/*
 * Drives a GL buffer object in one of three ways, picked in CreateStorage: mutable storage
 * shadowed by a CPU copy, immutable storage, or plain mutable storage. With a CPU copy, Map hands
 * out that copy and Unmap sends the range through the context's stream; without one, both work on
 * the GL buffer itself. Binding, and deletion with a context, go through the same stream and keep
 * their order with recorded commands, while Write and the making of storage bypass it. After
 * Release, Resize makes a new name and storage.
 */
#include "BufferGL.h"

#include "Context.h"
#include "GLBufferOps.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "OpenGlStream.h"
#include "RendererEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Nimbara {

BufferGL::BufferGL(const char* bufferName, int bufferType, int bufferSizeBytes, const BufferUsage& bufferUsage)
    : Buffer(bufferName, bufferType, bufferSizeBytes < 0 ? 0 : bufferSizeBytes, bufferUsage),
      target(bufferType == 1 ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER)
{
    CreateStorage();
}

// Deletes the name directly, not through a stream, so the buffer's GL context has to be current
// unless Release has already zeroed the handle.
BufferGL::~BufferGL()
{
    std::free(cpuCopy);
    if (handle != 0)
        NB_GL(gl.DeleteBuffers(1, &handle));
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void BufferGL::CreateStorage()
{
    if (handle == 0)
        handle = CreateBufferName();
    if (handle == 0)
        return;
    immutable = false;
    if (usage.keepCpuCopy) {
        // At least one byte, because calloc may return null for zero bytes and a null cpuCopy
        // means there is no copy.
        cpuCopy = static_cast<unsigned char*>(std::calloc(sizeBytes > 0 ? static_cast<size_t>(sizeBytes) : 1, 1));
        SetBufferData(handle, sizeBytes, nullptr, GL_DYNAMIC_DRAW);
        // Storage made from null has undefined contents; sending the zeros makes GL agree with the
        // copy from the start.
        if (cpuCopy)
            WriteBufferRange(handle, 0, sizeBytes, cpuCopy);
    } else if (usage.immutableStorage && SetBufferStorage(handle, sizeBytes, nullptr, GL_MAP_WRITE_BIT)) {
        immutable = true;
    } else {
        SetBufferData(handle, sizeBytes, nullptr, GL_DYNAMIC_DRAW);
    }
    if (!name.empty() && gl.ObjectLabel)
        NB_GL(gl.ObjectLabel(GL_BUFFER, handle, -1, name.c_str()));
    if (Environment().debugOutput && GetBufferSize(handle) != sizeBytes)
        std::printf("BufferGL::BufferGL:\nsizeFromGL != expectedSize\n");
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void BufferGL::DeleteHandle(void* context)
{
    if (handle == 0)
        return;
    Context* owner = static_cast<Context*>(context);
    if (owner)
        owner->GetSelectableStream()->DeleteBuffer(handle);
    else
        OrphanAndDeleteBuffer(handle);
    handle = 0;
}

bool BufferGL::Contains(int offset, int size) const
{
    // Subtracts instead of adding, so offset + size cannot overflow: of 100 bytes, offset 90 with
    // size 20 fails because 20 > 10.
    return offset >= 0 && size >= 0 && offset <= sizeBytes && size <= sizeBytes - offset;
}

void* BufferGL::Map(int offset, int size, void* context)
{
    if (offset < 0 || offset > sizeBytes)
        return nullptr;
    if (cpuCopy)
        return cpuCopy + offset;
    if (handle == 0)
        return nullptr;
    // Invalidation drops the old contents of the whole buffer, so the caller has to write all the
    // bytes it needs afterwards.
    void* mapped = MapBufferName(handle, sizeBytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    CheckGLErrors(NB_GL_CHECK_SITE);
    return mapped ? static_cast<unsigned char*>(mapped) + offset : nullptr;
}

void BufferGL::Unmap(int offset, int size, void* context)
{
    if (cpuCopy) {
        Context* owner = static_cast<Context*>(context);
        if (!owner || handle == 0 || !Contains(offset, size))
            return;
        owner->GetSelectableStream()->NamedBufferSubData(handle, offset, size, cpuCopy + offset, true);
    } else if (handle != 0) {
        UnmapBufferName(handle);
    }
}

void BufferGL::Bind(int bindingIndex, void* context)
{
    Context* owner = static_cast<Context*>(context);
    if (!owner || bindingIndex < 0)
        return;
    OpenGlStream* stream = owner->GetSelectableStream();
    stream->BindBufferBase(target, static_cast<GLuint>(bindingIndex), handle);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void BufferGL::Unbind(int bindingIndex, void* context)
{
    // Through the same stream as Bind, so that a deferred unbind cannot overtake its bind.
    Context* owner = static_cast<Context*>(context);
    if (!owner || bindingIndex < 0)
        return;
    OpenGlStream* stream = owner->GetSelectableStream();
    stream->BindBufferBase(target, static_cast<GLuint>(bindingIndex), 0);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void BufferGL::Release(void* context)
{
    DeleteHandle(context);
    std::free(cpuCopy);
    cpuCopy = nullptr;
    CheckGLErrors(NB_GL_CHECK_SITE);
}

void BufferGL::Resize(int newSizeBytes, void* context)
{
    sizeBytes = newSizeBytes < 0 ? 0 : newSizeBytes;
    std::free(cpuCopy);
    cpuCopy = nullptr;
    if (!immutable) {
        CreateStorage();
        return;
    }
    // Immutable storage keeps its size for the life of its name: the new storage gets a new name
    // (made before the old one goes, so the two never coincide).
    GLuint old = handle;
    handle = 0;
    CreateStorage();
    // With old name 5 and new name 6, the swap puts 5 back in handle for DeleteHandle, which
    // zeroes it; 6 is then restored from old.
    std::swap(old, handle);
    DeleteHandle(context);
    handle = old;
}

void BufferGL::Write(int offset, int size, const void* data)
{
    if (handle == 0 || !data || !Contains(offset, size))
        return;
    WriteBufferRange(handle, offset, size, data);
    // Keeps the copy in step; otherwise a later Unmap of this range would overwrite the new bytes
    // with stale ones.
    if (cpuCopy && size > 0)
        std::memcpy(cpuCopy + offset, data, static_cast<size_t>(size));
}

}  // namespace Nimbara
