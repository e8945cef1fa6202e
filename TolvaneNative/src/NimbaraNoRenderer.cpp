#include "NimbaraNoRenderer.h"

#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector4.h>

#include "NimbaraInstance.h"
#include "ShaderUniformManager.h"

#include "renderer/RendererLibrary.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tolvane {

using namespace Nimbara;

namespace {

// The zero value of an export's result: false, 0, null (nothing for void).
template <typename Result> Result Nothing()
{
    return Result();
}

// The blocks behind the handles the stub gives out, kept so that each is released once: the
// context and textures from the global allocation operator, shaders from the library's current
// Allocator.
class HandleBlocks
{
public:
    enum Kind { kContext, kShader, kTexture };

    // A new block of the kind; null only when a shader block cannot be had.
    void* make(Kind kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        void* block = kind == kShader ? Allocator::Current()->alloc(1) : ::operator new(1);
        if (block)
            blocks.emplace(block, kind);
        return block;
    }
    // Frees a block of the kind made here; anything else is ignored.
    void release(void* block, Kind kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = blocks.find(block);
        if (found == blocks.end() || found->second != kind)
            return;
        blocks.erase(found);
        if (kind == kShader)
            Allocator::Current()->dealloc(block);
        else
            ::operator delete(block);
    }

private:
    std::mutex mutex;
    std::unordered_map<void*, Kind> blocks;
};

HandleBlocks& Blocks()
{
    // Never destroyed: the library may release a handle while the process exits.
    static HandleBlocks* blocks = new HandleBlocks();
    return *blocks;
}

// Constant names by location, one table for every shader.
class ConstantNames
{
public:
    int locate(const char* name)
    {
        if (!name)
            return -1;
        std::lock_guard<std::mutex> lock(mutex);
        auto found = locations.find(name);
        if (found != locations.end())
            return found->second;
        const int location = static_cast<int>(names.size());
        names.emplace_back(name);
        locations.emplace(names.back(), location);
        return location;
    }
    // Writes the name of a location; false for a location never handed out.
    bool name(int location, std::string& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (location < 0 || location >= static_cast<int>(names.size()))
            return false;
        out = names[static_cast<size_t>(location)];
        return true;
    }

private:
    std::mutex mutex;
    std::vector<std::string> names;
    std::unordered_map<std::string, int> locations;
};

ConstantNames& Names()
{
    // Never destroyed, like the blocks: constants may be set while the process exits.
    static ConstantNames* names = new ConstantNames();
    return *names;
}

// Keeps a constant while the instance is initialised (constants of Atmosphere::Initialize itself
// are dropped: the store is made after it).
void CaptureVector(const std::string& name, const float* values)
{
    NimbaraInstance& instance = NimbaraInstance::get();
    if (!instance.isInitialized() || !values)
        return;
    if (std::shared_ptr<Tolvane::ShaderUniformManager> store = instance.ShaderUniformManager())
        store->setVector4(name, Vector4(values[0], values[1], values[2], values[3]));
}

void CaptureMatrix(const std::string& name, const float* values)
{
    NimbaraInstance& instance = NimbaraInstance::get();
    if (!instance.isInitialized() || !values)
        return;
    if (std::shared_ptr<Tolvane::ShaderUniformManager> store = instance.ShaderUniformManager()) {
        Matrix4 matrix;
        for (int i = 0; i < 16; ++i)
            matrix.elem[i] = values[i];
        store->setMatrix4x4(name, matrix);
    }
}

// The exports that do more than answer nothing ---------------------------------------------------

void* SetEnvironment(bool, void*, ResourceLoader*, Allocator* allocator, const char*, const char*, bool, const char*,
                     const char*, bool, bool, const NbVector<unsigned int>*, bool)
{
    if (allocator)
        Allocator::sAllocator = allocator;
    return Blocks().make(HandleBlocks::kContext);
}

bool ShutdownShaderSystem(void* context)
{
    Blocks().release(context, HandleBlocks::kContext);
    return false;
}

void* LoadShader(const char*, const char*, const char*, bool, const NbVector<NbString>*, void*)
{
    return Blocks().make(HandleBlocks::kShader);
}

void DeleteShader(void* shader, void*)
{
    Blocks().release(shader, HandleBlocks::kShader);
}

int GetConstantLocation(void*, const char* name)
{
    return Names().locate(name);
}

bool SetConstantVector4(void*, const char* name, const float* values)
{
    if (name)
        CaptureVector(name, values);
    return false;
}

bool SetConstantMatrix4(void*, const char* name, const float* values)
{
    if (name)
        CaptureMatrix(name, values);
    return false;
}

void SetConstantVector4AtLocation(void*, int location, const float* values, void*)
{
    std::string name;
    if (Names().name(location, name))
        CaptureVector(name, values);
}

void SetConstantMatrix4AtLocation(void*, int location, const float* values, void*)
{
    std::string name;
    if (Names().name(location, name))
        CaptureMatrix(name, values);
}

// Texture loads succeed with a texture block that nothing reads, so the library carries on as
// with a loaded texture; ReleaseTexture frees it.
bool MadeTexture(void** texture)
{
    if (!texture)
        return false;
    *texture = Blocks().make(HandleBlocks::kTexture);
    return true;
}

bool LoadTextureFromFile(const char*, void** texture, bool, bool, const char*, void*)
{
    return MadeTexture(texture);
}

bool LoadTexture(const unsigned char*, int, int, void** texture, bool, bool, const char*, void*)
{
    return MadeTexture(texture);
}

bool Load3DTexture(const unsigned char*, int, int, int, void** texture, bool, bool, bool, const char*, void*)
{
    return MadeTexture(texture);
}

bool ReleaseTexture(void* texture)
{
    Blocks().release(texture, HandleBlocks::kTexture);
    return false;
}

// As a library without the export: advancing a buffer that does not exist succeeds.
bool IncrementOffsetIndex(void*, void*)
{
    return true;
}

RendererEntryPoints MakeEntryPoints()
{
    RendererEntryPoints table;
#define NB_RENDERER_EXPORT(result, name, parameters, arguments)                                                        \
    table.name = [] parameters -> result { return Nothing<result>(); };
#define NB_RENDERER_EXPORT_OPENGL_VULKAN(result, name, parameters, arguments)
#define NB_RENDERER_EXPORT_DIRECT3D(result, name, parameters, arguments)
#include <Nimbara/RendererInterface.inc>
    table.SetEnvironment = SetEnvironment;
    table.ShutdownShaderSystem = ShutdownShaderSystem;
    table.LoadShaderFromFile = LoadShader;
    table.LoadShaderFromSource = LoadShader;
    table.DeleteShader = DeleteShader;
    table.GetConstantLocation = GetConstantLocation;
    table.SetConstantVector4 = SetConstantVector4;
    table.SetConstantMatrix4 = SetConstantMatrix4;
    table.SetConstantVector4AtLocation = SetConstantVector4AtLocation;
    table.SetConstantMatrix4AtLocation = SetConstantMatrix4AtLocation;
    table.LoadTextureFromFile = LoadTextureFromFile;
    table.LoadTexture = LoadTexture;
    table.Load3DTexture = Load3DTexture;
    table.Load3DTextureLA = Load3DTexture;
    table.Load3DTextureRGB = Load3DTexture;
    table.ReleaseTexture = ReleaseTexture;
    table.IncrementOffsetIndex = IncrementOffsetIndex;
    return table;
}

}  // namespace

const RendererEntryPoints& NimbaraNoRenderer::getEntryPoints()
{
    static const RendererEntryPoints table = MakeEntryPoints();
    return table;
}

void NimbaraNoRenderer::bind(int rendererType)
{
    if (!RendererLibrary::IsLinked() || RendererLibrary::GetLoadedType() != rendererType)
        RendererLibrary::UseLinkedEntryPoints(rendererType, getEntryPoints());
}

}  // namespace Tolvane
