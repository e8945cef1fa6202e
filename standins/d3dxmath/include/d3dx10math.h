// D3DX math stand-in: the matrix and vector types and the matrix builders the Direct3D examples call,
// header only. D3DX matrices are row-major for row vectors: a point p maps to p x M, so a product
// A x B applies A first; translations sit in row 3. The Direct3D 9 helpers (d3dx9math.h) use the
// same types and functions.
//
// Emulated: the values of the builders below (rotations, translation, right-handed perspective with
// depth 0 .. 1, products). Nothing else of the math library is offered.
#pragma once

#include "d3dmatrix.h"

#include <cmath>

struct D3DXVECTOR4 {
    float x, y, z, w;
};

struct D3DXMATRIX : D3DMATRIX {
    D3DXMATRIX() = default;
    // The 16 values row by row.
    D3DXMATRIX(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
               float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : D3DMATRIX{{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}}
    {
    }
    float& operator()(int row, int column) { return m[row][column]; }
    float operator()(int row, int column) const { return m[row][column]; }
    // The 16 values row by row.
    operator float*() { return &m[0][0]; }
    operator const float*() const { return &m[0][0]; }
};

inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    D3DXMATRIX product;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a->m[row][k] * b->m[k][column];
            product.m[row][column] = sum;
        }
    }
    *out = product;
    return out;
}

inline D3DXMATRIX operator*(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX product;
    return *D3DXMatrixMultiply(&product, &a, &b);
}

inline D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

// Angles in radians; positive turns y towards z (about x) and z towards x (about y).
inline D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

inline D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

// Right-handed perspective: vertical field of view `fovY` (radians), `aspect` width / height, view
// depth from -zNear to -zFar mapped to 0 .. 1.
inline D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2), xScale = yScale / aspect;
    const float depth = zFar / (zNear - zFar);
    *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, depth, -1, 0, 0, zNear * depth, 0);
    return out;
}
