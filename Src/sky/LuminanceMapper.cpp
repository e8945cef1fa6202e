/*
 * Converts scene luminances to display-relative ones through adaptation state held in the mapper.
 * SetSceneLogAvg stores the rod and cone adaptation levels and derives both scale factors and the
 * rod share from them. The two mappers only read that state, so the scene is set before colours
 * are mapped; until then the member defaults apply.
 */
#include "LuminanceMapper.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include <cmath>

namespace Nimbara {

namespace {

constexpr double kDefaultBrightness = 0.8;

// max(value, 0), with NaN counting as 0.
double AtLeastZero(double value)
{
    return value > 0 ? value : 0;
}

// The scotopic luminance of a CIE XYZ colour: a linear approximation, in the photopic tristimulus
// values, of the luminance weighted by the rods' efficiency V'(lambda) (CIE 1951); at least 0.
double ScotopicLuminance(double X, double Y, double Z)
{
    return AtLeastZero(1.039 * Y - 0.702 * X + 0.433 * Z);
}

bool MappingOff(bool disableToneMapping)
{
    return disableToneMapping || Atmosphere::enableHDR;
}

}  // namespace

LuminanceMapper::LuminanceMapper()
{
    Configuration::GetDoubleValue("scotopic-x", scotopicX);
    Configuration::GetDoubleValue("scotopic-y", scotopicY);
    Configuration::GetDoubleValue("scotopic-z", scotopicZ);
}

void LuminanceMapper::SetSceneLogAvg(double scotopic, double photopic)
{
    double brightness = kDefaultBrightness;
    Configuration::GetDoubleValue("brightness", brightness);
    if (!(brightness > 0))  // the key value divides: 0 would make the adaptation infinite or 0 / 0
        brightness = kDefaultBrightness;
    // With brightness 0.8 a photopic average of 80 is stored as 100, which makes mC exactly 1
    // because both thresholds are then taken at 100.
    LsavgC = AtLeastZero(photopic) / brightness;
    LsavgR = AtLeastZero(scotopic) / brightness;
    ComputeScaleFactors();
}

void LuminanceMapper::ComputeScaleFactors()
{
    // The factors below use the constant, not Ldmax, so a value from SetMaxDisplayLuminance
    // affects only the scaling by Ldmax and lasts until the next call here.
    Ldmax = kDisplayMaxLuminance;
    mR = PhotopicThreshold(kDisplayMaxLuminance) / ScotopicThreshold(LsavgR);
    mC = PhotopicThreshold(kDisplayMaxLuminance) / PhotopicThreshold(LsavgC);
    // Reaches 0 at LsavgR = 400, where 0.25 * 400 cancels the 100; the clamp keeps brighter scenes
    // from subtracting rod light.
    k = AtLeastZero((kDisplayMaxLuminance - 0.25 * LsavgR) / (LsavgR + kDisplayMaxLuminance));
}

double LuminanceMapper::PhotopicThreshold(double luminance)
{
    const double a = luminance > 0 ? std::log(luminance) : -HUGE_VAL;  // 0, negative, NaN: the floor
    double p;
    // The cut keeps the base of pow positive: at a = -2.6 it is 0.0026, and a negative base with
    // exponent 2.7 would give NaN.
    if (a <= -2.6)
        p = -0.72;
    else if (a >= 1.9)
        p = a - 1.255;
    else
        p = std::pow(0.249 * a + 0.65, 2.7) - 0.72;
    return std::exp(p);
}

double LuminanceMapper::ScotopicThreshold(double luminance)
{
    const double a = luminance > 0 ? std::log(luminance) : -HUGE_VAL;
    double q;
    if (a <= -3.94)
        q = -2.86;
    else if (a >= -1.44)
        q = a - 0.395;
    else
        q = std::pow(0.405 * a + 1.6, 2.18) - 2.86;
    return std::exp(q);
}

void LuminanceMapper::DurandMapper(double* x, double* y, double* Y) const
{
    if (!x || !y || !Y || MappingOff(disableToneMapping) || !(*y > 0))
        return;
    const double X = *x * *Y / *y;
    const double Z = (1.0 - *x - *y) * *Y / *y;
    const double V = ScotopicLuminance(X, *Y, Z);
    *Y = (V * mR * k + *Y * mC) / Ldmax;
}

void LuminanceMapper::DurandMapperXYZ(Vector3* xyz) const
{
    if (!xyz || MappingOff(disableToneMapping))
        return;
    // V depends on all three components, so it is computed before any is overwritten.
    const double V = ScotopicLuminance(xyz->x, xyz->y, xyz->z);
    const double cones = (1.0 - k) * mC;
    const double rods = V * k * mR;
    xyz->x = (xyz->x * cones + rods * scotopicX) / Ldmax;
    xyz->y = (xyz->y * cones + rods * scotopicY) / Ldmax;
    xyz->z = (xyz->z * cones + rods * scotopicZ) / Ldmax;
}

}  // namespace Nimbara
