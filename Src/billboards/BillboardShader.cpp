/*
 * Loads the billboard program in its plain or instanced variant and feeds it constants for one
 * draw at a time. The shader object owns the program and an optional table of constant locations;
 * the utilities object borrows both and sends each constant by location if it has the table,
 * otherwise by name. A draw runs as setup, optional colour changes, then teardown, with the caller
 * carrying the renderer's fog state from the first call to the last. Fog, fade and spin options
 * come from the context's shared rendering parameters.
 */
#include "BillboardShader.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector4.h>

#include "clouds/BillboardRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

namespace Nimbara {

BillboardShader::BillboardShader(ThreadCameraStreamData* context, bool instancedVariant)
    : ShaderSet(context), instanced(instancedVariant)
{
    Renderer* renderer = GetRenderer();
    if (renderer) {
        NbVector<NbString> defines;
        if (instanced)
            defines.emplace_back(kInstancedDefine);
        program = renderer->LoadShaderFromFile(kFile, &defines);
        if (renderer->SupportsConstantLocations()) {
            // If this allocation fails, the pointer stays null and constants are set by name
            // instead.
            locations = new (std::nothrow) BillboardShaderConstantLocations;
            if (locations)
                locations->Fill(renderer, program);
        }
    }
    // The initial 1 is never stored: the shared parameters change only when the configuration
    // holds the key. Constructing either variant repeats this, so it replaces a boost set earlier
    // on the same context.
    float boost = 1;
    BillboardRenderingParameters* parameters = context ? context->GetBillboardRenderingParameters() : nullptr;
    if (parameters && Configuration::GetFloatValue("billboard-fog-color-boost", boost))
        parameters->SetFogColorBoost(boost);
}

BillboardShader::~BillboardShader()
{
    Delete(program);
    delete locations;
    locations = nullptr;
}

// Keeps borrowed pointers only, so the shader that owns the program and locations must outlive
// this object.
BillboardShadingUtilities::BillboardShadingUtilities(void* shaderProgram,
                                                     BillboardShaderConstantLocations* constantLocations,
                                                     ThreadCameraStreamData* ownerContext)
    : program(shaderProgram), locations(constantLocations), context(ownerContext)
{
}

const BillboardShaderConstantLocations& BillboardShadingUtilities::GetLocations() const
{
    // Lets callers name a field without a null check. The values in this fallback never reach the
    // renderer, because the setters go by name whenever there are no locations.
    static const BillboardShaderConstantLocations kNone;
    return locations ? *locations : kNone;
}

Renderer* BillboardShadingUtilities::GetRenderer() const
{
    return context ? context->GetRenderer() : nullptr;
}

void BillboardShadingUtilities::SetMatrix(int location, const char* name, const Matrix4& matrix)
{
    Renderer* renderer = GetRenderer();
    if (!renderer)
        return;
    if (locations)
        renderer->SetConstantMatrix4AtLocation(program, location, matrix);
    else
        renderer->SetConstantMatrix(program, name, matrix);
}

void BillboardShadingUtilities::SetMatrixFloats(int location, const char* name, const float* values)
{
    Renderer* renderer = GetRenderer();
    if (!renderer)
        return;
    if (locations)
        renderer->SetConstantMatrix4AtLocationFloats(program, location, values);
    else
        renderer->SetConstantMatrixFloats(program, name, values);
}

void BillboardShadingUtilities::SetVector(int location, const char* name, const Vector4& vector)
{
    Renderer* renderer = GetRenderer();
    if (!renderer)
        return;
    if (locations)
        renderer->SetConstantVector4AtLocation(program, location, vector);
    else
        renderer->SetConstantVector4(program, name, vector);
}

Color BillboardShadingUtilities::GetUnsetColor(ThreadCameraStreamData* context)
{
    BillboardRenderingParameters* parameters = context ? context->GetBillboardRenderingParameters() : nullptr;
    Color forced;
    if (parameters && parameters->GetForceConstantColor(forced))
        return forced;
    // Alpha 0 tells the shader to keep the vertex colour.
    return Color(1, 1, 1, 0);
}

// The alpha matters here: passing (1, 0, 0, 0) does not draw red but leaves the vertex colours in
// effect.
void BillboardShadingUtilities::SetShaderColor(const Color& color)
{
    if (!program)
        return;
    SetVector(locations ? locations->billboardColor : -1, "nb_billboardColor",
              Vector4(color.r, color.g, color.b, color.a));
}

void BillboardShadingUtilities::UnsetShaderColor()
{
    SetShaderColor(GetUnsetColor(context));
}

void BillboardShadingUtilities::SetupBillboardShader(double fade, const Vector3* outputScale, bool useCameraBasis,
                                                     unsigned int timeMs, Camera* camera,
                                                     const BillboardMatrix* billboardMatrix, bool* savedFog,
                                                     bool forceDepth)
{
    Renderer* renderer = GetRenderer();
    if (!program || !renderer)
        return;
    renderer->BindShader(program);
    // Setup starts from the unset colour, so a caller's own colour has to be set after this call.
    UnsetShaderColor();

    const BillboardShaderConstantLocations& at = GetLocations();
    static const Matrix4 kIdentity;
    if (camera) {
        SetMatrixFloats(at.modelView, "nb_modelView", camera->GetModelviewMatrixFloats());
        SetMatrixFloats(at.modelViewProj, "nb_modelViewProj", camera->GetModelviewProjectionMatrixFloats());
    } else {
        SetMatrix(at.modelView, "nb_modelView", kIdentity);
        SetMatrix(at.modelViewProj, "nb_modelViewProj", kIdentity);
    }
    SetMatrix(at.billboard, "nb_billboard", billboardMatrix ? billboardMatrix->Get() : kIdentity);
    SetMatrix(at.basis, "nb_basis", useCameraBasis && camera ? camera->GetBasis4x4() : kIdentity);

    // The context needs no null check here, since a null one yields no renderer and has already
    // returned above.
    BillboardRenderingParameters* parameters = context->GetBillboardRenderingParameters();
    const BillboardRenderingParameters defaults;
    const BillboardRenderingParameters& p = parameters ? *parameters : defaults;
    const double flip = renderer->GetIsDirectX() ? -1.0 : 1.0;
    // On Direct3D with fog density 0.002 and premultiplied alpha this is (-1, 0.002, -1, 1).
    SetVector(at.flipTCoordsAndFogDensity, "nb_flipTCoordsAndFogDensity",
              Vector4(flip, p.GetFogDensity(), flip, p.GetPremultipliedAlpha() ? 1.0 : 0.0));
    const Color& fog = p.GetFogColor();
    SetVector(at.fogColor, "nb_fogColor", Vector4(fog.r, fog.g, fog.b, 1.0));
    // Both times go from milliseconds to seconds: a fade start of 2500 and a timer of 4000 become
    // 2.5 and 4.
    SetVector(at.fade, "nb_fade", Vector4(fade, p.GetFogColorBoost(), p.GetFadeStartTime() * 0.001, timeMs * 0.001));
    // On other renderers forceDepth has no effect. With a depth range of 0 to 1, forcing sends (1,
    // 1, 0, 1).
    if (renderer->GetIsVulkan()) {
        float nearDepth = 0, farDepth = 1;
        renderer->GetDepthRange(nearDepth, farDepth);
        SetVector(at.forceDepth, "nb_forceDepth",
                  forceDepth ? Vector4(1.0, farDepth, 0.0, 1.0) : Vector4(0.0, 0.0, 0.0, 1.0));
    }
    const Vector3 scale = outputScale ? *outputScale : Vector3(1, 1, 1);
    SetVector(at.outputScale, "nb_outputScale", Vector4(scale, 1.0));
    SetVector(at.noSpin, "nb_noSpin",
              Vector4(p.GetSpinEnabled() ? 0.0 : 1.0, p.GetVerticalGradient(), p.GetSoftness(), p.GetFlattening()));
    // The state must be read before fog is switched off, or teardown would always restore it as
    // disabled. The early return above leaves *savedFog unwritten, so callers should initialise
    // it.
    if (savedFog)
        *savedFog = renderer->GetFogEnabled();
    renderer->EnableFog(false);
}

// Returns early under the same conditions as setup, so fog that setup never touched is left alone.
void BillboardShadingUtilities::TeardownBillboardShader(bool savedFog)
{
    Renderer* renderer = GetRenderer();
    if (!program || !renderer)
        return;
    renderer->UnbindShader();
    renderer->EnableFog(savedFog);
}

}  // namespace Nimbara
