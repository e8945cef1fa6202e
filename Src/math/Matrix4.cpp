/*
 * Implements 4x4 matrices of doubles stored row by row, applied to points as well as to full
 * four-component vectors. With the vector on the right, the last column holds the translation and
 * the last row the projective terms. Determinant and Inverse both start from the same set of 2x2
 * minors. A separate helper derives three perpendicular axes from two directions.
 */
#include <Nimbara/Matrix4.h>

#include <cmath>
#include <cstring>

namespace Nimbara {

Matrix4::Matrix4(const double values[16])
{
    std::memcpy(elem, values, sizeof(elem));
}

// The fourth row and column are those of the identity, so the result has no translation and leaves
// w unchanged.
Matrix4 Matrix4::FromRows(const Vector3& p, const Vector3& q, const Vector3& r)
{
    const double values[16] = {p.x, p.y, p.z, 0, q.x, q.y, q.z, 0, r.x, r.y, r.z, 0, 0, 0, 0, 1};
    return Matrix4(values);
}

Matrix4 Matrix4::FromMatrix3(const Matrix3& m)
{
    return FromRows(m.GetRow(0), m.GetRow(1), m.GetRow(2));
}

Matrix4 Matrix4::operator*(const Matrix4& m) const
{
    Matrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += (*this)(r, k) * m(k, c);
            result(r, c) = sum;
        }
    return result;
}

Vector4 Matrix4::operator*(const Vector4& v) const
{
    return {GetRow(0).Dot(v), GetRow(1).Dot(v), GetRow(2).Dot(v), GetRow(3).Dot(v)};
}

// Treats v as a point with w = 1, so the translation applies, and divides by the resulting w as a
// projection needs. An affine matrix leaves w at 1.
Vector3 Matrix4::operator*(const Vector3& v) const
{
    const Vector4 p = *this * Vector4(v, 1.0);
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

Vector4 operator*(const Vector4& v, const Matrix4& m)
{
    return {m.GetColumn(0).Dot(v), m.GetColumn(1).Dot(v), m.GetColumn(2).Dot(v), m.GetColumn(3).Dot(v)};
}

Matrix4 Matrix4::Transpose() const
{
    Matrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result(r, c) = (*this)(c, r);
    return result;
}

namespace {

// The 2x2 minors of rows 0-1 and rows 2-3 used by the cofactor expansion of a 4x4 matrix.
struct Minors {
    double s[6], c[6];
};

// The indices pair up: s[i] and c[5 - i] use complementary columns, for example s[0] columns 0 and
// 1, c[5] columns 2 and 3. DeterminantOf relies on this order.
Minors ComputeMinors(const double* m)
{
    Minors n;
    n.s[0] = m[0] * m[5] - m[4] * m[1];
    n.s[1] = m[0] * m[6] - m[4] * m[2];
    n.s[2] = m[0] * m[7] - m[4] * m[3];
    n.s[3] = m[1] * m[6] - m[5] * m[2];
    n.s[4] = m[1] * m[7] - m[5] * m[3];
    n.s[5] = m[2] * m[7] - m[6] * m[3];
    n.c[5] = m[10] * m[15] - m[14] * m[11];
    n.c[4] = m[9] * m[15] - m[13] * m[11];
    n.c[3] = m[9] * m[14] - m[13] * m[10];
    n.c[2] = m[8] * m[15] - m[12] * m[11];
    n.c[1] = m[8] * m[14] - m[12] * m[10];
    n.c[0] = m[8] * m[13] - m[12] * m[9];
    return n;
}

double DeterminantOf(const Minors& n)
{
    return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] - n.s[4] * n.c[1] + n.s[5] * n.c[0];
}

}  // namespace

double Matrix4::Determinant() const
{
    return DeterminantOf(ComputeMinors(elem));
}

Matrix4 Matrix4::Inverse() const
{
    const double* m = elem;
    const Minors n = ComputeMinors(m);
    const double det = DeterminantOf(n);
    // Written as a negated comparison so that a NaN determinant also takes this exit. The limit is
    // absolute: a uniform scale of 0.005 has determinant 1.25e-7 and gets the default matrix
    // instead of an inverse.
    if (!(std::fabs(det) > 1e-6))
        return Matrix4();
    const double inv = 1.0 / det;
    const double* s = n.s;
    const double* c = n.c;
    const double values[16] = {
        (m[5] * c[5] - m[6] * c[4] + m[7] * c[3]) * inv,     (-m[1] * c[5] + m[2] * c[4] - m[3] * c[3]) * inv,
        (m[13] * s[5] - m[14] * s[4] + m[15] * s[3]) * inv,  (-m[9] * s[5] + m[10] * s[4] - m[11] * s[3]) * inv,
        (-m[4] * c[5] + m[6] * c[2] - m[7] * c[1]) * inv,    (m[0] * c[5] - m[2] * c[2] + m[3] * c[1]) * inv,
        (-m[12] * s[5] + m[14] * s[2] - m[15] * s[1]) * inv, (m[8] * s[5] - m[10] * s[2] + m[11] * s[1]) * inv,
        (m[4] * c[4] - m[5] * c[2] + m[7] * c[0]) * inv,     (-m[0] * c[4] + m[1] * c[2] - m[3] * c[0]) * inv,
        (m[12] * s[4] - m[13] * s[2] + m[15] * s[0]) * inv,  (-m[8] * s[4] + m[9] * s[2] - m[11] * s[0]) * inv,
        (-m[4] * c[3] + m[5] * c[1] - m[6] * c[0]) * inv,    (m[0] * c[3] - m[1] * c[1] + m[2] * c[0]) * inv,
        (-m[12] * s[3] + m[13] * s[1] - m[14] * s[0]) * inv, (m[8] * s[3] - m[9] * s[1] + m[10] * s[0]) * inv};
    return Matrix4(values);
}

bool Matrix4::operator==(const Matrix4& m) const
{
    return std::memcmp(elem, m.elem, sizeof(elem)) == 0;
}

// e comes out along a, and d along the part of b perpendicular to a: a = (0, 0, 1), b = (1, 0, 0)
// give d = b, e = a and k = (0, -1, 0). Parallel inputs have a zero cross product and define no
// basis. k is written before a is read again, so it must not be the same object as a.
void MakeOrthonormalBasis(const Vector3& a, const Vector3& b, bool rightHanded, Vector3& d, Vector3& e, Vector3& k)
{
    k = b.Cross(a).Normalize();
    d = a.Cross(k).Normalize();
    e = k.Cross(d).Normalize();
    // Flipped last, because d and e are derived from the unflipped k.
    if (!rightHanded)
        k = -k;
}

}  // namespace Nimbara
