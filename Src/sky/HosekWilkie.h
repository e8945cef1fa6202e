// The Hosek-Wilkie clear-sky model in its CIE XYZ form: sky radiance from turbidity, ground albedo
// and solar elevation.
//
// Model: L. Hosek and A. Wilkie, "An Analytic Model for Full Spectral Sky-Dome Radiance", ACM
// Transactions on Graphics 31(4), 2012, article 95; coefficients from the published CIE XYZ dataset,
// version 1.4a (HosekWilkieData.h). For a direction with zenith angle theta and angle gamma to the
// sun, the value of channel X, Y or Z is
//     HosekWilkie(channel, theta, gamma) * radiance of the channel,
// in the dataset's physical units (Y times 683 lm/W is luminance in cd/m2). The model was fitted for
// turbidity 1 to 10, albedo 0 to 1 and the sun at or above the horizon, over the sky above the
// horizon; it knows nothing of twilight, night or overcast skies, which the sky blends in itself.
//
// Use: call Update on every change of turbidity, albedo or sun position, then evaluate directions
// with HosekWilkie (or HosekWilkieX/Y/Z) and multiply by radiances[channel]. Plain value, no
// allocation, no locking; one object per sky.
#pragma once

#include <Nimbara/Vector3.h>

namespace Nimbara {

struct HosekWilkieModel {
    // Channels, the index of coefficients and radiances.
    enum Channel { kChannelX = 0, kChannelY = 1, kChannelZ = 2 };

    // [channel X, Y, Z][coefficient A..I] of the radiance distribution, dimensionless.
    double coefficients[3][9] = {};
    // Radiance each channel's distribution is scaled by, times the radiance scale of Update.
    double radiances[3] = {};

    // Recomputes all 27 coefficients and the three radiances.
    //   turbidity       atmospheric turbidity; clamped to the tables' range [1, 10] (a NaN counts as 1).
    //   albedo          ground albedo, 0 to 1 (the tables hold 0 and 1; other values extrapolate).
    //   solarElevation  elevation of the sun above the horizon in radians, 0 to pi/2; below 0 (or NaN)
    //                   it counts as 0.
    //   radianceScale   factor applied to the three radiances.
    // Each value is a quintic Bezier curve over six control points in u = (elevation / (pi/2))^(1/3),
    // interpolated linearly between the albedo 0 and 1 tables and between the two whole turbidities
    // around the given one (only the row of 10 at turbidity 10).
    void Update(double turbidity, double albedo, double solarElevation, double radianceScale);

    // The model's radiance distribution of a channel (0 X, 1 Y, 2 Z) for a direction with zenith
    // angle theta and angle gamma to the sun, both in radians:
    //     (1 + A exp(B / (c + 0.01))) (C + D exp(E gamma) + F cos^2 gamma
    //                                  + G (1 + cos^2 gamma) / (1 + I^2 - 2 I cos gamma)^1.5 + H sqrt(c))
    // with c = max(cos theta, 1e-10), so directions below the horizon get the horizon's value.
    // Multiply by radiances[channel] for the channel value.
    double HosekWilkie(int channel, double theta, double gamma) const;
    double HosekWilkieX(double theta, double gamma) const { return HosekWilkie(kChannelX, theta, gamma); }
    double HosekWilkieY(double theta, double gamma) const { return HosekWilkie(kChannelY, theta, gamma); }
    double HosekWilkieZ(double theta, double gamma) const { return HosekWilkie(kChannelZ, theta, gamma); }
};

// The distribution formula of HosekWilkieModel::HosekWilkie for nine coefficients A..I.
double HosekWilkieRadiance(const double coefficients[9], double theta, double gamma);

// Solar elevation as the model takes it: the arc sine of the y (up) component of the normalised sun
// direction (horizon frame), at least 0, in radians. A zero vector gives 0.
double HosekWilkieSolarElevation(const Vector3& sunDirection);

}  // namespace Nimbara
