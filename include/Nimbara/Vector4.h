// Four-component double vector: homogeneous points and plane equations. A plain value.
#pragma once

#include <Nimbara/Vector3.h>

namespace Nimbara {

// Extends the component-wise arithmetic of Vector3 by w, which takes part in sums, scaling,
// comparison and Dot alike.
class Vector4
{
public:
    double x = 0, y = 0, z = 0, w = 0;

    constexpr Vector4() = default;
    constexpr Vector4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(const Vector3& v, double w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    constexpr Vector4 operator+(const Vector4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    constexpr Vector4 operator-(const Vector4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    constexpr Vector4 operator*(double s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    // For the plane (0, 1, 0, -5) and the point (2, 7, 3, 1) this gives 7 - 5 = 2.
    constexpr double Dot(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
    constexpr Vector3 XYZ() const { return {x, y, z}; }
};

}  // namespace Nimbara
