#include "core/Camera.h"
#include "renderer/Renderer.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include "MathAsserts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nimbara;
using NimbaraTest::ExpectNear;

namespace {

// A view from (10, 20, 30) turned 30 degrees about y and tilted 10 degrees down: rotation R, then
// the translation that takes the eye to the origin (modelview = [R | -R eye]).
Matrix4 LookFrom(const Vector3& eye, double yaw, double pitch)
{
    const Matrix3 r = Matrix3::FromRx(pitch) * Matrix3::FromRy(yaw);
    Matrix4 m = Matrix4::FromMatrix3(r);
    const Vector3 t = -(r * eye);
    m(0, 3) = t.x;
    m(1, 3) = t.y;
    m(2, 3) = t.z;
    return m;
}

// A renderer that is not initialised reports the OpenGL type, whose clip depth runs -1..1: the
// convention in which the extracted near plane is the true near plane.
const Renderer& OpenGL()
{
    static Renderer renderer(nullptr);
    return renderer;
}

Matrix4 Perspective(double fovY, double aspect, double n, double f)
{
    const double top = n * std::tan(fovY / 2), right = top * aspect;
    Camera builder(true);
    builder.SetProjectionFrustum(-right, right, top, -top, n, f, &OpenGL());
    return builder.GetProjectionMatrix();
}

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::Clear(); }
    void TearDown() override { Configuration::Clear(); }
};

TEST_F(CameraTest, WorldPositionAndFrustumOfAGeneralView)
{
    Camera camera(true);
    const Vector3 eye(10, 20, 30);
    camera.SetModelviewMatrix(LookFrom(eye, 0.5, -0.2));
    camera.SetProjectionMatrix(Perspective(DegreesToRadians(60), 1.5, 1, 1000));
    ExpectNear(camera.GetWorldPosition(), eye);
    EXPECT_TRUE(camera.IsModelviewMatrixSet());
    EXPECT_TRUE(camera.IsProjectionMatrixSet());

    // A point straight ahead is inside all six planes; one behind the eye and one beyond the far
    // plane are outside the near and far planes.
    const Matrix3 r = Matrix3::FromRx(-0.2) * Matrix3::FromRy(0.5);
    const Vector3 forward = Vector3(0, 0, -1) * r;  // world direction of view-space -z
    const Frustum& frustum = camera.GetViewFrustum();
    for (const Plane& plane : frustum.planes)
        EXPECT_GT(plane.SignedDistance(eye + forward * 50), 0);
    EXPECT_LT(frustum.planes[Frustum::kNear].SignedDistance(eye - forward * 5), 0);
    EXPECT_LT(frustum.planes[Frustum::kFar].SignedDistance(eye + forward * 1500), 0);
    EXPECT_NEAR(frustum.planes[Frustum::kNear].SignedDistance(eye + forward * 1), 0, 1e-6);

    double n = 0, f = 0;
    camera.GetNearFarClip(n, f);
    EXPECT_NEAR(n, 1, 1e-6);
    EXPECT_NEAR(f, 1000, 1e-3);
    EXPECT_NEAR(camera.GetFOV(), DegreesToRadians(60), 1e-12);
    EXPECT_NEAR(camera.GetAltitude(), 20, 1e-9);
}

TEST_F(CameraTest, EqualProjectionChangesNothingButModelviewAlwaysRecomputes)
{
    Camera camera(true);
    const Matrix4 projection = Perspective(1.0, 1.0, 1, 100);
    camera.SetProjectionMatrix(projection);
    camera.GetBillboardMatrix();
    camera.SetProjectionMatrix(projection);
    // Still clean: a cached billboard matrix is returned (same object, no recomputation needed).
    const Matrix4 before = camera.GetBillboardMatrix();
    camera.SetModelviewMatrix(LookFrom(Vector3(1, 2, 3), 0.1, 0.0));
    EXPECT_NE(camera.GetBillboardMatrix(), before);
    ExpectNear(camera.GetWorldPosition(), Vector3(1, 2, 3));
}

TEST_F(CameraTest, FieldOfViewLimitsTheFocalTerm)
{
    Camera camera(true);
    EXPECT_EQ(camera.GetFOV(), 0);
    Matrix4 projection;
    projection(1, 1) = 0.001;
    camera.SetProjectionMatrix(projection);
    EXPECT_NEAR(camera.GetFOV(), 2 * std::atan(100.0), 1e-12);
    EXPECT_NEAR(camera.GetFOV(), 3.1216, 1e-4);
}

TEST_F(CameraTest, BasisFollowsUpAndRightAndHandedness)
{
    Camera right(true), left(false);
    // A z-up world: up (0, 0, 1), right (1, 0, 0).
    for (Camera* camera : {&right, &left}) {
        camera->SetUpVector(Vector3(0, 0, 1));
        camera->SetRightVector(Vector3(1, 0, 0));
    }
    ExpectNear(right.GetBasis3x3().GetRow(0), Vector3(1, 0, 0));
    ExpectNear(right.GetBasis3x3().GetRow(1), Vector3(0, 0, 1));
    ExpectNear(right.GetBasis3x3().GetRow(2), Vector3(0, -1, 0));
    ExpectNear(left.GetBasis3x3().GetRow(2), Vector3(0, 1, 0));
    ExpectNear(left.GetBasis3x3().GetRow(1), Vector3(0, 0, 1));
    EXPECT_EQ(right.GetInverseBasis4x4(), right.GetBasis4x4().Transpose());
    EXPECT_EQ(right.GetBasisFloats()[9], -1.0f);

    // Parallel up and right give a zero frame, without dividing by zero.
    Camera degenerate(true);
    degenerate.SetRightVector(Vector3(0, 1, 0));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(degenerate.GetBasis3x3().elem[i], 0.0);
}

TEST_F(CameraTest, BillboardFacesTheViewer)
{
    for (bool fromScreen : {true, false}) {
        Configuration::Set("billboard-use-ndc", fromScreen ? "true" : "false");
        for (bool rightHanded : {true, false}) {
            Camera camera(rightHanded);
            camera.SetModelviewMatrix(LookFrom(Vector3(5, 1, -2), 0.7, 0.0));
            camera.SetProjectionMatrix(Perspective(1.0, 1.3, 1, 100));
            const Matrix4& b = camera.GetBillboardMatrix();
            // The third column points back toward the viewer (view-space +z) when right-handed.
            const Vector3 z(b(0, 2), b(1, 2), b(2, 2));
            const Matrix3 r = Matrix3::FromRy(0.7);
            const Vector3 towardViewer = Vector3(0, 0, 1) * r;
            ExpectNear(z, rightHanded ? towardViewer : -towardViewer, 1e-9);
            // A level camera keeps billboards upright.
            ExpectNear(Vector3(b(0, 1), b(1, 1), b(2, 1)), Vector3(0, 1, 0), 1e-9);
            EXPECT_EQ(b(3, 3), 1.0);
            EXPECT_EQ(b(0, 3), 0.0);
        }
    }
}

TEST_F(CameraTest, PerspectiveMapsNearAndFarToTheDepthRange)
{
    // OpenGL clip depth is -1..1; without a renderer (or for the others) it is 0..1. Both
    // handedness forms must map the near plane to the near end and the far plane to the far end.
    for (const Renderer* renderer : {&OpenGL(), static_cast<const Renderer*>(nullptr)}) {
        const double zMin = renderer ? -1 : 0;
        for (bool rightHanded : {true, false}) {
            Camera camera(rightHanded);
            camera.SetProjectionFrustum(-1, 1, 0.75, -0.75, 2, 500, renderer);
            const double sign = rightHanded ? -1 : 1;  // view direction along z
            const Vector3 nearPoint = camera.GetProjectionMatrix() * Vector3(0.5, 0.2, sign * 2);
            const Vector3 farPoint = camera.GetProjectionMatrix() * Vector3(0, 0, sign * 500);
            EXPECT_NEAR(nearPoint.z, zMin, 1e-12) << rightHanded;
            EXPECT_NEAR(farPoint.z, 1, 1e-12) << rightHanded;
            EXPECT_NEAR(nearPoint.x, 0.5, 1e-12);
        }
    }
}

TEST_F(CameraTest, AdjustNearFarKeepsTheExtentsAndSymmetricCentres)
{
    Camera camera(true);
    camera.SetProjectionFrustum(-1, 2, 1, -0.5, 1, 100, &OpenGL());
    Matrix4 symmetric = camera.ComputeSymmetricProjectionMatrix(2, 50, &OpenGL());
    EXPECT_NEAR(symmetric(0, 2), 0, 1e-12);
    EXPECT_NEAR(symmetric(0, 0), 2 * 2 / 6.0, 1e-12);  // width 3 at near 1 is 6 at near 2
    camera.AdjustNearFarClip(2, 50, false, &OpenGL());
    double n = 0, f = 0;
    camera.GetNearFarClip(n, f);
    EXPECT_NEAR(n, 2, 1e-9);
    EXPECT_NEAR(f, 50, 1e-6);
    EXPECT_NEAR(camera.GetProjectionMatrix()(0, 2), 1.0 / 3.0, 1e-12);
}

TEST_F(CameraTest, CopiedCameraWithoutFrustumUpdatesKeepsAZeroFrustum)
{
    Camera source(false);
    source.SetUpVector(Vector3(0, 0, 1));
    source.SetModelviewMatrix(LookFrom(Vector3(1, 2, 3), 0.3, 0.1));
    source.SetProjectionMatrix(Perspective(1.0, 1.0, 1, 100));

    Camera copy(source, true, false);
    EXPECT_FALSE(copy.GetIsRightHanded());
    EXPECT_EQ(copy.GetUpVector(), source.GetUpVector());
    EXPECT_EQ(copy.GetModelviewMatrix(), source.GetModelviewMatrix());
    EXPECT_EQ(copy.GetProjectionMatrix(), source.GetProjectionMatrix());
    ExpectNear(copy.GetWorldPosition(), Vector3(1, 2, 3));
    copy.SetModelviewMatrix(LookFrom(Vector3(4, 5, 6), 0, 0));
    for (const Plane& plane : copy.GetViewFrustum().planes) {
        EXPECT_EQ(plane.normal, Vector3());
        EXPECT_EQ(plane.distance, 0.0);
    }

    Camera bare(source, false, true);
    EXPECT_FALSE(bare.IsModelviewMatrixSet());
    EXPECT_EQ(bare.GetModelviewMatrix(), Matrix4());
}

TEST_F(CameraTest, ViewportAndDepthRangeOnlyOnceSet)
{
    Camera camera(true);
    int x = -1, y = -1, w = -1, h = -1;
    float n = -1, f = -1;
    EXPECT_FALSE(camera.GetViewport(x, y, w, h));
    EXPECT_FALSE(camera.GetDepthRange(n, f));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(n, -1);
    camera.SetViewport(1, 2, 640, 480);
    camera.SetDepthRange(0.25f, 0.75f);
    EXPECT_TRUE(camera.GetViewport(x, y, w, h));
    EXPECT_EQ(w, 640);
    EXPECT_TRUE(camera.GetDepthRange(n, f));
    EXPECT_EQ(f, 0.75f);
}

}  // namespace
