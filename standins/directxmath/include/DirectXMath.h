// DirectXMath stand-in: the matrix type and the builders the Direct3D 11.1 example calls, header
// only and without SIMD. The conventions are those of the D3DX math (row vectors, p x M, a product
// A x B applies A first, translation in row 3).
//
// Emulated: the values of the builders below and storing a matrix. Nothing else of the library.
#pragma once

#include <cmath>

namespace DirectX {

struct XMVECTOR {
    float v[4];
};

struct XMMATRIX {
    XMVECTOR r[4];
};

struct XMFLOAT4X4 {
    float m[4][4];
};

inline XMMATRIX XMMatrixSet(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                            float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
{
    return XMMATRIX{{{{m00, m01, m02, m03}}, {{m10, m11, m12, m13}}, {{m20, m21, m22, m23}}, {{m30, m31, m32, m33}}}};
}

inline XMMATRIX XMMatrixMultiply(const XMMATRIX& a, const XMMATRIX& b)
{
    XMMATRIX product;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.r[row].v[k] * b.r[k].v[column];
            product.r[row].v[column] = sum;
        }
    }
    return product;
}

inline XMMATRIX operator*(const XMMATRIX& a, const XMMATRIX& b)
{
    return XMMatrixMultiply(a, b);
}

inline XMMATRIX XMMatrixTranslation(float x, float y, float z)
{
    return XMMatrixSet(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

// Angles in radians, turning as the D3DX rotations.
inline XMMATRIX XMMatrixRotationX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return XMMatrixSet(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

inline XMMATRIX XMMatrixRotationY(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return XMMatrixSet(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

// Right-handed perspective, vertical field of view `fovAngleY` (radians), depth 0 .. 1.
inline XMMATRIX XMMatrixPerspectiveFovRH(float fovAngleY, float aspect, float nearZ, float farZ)
{
    const float yScale = 1.0f / std::tan(fovAngleY / 2), xScale = yScale / aspect;
    const float depth = farZ / (nearZ - farZ);
    return XMMatrixSet(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, depth, -1, 0, 0, nearZ * depth, 0);
}

inline void XMStoreFloat4x4(XMFLOAT4X4* out, const XMMATRIX& m)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            out->m[row][column] = m.r[row].v[column];
    }
}

}  // namespace DirectX
