// Light as 81 spectral samples, its passage through a clear atmosphere, and its colour.
//
// Samples: sample i holds the spectral irradiance at the wavelength 0.38 + 0.005 i micrometres
// (380 to 780 nm in 5 nm steps), in W m^-2 um^-1 (irradiance per micrometre of wavelength).
//
// Atmosphere: ApplyAtmosphericTransmittance treats this spectrum as the light at the top of the
// atmosphere and splits it into the direct beam and the diffuse skylight that reach a horizontal
// surface, with the clear-sky spectral model of
//     R. E. Bird and C. Riordan, "Simple Solar Spectral Model for Direct and Diffuse Irradiance on
//     Horizontal and Tilted Planes at the Earth's Surface for Cloudless Atmospheres", Journal of
//     Climate and Applied Meteorology 25, 1986, pp. 87-97 (the SPCTRAL2 model).
// The model is a fit for a cloudless sky with the light source above the horizon; it has no
// twilight, no multiple Rayleigh scattering beyond its empirical terms and no clouds, and its
// accuracy falls off at air masses above about 10 (zenith angles beyond 85 degrees).
//
// Colour: ToXYZ weights the samples with the CIE 1931 2-degree colour-matching functions.
//
// Use: a SolarSpectrum (SolarIrradiance.h) holds the light above the atmosphere; call
// ApplyAtmosphericTransmittance on it for each light source position, then ToXYZ on the results.
// Plain value type, no locking; both operations read the configuration store and must not run
// while it is being changed.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Vector3.h>

#include <cassert>

namespace Nimbara {

class Spectrum : public MemObject
{
public:
    static constexpr int kNumSamples = 81;
    // Wavelength of sample 0 and the step between samples, in micrometres.
    static constexpr double kFirstWavelength = 0.38;
    static constexpr double kWavelengthStep = 0.005;

    // Absorption coefficients of the Bird and Riordan model per sample index, zero where the gas
    // does not absorb: Aw water vapour (per cm of precipitable water), Ao ozone (per atm-cm), Au the
    // uniformly mixed gases, oxygen and carbon dioxide (per unit air mass). The 695 nm ozone value
    // 0.25 stands out of its neighbours (0.028, 0.023), likely a tenfold slip for 0.025; it is kept
    // as it stands (one deep-red sample, where the colour-matching weights are small).
    static const double Aw[kNumSamples];
    static const double Ao[kNumSamples];
    static const double Au[kNumSamples];

    // Wavelength of sample i in micrometres.
    static constexpr double GetWavelength(int i) { return kFirstWavelength + kWavelengthStep * i; }

    // All samples 0.
    Spectrum();
    virtual ~Spectrum();
    Spectrum(const Spectrum&) = default;
    Spectrum& operator=(const Spectrum&) = default;

    // Sample by sample product.
    Spectrum operator*(const Spectrum& other) const
    {
        Spectrum product;
        for (int i = 0; i < kNumSamples; ++i)
            product.samples[i] = samples[i] * other.samples[i];
        return product;
    }

    // Sample i (0 .. 80), W m^-2 um^-1.
    double& operator[](int i)
    {
        assert(i >= 0 && i < kNumSamples);
        return samples[i];
    }
    double operator[](int i) const
    {
        assert(i >= 0 && i < kNumSamples);
        return samples[i];
    }

    // This spectrum being the extraterrestrial irradiance (W m^-2 um^-1, on a surface facing the
    // source), fills `direct` with the direct beam at the ground (normal to the beam) and
    // `scattered` with the diffuse skylight on a horizontal surface (Rayleigh, aerosol and the
    // ground-sky multiple reflection), both W m^-2 um^-1.
    //   zenithAngle  angle between the zenith and the source in radians (the model works with it in
    //                degrees); at 90 degrees or more, or NaN, both outputs are all 0.
    //   cosZenith    the cosine of the zenith angle as the caller has it (the sky passes the
    //                height of its unit direction, which may differ from cos(zenithAngle) when the
    //                sun's altitude is offset). When it is so far below 0 that the air mass
    //                1 / (cosZenith + c) would be infinite or negative, the source counts as set
    //                and both outputs are all 0.
    //   turbidity    atmospheric turbidity (1 = pure air, 2 very clear, 10 hazy); it sets the
    //                Angstrom turbidity beta = 0.04608 T - 0.04586, so aerosols vanish at T = 0.995.
    //   altitude     viewer altitude in world units; the air mass falls as exp(-altitude / H), H the
    //                scale height.
    //   skyModel     0 Preetham, 1 Hosek-Wilkie: selects the ground albedo key.
    // Either output may be this spectrum. Keys (read each call): "air-mass-model" (required text:
    // "NREL", "ICQ", anything else or absent the default fit), "air-mass-multiplier" (1),
    // "atmosphere-scale-height-meters" (8435, times Atmosphere::unitScale), "atmosphere-ozone-mass"
    // (0.35 atm-cm), "atmosphere-water-vapor-mass" (2.5 cm precipitable water),
    // "ground-albedo-hosek" or "ground-albedo-preetham" (0.3).
    void ApplyAtmosphericTransmittance(double zenithAngle, double cosZenith, double turbidity, double altitude,
                                       Spectrum& direct, Spectrum& scattered, int skyModel) const;

    // CIE XYZ tristimulus values: X = sum over i = 1 .. 80 of sample[clamp(i + s, 1, 80)] times
    // xbar of row i of the colour-matching table (Y, Z likewise with ybar, zbar), where s is
    // "spectrum-red-shift" (int, in samples of 5 nm, default 0, read each call): row i sees the
    // sample s steps longer in wavelength, as if the spectrum were moved 5 s nm toward the shorter
    // wavelengths; rows past either end see the end sample. Sample 0 never counts.
    // No wavelength step or luminous efficacy is applied: Y times 683 lm/W times 0.005 um (3.415)
    // is the photometric value of the spectrum (lux for an irradiance). The sky takes Y in these
    // units for luminance in cd/m2 and multiplies it by 0.001 for its kcd/m2.
    Vector3 ToXYZ() const;

protected:
    double samples[kNumSamples];
};

}  // namespace Nimbara
