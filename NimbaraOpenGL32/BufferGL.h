// A general GPU buffer of the library (CreateBuffer): a shader storage buffer (type 0) or a
// uniform buffer (type 1) that the library drives through the virtual operations of Buffer.
//
// Usage bytes read here: keepCpuCopy (byte 2) keeps a zero-filled CPU copy that Map returns and
// Unmap uploads through the context's command stream; immutableStorage (byte 3) gives the buffer
// immutable storage (writable by mapping) where the context has it, mutable storage otherwise.
#pragma once

#include <Nimbara/RendererInterface.h>

#include <GL/gl.h>
#include <GL/glext.h>

namespace Nimbara {

class BufferGL final : public Buffer
{
public:
    // Makes the GL storage at once; the current GL context must be the one it will be used with.
    BufferGL(const char* name, int type, int sizeBytes, const BufferUsage& usage);
    ~BufferGL() override;

    // With a CPU copy: the copy from `offset`; else the whole GL buffer mapped for writing, from
    // `offset`. Null for an offset outside the buffer or a failed map.
    void* Map(int offset, int size, void* context) override;
    // With a CPU copy: uploads that range of it; else unmaps the GL buffer.
    void Unmap(int offset, int size, void* context) override;
    void Bind(int bindingIndex, void* context) override;
    void Unbind(int bindingIndex, void* context) override;
    // Deletes the GL buffer (through the context's stream) and the CPU copy.
    void Release(void* context) override;
    // A new size: the CPU copy is made again zero-filled, mutable storage is respecified, and
    // immutable storage, which GL cannot respecify, is made anew under a new GL name (the old one
    // is deleted through the context's stream, after what was recorded before).
    void Resize(int newSizeBytes, void* context) override;
    // Writes straight into the GL buffer; an out-of-range write is refused.
    void Write(int offset, int size, const void* data) override;

    GLuint GetHandle() const { return handle; }
    GLenum GetTarget() const { return target; }
    const unsigned char* GetCpuCopy() const { return cpuCopy; }

private:
    // Makes the name when there is none, then its storage (and the CPU copy when asked for).
    void CreateStorage();
    // Deletes the GL name through the context's stream (directly without a context).
    void DeleteHandle(void* context);
    bool Contains(int offset, int size) const;

    GLuint handle = 0;
    GLenum target;
    unsigned char* cpuCopy = nullptr;
    bool immutable = false;  // the storage made last is immutable
};

}  // namespace Nimbara
