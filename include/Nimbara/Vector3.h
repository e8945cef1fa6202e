// Three-component vectors: Vector3 in double precision for geometry, Vector3f in single precision
// for billboard and vertex positions. Plain values.
#pragma once

#include <cmath>

namespace Nimbara {

// Operators return new values, and the compound forms assign the result of the matching binary
// operator back, so each formula stands once. Length and SquaredLength build on Dot, and Normalize
// on Length. Vector3f has no arithmetic: values are computed in double, then narrowed.
class Vector3
{
public:
    double x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr Vector3 operator-(const Vector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(double s) const { return {x * s, y * s, z * s}; }
    // The divisor is not checked; zero gives infinities or NaN.
    constexpr Vector3 operator/(double s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& v) { return *this = *this + v; }
    Vector3& operator-=(const Vector3& v) { return *this = *this - v; }
    Vector3& operator*=(double s) { return *this = *this * s; }
    Vector3& operator/=(double s) { return *this = *this / s; }
    // Exact comparison without tolerance: results that differ by rounding are unequal, and a NaN
    // component makes a vector unequal to itself.
    constexpr bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    constexpr bool operator!=(const Vector3& v) const { return !(*this == v); }

    constexpr double Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Operand order sets the sign: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), swapped it gives (0,
    // 0, -1).
    constexpr Vector3 Cross(const Vector3& v) const
    {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    double Length() const { return std::sqrt(Dot(*this)); }
    constexpr double SquaredLength() const { return Dot(*this); }
    // Scales to unit length; a zero-length vector stays as it is.
    Vector3& Normalize()
    {
        const double length = Length();
        // Also false for a NaN length, which leaves the components untouched.
        if (length > 0)
            *this /= length;
        return *this;
    }
    Vector3 Normalized() const { return Vector3(*this).Normalize(); }
};

constexpr Vector3 operator*(double s, const Vector3& v)
{
    return v * s;
}

class Vector3f
{
public:
    float x = 0, y = 0, z = 0;

    constexpr Vector3f() = default;
    constexpr Vector3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Explicit, so that losing precision must be written out: 16777217 becomes 16777216.
    explicit constexpr Vector3f(const Vector3& v)
        : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z))
    {
    }
    constexpr Vector3 ToDouble() const { return {x, y, z}; }
    constexpr bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
};

}  // namespace Nimbara
