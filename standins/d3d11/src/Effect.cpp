// Effects made from the reader's blobs, their variables, techniques and passes; the compiler entry
// points; blobs and the pretended texture conversion.
#include "Compiler.h"
#include "Internal.h"
#include "d3dx11effect.h"

#include <memory>

namespace StandIn {

namespace {

// Owns a copy of its bytes, so callers may drop their source buffer once the blob exists. The
// pointer from GetBufferPointer is good only until Died empties the storage.
class Blob : public Counted<ID3D10Blob>
{
public:
    explicit Blob(std::vector<uint8_t> contents) : Counted("Blob"), bytes(std::move(contents)) {}
    void* GetBufferPointer() override { return bytes.data(); }
    SIZE_T GetBufferSize() override { return bytes.size(); }

protected:
    // Swapping with an empty vector gives the memory back at once, which clear() need not do.
    void Died() override { std::vector<uint8_t>().swap(bytes); }

private:
    std::vector<uint8_t> bytes;
};

// Appends one zero byte so the contents can also be read as a C string: "abc" becomes a blob of
// size 4. D3DX11CreateEffectFromMemory strips that byte again before parsing.
ID3DBlob* MakeBlob(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return new Blob(std::move(bytes));
}

class Effect;

// A variable's storage and the views of it; the views are valid only for the variable's kind.
struct Variable {
    std::string name;
    VariableKind kind = VariableKind::Other;
    bool valid = false;
    // Never empty for a variable made by Effect, whose constructor allots at least one float. The
    // scalar view relies on that when it reads values[0] without a check.
    std::vector<float> values;
    ID3D11ShaderResourceView* view = nullptr;  // counted
    ID3DX11EffectVariable* generic = nullptr;
    ID3DX11EffectScalarVariable* scalar = nullptr;
    ID3DX11EffectVectorVariable* vector = nullptr;
    ID3DX11EffectMatrixVariable* matrix = nullptr;
    ID3DX11EffectShaderResourceVariable* resource = nullptr;
};

// Each view keeps a reference to its Variable, so the Variable must neither move nor die before
// its views. The As... methods hand out the sibling view whatever the kind; a mismatch shows up
// through IsValid and failing calls on the result, not through a null pointer.
template <typename Interface> class VariableView : public Interface
{
public:
    VariableView(Variable& owner, bool isValid) : variable(owner), valid(isValid) {}
    BOOL IsValid() override { return valid ? TRUE : FALSE; }
    ID3DX11EffectScalarVariable* AsScalar() override { return variable.scalar; }
    ID3DX11EffectVectorVariable* AsVector() override { return variable.vector; }
    ID3DX11EffectMatrixVariable* AsMatrix() override { return variable.matrix; }
    ID3DX11EffectShaderResourceVariable* AsShaderResource() override { return variable.resource; }

protected:
    Variable& variable;
    bool valid;
};

class GenericView : public VariableView<ID3DX11EffectVariable>
{
public:
    using VariableView::VariableView;
};

// All three scalar types share one float. SetFloat(2.7f) followed by GetInt gives 2, since the
// cast truncates, and SetBool(5) followed by GetInt gives 1. Integers beyond 24 bits may be
// rounded: 16777217 reads back as 16777216.
class ScalarView : public VariableView<ID3DX11EffectScalarVariable>
{
public:
    using VariableView::VariableView;
    HRESULT SetFloat(float value) override { return Set(value); }
    HRESULT GetFloat(float* value) override
    {
        if (!valid || !value)
            return E_FAIL;
        *value = variable.values[0];
        return S_OK;
    }
    HRESULT SetInt(int value) override { return Set(static_cast<float>(value)); }
    HRESULT GetInt(int* value) override
    {
        if (!valid || !value)
            return E_FAIL;
        *value = static_cast<int>(variable.values[0]);
        return S_OK;
    }
    HRESULT SetBool(BOOL value) override { return Set(value ? 1.0f : 0.0f); }
    HRESULT GetBool(BOOL* value) override
    {
        if (!valid || !value)
            return E_FAIL;
        *value = variable.values[0] != 0.0f ? TRUE : FALSE;
        return S_OK;
    }

private:
    HRESULT Set(float value)
    {
        if (!valid)
            return E_FAIL;
        variable.values[0] = value;
        return S_OK;
    }
};

// Vectors and matrices: the first 4 or 16 floats of the variable (fewer when it is smaller).
template <typename Interface, size_t N> class FloatsView : public VariableView<Interface>
{
public:
    using VariableView<Interface>::VariableView;

protected:
    HRESULT Write(const float* values)
    {
        if (!this->valid || !values)
            return E_FAIL;
        // Clamping to the variable's own size keeps the copy inside its storage. With N = 4 and a
        // variable of 3 floats, the caller's fourth value is ignored; with 8 floats, the last 4
        // keep their old contents.
        const size_t count = std::min(N, this->variable.values.size());
        std::copy(values, values + count, this->variable.values.begin());
        return S_OK;
    }
    // The caller's buffer must have room for N floats even when the variable is smaller, because
    // the rest is filled with zeros: a 3-float variable read as a vector gives its 3 values and
    // then 0.
    HRESULT Read(float* values)
    {
        if (!this->valid || !values)
            return E_FAIL;
        const size_t count = std::min(N, this->variable.values.size());
        std::copy(this->variable.values.begin(), this->variable.values.begin() + count, values);
        std::fill(values + count, values + N, 0.0f);
        return S_OK;
    }
};

class VectorView : public FloatsView<ID3DX11EffectVectorVariable, 4>
{
public:
    using FloatsView::FloatsView;
    HRESULT SetFloatVector(const float* values) override { return Write(values); }
    HRESULT GetFloatVector(float* values) override { return Read(values); }
};

class MatrixView : public FloatsView<ID3DX11EffectMatrixVariable, 16>
{
public:
    using FloatsView::FloatsView;
    HRESULT SetMatrix(const float* values) override { return Write(values); }
    HRESULT GetMatrix(float* values) override { return Read(values); }
};

class ResourceView : public VariableView<ID3DX11EffectShaderResourceVariable>
{
public:
    using VariableView::VariableView;
    HRESULT SetResource(ID3D11ShaderResourceView* view) override
    {
        if (!valid)
            return E_FAIL;
        // The variable holds a counted reference to the view, which Effect::Died gives back.
        Hold(variable.view, view);
        return S_OK;
    }
    HRESULT GetResource(ID3D11ShaderResourceView** view) override
    {
        if (!valid || !view)
            return E_FAIL;
        *view = variable.view;
        // The caller receives a reference of its own and must release it; the variable's reference
        // stays as it was.
        AddRefOf(variable.view);
        return S_OK;
    }
};

class Pass : public ID3DX11EffectPass
{
public:
    Pass(std::string passName, std::string techniqueName, std::string fileName, bool isValid)
        : name(std::move(passName)), technique(std::move(techniqueName)), file(std::move(fileName)), valid(isValid)
    {
        // Uses the member name because passName has already been moved from. The magic is taken
        // with its explicit size, so it needs no terminator. The pass name after it makes the
        // signatures of differently named passes differ.
        const std::string text = std::string(kSignatureMagic, sizeof(kSignatureMagic)) + name;
        signature.assign(text.begin(), text.end());
    }
    BOOL IsValid() override { return valid ? TRUE : FALSE; }
    HRESULT GetDesc(D3DX11_PASS_DESC* desc) override
    {
        if (!valid || !desc)
            return E_FAIL;
        *desc = {};
        // The name and signature pointers lead into this pass's own storage, so they are usable
        // only while the pass exists.
        desc->Name = name.c_str();
        desc->pIAInputSignature = signature.data();
        desc->IAInputSignatureSize = signature.size();
        desc->SampleMask = D3D11_DEFAULT_SAMPLE_MASK;
        return S_OK;
    }
    HRESULT Apply(UINT, ID3D11DeviceContext* context) override
    {
        // The order matters: a planned failure is looked at only once the pass and context have
        // proved usable, so a call with a null context does not reach TakeFailure.
        if (!valid || !context || TakeFailure(State().failApplies))
            return E_FAIL;
        // Applying a pass only notes file, technique and pass name against the context; no shader
        // or state is bound here.
        SetAppliedPass(context, {file, technique, name});
        return S_OK;
    }

private:
    std::string name;
    std::string technique;
    std::string file;
    bool valid;
    std::vector<UINT8> signature;
};

class Technique : public ID3DX11EffectTechnique
{
public:
    // invalidPass is built from the members name and file, not from the moved-from parameters.
    // This works because both are declared before it, so keep that order of members.
    Technique(std::string techniqueName, std::string fileName, bool isValid)
        : name(std::move(techniqueName)), file(std::move(fileName)), valid(isValid), invalidPass("", name, file, false)
    {
    }
    BOOL IsValid() override { return valid ? TRUE : FALSE; }
    HRESULT GetDesc(D3DX11_TECHNIQUE_DESC* desc) override
    {
        if (!valid || !desc)
            return E_FAIL;
        *desc = {};
        desc->Name = name.c_str();
        desc->Passes = static_cast<UINT>(passes.size());
        return S_OK;
    }
    // Lookups never return null. A bad index, or any index on an invalid technique, gives
    // invalidPass, whose IsValid is FALSE and whose other calls fail. Callers can therefore chain
    // calls and test the result at the end.
    ID3DX11EffectPass* GetPassByIndex(UINT index) override
    {
        return valid && index < passes.size() ? passes[index].get() : &invalidPass;
    }
    ID3DX11EffectPass* GetPassByName(LPCSTR passName) override
    {
        for (size_t i = 0; valid && passName && i < passes.size(); ++i) {
            if (passNames[i] == passName)
                return passes[i].get();
        }
        return &invalidPass;
    }
    // passNames and passes run in parallel: GetPassByName finds a position in the first and uses
    // it in the second, so both must grow together.
    void AddPass(const std::string& passName)
    {
        passNames.push_back(passName);
        passes.push_back(std::make_unique<Pass>(passName, name, file, true));
    }
    const std::string& Name() const { return name; }

private:
    std::string name;
    std::string file;
    bool valid;
    Pass invalidPass;
    std::vector<std::string> passNames;
    std::vector<std::unique_ptr<Pass>> passes;
};

// Owns the variables, techniques and passes it hands out as plain pointers; callers don't release
// those. Giving up counted references happens in Died, while the views are deleted only in the
// destructor, so view pointers remain usable between the two.
class Effect : public Counted<ID3DX11Effect>
{
public:
    Effect(const EffectInfo& description, ID3D11Device* owner)
        : Counted("Effect"), info(description), device(owner), invalidTechnique("", description.file, false)
    {
        // Balanced by the release in Died.
        device->AddRef();
        // The invalid variable gets a full set of views too, so a failed lookup can still be
        // followed by AsScalar or the like without meeting a null pointer.
        MakeViews(invalid, false);
        for (const EffectVariableInfo& variableInfo : info.variables) {
            // Allocated singly because the views refer to the Variable by address; growth of the
            // vector moves just the owning pointers.
            auto variable = std::make_unique<Variable>();
            variable->name = variableInfo.name;
            variable->kind = variableInfo.kind;
            // A count of zero or less is raised to 1, so a variable declared with 0 floats still
            // has values[0].
            variable->values.assign(static_cast<size_t>(std::max(1, variableInfo.floats)), 0.0f);
            MakeViews(*variable, true);
            variables.push_back(std::move(variable));
        }
        for (const EffectTechniqueInfo& techniqueInfo : info.techniques) {
            auto technique = std::make_unique<Technique>(techniqueInfo.name, info.file, true);
            for (const EffectPassInfo& pass : techniqueInfo.passes)
                technique->AddPass(pass.name);
            techniques.push_back(std::move(technique));
        }
    }
    ~Effect() override
    {
        for (auto& variable : variables)
            DeleteViews(*variable);
        DeleteViews(invalid);
    }

    BOOL IsValid() override { return Count() > 0 ? TRUE : FALSE; }
    HRESULT GetDesc(D3DX11_EFFECT_DESC* desc) override
    {
        if (!desc)
            return E_FAIL;
        *desc = {};
        desc->GlobalVariables = static_cast<UINT>(variables.size());
        desc->Techniques = static_cast<UINT>(techniques.size());
        return S_OK;
    }
    ID3DX11EffectVariable* GetVariableByName(LPCSTR name) override
    {
        for (auto& variable : variables) {
            if (name && variable->name == name)
                return variable->generic;
        }
        // Failed lookups by name are noted as "file:name", with "(null)" for a null name. Lookups
        // by index and pass lookups leave no such record.
        RecordUnknown(name);
        return invalid.generic;
    }
    ID3DX11EffectTechnique* GetTechniqueByName(LPCSTR name) override
    {
        for (auto& technique : techniques) {
            if (name && technique->Name() == name)
                return technique.get();
        }
        RecordUnknown(name);
        return &invalidTechnique;
    }
    ID3DX11EffectTechnique* GetTechniqueByIndex(UINT index) override
    {
        return index < techniques.size() ? techniques[index].get() : &invalidTechnique;
    }
    HRESULT GetDevice(ID3D11Device** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = device;
        AddRefOf(device);
        return S_OK;
    }

protected:
    void Died() override
    {
        for (auto& variable : variables) {
            ReleaseOf(variable->view);
            variable->view = nullptr;
        }
        ReleaseOf(device);
        device = nullptr;
    }

private:
    static void MakeViews(Variable& variable, bool valid)
    {
        variable.valid = valid;
        variable.generic = new GenericView(variable, valid);
        // Every variable gets all five views, but beyond the generic one only the view matching
        // its kind is valid. A Vector variable, for instance, has a ScalarView whose setters and
        // getters return E_FAIL.
        variable.scalar = new ScalarView(variable, valid && variable.kind == VariableKind::Scalar);
        variable.vector = new VectorView(variable, valid && variable.kind == VariableKind::Vector);
        variable.matrix = new MatrixView(variable, valid && variable.kind == VariableKind::Matrix);
        variable.resource = new ResourceView(variable, valid && variable.kind == VariableKind::ShaderResource);
    }
    // Each pointer is cast back to the class MakeViews created, so the two functions must change
    // together.
    static void DeleteViews(Variable& variable)
    {
        delete static_cast<GenericView*>(variable.generic);
        delete static_cast<ScalarView*>(variable.scalar);
        delete static_cast<VectorView*>(variable.vector);
        delete static_cast<MatrixView*>(variable.matrix);
        delete static_cast<ResourceView*>(variable.resource);
    }
    void RecordUnknown(LPCSTR name)
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().unknownEffectNames.push_back(info.file + ":" + (name ? name : "(null)"));
    }

    EffectInfo info;
    ID3D11Device* device;  // counted while the effect lives
    Variable invalid;
    Technique invalidTechnique;
    std::vector<std::unique_ptr<Variable>> variables;
    std::vector<std::unique_ptr<Technique>> techniques;
};

}  // namespace

}  // namespace StandIn

using namespace StandIn;

HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob)
{
    if (!blob)
        return E_INVALIDARG;
    *blob = new Blob(std::vector<uint8_t>(size, 0));
    return S_OK;
}

// Parses the source into an EffectInfo and returns it serialized in a blob, the form
// D3DX11CreateEffectFromMemory reads back. The outcome is both returned and written to result when
// that is given.
HRESULT D3DX11CompileFromMemory(LPCSTR data, SIZE_T size, LPCSTR fileName, const D3D_SHADER_MACRO* defines,
                                ID3DInclude* include, LPCSTR, LPCSTR profile, UINT, UINT, ID3DX11ThreadPump*,
                                ID3DBlob** shader, ID3DBlob** errors, HRESULT* result)
{
    // Outputs are cleared before anything can fail, so a caller never sees a stale pointer after
    // an error.
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    const std::string file = fileName ? fileName : "memory";
    std::map<std::string, std::string> macros;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Recorded ahead of the argument checks, so rejected calls count as compiles too. The
        // macro list is replaced and describes only the latest call.
        State().compiledFiles.push_back(file);
        State().lastCompileMacros.clear();
        for (const D3D_SHADER_MACRO* macro = defines; macro && macro->Name; ++macro) {
            // If a name is defined twice, the map keeps the later value while lastCompileMacros
            // keeps both entries. The array ends at the first null Name.
            macros[macro->Name] = macro->Definition ? macro->Definition : "";
            State().lastCompileMacros.push_back(std::string(macro->Name) + "=" + macros[macro->Name]);
        }
    }
    HRESULT hr = S_OK;
    std::string messages;
    EffectInfo info;
    const std::string profileName = profile ? profile : "";
    // Any include handler is refused, so the source must be complete in itself.
    if (!data || !shader || include) {
        hr = E_INVALIDARG;
    } else if (profileName != "fx_5_0" && profileName != "fx_4_0" && profileName != "fx_4_1") {
        messages = file + "(1): error X3501: '" + profileName + "': not an effect profile\n";
        hr = E_FAIL;
    } else if (!ReadEffect(file, std::string(data, size), macros, info, messages)) {
        hr = E_FAIL;
    } else {
        *shader = MakeBlob(SerializeEffect(info));
    }
    // Does not depend on hr, so messages left by a successful read reach the caller as well.
    if (!messages.empty() && errors)
        *errors = MakeBlob(messages);
    if (result)
        *result = hr;
    return hr;
}

HRESULT D3DX11CreateEffectFromMemory(const void* data, SIZE_T size, UINT, ID3D11Device* device, ID3DX11Effect** effect)
{
    if (effect)
        *effect = nullptr;
    // Tested before the arguments, so a planned failure returns E_OUTOFMEMORY even for a call that
    // would otherwise be invalid.
    if (CreateShouldFail())
        return E_OUTOFMEMORY;
    if (!data || !device || !effect)
        return E_INVALIDARG;
    const char* text = static_cast<const char*>(data);
    std::string blob(text, size);
    // Removes at most one zero, the one MakeBlob added; input without it is accepted as it is.
    if (!blob.empty() && blob.back() == '\0')
        blob.pop_back();
    EffectInfo info;
    if (!DeserializeEffect(blob, info))
        return E_INVALIDARG;
    *effect = new Effect(info, device);
    return S_OK;
}

// Checks whether the conversion would be acceptable and reports that; no texels are copied and the
// destination stays unchanged.
HRESULT D3DX11LoadTextureFromTexture(ID3D11DeviceContext* context, ID3D11Resource* source,
                                     D3DX11_TEXTURE_LOAD_INFO* info, ID3D11Resource* destination)
{
    ResourceData* from = DataOf(source);
    ResourceData* to = DataOf(destination);
    if (!context || !from || !to || from == to || from->dimension != to->dimension || from->subresources.empty() ||
        to->subresources.empty())
        return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // The flag is only read here, so conversions keep failing until it is reset elsewhere.
        if (State().failConversion)
            return E_FAIL;
    }
    // Only the size of the first subresource is compared; formats may differ.
    const Subresource& a = from->subresources[0];
    const Subresource& b = to->subresources[0];
    if (a.width != b.width || a.height != b.height || a.depth != b.depth)
        return E_INVALIDARG;
    // Without info the mip range goes unchecked. With it, a source of 4 levels accepts SrcFirstMip
    // 1 and NumMips 3, as 1 + 3 = 4, but refuses SrcFirstMip 2.
    if (info && (info->NumMips == 0 || info->SrcFirstMip + info->NumMips > from->mipLevels ||
                 info->DstFirstMip + info->NumMips > to->mipLevels))
        return E_INVALIDARG;
    return S_OK;
}
