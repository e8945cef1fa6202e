// 3x3 double matrix, row-major: element (row r, column c) at index 3r + c. Matrices multiply column
// vectors on the right; Vector3 * Matrix3 is the separate row-vector product. Angles in radians.
#pragma once

#include <Nimbara/Vector3.h>

namespace Nimbara {

class Matrix3
{
public:
    double elem[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    constexpr Matrix3() = default;
    constexpr Matrix3(double e00, double e01, double e02, double e10, double e11, double e12, double e20, double e21,
                      double e22)
        : elem{e00, e01, e02, e10, e11, e12, e20, e21, e22}
    {
    }

    // Rotations about the x, y and z axes by angle a (right-hand rule, column vectors).
    static Matrix3 FromRx(double a);
    static Matrix3 FromRy(double a);
    static Matrix3 FromRz(double a);
    // FromRx(rx) * FromRy(ry) * FromRz(rz).
    static Matrix3 FromXYZ(double rx, double ry, double rz);
    // Rotation by `angle` about `axis` (taken as a unit vector, not normalised) for row vectors,
    // v * M; column vectors M * v turn the other way.
    static Matrix3 FromAxisAngle(const Vector3& axis, double angle);
    // The matrix whose rows are p, q and r.
    static Matrix3 FromRows(const Vector3& p, const Vector3& q, const Vector3& r);

    double& operator()(int row, int column) { return elem[3 * row + column]; }
    double operator()(int row, int column) const { return elem[3 * row + column]; }
    Vector3 GetRow(int row) const { return {elem[3 * row], elem[3 * row + 1], elem[3 * row + 2]}; }
    Vector3 GetColumn(int column) const { return {elem[column], elem[3 + column], elem[6 + column]}; }

    Matrix3 operator*(const Matrix3& m) const;
    Vector3 operator*(const Vector3& v) const;
    Matrix3 Transpose() const;
    // Adjugate over determinant; callers pass rotations and orthonormal bases, so a zero
    // determinant is not checked.
    Matrix3 Inverse() const;
    double Determinant() const;
    // All nine elements bitwise equal (-0 differs from +0).
    bool operator==(const Matrix3& m) const;
    bool operator!=(const Matrix3& m) const { return !(*this == m); }
};

// Row vector times matrix: x' = column 0 . v, y' = column 1 . v, z' = column 2 . v.
Vector3 operator*(const Vector3& v, const Matrix3& m);

}  // namespace Nimbara
