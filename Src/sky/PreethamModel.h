// The Preetham clear-sky model: the Perez distribution of luminance Y and chromaticity x, y over the
// sky, scaled by zenith values, plus the simple overcast sky blended over it.
//
// Model: A. J. Preetham, P. Shirley and B. Smits, "A Practical Analytic Model for Daylight",
// SIGGRAPH 1999; Perez distribution from R. Perez, R. Seals and J. Michalsky, "All-weather model for
// sky luminance distribution", Solar Energy 50(3), 1993. For a direction with zenith angle theta and
// angle gamma to the light (sun or moon, zenith angle thetaS) each block gives
//     value(theta, gamma) = F(theta, gamma) / F(0, thetaS) * zenith value,
// where F(theta, gamma) = (1 + A exp(B / cos theta)) (1 + C exp(D gamma) + E cos^2 gamma) and the
// five coefficients are linear in turbidity T. Luminance is in kcd/m2 (the zenith value's unit),
// chromaticity is CIE 1931 x, y. The fit holds for the sky above the horizon and clear air; the
// zenith values themselves are given by the caller (from the scattered light of the body).
//
// Use: call UpdatePerezCoefficients on every change of turbidity, Normalisers for each body's zenith
// angle, then PreethamSkyPoint per direction. Plain value, no allocation, no locking.
#pragma once

namespace Nimbara {

// Lowest turbidity the model is evaluated at. Below about 1.643 the luminance block's zenith factor
// 1 + A exp(B) is zero or negative, so the normaliser F(0, thetaS) vanishes or flips sign and the
// sky luminance with it; 1.8 is also the lowest turbidity the flat interface hands on.
constexpr double kPreethamMinTurbidity = 1.8;

// F(0, thetaS) of the three blocks for one body: the values each block is divided by.
struct PreethamNormalisers {
    double Fx = 0;  // x block, dimensionless
    double Fy = 0;  // y block, dimensionless
    double FY = 0;  // Y block, dimensionless
};

struct PreethamModel {
    // Blocks, the first index of perez.
    enum Block { kBlockY = 0, kBlockx = 1, kBlocky = 2 };

    // [block Y, x, y][coefficient A..E] of the Perez distribution, dimensionless.
    double perez[3][5] = {};

    // Recomputes the 15 coefficients from turbidity T (clamped below to kPreethamMinTurbidity; a NaN
    // counts as that value):
    //   Y: A = (0.1787T - 1.463) a   B = (0.4275 - 0.3554T) b   C = (5.3251 - 0.0227T) c
    //      D = (0.1206T - 2.5771) d  E = (0.3702 - 0.067T) e
    //   x: A = -0.0193T - 0.2592     B = 0.0008 - 0.0665T       C = 0.2125 - 0.0004T
    //      D = -0.0641T - 0.8989     E = 0.0452 - 0.0033T
    //   y: A = -0.0167T - 0.2608     B = 0.0092 - 0.095T        C = 0.2102 - 0.0079T
    //      D = -0.0441T - 1.6537     E = 0.0529 - 0.0109T
    // scales[0..4] are the factors a..e of the luminance block (1 for the published model).
    void UpdatePerezCoefficients(double turbidity, const double scales[5]);
    void UpdatePerezCoefficients(double turbidity);  // all five scales 1

    // F(theta, gamma) of a block, theta the zenith angle and gamma the angle to the light, radians.
    // cos theta is not clamped: at the horizon B / cos theta runs to -infinity and the first factor
    // to 1 (B is negative for every block at T >= kPreethamMinTurbidity with a positive scale b).
    double Perez(int block, double theta, double gamma) const;
    double PerezY(double theta, double gamma) const { return Perez(kBlockY, theta, gamma); }
    double Perezx(double theta, double gamma) const { return Perez(kBlockx, theta, gamma); }
    double Perezy(double theta, double gamma) const { return Perez(kBlocky, theta, gamma); }

    // F(0, bodyZenithAngle) of the three blocks: the zenith seen from a body at that zenith angle.
    PreethamNormalisers Normalisers(double bodyZenithAngle) const;
};

// Zenith chromaticity from the body's scattered CIE XYZ: x = X / (X + Y + Z), y = Y / (X + Y + Z);
// both 0.2 when the sum is 0.
void PreethamZenithChromaticity(double X, double Y, double Z, double& x, double& y);

// The sky at zenith angle theta and angle gamma to the body: each block's F(theta, gamma) divided
// by the body's normaliser and times the zenith value (zenithx, zenithy chromaticity, zenithY
// luminance in kcd/m2). An output whose normaliser is exactly 0 is 0.
void PreethamSkyPoint(const PreethamModel& model, const PreethamNormalisers& normalisers, double zenithx,
                      double zenithy, double zenithY, double theta, double gamma, double& x, double& y, double& Y);

// Blends the overcast sky over a sky point by amount a (0 clear to 1 fully overcast): luminance
// a zenithY (1 + 2 cos theta) / 3 + (1 - a) Y (the overcast sky is zenithY at the zenith and a third
// of it at the horizon), chromaticity toward (0.31, 0.316).
void PreethamOvercast(double amount, double zenithY, double theta, double& x, double& y, double& Y);

}  // namespace Nimbara
