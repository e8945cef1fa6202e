// 4x4 double matrix, row-major: element (row r, column c) at index 4r + c; the identity by default.
// Matrices multiply column vectors on the right; Vector4 * Matrix4 is the row-vector product.
// Matrices cross the renderer interface as these 16 doubles.
#pragma once

#include <Nimbara/Matrix3.h>
#include <Nimbara/Vector4.h>

namespace Nimbara {

class Matrix4
{
public:
    double elem[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr Matrix4() = default;
    explicit Matrix4(const double values[16]);
    // The matrix whose rows are p, q and r with a zero fourth column and row, except 1 at (3, 3).
    static Matrix4 FromRows(const Vector3& p, const Vector3& q, const Vector3& r);
    static Matrix4 FromMatrix3(const Matrix3& m);

    double& operator()(int row, int column) { return elem[4 * row + column]; }
    double operator()(int row, int column) const { return elem[4 * row + column]; }
    Vector4 GetRow(int row) const { return {elem[4 * row], elem[4 * row + 1], elem[4 * row + 2], elem[4 * row + 3]}; }
    Vector4 GetColumn(int column) const
    {
        return {elem[column], elem[4 + column], elem[8 + column], elem[12 + column]};
    }
    const double* Data() const { return elem; }
    double* Data() { return elem; }

    Matrix4 operator*(const Matrix4& m) const;
    // The vector as a point (w = 1), divided by the resulting w' (unchecked for w' = 0).
    Vector3 operator*(const Vector3& v) const;
    Vector4 operator*(const Vector4& v) const;
    Matrix4 Transpose() const;
    double Determinant() const;
    // Cofactor expansion over the determinant; the identity when |determinant| is not above 1e-6.
    Matrix4 Inverse() const;
    bool operator==(const Matrix4& m) const;
    bool operator!=(const Matrix4& m) const { return !(*this == m); }
};

Vector4 operator*(const Vector4& v, const Matrix4& m);

// Orthonormal basis from two vectors: K = normalised B x A, D = normalised A x K, E = normalised
// K x D; K is negated when rightHanded is false. Zero-length results stay zero. With A the up and B
// the right vector this gives right (d), up (e) and the view axis (k).
void MakeOrthonormalBasis(const Vector3& a, const Vector3& b, bool rightHanded, Vector3& d, Vector3& e, Vector3& k);

}  // namespace Nimbara
