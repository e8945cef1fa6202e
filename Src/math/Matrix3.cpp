/*
 * Builds and combines 3x3 matrices of doubles stored row by row. A vector on the right of a matrix
 * counts as a column; on the left it counts as a row, which equals multiplying by the transpose.
 * In A * B * v, B therefore acts first.
 */
#include <Nimbara/Matrix3.h>

#include <cstring>

namespace Nimbara {

Matrix3 Matrix3::FromRx(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}

Matrix3 Matrix3::FromRy(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}

Matrix3 Matrix3::FromRz(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Equals FromRx(rx) * FromRy(ry) * FromRz(rz) multiplied out, so a column vector turns about z
// first and about x last.
Matrix3 Matrix3::FromXYZ(double rx, double ry, double rz)
{
    const double sx = std::sin(rx), cx = std::cos(rx);
    const double sy = std::sin(ry), cy = std::cos(ry);
    const double sz = std::sin(rz), cz = std::cos(rz);
    return {cy * cz,
            -cy * sz,
            sy,
            sx * sy * cz + cx * sz,
            cx * cz - sx * sy * sz,
            -sx * cy,
            sx * sz - cx * sy * cz,
            cx * sy * sz + sx * cz,
            cx * cy};
}

// The axis must have length 1, since its components enter unscaled. Axis (0, 0, 1) gives the
// transpose of FromRz(angle), so v * M turns as FromRz(angle) * v does.
Matrix3 Matrix3::FromAxisAngle(const Vector3& axis, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    return {x * x * t + c,     x * y * t + z * s, x * z * t - y * s, x * y * t - z * s, y * y * t + c,
            y * z * t + x * s, x * z * t + y * s, y * z * t - x * s, z * z * t + c};
}

Matrix3 Matrix3::FromRows(const Vector3& p, const Vector3& q, const Vector3& r)
{
    return {p.x, p.y, p.z, q.x, q.y, q.z, r.x, r.y, r.z};
}

Matrix3 Matrix3::operator*(const Matrix3& m) const
{
    Matrix3 result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (*this)(r, k) * m(k, c);
            result(r, c) = sum;
        }
    return result;
}

Vector3 Matrix3::operator*(const Vector3& v) const
{
    return {GetRow(0).Dot(v), GetRow(1).Dot(v), GetRow(2).Dot(v)};
}

Vector3 operator*(const Vector3& v, const Matrix3& m)
{
    return {m.GetColumn(0).Dot(v), m.GetColumn(1).Dot(v), m.GetColumn(2).Dot(v)};
}

Matrix3 Matrix3::Transpose() const
{
    const double* e = elem;
    return {e[0], e[3], e[6], e[1], e[4], e[7], e[2], e[5], e[8]};
}

double Matrix3::Determinant() const
{
    const double* e = elem;
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
}

// Divides the transposed cofactors by the determinant. The matrix must be invertible: unlike
// Matrix4::Inverse, nothing here tests for a determinant of 0. For a pure rotation Transpose gives
// the same result with less work.
Matrix3 Matrix3::Inverse() const
{
    const double* e = elem;
    const double inv = 1.0 / Determinant();
    return {(e[4] * e[8] - e[5] * e[7]) * inv, (e[2] * e[7] - e[1] * e[8]) * inv, (e[1] * e[5] - e[2] * e[4]) * inv,
            (e[5] * e[6] - e[3] * e[8]) * inv, (e[0] * e[8] - e[2] * e[6]) * inv, (e[2] * e[3] - e[0] * e[5]) * inv,
            (e[3] * e[7] - e[4] * e[6]) * inv, (e[1] * e[6] - e[0] * e[7]) * inv, (e[0] * e[4] - e[1] * e[3]) * inv};
}

// Compares bits, not numbers: 0.0 and -0.0 differ, and no rounding tolerance applies.
bool Matrix3::operator==(const Matrix3& m) const
{
    return std::memcmp(elem, m.elem, sizeof(elem)) == 0;
}

}  // namespace Nimbara
