// Angles and small numeric helpers shared by the whole library.
//
// Pi is the constant 3.14159265 everywhere the library computes with it, not the full-precision
// value, so that ephemeris, fields of view and wind directions agree to the last bit wherever they
// meet. Angles are in radians unless a name says degrees.
#pragma once

namespace Nimbara {

constexpr double kPi = 3.14159265;

constexpr double GetPi()
{
    return kPi;
}
constexpr double GetTwoPi()
{
    return 2.0 * kPi;
}
constexpr double DegreesToRadians(double degrees)
{
    return kPi / 180.0 * degrees;
}
constexpr double RadiansToDegrees(double radians)
{
    return 180.0 / kPi * radians;
}

template <typename T> constexpr T Clamp(T value, T lo, T hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace Nimbara
