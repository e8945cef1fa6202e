// Sun and moon light of the sky and the drawing of both bodies.
//
// Light model: the sun's light above the atmosphere is the extraterrestrial solar spectrum
// (SolarSpectrum); Spectrum::ApplyAtmosphericTransmittance splits it into the direct beam and the
// diffuse skylight at the viewer (Bird and Riordan's clear-sky model), and ToXYZ turns both into CIE
// XYZ. That model only holds for the sun above the horizon, so from an apparent solar altitude of
// 1 degree down the spectra are frozen at a zenith angle of 89 degrees and the skylight is moved
// toward measured clear-sky twilight zenith luminances (table below) at a fixed twilight
// chromaticity. The moon reflects the same spectrum, scaled by its phase and distance
// (MoonLuminance), through the same atmosphere. Results are in the sky's luminance unit (the Y of
// ToXYZ, taken as cd/m2).
#include "Sky.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include "Glare.h"
#include "GlareManager.h"
#include "LuminanceMapper.h"
#include "SolarIrradiance.h"
#include "billboards/Billboard.h"
#include "billboards/BillboardShader.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/Profiler.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

// Clear-sky zenith luminance in cd/m2 at whole solar altitudes in degrees through civil and
// nautical twilight down to the end of astronomical twilight, as tabulated for the twilight sky
// (the values are divided by pi and scaled by "twilight-scale" when the table is filled).
struct TwilightEntry {
    int altitudeDegrees;
    double luminance;
};
constexpr TwilightEntry kTwilightZenithLuminance[] = {
    {5, 2200},     {4, 1800},     {3, 1400},     {2, 1200},     {1, 710},      {0, 400},     {-1, 190},   {-2, 77},
    {-3, 28},      {-4, 9.4},     {-5, 2.9},     {-6, 0.9},     {-7, 0.3},     {-8, 0.11},   {-9, 0.047}, {-10, 0.021},
    {-11, 0.0092}, {-12, 0.0031}, {-13, 0.0022}, {-14, 0.0019}, {-15, 0.0018}, {-16, 0.0018}};

// Chromaticity at which the sun's and moon's luminance is tone-mapped for their brightness: D65.
constexpr double kWhiteX = 0.312727;
constexpr double kWhiteY = 0.329024;

// The disc fills 71 of the sun texture's 128 texels.
constexpr double kSunDiscScale = 128.0 / 71.0;
constexpr double kMoonDiscScale = 1.024;

double ReadDouble(const char* key, double fallback)
{
    Configuration::GetDoubleValue(key, fallback);
    return fallback;
}

bool ReadBool(const char* key, bool fallback)
{
    Configuration::GetBoolValue(key, fallback);
    return fallback;
}

// Asin and acos of a component of a unit vector that rounding may have put just past +-1.
double SafeAsin(double s)
{
    return std::asin(Clamp(s, -1.0, 1.0));
}
double SafeAcos(double c)
{
    return std::acos(Clamp(c, -1.0, 1.0));
}

// Tone-maps a luminance (cd/m2) at the white chromaticity with the context's mapper.
double ToneMappedLuminance(ThreadCameraStreamData* context, double luminance)
{
    double x = kWhiteX, y = kWhiteY, Y = luminance;
    if (LuminanceMapper* mapper = context ? context->GetLuminanceMapper() : nullptr)
        mapper->DurandMapper(&x, &y, &Y);
    return Y;
}

void* BillboardShaderProgram(ThreadCameraStreamData* context)
{
    BillboardShader* shader = context ? context->GetBillboardShader() : nullptr;
    return shader ? shader->GetShader() : nullptr;
}

void SetBlending(Renderer* renderer, BlendFactor source, BlendFactor destination)
{
    if (renderer)
        renderer->EnableBlending(source, destination);
}

void AdvanceConstantBuffer(Renderer* renderer, ThreadCameraStreamData* context)
{
    if (renderer)
        renderer->IncrementConstantBuffersOffset(BillboardShaderProgram(context));
}

// A body's light at the viewer's altitude and at sea level: direct (transmitted) and scattered.
struct BodyLight {
    Vector3& transmitted;
    Vector3& transmittedSeaLevel;
    Vector3& scattered;
    Vector3& scatteredSeaLevel;
};

// Dims a body's light by an overcast covering `cover` (0 .. 1, 0 for none) of the sky, which lets
// `direct` of the direct and `ambient` of the scattered light through (each term times
// 1 - cover + cover * transmission), then scales it by the configured factors.
void DimAndScale(const BodyLight& light, double cover, double direct, double ambient, double directScale,
                 double scatteredScale)
{
    if (cover != 0) {
        light.transmitted *= 1 - cover + cover * direct;
        light.transmittedSeaLevel *= 1 - cover + cover * direct;
        light.scattered *= 1 - cover + cover * ambient;
        light.scatteredSeaLevel *= 1 - cover + cover * ambient;
    }
    light.transmitted *= directScale;
    light.transmittedSeaLevel *= directScale;
    light.scattered *= scatteredScale;
    light.scatteredSeaLevel *= scatteredScale;
}

Color WithAlpha(const Vector3& c, double alpha)
{
    return Color(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), static_cast<float>(alpha));
}

}  // namespace

// Light ------------------------------------------------------------------------------------------

void Sky::InitTwilightZenithLuminanceLookup()
{
    const double scale = ReadDouble("twilight-scale", 0.1);
    for (const TwilightEntry& entry : kTwilightZenithLuminance)
        twilightZenithLuminance[entry.altitudeDegrees] = entry.luminance / kPi * scale;
}

double Sky::LookupTwilightZenithLuminance(int altitudeDegrees)
{
    // operator[] gives an absent altitude an entry of 0.
    return twilightZenithLuminance[altitudeDegrees];
}

double Sky::NightSkyLuminance() const
{
    // The light pollution plus six fixed terms of the moonless natural night sky (starlight,
    // zodiacal light, airglow, diffuse galactic and extragalactic light), in the units of light
    // pollution before the factor 683 / 3.14 and 0.001.
    const double sum = lightPollution + 2e-6 + 1.2e-7 + 3e-8 + 5.1e-8 + 9.1e-9 + 9.1e-10;
    return sum * 683.0 / 3.14 * densityFactor * 0.001 * starlightScale;
}

double Sky::MoonLuminance() const
{
    if (!ephemeris)
        return 0;
    const double r = ephemeris->GetMoonDistanceKm();
    // No distance yet (the ephemeris was never updated): no light rather than a division by 0.
    if (!(r > 0))
        return 0;
    const double altitude = RadiansToDegrees(SafeAsin(ephemeris->GetMoonPositionHorizon().Normalized().y));
    const double phase = ephemeris->GetMoonElongation();

    double phi1 = std::max(phase, 0.001);
    double phi2 = kPi - phi1;
    while (phi2 < 0)
        phi2 += 2 * kPi;
    phi2 = std::max(phi2, 0.001);
    auto S = [](double psi) { return 1.0 - std::sin(psi / 2) * std::tan(psi / 2) * std::log(1.0 / std::tan(psi / 4)); };
    const double metres = 1000.0 * r;
    double E = 435022791840.0 / (3.0 * metres * metres) * (0.095 * S(phi1) + 1905.0 * S(phi2)) * 683.0 / 3.14 * 0.001;
    if (altitude < 0)
        E *= std::exp(1.1247 * altitude);
    return E;
}

void Sky::SpectralLight(const SolarSpectrum& spectrum, double zenithAngle, double cosZenith, double altitude,
                        Vector3& direct, Vector3& scattered) const
{
    Spectrum directSpectrum, scatteredSpectrum;
    spectrum.ApplyAtmosphericTransmittance(zenithAngle, cosZenith, turbidity, altitude, directSpectrum,
                                           scatteredSpectrum, skyModel);
    direct = directSpectrum.ToXYZ();
    scattered = scatteredSpectrum.ToXYZ();
}

void Sky::ComputeSun(double altitude)
{
    if (!ephemeris || !sunSpectrum)
        return;
    const Vector3 d = ephemeris->GetSunPositionHorizon().Normalized();
    const double mu = d.y;
    if (turbidity == lastSunTurbidity && mu == lastSunDirectionY && overcast == lastSunOvercast &&
        overcastAmount == lastSunOvercastAmount)
        return;
    lastSunTurbidity = turbidity;
    lastSunDirectionY = mu;
    lastSunOvercast = overcast;
    lastSunOvercastAmount = overcastAmount;
    lightingChanged = true;

    const double xBoost = ReadDouble("sunset-X-boost", 0);
    const double yBoost = ReadDouble("sunset-Y-boost", 0);
    const double zBoost = ReadDouble("sunset-Z-boost", 0);
    int boostExponent = 3;
    Configuration::GetIntValue("sunset-boost-exponent", boostExponent);
    const double offsetDegrees = ReadDouble("solar-altitude-offset", 0);

    // Apparent altitude g in degrees and zenith angle z in radians.
    const double g = RadiansToDegrees(SafeAsin(mu)) + offsetDegrees;
    twilightBlend = g > 1 ? 0.0f : (g < 0 ? 1.0f : static_cast<float>(1 - g));
    const double z = SafeAcos(mu) - DegreesToRadians(offsetDegrees);

    double bx = 1, by = 1, bz = 1;
    if (g > 1) {
        sunAboveHorizon = true;
        SpectralLight(*sunSpectrum, z, mu, altitude, sunTransmitted, sunScattered);
        if (altitude < 1000) {
            sunTransmittedSeaLevel = sunTransmitted;
            sunScatteredSeaLevel = sunScattered;
        } else {
            SpectralLight(*sunSpectrum, z, mu, 0, sunTransmittedSeaLevel, sunScatteredSeaLevel);
        }
        // Sunset boost: (z / (pi/2)) squared n times, 0 at the zenith, 1 at the horizon.
        double f = z / (kPi / 2);
        for (int i = 0; i < boostExponent; ++i)
            f *= f;
        bx = 1 + f * xBoost;
        by = 1 + f * yBoost;
        bz = 1 + f * zBoost;
    } else {
        sunAboveHorizon = false;
        // The spectral model does not hold for a low or set sun: its light stays that of a sun
        // 1 degree high, faded out below the horizon in favour of the twilight sky.
        const double z89 = DegreesToRadians(89.0);
        const double mu89 = std::cos(z89);
        SpectralLight(*sunSpectrum, z89, mu89, altitude, sunTransmitted, sunScattered);
        if (altitude < 1000) {
            sunTransmittedSeaLevel = sunTransmitted;
            sunScatteredSeaLevel = sunScattered;
        } else {
            SpectralLight(*sunSpectrum, z89, mu89, 0, sunTransmittedSeaLevel, sunScatteredSeaLevel);
        }

        // Twilight zenith luminance, linear between the whole degrees around g.
        double Lt = 0;
        if (std::isfinite(g)) {
            const double lower = std::floor(g);
            const double phi = g - lower;
            Lt = (1 - phi) * LookupTwilightZenithLuminance(static_cast<int>(lower)) +
                 phi * LookupTwilightZenithLuminance(static_cast<int>(std::ceil(g)));
        }
        const double tx = ReadDouble("twilight-chromaticity-x", 0.25);
        const double ty = ReadDouble("twilight-chromaticity-y", 0.25);
        const double directShare = ReadDouble("twilight-directional-light", 0);
        // w: weight of the twilight sky, 0 at the horizon, 1 from 2 degrees below it.
        const double clamped = Clamp(-g / 2, 0.0, 1.0);
        const double w = clamped * clamped;
        const double u = 1 - w;

        for (Vector3* direct : {&sunTransmitted, &sunTransmittedSeaLevel})
            *direct = *direct * u + *direct * (Lt * directShare * w);
        for (Vector3* scattered : {&sunScattered, &sunScatteredSeaLevel}) {
            scattered->x = scattered->x * u + w * Lt * tx / ty;
            scattered->y = scattered->y * u + w * Lt;
            scattered->z = scattered->z * u + w * Lt * (1 - tx - ty) / ty;
        }
        bx = 1 + xBoost;
        by = 1 + yBoost;
        bz = 1 + zBoost;
    }

    for (Vector3* scattered : {&sunScattered, &sunScatteredSeaLevel}) {
        scattered->x *= bx;
        scattered->y *= by;
        scattered->z *= bz;
    }

    const bool hdr = Atmosphere::enableHDR;
    DimAndScale({sunTransmitted, sunTransmittedSeaLevel, sunScattered, sunScatteredSeaLevel},
                overcast ? overcastAmount : 0, overcastDirectTransmission, overcastAmbientTransmission,
                ReadDouble(hdr ? "sun-transmission-scale-hdr" : "sun-transmission-scale", 1),
                ReadDouble(hdr ? "sun-scattered-scale-hdr" : "sun-scattered-scale", 1));
}

void Sky::ComputeMoon(double altitude)
{
    if (!ephemeris || !moonSpectrum)
        return;
    const Vector3 d = ephemeris->GetMoonPositionHorizon().Normalized();
    const double z = SafeAcos(d.y);
    const double illumination = ephemeris->GetMoonIllumination();
    if (turbidity == lastMoonTurbidity && z == lastMoonZenithAngle && illumination == lastMoonIllumination &&
        overcast == lastMoonOvercast && overcastAmount == lastMoonOvercastAmount)
        return;
    lastMoonTurbidity = turbidity;
    lastMoonZenithAngle = z;
    lastMoonIllumination = illumination;
    lastMoonOvercast = overcast;
    lastMoonOvercastAmount = overcastAmount;
    lightingChanged = true;

    SpectralLight(*moonSpectrum, z, d.y, altitude, moonTransmitted, moonScattered);
    SpectralLight(*moonSpectrum, z, d.y, 0, moonTransmittedSeaLevel, moonScatteredSeaLevel);
    const double L = MoonLuminance();
    moonTransmitted *= L;
    moonScattered *= L;
    moonTransmittedSeaLevel *= L;
    moonScatteredSeaLevel *= L;

    const bool hdr = Atmosphere::enableHDR;
    DimAndScale({moonTransmitted, moonTransmittedSeaLevel, moonScattered, moonScatteredSeaLevel},
                overcast ? overcastAmount : 0, overcastDirectTransmission, overcastAmbientTransmission,
                ReadDouble(hdr ? "moon-transmission-scale-hdr" : "moon-transmission-scale", 1),
                ReadDouble(hdr ? "moon-scattered-scale-hdr" : "moon-scattered-scale", 1));
}

// Drawing ----------------------------------------------------------------------------------------

void Sky::DrawSun(bool geocentric, bool infraRedMode, const Vector3& outputScale, unsigned long milliseconds,
                  Camera* camera, const BillboardMatrix& billboardMatrix, bool forceDepth)
{
    Timer timer("SUN: Draw sun");
    if (!ephemeris)
        return;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    const unsigned int timeMs = static_cast<unsigned int>(milliseconds);

    Configuration::GetDoubleValue(NB_REQUIRED_KEY("sun-width-degrees"), sunWidthDegrees);
    const Vector3 horizonDirection = ephemeris->GetSunPositionHorizon().Normalized();
    sunAltitudeDegrees = RadiansToDegrees(SafeAsin(horizonDirection.y));
    const Vector3 direction = geocentric ? ephemeris->GetSunPositionGeographic().Normalized() : horizonDirection;
    const Vector3 p = direction * halfSize;
    const Vector3f position(p);
    const double discSize = sunWidthDegrees * kSunDiscScale;

    // A sun set below the box's horizon, disc and all, is not drawn unless asked for.
    if (!geocentric && !drawSunBelowHorizon &&
        RadiansToDegrees(horizonOffset + boxOffsetAngle) - discSize > sunAltitudeDegrees)
        return;

    const BlendFactor additiveSource = sunMoonAlphaBlend ? BlendFactor::SRC_ALPHA : BlendFactor::SRC_COLOR;

    // Glow.
    if (enableSunGlow && sunGlowBillboard) {
        const double minimumAltitude = ReadDouble("glare-minimum-altitude", 0);
        if (minimumAltitude == 0 || minimumAltitude < p.y) {
            if (infraRedMode)
                sunGlowBillboard->SetColor(Color(1, 1, 1, 1));
            SetBlending(renderer, additiveSource, BlendFactor::ONE);
            sunGlowBillboard->SetWorldPosition(position);
            const double glowSize = infraRedMode ? sunGlowSizeInfrared : sunGlowSize;
            if (glowSize != lastGlowBillboardSize) {
                sunGlowBillboard->SetAngularSize(glowSize);
                lastGlowBillboardSize = glowSize;
            }
            AdvanceConstantBuffer(renderer, context);
            sunGlowBillboard->Draw(glowTexture, 0, sunAlpha, &outputScale, false, timeMs, camera, &billboardMatrix,
                                   context, forceDepth);
        }
    }

    // Glare.
    if (sunGlare && glareManager && glareManager->EnableShaders(context)) {
        sunGlare->SetWorldPosition(position);
        sunGlare->SetIntensity(std::max(sunTransmitted.y, 0.25), context);
        sunGlare->Draw(false, &outputScale, timeMs, camera, &billboardMatrix, context, forceDepth);
        glareManager->DisableShaders(context);
    }

    // Brightness of the glow from the tone-mapped direct sunlight.
    double brightness = sunGlowIntensity * ToneMappedLuminance(context, sunTransmitted.y);
    brightness = Atmosphere::enableHDR ? brightness / 1000.0 : Clamp(brightness, 0.0, 1.0);
    if (sunMoonAlphaBlend)
        brightness = 1;

    if (scatterSunColor) {
        Vector3 c = XYZToCIERGB(sunTransmitted);
        ScaleVectorToUnitOrHDR(c);
        c.Normalize();
        c = Vector3(std::max(c.x, 0.0), std::max(c.y, 0.0), std::max(c.z, 0.0));
        ApplyGamma(c);
        // Thin air (density factor toward 0) leaves the disc white.
        const double rho = densityFactor;
        c = Vector3(1 - rho, 1 - rho, 1 - rho) + c * rho;
        if (sunBillboard)
            sunBillboard->SetColor(WithAlpha(c, sunAlpha));
        if (sunGlowBillboard)
            sunGlowBillboard->SetColor(WithAlpha(c * brightness, sunAlpha));
    } else if (sunGlowBillboard) {
        sunGlowBillboard->SetColor(WithAlpha(Vector3(brightness, brightness, brightness), sunAlpha));
    }

    // Disc.
    if (sunBillboard) {
        SetBlending(renderer, additiveSource, BlendFactor::ONE);
        sunBillboard->SetWorldPosition(position);
        if (discSize != lastSunBillboardSize) {
            sunBillboard->SetAngularSize(discSize);
            lastSunBillboardSize = discSize;
        }
        AdvanceConstantBuffer(renderer, context);
        sunBillboard->Draw(sunTexture, 0, sunAlpha, &outputScale, false, timeMs, camera, &billboardMatrix, context,
                           forceDepth);
    }
}

int Sky::MoonDay(double elongation)
{
    const double day = std::floor(elongation / (2 * kPi) * kMoonDays);
    if (!(day >= 0) || day >= kMoonDays)
        return -1;
    return static_cast<int>(day);
}

double Sky::DaylightMoonDimming(double sunAltitude, double dimming)
{
    if (sunAltitude >= 0)
        return dimming;
    if (sunAltitude > -20) {
        const double q = std::min(1.0, -sunAltitude / 20);
        return (1 - q) * dimming + q;
    }
    return 1;
}

void Sky::DrawMoon(bool geocentric, const Vector3& outputScale, unsigned long milliseconds, Camera* realCamera,
                   Camera* camera, const BillboardMatrix& billboardMatrix, bool forceDepth)
{
    Timer timer("Draw moon");
    if (!ephemeris)
        return;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    const unsigned int timeMs = static_cast<unsigned int>(milliseconds);

    Configuration::GetDoubleValue(NB_REQUIRED_KEY("moon-width-degrees"), moonWidthDegrees);
    const Vector3 direction =
        (geocentric ? ephemeris->GetMoonPositionGeographic() : ephemeris->GetMoonPositionHorizon()).Normalized();
    const Vector3 p = direction * halfSize;
    const Vector3f position(p);
    const double discSize = moonWidthDegrees * kMoonDiscScale;
    const double phase = ephemeris->GetMoonElongation();
    const int day = MoonDay(phase);

    // Brightness: the lit share of the disc as seen (sin(phase / 2)) times the tone-mapped direct
    // moonlight.
    double brightness = std::sin(phase / 2) * ToneMappedLuminance(context, moonTransmitted.y);
    brightness = Atmosphere::enableHDR ? brightness / 1000.0 : Clamp(brightness, 0.0, 1.0);

    const BlendFactor source = sunMoonAlphaBlend ? BlendFactor::SRC_ALPHA : BlendFactor::SRC_COLOR;
    const BlendFactor destination = sunMoonAlphaBlend ? BlendFactor::INV_SRC_ALPHA : BlendFactor::ONE;

    if (enableMoonGlow && !geocentric && moonGlowBillboard) {
        SetBlending(renderer, source, destination);
        moonGlowBillboard->SetWorldPosition(position);
        moonGlowBillboard->SetAngularSize(moonGlowSize);
        AdvanceConstantBuffer(renderer, context);
        moonGlowBillboard->Draw(glowTexture, 0, moonAlpha, &outputScale, false, timeMs, camera, &billboardMatrix,
                                context, forceDepth);
    }

    if (moonGlare && glareManager && glareManager->EnableShaders(context)) {
        moonGlare->SetWorldPosition(position);
        moonGlare->SetIntensity(std::max(moonTransmitted.y, 0.25), context);
        moonGlare->Draw(false, &outputScale, timeMs, camera, &billboardMatrix, context, forceDepth);
        glareManager->DisableShaders(context);
    }

    SetBlending(renderer, source, destination);
    Billboard* disc = day >= 0 ? moonBillboards[day] : nullptr;
    if (!disc)
        return;
    disc->SetWorldPosition(position);
    const double K = DaylightMoonDimming(sunAltitudeDegrees, daylightMoonDimming);
    if (scatterMoonColor) {
        Vector3 c = XYZToCIERGB(moonTransmitted);
        ScaleVectorToUnitOrHDR(c);
        c = Vector3(std::max(c.x, 0.0), std::max(c.y, 0.0), std::max(c.z, 0.0));
        ApplyGamma(c);
        const double P = Atmosphere::enableHDR ? moonBrightnessHDR : moonBrightness;
        const double rho = densityFactor;
        c = c * (P * K * rho) + Vector3(1 - rho, 1 - rho, 1 - rho);
        disc->SetColor(WithAlpha(c, moonAlpha));
        if (moonGlowBillboard)
            moonGlowBillboard->SetColor(WithAlpha(c * (brightness * moonGlowIntensity), moonAlpha));
    } else {
        disc->SetColor(Color(1, 1, 1, static_cast<float>(K)));
        const double g = moonGlowIntensity * brightness;
        if (moonGlowBillboard)
            moonGlowBillboard->SetColor(WithAlpha(Vector3(g, g, g), K * moonAlpha));
    }
    disc->SetAngularSize(discSize);
    AdvanceConstantBuffer(renderer, context);
    BillboardMatrix orientation = billboardMatrix;
    orientation.Override(ComputeMoonBillboard(geocentric, p, realCamera));
    disc->Draw(moonTextures[day], 0, moonAlpha, &outputScale, false, timeMs, camera, &orientation, context, forceDepth);
}

Matrix4 Sky::ComputeMoonBillboard(bool geocentric, const Vector3& moonPosition, Camera* camera)
{
    Matrix4 result;
    if (ReadBool("override-moon-billboard-angle", false)) {
        const double angle = DegreesToRadians(ReadDouble("moon-billboard-angle", 0));
        const double c = std::cos(angle), s = std::sin(angle);
        result(0, 0) = c;
        result(0, 1) = -s;
        result(1, 0) = s;
        result(1, 1) = c;
        return result;
    }
    if (!ephemeris)
        return result;
    const Vector3 sun =
        (geocentric ? ephemeris->GetSunPositionGeographic() : ephemeris->GetSunPositionHorizon()).Normalized() *
        halfSize;
    const Vector3 v = (-moonPosition).Normalized();
    Vector3 l = (moonPosition - sun).Normalized();
    if (ephemeris->GetMoonElongation() > kPi)
        l = -l;
    const Vector3 a = l.Cross(v).Normalized();
    const Vector3 b = a.Cross(v).Normalized();
    const Vector3 w = (!camera || camera->GetIsRightHanded()) ? v : -v;
    const Vector3 axes[3] = {b, a, w};
    for (int c = 0; c < 3; ++c) {
        result(0, c) = axes[c].x;
        result(1, c) = axes[c].y;
        result(2, c) = axes[c].z;
    }
    return result;
}

}  // namespace Nimbara
