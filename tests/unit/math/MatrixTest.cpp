/*
 * Checks the matrix, basis and frustum maths against hand-worked results and against identities
 * such as a matrix times its inverse. The Matrix3 cases fix the sense of rotation and what changes
 * when a vector multiplies from the other side; the Matrix4 cases cover inverses, the divide by w
 * and the basis builders. The frustum case takes planes from a matrix and judges points by the
 * sign of their distance. The tests share no state.
 */
#include <Nimbara/Frustum.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>

#include "MathAsserts.h"

#include <gtest/gtest.h>

using namespace Nimbara;
using NimbaraTest::ExpectNear;

namespace {

// A matrix with no special structure: rotation, scale, translation and a projective row.
Matrix4 General()
{
    const double v[16] = {2, 0.5, -1, 3, 0.25, 1.5, 0.75, -2, -0.5, 1, 3, 1, 0.1, -0.2, 0.3, 1};
    return Matrix4(v);
}

TEST(MathConstants, PiIsTheLibrarysEightDecimals)
{
    // Compared exactly on purpose: a more precise pi would fail here, since the library's value is
    // about 3.6e-9 short of it.
    EXPECT_EQ(DegreesToRadians(180.0), 3.14159265);
    EXPECT_EQ(GetPi(), 3.14159265);
    EXPECT_EQ(GetTwoPi(), 6.2831853);
}

TEST(Matrix3, Rotations)
{
    // GetPi() / 2 falls about 1.8e-9 short of a quarter turn and leaves that much in a component
    // that should be zero, hence the 1e-8 tolerance.
    ExpectNear(Matrix3::FromRz(GetPi() / 2) * Vector3(1, 0, 0), Vector3(0, 1, 0), 1e-8);
    ExpectNear(Matrix3::FromRx(GetPi() / 2) * Vector3(0, 1, 0), Vector3(0, 0, 1), 1e-8);
    ExpectNear(Matrix3::FromRy(GetPi() / 2) * Vector3(0, 0, 1), Vector3(1, 0, 0), 1e-8);
    // Row-vector product is the transpose's column product.
    const Matrix3 r = Matrix3::FromRx(0.3) * Matrix3::FromRy(-1.1) * Matrix3::FromRz(2.0);
    ExpectNear(Vector3(1, 2, 3) * r, r.Transpose() * Vector3(1, 2, 3));
    const Matrix3 product = r * r.Inverse();
    // The diagonal of the nine elements sits at 0, 4 and 8, the multiples of 4.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product.elem[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);
}

TEST(Matrix3, CompositeAndAxisAngleBuilders)
{
    // FromXYZ is the product of the three axis rotations, whichever angles are zero.
    const double angles[][3] = {{0.7, 0, 0}, {0, 0, -1.2}, {0, 0.4, 0}, {0.3, -1.1, 2.0}};
    for (const auto& a : angles) {
        // Only the last row of angles turns about all three axes, so it is the one that fixes the
        // order X, Y, Z of the product.
        const Matrix3 expected = Matrix3::FromRx(a[0]) * Matrix3::FromRy(a[1]) * Matrix3::FromRz(a[2]);
        const Matrix3 built = Matrix3::FromXYZ(a[0], a[1], a[2]);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(built.elem[i], expected.elem[i], 1e-15) << a[0] << " " << a[1] << " " << a[2];
    }

    // Axis and angle turn row vectors by the right-hand rule; column vectors the other way.
    struct Case {
        Vector3 axis, from, rowResult;
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Matrix3 m = Matrix3::FromAxisAngle(c.axis, GetPi() / 2);
        ExpectNear(c.from * m, c.rowResult, 1e-8);
        // m * v equals v times the transpose, and a rotation's transpose is its inverse, so the
        // column product turns the other way: about z, x goes to -y instead of y.
        ExpectNear(m * c.from, -c.rowResult, 1e-8);
    }
    // A quarter turn about a tilted unit axis keeps the axis and is a rotation.
    const Vector3 axis = Vector3(1, 2, 2) / 3.0;
    // The axis is unit length because (1, 2, 2) has length 3. Determinant 1 below rules out a
    // scale or a reflection.
    const Matrix3 tilted = Matrix3::FromAxisAngle(axis, 0.9);
    ExpectNear(axis * tilted, axis, 1e-12);
    EXPECT_NEAR(tilted.Determinant(), 1, 1e-12);
}

TEST(Matrix3, EqualityIsBitwise)
{
    Matrix3 a, b;
    EXPECT_EQ(a, b);
    a(0, 1) = 0.0;
    // 0.0 == -0.0 as numbers, but the sign bits differ, so matrices that are numerically equal can
    // still compare unequal.
    b(0, 1) = -0.0;
    EXPECT_NE(a, b);
}

TEST(Matrix4, InverseAndProducts)
{
    const Matrix4 m = General();
    const Matrix4 product = m * m.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
    // Column vector through the rows, row vector through the columns.
    const Vector4 v(1, -2, 3, 0.5);
    const Vector4 column = m * v;
    EXPECT_DOUBLE_EQ(column.x, m.GetRow(0).Dot(v));
    EXPECT_DOUBLE_EQ(column.w, m.GetRow(3).Dot(v));
    const Vector4 row = v * m;
    EXPECT_DOUBLE_EQ(row.y, m.GetColumn(1).Dot(v));
    EXPECT_NEAR(m.Determinant(), m.Transpose().Determinant(), 1e-12);
}

TEST(Matrix4, NearSingularInverseIsIdentity)
{
    // A default Matrix4 is the identity, so the one changed element is the whole determinant. At
    // 1e-7 Inverse falls back to the identity; at 2e-6 it really inverts and that element becomes
    // 500000. The cut-off lies somewhere between.
    Matrix4 m;
    m(0, 0) = 1e-7;  // determinant 1e-7
    EXPECT_EQ(m.Inverse(), Matrix4());
    m(0, 0) = 2e-6;
    EXPECT_NE(m.Inverse(), Matrix4());
}

TEST(Matrix4, PointDividesByW)
{
    Matrix4 m;
    // The point enters with w = 1 and leaves with w = 2, so each coordinate is halved.
    m(3, 3) = 2;
    ExpectNear(m * Vector3(1, 2, 3), Vector3(0.5, 1, 1.5));
}

TEST(Matrix4, BasisHelpers)
{
    Vector3 d, e, k;
    // Up and right give the view axis toward the viewer in a right-handed frame.
    MakeOrthonormalBasis(Vector3(0, 2, 0), Vector3(3, 0, 0), true, d, e, k);
    // This is right cross up, (1, 0, 0) x (0, 1, 0); the input lengths 3 and 2 drop out. The
    // left-handed call below flips only this axis.
    ExpectNear(k, Vector3(0, 0, 1));
    ExpectNear(d, Vector3(1, 0, 0));
    ExpectNear(e, Vector3(0, 1, 0));
    MakeOrthonormalBasis(Vector3(0, 2, 0), Vector3(3, 0, 0), false, d, e, k);
    ExpectNear(k, Vector3(0, 0, -1));
    ExpectNear(d, Vector3(1, 0, 0));
    // Zero vectors have no direction to normalise; the view axis must come out as zero, not NaN.
    MakeOrthonormalBasis(Vector3(), Vector3(), true, d, e, k);
    ExpectNear(k, Vector3());

    const Matrix4 basis = Matrix4::FromRows(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    EXPECT_EQ(basis(0, 3), 0.0);
    EXPECT_EQ(basis(3, 3), 1.0);
    EXPECT_EQ(basis(1, 2), 6.0);
    EXPECT_EQ(basis.Transpose()(2, 1), 6.0);
}

TEST(Frustum, PlanesOfTheIdentityAndAProjection)
{
    const Frustum identity{Matrix4()};
    EXPECT_EQ(identity.numPlanes, 6);
    // Normals point into the volume and a point is inside when normal . p + distance >= 0. The
    // identity's volume is the cube from -1 to 1, so near is z + 1 >= 0.
    ExpectNear(identity.planes[Frustum::kNear].normal, Vector3(0, 0, 1));
    EXPECT_DOUBLE_EQ(identity.planes[Frustum::kNear].distance, 1.0);
    ExpectNear(identity.planes[Frustum::kFar].normal, Vector3(0, 0, -1));
    EXPECT_DOUBLE_EQ(identity.planes[Frustum::kFar].distance, 1.0);
    ExpectNear(identity.planes[Frustum::kLeft].normal, Vector3(1, 0, 0));
    ExpectNear(identity.planes[Frustum::kTop].normal, Vector3(0, -1, 0));

    // A symmetric perspective looking down -z (right-handed, depth -1..1), near 1, far 100, 90 degrees.
    const double n = 1, f = 100;
    const double v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0};
    const Frustum frustum{Matrix4(v)};
    // At 90 degrees the half width equals the depth, so at z = -10 the left edge is x = -10 and
    // -20 lies outside it. The point at z = -200 is past far = 100.
    const Vector3 inside(0, 0, -10), behind(0, 0, 1), beyond(0, 0, -200), left(-20, 0, -10);
    for (const Plane& plane : frustum.planes)
        EXPECT_GE(plane.SignedDistance(inside), 0);
    EXPECT_LT(frustum.planes[Frustum::kNear].SignedDistance(behind), 0);
    EXPECT_LT(frustum.planes[Frustum::kFar].SignedDistance(beyond), 0);
    EXPECT_LT(frustum.planes[Frustum::kLeft].SignedDistance(left), 0);
    EXPECT_NEAR(frustum.planes[Frustum::kNear].SignedDistance(Vector3(0, 0, -1)), 0, 1e-12);
}

}  // namespace
