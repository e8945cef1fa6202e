// The view and projection of the OpenGL example, as the 16 doubles it hands to
// Atmosphere::SetCameraMatrix and SetProjectionMatrix (element (row r, column c) of the listing
// below at index 4 r + c, which the library reads column by column).
#pragma once

#include <cmath>

namespace NimbaraDemo {

// A 30-degree vertical field of view, near plane 2, far plane 100000, depth -1 .. 1; `aspect` is
// width / height.
inline void DemoProjection(float aspect, double m[16])
{
    const double t = std::tan(0.26179938750000004);  // 15 degrees, half the field of view
    // clang-format off
    const double rows[16] = {1 / (aspect * t), 0,     0,                  0,
                             0,                1 / t, 0,                  0,
                             0,                0,     -1.000040000800016, -1,
                             0,                0,     -4.000080001600032, 0};
    // clang-format on
    for (int i = 0; i < 16; ++i)
        m[i] = rows[i];
}

// The camera turned by -yaw about the up axis, then by -pitch (degrees) about its right axis,
// standing 100 units up and `forward` units along z: rows 0 to 2 are the rotation R = Rx(p) Ry(y),
// row 3 the translation (0, -100, forward) times R.
inline void DemoCameraMatrix(float yaw, float pitch, float forward, double m[16])
{
    const double p = -pitch * 0.017453292500000002;
    const double y = -yaw * 0.017453292500000002;
    const double r[3][3] = {{std::cos(y), 0, std::sin(y)},
                            {std::sin(y) * std::sin(p), std::cos(p), -std::sin(p) * std::cos(y)},
                            {-std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p)}};
    const double t[3] = {0, -100, forward};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m[4 * row + column] = r[row][column];
        m[4 * row + 3] = 0;
    }
    for (int column = 0; column < 3; ++column)
        m[12 + column] = t[0] * r[0][column] + t[1] * r[1][column] + t[2] * r[2][column];
    m[15] = 1;
}

}  // namespace NimbaraDemo
