// Effect shaders, named constants, matrices, the fixed-function switches of the built-in effect,
// texture binding, drawing, clearing, viewport and depth range.
#include "D3D11Renderer.h"

#include <cmath>
#include <cstring>

namespace Nimbara {
namespace D3D11 {

namespace {

// Used for effects loaded by LoadShaderFromFile. The two flag bits are 2048 and 512, which is the
// 2560 the assertion checks. The built-in effect is compiled with strictness alone.
constexpr UINT kShaderEffectFlags = D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_AVOID_FLOW_CONTROL;
static_assert(kShaderEffectFlags == 2560, "strictness and no flow control");

// Looks the name up in the built-in effect, not in a loaded Shader's own effect. Null comes back
// when no effect is bound. An unknown name yields an object whose IsValid is false, so callers
// test both.
ID3DX11EffectVariable* Variable(const char* name)
{
    ID3DX11Effect* effect = Current().effect;
    return effect ? effect->GetVariableByName(name) : nullptr;
}

// Both arrays must hold 16 values. The order is kept, so a matrix stored transposed stays
// transposed.
void ToFloats(const double* values, float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(values[i]);
}

// The technique of the current shader, else the built-in "ColorTech".
ID3DX11EffectTechnique* DrawTechnique()
{
    // Read at each draw, so binding or unbinding a shader takes effect at the next draw without
    // further calls.
    Bindings& current = Current();
    if (current.record && current.record->currentShader && current.record->currentShader->technique)
        return current.record->currentShader->technique;
    return current.colorTech;
}

// Values set on effect variables reach the device when a pass is applied, so every variable a draw
// depends on must be set before this call. Only pass 0 is run. A missing technique, an invalid
// pass or a failed Apply gives false, and callers then skip the draw.
bool ApplyPass(ID3DX11EffectTechnique* technique)
{
    ID3D11DeviceContext* context = Current().context;
    if (!technique || !context)
        return false;
    ID3DX11EffectPass* pass = technique->GetPassByIndex(0);
    return pass && pass->IsValid() && SUCCEEDED(pass->Apply(0, context));
}

// Converts a width in pixels to a fraction of the viewport width: 2 pixels in an 800-pixel
// viewport give 0.0025. Since the result depends on the viewport at the time of the call, each
// wide-line draw computes it afresh. The caller must have checked the context.
bool SetLineWidth(double width)
{
    D3D11_VIEWPORT viewport = {};
    UINT count = 1;
    Current().context->RSGetViewports(&count, &viewport);
    // With no viewport set, or one of zero width, dividing by 1 avoids a division by zero.
    const float viewportWidth = count > 0 && viewport.Width > 0 ? viewport.Width : 1.0f;
    return SetEffectFloat("gLineWidthNDC", static_cast<float>(width) / viewportWidth);
}

// Draws `count` vertices of the bound buffer as a wide-line strip; false when the pass fails.
bool DrawWideLineStrip(UINT count)
{
    Bindings& current = Current();
    // The wide-line technique has its own input signature and so its own layout, which has to be
    // in place before the draw.
    current.context->IASetInputLayout(current.wideLineLayout);
    const bool applied = ApplyPass(current.wideLineTech);
    if (applied) {
        current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
        current.context->Draw(count, 0);
    }
    // Runs after a failed pass too, so later draws do not inherit the wide-line layout. What is
    // left bound is the built-in colour layout, whatever was bound before.
    current.context->IASetInputLayout(current.colorLayout);
    return applied;
}

}  // namespace

// The setters share one pattern: find the variable, view it as the wanted kind, check that view,
// then set. A missing effect, an unknown name or a variable of another kind all end in false
// without touching anything. The new value is used from the next applied pass on.
bool SetEffectBool(const char* name, bool value)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectScalarVariable* scalar = variable ? variable->AsScalar() : nullptr;
    return scalar && scalar->IsValid() && SUCCEEDED(scalar->SetBool(value ? TRUE : FALSE));
}

bool SetEffectFloat(const char* name, float value)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectScalarVariable* scalar = variable ? variable->AsScalar() : nullptr;
    return scalar && scalar->IsValid() && SUCCEEDED(scalar->SetFloat(value));
}

// Reads four floats from the pointer, which must not be null.
bool SetEffectVector(const char* name, const float* values)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectVectorVariable* vector = variable ? variable->AsVector() : nullptr;
    return vector && vector->IsValid() && SUCCEEDED(vector->SetFloatVector(values));
}

// Takes 16 doubles in the record's transposed order and narrows them to float. No transposition
// happens here, so callers pass stored matrices or products of them.
bool SetEffectMatrix(const char* name, const double* stored)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectMatrixVariable* matrix = variable ? variable->AsMatrix() : nullptr;
    float values[16];
    ToFloats(stored, values);
    return matrix && matrix->IsValid() && SUCCEEDED(matrix->SetMatrix(values));
}

// Reads the value held by the effect variable, which may not have been applied to the device yet.
// On failure the caller's value is left as it was.
bool GetEffectBool(const char* name, bool& value)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectScalarVariable* scalar = variable ? variable->AsScalar() : nullptr;
    BOOL read = FALSE;
    if (!scalar || !scalar->IsValid() || FAILED(scalar->GetBool(&read)))
        return false;
    value = read != FALSE;
    return true;
}

bool GetEffectFloat(const char* name, float& value)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectScalarVariable* scalar = variable ? variable->AsScalar() : nullptr;
    return scalar && scalar->IsValid() && SUCCEEDED(scalar->GetFloat(&value));
}

// The destination must have room for four floats.
bool GetEffectVector(const char* name, float* values)
{
    ID3DX11EffectVariable* variable = Variable(name);
    ID3DX11EffectVectorVariable* vector = variable ? variable->AsVector() : nullptr;
    return vector && vector->IsValid() && SUCCEEDED(vector->GetFloatVector(values));
}

bool SwitchVariablesReady()
{
    return Current().effect != nullptr;
}

// Resets the built-in effect to the record's matrices and the default switches. Does nothing until
// both the effect and its colour technique are bound, which SetEnvironment completes only on
// success.
void WriteDefaultVariables(D3D11Context& record)
{
    Bindings& current = Current();
    if (!current.effect || !current.colorTech)
        return;
    WriteDefaultSwitchValues(record);
    // Applying the pass here sends the defaults to the device at once instead of at the next draw.
    current.colorTech->GetPassByIndex(0)->Apply(0, current.context);
}

bool CompressesRgbVolumes()
{
    return true;
}

// Writes the block's switches, fog and colour back to the built-in effect. No pass is applied
// here, so the device sees them at the next draw. Matrices are not among the values written.
void RestoreSwitchVariables(const StateBlock& block)
{
    SetEffectBool("gVertexColors", block.vertexColors);
    SetEffectBool("gTexture2D", block.texture2D);
    SetEffectBool("gFog", block.fog);
    SetEffectFloat("gFogDensity", block.fogDensity);
    SetEffectVector("gCurrentColor", block.currentColor);
    SetEffectVector("gFogColor", block.fogColor);
}

}  // namespace D3D11

using namespace D3D11;

extern "C" {

// Shaders ---------------------------------------------------------------------------------------------

void* LoadShaderFromFile(const char* fileName, const char*, const char*, bool, const NbVector<NbString>*, void*)
{
    // The last two characters are replaced below, so the name needs at least three for anything to
    // remain in front of them.
    if (!fileName || std::strlen(fileName) <= 2)
        return nullptr;
    NbString name(fileName);
    // The two-letter extension is swapped for the effect one, so "water.cg" is loaded as
    // "water.fx". The other source, entry and argument parameters are ignored.
    name.replace(name.size() - 2, 2, "fx");
    ID3DX11Effect* effect = CompileEffect(name.c_str(), kShaderEffectFlags);
    if (!effect)
        return nullptr;
    auto* shader = new Shader();
    shader->effect = effect;
    shader->device = Current().device;
    // The owner decides which ShutdownShaderSystem call frees this shader.
    shader->owner = Current().record;
    ID3DX11EffectTechnique* technique = effect->GetTechniqueByName("ColorTech");
    shader->technique = technique && technique->IsValid() ? technique : nullptr;
    // A name the effect lacks gives an invalid object, not null, so the chained calls work and an
    // effect without these variables still loads. BindShader checks IsValid before using each one.
    shader->repeatU = effect->GetVariableByName("gTextureRepeatU")->AsScalar();
    shader->repeatV = effect->GetVariableByName("gTextureRepeatV")->AsScalar();
    shader->diffuseMap = effect->GetVariableByName("gDiffuseMap")->AsShaderResource();
    shader->diffuseMap2 = effect->GetVariableByName("gDiffuseMap2")->AsShaderResource();
    if (shader->technique)
        shader->inputLayout = CreateVertexLayout(shader->device, shader->technique);
    // Also reached when there is no valid ColorTech, because no layout is then created. A shader
    // that cannot describe its vertices is refused and its effect released.
    if (!shader->inputLayout) {
        SafeRelease(shader->effect);
        delete shader;
        return nullptr;
    }
    // The list is what ShutdownShaderSystem walks to free the shader later.
    ShaderList()->push_back(shader);
    return shader;
}

// Makes the shader current and copies the record's textures into its effect. EnableTexture writes
// to the built-in effect and the record, so textures must be enabled before this call to reach the
// shader. The pass is not applied here; the next DrawStrip or DrawPoints does that through
// DrawTechnique.
bool BindShader(void* handle, void*)
{
    auto* shader = static_cast<Shader*>(handle);
    Bindings& current = Current();
    if (!shader || !current.record)
        return false;
    D3D11Context& record = *current.record;
    if (shader->inputLayout && current.context)
        current.context->IASetInputLayout(shader->inputLayout);
    // The wrap flags follow texture 0 alone; texture 1 supplies just its view below.
    if (shader->effect && record.texture0) {
        if (shader->repeatU && shader->repeatU->IsValid())
            shader->repeatU->SetBool(record.texture0->wrapS ? TRUE : FALSE);
        if (shader->repeatV && shader->repeatV->IsValid())
            shader->repeatV->SetBool(record.texture0->wrapT ? TRUE : FALSE);
        if (shader->diffuseMap && shader->diffuseMap->IsValid())
            shader->diffuseMap->SetResource(record.texture0->view);
    }
    if (shader->effect && record.texture1 && shader->diffuseMap2 && shader->diffuseMap2->IsValid())
        shader->diffuseMap2->SetResource(record.texture1->view);
    record.currentShader = shader;
    return true;
}

// Returns to the built-in effect by rebinding its layout and applying its pass at once. The
// current shader is cleared only when all of these are bound, yet the result is true either way.
bool UnbindShader(void*)
{
    Bindings& current = Current();
    if (current.colorTech && current.colorLayout && current.context) {
        current.context->IASetInputLayout(current.colorLayout);
        current.colorTech->GetPassByIndex(0)->Apply(0, current.context);
        if (current.record)
            current.record->currentShader = nullptr;
    }
    return true;
}

// A constant of a shader's own effect; false when the effect has no such variable of that kind or
// the set fails.
bool SetConstantVector4(void* handle, const char* name, const float* values)
{
    // Works on the handle's own effect, so the shader need not be bound. The value takes effect
    // when that effect's pass is next applied, and four floats are read.
    auto* shader = static_cast<Shader*>(handle);
    if (!shader || !shader->effect || !name || !values)
        return false;
    ID3DX11EffectVectorVariable* vector = shader->effect->GetVariableByName(name)->AsVector();
    return vector && vector->IsValid() && SUCCEEDED(vector->SetFloatVector(values));
}

// Takes 16 floats and passes them on in the order given, unlike SetModelviewMatrix, which
// transposes its input first.
bool SetConstantMatrix4(void* handle, const char* name, const float* values)
{
    auto* shader = static_cast<Shader*>(handle);
    if (!shader || !shader->effect || !name || !values)
        return false;
    ID3DX11EffectMatrixVariable* matrix = shader->effect->GetVariableByName(name)->AsMatrix();
    return matrix && matrix->IsValid() && SUCCEEDED(matrix->SetMatrix(values));
}

// Matrices --------------------------------------------------------------------------------------------

bool SetModelviewMatrix(const double* matrix, void*)
{
    // The matrix is kept in the record because gMVP must be rebuilt from both matrices whenever
    // either changes. The record is updated even if setting the variables then fails and false is
    // returned.
    Bindings& current = Current();
    if (!current.record || !current.effect || !matrix)
        return false;
    StoreTransposed(matrix, current.record->modelview);
    return SetTransformVariables(*current.record, true);
}

bool SetProjectionMatrix(const double* matrix, void*)
{
    Bindings& current = Current();
    if (!current.record || !current.effect || !matrix)
        return false;
    StoreTransposed(matrix, current.record->projection);
    // Recomputes gMVP but leaves gModelview alone, since a new projection does not change it.
    return SetTransformVariables(*current.record, false);
}

bool SetTextureMatrix(const double* matrix, void*)
{
    Bindings& current = Current();
    if (!current.record || !current.effect || !matrix)
        return false;
    // The texture matrix takes no part in gMVP, so it is sent on its own.
    StoreTransposed(matrix, current.record->textureMatrix);
    return SetEffectMatrix("gTexture", current.record->textureMatrix);
}

// Fixed-function switches -----------------------------------------------------------------------------

bool EnableFog(bool enable, void*)
{
    return SetEffectBool("gFog", enable);
}

// Stores fog colour and density without switching fog on; EnableFog does that. The two unnamed
// distances are ignored, and the colour's alpha is replaced by 1.
bool ConfigureFog(double density, double, double, const Color* color, void*)
{
    if (!Current().effect || !color)
        return false;
    const float fogColor[4] = {color->r, color->g, color->b, 1.0f};
    // Both results are taken before they are combined, so a failure with the colour does not skip
    // the density.
    const bool colourSet = SetEffectVector("gFogColor", fogColor);
    const bool densitySet = SetEffectFloat("gFogDensity", static_cast<float>(density));
    return colourSet && densitySet;
}

bool SetCurrentColor(const Color* color, void*)
{
    // The line-drawing functions rely on this check to refuse a null colour.
    if (!color)
        return false;
    const float values[4] = {color->r, color->g, color->b, color->a};
    return SetEffectVector("gCurrentColor", values);
}

bool EnableTexture2D(bool enable, void*)
{
    return SetEffectBool("gTexture2D", enable);
}

// Turns texturing on in the built-in effect and records the texture for BindShader. The repeat
// flags are shared by both units, so the texture enabled last decides them.
bool EnableTexture(void* handle, int unit, void*)
{
    auto* texture = static_cast<DxTexture*>(handle);
    Bindings& current = Current();
    if (!texture || !current.effect)
        return false;
    SetEffectBool("gTexture2D", true);
    SetEffectBool("gTextureRepeatU", texture->wrapS);
    SetEffectBool("gTextureRepeatV", texture->wrapT);
    // Units 0 and 1 have a map each. Any other unit changes the switches above and still returns
    // true, but binds no view.
    if (unit == 0 || unit == 1) {
        ID3DX11EffectShaderResourceVariable* map =
            current.effect->GetVariableByName(unit == 0 ? "gDiffuseMap" : "gDiffuseMap2")->AsShaderResource();
        if (map && map->IsValid())
            map->SetResource(texture->view);
        // The conditional picks which of the two record fields receives the texture.
        if (current.record)
            (unit == 0 ? current.record->texture0 : current.record->texture1) = texture;
    }
    return true;
}

// Handles unit 0 alone, since gTexture2D is one switch for the whole effect. Any other unit
// returns false and changes nothing.
bool DisableTexture(int unit, void*)
{
    if (unit != 0 || !Current().effect)
        return false;
    SetEffectBool("gTexture2D", false);
    if (Current().record)
        Current().record->texture0 = nullptr;
    return true;
}

// Drawing ---------------------------------------------------------------------------------------------

bool DrawStrip(void* indexBuffer, int firstIndex, int indexCount, int, bool, void*)
{
    // The handle is tested for null but not bound here: indices come from the index buffer already
    // bound to the context, as do the vertices.
    Bindings& current = Current();
    if (!current.device || !current.context || !indexBuffer || !current.record || !current.colorTech ||
        firstIndex < 0 || indexCount < 0)
        return false;
    // Applied last, so variables set since the previous draw are included.
    if (!ApplyPass(DrawTechnique()))
        return false;
    current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    current.context->DrawIndexed(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex), 0);
    return true;
}

// The first parameter, unnamed, is ignored. Count comes before first, the same order that Draw
// takes. Vertices come from the buffer already bound.
bool DrawPoints(double, int count, int first, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.record || count < 0 || first < 0)
        return false;
    if (!ApplyPass(DrawTechnique()))
        return false;
    current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    current.context->Draw(static_cast<UINT>(count), static_cast<UINT>(first));
    return true;
}

// Draws one segment through a temporary two-vertex buffer with the built-in technique, even while
// a loaded shader is current. The unnamed width is ignored.
bool DrawAALine(const Color* color, double, const Vector3* from, const Vector3* to, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.colorTech || !from || !to)
        return false;
    if (!SetCurrentColor(color, nullptr))
        return false;
    SetEffectBool("gTexture2D", false);
    const Vector3 points[2] = {*from, *to};
    ID3D11Buffer* buffer = MakePointBuffer(points, 2);
    if (!buffer)
        return false;
    BindVertexBuffer(buffer);
    // MakePointBuffer fills in positions only, so the colour has to come from gCurrentColor. This
    // switch and gTexture2D stay off after the draw.
    SetEffectBool("gVertexColors", false);
    const bool applied = ApplyPass(current.colorTech);
    if (applied) {
        current.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
        current.context->Draw(2, 0);
    }
    // The context holds its own reference while the buffer is bound, so giving up ours is fine
    // here. The buffer stays in slot 0, and a later draw must bind its own.
    buffer->Release();
    return applied;
}

// Draws the points as one connected strip, so three points give two segments.
bool DrawAALines(const Color* color, double width, const NbVector<Vector3>* points, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.effect || !current.colorLayout || !current.wideLineLayout ||
        !current.wideLineTech || !points)
        return false;
    if (!SetCurrentColor(color, nullptr) || !SetLineWidth(width))
        return false;
    // An empty list counts as success, but colour and width have already been set. It has to be
    // caught here because MakePointBuffer returns null for zero points, which would read as
    // failure.
    if (points->empty())
        return true;
    ID3D11Buffer* buffer = MakePointBuffer(points->data(), points->size());
    if (!buffer)
        return false;
    BindVertexBuffer(buffer);
    SetEffectBool("gVertexColors", false);
    const bool drawn = DrawWideLineStrip(static_cast<UINT>(points->size()));
    buffer->Release();
    return drawn;
}

// Like DrawAALines, but on a vertex buffer the caller already has, so nothing is created or
// released. Drawing starts at vertex 0, and count must not exceed what the buffer holds.
bool DrawLineStrip(void* vertexBuffer, const Color* color, int count, float width, void*)
{
    Bindings& current = Current();
    if (!current.device || !current.context || !current.effect || !current.colorLayout || !current.wideLineLayout ||
        !current.wideLineTech || !vertexBuffer || count < 0)
        return false;
    if (!SetCurrentColor(color, nullptr) || !SetLineWidth(width))
        return false;
    if (!SetVertexBuffer(vertexBuffer, false, nullptr))
        return false;
    return DrawWideLineStrip(static_cast<UINT>(count));
}

}  // extern "C"

}  // namespace Nimbara
