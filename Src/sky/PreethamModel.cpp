/*
 * Computes clear-sky chromaticity and luminance as a zenith value times a ratio of Perez
 * functions, and can blend the result toward an overcast sky. The turbidity update fills the
 * coefficient rows that the evaluations read, so it comes first, and normalisers have to be taken
 * again after each update.
 */
#include "PreethamModel.h"

#include <cmath>

namespace Nimbara {

void PreethamModel::UpdatePerezCoefficients(double turbidity, const double scales[5])
{
    // The comparison also sends NaN to the lowest turbidity.
    const double T = turbidity >= kPreethamMinTurbidity ? turbidity : kPreethamMinTurbidity;

    double* Yb = perez[kBlockY];
    Yb[0] = (0.1787 * T - 1.463) * scales[0];
    Yb[1] = (0.4275 - 0.3554 * T) * scales[1];
    Yb[2] = (5.3251 - 0.0227 * T) * scales[2];
    Yb[3] = (0.1206 * T - 2.5771) * scales[3];
    Yb[4] = (0.3702 - 0.067 * T) * scales[4];

    double* xb = perez[kBlockx];
    xb[0] = -0.0193 * T - 0.2592;
    xb[1] = 0.0008 - 0.0665 * T;
    xb[2] = 0.2125 - 0.0004 * T;
    xb[3] = -0.0641 * T - 0.8989;
    xb[4] = 0.0452 - 0.0033 * T;

    double* yb = perez[kBlocky];
    yb[0] = -0.0167 * T - 0.2608;
    yb[1] = 0.0092 - 0.095 * T;
    yb[2] = 0.2102 - 0.0079 * T;
    yb[3] = -0.0441 * T - 1.6537;
    yb[4] = 0.0529 - 0.0109 * T;
}

void PreethamModel::UpdatePerezCoefficients(double turbidity)
{
    const double ones[5] = {1, 1, 1, 1, 1};
    UpdatePerezCoefficients(turbidity, ones);
}

// Angles are in radians, with theta below pi/2. Where k[1] is negative, as for luminance at
// turbidity 2 (0.4275 - 0.7108 = -0.2833), the first exponential fades to 0 toward the horizon;
// past it the cosine changes sign and the term grows without bound.
double PreethamModel::Perez(int block, double theta, double gamma) const
{
    const double* k = perez[block];
    const double cosGamma = std::cos(gamma);
    return (1 + k[0] * std::exp(k[1] / std::cos(theta))) *
           (1 + k[2] * std::exp(k[3] * gamma) + k[4] * cosGamma * cosGamma);
}

PreethamNormalisers PreethamModel::Normalisers(double bodyZenithAngle) const
{
    PreethamNormalisers n;
    // At the zenith theta is 0 and the angle to the body equals the body's own zenith angle.
    n.Fx = Perezx(0, bodyZenithAngle);
    n.Fy = Perezy(0, bodyZenithAngle);
    n.FY = PerezY(0, bodyZenithAngle);
    return n;
}

void PreethamZenithChromaticity(double X, double Y, double Z, double& x, double& y)
{
    const double sum = X + Y + Z;
    if (sum == 0) {
        x = 0.2;
        y = 0.2;
        return;
    }
    x = X / sum;
    y = Y / sum;
}

void PreethamSkyPoint(const PreethamModel& model, const PreethamNormalisers& normalisers, double zenithx,
                      double zenithy, double zenithY, double theta, double gamma, double& x, double& y, double& Y)
{
    // In the zenith direction the ratio is 1 and the zenith value comes back unchanged; a zero
    // normaliser yields 0 instead of a division by zero.
    x = normalisers.Fx != 0 ? model.Perezx(theta, gamma) / normalisers.Fx * zenithx : 0;
    y = normalisers.Fy != 0 ? model.Perezy(theta, gamma) / normalisers.Fy * zenithy : 0;
    Y = normalisers.FY != 0 ? model.PerezY(theta, gamma) / normalisers.FY * zenithY : 0;
}

void PreethamOvercast(double amount, double zenithY, double theta, double& x, double& y, double& Y)
{
    // Y must already hold the clear-sky value. The overcast part falls from zenithY overhead to a
    // third at the horizon: amount 0.5, zenithY 9 and Y 5 give 1.5 + 2.5 = 4 there.
    Y = amount * zenithY * (1 + 2 * std::cos(theta)) / 3 + (1 - amount) * Y;
    x = (1 - amount) * x + 0.31 * amount;
    y = (1 - amount) * y + 0.316 * amount;
}

}  // namespace Nimbara
