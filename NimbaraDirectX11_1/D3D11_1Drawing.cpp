// Precompiled shaders, named constants through the variable maps, matrices, the fixed-function
// switches of the built-in shader set, texture binding and drawing.
#include "D3D11_1Renderer.h"

#include <cstring>

namespace Nimbara {
namespace D3D11 {

namespace {

// Writes a value into each built-in map that exists (pixel, vertex, geometry); a name missing from
// a map is skipped there.
void WriteBuiltIn(const char* name, const void* bytes, size_t count)
{
    // Set's result is dropped for each map, so callers such as SetEffectFloat report true even
    // when no map took the value.
    RendererContext* record = CurrentRecord();
    if (!record)
        return;
    for (ShaderVariables* map : {record->pixelVariables, record->vertexVariables, record->geometryVariables}) {
        if (map)
            map->Set(name, bytes, count);
    }
}

void WriteSwitch(const char* name, bool on)
{
    // Set refuses a value smaller than the variable, and an HLSL bool or int takes four bytes in a
    // constant buffer. The switch is therefore widened to 0 or 1 in an int32_t; a one-byte C++
    // bool would be turned away.
    const int32_t value = on ? 1 : 0;
    WriteBuiltIn(name, &value, sizeof(value));
}

// Reads a value from the vertex map and then the pixel map: the pixel map's value wins.
bool ReadBuiltIn(const char* name, void* out, size_t count)
{
    RendererContext* record = CurrentRecord();
    if (!record)
        return false;
    bool read = false;
    if (record->vertexVariables)
        read = record->vertexVariables->Get(name, out, count);
    // Get stands left of the || so that it runs even after the vertex map has answered. With the
    // operands swapped, a vertex hit would short-circuit the pixel read and the pixel value could
    // no longer win.
    if (record->pixelVariables)
        read = record->pixelVariables->Get(name, out, count) || read;
    return read;
}

// Uploads a map and binds its buffer to constant-buffer slot 0 of a stage.
enum class Stage { Vertex, Pixel, Geometry };
void UploadAndBind(ShaderVariables* variables, Stage stage)
{
    ID3D11DeviceContext* context = Current().context;
    if (!variables || !context)
        return;
    // A failed upload leaves the map dirty for the next draw and does not stop this one.
    variables->Upload(context);
    // The buffer is null for a stage whose map has no constant buffer. Binding that null still
    // matters: it clears slot 0, so the stage does not keep the buffer of the shader that drew
    // before.
    ID3D11Buffer* buffer = variables->constantBuffer;
    if (stage == Stage::Vertex)
        context->VSSetConstantBuffers(0, 1, &buffer);
    else if (stage == Stage::Pixel)
        context->PSSetConstantBuffers(0, 1, &buffer);
    else
        context->GSSetConstantBuffers(0, 1, &buffer);
}

// Binds one texture to the register that each stage's own map names for the unit, so the same
// texture can sit in different registers of the two stages. A stage without a register for the
// unit is skipped, and any unit other than 0 is treated as 1.
void BindTextureRegisters(const ShaderVariables* vertex, const ShaderVariables* pixel, const DxTexture* texture,
                          int unit)
{
    ID3D11DeviceContext* context = Current().context;
    if (!texture || !context)
        return;
    ID3D11ShaderResourceView* view = texture->view;
    if (vertex && (unit == 0 ? vertex->hasTextureRegister0 : vertex->hasTextureRegister1))
        context->VSSetShaderResources(UINT(unit == 0 ? vertex->textureRegister0 : vertex->textureRegister1), 1, &view);
    if (pixel && (unit == 0 ? pixel->hasTextureRegister0 : pixel->hasTextureRegister1))
        context->PSSetShaderResources(UINT(unit == 0 ? pixel->textureRegister0 : pixel->textureRegister1), 1, &view);
}

// Binds the shaders, textures and constants of the current shader or of the built-in set.
void PrepareDraw(RendererContext& record)
{
    // The context is used unchecked here; DrawStrip and DrawPoints test it before they call.
    ID3D11DeviceContext* context = Current().context;
    if (PrecompiledShader* shader = record.shader) {
        context->PSSetShader(shader->pixelShader, nullptr, 0);
        context->VSSetShader(shader->vertexShader, nullptr, 0);
        // A loaded shader has only vertex and pixel stages. The geometry stage is emptied
        // explicitly, because a previous draw with the built-in set leaves its geometry shader
        // bound.
        context->GSSetShader(nullptr, nullptr, 0);
        // EnableTexture binds to the registers of the built-in maps, so the remembered textures
        // are bound again here to the registers this shader's maps name.
        BindTextureRegisters(shader->vertexVariables, shader->pixelVariables, record.texture0, 0);
        BindTextureRegisters(shader->vertexVariables, shader->pixelVariables, record.texture1, 1);
        UploadAndBind(shader->vertexVariables, Stage::Vertex);
        UploadAndBind(shader->pixelVariables, Stage::Pixel);
        return;
    }
    context->PSSetShader(record.pixelShader, nullptr, 0);
    context->VSSetShader(record.vertexShader, nullptr, 0);
    context->GSSetShader(record.geometryShader, nullptr, 0);
    UploadAndBind(record.vertexVariables, Stage::Vertex);
    UploadAndBind(record.pixelVariables, Stage::Pixel);
    UploadAndBind(record.geometryVariables, Stage::Geometry);
}

// A constant of a shader written into both of its maps, each bound to slot 0 of its stage.
bool SetShaderConstant(void* handle, const char* name, const float* values, size_t count)
{
    auto* shader = static_cast<PrecompiledShader*>(handle);
    ID3D11DeviceContext* context = Current().context;
    // Both stages need a shader, a map and a constant buffer before anything is written, so a
    // refused call leaves both maps as they were.
    if (!shader || !name || !values || !context || !shader->vertexShader || !shader->pixelShader ||
        !shader->vertexVariables || !shader->pixelVariables || !shader->vertexVariables->constantBuffer ||
        !shader->pixelVariables->constantBuffer)
        return false;
    // The two writes are separate statements so that a hit in the vertex map does not skip the
    // pixel map. One hit is enough for success, since a constant may be used by a single stage.
    // The values reach the GPU when PrepareDraw uploads the maps.
    const bool vertexSet = shader->vertexVariables->Set(name, values, count * sizeof(float));
    context->VSSetConstantBuffers(0, 1, &shader->vertexVariables->constantBuffer);
    const bool pixelSet = shader->pixelVariables->Set(name, values, count * sizeof(float));
    context->PSSetConstantBuffers(0, 1, &shader->pixelVariables->constantBuffer);
    return vertexSet || pixelSet;
}

}  // namespace

// The fixed-function variables live in the built-in shader set's maps.
bool SetEffectBool(const char* name, bool value)
{
    WriteSwitch(name, value);
    return true;
}

bool SetEffectFloat(const char* name, float value)
{
    WriteBuiltIn(name, &value, sizeof(value));
    return true;
}

bool SetEffectVector(const char* name, const float* values)
{
    WriteBuiltIn(name, values, 4 * sizeof(float));
    return true;
}

// Narrows the 16 doubles to floats without changing their order. The matrix must therefore arrive
// already transposed, as the record's matrices are after StoreTransposed.
bool SetEffectMatrix(const char* name, const double* stored)
{
    float floats[16];
    for (int i = 0; i < 16; ++i)
        floats[i] = static_cast<float>(stored[i]);
    WriteBuiltIn(name, floats, sizeof(floats));
    return true;
}

bool GetEffectBool(const char* name, bool& value)
{
    // Read as four bytes to match WriteSwitch; any nonzero value counts as true. When no map has
    // the name, the caller's value is left untouched.
    int32_t raw = 0;
    if (!ReadBuiltIn(name, &raw, sizeof(raw)))
        return false;
    value = raw != 0;
    return true;
}

bool GetEffectFloat(const char* name, float& value)
{
    return ReadBuiltIn(name, &value, sizeof(value));
}

bool GetEffectVector(const char* name, float* values)
{
    return ReadBuiltIn(name, values, 4 * sizeof(float));
}

bool SwitchVariablesReady()
{
    // Asks for less than BuiltInMapsReady: the geometry map is not needed, because
    // RestoreSwitchVariables writes only the vertex and pixel maps.
    const RendererContext* record = CurrentRecord();
    return record && record->vertexVariables && record->pixelVariables;
}

void WriteDefaultVariables(D3D11Context& record)
{
    if (!BuiltInMapsReady())
        return;
    WriteDefaultSwitchValues(record);
}

bool CompressesRgbVolumes()
{
    return false;
}

// Into the vertex map and then the pixel map; the geometry map keeps what it holds.
void RestoreSwitchVariables(const StateBlock& block)
{
    RendererContext* record = CurrentRecord();
    if (!record)
        return;
    // The flags become 32-bit integers for the same size rule as in WriteSwitch. The sizes passed
    // below are bytes: 4 for a switch or the density, 16 for a colour of four floats.
    const int32_t switches[3] = {block.vertexColors ? 1 : 0, block.texture2D ? 1 : 0, block.fog ? 1 : 0};
    for (ShaderVariables* map : {record->vertexVariables, record->pixelVariables}) {
        if (!map)
            continue;
        map->Set("gVertexColors", &switches[0], 4);
        map->Set("gTexture2D", &switches[1], 4);
        map->Set("gFog", &switches[2], 4);
        map->Set("gFogDensity", &block.fogDensity, 4);
        map->Set("gCurrentColor", block.currentColor, 16);
        map->Set("gFogColor", block.fogColor, 16);
    }
}

}  // namespace D3D11

using namespace D3D11;

extern "C" {

// Shaders ---------------------------------------------------------------------------------------------

void* LoadShaderFromFile(const char* fileName, const char*, const char*, bool, const NbVector<NbString>*, void*)
{
    Bindings& current = Current();
    RendererContext* record = CurrentRecord();
    if (!fileName || std::strlen(fileName) <= 3 || !current.device || !current.loader || !record)
        return nullptr;
    // Drops the last three characters whatever they are, which is why the name must be longer than
    // three. For example, "water.fx" has 8 characters, so the first 5 are kept and the files read
    // are "water-vert.cso" and "water-frag.cso".
    const NbString core(fileName, std::strlen(fileName) - 3);
    ID3D11Device* device = current.device;
    auto* shader = new PrecompiledShader();
    const bool vertex =
        LoadPrecompiled(core + "-vert.cso", shader->vertexVariables, [&](const char* code, unsigned size) {
            if (FAILED(device->CreateVertexShader(code, size, nullptr, &shader->vertexShader)))
                return false;
            // D3D11 checks an input layout against the signature in the vertex shader's bytecode.
            // The layout has to be made inside this callback, because LoadPrecompiled frees the
            // code as soon as the callback returns.
            shader->inputLayout = CreateVertexLayout(device, code, size);
            return shader->inputLayout != nullptr;
        });
    // The pixel file is tried only after the vertex stage succeeded, so a false value here covers
    // a failure of either stage. DeletePrecompiledShader then frees whatever part was made.
    const bool pixel =
        vertex && LoadPrecompiled(core + "-frag.cso", shader->pixelVariables, [&](const char* code, unsigned size) {
            return SUCCEEDED(device->CreatePixelShader(code, size, nullptr, &shader->pixelShader));
        });
    if (!pixel) {
        DeletePrecompiledShader(shader);
        return nullptr;
    }
    // The device pointer is borrowed: no reference is added here and DeletePrecompiledShader
    // releases none. The owner is what lets ShutdownShaderSystem find the shader in the list.
    shader->device = device;
    shader->owner = record;
    PrecompiledShaders()->push_back(shader);
    return shader;
}

bool BindShader(void* handle, void*)
{
    auto* shader = static_cast<PrecompiledShader*>(handle);
    RendererContext* record = CurrentRecord();
    if (!shader || !record)
        return false;
    // Only the input layout and samplers change at once. The shader objects, textures and
    // constants follow in PrepareDraw, which picks them up through record->shader.
    if (shader->inputLayout && Current().context)
        Current().context->IASetInputLayout(shader->inputLayout);
    BindSamplers(*record);
    record->shader = shader;
    return true;
}

bool UnbindShader(void*)
{
    Bindings& current = Current();
    RendererContext* record = CurrentRecord();
    if (!current.context || !record)
        return true;
    // IAGetInputLayout adds a reference to the layout it returns, so the Release below is needed
    // on each call that finds one, or the layout would never be freed.
    ID3D11InputLayout* bound = nullptr;
    current.context->IAGetInputLayout(&bound);
    if (bound) {
        current.context->IASetInputLayout(record->inputLayout);
        record->shader = nullptr;
        bound->Release();
    }
    return true;
}

bool SetConstantVector4(void* handle, const char* name, const float* values)
{
    return SetShaderConstant(handle, name, values, 4);
}

bool SetConstantMatrix4(void* handle, const char* name, const float* values)
{
    // Tested here because the loop reads the values before SetShaderConstant makes its own null
    // check.
    if (!values)
        return false;
    // Swaps rows and columns: values[1] (r = 0, c = 1) goes to transposed[4], and values[4] goes
    // to transposed[1].
    float transposed[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            transposed[4 * c + r] = values[4 * r + c];
    }
    return SetShaderConstant(handle, name, transposed, 16);
}

// Matrices --------------------------------------------------------------------------------------------

bool SetModelviewMatrix(const double* matrix, void*)
{
    RendererContext* record = CurrentRecord();
    if (!record || !matrix)
        return false;
    // The matrix is stored before the maps are tested, so a false result can still mean that the
    // record holds the new modelview matrix. The projection and texture setters keep the same
    // order.
    StoreTransposed(matrix, record->modelview);
    if (!BuiltInMapsReady())
        return false;
    SetTransformVariables(*record, true);
    return true;
}

bool SetProjectionMatrix(const double* matrix, void*)
{
    RendererContext* record = CurrentRecord();
    if (!record || !matrix)
        return false;
    StoreTransposed(matrix, record->projection);
    if (!BuiltInMapsReady())
        return false;
    SetTransformVariables(*record, false);
    return true;
}

bool SetTextureMatrix(const double* matrix, void*)
{
    RendererContext* record = CurrentRecord();
    if (!record || !matrix)
        return false;
    StoreTransposed(matrix, record->textureMatrix);
    if (!BuiltInMapsReady())
        return false;
    // The stored copy is passed, not the argument, because SetEffectMatrix does no transposing of
    // its own.
    SetEffectMatrix("gTexture", record->textureMatrix);
    return true;
}

// Fixed-function switches -----------------------------------------------------------------------------

bool EnableFog(bool enable, void*)
{
    if (!BuiltInMapsReady())
        return false;
    WriteSwitch("gFog", enable);
    return true;
}

bool ConfigureFog(double density, double, double, const Color* color, void*)
{
    if (!BuiltInMapsReady() || !color)
        return false;
    // The alpha of the fog colour is fixed at 1 and color->a is ignored. Of the three numbers only
    // the density is used, and fog is not switched on here; EnableFog does that.
    const float fogColor[4] = {color->r, color->g, color->b, 1.0f};
    SetEffectVector("gFogColor", fogColor);
    SetEffectFloat("gFogDensity", static_cast<float>(density));
    return true;
}

bool SetCurrentColor(const Color* color, void*)
{
    if (!color)
        return false;
    // Without the built-in maps the colour is dropped, yet the call still returns true; only a
    // null colour is an error.
    if (BuiltInMapsReady()) {
        const float values[4] = {color->r, color->g, color->b, color->a};
        SetEffectVector("gCurrentColor", values);
    }
    return true;
}

bool EnableTexture2D(bool enable, void*)
{
    if (!BuiltInMapsReady())
        return false;
    // Changes the switch alone. The textures remembered in the record stay, so PrepareDraw still
    // binds them for a loaded shader.
    WriteSwitch("gTexture2D", enable);
    return true;
}

bool EnableTexture(void* handle, int unit, void*)
{
    auto* texture = static_cast<DxTexture*>(handle);
    RendererContext* record = CurrentRecord();
    if (!texture || !BuiltInMapsReady())
        return false;
    WriteSwitch("gTexture2D", true);
    WriteSwitch("gTextureRepeatU", texture->wrapS);
    WriteSwitch("gTextureRepeatV", texture->wrapT);
    BindSamplers(*record);
    // Units other than 0 and 1 have no register in the maps, so for them only the switches and
    // samplers are set. For 0 and 1 the record keeps the bare pointer, which PrepareDraw reads at
    // later draws, so the texture must outlive that use.
    if (unit == 0 || unit == 1) {
        BindTextureRegisters(record->vertexVariables, record->pixelVariables, texture, unit);
        (unit == 0 ? record->texture0 : record->texture1) = texture;
    }
    return true;
}

bool DisableTexture(int unit, void*)
{
    RendererContext* record = CurrentRecord();
    // Only unit 0 can be disabled; any other unit returns false and changes nothing.
    if (unit != 0 || !BuiltInMapsReady())
        return false;
    WriteSwitch("gTexture2D", false);
    // The view stays bound to its register. Clearing the pointer just stops PrepareDraw from
    // binding it again.
    record->texture0 = nullptr;
    return true;
}

// Drawing ---------------------------------------------------------------------------------------------

bool DrawStrip(void* indexBuffer, int firstIndex, int indexCount, int, bool, void*)
{
    Bindings& current = Current();
    RendererContext* record = CurrentRecord();
    // The index buffer handle is only tested for null and not bound here, so the caller must have
    // bound it already. Negative numbers are refused because the casts to UINT below would turn -1
    // into 4294967295.
    if (!current.device || !current.context || !indexBuffer || !record || !record->vertexShader ||
        !record->pixelShader || !record->geometryShader || firstIndex < 0 || indexCount < 0)
        return false;
    PrepareDraw(*record);
    current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // DrawIndexed takes the count first and the start second, the reverse of this function's
    // parameters: firstIndex 6 with indexCount 4 becomes DrawIndexed(4, 6, 0).
    current.context->DrawIndexed(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex), 0);
    return true;
}

bool DrawPoints(double, int count, int first, void*)
{
    Bindings& current = Current();
    RendererContext* record = CurrentRecord();
    if (!current.device || !current.context || !record || count < 0 || first < 0)
        return false;
    // Shaders, textures and constants are set anew for each draw, so a DrawAALine in between,
    // which binds its own shaders, needs no undoing.
    PrepareDraw(*record);
    current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    current.context->Draw(static_cast<UINT>(count), static_cast<UINT>(first));
    return true;
}

bool DrawAALine(const Color* color, double, const Vector3* from, const Vector3* to, void*)
{
    Bindings& current = Current();
    RendererContext* record = CurrentRecord();
    if (!current.device || !current.context || !BuiltInMapsReady() || !color || !from || !to)
        return false;
    // These writes go into the built-in maps and stay there after the line is drawn, so the
    // current colour and both switches hold the line's values until somebody sets them again.
    SetCurrentColor(color, nullptr);
    EnableTexture2D(false, nullptr);
    const Vector3 points[2] = {*from, *to};
    ID3D11Buffer* buffer = MakePointBuffer(points, 2);
    if (!buffer)
        return false;
    BindVertexBuffer(buffer);
    WriteSwitch("gVertexColors", false);
    current.context->PSSetShader(record->pixelShader, nullptr, 0);
    current.context->VSSetShader(record->vertexShader, nullptr, 0);
    // The line bypasses PrepareDraw: it uses the built-in vertex and pixel shaders even while a
    // loaded shader is current, and goes to the rasterizer without a geometry stage.
    current.context->GSSetShader(nullptr, nullptr, 0);
    // The colour and switches just written reach the shaders with this draw.
    UploadAndBind(record->vertexVariables, Stage::Vertex);
    UploadAndBind(record->pixelVariables, Stage::Pixel);
    current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    current.context->Draw(2, 0);
    // Gives up the local reference. D3D11 itself keeps a resource alive while it is bound or still
    // needed by issued commands.
    buffer->Release();
    return true;
}

bool DrawAALines(const Color*, double, const NbVector<Vector3>*, void*)
{
    return false;
}

bool DrawLineStrip(void*, const Color*, int, float, void*)
{
    return false;
}

}  // extern "C"

}  // namespace Nimbara
