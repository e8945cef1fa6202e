// The contract between the Nimbara library and the renderer libraries it loads at run time.
//
// The library never calls a graphics API. It loads one renderer library by file name, looks up the
// plain exported functions listed in RendererInterface.inc by name and calls them through its
// per-context Renderer. This header is everything both sides share:
//
// - the export declarations (extern "C", default visibility) that a renderer library defines, and
//   the function-pointer type of each export (Nimbara::RendererFunctions::<name>) for the binding;
// - the values that cross the boundary byte for byte: the 48-byte Vertex, the 12-byte BufferUsage
//   record, the blend-factor codes and the 120-byte bindless strip command;
// - Buffer, the base of the general GPU buffers CreateBuffer returns, whose virtual operations the
//   library calls.
//
// A renderer library includes only this header (and the header-only parts of the library it
// pulls in). It is built with nimbara_add_renderer_library (cmake/NimbaraTarget.cmake): hidden
// visibility, so it exports the interface and nothing else, and its own private copy of the
// allocator code, so that MemObject and NimbaraAllocator work inside it. Its SetEnvironment must
// make the Allocator it is handed current in that copy before it allocates anything
// (`Nimbara::Allocator::sAllocator = allocator;`), so every object it makes comes from the
// library's allocator, and it reads files through the ResourceLoader it is handed.
//
// A renderer library defines its exports inside `namespace Nimbara { extern "C" { ... } }` (or in
// an extern "C" block at global scope: both name the same C function). There, an export with
// another signature than the one declared here fails to compile (two C functions of one name),
// so the libraries cannot drift from the list.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/ResourceLoader.h>
#include <Nimbara/Vector3.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Gives an export default visibility in a library built with -fvisibility=hidden.
#define NIMBARA_RENDERER_API __attribute__((visibility("default")))

namespace Nimbara {

class ThreadCameraStreamData;

// Blend-factor codes of EnableBlending. Each renderer maps a code to its API's factor of the same
// meaning (OpenGL: zero, one, source colour, one minus source colour, source alpha, one minus
// source alpha, destination colour, one minus destination colour, destination alpha, one minus
// destination alpha, source alpha saturate).
enum class BlendFactor : int {
    ZERO = 0,
    ONE = 1,
    SRC_COLOR = 2,
    INV_SRC_COLOR = 3,
    SRC_ALPHA = 4,
    INV_SRC_ALPHA = 5,
    DEST_COLOR = 6,
    INV_DEST_COLOR = 7,
    DEST_ALPHA = 8,
    INV_DEST_ALPHA = 9,
    SRC_ALPHA_SAT = 10,
};
// Number of codes; translation tables of the renderers are static_asserted against it.
inline constexpr int kBlendFactorCount = 11;
static_assert(static_cast<int>(BlendFactor::SRC_ALPHA_SAT) == kBlendFactorCount - 1, "blend codes are 0..10");

// The usage record handed with AllocateVertexBuffer, AllocateIndexBuffer and CreateBuffer; filled
// by the caller, copied by the renderer library. 12 bytes; bytes 9 to 11 are padding (0) that no
// renderer reads. Which bytes a renderer reads is its own business: OpenGL reads createNow,
// keepCpuCopy and immutableStorage; Vulkan reads dynamic, offsetCount and perFrame.
struct BufferUsage {
    // Byte 0: create the GPU buffer at once instead of on first use. Set by most vertex and index
    // buffers, clear for general buffers.
    bool createNow = false;
    // Byte 1: the CPU rewrites the buffer while drawing (Vulkan keeps it host-visible and mapped
    // instead of device-local behind a staging copy).
    bool dynamic = false;
    // Byte 2: a general buffer keeps a CPU copy that Map returns and Unmap uploads.
    bool keepCpuCopy = false;
    // Byte 3: a general buffer gets immutable storage (set by the billboard texture table).
    bool immutableStorage = false;
    // Bytes 4 to 7: how many times a per-frame buffer may be refilled within one frame (slices);
    // such a buffer holds count x slices copies per buffered frame and IncrementOffsetIndex moves
    // to the next slice. 1 for most buffers.
    int32_t offsetCount = 1;
    // Byte 8: one copy of the buffer per buffered frame of the host (Vulkan).
    bool perFrame = false;
    uint8_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(bool) == 1, "the usage record holds one-byte flags");
static_assert(std::is_standard_layout<BufferUsage>::value, "BufferUsage crosses the renderer boundary");
static_assert(sizeof(BufferUsage) == 12, "BufferUsage is 12 bytes");
static_assert(offsetof(BufferUsage, createNow) == 0, "usage byte 0");
static_assert(offsetof(BufferUsage, dynamic) == 1, "usage byte 1");
static_assert(offsetof(BufferUsage, keepCpuCopy) == 2, "usage byte 2");
static_assert(offsetof(BufferUsage, immutableStorage) == 3, "usage byte 3");
static_assert(offsetof(BufferUsage, offsetCount) == 4, "usage bytes 4 to 7");
static_assert(offsetof(BufferUsage, perFrame) == 8, "usage byte 8");

// The usage of a buffer the CPU rewrites while drawing: one slice, one copy for all frames;
// `createNow` makes the GPU buffer at once rather than on first use.
inline BufferUsage DynamicBufferUsage(bool createNow)
{
    BufferUsage usage;
    usage.createNow = createNow;
    usage.dynamic = true;
    return usage;
}

// The one vertex format of the system, 48 bytes: three groups of four 32-bit floats that renderers
// read as four-float attributes at offsets 0, 16 and 32. A plain value without constructor, so
// arrays of it can live in mapped GPU memory.
struct Vertex {
    float x, y, z, w;  // position in world units; w is 1 for points
    float r, g, b, a;  // colour, 0..1 (alpha in a)
    float u, v, s, t;  // four texture coordinates

    void SetPosition(float px, float py, float pz, float pw)
    {
        x = px;
        y = py;
        z = pz;
        w = pw;
    }
    void SetColor(const Color& color)
    {
        r = color.r;
        g = color.g;
        b = color.b;
        a = color.a;
    }
    // Each byte 0..255 mapped to 0..1.
    void SetColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
    {
        r = red / 255.0f;
        g = green / 255.0f;
        b = blue / 255.0f;
        a = alpha / 255.0f;
    }
    // Sets u and v and clears s and t.
    void SetUV(float tu, float tv)
    {
        u = tu;
        v = tv;
        s = 0;
        t = 0;
    }
    void SetU(float value) { u = value; }
    void SetV(float value) { v = value; }
    void SetS(float value) { s = value; }
    void SetT(float value) { t = value; }
    float GetU() const { return u; }
    float GetV() const { return v; }
    float GetS() const { return s; }
};
static_assert(std::is_trivial<Vertex>::value && std::is_standard_layout<Vertex>::value, "Vertex is plain data");
static_assert(sizeof(Vertex) == 48, "Vertex is 48 bytes");
static_assert(offsetof(Vertex, x) == 0 && offsetof(Vertex, y) == 4 && offsetof(Vertex, z) == 8 &&
                  offsetof(Vertex, w) == 12,
              "Vertex position at 0");
static_assert(offsetof(Vertex, r) == 16 && offsetof(Vertex, g) == 20 && offsetof(Vertex, b) == 24 &&
                  offsetof(Vertex, a) == 28,
              "Vertex colour at 16");
static_assert(offsetof(Vertex, u) == 32 && offsetof(Vertex, v) == 36 && offsetof(Vertex, s) == 40 &&
                  offsetof(Vertex, t) == 44,
              "Vertex texture coordinates at 32");

// A GPU buffer slot of the bindless indirect command (the published NV_bindless_multi_draw_indirect
// layout, little-endian).
struct BindlessBufferPointer {
    uint32_t index = 0;
    uint32_t reserved = 0;
    uint64_t address = 0;  // GetBufferAddress of the buffer
    uint64_t length = 0;   // bytes
};
static_assert(sizeof(BindlessBufferPointer) == 24, "bindless pointer is 24 bytes");

// One strip of DrawMultiStrips: an indexed draw with its index buffer and up to three vertex
// buffers by GPU address. 120 bytes.
struct BindlessStripCommand {
    uint32_t indexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t firstIndex = 0;
    int32_t baseVertex = 0;
    uint32_t baseInstance = 0;
    uint32_t reserved = 0;
    BindlessBufferPointer indexBuffer;
    BindlessBufferPointer vertexBuffers[3];
};
static_assert(std::is_standard_layout<BindlessStripCommand>::value, "the strip command crosses the boundary");
static_assert(sizeof(BindlessStripCommand) == 120, "the strip command is 120 bytes");
static_assert(offsetof(BindlessStripCommand, indexBuffer) == 24, "index buffer slot at 24");
static_assert(offsetof(BindlessStripCommand, vertexBuffers) == 48, "vertex buffer slots at 48");

// Base of the general GPU buffers (shader storage, uniform) that the CreateBuffer export returns.
// The renderer library derives from it and allocates the object; the library calls the virtual
// operations below, in this slot order, and deletes the object only through DestroyBuffer.
// Offsets and sizes are in bytes; `context` is the renderer context handle.
class Buffer : public MemObject
{
public:
    // `type`: 0 shader storage buffer, 1 uniform buffer. A null name is taken as empty.
    Buffer(const char* bufferName, int bufferType, int bufferSizeBytes, const BufferUsage& bufferUsage)
        : name(bufferName ? bufferName : ""), type(bufferType), sizeBytes(bufferSizeBytes), usage(bufferUsage)
    {
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer() = default;

    // A writable pointer to the buffer's bytes from `offset`; null on failure.
    virtual void* Map(int offset, int size, void* context) = 0;
    // Ends the write and uploads the range.
    virtual void Unmap(int offset, int size, void* context) = 0;
    // Binds the buffer to a shader binding point, or unbinds it.
    virtual void Bind(int bindingIndex, void* context) = 0;
    virtual void Unbind(int bindingIndex, void* context) = 0;
    // Frees the buffer's GPU storage.
    virtual void Release(void* context) = 0;
    // Re-creates the buffer with a new size (contents lost).
    virtual void Resize(int newSizeBytes, void* context) = 0;
    // Copies `size` bytes of `data` to `offset`.
    virtual void Write(int offset, int size, const void* data) = 0;
    // The current size in bytes.
    virtual int GetSize(void* /*context*/) { return sizeBytes; }

    const char* GetName() const { return name.c_str(); }
    int GetType() const { return type; }
    const BufferUsage& GetUsage() const { return usage; }

protected:
    NbString name;
    int type;
    int sizeBytes;
    BufferUsage usage;
};

// The export declarations. A renderer library defines them in an extern "C" block (see above).
extern "C" {
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) NIMBARA_RENDERER_API result name parameters;
#include <Nimbara/RendererInterface.inc>
}

// The function-pointer type of every export, for binding it by name.
namespace RendererFunctions {
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) using name = result(*) parameters;
#include <Nimbara/RendererInterface.inc>
}  // namespace RendererFunctions

// Every export name of the interface (141); a renderer library exports all but the ones its kind
// lacks (OpenGL and Vulkan: 140, Direct3D: 137).
inline constexpr int kRendererExportCount = 0
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) +1
#include <Nimbara/RendererInterface.inc>
    ;
// The exports the library binds by name (all but the host shader text ones and Draw2DText).
inline constexpr int kBoundRendererExportCount = 0
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) +1
#define NB_RENDERER_EXPORT_OPENGL_VULKAN(result, name, parameters, arguments)
#define NB_RENDERER_EXPORT_DIRECT3D(result, name, parameters, arguments)
#include <Nimbara/RendererInterface.inc>
    ;
static_assert(kRendererExportCount == 141, "the renderer interface has 141 export names");
static_assert(kBoundRendererExportCount == 136, "the library binds 136 export names");

}  // namespace Nimbara
