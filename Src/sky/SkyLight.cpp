// The colours that leave the sky: host light, cloud light, horizon colours and tone mapping state.
//
// Light is held as CIE XYZ in the sky's luminance unit (the Y of Spectrum::ToXYZ, taken as cd/m2;
// sky model luminances in kcd/m2 are multiplied by 1000 where colours are formed). A colour is made
// by tone mapping (LuminanceMapper::DurandMapperXYZ, or a plain factor 0.001 under HDR), a linear
// XYZ-to-RGB matrix and the display gamma of the current sky model (Sky::ApplyGamma). The light of
// the sun and the moon and the ambient light use the CIE 1931 RGB primaries (equal-energy white
// maps to r = g = b); colours of the sky itself use the Rec. 709 primaries with D65 white.
// Every query reads the state the frame's Sky::Update left.
#include "Sky.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/MathUtil.h>

#include "clouds/BillboardRenderingParameters.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "LuminanceMapper.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

// Row vector times matrix, rows for X, Y, Z.
Vector3 RowTimes(const Vector3& v, const double m[3][3])
{
    return Vector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                   v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

// CIE 1931 RGB primaries (700, 546.1 and 435.8 nm) with equal-energy white E: the inverse (to
// 0.3 %) of the CIE's RGB-to-XYZ matrix (rows X: 0.49, 0.31, 0.20; Y: 0.17697, 0.81240, 0.01063;
// Z: 0, 0.01, 0.99), whose rows each sum to 1, so X = Y = Z = 1 gives r = g = b = 1.
constexpr double kXYZToCIERGB[3][3] = {
    {2.37067, -0.513885, 0.00529818}, {-0.90004, 1.4253, -0.0146949}, {-0.470634, 0.0885814, 1.0094}};

// ITU-R BT.709 primaries with D65 white (x 0.3127, y 0.3290): D65 at Y = 1 gives r = g = b = 1.
constexpr double kXYZToRec709[3][3] = {
    {3.240479, -0.969256, 0.055648}, {-1.53715, 1.875992, -0.204043}, {-0.498535, 0.041556, 1.057311}};

Color ToColor(const Vector3& v)
{
    return Color(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 1.0f);
}

}  // namespace

Vector3 Sky::XYZToCIERGB(const Vector3& xyz)
{
    return RowTimes(xyz, kXYZToCIERGB);
}

Vector3 Sky::XYZToRec709(const Vector3& xyz)
{
    return RowTimes(xyz, kXYZToRec709);
}

void Sky::ScaleVectorToUnitOrHDR(Vector3& v)
{
    if (Atmosphere::enableHDR)
        return;
    const double lowest = std::min({v.x, v.y, v.z});
    if (lowest < 0)
        v = v - Vector3(lowest, lowest, lowest);
    const double highest = std::max({v.x, v.y, v.z});
    if (highest > 1)
        v /= highest;
}

void Sky::ToneMapXYZ(Vector3& xyz) const
{
    if (Atmosphere::enableHDR) {
        xyz *= 0.001;
        return;
    }
    if (LuminanceMapper* mapper = context ? context->GetLuminanceMapper() : nullptr)
        mapper->DurandMapperXYZ(&xyz);
}

Vector3 Sky::SkyXYZAt(const Vector3& direction, double extraAngle) const
{
    double xs = 0, ys = 0, Ys = 0, xm = 0, ym = 0, Ym = 0;
    PtToxyY(direction, xs, ys, Ys, extraAngle);
    PtToxyYMoon(direction, xm, ym, Ym, extraAngle);
    return CombineSunAndMoon(xs, ys, Ys, xm, ym, Ym);
}

void Sky::ComputeLogAvg()
{
    Vector3 scene;
    if (UsesSimpleShader())
        scene = zenithYm > zenithYs ? moonTransmitted + moonScattered : sunScattered;
    else
        scene = moonScattered + sunScattered + moonTransmitted;
    const double Y = 1000.0 * NightSkyLuminance() + scene.y;
    if (LuminanceMapper* mapper = context ? context->GetLuminanceMapper() : nullptr)
        mapper->SetSceneLogAvg(1.039 * Y - 0.702 * scene.x + 0.433 * scene.z, Y);
}

Color Sky::ToneMappedSkyLightFrom(const Vector3& sunLight, const Vector3& moonLight) const
{
    Vector3 sun = sunLight * sunLuminanceScale;
    sun.y += 1000.0 * NightSkyLuminance();
    Vector3 moon = moonLight * moonLuminanceScale;
    ToneMapXYZ(sun);
    ToneMapXYZ(moon);
    Vector3 sum = sun + moon;
    if (!Atmosphere::enableHDR) {
        sum.x = std::min(sum.x, maxSkylightLuminance);
        sum.y = std::min(sum.y, maxSkylightLuminance);
        sum.z = std::min(sum.z, maxSkylightLuminance);
    }
    Vector3 rgb = XYZToCIERGB(sum);
    if (forceMonochromeAmbient)
        rgb.x = rgb.z = rgb.y;
    ApplyGamma(rgb);
    return ToColor(rgb);
}

void Sky::ComputeToneMappedSkyLight()
{
    toneMappedSkyLight = ToneMappedSkyLightFrom(sunScattered, moonScattered);
    toneMappedSkyLightSeaLevel = ToneMappedSkyLightFrom(sunScatteredSeaLevel, moonScatteredSeaLevel);
}

Color Sky::GetSunColor() const
{
    Vector3 sun = sunTransmitted * sunLuminanceScale;
    // ToneMapXYZ applies the factor 0.001 under HDR in place of the mapper.
    ToneMapXYZ(sun);
    Vector3 rgb = XYZToCIERGB(sun);
    ApplyGamma(rgb);
    return ToColor(rgb);
}

Color Sky::DirectLightColor(const Vector3& sunLight, const Vector3& moonLight) const
{
    Vector3 sun = sunLight * sunLuminanceScale;
    Vector3 moon = moonLight * moonLuminanceScale;
    ToneMapXYZ(sun);
    ToneMapXYZ(moon);
    Vector3 rgb;
    if (moonMonochromatic) {
        // The moon's light as grey of its luma (Rec. 601 weights).
        const Vector3 moonRGB = XYZToCIERGB(moon);
        const double luma = 0.299 * moonRGB.x + 0.587 * moonRGB.y + 0.114 * moonRGB.z;
        rgb = XYZToCIERGB(sun) + Vector3(luma, luma, luma);
    } else {
        rgb = XYZToCIERGB(sun + moon);
    }
    ApplyGamma(rgb);
    return ToColor(rgb);
}

Color Sky::GetSunOrMoonColor() const
{
    return DirectLightColor(sunTransmitted, moonTransmitted);
}

Color Sky::GetSunOrMoonColorSeaLevel() const
{
    return DirectLightColor(sunTransmittedSeaLevel, moonTransmittedSeaLevel);
}

Vector3 Sky::GetSunOrMoonPosition() const
{
    if (!ephemeris)
        return Vector3(0, 1, 0);
    if (sunTransmitted.SquaredLength() > moonTransmitted.SquaredLength())
        return ephemeris->GetSunPositionHorizon();
    return ephemeris->GetMoonPositionHorizon();
}

Vector3 Sky::GetSunPositionGeographic() const
{
    if (!ephemeris)
        return Vector3(1, 0, 0);
    return ephemeris->GetSunPositionGeographic();
}

Vector3 Sky::GetSunPosition() const
{
    return ephemeris ? ephemeris->GetSunPositionHorizon() : Vector3(0, 1, 0);
}

Vector3 Sky::GetMoonPosition() const
{
    return ephemeris ? ephemeris->GetMoonPositionHorizon() : Vector3(0, 1, 0);
}

Vector3 Sky::GetSunPositionEquatorial() const
{
    return ephemeris ? ephemeris->GetSunPositionEquatorial() : Vector3(1, 0, 0);
}

Vector3 Sky::GetMoonPositionEquatorial() const
{
    return ephemeris ? ephemeris->GetMoonPositionEquatorial() : Vector3(1, 0, 0);
}

Vector3 Sky::GetMoonPositionGeographic() const
{
    return ephemeris ? ephemeris->GetMoonPositionGeographic() : Vector3(1, 0, 0);
}

Vector3 Sky::GetSunOrMoonPositionEquatorial() const
{
    if (!ephemeris)
        return Vector3(0, 1, 0);
    return sunTransmitted.SquaredLength() > moonTransmitted.SquaredLength() ? ephemeris->GetSunPositionEquatorial()
                                                                            : ephemeris->GetMoonPositionEquatorial();
}

Vector3 Sky::GetSunOrMoonPositionGeographic() const
{
    if (!ephemeris)
        return Vector3(0, 1, 0);
    return sunTransmitted.SquaredLength() > moonTransmitted.SquaredLength() ? ephemeris->GetSunPositionGeographic()
                                                                            : ephemeris->GetMoonPositionGeographic();
}

Color Sky::GetMoonColor() const
{
    Vector3 moon = moonTransmitted * moonLuminanceScale;
    ToneMapXYZ(moon);
    Vector3 rgb = XYZToCIERGB(moon);
    ApplyGamma(rgb);
    Color color = ToColor(rgb);
    if (moonMonochromatic) {
        const float luma = 0.299f * color.r + 0.587f * color.g + 0.114f * color.b;
        color.r = color.g = color.b = luma;
    }
    return color;
}

void Sky::SetGamma(double gamma)
{
    // 1 / gamma must be a usable exponent: 0, negative, infinite and NaN gammas are refused.
    if (!(gamma > 0) || !std::isfinite(gamma))
        return;
    (skyModel == 0 ? gammaExponentPreetham : gammaExponentHosekWilkie) = 1.0 / gamma;
}

Color Sky::GetAverageHorizonColor(double headingDegrees, double pitchDegrees, Camera* camera)
{
    double fov = averageHorizonColorFov;
    if (fov < 0) {
        fov = 0;
        if (camera && camera->IsProjectionMatrixSet())
            fov = camera->GetFOV();
        else if (Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr)
            renderer->GetFOV(fov);
    }
    // One sample would divide the span by 0: at least two, at the two edges of the view.
    const int samples = std::max(2, averageHorizonColorNumSamples);
    const double step = fov / (samples - 1);
    const double firstAzimuth = DegreesToRadians(headingDegrees - 90.0) - fov / 2;
    const double elevation = DegreesToRadians(pitchDegrees) - boxOffsetAngle - horizonOffset;

    Vector3 sum;
    for (int i = 0; i < samples; ++i) {
        const double azimuth = firstAzimuth + i * step;
        sum += SkyXYZAt(Vector3(std::cos(azimuth), std::sin(elevation), std::sin(azimuth)), 0);
    }
    sum /= samples;
    ToneMapXYZ(sum);
    Vector3 rgb = XYZToRec709(sum);
    ApplyGamma(rgb);
    return ToColor(rgb);
}

double Sky::ViewHeadingDegrees(const Camera* camera)
{
    if (!camera)
        return 0;
    const Matrix4 m = camera->GetModelviewMatrix() * camera->GetInverseBasis4x4();
    const double heading = camera->GetIsRightHanded() ? std::atan2(-m(2, 0), m(2, 2)) : std::atan2(m(2, 0), -m(2, 2));
    return RadiansToDegrees(heading);
}

Color Sky::GetAverageHorizonColorAtViewHeading(double pitchDegrees, Camera* camera)
{
    return GetAverageHorizonColor(ViewHeadingDegrees(camera), pitchDegrees, camera);
}

Color Sky::GetOvercastHorizonColor() const
{
    // The fully overcast sky at the horizon: a third of the zenith luminance, chromaticity
    // (0.31, 0.316).
    const double Y = zenithYs / 3.0 * 1000.0;
    Vector3 xyz(Y / 0.316 * 0.31, Y, Y / 0.316 * 0.374);
    ToneMapXYZ(xyz);
    Vector3 rgb = XYZToRec709(xyz);
    ApplyGamma(rgb);
    return ToColor(rgb);
}

Color Sky::SkyColorAt(const Vector3& direction, double extraAngle) const
{
    if (infraRed)
        return Color(0, 0, 0, 1);
    if (fogEnabled || disablePerCloudFog) {
        BillboardRenderingParameters* parameters = context ? context->GetBillboardRenderingParameters() : nullptr;
        return parameters ? parameters->GetFogColor() : Color(0, 0, 0, 1);
    }
    Color fogColor;
    double fogDensity = 0, fogDistance = 0;
    GetFog(fogColor, fogDensity, fogDistance);

    // Below the horizon the sky is taken at an elevation sine of 0.01.
    // The colour the dome is drawn with in that direction: its luminances are mapped body by body
    // keeping their chromaticity (LuminanceMapper::DurandMapper), not as one light with the
    // scotopic tint of DurandMapperXYZ, which at night gives about half the dome's brightness and
    // would darken distant clouds fading toward it.
    Vector3 p = direction;
    p.y = std::max(p.y, 0.01);
    Vector3 xyz = DomeXYZAt(p, extraAngle, false);
    if (Atmosphere::enableHDR)
        xyz *= 0.001;
    Vector3 rgb = XYZToRec709(xyz);
    ApplyGamma(rgb);
    Color color = ToColor(rgb);

    const Vector3 n = p.Normalized();
    if (fogDistance > 0 && fogDensity > 0 && n.y > 0) {
        // Beer-Lambert extinction along a slant path through a fog layer of that depth.
        const float b = static_cast<float>(std::exp(-fogDensity * std::fabs(fogDistance) / n.y));
        const float alpha = fogColor.a + 1.0f;
        color = color * b + fogColor * (1.0f - b);
        color.a = alpha;
    }
    return color;
}

}  // namespace Nimbara
