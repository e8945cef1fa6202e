/*
 * Runs a cloud layer that consists of one deck, and bakes the density frames the deck is textured
 * with. Seeding clears the context's clouds, initialises a new deck and remembers it with its
 * context; fog and bounds use the deck only when their context is that one. The frames are
 * computed once from a single image and belong to the layer until it is destroyed. Position tests,
 * fog and overcast all turn a world point into the layer's local basis, where y is height, and
 * compare it with the record's adjusted base altitude and the layer thickness.
 */
#include "clouds/StratusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/StratusCloud.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "shaders/StratusShader.h"
#include "sky/Sky.h"
#include "weather/PrecipitationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <new>

namespace Nimbara {

namespace {

double Clamp(double x, double low, double high)
{
    return x < low ? low : (x > high ? high : x);
}

// The byte of a value 0 .. 1 (truncated; anything outside, or not a number, is limited first).
unsigned char ToByte(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 255;
    return static_cast<unsigned char>(value * 255);
}

// The fallback goes in as the starting value, so it is what comes back when the lookup does not
// write to it.
double GetDouble(const char* key, double fallback)
{
    double value = fallback;
    Configuration::GetDoubleValue(key, value);
    return value;
}

bool GetBool(const char* key, bool fallback)
{
    bool value = fallback;
    Configuration::GetBoolValue(key, value);
    return value;
}

// Frames 1, 5, 6 fade toward the first column, 2, 7, 8 toward the last; 3, 5, 7 toward the first
// row, 4, 6, 8 toward the last.
bool FadesNearX(int f)
{
    return f == 1 || f == 5 || f == 6;
}
bool FadesFarX(int f)
{
    return f == 2 || f == 7 || f == 8;
}
bool FadesNearZ(int f)
{
    return f == 3 || f == 5 || f == 7;
}
bool FadesFarZ(int f)
{
    return f == 4 || f == 6 || f == 8;
}

// The fade factor toward one side: 1 - Clamp(distance into the strip / strip extent, 0, 1)^falloff.
// A strip of no extent fades nothing away (factor 1 outside it).
double EdgeFactor(double towardEdge, double extent, double falloff)
{
    if (!(extent > 0))
        return 1;
    // A point before the strip gives a negative distance, which clamps to 0 and leaves the factor
    // at 1. Halfway into a strip with falloff 4 the factor is 1 - 0.5^4 = 0.9375, so most of the
    // fading happens close to the outer end.
    return 1 - std::pow(Clamp(towardEdge / extent, 0, 1), falloff);
}

}  // namespace

// Texture data ------------------------------------------------------------------------------------------------------

const StratusTextureData::Frame* StratusTextureData::GetFrame(int index) const
{
    if (index < 0 || index >= GetFrameCount())
        return nullptr;
    return &frames[static_cast<size_t>(index)];
}

// Returns a new object that the caller owns, or null for a missing image, bad dimensions or failed
// allocation. Each frame has the size of the source image, which is read as one byte per pixel.
StratusTextureData* StratusTextureData::Build(const unsigned char* image, int width, int height,
                                              const Settings& settings)
{
    if (!image || width <= 0 || height <= 0)
        return nullptr;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Each frame stores two bytes per pixel, so the doubled count must fit in size_t; the second
    // limit caps the image at 2^28 pixels.
    if (pixels > std::numeric_limits<size_t>::max() / 2 || pixels > (size_t(1) << 28))
        return nullptr;
    StratusTextureData* data = new (std::nothrow) StratusTextureData();
    if (!data)
        return nullptr;
    data->width = width;
    data->height = height;
    const int frameCount = settings.infinite ? 1 : 9;
    // A negative density counts as 0, because pow with a fractional exponent would otherwise give
    // NaN.
    const double coverage = std::pow(std::max(0.0, settings.density), settings.coverageExponent);
    const double scud = settings.scudThickness;
    const double T = settings.thickness;
    // The optical thickness is capped, so in a thick deck the second channel is scaled by H while
    // the first is scaled by the full T.
    const double H = std::min(settings.maxOpticalThickness, T);
    const bool solid = settings.density >= 1;
    const double u = settings.edgeU, v = settings.edgeV;
    const double falloff = settings.edgeFalloff;
    try {
        data->frames.resize(static_cast<size_t>(frameCount));
        for (int f = 0; f < frameCount; ++f) {
            Frame& frame = data->frames[static_cast<size_t>(f)];
            frame.density.resize(pixels);
            frame.texels.resize(pixels * 2);
            // Frame 0 is the centre and has no fade; an infinite deck has that frame only.
            const bool fades = !settings.infinite && f != 0;
            // An axis that fades must not repeat, or the opaque side would wrap round next to the
            // faded one. The other axis of an edge strip keeps its default; a corner frame
            // switches off both.
            if (fades && (FadesNearX(f) || FadesFarX(f)))
                frame.repeatX = 0;
            if (fades && (FadesNearZ(f) || FadesFarZ(f)))
                frame.repeatZ = 0;
            for (int i = 0; i < height; ++i) {
                const double ti = height > 1 ? static_cast<double>(i) / (height - 1) : 0;
                for (int j = 0; j < width; ++j) {
                    const size_t index = static_cast<size_t>(i) * static_cast<size_t>(width) + static_cast<size_t>(j);
                    double p = image[index] / 255.0;
                    double e = 1;
                    if (fades) {
                        const double sj = width > 1 ? static_cast<double>(j) / (width - 1) : 0;
                        double ex = 1, ez = 1;
                        // Both directions place their ramp in the last u of the frame, mirrored.
                        // With u = 0.2 the near fade rises from 0 at sj = 0.8 to 1 at sj = 1, and
                        // is 0 before that; the far fade falls from 1 to 0 over the same columns.
                        if (FadesNearX(f))
                            ex = EdgeFactor(1 - sj, u, falloff);
                        else if (FadesFarX(f))
                            ex = EdgeFactor(sj - (1 - u), u, falloff);
                        if (FadesNearZ(f))
                            ez = EdgeFactor(1 - ti, v, falloff);
                        else if (FadesFarZ(f))
                            ez = EdgeFactor(ti - (1 - v), v, falloff);
                        // Corner frames multiply both ramps; edge strips have one of them left at
                        // 1.
                        e = ex * ez;
                    }
                    // Here p becomes the first channel and b the second, while a is the part of p
                    // that is rescaled away at the end.
                    double a = 0, b = p;
                    const double ec = e * coverage;
                    // With full coverage only the scud part of the thickness varies with the
                    // image, and the rest is solid. For T = 800, H = 500, scud = 100 and p = 0.5,
                    // b becomes 450 / 500 = 0.9 and p becomes 750 / 800 = 0.9375.
                    if (ec >= 1) {
                        if (scud < T && T > 0) {
                            // An infinite deck has no fading edges, so the constant solid share
                            // can be taken out and the whole byte range spent on the scud.
                            if (settings.infinite)
                                a = (T - scud) / T;
                            b = H > 0 ? Clamp((H - scud + p * scud) / H, 0, 1) : 1;
                            p = Clamp((T - scud + p * scud) / T, 0, 1);
                        }
                    } else {
                        const double k = 1 - ec;
                        // The fading edge of a solid deck keeps the solid share and subtracts k
                        // from it, so the values join the centre's smoothly as e approaches 1.
                        // Without this case the edge would use the raw image and show a seam
                        // against the centre.
                        if (e < 1 && solid && T > 0) {
                            b = H > 0 ? Clamp((H - scud + p * scud) / H - k, 0, 1) : 0;
                            p = Clamp((T - scud + p * scud) / T - k, 0, 1);
                        } else {
                            // Partial coverage cuts away everything below k and stretches the rest
                            // back to 0 .. 1. With ec = 0.6 and p = 0.7 this gives (0.7 - 0.4) /
                            // 0.6 = 0.5; an ec of 0 leaves the pixel empty instead of dividing by
                            // zero.
                            p = ec > 0 ? std::max(0.0, p - k) / ec : 0;
                            b = p;
                        }
                    }
                    // Undoes the solid share: with exponent 1, T = 800 and scud = 100, a is 0.875
                    // and p = 0.9375 maps back to 0.5. Other exponents can push the result below
                    // 0, which ToByte limits. A scud of 0 makes a equal to 1, and the test avoids
                    // that division.
                    const double shaped = a < 1 ? (std::pow(p, settings.bulgyExponent) - a) / (1 - a) : 0;
                    frame.density[index] = ToByte(shaped);
                    frame.texels[index * 2] = ToByte(shaped);
                    frame.texels[index * 2 + 1] = ToByte(std::pow(b, settings.bulgyExponent));
                }
            }
        }
    } catch (...) {
        // The vectors can throw while growing, so a half-built object is deleted here and the
        // caller sees null.
        delete data;
        return nullptr;
    }
    return data;
}

// The layer --------------------------------------------------------------------------------------------------------

StratusCloudLayer::StratusCloudLayer(Atmosphere* atmosphere) : CloudLayer(atmosphere)
{
    Configuration::GetDoubleValue("stratus-cloud-bulgy-exponent", bulgyExponent);
    SetAlpha(0.95);
}

StratusCloudLayer::~StratusCloudLayer()
{
    delete textureData;
}

// Expects p in the layer's local basis and ignores its height. The borders count as inside, and
// layerPosition[1] is the z coordinate.
bool StratusCloudLayer::InsideRectangle(const Vector3& p, const CloudLayerTcsUserData* record) const
{
    if (GetIsInfinite())
        return true;
    const double cx = record->layerPosition[0], cz = record->layerPosition[1];
    return p.x >= cx - GetBaseWidth() / 2 && p.x <= cx + GetBaseWidth() / 2 && p.z >= cz - GetBaseLength() / 2 &&
           p.z <= cz + GetBaseLength() / 2;
}

void StratusCloudLayer::ClearClouds(ThreadCameraStreamData* context)
{
    CloudLayer::ClearClouds(context);
    // The deck pointer is dropped only when its own context, or no particular one, is cleared;
    // clearing another context must leave it usable.
    if (!context || context == deckContext) {
        deck = nullptr;
        deckContext = nullptr;
    }
}

bool StratusCloudLayer::HasPrecipitationAtPosition(double x, double y, double z, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record || GetPrecipitationIntensities().empty() || !record->enabledInContext)
        return false;
    const Vector3 p = GetLocalBasis(record) * Vector3(x, y, z);
    if (!InsideRectangle(p, record))
        return false;
    // Precipitation counts strictly below the base, so a point inside the deck reports none.
    return p.y < record->adjustedBaseAltitude;
}

bool StratusCloudLayer::IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context, double* depth)
{
    if (depth)
        *depth = 0;
    CloudLayerTcsUserData* record = GetTcsUserData(ResolveContext(context));
    if (!record)
        return false;
    const Vector3 p = GetLocalBasis(record) * Vector3(x, y, z);
    if (!InsideRectangle(p, record))
        return false;
    const double base = record->adjustedBaseAltitude, top = base + GetThickness();
    if (p.y < base || p.y > top)
        return false;
    // Depth is the distance to the nearer of the two surfaces: 100 above the base of a deck 400
    // thick gives 100, and the middle gives 200.
    if (depth)
        *depth = std::min(p.y - base, top - p.y);
    return true;
}

bool StratusCloudLayer::SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    if (!atmosphere.IsInitialized())
        return false;
    ThreadCameraStreamData* resolved = context ? context : atmosphere.GetDefaultThreadCameraStreamData();
    CloudLayerTcsUserData* record = GetTcsUserData(resolved);
    if (!record)
        return false;
    // Immediate mode stays on while the old deck is cleared and the new one built, so each exit
    // after this line has to switch it off again.
    resolved->SetForceImmediate(true);
    ClearClouds(resolved);
    double width = GetBaseWidth(), length = GetBaseLength();
    if (GetIsInfinite()) {
        // An infinite deck still has a finite grid, sized from configuration and scaled to world
        // units.
        width = GetDouble(NB_REQUIRED_KEY("stratus-deck-width"), 200000) * Atmosphere::unitScale;
        length = GetDouble(NB_REQUIRED_KEY("stratus-deck-height"), 200000) * Atmosphere::unitScale;
    }
    RandomNumberGenerator* generator = atmosphere.GetRandomNumberGenerator();
    const double random = generator ? generator->UniformRandomDouble() : 0.5;
    StratusCloud* cloud = new (std::nothrow) StratusCloud(this, random);
    if (!cloud) {
        resolved->SetForceImmediate(false);
        return false;
    }
    const Vector3 local(record->layerPosition[0], GetBaseAltitude(resolved), record->layerPosition[1]);
    Camera* camera = resolved->GetCamera();
    // Multiplying with the vector on the left applies the transposed basis, which for a rotation
    // is the inverse of the basis * vector form used for world points elsewhere.
    cloud->SetWorldPosition(camera ? local * camera->GetBasis3x3() : local);
    cloud->Init(width, length, GetThickness(), GetDensity(), resolved);
    AddCloud(cloud, resolved);
    // Only the most recently seeded deck is remembered, which is why its users compare deckContext
    // first.
    deck = cloud;
    deckContext = resolved;
    resolved->SetForceImmediate(false);
    return true;
}

void StratusCloudLayer::WrapClouds(bool, Camera*, CloudLayerTcsUserData*) {}

void StratusCloudLayer::AdjustForCurvature(bool, Atmosphere*, Camera*, CloudLayerTcsUserData*) {}

double StratusCloudLayer::ComputeWrapFade(Cloud*, const Vector3&, bool, CloudLayerTcsUserData*)
{
    return 1;
}

void* StratusCloudLayer::GetShader(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    StratusShader* set = resolved ? resolved->GetStratusShader() : nullptr;
    return set ? set->GetShader() : nullptr;
}

void StratusCloudLayer::ReloadShaders(ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        resolved->ReleaseStratusShader();
}

void StratusCloudLayer::ProcessAtmosphericEffects(Sky* sky, Atmosphere*, Camera* camera,
                                                  ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record || !record->enabledInContext)
        return;
    if (!camera)
        camera = context->GetCamera();
    if (!camera)
        return;
    const Vector3 c = GetLocalBasis(record) * camera->GetWorldPosition();
    if (!InsideRectangle(c, record))
        return;
    const double thickness = GetThickness();
    const double base = record->adjustedBaseAltitude, top = base + thickness;
    const double scud = GetDouble(NB_REQUIRED_KEY("stratus-scud-thickness"), 100) * Atmosphere::unitScale;
    // The fog volume ends one scud thickness above the top. With the base at 1000, thickness 400
    // and scud 100, a camera at 1200 gets 300; the range test keeps the distance from going
    // negative.
    if (sky && c.y >= base - scud && c.y <= top + scud)
        sky->SetFogVolumeDistance(top + scud - c.y);

    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    Color fog(static_cast<float>(GetDouble(NB_REQUIRED_KEY("stratus-fog-red"), 0.8)),
              static_cast<float>(GetDouble(NB_REQUIRED_KEY("stratus-fog-green"), 0.8)),
              static_cast<float>(GetDouble(NB_REQUIRED_KEY("stratus-fog-blue"), 0.8)), 1);
    if (GetBool("stratus-light-fog", true) && sky) {
        // k is 1 at or below the base and 0 at the top, and the cube makes it drop quickly:
        // halfway up it is 0.125. Low in the deck the fog therefore takes the horizon colour, and
        // high up the configured colour dimmed by the luminance of the sun or moon.
        const double k = thickness > 0 ? std::pow(Clamp((top - c.y) / thickness, 0, 1), 3) : 0;
        const Color light = sky->GetSunOrMoonColor();
        const double grey = 0.299 * light.r + 0.587 * light.g + 0.114 * light.b;
        Color horizon = billboard ? billboard->GetFogColor() : fog;
        if (sky->GetOvercast())
            horizon = sky->GetOvercastHorizonColor();
        fog.r = static_cast<float>((1 - k) * fog.r * grey + k * horizon.r);
        fog.g = static_cast<float>((1 - k) * fog.g * grey + k * horizon.g);
        fog.b = static_cast<float>((1 - k) * fog.b * grey + k * horizon.b);
    }
    // Precipitation inside or under the deck fogs the view in the deck's fog colour.
    PrecipitationManager* precipitation = context->GetPrecipitationManager();
    const double precipitationFog = precipitation ? precipitation->GetFogDensity() : 0;
    Renderer* renderer = context->GetRendererIfCreated();
    if (precipitationFog > 0) {
        if (renderer)
            renderer->ConfigureFog(precipitationFog, 1, 100000, fog);
        if (billboard) {
            billboard->SetFogDensity(precipitationFog);
            billboard->SetFogColor(fog);
        }
        // Replaces the distance set from the deck's height: a fog density of 0.002 gives 500.
        if (sky)
            sky->SetFogVolumeDistance(1.0 / precipitationFog);
    }
    if (!deck || deckContext != context)
        return;
    const double f = deck->LookupScud(camera->GetWorldPosition(), context);
    if (f <= 0.001)
        return;
    double density = std::max(precipitationFog, f * GetDouble(NB_REQUIRED_KEY("stratus-fog-density"), 0.01));
    const double alpha = GetFadeAlpha(context);
    // Scales the fog with the layer's fade, ending at a tiny positive density rather than 0 when
    // the layer is fully faded out.
    density = alpha * density + (1 - alpha) * 1e-9;
    // The fog is only ever thickened here, so denser fog already set, including the precipitation
    // fog above, stays in force.
    if (billboard && density > billboard->GetFogDensity()) {
        billboard->SetFogDensity(density);
        billboard->SetFogColor(fog);
        if (renderer)
            renderer->ConfigureFog(density, 1, 100000, fog);
    }
}

void StratusCloudLayer::UpdateOvercast(Sky* sky, Camera* camera, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!sky || !record || !record->enabledInContext)
        return;
    if (!camera)
        camera = context->GetCamera();
    if (!camera)
        return;
    const double y = (GetLocalBasis(record) * camera->GetWorldPosition()).y;
    const double thickness = GetThickness();
    const double top = record->adjustedBaseAltitude + thickness;
    // k is 1 at or below the base and falls to 0 at the top; a deck without thickness gets a plain
    // above or below test instead of a division by zero.
    const double k = thickness > 0 ? Clamp((top - y) / thickness, 0, 1) : (y < top ? 1 : 0);
    const double density = GetDensity();
    // Overcast needs an infinite deck, a density above the threshold and a camera below the top;
    // otherwise the sky's overcast state is left untouched.
    if (!(density > GetDouble("stratus-overcast-threshold", 0.5)) || !GetIsInfinite() || !(y < top))
        return;
    const double alpha = GetBool("stratus-light-transmission-include-alpha", true) ? GetAlpha() : 1;
    sky->SetOvercast(true);
    // The blend is the product of all factors: a camera a quarter of the thickness below the top,
    // with no fade, alpha 0.95 and density 0.8, gives 0.25 * 0.95 * 0.8 = 0.19.
    sky->SetOvercastParams(GetFadeAlpha(context) * k * alpha * density,
                           density * GetDouble("stratus-light-transmission-ambient", 0.2),
                           density * GetDouble("stratus-light-transmission-direct", 0));
}

void StratusCloudLayer::ComputeBounds(Vector3 corners[8], Camera* camera, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* record = GetTcsUserData(context);
    if (!record) {
        for (int i = 0; i < 8; ++i)
            corners[i] = Vector3();
        return;
    }
    if (!camera)
        camera = context->GetCamera();
    double cx = record->layerPosition[0], cz = record->layerPosition[1];
    const Matrix3 basis = GetLocalBasis(record);
    // The box of an infinite deck is centred on the camera rather than on the layer position.
    if (GetIsInfinite() && camera) {
        const Vector3 c = basis * camera->GetWorldPosition();
        cx = c.x;
        cz = c.z;
    }
    // Without a deck in this context the width and length stay 0 and the box shrinks to a vertical
    // line. The height comes from GetMaxHeight, not from the deck.
    double w = 0, d = 0, h = 0;
    if (deck && deckContext == context)
        deck->GetSize(w, d, h);
    const double minY = record->adjustedBaseAltitude, maxY = minY + GetMaxHeight();
    const double xs[2] = {cx - w / 2, cx + w / 2};
    const double ys[2] = {minY, maxY};
    const double zs[2] = {cz - d / 2, cz + d / 2};
    int i = 0;
    // x varies slowest and z fastest, so corner 5 is maximum x, minimum y, maximum z. The corners
    // are built in the local basis and turned back to world space.
    for (double x : xs)
        for (double y : ys)
            for (double z : zs)
                corners[i++] = Vector3(x, y, z) * basis;
}

bool StratusCloudLayer::DrawSetup(int, const Vector3*, const Color*, ThreadCameraStreamData*)
{
    return true;
}

bool StratusCloudLayer::EndDraw(int)
{
    return true;
}

bool StratusCloudLayer::RestoreClouds(const Atmosphere& atmosphere, std::istream& stream,
                                      ThreadCameraStreamData* context)
{
    // The stream holds just a cloud count in native byte order, which must be 1. The deck itself
    // is seeded again from the layer's current settings, not read back.
    int32_t count = 0;
    if (!stream.read(reinterpret_cast<char*>(&count), sizeof(count)))
        return false;
    if (count != 1)
        return false;
    return SeedClouds(atmosphere, context);
}

StratusTextureData* StratusCloudLayer::CreateTextureData(double density, double edgeU, double edgeV)
{
    // The first successful build is kept, so later calls get the same frames whatever arguments
    // they pass. After a failure the pointer is still null and the next call tries again.
    if (textureData)
        return textureData;
    Atmosphere* atmosphere = GetAtmosphere();
    // The source image comes from the default context, whichever context the deck is being built
    // in.
    ThreadCameraStreamData* context = atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr;
    if (!context)
        return nullptr;
    int width = 0, height = 0;
    const unsigned char* image = context->GetStratusImage(width, height);
    if (!image)
        return nullptr;
    StratusTextureData::Settings settings;
    settings.infinite = GetIsInfinite();
    settings.density = density;
    settings.edgeU = edgeU;
    settings.edgeV = edgeV;
    settings.coverageExponent = GetDouble("stratus-coverage-exponent", 0.6);
    settings.edgeFalloff = GetDouble("stratus-edge-falloff", 4);
    settings.bulgyExponent = bulgyExponent;
    settings.scudThickness = GetDouble(NB_REQUIRED_KEY("stratus-scud-thickness"), 100) * Atmosphere::unitScale;
    settings.maxOpticalThickness =
        GetDouble(NB_REQUIRED_KEY("stratus-max-optical-thickness"), 500) * Atmosphere::unitScale;
    settings.thickness = GetThickness();
    textureData = StratusTextureData::Build(image, width, height, settings);
    return textureData;
}

StratusTextureData* StratusCloudLayer::GetTextureData()
{
    // Never builds anything: null until CreateTextureData has succeeded, and the layer keeps
    // ownership.
    return textureData;
}

}  // namespace Nimbara
