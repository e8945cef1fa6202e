// The sky: construction, the dome and its drawing.
//
// The dome is a box of six square faces of rows x columns vertices around the viewer. The top and
// bottom faces are flat grids at (nearly) +-half size; each wall has one strip of rows below the
// horizon (from -half size to height 1) and rows - 2 strips from height 1 to half size + 1, so
// that the wall's vertex rows crowd near the horizon, where the sky changes fastest. All faces
// share one index buffer: a triangle strip over the grid with degenerate joins between rows.
#include "Sky.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Vector4.h>

#include <cmath>
#include <iostream>

#include "Glare.h"
#include "GlareManager.h"
#include "LuminanceMapper.h"
#include "SolarIrradiance.h"
#include "Stars.h"
#include "billboards/Billboard.h"
#include "billboards/BillboardBufferProvider.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/Profiler.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "clouds/BillboardRenderingParameters.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ScopedConstantPrep.h"
#include "shaders/SkyShaders.h"

namespace Nimbara {

namespace {

// Nulls the pointer after deleting it, so a second destruction does nothing and later null tests
// stay right.
template <typename T> void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

}  // namespace

double Epsilon()
{
    return 1e-6;
}

// The order of the steps carries dependencies. Settings come before the dome and the billboards,
// which use the sizes, resolution and glow intensities. The glare manager comes before the glares
// and the stars that are handed it, and the ephemeris before the stars. Allocations use nothrow,
// so a part that cannot be made is left null and the other parts are still built.
Sky::Sky(Atmosphere* atmosphere_, ThreadCameraStreamData* context_) : atmosphere(atmosphere_), context(context_)
{
    // 1. Model and light state are zero (member initialisers); spectra, table and ephemeris.
    sunSpectrum = new (std::nothrow) SolarSpectrum();
    moonSpectrum = new (std::nothrow) SolarSpectrum();
    ephemeris = new (std::nothrow) Ephemeris();

    // 2. Settings.
    const double unitScale = Atmosphere::unitScale;
    double boxSizeMetres = 0;
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("sky-box-size"), boxSizeMetres);
    skyBoxSize = boxSizeMetres * unitScale;
    // Rows and columns read the same key, so each face gets as many vertices one way as the other.
    Configuration::GetIntValue(NB_REQUIRED_KEY("sky-box-resolution"), rows);
    Configuration::GetIntValue(NB_REQUIRED_KEY("sky-box-resolution"), columns);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("default-turbidity"), turbidity);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("sun-width-degrees"), sunWidthDegrees);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("moon-width-degrees"), moonWidthDegrees);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("max-skylight-luminance"), maxSkylightLuminance);
    float yOffsetMetres = 0;
    Configuration::GetFloatValue("sky-box-y-offset", yOffsetMetres);
    skyBoxYOffset = static_cast<float>(yOffsetMetres * unitScale);
    Configuration::GetBoolValue("disable-per-cloud-fog", disablePerCloudFog);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("starlight-scale"), starlightScale);
    Configuration::GetDoubleValue("moon-brightness", moonBrightness);
    Configuration::GetDoubleValue("moon-brightness-hdr", moonBrightnessHDR);
    Configuration::GetBoolValue("sky-blend-enable", skyBlendEnable);
    Configuration::GetBoolValue("sun-moon-alpha-blend", sunMoonAlphaBlend);
    Configuration::GetBoolValue("enable-sun-glow", enableSunGlow);
    Configuration::GetBoolValue("enable-moon-glow", enableMoonGlow);
    Configuration::GetDoubleValue("sun-glow-size", sunGlowSize);
    Configuration::GetDoubleValue("moon-glow-size", moonGlowSize);
    Configuration::GetDoubleValue("sun-glow-intensity", sunGlowIntensity);
    Configuration::GetDoubleValue("moon-glow-intensity", moonGlowIntensity);
    Configuration::GetDoubleValue("sun-glow-size-infrared", sunGlowSizeInfrared);
    Configuration::GetBoolValue("force-monochrome-ambient", forceMonochromeAmbient);
    Configuration::GetDoubleValue("daylight-moon-dimming", daylightMoonDimming);
    halfSize = skyBoxSize * 0.5;
    // The angle at which the box's vertical offset is seen from the centre of the box across half
    // its size. An offset of 100 at a half size of 1000 gives about 0.0997 radians.
    boxOffsetAngle = std::atan2(static_cast<double>(skyBoxYOffset), halfSize);
    // A gamma of 0 or less (or not a number) has no exponent: the exponent stays 0.45.
    double gamma = 0;
    // A configured gamma of 2.2 gives an exponent of about 0.4545. The comparison is false for a
    // NaN as well as for 0 and negative values.
    if (Configuration::GetDoubleValue("sky-box-gamma-preetham", gamma) && gamma > 0)
        gammaExponentPreetham = 1.0 / gamma;
    gamma = 0;
    if (Configuration::GetDoubleValue("sky-box-gamma-hosek", gamma) && gamma > 0)
        gammaExponentHosekWilkie = 1.0 / gamma;
    Configuration::GetBoolValue("draw-sun-below-horizon", drawSunBelowHorizon);
    Configuration::GetBoolValue("scatter-sun-color", scatterSunColor);
    Configuration::GetBoolValue("scatter-moon-color", scatterMoonColor);
    Configuration::GetBoolValue("enable-renderer-object-names", enableRendererObjectNames);

    // 3 to 5. The dome. The half-row step divides by rows - 2, so fewer than three rows make no
    // dome: the sky then draws stars, sun and moon only. Above kMaxResolution the vertex and index
    // counts (and their memory, 48 bytes a vertex) would pass what the int counts hold.
    constexpr int kMaxResolution = 4096;
    // At the upper limit a face has 4096 * 4096 = 16,777,216 vertices, or 805,306,368 bytes at 48
    // each, which still fits a signed 32-bit int. The index count there is 33,554,428.
    if (rows < 3 || columns < 3 || rows > kMaxResolution || columns > kMaxResolution) {
        std::cerr << "Sky: sky-box-resolution must be at least 3 and at most " << kMaxResolution << " (it is " << rows
                  << "); no sky box is drawn" << std::endl;
        // The buffers are not built on this path, and Draw skips the strips when it finds no index
        // buffer.
        rows = columns = 0;
    } else {
        // With a box size of 120 and a resolution of 5, the row and column steps are 30, while the
        // half-row step is 60 / 3 = 20, because one of the four wall strips is spent below the
        // horizon.
        rowStep = skyBoxSize / (rows - 1);
        halfRowStep = halfSize / (rows - 2);
        columnStep = skyBoxSize / (columns - 1);
        // Each of the rows - 1 strips takes 2 * columns indices plus 2 for the join to the next,
        // and the last strip has no join. With 5 rows and columns that is 12 * 4 - 2 = 46.
        // BuildIndexBuffer must append exactly this many, as Draw passes the same count.
        indexCount = (2 * columns + 2) * (rows - 1) - 2;
        BuildIndexBuffer();
        BuildFaces();
    }

    // 6. Billboards.
    Configuration::GetBoolValue(NB_REQUIRED_KEY("sky-simple-shader"), skySimpleShader);
    CreateBillboards();

    // 7. Glares.
    if (atmosphere)
        glareManager = new (std::nothrow) GlareManager(atmosphere, atmosphere->GetRandomNumberGenerator(), context);
    // Has to follow the creation of the glare manager, without which no glares are made.
    CreateGlares();

    // 8. Twilight table, horizon average, stars.
    InitTwilightZenithLuminanceLookup();
    Configuration::GetDoubleValue("average-horizon-color-fov", averageHorizonColorFov);
    Configuration::GetIntValue("average-horizon-color-num-samples", averageHorizonColorNumSamples);
    if (context && ephemeris)
        stars = new (std::nothrow) Stars(ephemeris, glareManager, context->GetBillboardShader() != nullptr,
                                         context->GetBillboardBufferProvider(), context);

    // 9. Sky shaders and luminance scales.
    if (context)
        context->GetSkyShaders(skySimpleShader);
    Configuration::GetDoubleValue("sun-luminance-scale", sunLuminanceScale);
    Configuration::GetDoubleValue("moon-luminance-scale", moonLuminanceScale);
    Configuration::GetBoolValue("moon-monochromatic", moonMonochromatic);
}

// Users are deleted before what they were handed: the stars before the glare manager and the
// ephemeris, and the glares before their manager.
Sky::~Sky()
{
    DestroyDome();
    DeleteAndClear(stars);
    DeleteAndClear(sunBillboard);
    DeleteAndClear(sunGlowBillboard);
    DeleteAndClear(moonGlowBillboard);
    for (Billboard*& moon : moonBillboards)
        DeleteAndClear(moon);
    DestroyGlares();
    DeleteAndClear(glareManager);
    DeleteAndClear(ephemeris);
    twilightZenithLuminance.clear();
    DeleteAndClear(sunSpectrum);
    DeleteAndClear(moonSpectrum);
}

// Zigzags between row strip and row strip + 1, so the vertices must be numbered row by row as
// BuildFaces stores them. For 3 rows and 3 columns the indices are 0 3 1 4 2 5, the join 5 3, then
// 3 6 4 7 5 8: 14 in all, matching indexCount.
void Sky::BuildIndexBuffer()
{
    BufferUsage usage;
    usage.createNow = true;
    indexBuffer = new (std::nothrow)
        IndexBuffer(indexCount, enableRendererObjectNames ? "Sky::IndexBuffer" : nullptr, context, usage);
    if (!indexBuffer || !indexBuffer->LockBuffer())
        return;
    unsigned int* indices = indexBuffer->GetIndices();
    if (indices) {
        const int vertexCount = rows * columns;
        int idx = 0;
        bool reportedVertex = false, reportedIndex = false;
        // Appends one index when both it and its slot are in range; reports each kind of
        // violation once and writes nothing out of range.
        auto append = [&](int value) {
            if (value >= vertexCount) {
                if (!reportedVertex)
                    std::cout << "((strip + 1) * cols < nVerts)==false" << std::endl;
                reportedVertex = true;
                return;
            }
            if (idx >= indexCount) {
                if (!reportedIndex)
                    std::cout << "idx >= nIndices" << std::endl;
                reportedIndex = true;
                return;
            }
            indices[idx++] = static_cast<unsigned int>(value);
        };
        for (int strip = 0; strip < rows - 1; ++strip) {
            for (int c = 0; c < columns; ++c) {
                append(strip * columns + c);
                append((strip + 1) * columns + c);
            }
            // The join repeats the last vertex of this strip and the first of the next. The
            // triangles across it, such as 2 5 5, 5 5 3, 5 3 3 and 3 3 6, each hold a vertex twice
            // and so have no area. After the last strip there is nothing to join.
            if (strip < rows - 2) {
                append((strip + 1) * columns + columns - 1);
                append((strip + 1) * columns);
            }
        }
    }
    indexBuffer->UnlockBuffer();
}

// Fills two copies of each face: facePositions, without the vertical offset, and the vertex
// buffer, with it. A face whose memory or buffer cannot be had is skipped and the others are still
// built.
void Sky::BuildFaces()
{
    const int vertexCount = rows * columns;
    BufferUsage usage;
    usage.createNow = true;
    const double h = halfSize;
    for (int face = 0; face < 6; ++face) {
        facePositions[face] = static_cast<float*>(Allocator::Current()->alloc(sizeof(float) * 3 * vertexCount));
        faces[face] = new (std::nothrow)
            VertexBuffer(vertexCount, enableRendererObjectNames ? "Sky::VertexBuffer" : nullptr, context, usage);
        if (!facePositions[face] || !faces[face])
            continue;
        float* positions = facePositions[face];
        for (int k = 0; k < rows; ++k) {
            // With half size 60 and a half-row step of 20, the five wall rows stand at -60, 1, 21,
            // 41 and 61. The k - 1 makes the second row the first one above the horizon.
            const double wall = k == 0 ? -h : (k - 1) * halfRowStep + 1.0;
            for (int i = 0; i < columns; ++i) {
                const double a = i * columnStep - h;
                double x = 0, y = 0, z = 0;
                switch (face) {
                case 0:
                    // This is the height of the walls' second-last row, 60 - 20 + 1 = 41 in an
                    // example with half size 60 and step 20. The walls thus rise one step past the
                    // top face, leaving no gap where they meet.
                    x = a, y = h - halfRowStep + 1.0, z = k * rowStep - h;
                    break;
                case 1:
                    x = a, y = -h, z = k * rowStep - h;
                    break;
                case 2:
                    x = a, y = wall, z = -h;
                    break;
                case 3:
                    x = a, y = wall, z = h;
                    break;
                case 4:
                    x = h, y = wall, z = a;
                    break;
                default:
                    x = -h, y = wall, z = a;
                    break;
                }
                // Row-major order, the numbering the shared index buffer relies on; a change here
                // must be matched in BuildIndexBuffer.
                float* p = positions + 3 * (k * columns + i);
                p[0] = static_cast<float>(x);
                p[1] = static_cast<float>(y);
                p[2] = static_cast<float>(z);
            }
        }
        if (!faces[face]->LockBuffer())
            continue;
        if (Vertex* vertices = faces[face]->GetVertices()) {
            for (int n = 0; n < vertexCount; ++n) {
                const float* p = positions + 3 * n;
                Vertex& v = vertices[n];
                // The offset goes into the drawn vertex only. The direction below is taken from
                // the position without it, so the lift does not alter the elevation stored in u.
                v.SetPosition(p[0], p[1] + skyBoxYOffset, p[2], 1.0f);
                v.SetColor(Color(1, 0, 0, 1));
                const Vector3 direction = Vector3(p[0], p[1], p[2]).Normalized();
                // The y of the unit direction is the sine of the elevation. Vertices at or below
                // the horizon get 1e-10 instead of zero or a negative value, so u stays positive
                // over the entire dome.
                v.u = static_cast<float>(std::max(direction.y, 1e-10));
                v.v = v.s = v.t = 0;
            }
        }
        faces[face]->UnlockBuffer();
    }
}

// The position arrays came from the library's allocator and must go back to it, not to delete. The
// pointers are cleared, so a second call finds nothing to free.
void Sky::DestroyDome()
{
    for (int face = 0; face < 6; ++face) {
        DeleteAndClear(faces[face]);
        if (facePositions[face])
            Allocator::Current()->dealloc(facePositions[face]);
        facePositions[face] = nullptr;
    }
    DeleteAndClear(indexBuffer);
}

// Makes a billboard only where its texture was found, so a missing texture leaves that pointer
// unset by this method.
void Sky::CreateBillboards()
{
    if (!context || !atmosphere)
        return;
    ThreadCameraStreamData* textureSource = context;
    // With shared textures the texture manager is that of the default context, but the vertex
    // allocations below still come from this sky's own context.
    if (atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        textureSource = atmosphere->GetDefaultThreadCameraStreamData();
    TextureManager* textures = textureSource->GetTextureManager();
    BillboardBufferProvider* provider = context->GetBillboardBufferProvider();
    if (!textures || !provider)
        return;
    const bool shaderMode = context->GetBillboardShader() != nullptr;
    auto make = [&](const Color& color) -> Billboard* {
        Billboard* billboard = new (std::nothrow) Billboard();
        if (!billboard)
            return nullptr;
        BillboardVertexAllocation allocation;
        provider->CreateObject(allocation);
        billboard->Initialize(1e-6f, 1e-6f, 0, shaderMode, allocation);
        billboard->SetColor(color);
        return billboard;
    };
    sunTexture = textures->GetSunTexture();
    if (sunTexture)
        sunBillboard = make(Color(1, 1, 1, 1));
    glowTexture = textures->GetRadialGlowTexture();
    if (glowTexture) {
        // The glow's strength is carried by the billboard colour: an intensity of 0.5 gives a grey
        // of 0.5 with alpha 1. The intensities must therefore have been read before this point.
        const float g = static_cast<float>(sunGlowIntensity);
        sunGlowBillboard = make(Color(g, g, g, 1));
        const float m = static_cast<float>(moonGlowIntensity);
        moonGlowBillboard = make(Color(m, m, m, 1));
    }
    for (int day = 0; day < kMoonDays; ++day) {
        moonTextures[day] = textures->GetMoonTexture(day);
        if (moonTextures[day])
            moonBillboards[day] = make(Color(1, 1, 1, 1));
    }
}

// The two switches are read before the early return, so they hold the configured values even when
// no glare can be made. Existing glares are overwritten, not deleted, so DestroyGlares has to run
// before any further call.
void Sky::CreateGlares()
{
    Configuration::GetBoolValue("disable-sun-glare", disableSunGlare);
    Configuration::GetBoolValue("disable-moon-glare", disableMoonGlare);
    BillboardBufferProvider* provider = context ? context->GetBillboardBufferProvider() : nullptr;
    if (!glareManager || !provider)
        return;
    const bool shaderMode = context->GetBillboardShader() != nullptr;
    auto make = [&]() -> Glare* {
        BillboardVertexAllocation allocation;
        provider->CreateObject(allocation);
        return new (std::nothrow) Glare(glareManager, shaderMode, allocation, context);
    };
    if (!disableSunGlare)
        sunGlare = make();
    if (!disableMoonGlare)
        moonGlare = make();
}

void Sky::DestroyGlares()
{
    DeleteAndClear(sunGlare);
    DeleteAndClear(moonGlare);
}

// Clears lightingChanged and then tests it after the sun and moon steps, so only a change seen
// during this update recomputes the coefficients of both sky models. The later steps run on every
// update. The coefficients have to be current before UpdateNormalisers, because a normaliser is
// the Perez function evaluated with them.
void Sky::Update(double altitude)
{
    lightingChanged = false;
    ComputeSun(altitude);
    ComputeMoon(altitude);
    if (lightingChanged) {
        UpdatePerezCoefficients();
        UpdateHosekWilkieCoefficients();
    }
    UpdateZenith(altitude);
    UpdateNormalisers();
    ComputeLogAvg();
    ComputeToneMappedSkyLight();
}

void Sky::SetConstant(Renderer* renderer, void* shader, int location, const char* name, const Vector4& value)
{
    renderer->SetConstant(shader, location, name, value);
}

void Sky::SetConstant(Renderer* renderer, void* shader, int location, const char* name, const Matrix4& value)
{
    renderer->SetConstant(shader, location, name, value);
}

// Returns true on every path, also when there is no renderer or camera and nothing is drawn. The
// random number generator is not used.
bool Sky::Draw(const SkyDrawingParameters& parameters, RandomNumberGenerator*, unsigned long milliseconds,
               Camera* camera)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !camera)
        return true;
    // Stored before the pass test, so these members and the mapper's switch follow the parameters
    // even on passes that draw nothing.
    infraRed = parameters.infraRed;
    fogEnabled = parameters.fogEnabled;
    horizonOffset = parameters.horizonOffset;
    const bool toneMappingOff = GetToneMappingOff();
    if (LuminanceMapper* mapper = context->GetLuminanceMapper())
        mapper->disableToneMapping = toneMappingOff;
    Timer timer("Draw sky");

    // 2. Only the first pass draws.
    if (parameters.pass != 0)
        return true;

    // 3. Constants of the dome's colours.
    SkyShaders* shaders = context->GetSkyShaders(skySimpleShader);
    void* shader = shaders ? shaders->GetShader(skyModel, toneMappingOff) : nullptr;
    // Fetched with the same sky model and tone-mapping flag as the shader, since the locations are
    // only good for the variant they belong to.
    SkyShaderConstantLocations* locations = shaders ? shaders->GetConstantLocations(skyModel, toneMappingOff) : nullptr;
    if (parameters.drawSky) {
        if (shader)
            renderer->IncrementConstantBuffersOffset(shader);
        UpdateVertices(parameters.outputScale);
    }

    // 4. Render state.
    const bool fogWasOn = renderer->GetFogEnabled();
    renderer->EnableFog(false);
    float savedNear = 0, savedFar = 1;
    float forceDepthValue = 0;
    // With clearDepth the depth test is off and the sky covers whatever is there. Otherwise the
    // depth range is squeezed to its far end, so the sky fails the test behind geometry that is
    // already drawn. Depth writes are off in both cases, so the sky leaves the depth buffer as it
    // was.
    if (parameters.clearDepth) {
        renderer->EnableDepthReads(false);
        forceDepthValue = 0;
    } else {
        // When the renderer cannot tell its range, 0 .. 1 is assumed, and that is also what the
        // end of the method restores.
        if (!renderer->GetDepthRange(savedNear, savedFar)) {
            savedNear = 0;
            savedFar = 1;
        }
        renderer->SetDepthRange(savedFar, savedFar);
        renderer->EnableDepthReads(true);
        forceDepthValue = 1;
    }
    const bool forceDepth = !parameters.clearDepth;
    renderer->EnableDepthWrites(false);
    renderer->EnableBackfaceCulling(false);
    renderer->EnableTexture2D(false);
    renderer->EnableLighting(false);
    if (skyBlendEnable)
        renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA);
    else
        renderer->DisableBlending();
    renderer->DisableTexture(0);
    renderer->DisableTexture(1);

    // 5. The dome's modelview: the camera's rotation, the box lifted by the horizon offset, and
    // scaled to the asked dimension.
    const double dimension = parameters.skyBoxDimension > 0 ? parameters.skyBoxDimension : skyBoxSize;
    Matrix4 view = camera->GetModelviewMatrix();
    // Dropping the translation keeps the dome centred on the viewer wherever the camera moves. The
    // lift is the height seen at the angle horizonOffset across half the box: 0.01 radians at a
    // dimension of 20000 gives about 100.
    view(0, 3) = 0;
    view(1, 3) = std::tan(horizonOffset) * dimension * 0.5;
    view(2, 3) = 0;
    view(3, 3) = 1;
    if (parameters.skyBoxDimension > 0 && skyBoxSize > 0) {
        Matrix4 scale;
        const double s = parameters.skyBoxDimension / skyBoxSize;
        scale(0, 0) = scale(1, 1) = scale(2, 2) = s;
        // Multiplying on the right scales the vertices before the view is applied and leaves the
        // translation column alone. That is why the lift above is computed from the asked
        // dimension and not from skyBoxSize. A dimension of 20000 over a box of 40000 scales by
        // 0.5.
        view = view * scale;
    }
    // Kept before the camera's inverse basis is applied. Geocentric stars, sun and moon use this
    // matrix, while the dome uses the one with the basis.
    const Matrix4 geocentricView = view;
    view = view * camera->GetInverseBasis4x4();

    // 6. Billboard orientation and the dome's matrices.
    BillboardMatrix billboardMatrix(camera);
    if (!parameters.geocentric)
        billboardMatrix.Override(camera->GetBasis4x4() * camera->GetBillboardMatrix());
    const Matrix4 viewProjection = camera->GetProjectionMatrix() * view;
    renderer->SetModelviewMatrix(view);

    // 7. Matrix constants of the sky shader.
    if (shader && locations) {
        // The scope ends before the dome is drawn, so all its constants are set while the guard is
        // alive.
        ScopedConstantPrep prep(renderer, shader, true);
        SetConstant(renderer, shader, locations->modelView, "nb_modelView", view);
        SetConstant(renderer, shader, locations->modelViewProj, "nb_modelViewProj", viewProjection);
        if (renderer->GetIsVulkan())
            SetConstant(renderer, shader, locations->forceDepth, "nb_forceDepth",
                        Vector4(forceDepthValue, savedFar, 0, 1));
    }

    // 8. The dome.
    if (parameters.drawSky) {
        // In infrared the dome is replaced by a black clear, and the sun is still drawn over it
        // further down.
        if (parameters.infraRed) {
            renderer->ClearScreen(Color(0, 0, 0, 1));
        } else if (indexBuffer) {
            if (shader)
                renderer->BindShader(shader);
            // All six faces are drawn with the one index buffer, which works because they have the
            // same grid. A face that could not be created is left out.
            for (VertexBuffer* face : faces)
                if (face)
                    renderer->DrawStrip(face->GetHandle(), indexBuffer->GetHandle(), 0, indexCount, face->GetCount(),
                                        true, true);
            if (shader)
                renderer->UnbindShader();
        }
    }

    // 9. Billboards of the sky are not fogged.
    BillboardRenderingParameters* billboardParameters = context->GetBillboardRenderingParameters();
    const double savedFogDensity = billboardParameters ? billboardParameters->GetFogDensity() : 0;
    // So small a density makes fog negligible for the sky's billboards; the saved value returns at
    // the end of the method.
    if (billboardParameters)
        billboardParameters->SetFogDensity(1e-9);
    if (parameters.geocentric)
        renderer->SetModelviewMatrix(geocentricView);

    // 10. Stars, once the sunlit sky has faded.
    if (stars && zenithYs < 0.01 && !(overcast && overcastAmount > 0) && !parameters.infraRed) {
        // Records that the sky is dark and clear enough for stars. It is set even when drawStars
        // is false and nothing is drawn, so it does not mean that stars are on the screen.
        starsDrawn = true;
        if (parameters.drawStars) {
            // A temporary camera carries the sky's translation-free matrix, so the stars stay
            // centred on the viewer and the caller's camera is left unchanged.
            Camera starCamera(camera->GetIsRightHanded());
            starCamera.SetModelviewMatrix(parameters.geocentric ? geocentricView : view);
            starCamera.SetProjectionMatrix(camera->GetProjectionMatrix());
            starCamera.SetUpVector(camera->GetUpVector());
            starCamera.SetRightVector(camera->GetRightVector());
            Color fogColor;
            double fogDensity = 0, fogDistance = 0;
            GetFog(fogColor, fogDensity, fogDistance);
            stars->Draw(fogColor, fogDensity * densityFactor, fogDistance * densityFactor, parameters.geocentric,
                        parameters.lightPollution, &parameters.outputScale, static_cast<unsigned>(milliseconds),
                        &starCamera, &billboardMatrix, context, forceDepth);
        }
    } else {
        starsDrawn = false;
    }

    // 11. Sun and moon.
    if (parameters.drawSunAndMoon) {
        // The result is source squared plus what is already there: a source of 0.5 over 0.2 gives
        // 0.45. Black parts of a texture add nothing, so they do not show as a dark square.
        renderer->EnableBlending(BlendFactor::SRC_COLOR, BlendFactor::ONE);
        Camera bodyCamera(camera->GetIsRightHanded());
        bodyCamera.SetModelviewMatrix(parameters.geocentric ? geocentricView : view);
        bodyCamera.SetProjectionMatrix(camera->GetProjectionMatrix());
        DrawSun(parameters.geocentric, parameters.infraRed, parameters.outputScale, milliseconds, &bodyCamera,
                billboardMatrix, forceDepth);
        if (!parameters.infraRed) {
            // Set again so that the moon starts from the additive blend whatever state DrawSun
            // leaves behind.
            renderer->EnableBlending(BlendFactor::SRC_COLOR, BlendFactor::ONE);
            DrawMoon(parameters.geocentric, parameters.outputScale, milliseconds, camera, &bodyCamera, billboardMatrix,
                     forceDepth);
        }
    }

    // 12. Restore.
    renderer->SetModelviewMatrix(view);
    if (billboardParameters)
        billboardParameters->SetFogDensity(savedFogDensity);
    // Mirrors the two branches of the depth setup: clearDepth only turned depth reads off, and the
    // other branch only narrowed the range while leaving reads on.
    if (parameters.clearDepth)
        renderer->EnableDepthReads(true);
    else
        renderer->SetDepthRange(savedNear, savedFar);
    renderer->EnableDepthWrites(true);
    renderer->EnableLighting(false);
    // Brings back the camera's full matrix, translation included, for whatever is drawn after the
    // sky. Back-face culling is not turned on again here, so later drawing has to set the state it
    // needs.
    renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
    renderer->SetProjectionMatrix(camera->GetProjectionMatrix());
    if (fogWasOn)
        renderer->EnableFog(true);
    return true;
}

// With HDR enabled the configuration key is not consulted and tone mapping is off regardless. The
// context is used without a test, so callers must have checked it: Draw does so through the
// renderer, GetCurrentSkyShader through the shaders.
bool Sky::GetToneMappingOff() const
{
    bool off = false;
    if (context->GetHDREnabled())
        off = true;
    else
        Configuration::GetBoolValue("disable-tone-mapping", off);
    return off;
}

// Makes the same choice as Draw, from the simple-shader switch, the sky model and the tone-mapping
// flag, so both name the same shader while those stay unchanged. Null without a context or
// shaders.
void* Sky::GetCurrentSkyShader() const
{
    SkyShaders* shaders = context ? context->GetSkyShaders(skySimpleShader) : nullptr;
    return shaders ? shaders->GetShader(skyModel, GetToneMappingOff()) : nullptr;
}

Matrix3 Sky::GetHorizonToEquatorialMatrix() const
{
    return ephemeris ? ephemeris->GetHorizonToEquatorial() : Matrix3();
}

Matrix3 Sky::GetHorizonToGeographicMatrix() const
{
    return ephemeris ? ephemeris->GetHorizonToGeographic() : Matrix3();
}

}  // namespace Nimbara
