/*
 * Turns a shader's constant names into integer locations and stores them in the fields of a
 * record. Each record type has two parallel tables, kNames with the strings and kFields with
 * pointers to members, and its Fill hands both to the LookUp template, which asks the renderer for
 * one location per name. The tables belong to the type, so its records share them, while the
 * locations belong to each record. The sky and particle records also keep the shader handle and
 * check SupportsConstantLocations themselves; the other six leave that check to their caller.
 */
#include "ShaderConstantLocations.h"

#include "renderer/Renderer.h"

namespace Nimbara {

namespace {

// Looks each name up on `shader` into the matching field of `record`; nothing for a null renderer or
// shader, so every location then stays as it is (-1 for a fresh record).
template <typename Record>
void LookUp(Renderer* renderer, void* shader, Record& record, const char* const* names, int Record::*const* fields,
            int count)
{
    // A shader that failed to load arrives here as null, since SingleShaderSet and SkyShaders call
    // Fill without testing the handle. This test is what keeps GetConstantLocation from being
    // called with it.
    if (!renderer || !shader)
        return;
    // The subscript binds tighter than .*, so fields[i] picks the member pointer first and
    // record.* then gives the int to write. For the flare record and i = 3, the location of
    // nb_outputScale goes into outputScale. The loop trusts count, which must not exceed the
    // length of either table.
    for (int i = 0; i < count; ++i)
        record.*fields[i] = renderer->GetConstantLocation(shader, names[i]);
}

}  // namespace

// Entry i pairs with entry i of kFields by position alone: swap two names here and the code still
// compiles, but their locations land in each other's fields. Case matters, as nb_yPerezABC (entry
// 18) and nb_YPerezABC (entry 20) are different constants. nb_forceDepth must stay last, at entry
// 30, because Fill leaves it out by shortening the count; a new name goes before it, with its
// field at the same place in kFields.
const char* const SkyShaderConstantLocations::kNames[SkyShaderConstantLocations::kCount] = {
    "nb_XHosekABC",   "nb_XHosekDEF", "nb_XHosekGHI",   "nb_YHosekABC",       "nb_YHosekDEF",       "nb_YHosekGHI",
    "nb_ZHosekABC",   "nb_ZHosekDEF", "nb_ZHosekGHI",   "nb_HosekRadiances",  "nb_sunPos",          "nb_sunPerez",
    "nb_zenithPerez", "nb_moonPos",   "nb_moonPerez",   "nb_zenithMoonPerez", "nb_xPerezABC",       "nb_xPerezDE",
    "nb_yPerezABC",   "nb_yPerezDE",  "nb_YPerezABC",   "nb_YPerezDE",        "nb_luminanceScales", "nb_kAndLdmax",
    "nb_overcast",    "nb_fog",       "nb_outputScale", "nb_XYZtoRGB",        "nb_modelView",       "nb_modelViewProj",
    "nb_forceDepth"};
// A pointer to member is tied to no object, so this one table serves the four sky records of
// SkyShaders; LookUp joins each entry with the record it is filling. The element type admits int
// fields only, which keeps stale and shader out of the table.
int SkyShaderConstantLocations::*const SkyShaderConstantLocations::kFields[SkyShaderConstantLocations::kCount] = {
    &SkyShaderConstantLocations::XHosekABC,       &SkyShaderConstantLocations::XHosekDEF,
    &SkyShaderConstantLocations::XHosekGHI,       &SkyShaderConstantLocations::YHosekABC,
    &SkyShaderConstantLocations::YHosekDEF,       &SkyShaderConstantLocations::YHosekGHI,
    &SkyShaderConstantLocations::ZHosekABC,       &SkyShaderConstantLocations::ZHosekDEF,
    &SkyShaderConstantLocations::ZHosekGHI,       &SkyShaderConstantLocations::HosekRadiances,
    &SkyShaderConstantLocations::sunPos,          &SkyShaderConstantLocations::sunPerez,
    &SkyShaderConstantLocations::zenithPerez,     &SkyShaderConstantLocations::moonPos,
    &SkyShaderConstantLocations::moonPerez,       &SkyShaderConstantLocations::zenithMoonPerez,
    &SkyShaderConstantLocations::xPerezABC,       &SkyShaderConstantLocations::xPerezDE,
    &SkyShaderConstantLocations::yPerezABC,       &SkyShaderConstantLocations::yPerezDE,
    &SkyShaderConstantLocations::YPerezABC,       &SkyShaderConstantLocations::YPerezDE,
    &SkyShaderConstantLocations::luminanceScales, &SkyShaderConstantLocations::kAndLdmax,
    &SkyShaderConstantLocations::overcast,        &SkyShaderConstantLocations::fog,
    &SkyShaderConstantLocations::outputScale,     &SkyShaderConstantLocations::XYZtoRGB,
    &SkyShaderConstantLocations::modelView,       &SkyShaderConstantLocations::modelViewProj,
    &SkyShaderConstantLocations::forceDepth};
// Ties kCount to a written number: raising it to 32 in the header stops the build here until the
// 31 is raised too, which is the moment to extend both tables.
static_assert(sizeof(SkyShaderConstantLocations::kNames) / sizeof(SkyShaderConstantLocations::kNames[0]) == 31,
              "one name per location");

// Some names differ only in the middle, such as nb_lightObjectDirAndConstTerm (entry 2) and
// nb_lightWorldDirAndExtinction (entry 7), or nb_viewSampleDimensions (4) and
// nb_lightSampleDimensions (5). Compare whole names when lining this table up with kFields.
const char* const StratocumulusShaderConstantLocations::kNames[StratocumulusShaderConstantLocations::kCount] = {
    "nb_projectionMatrix",
    "nb_lightColor",
    "nb_lightObjectDirAndConstTerm",
    "nb_lightTexCoords",
    "nb_viewSampleDimensions",
    "nb_lightSampleDimensions",
    "nb_voxelDimensions",
    "nb_lightWorldDirAndExtinction",
    "nb_cameraTexCoords",
    "nb_skyLightColor",
    "nb_originTexCoords",
    "nb_fadeFlag",
    "nb_fogColorAndDensity",
    "nb_multipleScatteringTerm",
    "nb_noiseOffset",
    "nb_extinctionCoefficient",
    "nb_jitter",
    "nb_unitScale",
    "nb_outputScale",
    "nb_roundCenter"};
// Runs from projectionMatrix at 0 to roundCenter at 19, the order of kNames. A field inserted in
// the middle shifts the later entries, so its name has to be inserted at the same index.
int StratocumulusShaderConstantLocations::*const
    StratocumulusShaderConstantLocations::kFields[StratocumulusShaderConstantLocations::kCount] = {
        &StratocumulusShaderConstantLocations::projectionMatrix,
        &StratocumulusShaderConstantLocations::lightColor,
        &StratocumulusShaderConstantLocations::lightObjectDirAndConstTerm,
        &StratocumulusShaderConstantLocations::lightTexCoords,
        &StratocumulusShaderConstantLocations::viewSampleDimensions,
        &StratocumulusShaderConstantLocations::lightSampleDimensions,
        &StratocumulusShaderConstantLocations::voxelDimensions,
        &StratocumulusShaderConstantLocations::lightWorldDirAndExtinction,
        &StratocumulusShaderConstantLocations::cameraTexCoords,
        &StratocumulusShaderConstantLocations::skyLightColor,
        &StratocumulusShaderConstantLocations::originTexCoords,
        &StratocumulusShaderConstantLocations::fadeFlag,
        &StratocumulusShaderConstantLocations::fogColorAndDensity,
        &StratocumulusShaderConstantLocations::multipleScatteringTerm,
        &StratocumulusShaderConstantLocations::noiseOffset,
        &StratocumulusShaderConstantLocations::extinctionCoefficient,
        &StratocumulusShaderConstantLocations::jitter,
        &StratocumulusShaderConstantLocations::unitScale,
        &StratocumulusShaderConstantLocations::outputScale,
        &StratocumulusShaderConstantLocations::roundCenter};
static_assert(sizeof(StratocumulusShaderConstantLocations::kNames) /
                      sizeof(StratocumulusShaderConstantLocations::kNames[0]) ==
                  20,
              "one name per location");

// Each string has to match the constant's name in the shader, prefix included. A misspelt one
// still compiles and leaves its field at -1, just like a name the shader does not declare.
const char* const FlareShaderConstantLocations::kNames[FlareShaderConstantLocations::kCount] = {
    "nb_modelView", "nb_modelViewProj", "nb_lightingColor", "nb_outputScale"};
int FlareShaderConstantLocations::*const FlareShaderConstantLocations::kFields[FlareShaderConstantLocations::kCount] = {
    &FlareShaderConstantLocations::modelView, &FlareShaderConstantLocations::modelViewProj,
    &FlareShaderConstantLocations::lightingColor, &FlareShaderConstantLocations::outputScale};
static_assert(sizeof(FlareShaderConstantLocations::kNames) / sizeof(FlareShaderConstantLocations::kNames[0]) == 4,
              "one name per location");

// The order is particular to this record: lightingColor is entry 3 here but entry 2 in the flare
// table, because the fog entry comes before it. Entries cannot be carried over from another record
// by index.
const char* const CirrusShaderConstantLocations::kNames[CirrusShaderConstantLocations::kCount] = {
    "nb_modelView",   "nb_modelViewProj", "nb_fogColorAndDensity", "nb_lightingColor",
    "nb_outputScale", "nb_textureOffset", "nb_lightDirection",     "nb_directColor"};
// Member pointers carry their class, so an entry of another record with the same field name, such
// as outputScale of the flare record, does not compile here. A wrong field of this same class does
// compile.
int CirrusShaderConstantLocations::*const
    CirrusShaderConstantLocations::kFields[CirrusShaderConstantLocations::kCount] = {
        &CirrusShaderConstantLocations::modelView,          &CirrusShaderConstantLocations::modelViewProj,
        &CirrusShaderConstantLocations::fogColorAndDensity, &CirrusShaderConstantLocations::lightingColor,
        &CirrusShaderConstantLocations::outputScale,        &CirrusShaderConstantLocations::textureOffset,
        &CirrusShaderConstantLocations::lightDirection,     &CirrusShaderConstantLocations::directColor};
static_assert(sizeof(CirrusShaderConstantLocations::kNames) / sizeof(CirrusShaderConstantLocations::kNames[0]) == 8,
              "one name per location");

// modelViewProj comes before modelView here, the reverse of the flare, cirrus, star and billboard
// tables, and kFields is reversed in the same way. Changing the order in one table only would
// exchange the two matrix locations.
const char* const StratusShaderConstants::kNames[StratusShaderConstants::kCount] = {"nb_modelViewProj",
                                                                                    "nb_modelView",
                                                                                    "nb_modelPos",
                                                                                    "nb_cameraPos",
                                                                                    "nb_lightDirection",
                                                                                    "nb_layerThicknessAndIsTop",
                                                                                    "nb_groundColor",
                                                                                    "nb_outputScale",
                                                                                    "nb_cloudTint",
                                                                                    "nb_displacementVectorAndContrast",
                                                                                    "nb_fadeAndDisplacementFactor",
                                                                                    "nb_upVectorAndThickness",
                                                                                    "nb_sunColor",
                                                                                    "nb_skyColor",
                                                                                    "nb_invBasis",
                                                                                    "nb_invBasisLocal",
                                                                                    "nb_layerSizeAndUnitScale",
                                                                                    "nb_fogColorAndDensity",
                                                                                    "nb_extinctionFactor"};
// invBasis and invBasisLocal are neighbours at entries 14 and 15, as in kNames; exchanging them
// would go unnoticed by the compiler because both are plain int fields.
int StratusShaderConstants::*const StratusShaderConstants::kFields[StratusShaderConstants::kCount] = {
    &StratusShaderConstants::modelViewProj,
    &StratusShaderConstants::modelView,
    &StratusShaderConstants::modelPos,
    &StratusShaderConstants::cameraPos,
    &StratusShaderConstants::lightDirection,
    &StratusShaderConstants::layerThicknessAndIsTop,
    &StratusShaderConstants::groundColor,
    &StratusShaderConstants::outputScale,
    &StratusShaderConstants::cloudTint,
    &StratusShaderConstants::displacementVectorAndContrast,
    &StratusShaderConstants::fadeAndDisplacementFactor,
    &StratusShaderConstants::upVectorAndThickness,
    &StratusShaderConstants::sunColor,
    &StratusShaderConstants::skyColor,
    &StratusShaderConstants::invBasis,
    &StratusShaderConstants::invBasisLocal,
    &StratusShaderConstants::layerSizeAndUnitScale,
    &StratusShaderConstants::fogColorAndDensity,
    &StratusShaderConstants::extinctionFactor};
static_assert(sizeof(StratusShaderConstants::kNames) / sizeof(StratusShaderConstants::kNames[0]) == 19,
              "one name per location");

// nb_forceDepth is last here as well, at entry 9, but its place has no meaning in this table: Fill
// passes the full kCount and never shortens it.
const char* const StarShaderConstantLocations::kNames[StarShaderConstantLocations::kCount] = {
    "nb_invBasis",    "nb_modelView", "nb_modelViewProj", "nb_equatorialToHorizon", "nb_fog",
    "nb_fogDistance", "nb_up",        "nb_outputScale",   "nb_pointSize",           "nb_forceDepth"};
int StarShaderConstantLocations::*const StarShaderConstantLocations::kFields[StarShaderConstantLocations::kCount] = {
    &StarShaderConstantLocations::invBasis,
    &StarShaderConstantLocations::modelView,
    &StarShaderConstantLocations::modelViewProj,
    &StarShaderConstantLocations::equatorialToHorizon,
    &StarShaderConstantLocations::fog,
    &StarShaderConstantLocations::fogDistance,
    &StarShaderConstantLocations::up,
    &StarShaderConstantLocations::outputScale,
    &StarShaderConstantLocations::pointSize,
    &StarShaderConstantLocations::forceDepth};
static_assert(sizeof(StarShaderConstantLocations::kNames) / sizeof(StarShaderConstantLocations::kNames[0]) == 10,
              "one name per location");

// There is no nb_fogColorAndDensity as in the cirrus and stratus tables; the colour has its own
// entry 5, next to nb_flipTCoordsAndFogDensity at entry 4.
const char* const BillboardShaderConstantLocations::kNames[BillboardShaderConstantLocations::kCount] = {
    "nb_modelView", "nb_modelViewProj",  "nb_billboard", "nb_basis",       "nb_flipTCoordsAndFogDensity",
    "nb_fogColor",  "nb_billboardColor", "nb_fade",      "nb_outputScale", "nb_noSpin",
    "nb_forceDepth"};
int BillboardShaderConstantLocations::*const
    BillboardShaderConstantLocations::kFields[BillboardShaderConstantLocations::kCount] = {
        &BillboardShaderConstantLocations::modelView,
        &BillboardShaderConstantLocations::modelViewProj,
        &BillboardShaderConstantLocations::billboard,
        &BillboardShaderConstantLocations::basis,
        &BillboardShaderConstantLocations::flipTCoordsAndFogDensity,
        &BillboardShaderConstantLocations::fogColor,
        &BillboardShaderConstantLocations::billboardColor,
        &BillboardShaderConstantLocations::fade,
        &BillboardShaderConstantLocations::outputScale,
        &BillboardShaderConstantLocations::noSpin,
        &BillboardShaderConstantLocations::forceDepth};
static_assert(sizeof(BillboardShaderConstantLocations::kNames) / sizeof(BillboardShaderConstantLocations::kNames[0]) ==
                  11,
              "one name per location");

// One table for the three records of PrecipitationShaders, so the rain, sleet and snow shaders are
// asked for the same seven names.
const char* const ParticleShaderConstantLocations::kNames[ParticleShaderConstantLocations::kCount] = {
    "nb_proj",        "nb_cameraModelView", "nb_rotateTranslate", "nb_scale",
    "nb_outputScale", "nb_modelViewProj",   "nb_lightingColor"};
int ParticleShaderConstantLocations::*const
    ParticleShaderConstantLocations::kFields[ParticleShaderConstantLocations::kCount] = {
        &ParticleShaderConstantLocations::proj,
        &ParticleShaderConstantLocations::cameraModelView,
        &ParticleShaderConstantLocations::rotateTranslate,
        &ParticleShaderConstantLocations::scale,
        &ParticleShaderConstantLocations::outputScale,
        &ParticleShaderConstantLocations::modelViewProj,
        &ParticleShaderConstantLocations::lightingColor};
static_assert(sizeof(ParticleShaderConstantLocations::kNames) / sizeof(ParticleShaderConstantLocations::kNames[0]) == 7,
              "one name per location");

// A lookup happens once per shader handle. A call with a different handle looks the names up again
// and overwrites the earlier locations.
void SkyShaderConstantLocations::Fill(Renderer* renderer, void* newShader)
{
    // Compared by handle alone and before the renderer is touched, so a repeated call costs no
    // lookup. The stale test is needed because a fresh record has a null shader, and a first call
    // with null would otherwise count as done. Setting stale back to true forces a new lookup on
    // the same handle.
    if (!stale && shader == newShader)
        return;
    // Leaves shader and stale untouched, so a later call with a renderer that supports locations
    // still does the lookup.
    if (!renderer || !renderer->SupportsConstantLocations())
        return;
    // A copy for the comparison above, not ownership: SkyShaders holds the handle in its own
    // member and deletes it from there.
    shader = newShader;
    // The first 30 names everywhere; the depth-forcing constant exists in the Vulkan shaders only.
    const int count = renderer->GetIsVulkan() ? kCount : kCount - 1;
    // With a count of 30 the loop ends after modelViewProj at entry 29, and forceDepth keeps its
    // initial -1; with 31 it reaches entry 30 and fills forceDepth too.
    LookUp(renderer, newShader, *this, kNames, kFields, count);
    // Cleared even when newShader is null and LookUp did nothing. The record then counts as filled
    // for null, and the next call with null returns at once.
    stale = false;
}

// Unlike the sky record, this one neither remembers its shader nor asks SupportsConstantLocations:
// each call with a non-null renderer and shader repeats all 20 lookups. The caller decides
// beforehand whether locations apply, as SingleShaderSet does by testing FillsLocations before it
// calls Fill.
void StratocumulusShaderConstantLocations::Fill(Renderer* renderer, void* shader)
{
    LookUp(renderer, shader, *this, kNames, kFields, kCount);
}

void FlareShaderConstantLocations::Fill(Renderer* renderer, void* shader)
{
    LookUp(renderer, shader, *this, kNames, kFields, kCount);
}

void CirrusShaderConstantLocations::Fill(Renderer* renderer, void* shader)
{
    LookUp(renderer, shader, *this, kNames, kFields, kCount);
}

void StratusShaderConstants::Fill(Renderer* renderer, void* shader)
{
    LookUp(renderer, shader, *this, kNames, kFields, kCount);
}

// Asks for nb_forceDepth whether or not the renderer is Vulkan, where the sky record asks on
// Vulkan only.
void StarShaderConstantLocations::Fill(Renderer* renderer, void* shader)
{
    LookUp(renderer, shader, *this, kNames, kFields, kCount);
}

void BillboardShaderConstantLocations::Fill(Renderer* renderer, void* shader)
{
    LookUp(renderer, shader, *this, kNames, kFields, kCount);
}

// The record is the only holder of the instanced shader's handle: PrecipitationShaders passes the
// result of Load straight in and later deletes it through this shader field. Fill does not delete
// a handle stored before, so it is meant for one call per record.
void ParticleShaderConstantLocations::Fill(Renderer* renderer, void* newShader)
{
    if (!renderer || !renderer->SupportsConstantLocations())
        return;
    // Stored before the lookup and whatever it finds, since the handle is needed for deletion even
    // if no name is declared.
    shader = newShader;
    LookUp(renderer, newShader, *this, kNames, kFields, kCount);
}

}  // namespace Nimbara
