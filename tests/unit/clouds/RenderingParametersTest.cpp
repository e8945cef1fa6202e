// The per-context cloud rendering settings: their built-in values, the configuration keys that
// override them (lengths in metres scaled to world units), the puff phase functions against their
// closed forms and integrals over the sphere, and the counters of cumulus drawing.
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/Camera.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

// The full-precision pi of the reference formulas. The library computes with 3.14159265, short by
// 3.6e-9 (relative 1.1e-9): an angle of a degrees comes out short by a x 1.1e-9 radians, its cosine
// high by up to 1.4e-10 for the angles below 20 degrees. Every tolerance below leaves room for that.
const double kTruePi = std::acos(-1.0);

class RenderingParametersTest : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::Clear(); }
    void TearDown() override { Configuration::Clear(); }
};

// Composite Simpson rule over [a, b] with n (even) intervals.
double Simpson(const std::function<double(double)>& f, double a, double b, int n)
{
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int i = 1; i < n; ++i)
        sum += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

// Integral of P over the unit sphere of directions, 2 pi times the integral over the cosine. The
// Henyey-Greenstein lobes tested here have |g| <= 0.9, peaks about 1 - |g| = 0.1 wide in x;
// 200000 intervals put 10000 points across such a peak.
double SphereIntegral(const MetaballRenderingParameters& p)
{
    return 2.0 * kTruePi * Simpson([&](double x) { return p.PhaseFunction(x); }, -1.0, 1.0, 200000);
}

// Mean cosine of the scattering angle, the asymmetry parameter: the integral of x P over the sphere
// divided by that of P.
double MeanCosine(const MetaballRenderingParameters& p)
{
    const double weighted =
        2.0 * kTruePi * Simpson([&](double x) { return x * p.PhaseFunction(x); }, -1.0, 1.0, 200000);
    return weighted / SphereIntegral(p);
}

// Brightness of a sphere of Lambert reflectors seen at phase angle alpha: the integral over its
// surface normals n of (n . L)(n . V) where both are positive, with unit light and view directions at
// angle alpha. Computed by midpoint quadrature in coordinates with L at the pole, independently of
// the closed form (2/3)(sin alpha + (pi - alpha) cos alpha) (Russell 1916).
double LambertSphereBrightness(double alpha)
{
    const int nb = 1000, np = 2000;
    const double db = kTruePi / 2 / nb, dp = 2 * kTruePi / np;
    double sum = 0;
    for (int i = 0; i < nb; ++i) {
        const double beta = (i + 0.5) * db;  // angle of n from L
        double ring = 0;
        for (int j = 0; j < np; ++j) {
            const double phi = (j + 0.5) * dp;
            const double nv = std::sin(alpha) * std::sin(beta) * std::cos(phi) + std::cos(alpha) * std::cos(beta);
            if (nv > 0)
                ring += nv;
        }
        sum += ring * std::cos(beta) * std::sin(beta);
    }
    return sum * db * dp;
}

MetaballRenderingParameters MakeMetaball(const char* phaseFunction)
{
    Configuration::Set("phase-function", phaseFunction);
    return MetaballRenderingParameters();
}

// ---------------------------------------------------------------------------------------------
// Billboards

TEST_F(RenderingParametersTest, BillboardDefaults)
{
    const BillboardRenderingParameters p;
    EXPECT_EQ(p.GetFogColor(), Color(0, 0, 0, 1));
    EXPECT_EQ(p.GetFogDensity(), 0.0);
    EXPECT_EQ(p.GetFogColorBoost(), 1.0f);
    EXPECT_TRUE(p.GetSpinEnabled());
    EXPECT_EQ(p.GetSoftness(), 0.0f);
    Color constant(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(p.GetForceConstantColor(constant));
    EXPECT_EQ(constant, Color(0, 0, 0, 1));
    EXPECT_TRUE(p.GetPremultipliedAlpha());
    EXPECT_EQ(p.GetVerticalGradient(), 0.0);
    EXPECT_EQ(p.GetFlattening(), 1.0f);
    EXPECT_EQ(p.GetFadeStartTime(), 0);
}

// f = 1 - (density x distance)^2 from the camera's world position, not limited below.
TEST_F(RenderingParametersTest, FogFactorFallsWithTheSquareOfTheDistanceFromTheCamera)
{
    const Vector3 eye(10, 20, 30);
    Camera camera(true);
    Matrix4 modelview;  // identity rotation, the eye moved to the origin
    modelview(0, 3) = -eye.x;
    modelview(1, 3) = -eye.y;
    modelview(2, 3) = -eye.z;
    camera.SetModelviewMatrix(modelview);
    ASSERT_NEAR((camera.GetWorldPosition() - eye).Length(), 0.0, 1e-12);

    BillboardRenderingParameters p;
    EXPECT_EQ(p.ComputeFogFactor(eye + Vector3(0, 0, 5000), &camera), 1.0) << "no fog without density";
    p.SetFogDensity(0.001);
    const struct {
        Vector3 offset;
        double factor;
    } cases[] = {
        {{0, 0, 0}, 1.0},
        {{300, 0, 400}, 0.75},  // distance 500: 1 - 0.5^2
        {{0, -1000, 0}, 0.0},
        {{0, 0, -2000}, -3.0},  // beyond 1 / density the factor is negative
    };
    for (const auto& c : cases)
        EXPECT_NEAR(p.ComputeFogFactor(eye + c.offset, &camera), c.factor, 1e-12) << c.offset.x << c.offset.y;
    EXPECT_EQ(p.ComputeFogFactor(eye + Vector3(0, 0, 2000), nullptr), 1.0) << "no camera, no fog";
}

// ---------------------------------------------------------------------------------------------
// Metaballs

TEST_F(RenderingParametersTest, MetaballDefaultsWithoutConfiguration)
{
    const MetaballRenderingParameters p;
    EXPECT_EQ(p.GetPhaseFunctionType(), MetaballRenderingParameters::kLambertian);
    EXPECT_EQ(p.GetHenyeyGreensteinG1(), 0.8);
    EXPECT_EQ(p.GetHenyeyGreensteinG2(), -0.1);
    EXPECT_EQ(p.GetHenyeyGreensteinF(), 0.85);
    EXPECT_EQ(p.GetAnisotropy(), 0.2);
    EXPECT_EQ(p.GetMaxMetaballColor(), 0.9f);
    EXPECT_EQ(p.GetAmbientColor(), Color(0, 0, 0, 1));
    EXPECT_EQ(p.GetLightPosition(), Vector3());
    EXPECT_EQ(p.GetCameraPosition(), Vector3());
    EXPECT_EQ(p.GetOffsetPosition(), Vector3());
}

// The names are compared exactly; anything else keeps the lambertian function.
TEST_F(RenderingParametersTest, PhaseFunctionNamesSelectTheirFunction)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"isotropic", MetaballRenderingParameters::kIsotropic},
        {"anisotropic", MetaballRenderingParameters::kAnisotropic},
        {"lambertian", MetaballRenderingParameters::kLambertian},
        {"rayleigh", MetaballRenderingParameters::kRayleigh},
        {"henyey-greenstein", MetaballRenderingParameters::kHenyeyGreenstein},
        {"Rayleigh", MetaballRenderingParameters::kLambertian},
        {"henyey", MetaballRenderingParameters::kLambertian},
        {"isotropic2", MetaballRenderingParameters::kLambertian},
        {"", MetaballRenderingParameters::kLambertian},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeMetaball(c.name).GetPhaseFunctionType(), c.type) << '"' << c.name << '"';
}

// The lobe keys count only for "henyey-greenstein"; "max-metaball-color" always.
TEST_F(RenderingParametersTest, HenyeyGreensteinKeysAreReadOnlyForThatFunction)
{
    Configuration::Set("henyey-greenstein-g1", "0.5");
    Configuration::Set("henyey-greenstein-g2", "-0.4");
    Configuration::Set("henyey-greenstein-f", "0.6");
    Configuration::Set("max-metaball-color", "0.75");

    const MetaballRenderingParameters rayleigh = MakeMetaball("rayleigh");
    EXPECT_EQ(rayleigh.GetHenyeyGreensteinG1(), 0.8);
    EXPECT_EQ(rayleigh.GetHenyeyGreensteinG2(), -0.1);
    EXPECT_EQ(rayleigh.GetHenyeyGreensteinF(), 0.85);
    EXPECT_EQ(rayleigh.GetMaxMetaballColor(), 0.75f);

    const MetaballRenderingParameters hg = MakeMetaball("henyey-greenstein");
    EXPECT_EQ(hg.GetHenyeyGreensteinG1(), 0.5);
    EXPECT_EQ(hg.GetHenyeyGreensteinG2(), -0.4);
    EXPECT_EQ(hg.GetHenyeyGreensteinF(), 0.6);
    EXPECT_EQ(hg.GetMaxMetaballColor(), 0.75f);
}

// Closed-form values looking into the light (x = 1), across it (0) and away from it (-1). At x = 1:
// 8 pi^2 / 3 lambertian (and the same at x = -1: see LambertianIsTheLambertSphereLaw), 1.5 rayleigh, 1.2 anisotropic, 1
// isotropic, and for the two default lobes f (1 + g1) / (1 - g1)^2 + (1 - f) (1 + g2) / (1 - g2)^2. Relative tolerance
// 1e-8: the library's pi is short by 1.1e-9 of its value.
TEST_F(RenderingParametersTest, PhaseFunctionClosedFormValues)
{
    const double hg = 0.85 * 1.8 / (0.2 * 0.2) + 0.15 * 0.9 / (1.1 * 1.1);
    const struct {
        const char* name;
        double atOne, atZero, atMinusOne;
    } cases[] = {
        {"lambertian", 8 * kTruePi * kTruePi / 3, 16 * kTruePi / 3, 8 * kTruePi * kTruePi / 3},
        {"rayleigh", 1.5, 0.75, 1.5},
        {"anisotropic", 1.2, 1.0, 0.8},
        {"isotropic", 1.0, 1.0, 1.0},
        {"henyey-greenstein", hg, 0.85 * 0.36 / std::pow(1.64, 1.5) + 0.15 * 0.99 / std::pow(1.01, 1.5),
         0.85 * 0.36 / std::pow(1.8, 3) + 0.15 * 0.99 / std::pow(0.9, 3)},
    };
    for (const auto& c : cases) {
        const MetaballRenderingParameters p = MakeMetaball(c.name);
        EXPECT_NEAR(p.PhaseFunction(1), c.atOne, 1e-8 * c.atOne) << c.name;
        EXPECT_NEAR(p.PhaseFunction(0), c.atZero, 1e-8 * c.atZero) << c.name;
        // Absolute 1e-7 at x = -1: the library's short pi moves the lambertian value by 3.6e-9.
        EXPECT_NEAR(p.PhaseFunction(-1), c.atMinusOne, std::max(1e-7, 1e-8 * c.atMinusOne)) << c.name;
    }
}

// Normalisation: every function but the lambertian one integrates to 4 pi over the sphere (mean 1),
// the Henyey-Greenstein mixtures too, whose mean cosine is f g1 + (1 - f) g2 (each lobe's mean
// cosine is its g). Tolerance 1e-6 relative: Simpson's error with 200000 intervals on lobes of width
// 0.1 is far below it.
TEST_F(RenderingParametersTest, PhaseFunctionsAverageOneOverTheSphere)
{
    for (const char* name : {"isotropic", "anisotropic", "rayleigh"})
        EXPECT_NEAR(SphereIntegral(MakeMetaball(name)), 4 * kTruePi, 4e-6 * kTruePi) << name;

    const struct {
        double g1, g2, f;
    } lobes[] = {{0.8, -0.1, 0.85}, {0.0, 0.0, 1.0}, {0.9, -0.3, 0.5}, {-0.7, 0.3, 0.2}};
    for (const auto& l : lobes) {
        Configuration::Set("henyey-greenstein-g1", std::to_string(l.g1).c_str());
        Configuration::Set("henyey-greenstein-g2", std::to_string(l.g2).c_str());
        Configuration::Set("henyey-greenstein-f", std::to_string(l.f).c_str());
        const MetaballRenderingParameters p = MakeMetaball("henyey-greenstein");
        EXPECT_NEAR(SphereIntegral(p), 4 * kTruePi, 4e-6 * kTruePi) << l.g1 << ' ' << l.g2 << ' ' << l.f;
        EXPECT_NEAR(MeanCosine(p), l.f * l.g1 + (1 - l.f) * l.g2, 1e-6) << l.g1 << ' ' << l.g2 << ' ' << l.f;
    }
}

// The forward lobe of the light straight through thin cloud averages one over the sphere like
// the phase functions, with the mean cosine of cloud droplets, and is narrow: most of it lies
// within 20 degrees of the light, almost none behind.
TEST_F(RenderingParametersTest, TheForwardLobeIsANarrowMeanOneLobeOfTheDropletsAsymmetry)
{
    const auto lobe = [](double x) { return MetaballRenderingParameters::ForwardLobe(x); };
    const double sphere = 2.0 * kTruePi * Simpson(lobe, -1.0, 1.0, 200000);
    EXPECT_NEAR(sphere, 4 * kTruePi, 4e-6 * kTruePi);
    const double meanCosine =
        2.0 * kTruePi * Simpson([&](double x) { return x * lobe(x); }, -1.0, 1.0, 200000) / sphere;
    EXPECT_NEAR(meanCosine, 0.85, 1e-6);
    const double near = 2.0 * kTruePi * Simpson(lobe, std::cos(20 * kTruePi / 180), 1.0, 200000);
    EXPECT_GT(near / sphere, 0.5);
    EXPECT_LT(lobe(-1), 0.05);
    EXPECT_EQ(lobe(1.5), lobe(1));
}

// The lambertian function is the brightness law of a sphere of Lambert reflectors that also lets
// the light through diffusely: with the light behind the camera it shows its lit face at the phase
// angle pi - t, against the light the light it lets through, the same law at t = acos(x). Scaled to
// pi^2 times the mean-1 normalisation of the one-sided law: P(x) = pi^2 (B(t) + B(pi - t)) / mean(B),
// mean(B) = pi / 4 for the sphere brightness B computed by quadrature. Tolerance 1e-4 relative: the
// midpoint rule over the kink where n . V changes sign.
TEST_F(RenderingParametersTest, LambertianIsTheLambertSphereLaw)
{
    const MetaballRenderingParameters p;
    for (double t : {0.0, 0.5, 1.0, 1.5707963267948966, 2.2, 2.8}) {
        const double expected =
            kTruePi * kTruePi * (LambertSphereBrightness(t) + LambertSphereBrightness(kTruePi - t)) / (kTruePi / 4);
        EXPECT_NEAR(p.PhaseFunction(std::cos(t)), expected, 1e-4 * std::max(expected, 1.0)) << "t = " << t;
    }
    EXPECT_NEAR(SphereIntegral(p), 8 * kTruePi * kTruePi * kTruePi, 1e-6 * 8 * kTruePi * kTruePi * kTruePi);
}

// A sunlit puff seen with the sun behind the camera shows its lit face and is as bright as one
// seen against the sun (where the one-sided law gave it no light at all, only the ambient);
// across the light it is dimmest, but never dark.
TEST_F(RenderingParametersTest, LambertianPuffsAreLitWithTheSunBehindTheCamera)
{
    const MetaballRenderingParameters p;
    const double peak = 8 * kTruePi * kTruePi / 3;
    const struct {
        double degrees;  // angle between the view toward the puff and the direction to the light
        double value;
    } cases[] = {
        {0, peak},               // looking into the light
        {180, peak},             // the light behind the camera
        {90, 16 * kTruePi / 3},  // across the light
        {60, 8 * kTruePi / 3 * (kTruePi / 3 * 0.5 + std::sqrt(3.0))},
        {120, 8 * kTruePi / 3 * (kTruePi / 3 * 0.5 + std::sqrt(3.0))},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(p.PhaseFunction(std::cos(c.degrees * kTruePi / 180)), c.value, 1e-6 * c.value) << c.degrees;
    // Symmetric up to the library's short pi (its 3.6e-9 in pi - 2 acos x, times 8 pi / 3).
    for (double x = -1; x <= 1; x += 0.125) {
        EXPECT_NEAR(p.PhaseFunction(x), p.PhaseFunction(-x), 1e-8 * peak) << x;
        EXPECT_GE(p.PhaseFunction(x), 16 * kTruePi / 3 * (1 - 1e-8)) << x;
    }
}

// A cosine from a dot product of unit vectors can round past +/-1: every function takes the nearest
// end instead (acos would give NaN).
TEST_F(RenderingParametersTest, CosinesOutsideTheUnitRangeTakeTheNearestEnd)
{
    for (const char* name : {"isotropic", "anisotropic", "lambertian", "rayleigh", "henyey-greenstein"}) {
        const MetaballRenderingParameters p = MakeMetaball(name);
        for (double x : {1 + 1e-15, 1.5, 1e300}) {
            EXPECT_EQ(p.PhaseFunction(x), p.PhaseFunction(1.0)) << name << " x = " << x;
            EXPECT_EQ(p.PhaseFunction(-x), p.PhaseFunction(-1.0)) << name << " x = " << -x;
        }
    }
}

// Asymmetries of |g| >= 1 would make a lobe 0/0 at x = +/-1 (and negative beyond); a weight outside
// [0, 1] would weigh a lobe negatively. They are limited to |g| <= 0.999 and 0 <= f <= 1; a value
// that is not a number keeps the built-in one. The function then stays finite and positive.
TEST_F(RenderingParametersTest, HenyeyGreensteinParametersAreLimitedToTheirValidRange)
{
    const double kMax = MetaballRenderingParameters::kMaxAsymmetry;
    const struct {
        const char *g1, *g2, *f;
        double expectG1, expectG2, expectF;
    } cases[] = {
        {"1", "-1", "0.5", kMax, -kMax, 0.5},   {"1.5", "-7", "1.2", kMax, -kMax, 1.0},
        {"-1", "1", "-0.5", -kMax, kMax, 0.0},  {"inf", "-inf", "0.3", kMax, -kMax, 0.3},
        {"nan", "nan", "nan", 0.8, -0.1, 0.85},
    };
    for (const auto& c : cases) {
        Configuration::Set("henyey-greenstein-g1", c.g1);
        Configuration::Set("henyey-greenstein-g2", c.g2);
        Configuration::Set("henyey-greenstein-f", c.f);
        const MetaballRenderingParameters p = MakeMetaball("henyey-greenstein");
        EXPECT_EQ(p.GetHenyeyGreensteinG1(), c.expectG1) << c.g1;
        EXPECT_EQ(p.GetHenyeyGreensteinG2(), c.expectG2) << c.g2;
        EXPECT_EQ(p.GetHenyeyGreensteinF(), c.expectF) << c.f;
        for (double x : {-1.0, -0.999, 0.0, 0.999, 1.0}) {
            const double value = p.PhaseFunction(x);
            EXPECT_TRUE(std::isfinite(value) && value > 0) << c.g1 << ' ' << c.g2 << ' ' << c.f << " x = " << x;
        }
    }
    // g1 = 1 limited to 0.999 with all weight on it: (1 + g) / (1 - g)^2 looking into the light.
    Configuration::Set("henyey-greenstein-g1", "1");
    Configuration::Set("henyey-greenstein-f", "1");
    const double peak = (1 + kMax) / ((1 - kMax) * (1 - kMax));  // about 2e6
    EXPECT_NEAR(MakeMetaball("henyey-greenstein").PhaseFunction(1), peak, 1e-9 * peak);
}

// ---------------------------------------------------------------------------------------------
// Cloud relighting threshold

TEST_F(RenderingParametersTest, LightChangeCosineFromTheAngleInDegrees)
{
    // cos(1 degree); the library's short pi makes it 3.5e-13 high.
    EXPECT_NEAR(CloudRenderingParameters().GetCosLightChangeAngle(), 0.9998476951563913, 1e-12);
    EXPECT_EQ(CloudRenderingParameters().GetAmbientColor(), Color(0, 0, 0, 1));

    Configuration::Set("cloud-light-change-angle", "2.5");
    EXPECT_NEAR(CloudRenderingParameters().GetCosLightChangeAngle(), std::cos(2.5 * kTruePi / 180), 1e-11);
    // An angle of 0 gives exactly 1, so any direction not exactly the stored one (dot below 1)
    // counts as a change.
    Configuration::Set("cloud-light-change-angle", "0");
    EXPECT_EQ(CloudRenderingParameters().GetCosLightChangeAngle(), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Cumulus drawing

using CumulusGetter = double (*)(const CumulusCloudRenderingParameters&);

struct CumulusKey {
    const char* key;
    const char* text;   // configured text
    double builtIn;     // value without the key (unit scale 1)
    double configured;  // value with the text (unit scale 1)
    CumulusGetter get;
};

const std::vector<CumulusKey>& CumulusKeys()
{
    using P = CumulusCloudRenderingParameters;
    static const std::vector<CumulusKey> keys = {
        {"cumulus-fog-refresh-frequency", "7", 10, 7, [](const P& p) { return double(p.GetFogRefreshFrequency()); }},
        {"cumulus-sorting-threshold-angle", "20", std::cos(10 * kTruePi / 180), std::cos(20 * kTruePi / 180),
         [](const P& p) { return p.GetSortingThreshold(); }},
        {"cumulus-recompile-budget", "4", 1, 4, [](const P& p) { return double(p.GetRecompileBudget()); }},
        {"cumulus-lighting-attenuation", "500", 2000, 500, [](const P& p) { return p.GetLightingAttenuation(); }},
        {"cumulus-lighting-attenuation-hi-res", "750", 3000, 750,
         [](const P& p) { return p.GetLightingAttenuationHiRes(); }},
        {"disable-cloud-growth", "no", 1, 0, [](const P& p) { return double(p.GetDisableCloudGrowth()); }},
        {"cull-interior-voxels", "yes", 0, 1, [](const P& p) { return double(p.GetCullInteriorVoxels()); }},
        {"cumulus-cull-fade-threshold", "0.25", 0.1, 0.25, [](const P& p) { return p.GetCullFadeThreshold(); }},
        {"metaball-color-randomness", "0.3", 0.2, 0.3, [](const P& p) { return p.GetMetaballColorRandomness(); }},
        {"metaball-color-randomness-hi-res", "0.6", 0.4, 0.6,
         [](const P& p) { return p.GetMetaballColorRandomnessHiRes(); }},
        {"cumulus-voxel-size-variation", "0.5", 0.2f, 0.5f,
         [](const P& p) { return double(p.GetVoxelSizeVariation()); }},
        {"cumulus-darken-with-density", "false", 1, 0, [](const P& p) { return double(p.GetDarkenWithDensity()); }},
        {"cumulus-density-darkening", "0.35", 0.1, 0.35, [](const P& p) { return p.GetDensityDarkening(); }},
        {"cumulus-spread-out-fog", "Yes", 1, 0, [](const P& p) { return double(p.GetSpreadOutFog()); }},
        {"cloud-atlas-normal-blend", "true", 0, 1, [](const P& p) { return double(p.GetCloudAtlasNormalBlend()); }},
    };
    return keys;
}

// Every key against its member, without and with the key (each key alone, so one read cannot stand
// in for another). Tolerance 1e-9: the cosines carry the library's short pi (1.4e-10 at 20 degrees).
TEST_F(RenderingParametersTest, CumulusKeysAndTheirBuiltInValues)
{
    {
        const CumulusCloudRenderingParameters p(1.0);
        for (const CumulusKey& k : CumulusKeys())
            EXPECT_NEAR(k.get(p), k.builtIn, 1e-9) << k.key << " absent";
        EXPECT_EQ(p.GetRecompileCount(), 0);
    }
    for (const CumulusKey& k : CumulusKeys()) {
        Configuration::Clear();
        Configuration::Set(k.key, k.text);
        const CumulusCloudRenderingParameters p(1.0);
        for (const CumulusKey& other : CumulusKeys())
            EXPECT_NEAR(other.get(p), &other == &k ? other.configured : other.builtIn, 1e-9)
                << other.key << " with " << k.key << " = " << k.text;
    }
}

// The attenuation lengths are metres, given in world units by the unit scale whether they come from
// the configuration or not; nothing else is a length.
TEST_F(RenderingParametersTest, CumulusAttenuationIsScaledToWorldUnits)
{
    const CumulusCloudRenderingParameters halfUnits(0.5);
    EXPECT_EQ(halfUnits.GetLightingAttenuation(), 1000.0);
    EXPECT_EQ(halfUnits.GetLightingAttenuationHiRes(), 1500.0);
    EXPECT_EQ(halfUnits.GetCullFadeThreshold(), 0.1);

    Configuration::Set("cumulus-lighting-attenuation", "500");
    Configuration::Set("cumulus-lighting-attenuation-hi-res", "800");
    const CumulusCloudRenderingParameters doubleUnits(2.0);
    EXPECT_EQ(doubleUnits.GetLightingAttenuation(), 1000.0);
    EXPECT_EQ(doubleUnits.GetLightingAttenuationHiRes(), 1600.0);
}

// Slots cycle through 0 .. frequency - 1; a frequency of 1 or less gives 0 every time (no modulo by
// zero, no negative slot).
TEST_F(RenderingParametersTest, FogRefreshSlotsCycleThroughTheFrequency)
{
    const struct {
        const char* frequency;
        std::vector<int> slots;
    } cases[] = {
        {"3", {0, 1, 2, 0, 1, 2, 0}},
        {"1", {0, 0, 0}},
        {"0", {0, 0, 0}},
        {"-5", {0, 0, 0}},
        {nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},  // built-in 10
    };
    for (const auto& c : cases) {
        Configuration::Clear();
        if (c.frequency)
            Configuration::Set("cumulus-fog-refresh-frequency", c.frequency);
        CumulusCloudRenderingParameters p(1.0);
        std::vector<int> slots;
        for (size_t i = 0; i < c.slots.size(); ++i)
            slots.push_back(p.NextFogRefreshSlot());
        EXPECT_EQ(slots, c.slots) << (c.frequency ? c.frequency : "built-in");
    }
}

TEST_F(RenderingParametersTest, RecompileCountIsPerFrame)
{
    CumulusCloudRenderingParameters p(1.0);
    p.IncrementRecompileCount();
    p.IncrementRecompileCount();
    EXPECT_EQ(p.GetRecompileCount(), 2);
    p.ResetRecompileCount();
    EXPECT_EQ(p.GetRecompileCount(), 0);
}

}  // namespace
