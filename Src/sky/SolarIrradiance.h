// The sun's spectral irradiance above the atmosphere, sampled for the sky's spectra.
//
// rawNasaData is the extraterrestrial spectrum of Bird and Riordan's SPCTRAL2 clear-sky model
// (R. E. Bird and C. Riordan, Journal of Climate and Applied Meteorology 25, 1986, Table 1): 122
// wavelengths from 0.3 to 4.0 micrometres with the irradiance at the mean sun-earth distance in
// W m^-2 um^-1, on a surface facing the sun. Only the entries from 0.39 to 0.8 um reach the
// samples.
//
// Use: the sky constructs one for its sun light and one for its moon light and calls
// Spectrum::ApplyAtmosphericTransmittance on them (the moon's light is this spectrum scaled by the
// moon's luminance after ToXYZ). No state beyond the samples; no locking.
#pragma once

#include "Irradiance.h"

namespace Nimbara {

class SolarSpectrum : public Spectrum
{
public:
    static constexpr int kNasaDataEntries = 122;
    // {wavelength in micrometres, extraterrestrial irradiance in W m^-2 um^-1}, ascending.
    static const double rawNasaData[kNasaDataEntries][2];

    // Fills the samples from rawNasaData as a step function: with x_j = 0.38 + 0.005 (j + 1) um
    // (accumulated by repeated addition of 0.005 in double precision), sample j takes the
    // irradiance of the first table entry whose wavelength exceeds x_j, searching upward from the
    // entry the previous sample took; an entry equal to x_j is passed over. Sample j (wavelength
    // 0.38 + 0.005 j) thus takes a tabulated value from more than one step above its own
    // wavelength (up to 31 nm above where the table is sparse), not the nearest one.
    SolarSpectrum();
};

}  // namespace Nimbara
