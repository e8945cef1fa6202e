#include "clouds/MetaballRenderingParameters.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <cmath>
#include <cstring>

namespace Nimbara {

namespace {

// A configured value that is not a number keeps the fallback; the rest is limited to [lo, hi].
double LimitedOrFallback(double value, double lo, double hi, double fallback)
{
    return std::isnan(value) ? fallback : Clamp(value, lo, hi);
}

// One Henyey-Greenstein lobe times 4 pi. With |g| < 1 and |x| <= 1 the base is at least
// (1 - |g|)^2 > 0.
double HenyeyGreenstein(double g, double x)
{
    const double base = 1.0 + g * g - 2.0 * g * x;
    return (1.0 - g * g) / (base * std::sqrt(base));
}

}  // namespace

MetaballRenderingParameters::MetaballRenderingParameters()
{
    const char* name = nullptr;
    if (Configuration::GetStringValue("phase-function", name) && name) {
        if (std::strcmp(name, "isotropic") == 0)
            phaseFunction = kIsotropic;
        else if (std::strcmp(name, "anisotropic") == 0)
            phaseFunction = kAnisotropic;
        else if (std::strcmp(name, "lambertian") == 0)
            phaseFunction = kLambertian;
        else if (std::strcmp(name, "rayleigh") == 0)
            phaseFunction = kRayleigh;
        else if (std::strcmp(name, "henyey-greenstein") == 0)
            phaseFunction = kHenyeyGreenstein;
    }
    if (phaseFunction == kHenyeyGreenstein) {
        double g1 = henyeyGreensteinG1, g2 = henyeyGreensteinG2, f = henyeyGreensteinF;
        Configuration::GetDoubleValue("henyey-greenstein-g1", g1);
        Configuration::GetDoubleValue("henyey-greenstein-g2", g2);
        Configuration::GetDoubleValue("henyey-greenstein-f", f);
        henyeyGreensteinG1 = LimitedOrFallback(g1, -kMaxAsymmetry, kMaxAsymmetry, henyeyGreensteinG1);
        henyeyGreensteinG2 = LimitedOrFallback(g2, -kMaxAsymmetry, kMaxAsymmetry, henyeyGreensteinG2);
        // The lobe weight: outside [0, 1] one lobe would count negatively.
        henyeyGreensteinF = LimitedOrFallback(f, 0.0, 1.0, henyeyGreensteinF);
    }
    Configuration::GetFloatValue("max-metaball-color", maxMetaballColor);
}

MetaballRenderingParameters::~MetaballRenderingParameters() = default;

double MetaballRenderingParameters::ForwardLobe(double cosine)
{
    return HenyeyGreenstein(kForwardAsymmetry, Clamp(cosine, -1.0, 1.0));
}

double MetaballRenderingParameters::PhaseFunction(double cosine) const
{
    const double x = Clamp(cosine, -1.0, 1.0);
    switch (phaseFunction) {
    case kAnisotropic:
        return 1.0 + anisotropy * x;
    case kLambertian: {
        // S(t) + S(pi - t) with S(a) = sin a + (pi - a) cos a: the light let through and the light
        // reflected.
        const double theta = std::acos(x);
        return ((kPi - 2 * theta) * x + 2 * std::sin(theta)) * kPi * 8.0 / 3.0;
    }
    case kRayleigh:
        return 0.75 * (1.0 + x * x);
    case kHenyeyGreenstein:
        return henyeyGreensteinF * HenyeyGreenstein(henyeyGreensteinG1, x) +
               (1.0 - henyeyGreensteinF) * HenyeyGreenstein(henyeyGreensteinG2, x);
    case kIsotropic:
    default:
        return 1.0;
    }
}

}  // namespace Nimbara
