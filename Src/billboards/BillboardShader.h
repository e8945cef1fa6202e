// The billboard shader program of a context and the helper that binds it and sets its constants.
//
//     BillboardShader* shader = context->GetBillboardShader();       // made on first use
//     BillboardShadingUtilities utilities(shader->GetShader(), shader->GetConstantLocations(), context);
//     bool savedFog = false;
//     utilities.SetupBillboardShader(fade, &outputScale, true, ms, camera, &matrix, &savedFog, false);
//     utilities.SetShaderColor(color); ... draw ...; utilities.UnsetShaderColor();
//     utilities.TeardownBillboardShader(savedFog);
//
// The program reads the shader encoding of Billboard.h. The plain variant takes its constants from
// the uniform block; the instanced variant ("BILLBOARD_SHADER_INSTANCED") reads per-draw records of
// BillboardIndirectParameters from a storage buffer at binding 0 and resident texture addresses from
// a uniform buffer at binding 1. A program that did not load makes every constant and binding step
// a no-op.
//
// Threads: used by the thread that draws its context.
#pragma once

#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

#include "shaders/ShaderConstantLocations.h"
#include "shaders/ShaderSet.h"

namespace Nimbara {

class BillboardMatrix;
class Camera;
class Matrix4;
class Vector4;

class BillboardShader : public ShaderSet
{
public:
    // Loads "Shaders/Billboard.cg" (with the define "BILLBOARD_SHADER_INSTANCED" when `instanced`),
    // looks up its constant locations on renderers that address constants by location, and takes
    // "billboard-fog-color-boost" (float, when present) into the context's billboard rendering
    // parameters.
    BillboardShader(ThreadCameraStreamData* context, bool instanced);
    // Deletes the program and the locations.
    ~BillboardShader() override;

    // Null when the program did not load.
    void* GetShader() const { return program; }
    // Null unless the renderer addresses constants by location.
    BillboardShaderConstantLocations* GetConstantLocations() const { return locations; }
    bool IsInstanced() const { return instanced; }

    static constexpr const char* kFile = "Shaders/Billboard.cg";
    static constexpr const char* kInstancedDefine = "BILLBOARD_SHADER_INSTANCED";

private:
    void* program = nullptr;
    BillboardShaderConstantLocations* locations = nullptr;
    bool instanced = false;
};

class BillboardShadingUtilities : public MemObject
{
public:
    // `program` may be null (then nothing is done); `constantLocations` null sets constants by name.
    BillboardShadingUtilities(void* program, BillboardShaderConstantLocations* constantLocations,
                              ThreadCameraStreamData* context);
    virtual ~BillboardShadingUtilities() = default;
    BillboardShadingUtilities(const BillboardShadingUtilities&) = delete;
    BillboardShadingUtilities& operator=(const BillboardShadingUtilities&) = delete;

    // Binds the program and sets every constant: modelview and modelview-projection of the camera,
    // the billboard matrix, the camera basis (identity unless useCameraBasis), flip and fog density,
    // fog colour, fade (fade 0..1, fog colour boost, fade start s, timeMs / 1000 s), force depth
    // (Vulkan only), output scale (null: 1, 1, 1) and the spin, gradient, softness and flattening
    // options. `*savedFog` receives the renderer's fog state and fog is switched off.
    void SetupBillboardShader(double fade, const Vector3* outputScale, bool useCameraBasis, unsigned int timeMs,
                              Camera* camera, const BillboardMatrix* billboardMatrix, bool* savedFog, bool forceDepth);
    // nb_billboardColor = colour.
    void SetShaderColor(const Color& color);
    // nb_billboardColor = the forced constant colour, or (1, 1, 1, 0) (alpha 0: use the vertex colour).
    void UnsetShaderColor();
    // Unbinds the program and restores the fog state.
    void TeardownBillboardShader(bool savedFog);

    // The nb_billboardColor value when no colour is set: the forced constant colour, or (1, 1, 1, 0).
    static Color GetUnsetColor(ThreadCameraStreamData* context);

    // One constant: at `location` when the utilities have constant locations, else by `name`.
    // Matrices are the library's row-major ones (float form: 16 floats in the same order).
    void SetMatrix(int location, const char* name, const Matrix4& matrix);
    void SetMatrixFloats(int location, const char* name, const float* values);
    void SetVector(int location, const char* name, const Vector4& vector);
    // The locations to pass to the setters: the record's, or all -1 without one.
    const BillboardShaderConstantLocations& GetLocations() const;

private:
    Renderer* GetRenderer() const;

    void* program = nullptr;
    BillboardShaderConstantLocations* locations = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
