#include "HosekWilkie.h"

#include "HosekWilkieData.h"

#include <Nimbara/MathUtil.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace Nimbara {

namespace {

constexpr int kTurbidities = 10;  // whole turbidities 1..10 of the tables
constexpr int kControlPoints = 6;
constexpr int kCoefficients = 9;

const double* const kConfigurationTables[3] = {datasetXYZ1, datasetXYZ2, datasetXYZ3};
const double* const kRadianceTables[3] = {datasetXYZRad1, datasetXYZRad2, datasetXYZRad3};

// B(albedo, t) of one value: the Bezier curve sum over the six control points of
// table[albedo][t - 1][point][value], where one control point holds `stride` values (9 for the
// configuration tables, 1 for the radiance tables).
double Bezier(const double* table, int stride, int albedo, int turbidity, int value, const double weights[6])
{
    const double* points = table + (albedo * kTurbidities + (turbidity - 1)) * kControlPoints * stride + value;
    double sum = 0;
    for (int j = 0; j < kControlPoints; ++j)
        sum += weights[j] * points[j * stride];
    return sum;
}

// (1 - a)(1 - f) B(0, n) + a(1 - f) B(1, n) + (1 - a) f B(0, n + 1) + a f B(1, n + 1); the terms of
// n + 1 are left out at n = 10, the last row.
double Interpolate(const double* table, int stride, int value, int n, double f, double albedo, const double weights[6])
{
    double result = (1 - albedo) * (1 - f) * Bezier(table, stride, 0, n, value, weights);
    result += albedo * (1 - f) * Bezier(table, stride, 1, n, value, weights);
    if (n < kTurbidities) {
        result += (1 - albedo) * f * Bezier(table, stride, 0, n + 1, value, weights);
        result += albedo * f * Bezier(table, stride, 1, n + 1, value, weights);
    }
    return result;
}

}  // namespace

void HosekWilkieModel::Update(double turbidity, double albedo, double solarElevation, double radianceScale)
{
    // The tables hold whole turbidities 1 to 10 only; the comparisons also send NaN to 1, so the
    // row index below is always within the tables.
    if (!(turbidity >= 1))
        turbidity = 1;
    else if (turbidity > kTurbidities)
        turbidity = kTurbidities;
    const int n = static_cast<int>(turbidity);
    const double f = turbidity - n;

    // u with the library's pi (3.14159265), so the sun straight up (asin(1)) gives u a hair above 1.
    const double elevation = solarElevation > 0 ? solarElevation : 0;
    const double u = std::pow(elevation / (kPi / 2), 1.0 / 3.0);
    const double v = 1 - u;
    // Quintic Bernstein weights of the six control points.
    const double weights[kControlPoints] = {
        v * v * v * v * v,      5 * v * v * v * v * u, 10 * v * v * v * u * u,
        10 * v * v * u * u * u, 5 * v * u * u * u * u, u * u * u * u * u,
    };

    for (int channel = 0; channel < 3; ++channel) {
        for (int k = 0; k < kCoefficients; ++k)
            coefficients[channel][k] =
                Interpolate(kConfigurationTables[channel], kCoefficients, k, n, f, albedo, weights);
        radiances[channel] = Interpolate(kRadianceTables[channel], 1, 0, n, f, albedo, weights) * radianceScale;
    }
}

double HosekWilkieModel::HosekWilkie(int channel, double theta, double gamma) const
{
    assert(channel >= 0 && channel < 3);
    return HosekWilkieRadiance(coefficients[channel], theta, gamma);
}

double HosekWilkieRadiance(const double coefficients[9], double theta, double gamma)
{
    const double A = coefficients[0], B = coefficients[1], C = coefficients[2];
    const double D = coefficients[3], E = coefficients[4], F = coefficients[5];
    const double G = coefficients[6], H = coefficients[7], I = coefficients[8];
    const double c = std::max(std::cos(theta), 1e-10);
    const double cosGamma = std::cos(gamma);
    const double cos2Gamma = cosGamma * cosGamma;
    // Anisotropic forward-scattering lobe around the sun, I its anisotropy.
    const double mie = (1 + cos2Gamma) / std::pow(1 + I * I - 2 * I * cosGamma, 1.5);
    return (1 + A * std::exp(B / (c + 0.01))) *
           (C + D * std::exp(E * gamma) + F * cos2Gamma + G * mie + H * std::sqrt(c));
}

double HosekWilkieSolarElevation(const Vector3& sunDirection)
{
    const double y = Clamp(sunDirection.Normalized().y, -1.0, 1.0);
    return std::max(std::asin(y), 0.0);
}

}  // namespace Nimbara
