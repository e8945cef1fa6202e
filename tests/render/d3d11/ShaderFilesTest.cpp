// The effect files of the resource folder, read by the stand-in's effect reader under each
// feature-level macro: the built-in effect declares what the renderer sets, and every shader's
// effect has pass 0 of "ColorTech" and the texture variables the renderer binds.
#include <D3D11StandIn.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

enum class Kind { Scalar, Vector, Matrix, Resource };

// A missing name and a name of another type both give false. The Effects library answers failed
// lookups and casts with an object whose IsValid is false, not with null, so the calls can be
// chained without checks in between.
bool HasKind(ID3DX11Effect* effect, const char* name, Kind kind)
{
    ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
    switch (kind) {
    case Kind::Scalar:
        return variable->AsScalar()->IsValid();
    case Kind::Vector:
        return variable->AsVector()->IsValid();
    case Kind::Matrix:
        return variable->AsMatrix()->IsValid();
    case Kind::Resource:
        return variable->AsShaderResource()->IsValid();
    }
    // Reached only if kind holds none of the listed values.
    return false;
}

class D3D11ShaderFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::Reset();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr),
                  S_OK);
    }
    void TearDown() override
    {
        // The device has to go before the count, or it would be reported as alive itself. An
        // effect that a test forgot to release shows up here, with its description.
        device->Release();
        EXPECT_EQ(StandIn::LiveObjects(), 0) << StandIn::DescribeLiveObjects();
        StandIn::Reset();
    }
    // The effect of a file under each macro; null (and a failure) when it does not compile.
    ID3DX11Effect* Compile(const std::string& path, const char* macro)
    {
        const std::string text = NimbaraTest::ReadFile(path);
        // The macro is defined as 1, and the pair of nulls ends the list.
        const D3D_SHADER_MACRO defines[] = {{macro, "1"}, {nullptr, nullptr}};
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const std::string name = std::filesystem::path(path).filename().string();
        // The entry point is empty because an fx_5_0 target compiles the whole effect, whose
        // techniques name their own shader functions.
        HRESULT hr = D3DX11CompileFromMemory(text.data(), text.size(), name.c_str(), defines, nullptr, "", "fx_5_0",
                                             D3DCOMPILE_ENABLE_STRICTNESS, 0, nullptr, &code, &errors, nullptr);
        // Any message fails the test, even when the compile succeeded, so warnings count too. The
        // message goes into the failure text before its blob is released.
        if (errors) {
            ADD_FAILURE() << name << " with " << macro << ":\n" << static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        ID3DX11Effect* effect = nullptr;
        // The result replaces hr, so the return below covers both steps: null comes back if either
        // the compile or the creation of the effect failed. On success the caller owns the effect.
        if (SUCCEEDED(hr))
            hr = D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device, &effect);
        if (code)
            code->Release();
        return SUCCEEDED(hr) ? effect : nullptr;
    }

    ID3D11Device* device = nullptr;
    const char* const macros[3] = {"DX11", "DX10", "DX10LEVEL9"};
    // Ends with a slash, so file names are appended directly. The files are read from the source
    // tree, not from the built resource folder.
    const std::string shaders = std::string(NIMBARA_SOURCE_DIR) + "/Resources/Shaders/";
};

// Covers the variables the renderer sets on its built-in effect, with their types, and the two
// techniques it needs: one for ordinary drawing and one for wide lines.
TEST_F(D3D11ShaderFiles, TheBuiltInEffectDeclaresWhatTheRendererSets)
{
    const struct {
        const char* name;
        Kind kind;
    } variables[] = {{"gMVP", Kind::Matrix},
                     {"gModelview", Kind::Matrix},
                     {"gTexture", Kind::Matrix},
                     {"gVertexColors", Kind::Scalar},
                     {"gTexture2D", Kind::Scalar},
                     {"gFog", Kind::Scalar},
                     {"gFogColor", Kind::Vector},
                     {"gFogDensity", Kind::Scalar},
                     {"gCurrentColor", Kind::Vector},
                     {"gTextureRepeatU", Kind::Scalar},
                     {"gTextureRepeatV", Kind::Scalar},
                     {"gDiffuseMap", Kind::Resource},
                     {"gDiffuseMap2", Kind::Resource},
                     {"gLineWidthNDC", Kind::Scalar}};
    for (const char* macro : macros) {
        ID3DX11Effect* effect = Compile(shaders + "Nimbara.fx", macro);
        // Fatal, because the checks that follow call through the effect pointer.
        ASSERT_NE(effect, nullptr) << macro;
        for (const auto& variable : variables)
            EXPECT_TRUE(HasKind(effect, variable.name, variable.kind)) << variable.name << " with " << macro;
        for (const char* technique : {"ColorTech", "WideLineTech"})
            EXPECT_TRUE(effect->GetTechniqueByName(technique)->GetPassByIndex(0)->IsValid()) << technique;
        effect->Release();
    }
}

// Compiles 21 effects under three macros, 63 compiles in all. The list is written out by hand, so
// a new shader is checked only once its name is added here.
TEST_F(D3D11ShaderFiles, EveryShaderEffectHasColorTechAndTheTextureVariables)
{
    // The core names the library loads ("Shaders/<name>.cg" is read as "Shaders/<name>.fx").
    const char* const names[] = {"Atmosphere",
                                 "Atmosphere-noshadow",
                                 "Backdrop",
                                 "Billboard",
                                 "CirrusHDR",
                                 "Flare",
                                 "Glare",
                                 "Particle",
                                 "Particle-instanced",
                                 "Particle-instanced-sleet",
                                 "Particle-instanced-snow",
                                 "Sky",
                                 "Sky-complex",
                                 "Sky-Hosek-Wilkie",
                                 "Sky-Hosek-Wilkie-HDR",
                                 "SkyHDR",
                                 "Stars",
                                 "Stratiform",
                                 "Stratocumulus",
                                 "StratocumulusHDR",
                                 "VolumetricLighting"};
    for (const char* name : names) {
        const std::string path = shaders + name + ".fx";
        // Checked first, so a missing or misnamed file is reported by its path rather than as a
        // compile error.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        for (const char* macro : macros) {
            ID3DX11Effect* effect = Compile(path, macro);
            ASSERT_NE(effect, nullptr) << path;
            EXPECT_TRUE(effect->GetTechniqueByName("ColorTech")->GetPassByIndex(0)->IsValid()) << path;
            EXPECT_TRUE(HasKind(effect, "gTextureRepeatU", Kind::Scalar)) << path;
            EXPECT_TRUE(HasKind(effect, "gTextureRepeatV", Kind::Scalar)) << path;
            EXPECT_TRUE(HasKind(effect, "gDiffuseMap", Kind::Resource)) << path;
            EXPECT_TRUE(HasKind(effect, "gDiffuseMap2", Kind::Resource)) << path;
            effect->Release();
        }
    }
}

// The cloud backdrop panel's constants, under every feature level, of the kinds the library sets
// (Renderer::SetConstantMatrix and SetConstantVector4).
TEST_F(D3D11ShaderFiles, TheBackdropEffectDeclaresThePanelsConstants)
{
    // The constants must be present under each macro, since an effect may leave out declarations
    // depending on the feature level.
    for (const char* macro : macros) {
        ID3DX11Effect* effect = Compile(shaders + "Backdrop.fx", macro);
        ASSERT_NE(effect, nullptr) << macro;
        EXPECT_TRUE(HasKind(effect, "nb_modelViewProj", Kind::Matrix)) << macro;
        EXPECT_TRUE(HasKind(effect, "nb_textureBlend", Kind::Vector)) << macro;
        effect->Release();
    }
}

}  // namespace
