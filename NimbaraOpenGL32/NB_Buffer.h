// A vertex or index buffer of the library: 48-byte Vertex records (GL_ARRAY_BUFFER) or 32-bit
// indices (GL_ELEMENT_ARRAY_BUFFER).
//
// The GL buffer is made lazily (at once when usage byte 0, createNow, is set) and deleted by
// Release, after which the object waits in its Context's pool for reuse. A CPU copy (zero-filled,
// made on the first GetData) is what index buffers and the buffers of deferred contexts are
// written through; Upload sends a range of it through a command stream.
//
// The buffer reads createNow only of its usage record; the record is kept as it was given.
#pragma once

#include <Nimbara/RendererInterface.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace Nimbara {

class OpenGlStream;

class NB_Buffer : public MemObject
{
public:
    // `target`: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER; `sizeBytes` >= 0; `glUsage`: the usage
    // hint of the GL storage; `label`: GL object label, may be null.
    NB_Buffer(GLenum target, int sizeBytes, GLenum glUsage, const char* label, const BufferUsage& usage);
    NB_Buffer(const NB_Buffer&) = delete;
    NB_Buffer& operator=(const NB_Buffer&) = delete;
    ~NB_Buffer();

    // The CPU copy, made zero-filled on first call; null when it cannot be allocated.
    unsigned char* GetData();
    // Records the stream's vertex update of `size` bytes at byte `offset` (Vertex records).
    bool UpdateDeferred(GLintptr offset, GLsizeiptr size, const Vertex* vertices, OpenGlStream* stream,
                        bool colorsOnly);
    // Writes straight into the GL buffer (which must exist).
    bool WriteSubData(GLintptr offset, GLsizeiptr size, const void* data);
    // Sends a range of the CPU copy through the stream; false without a CPU copy or for a range
    // outside the buffer.
    bool Upload(GLintptr offset, GLsizeiptr size, OpenGlStream* stream);
    int GetSize() const { return sizeBytes; }
    // Makes the GL buffer of the current size (nothing when it exists); GL is called at once.
    void Create();
    // Deletes the GL buffer through the stream; the object stays for reuse.
    void Release(OpenGlStream* stream);
    // Takes a new size for the next Create and drops the CPU copy.
    void Resize(int newSizeBytes);
    // Bindless residency (NV_shader_buffer_load); nothing without it.
    void MakeResident(bool resident);
    bool IsResident() const;
    // The GPU address of the buffer (GL_BUFFER_GPU_ADDRESS_NV); 0 without GL storage or support.
    uint64_t GetAddress() const;
    // Reads a range of the GL buffer (which must exist) into `out`.
    void ReadSubData(GLintptr offset, GLsizeiptr size, void* out) const;
    // Maps the whole GL buffer for writing; null (after "Could not lock") on failure.
    void* Lock();
    bool Unlock();

    GLuint GetHandle() const { return handle; }
    // The native GL context that was current when the GL buffer was made (null before).
    void* GetGLContext() const { return glContext; }
    // Lets go of the GL buffer without a GL call (its name is deleted elsewhere or goes with its
    // GL context).
    void ForgetHandle()
    {
        handle = 0;
        locked = false;
    }
    GLenum GetTarget() const { return target; }
    bool HasCpuCopy() const { return cpuCopy != nullptr; }
    bool IsLocked() const { return locked; }
    // Whether the buffer waits in its Context's pool (set by the Context).
    bool IsPooled() const { return pooled; }
    void SetPooled(bool inPool) { pooled = inPool; }
    const BufferUsage& GetUsage() const { return usage; }
    // True when [offset, offset + size) lies inside the buffer.
    bool Contains(GLintptr offset, GLsizeiptr size) const;

private:
    GLuint handle = 0;
    void* glContext = nullptr;
    GLenum target;
    int sizeBytes;
    GLenum glUsage;
    NbString label;
    unsigned char* cpuCopy = nullptr;
    BufferUsage usage;
    bool locked = false;
    bool pooled = false;
};

}  // namespace Nimbara
