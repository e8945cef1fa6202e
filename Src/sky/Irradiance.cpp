#include "Irradiance.h"

#include "CIE1931Data.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <cmath>
#include <cstring>

namespace Nimbara {

// SPCTRAL2 absorption coefficients, resampled to the 81 sample wavelengths (index i for
// 0.38 + 0.005 i um).
// clang-format off
const double Spectrum::Aw[kNumSamples] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..9
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10..19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20..29
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30..39
    0, 0, 0.075, 0, 0, 0, 0, 0, 0, 0,  // 40..49
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50..59
    0, 0, 0.016, 0.015, 0.014, 0.013, 0.0125, 1.8, 2.3, 2.5,  // 60..69
    2.3, 1.8, 0.061, 0.003, 0.0008, 0.0001, 0.00001, 0.00001, 0.0001, 0.0003,  // 70..79
    0.0006,  // 80..80
};
const double Spectrum::Ao[kNumSamples] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..9
    0, 0, 0, 0, 0.003, 0.004, 0.006, 0.007, 0.009, 0.011,  // 10..19
    0.014, 0.017, 0.021, 0.025, 0.03, 0.035, 0.04, 0.044, 0.048, 0.055,  // 20..29
    0.063, 0.071, 0.075, 0.08, 0.085, 0.091, 0.12, 0.12, 0.12, 0.12,  // 30..39
    0.12, 0.12, 0.12, 0.119, 0.12, 0.12, 0.12, 0.1, 0.09, 0.09,  // 40..49
    0.085, 0.08, 0.075, 0.07, 0.07, 0.065, 0.06, 0.055, 0.05, 0.045,  // 50..59
    0.04, 0.035, 0.028, 0.25, 0.023, 0.02, 0.018, 0.016, 0.012, 0.012,  // 60..69
    0.012, 0.012, 0.01, 0.01, 0.01, 0.008, 0.007, 0.006, 0.005, 0.003,  // 70..79
    0,  // 80..80
};
const double Spectrum::Au[kNumSamples] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..9
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10..19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20..29
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30..39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40..49
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50..59
    0, 0, 0.15, 0, 0, 0, 0, 0, 0, 0,  // 60..69
    0, 0, 0, 0, 0, 0, 4.0, 0, 0, 0,  // 70..79
    0,  // 80..80
};
// clang-format on

static_assert(kColourMatchRows == Spectrum::kNumSamples, "one colour-matching row per sample");

Spectrum::Spectrum()
{
    for (double& sample : samples)
        sample = 0;
}

Spectrum::~Spectrum() = default;

namespace {

void SetAll(Spectrum& spectrum, double value)
{
    for (int i = 0; i < Spectrum::kNumSamples; ++i)
        spectrum[i] = value;
}

// Relative optical air mass M = 1 / (cos z + c(z)), z in degrees, by the formula "air-mass-model"
// names; each keeps the path finite at the horizon, where the plane-parallel 1 / cos z would not be:
//   "NREL"  F. Kasten, "A new table and approximation formula for the relative optical air mass",
//           Arch. Meteor. Geophys. Bioklim. B14, 1966: c = 0.15 (93.885 - z)^-1.253 (the air mass
//           of Bird and Riordan's paper);
//   "ICQ"   c = 0.025 exp(-11 cos z), Rozenberg's fit (G. V. Rozenberg, "Twilight", 1966), as
//           used for the extinction corrections of comet magnitudes;
//   other   F. Kasten and A. T. Young, "Revised optical air mass tables and approximation formula",
//           Applied Optics 28, 1989: c = 0.50572 (96.07995 - z)^-1.6364.
// All three give 1 at the zenith and 10.3 at z = 85 degrees; at the horizon Kasten's gives 36.5,
// Kasten and Young's 37.9 and Rozenberg's 40. The key has no built-in value of its own; without it
// the Kasten and Young fit is used.
double AirMassTerm(double zDegrees, double cosZenith)
{
    const char* model = nullptr;
    Configuration::GetStringValue(NB_REQUIRED_KEY("air-mass-model"), model);
    if (model && std::strcmp(model, "NREL") == 0)
        return 0.15 * std::pow(93.885 - zDegrees, -1.253);
    if (model && std::strcmp(model, "ICQ") == 0)
        return 0.025 * std::exp(-11.0 * cosZenith);
    return 0.50572 * std::pow(96.07995 - zDegrees, -1.6364);
}

}  // namespace

// Bird and Riordan (1986), per wavelength lambda in micrometres, with this spectrum as E0:
//
//   direct     Ed = E0 Tr Ta Tw To Tu
//   Rayleigh   Tr = exp(-M / (lambda^4 (115.6406 - 1.3366 / lambda^2)))  (Leckner's fit; optical
//              depth 0.145 at 0.5 um)
//   aerosol    tau = beta (2 lambda)^-alpha, Angstrom's law with the wavelength in units of 0.5 um;
//              alpha 1.0274 below 0.5 um and 1.206 above (their rural aerosol); Ta = exp(-tau M)
//   water      Tw = exp(-0.2385 aw W M / (1 + 20.07 aw W M)^0.45), W precipitable water in cm
//   ozone      To = exp(-ao O Mo), O in atm-cm, Mo = (1 + 22/6370) / sqrt(cos^2 z + 2 22/6370),
//              the slant path through an ozone layer at 22 km
//   mixed      Tu = exp(-1.41 au M / (1 + 118.3 au M)^0.45) (118.93 in the paper)
//   aerosol scattering and absorption: single-scattering albedo
//              omega = 0.945 exp(-0.095 (ln(lambda / 0.4))^2), Tas = exp(-omega tau M),
//              Taa = exp(-(1 - omega) tau M)
//   forward scattering of aerosols with asymmetry factor 0.65: ALG = ln(1 - 0.65),
//              Fs = 1 - 0.5 exp((AFS + BFS cos z) cos z), AFS and BFS cubic in ALG
//   diffuse    Ir = 0.5 E0 cos z To Tw Tu Taa (1 - Tr^0.95)              (Rayleigh)
//              Ia = E0 cos z To Tw Tu Taa Tr^1.5 (1 - Tas) Fs            (aerosol)
//              Ig = (Ed cos z + Ir + Ia) rs rg / (1 - rs rg)             (ground-sky reflections)
//              with the sky reflectivity rs: the same terms at air mass 1.8, and rg the ground
//              albedo; below 0.45 um the sum is multiplied by Cs = (lambda + 0.55)^1.8, the model's
//              empirical blue correction.
//
// The air mass M is multiplied by "air-mass-multiplier" and by exp(-h / H), an isothermal
// atmosphere's pressure ratio at the viewer altitude h, and then used for every absorber (the
// paper scales only the Rayleigh air mass with pressure). beta = 0.04608 T - 0.04586 maps the
// turbidity T of the Preetham sky model (A. J. Preetham, P. Shirley, B. Smits, "A Practical
// Analytic Model for Daylight", SIGGRAPH 1999) to Angstrom's turbidity coefficient.
void Spectrum::ApplyAtmosphericTransmittance(double zenithAngle, double cosZenith, double turbidity, double altitude,
                                             Spectrum& direct, Spectrum& scattered, int skyModel) const
{
    const double z = RadiansToDegrees(zenithAngle);
    if (!(z < 90.0)) {
        SetAll(direct, 0);
        SetAll(scattered, 0);
        return;
    }
    const double mu = cosZenith;

    // A cosine below -c (the caller's cosine of a source under the horizon with a zenith angle
    // above it, as an offset solar altitude gives) would make the air mass infinite or negative:
    // the source counts as set.
    const double airMassDenominator = mu + AirMassTerm(z, mu);
    if (!(airMassDenominator > 0)) {
        SetAll(direct, 0);
        SetAll(scattered, 0);
        return;
    }
    double airMass = 1.0 / airMassDenominator;
    double multiplier = 1;
    Configuration::GetDoubleValue("air-mass-multiplier", multiplier);
    airMass *= multiplier;
    double scaleHeight = 8435;  // metres
    Configuration::GetDoubleValue("atmosphere-scale-height-meters", scaleHeight);
    scaleHeight *= Atmosphere::unitScale;
    if (scaleHeight > 0)  // a zero scale height would give 0 / 0 at sea level
        airMass *= std::exp(-altitude / scaleHeight);

    double ozone = 0.35;  // atm-cm
    Configuration::GetDoubleValue("atmosphere-ozone-mass", ozone);
    const double ozoneAirMass = 1.003454 / std::sqrt(mu * mu + 0.006908);
    double water = 2.5;  // cm of precipitable water
    Configuration::GetDoubleValue("atmosphere-water-vapor-mass", water);
    const double beta = 0.04608 * turbidity - 0.04586;
    double albedo = 0.3;
    Configuration::GetDoubleValue(skyModel == 1 ? "ground-albedo-hosek" : "ground-albedo-preetham", albedo);

    const double alg = std::log(1.0 - 0.65);
    const double afs = alg * (1.459 + alg * (0.1595 + alg * 0.4129));
    const double bfs = alg * (0.0783 + alg * (-0.3824 - alg * 0.5874));
    const double forward = 1.0 - 0.5 * std::exp((afs + bfs * mu) * mu);
    const double forwardAt18 = 1.0 - 0.5 * std::exp((afs + bfs / 1.8) / 1.8);

    for (int i = 0; i < kNumSamples; ++i) {
        const double e0 = samples[i];  // read first: either output may be this spectrum
        const double lambda = GetWavelength(i);
        const double rayleighDenominator = std::pow(lambda, 4.0) * (115.6406 - 1.3366 / (lambda * lambda));
        const double tr = std::exp(-airMass / rayleighDenominator);
        const double angstromAlpha = lambda < 0.5 ? 1.0274 : 1.206;
        const double tau = beta * std::pow(2.0 * lambda, -angstromAlpha);
        const double ta = std::exp(-tau * airMass);

        const double waterPath = Aw[i] * water * airMass;
        const double tw = std::exp(-0.2385 * waterPath / std::pow(1.0 + 20.07 * waterPath, 0.45));
        const double to = std::exp(-Ao[i] * ozone * ozoneAirMass);
        const double mixedPath = Au[i] * airMass;
        const double tu = std::exp(-1.41 * mixedPath / std::pow(1.0 + 118.3 * mixedPath, 0.45));

        const double logRatio = std::log(lambda / 0.4);
        const double omega = 0.945 * std::exp(-0.095 * logRatio * logRatio);
        const double tas = std::exp(-omega * tau * airMass);
        const double taa = std::exp(-(1.0 - omega) * tau * airMass);

        const double directBeam = e0 * tr * ta * tw * to * tu;

        const double b = e0 * to * tw * tu * mu * taa;
        const double ir = 0.5 * b * (1.0 - std::pow(tr, 0.95));
        const double ia = b * std::pow(tr, 1.5) * (1.0 - tas) * forward;

        const double trPrime = std::exp(-1.8 / rayleighDenominator);
        const double tasPrime = std::exp(-1.8 * omega * tau);
        const double taaPrime = std::exp(-1.8 * (1.0 - omega) * tau);
        const double twPrime = std::exp(-0.4293 * Aw[i] * water / std::pow(1.0 + 36.126 * Aw[i] * water, 0.45));
        const double tuPrime = std::exp(-2.538 * Au[i] / std::pow(1.0 + 212.94 * Au[i], 0.45));
        const double rs =
            (0.5 * (1.0 - trPrime) + (1.0 - forwardAt18) * trPrime * (1.0 - tasPrime)) * tuPrime * twPrime * taaPrime;

        const double ig = (directBeam * mu + ir + ia) * rs * albedo / (1.0 - rs * albedo);
        const double cs = lambda <= 0.45 ? std::pow(lambda + 0.55, 1.8) : 1.0;
        const double diffuse = (ir + ia + ig) * cs;

        direct[i] = directBeam;
        scattered[i] = diffuse > 0 ? diffuse : 0;
    }
}

Vector3 Spectrum::ToXYZ() const
{
    int shift = 0;
    Configuration::GetIntValue("spectrum-red-shift", shift);
    // Every shift beyond the table gives the end sample; clamping it first keeps i + shift in range.
    shift = Clamp(shift, -kNumSamples, kNumSamples);
    Vector3 xyz;
    for (int i = 1; i < kNumSamples; ++i) {
        const double sample = samples[Clamp(i + shift, 1, kNumSamples - 1)];
        xyz.x += sample * cie_colour_match[i][0];
        xyz.y += sample * cie_colour_match[i][1];
        xyz.z += sample * cie_colour_match[i][2];
    }
    return xyz;
}

}  // namespace Nimbara
