/*
 * Pairs one GL buffer object with an optional CPU copy of the same byte size. Upload sends parts
 * of the CPU copy through a command stream, UpdateDeferred hands Vertex records to the stream, and
 * WriteSubData writes at once, also when a deferred stream replays a vertex update. Create and
 * Release can alternate on one object, with Resize between them setting the size for the next
 * Create. WriteSubData, ReadSubData and Lock use the handle unchecked, so Create must have
 * succeeded first.
 */
#include "NB_Buffer.h"

#include "GLBufferOps.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "OpenGlStream.h"
#include "RendererEnvironment.h"

#include <cstdio>
#include <cstdlib>

namespace Nimbara {

NB_Buffer::NB_Buffer(GLenum bufferTarget, int bytes, GLenum usageHint, const char* objectLabel,
                     const BufferUsage& usageRecord)
    : target(bufferTarget), sizeBytes(bytes < 0 ? 0 : bytes), glUsage(usageHint), label(objectLabel ? objectLabel : ""),
      usage(usageRecord)
{
    if (usage.createNow)
        Create();
}

NB_Buffer::~NB_Buffer()
{
    if (handle != 0)
        OrphanAndDeleteBuffer(handle);
    std::free(cpuCopy);
}

unsigned char* NB_Buffer::GetData()
{
    // At least one byte is requested, so a null result means failed allocation even for a buffer
    // of size 0.
    if (!cpuCopy)
        cpuCopy = static_cast<unsigned char*>(std::calloc(sizeBytes > 0 ? static_cast<size_t>(sizeBytes) : 1, 1));
    return cpuCopy;
}

bool NB_Buffer::Contains(GLintptr offset, GLsizeiptr size) const
{
    // Subtracting from sizeBytes avoids the sum offset + size, which could overflow. With
    // sizeBytes 96 and offset 48, a size of 48 passes and 49 fails.
    return offset >= 0 && size >= 0 && offset <= sizeBytes && size <= sizeBytes - offset;
}

bool NB_Buffer::UpdateDeferred(GLintptr offset, GLsizeiptr size, const Vertex* vertices, OpenGlStream* stream,
                               bool colorsOnly)
{
    stream->UpdateVertices(this, offset, size, vertices, colorsOnly);
    return true;
}

bool NB_Buffer::WriteSubData(GLintptr offset, GLsizeiptr size, const void* data)
{
    WriteBufferRange(handle, offset, size, data);
    return true;
}

bool NB_Buffer::Upload(GLintptr offset, GLsizeiptr size, OpenGlStream* stream)
{
    // The range is checked before cpuCopy + offset is formed, so no pointer outside the copy
    // reaches the stream.
    if (!cpuCopy || !Contains(offset, size))
        return false;
    // By name: nothing is bound, so the element binding of a bound vertex array stays. Without
    // direct state access the immediate stream writes through a binding no vertex array reads.
    if (handle != 0)
        stream->NamedBufferSubData(handle, offset, size, cpuCopy + offset, false);
    else
        stream->BufferObjectSubData(this, offset, size, cpuCopy + offset, false);
    stream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

void NB_Buffer::Create()
{
    if (handle != 0)
        return;
    handle = CreateBufferName();
    if (handle == 0)
        return;
    glContext = CurrentGLContext();
    SetBufferData(handle, sizeBytes, nullptr, glUsage);
    if (!label.empty() && gl.ObjectLabel)
        NB_GL(gl.ObjectLabel(GL_BUFFER, handle, -1, label.c_str()));
    if (Environment().debugOutput && GetBufferSize(handle) != sizeBytes)
        std::printf("NB_Buffer::NB_Buffer:\nsizeFromGL != expectedSize\n");
}

void NB_Buffer::Release(OpenGlStream* stream)
{
    if (handle == 0)
        return;
    // The name is passed by value, so a recording stream can delete it later while the handle is
    // cleared now and Create may make another buffer.
    stream->DeleteBuffer(handle);
    handle = 0;
}

void NB_Buffer::Resize(int newSizeBytes)
{
    sizeBytes = newSizeBytes < 0 ? 0 : newSizeBytes;
    std::free(cpuCopy);
    // Null makes the next GetData allocate at the new size. An existing GL buffer keeps its old
    // size, because Create returns early until Release clears the handle.
    cpuCopy = nullptr;
}

void NB_Buffer::MakeResident(bool resident)
{
    if (handle == 0) {
        std::printf("handle == 0\n");
        return;
    }
    if (!gl.IsNamedBufferResidentNV || !gl.MakeNamedBufferResidentNV || !gl.MakeNamedBufferNonResidentNV)
        return;
    // GL raises an error when a buffer is made resident twice or non-resident twice, so the
    // present state is asked first.
    bool isResident = NB_GL(gl.IsNamedBufferResidentNV(handle)) == GL_TRUE;
    if (resident && !isResident)
        NB_GL(gl.MakeNamedBufferResidentNV(handle, GL_READ_ONLY));
    else if (!resident && isResident)
        NB_GL(gl.MakeNamedBufferNonResidentNV(handle));
}

bool NB_Buffer::IsResident() const
{
    return handle != 0 && gl.IsNamedBufferResidentNV && NB_GL(gl.IsNamedBufferResidentNV(handle)) == GL_TRUE;
}

uint64_t NB_Buffer::GetAddress() const
{
    if (handle == 0 || !gl.GetNamedBufferParameterui64vNV)
        return 0;
    GLuint64EXT address = 0;
    NB_GL(gl.GetNamedBufferParameterui64vNV(handle, GL_BUFFER_GPU_ADDRESS_NV, &address));
    CheckGLErrors(NB_GL_CHECK_SITE);
    return address;
}

void NB_Buffer::ReadSubData(GLintptr offset, GLsizeiptr size, void* out) const
{
    ReadBufferRange(handle, offset, size, out);
}

void* NB_Buffer::Lock()
{
    void* mapped = MapBufferName(handle, sizeBytes, GL_MAP_WRITE_BIT);
    if (!mapped)
        std::printf("Could not lock\n");
    CheckGLErrors(NB_GL_CHECK_SITE);
    locked = mapped != nullptr;
    return mapped;
}

bool NB_Buffer::Unlock()
{
    if (!locked)
        return false;
    bool unmapped = UnmapBufferName(handle);
    CheckGLErrors(NB_GL_CHECK_SITE);
    locked = false;
    return unmapped;
}

}  // namespace Nimbara
