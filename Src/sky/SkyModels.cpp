// The sky models as the sky uses them: coefficient updates through PreethamModel and
// HosekWilkieModel, the zenith values the Perez distribution is scaled by, the colour of a sky
// point under the sun and under the moon, and the dome's colours (shader constants, or vertex
// colours computed here when the context has no sky shader).
//
// Sunlit sky: the Hosek-Wilkie model (HosekWilkie.h) by day, blended into the Preetham model
// (PreethamModel.h) by the twilight blend t, so that from the sun at 1 degree down to the horizon
// the sky moves to the Perez distribution, which the twilight zenith values keep meaningful after
// sunset. Moonlit sky: always the Perez distribution around the moon. Overcast: the Moon and
// Spencer overcast sky, zenith luminance at the zenith falling to a third at the horizon, at the
// chromaticity (0.31, 0.316).
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include <algorithm>
#include <cmath>

#include "LuminanceMapper.h"
#include "Sky.h"
#include "core/Ephemeris.h"
#include "core/Profiler.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ScopedConstantPrep.h"
#include "shaders/SkyShaders.h"

namespace Nimbara {

namespace {

// Y is up, so this is the zenith that the angles theta are measured from. UpdateVertices also uses
// it as the direction of the sun and the moon when there is no ephemeris.
const Vector3 kUp(0, 1, 0);

// CIE XYZ to linear Rec. 709 RGB with D65 white, row vector times matrix (rows X, Y, Z).
const double kRec709[3][3] = {
    {3.240479, -0.969256, 0.055648},
    {-1.53715, 1.875992, -0.204043},
    {-0.498535, 0.041556, 1.057311},
};

// A channel can come out negative for colours outside the Rec. 709 gamut: XYZ (0, 1, 0) gives
// about (-1.54, 1.88, -0.20). The result therefore has to go through a shift such as the one in
// ApplyGamma before any power is taken.
Vector3 ToRec709(const Vector3& c)
{
    return Vector3(c.x * kRec709[0][0] + c.y * kRec709[1][0] + c.z * kRec709[2][0],
                   c.x * kRec709[0][1] + c.y * kRec709[1][1] + c.z * kRec709[2][1],
                   c.x * kRec709[0][2] + c.y * kRec709[1][2] + c.z * kRec709[2][2]);
}

// Chromaticity and luminance to XYZ (X and Z 0 when y is 0).
Vector3 xyYToXYZ(double x, double y, double Y)
{
    // PtToxyY and PtToxyYMoon return x = y = Y = 0 without an ephemeris, and this guard turns that
    // into black instead of 0 / 0.
    if (y == 0)
        return Vector3(0, Y, 0);
    // For the overcast chromaticity (0.31, 0.316) at Y = 1000 this gives X = 981 and Z = 0.374 *
    // 1000 / 0.316, about 1184.
    return Vector3(x * Y / y, Y, (1 - x - y) * Y / y);
}

// x = X / (X + Y + Z), y = Y / (X + Y + Z), luminance Y; chromaticity 0 for a zero sum.
void XYZToxyY(double X, double Y, double Z, double& x, double& y, double& luminance)
{
    const double sum = X + Y + Z;
    x = sum != 0 ? X / sum : 0;
    y = sum != 0 ? Y / sum : 0;
    luminance = Y;
}

// Normalises a copy, so the caller's vector keeps its length.
Vector3 Direction(const Vector3& v)
{
    return Vector3(v).Normalize();
}

}  // namespace

// Angle in radians, 0 to pi. Neither argument needs unit length, as both are normalised first.
double Sky::AngleBetween(const Vector3& a, const Vector3& b)
{
    const double d = Direction(a).Dot(Direction(b));
    // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
    // returns NaN; the clamp keeps parallel and opposite directions at exactly 0 and pi.
    return std::acos(std::max(-1.0, std::min(1.0, d)));
}

// Refreshes the coefficients held in preetham from the turbidity and five configurable factors, 1
// being neutral. PtToxyY, PtToxyYMoon and the perez shader constants all read them, so this has to
// run before any of those in a frame.
void Sky::UpdatePerezCoefficients()
{
    double scales[5] = {1, 1, 1, 1, 1};
    Configuration::GetDoubleValue("perez-a-scale", scales[0]);
    Configuration::GetDoubleValue("perez-b-scale", scales[1]);
    Configuration::GetDoubleValue("perez-c-scale", scales[2]);
    Configuration::GetDoubleValue("perez-d-scale", scales[3]);
    Configuration::GetDoubleValue("perez-e-scale", scales[4]);
    preetham.UpdatePerezCoefficients(turbidity, scales);
}

// Refreshes the coefficients and radiances in hosekWilkie that PtToxyY evaluates and
// UpdateVertices uploads. Without an ephemeris the sun is taken to be on the horizon, elevation 0.
void Sky::UpdateHosekWilkieCoefficients()
{
    double albedo = 0, radianceScale = 1;
    Configuration::GetDoubleValue("ground-albedo-hosek", albedo);
    Configuration::GetDoubleValue("hosek-wilkie-radiance-scale", radianceScale);
    const double elevation = ephemeris ? HosekWilkieSolarElevation(ephemeris->GetSunPositionHorizon()) : 0;
    // The model clamps turbidity to its tables' range 1..10 before indexing them.
    hosekWilkie.Update(turbidity, albedo, elevation, radianceScale);
}

// Derives the zenith angles, chromaticities and luminances from the scattered light of sun and
// moon, which must be up to date beforehand. The altitude is in world units, the same units that
// unitScale converts metres into.
void Sky::UpdateZenith(double altitude)
{
    // Without an ephemeris both angles keep the values they had.
    if (ephemeris) {
        sunZenithAngle = AngleBetween(ephemeris->GetSunPositionHorizon(), kUp);
        moonZenithAngle = AngleBetween(ephemeris->GetMoonPositionHorizon(), kUp);
    }
    PreethamZenithChromaticity(sunScattered.x, sunScattered.y, sunScattered.z, zenithxs, zenithys);
    PreethamZenithChromaticity(moonScattered.x, moonScattered.y, moonScattered.z, zenithxm, zenithym);
    double moonBrightnessScale = 0.1;
    Configuration::GetDoubleValue("moon-brightness-scale", moonBrightnessScale);
    // The factor 0.001 turns cd/m2 into the kcd/m2 of the zenith luminances. With the default
    // scale, a scattered Y of 2 cd/m2 becomes 2 * 0.001 * 0.1 = 0.0002.
    zenithYm = moonScattered.y * 0.001 * moonBrightnessScale;
    // The night sky uses the density factor of the previous Update.
    zenithYs = NightSkyLuminance() + sunScattered.y * 0.001;

    double scaleHeightMetres = 8435;
    Configuration::GetDoubleValue("atmosphere-scale-height-meters", scaleHeightMetres);
    const double scaleHeight = scaleHeightMetres * Atmosphere::unitScale;
    // Air density relative to sea level, exp(-altitude / H); a scale height that is not positive
    // leaves the density of sea level below and none above it.
    double rho = scaleHeight > 0 ? std::exp(-altitude / scaleHeight) : (altitude > 0 ? 0.0 : 1.0);
    // Written as a negated comparison so that a NaN density, for instance from a NaN altitude,
    // also becomes 0 rather than spreading into the zenith luminances.
    if (!(rho >= 0))
        rho = 0;
    // Below sea level the exponential exceeds 1 and is capped: at unitScale 1 and the default
    // scale height, an altitude of -1000 gives 1.126, stored as 1, while 8435 gives 0.368.
    densityFactor = std::min(rho, 1.0);
    // The zenith luminances carry the density from here on, so the Perez sky must not be
    // multiplied by densityFactor again. The Hosek-Wilkie luminance does not depend on them and
    // gets the factor in PtToxyY and in the shader constants.
    zenithYs *= densityFactor;
    zenithYm *= densityFactor;
}

// Has to follow UpdateZenith, which sets the two zenith angles, and UpdatePerezCoefficients, which
// sets the coefficients in preetham; otherwise the normalisers belong to an earlier sun, moon or
// turbidity.
void Sky::UpdateNormalisers()
{
    sunNormalisers = preetham.Normalisers(sunZenithAngle);
    moonNormalisers = preetham.Normalisers(moonZenithAngle);
}

// Chromaticity and luminance in kcd/m2 of the sunlit sky in one direction. The direction need not
// be normalised; all three outputs are 0 without an ephemeris.
void Sky::PtToxyY(const Vector3& direction, double& x, double& y, double& Y, double extraAngle) const
{
    x = y = Y = 0;
    if (!ephemeris)
        return;
    const double gamma = AngleBetween(ephemeris->GetSunPositionHorizon(), direction);
    // The extra angle, in radians, moves the point only in its distance from the zenith; its angle
    // gamma to the sun stays that of the given direction.
    const double theta = AngleBetween(kUp, direction) + extraAngle;
    double xp = 0, yp = 0, Yp = 0;
    // The Perez point is computed for either sky model, since with Hosek-Wilkie it is the other
    // end of the twilight blend.
    PreethamSkyPoint(preetham, sunNormalisers, zenithxs, zenithys, zenithYs, theta, gamma, xp, yp, Yp);
    if (skyModel == 1) {
        const double X = hosekWilkie.HosekWilkieX(theta, gamma) * hosekWilkie.radiances[0];
        const double Yh = hosekWilkie.HosekWilkieY(theta, gamma) * hosekWilkie.radiances[1];
        const double Z = hosekWilkie.HosekWilkieZ(theta, gamma) * hosekWilkie.radiances[2];
        double xh = 0, yh = 0, Yhw = 0;
        XYZToxyY(X, Yh, Z, xh, yh, Yhw);
        // t = 0 is pure Hosek-Wilkie and t = 1 pure Perez. The blend is made in x, y and Y, not in
        // XYZ. With t = 0.25, a Hosek-Wilkie luminance of 8, density 0.5 and a Perez luminance of
        // 2, Y = 0.75 * 8 * 0.5 + 0.25 * 2 = 3.5.
        const double t = twilightBlend;
        x = (1 - t) * xh + t * xp;
        y = (1 - t) * yh + t * yp;
        Y = (1 - t) * Yhw * densityFactor + t * Yp;
    } else {
        x = xp;
        y = yp;
        Y = Yp;
    }
    if (overcast)
        PreethamOvercast(overcastAmount, zenithYs, theta, x, y, Y);
    Y = std::max(Y, 0.0);
}

// The lunar counterpart of PtToxyY, with the same units and zero outputs without an ephemeris. It
// ignores skyModel and twilightBlend, and shares the Perez coefficients with the sun but uses the
// moon's own normalisers and zenith values.
void Sky::PtToxyYMoon(const Vector3& direction, double& x, double& y, double& Y, double extraAngle) const
{
    x = y = Y = 0;
    if (!ephemeris)
        return;
    const double gamma = AngleBetween(ephemeris->GetMoonPositionHorizon(), direction);
    const double theta = AngleBetween(kUp, direction) + extraAngle;
    PreethamSkyPoint(preetham, moonNormalisers, zenithxm, zenithym, zenithYm, theta, gamma, x, y, Y);
    if (overcast)
        PreethamOvercast(overcastAmount, zenithYm, theta, x, y, Y);
    Y = std::max(Y, 0.0);
}

// True only when the context has sky shaders that report themselves simple and whose program for
// model 0 with tone mapping exists. Such a program draws one body, so the colour queries use this
// to leave out the other body too.
bool Sky::UsesSimpleShader() const
{
    if (!context)
        return false;
    SkyShaders* shaders = context->GetSkyShaders(skySimpleShader);
    return shaders && shaders->IsSimple() && shaders->GetShader(0, false) != nullptr;
}

// Takes luminances in kcd/m2 and returns XYZ in cd/m2.
Vector3 Sky::CombineSunAndMoon(double xs, double ys, double Ys, double xm, double ym, double Ym) const
{
    const Vector3 sun = xyYToXYZ(xs, ys, Ys * 1000);
    const Vector3 moon = xyYToXYZ(xm, ym, Ym * 1000);
    // The body is chosen by zenith luminance, not by the luminances passed in, so the choice is
    // the same for every direction and the sky does not switch bodies partway across the dome.
    if (UsesSimpleShader())
        return zenithYm > zenithYs ? moon : sun;
    return sun + moon;
}

// Picks one source of fog: a non-zero fogVolumeDistance takes the renderer's fog, otherwise a
// non-zero hazeDepth takes the haze settings, otherwise there is none.
void Sky::GetFog(Color& color, double& density, double& distance) const
{
    if (fogVolumeDistance != 0) {
        Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
        double rendererDensity = 0, start = 0, end = 0;
        Color rendererColor(1, 1, 1, 1);
        // Without a renderer the defaults above stand: white fog of density 0.
        if (renderer)
            renderer->GetFog(rendererDensity, start, end, rendererColor);
        color = rendererColor;
        density = fogVolumeDistance < 0 ? 1.0 : rendererDensity;
        distance = fogVolumeDistance;
    } else if (hazeDepth == 0) {
        color = Color(1, 1, 1, 1);
        // Density 0 is what switches fog off, as the users blend only when density and distance
        // are both positive.
        density = 0;
        distance = 1e20;
    } else {
        color = hazeColor;
        density = hazeDensity;
        distance = hazeDepth;
    }
}

// Brings a linear colour into display range by shifting, scaling and then raising to the gamma
// exponent. For example (-0.2, 0.8, 1.8) shifts to (0, 1, 2) and scales to (0, 0.5, 1) before the
// power. Under HDR only the shift is applied.
void Sky::ApplyGamma(Vector3& color) const
{
    // The 0.0 in the list makes the shift act on negative channels only; a colour with all
    // channels positive is not darkened.
    const double lowest = std::min({0.0, color.x, color.y, color.z});
    color = color - Vector3(lowest, lowest, lowest);
    if (Atmosphere::enableHDR)
        return;
    const double highest = std::max({color.x, color.y, color.z});
    // Dividing all channels by the largest keeps their ratios, and so the hue, where clamping each
    // channel would not.
    if (highest > 1)
        color = color * (1.0 / highest);
    const double exponent = GetGammaExponent();
    if (color.x > 0)
        color.x = std::pow(color.x, exponent);
    if (color.y > 0)
        color.y = std::pow(color.y, exponent);
    if (color.z > 0)
        color.z = std::pow(color.z, exponent);
}

// The fields hold the exponent 1 / gamma, so this inverts what SetGamma stored: a gamma of 2 is
// kept as 0.5 and returned as 2. Each sky model has its own.
double Sky::GetGamma() const
{
    return 1.0 / (skyModel == 0 ? gammaExponentPreetham : gammaExponentHosekWilkie);
}

// Sky light in one direction after tone mapping, as XYZ. With bothBodies false the result follows
// the simple program and keeps one body; DomeVertexColor passes true because vertex colours are
// not bound by that program.
Vector3 Sky::DomeXYZAt(const Vector3& direction, double extraAngle, bool bothBodies) const
{
    double xs = 0, ys = 0, Ys = 0, xm = 0, ym = 0, Ym = 0;
    PtToxyY(direction, xs, ys, Ys, extraAngle);
    PtToxyYMoon(direction, xm, ym, Ym, extraAngle);
    // Converts to cd/m2 before the mapper sees the values.
    Ys *= 1000;
    Ym *= 1000;
    // Each body's luminance is mapped on its own and keeps its chromaticity, as the sky programs
    // map it.
    if (LuminanceMapper* mapper = context ? context->GetLuminanceMapper() : nullptr) {
        mapper->DurandMapper(&xs, &ys, &Ys);
        mapper->DurandMapper(&xm, &ym, &Ym);
    }
    const Vector3 sun = xyYToXYZ(xs, ys, Ys), moon = xyYToXYZ(xm, ym, Ym);
    if (!bothBodies && UsesSimpleShader())
        return zenithYm > zenithYs ? moon : sun;
    return sun + moon;
}

// Colour of one dome vertex, p pointing to its three coordinates. Points below the horizon skip
// both the sky evaluation and the fog.
Color Sky::DomeVertexColor(const float* p, const Color& fogColor, double fogDensity, double fogDistance) const
{
    const bool hdr = context && context->GetHDREnabled();
    const Vector3 position(p[0], p[1], p[2]);
    Vector3 rgb;
    if (position.y >= 0) {
        rgb = ToRec709(DomeXYZAt(position, 0, true));
        if (hdr) {
            // Without tone mapping the luminances stay in cd/m2; the sky's colours under HDR are
            // in kcd/m2 everywhere else (sky colour queries, the HDR sky programs).
            rgb = rgb * 0.001;
        } else {
            // This test follows the context's HDR setting, while ApplyGamma tests
            // Atmosphere::enableHDR. Here the shift and scaling already leave the channels within
            // 0 to 1.
            const double lowest = std::min({rgb.x, rgb.y, rgb.z});
            if (lowest < 0)
                rgb = rgb - Vector3(lowest, lowest, lowest);
            const double highest = std::max({rgb.x, rgb.y, rgb.z});
            if (highest > 1)
                rgb = rgb * (1.0 / highest);
        }
    }
    ApplyGamma(rgb);
    Color color(static_cast<float>(rgb.x), static_cast<float>(rgb.y), static_cast<float>(rgb.z), 1.0f);
    const Vector3 direction = Direction(position);
    // The path through the layer grows as 1 / direction.y, so fog thickens toward the horizon:
    // density 0.0001 and depth 1000 keep exp(-0.2) = 0.82 of the sky at direction.y = 0.5, but
    // exp(-1) = 0.37 at 0.1. Requiring direction.y > 0 also avoids dividing by 0.
    if (fogDistance > 0 && fogDensity > 0 && direction.y > 0) {
        const float b = static_cast<float>(std::exp(-fogDensity * std::fabs(fogDistance) / direction.y));
        color = Color(color.r * b + fogColor.r * (1 - b), color.g * b + fogColor.g * (1 - b),
                      color.b * b + fogColor.b * (1 - b), fogColor.a + 1.0f);
    }
    return color;
}

// The path without a sky shader: evaluates the sky on the CPU for each vertex of the six faces.
void Sky::ColorVertices()
{
    Color fogColor;
    double fogDensity = 0, fogDistance = 0;
    GetFog(fogColor, fogDensity, fogDistance);
    // Recolouring is costly, so it is skipped while neither the lighting nor the fog has changed.
    // Exact comparison is enough because the last values are plain copies.
    if (!lightingChanged && fogDistance == lastFogDistance && fogDensity == lastFogDensity)
        return;
    lastFogDistance = fogDistance;
    lastFogDensity = fogDensity;

    const int vertexCount = rows * columns;
    for (int face = 0; face < 6; ++face) {
        // A face without a buffer or positions, or whose lock fails, is skipped before anything is
        // written, so UnlockBuffer is reached only after a successful lock.
        if (!faces[face] || !facePositions[face] || !faces[face]->LockBuffer())
            continue;
        Vertex* vertices = faces[face]->GetVertices();
        for (int n = 0; vertices && n < vertexCount; ++n)
            vertices[n].SetColor(DomeVertexColor(facePositions[face] + 3 * n, fogColor, fogDensity, fogDistance));
        faces[face]->UnlockBuffer();
    }
}

// Hands the frame's sky state to the sky shader as constants, or colours the vertices when there
// is none. The coefficients, zenith values and normalisers must have been updated first, as they
// are only read here.
void Sky::UpdateVertices(const Vector3& outputScale)
{
    Timer timer("Compute Sky");
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return;
    bool toneMappingOff = false;
    Configuration::GetBoolValue("disable-tone-mapping", toneMappingOff);
    // HDR output overrides the configuration: it always selects the program without tone mapping.
    if (context->GetHDREnabled())
        toneMappingOff = true;
    SkyShaders* shaders = context->GetSkyShaders(skySimpleShader);
    void* shader = shaders ? shaders->GetShader(skyModel, toneMappingOff) : nullptr;
    SkyShaderConstantLocations* locations = shaders ? shaders->GetConstantLocations(skyModel, toneMappingOff) : nullptr;
    if (!shader || !locations) {
        ColorVertices();
        return;
    }

    // Stays alive to the end of the function, so the constants below are set within its scope.
    ScopedConstantPrep prep(renderer, shader, true);
    const SkyShaderConstantLocations& at = *locations;
    // Fills w with 1. Constants whose fourth component carries a value have to use vec4 below.
    auto vec3 = [&](int location, const char* name, const Vector3& v) {
        SetConstant(renderer, shader, location, name, Vector4(v, 1));
    };
    auto vec4 = [&](int location, const char* name, const Vector4& v) {
        SetConstant(renderer, shader, location, name, v);
    };

    if (skyModel == 1) {
        // The rows are X, Y and Z, each with nine coefficients sent in three groups of three.
        const double(&c)[3][9] = hosekWilkie.coefficients;
        vec3(at.XHosekABC, "nb_XHosekABC", Vector3(c[0][0], c[0][1], c[0][2]));
        vec3(at.XHosekDEF, "nb_XHosekDEF", Vector3(c[0][3], c[0][4], c[0][5]));
        vec3(at.XHosekGHI, "nb_XHosekGHI", Vector3(c[0][6], c[0][7], c[0][8]));
        vec3(at.YHosekABC, "nb_YHosekABC", Vector3(c[1][0], c[1][1], c[1][2]));
        vec3(at.YHosekDEF, "nb_YHosekDEF", Vector3(c[1][3], c[1][4], c[1][5]));
        vec3(at.YHosekGHI, "nb_YHosekGHI", Vector3(c[1][6], c[1][7], c[1][8]));
        vec3(at.ZHosekABC, "nb_ZHosekABC", Vector3(c[2][0], c[2][1], c[2][2]));
        vec3(at.ZHosekDEF, "nb_ZHosekDEF", Vector3(c[2][3], c[2][4], c[2][5]));
        // The spare fourth component carries the density factor; that of the radiances below
        // carries the twilight blend. They are the same two values PtToxyY uses.
        vec4(at.ZHosekGHI, "nb_ZHosekGHI", Vector4(c[2][6], c[2][7], c[2][8], densityFactor));
        vec4(at.HosekRadiances, "nb_HosekRadiances",
             Vector4(hosekWilkie.radiances[0], hosekWilkie.radiances[1], hosekWilkie.radiances[2], twilightBlend));
    }

    const Vector3 sunDirection = ephemeris ? Direction(ephemeris->GetSunPositionHorizon()) : kUp;
    const Vector3 moonDirection = ephemeris ? Direction(ephemeris->GetMoonPositionHorizon()) : kUp;
    const Vector3 sunPerez(sunNormalisers.Fx, sunNormalisers.Fy, sunNormalisers.FY);
    const Vector3 moonPerez(moonNormalisers.Fx, moonNormalisers.Fy, moonNormalisers.FY);
    const Vector3 sunZenith(zenithxs, zenithys, zenithYs);
    const Vector3 moonZenith(zenithxm, zenithym, zenithYm);
    if (UsesSimpleShader()) {
        // One body only: the brighter of the two.
        const bool sun = zenithYs > zenithYm;
        vec3(at.sunPos, "nb_sunPos", sun ? sunDirection : moonDirection);
        vec3(at.sunPerez, "nb_sunPerez", sun ? sunPerez : moonPerez);
        vec3(at.zenithPerez, "nb_zenithPerez", sun ? sunZenith : moonZenith);
    } else {
        vec3(at.sunPos, "nb_sunPos", sunDirection);
        vec3(at.moonPos, "nb_moonPos", moonDirection);
        vec3(at.sunPerez, "nb_sunPerez", sunPerez);
        vec3(at.moonPerez, "nb_moonPerez", moonPerez);
        vec3(at.zenithPerez, "nb_zenithPerez", sunZenith);
        vec3(at.zenithMoonPerez, "nb_zenithMoonPerez", moonZenith);
    }
    // The rows here are ordered Y, x, y, so row 0 goes to the YPerez constants and rows 1 and 2 to
    // xPerez and yPerez.
    const double(&p)[3][5] = preetham.perez;
    vec3(at.xPerezABC, "nb_xPerezABC", Vector3(p[1][0], p[1][1], p[1][2]));
    vec3(at.xPerezDE, "nb_xPerezDE", Vector3(p[1][3], p[1][4], 0));
    vec3(at.yPerezABC, "nb_yPerezABC", Vector3(p[2][0], p[2][1], p[2][2]));
    vec3(at.yPerezDE, "nb_yPerezDE", Vector3(p[2][3], p[2][4], 0));
    vec3(at.YPerezABC, "nb_YPerezABC", Vector3(p[0][0], p[0][1], p[0][2]));
    vec3(at.YPerezDE, "nb_YPerezDE", Vector3(p[0][3], p[0][4], 0));

    LuminanceMapper* mapper = context->GetLuminanceMapper();
    if (mapper) {
        // The gamma exponent travels with the mapper's values below, so it is sent only when there
        // is a mapper and tone mapping is on.
        vec3(at.luminanceScales, "nb_luminanceScales", Vector3(mapper->mR, mapper->mC, 0));
        if (!toneMappingOff)
            vec4(at.kAndLdmax, "nb_kAndLdmax", Vector4(mapper->k, mapper->Ldmax, GetGammaExponent(), 1));
    }
    Color fogColor;
    double fogDensity = 0, fogDistance = 0;
    GetFog(fogColor, fogDensity, fogDistance);
    vec4(at.overcast, "nb_overcast",
         Vector4(overcast ? 1 : 0, overcast ? overcastAmount : 0, overcastAmbientTransmission, std::fabs(fogDistance)));
    vec4(at.fog, "nb_fog", Vector4(fogColor.r, fogColor.g, fogColor.b, fogDensity));
    vec3(at.outputScale, "nb_outputScale", outputScale);
    // The same matrix as in ToRec709, so shader and vertex colours convert with the same numbers.
    Matrix4 toRGB;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            toRGB(r, c) = kRec709[r][c];
    SetConstant(renderer, shader, at.XYZtoRGB, "nb_XYZtoRGB", toRGB);
}

}  // namespace Nimbara
