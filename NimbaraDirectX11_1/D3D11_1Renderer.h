// The records of the renderer of precompiled shaders: the per-stage variable maps with their
// constant buffers, the shader handle and the context record with the built-in shader set and the
// sampler table. Buffers, textures, targets, queries, the state tables and the snapshot are those of
// the effect-based renderer (NimbaraDirectX11/), whose shared files this library compiles too.
#pragma once

#include "D3D11Renderer.h"

#include <Nimbara/ResourceLoader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Nimbara {
namespace D3D11 {

constexpr int kSamplerStates = 7;
// The register value of a variable map that means "this stage uses no such texture".
constexpr int32_t kNoRegister = 9999;
// The largest value written into a map variable: a 4 x 4 float matrix.
constexpr int32_t kLargestVariable = 64;

// A variable map file parsed and checked: every record lies inside the file and its variable inside
// the constant buffer.
struct VariableMap {
    struct Variable {
        std::string name;
        int32_t size = 0;
        int32_t offset = 0;
    };
    int32_t textureRegister0 = kNoRegister;
    int32_t textureRegister1 = kNoRegister;
    int32_t bufferSize = 0;  // 0: the stage has no constant buffer
    std::vector<Variable> variables;
};

// Parses the bytes of a variable map; false with the reason in `error` (and `map` untouched) when a
// field or record is missing, lies outside the file or breaks the buffer's limits.
bool ParseVariableMap(const uint8_t* bytes, size_t size, VariableMap& map, std::string& error);

struct NbStringHash {
    size_t operator()(const NbString& text) const { return std::hash<std::string_view>()({text.data(), text.size()}); }
};
// Variable name -> (size, offset), stored through the library's Allocator.
using VariableTable = std::unordered_map<NbString, std::pair<int32_t, int32_t>, NbStringHash, std::equal_to<NbString>,
                                         NimbaraAllocator<std::pair<const NbString, std::pair<int32_t, int32_t>>>>;

// The named constants of one shader stage: a CPU copy of the stage's constant buffer, uploaded
// when the renderer draws and only when a value changed.
class ShaderVariables
{
public:
    // Reads the map at `path`; a missing or malformed map (the reason goes to standard output)
    // leaves the stage without variables, texture registers and buffer.
    ShaderVariables(ID3D11Device* device, const char* path);
    ~ShaderVariables();
    ShaderVariables(const ShaderVariables&) = delete;
    ShaderVariables& operator=(const ShaderVariables&) = delete;

    // Copies the variable's size bytes of `bytes` (which holds `count`) into the copy; false
    // without a buffer, for a name not in the map or a value smaller than the variable.
    bool Set(const char* name, const void* bytes, size_t count);
    // The 16 values as floats in the given order.
    bool SetMatrix(const char* name, const double* values);
    bool Get(const char* name, void* out, size_t count) const;
    // Writes the copy into the buffer when it changed; true also when nothing changed.
    bool Upload(ID3D11DeviceContext* context);

    ID3D11Buffer* constantBuffer = nullptr;
    int32_t bufferSize = 0;
    VariableTable variables;
    bool hasTextureRegister0 = false, hasTextureRegister1 = false;
    int32_t textureRegister0 = kNoRegister, textureRegister1 = kNoRegister;
    bool dirty = true;
    std::vector<uint8_t> data;
};

struct RendererContext;

struct PrecompiledShader {
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Device* device = nullptr;
    ShaderVariables* vertexVariables = nullptr;
    ShaderVariables* pixelVariables = nullptr;
    // The context record the shader was loaded for; its shutdown deletes the shader.
    RendererContext* owner = nullptr;
};

// The context record: the shared record (state tables, matrices, snapshots, textures, target)
// with the built-in shader set, its variable maps and the sampler table.
struct RendererContext : D3D11Context {
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11GeometryShader* geometryShader = nullptr;
    ShaderVariables* vertexVariables = nullptr;
    ShaderVariables* pixelVariables = nullptr;
    ShaderVariables* geometryVariables = nullptr;
    ID3D11SamplerState* samplerStates[kSamplerStates] = {};
    PrecompiledShader* shader = nullptr;  // made current by BindShader; null: the built-in set draws
};

// The current record of this renderer, or null.
RendererContext* CurrentRecord();
// Whether the current record has all three built-in maps.
bool BuiltInMapsReady();
// The description of sampler slot 0-6.
D3D11_SAMPLER_DESC SamplerDesc(int slot);
// Binds the seven samplers to slots 0-6 of the vertex and pixel stages.
void BindSamplers(const RendererContext& record);
// Every PrecompiledShader that LoadShaderFromFile made; entries become null when their record is
// shut down.
NB_LAZY<NbVector<PrecompiledShader*>>& PrecompiledShaders();
// Frees a shader and everything it holds.
void DeletePrecompiledShader(PrecompiledShader* shader);

// Reads a precompiled shader file of the resource folder and has `make` create the shader from its
// code; false when the file cannot be read or `make` fails. Once made, the stage's map is read from
// the resource folder + file + ".vars".
template <typename Make> bool LoadPrecompiled(const NbString& file, ShaderVariables*& variables, Make make)
{
    Bindings& current = Current();
    char* code = nullptr;
    unsigned int size = 0;
    if (!current.loader ||
        !current.loader->LoadResource(ResolveResourcePath(current.loader, file.c_str()).c_str(), code, size, false) ||
        !code)
        return false;
    const bool made = make(code, size);
    current.loader->FreeResource(code);
    if (made) {
        const NbString mapPath = NbString(current.loader->resourceDirPath ? current.loader->resourceDirPath : "") +
                                 ResolveResourcePath(current.loader, (file + ".vars").c_str());
        variables = new ShaderVariables(current.device, mapPath.c_str());
    }
    return made;
}

}  // namespace D3D11
}  // namespace Nimbara
