// Matrices the tests build cameras from: rotations and a GL perspective (row-major Matrix4s for
// column vectors, as the library keeps them) and the column-major arrays a host hands over.
#pragma once

#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include <cmath>

namespace NimbaraTest {

// Rotations of column vectors about x and about y by `a` radians.
inline Nimbara::Matrix4 RotationX(double a)
{
    const double v[16] = {1, 0, 0, 0, 0, std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1};
    return Nimbara::Matrix4(v);
}
inline Nimbara::Matrix4 RotationY(double a)
{
    const double v[16] = {std::cos(a), 0, std::sin(a), 0, 0, 1, 0, 0, -std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    return Nimbara::Matrix4(v);
}

// The rotation taking unit vector a onto unit vector b (Rodrigues' formula); a != -b.
inline Nimbara::Matrix4 RotationOnto(const Nimbara::Vector3& a, const Nimbara::Vector3& b)
{
    const Nimbara::Vector3 v = a.Cross(b);
    const double c = a.Dot(b);
    const double k[3][3] = {{0, -v.z, v.y}, {v.z, 0, -v.x}, {-v.y, v.x, 0}};
    Nimbara::Matrix4 m;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            double k2 = 0;
            for (int i = 0; i < 3; ++i)
                k2 += k[r][i] * k[i][col];
            m(r, col) = (r == col ? 1.0 : 0.0) + k[r][col] + k2 / (1 + c);
        }
    return m;
}

// A GL perspective projection (depth -1 .. 1): vertical field of view `fov` radians, width over
// height `aspect`, near and far planes n and f.
inline Nimbara::Matrix4 Perspective(double fov, double aspect, double n, double f)
{
    const double t = 1 / std::tan(fov / 2);
    const double v[16] = {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0};
    return Nimbara::Matrix4(v);
}

// The matrix as the column-major array a host hands over.
inline void ColumnMajor(const Nimbara::Matrix4& m, double out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = m(r, c);
}

}  // namespace NimbaraTest
