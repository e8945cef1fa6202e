// The constant-location records of the shader sets.
//
// On the renderers that address shader constants by location (OpenGL, Vulkan) a shader set looks
// the constants of its shader up once, right after loading it, and keeps their locations in one of
// these records; the drawing code then sets each constant by location. Every location is -1 while
// unknown: on renderers that set constants by name, for a null shader, and for a name the shader
// does not declare. Constant names carry the prefix "nb_"; each record lists its names in the order
// of its fields.
//
// Threads: a record belongs to one context's shader set and is used by that context's thread.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Renderer;

// Sky record, one per sky shader.
struct SkyShaderConstantLocations {
    // True until the locations have been looked up on `shader`.
    bool stale = true;
    // The shader the locations belong to (null until a lookup).
    void* shader = nullptr;
    int XHosekABC = -1, XHosekDEF = -1, XHosekGHI = -1;
    int YHosekABC = -1, YHosekDEF = -1, YHosekGHI = -1;
    int ZHosekABC = -1, ZHosekDEF = -1, ZHosekGHI = -1;
    int HosekRadiances = -1;
    int sunPos = -1, sunPerez = -1, zenithPerez = -1;
    int moonPos = -1, moonPerez = -1, zenithMoonPerez = -1;
    int xPerezABC = -1, xPerezDE = -1, yPerezABC = -1, yPerezDE = -1, YPerezABC = -1, YPerezDE = -1;
    int luminanceScales = -1, kAndLdmax = -1, overcast = -1, fog = -1, outputScale = -1;
    int XYZtoRGB = -1, modelView = -1, modelViewProj = -1;
    // Known on Vulkan only; -1 elsewhere.
    int forceDepth = -1;

    static constexpr int kCount = 31;
    static const char* const kNames[kCount];
    static int SkyShaderConstantLocations::*const kFields[kCount];

    // Looks the locations up on `shader` unless this record already holds them for that shader.
    // Only on renderer types 0, 5 and 7; forceDepth on type 7 alone. Elsewhere the record stays
    // stale with every location -1.
    void Fill(Renderer* renderer, void* newShader);
};

// Stratocumulus record, one per stratocumulus shader.
struct StratocumulusShaderConstantLocations {
    int projectionMatrix = -1, lightColor = -1, lightObjectDirAndConstTerm = -1, lightTexCoords = -1;
    int viewSampleDimensions = -1, lightSampleDimensions = -1, voxelDimensions = -1;
    int lightWorldDirAndExtinction = -1, cameraTexCoords = -1, skyLightColor = -1, originTexCoords = -1;
    int fadeFlag = -1, fogColorAndDensity = -1, multipleScatteringTerm = -1, noiseOffset = -1;
    int extinctionCoefficient = -1, jitter = -1, unitScale = -1, outputScale = -1, roundCenter = -1;

    static constexpr int kCount = 20;
    static const char* const kNames[kCount];
    static int StratocumulusShaderConstantLocations::*const kFields[kCount];
    void Fill(Renderer* renderer, void* shader);
};

// Lens flare record.
struct FlareShaderConstantLocations {
    int modelView = -1, modelViewProj = -1, lightingColor = -1, outputScale = -1;

    static constexpr int kCount = 4;
    static const char* const kNames[kCount];
    static int FlareShaderConstantLocations::*const kFields[kCount];
    void Fill(Renderer* renderer, void* shader);
};

class CirrusShaderConstantLocations : public MemObject
{
public:
    virtual ~CirrusShaderConstantLocations() = default;
    int modelView = -1, modelViewProj = -1, fogColorAndDensity = -1, lightingColor = -1, outputScale = -1;
    int textureOffset = -1, lightDirection = -1, directColor = -1;

    static constexpr int kCount = 8;
    static const char* const kNames[kCount];
    static int CirrusShaderConstantLocations::*const kFields[kCount];
    void Fill(Renderer* renderer, void* shader);
};

class StratusShaderConstants : public MemObject
{
public:
    virtual ~StratusShaderConstants() = default;
    int modelViewProj = -1, modelView = -1, modelPos = -1, cameraPos = -1, lightDirection = -1;
    int layerThicknessAndIsTop = -1, groundColor = -1, outputScale = -1, cloudTint = -1;
    int displacementVectorAndContrast = -1, fadeAndDisplacementFactor = -1, upVectorAndThickness = -1;
    int sunColor = -1, skyColor = -1, invBasis = -1, invBasisLocal = -1, layerSizeAndUnitScale = -1;
    int fogColorAndDensity = -1, extinctionFactor = -1;

    static constexpr int kCount = 19;
    static const char* const kNames[kCount];
    static int StratusShaderConstants::*const kFields[kCount];
    void Fill(Renderer* renderer, void* shader);
};

class StarShaderConstantLocations : public MemObject
{
public:
    virtual ~StarShaderConstantLocations() = default;
    int invBasis = -1, modelView = -1, modelViewProj = -1, equatorialToHorizon = -1, fog = -1;
    int fogDistance = -1, up = -1, outputScale = -1, pointSize = -1, forceDepth = -1;

    static constexpr int kCount = 10;
    static const char* const kNames[kCount];
    static int StarShaderConstantLocations::*const kFields[kCount];
    void Fill(Renderer* renderer, void* shader);
};

// Filled by the billboard shader wrapper.
class BillboardShaderConstantLocations : public MemObject
{
public:
    virtual ~BillboardShaderConstantLocations() = default;
    int modelView = -1, modelViewProj = -1, billboard = -1, basis = -1, flipTCoordsAndFogDensity = -1;
    int fogColor = -1, billboardColor = -1, fade = -1, outputScale = -1, noSpin = -1, forceDepth = -1;

    static constexpr int kCount = 11;
    static const char* const kNames[kCount];
    static int BillboardShaderConstantLocations::*const kFields[kCount];
    void Fill(Renderer* renderer, void* shader);
};

// Particle record, one each for rain, snow and sleet.
struct ParticleShaderConstantLocations {
    // The instanced particle shader of this kind of precipitation (null when not loaded).
    void* shader = nullptr;
    int proj = -1, cameraModelView = -1, rotateTranslate = -1, scale = -1, outputScale = -1;
    int modelViewProj = -1, lightingColor = -1;

    static constexpr int kCount = 7;
    static const char* const kNames[kCount];
    static int ParticleShaderConstantLocations::*const kFields[kCount];
    // Stores the shader and looks the names up on OpenGL (types 0, 5) and Vulkan (7); nothing else
    // on other renderers.
    void Fill(Renderer* renderer, void* newShader);
};

}  // namespace Nimbara
