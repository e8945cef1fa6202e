/*
 * Keeps everything derived from a viewpoint in step with its matrices and direction vectors. A
 * matrix setter stores its input, marks the billboard matrix stale, then refreshes the product,
 * the float copies and the frustum in that order, since each step reads the one before. The
 * direction setters rebuild the local basis in the same way. Changes of near and far distance run
 * backwards: the extents are recovered from the planes of the current projection and fed into a
 * newly built one.
 */
#include "core/Camera.h"

#include <Nimbara/Configuration.h>

#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

void CopyToFloats(const Matrix4& m, float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(m.elem[i]);
}

Frustum ZeroFrustum()
{
    Frustum frustum;
    for (Plane& plane : frustum.planes)
        plane = Plane();
    return frustum;
}

}  // namespace

Camera::Camera(bool isRightHanded) : rightHanded(isRightHanded)
{
    viewFrustum = ZeroFrustum();
    // The vectors start equal to the defaults, so build the basis directly.
    ComputeBasis();
    // The getters leave their argument alone when the key is absent, so the member defaults (true
    // and 0.3) stand.
    Configuration::GetBoolValue("billboard-use-ndc", billboardFromScreen);
    Configuration::GetDoubleValue("billboard-world-screen-blend-factor", billboardBlend);
}

Camera::Camera(const Camera& source, bool copyMatrices, bool updatesFrustum)
    : MemObject(), rightHanded(source.rightHanded), billboardFromScreen(source.billboardFromScreen),
      billboardBlend(source.billboardBlend), frustumUpdates(updatesFrustum)
{
    // Must come before the setters below: they return early for vectors equal to the defaults,
    // which would leave the basis unbuilt.
    ComputeBasis();
    SetBasisVectors(source.upVector, source.rightVector);
    // Going through the setters also fills the product, the float copies and the world position.
    // Viewport and depth range are not taken over.
    if (copyMatrices) {
        SetModelviewMatrix(source.modelview);
        SetProjectionMatrix(source.projection);
    }
    billboardDirty = true;
    viewFrustum = ZeroFrustum();
}

Camera::~Camera() = default;

void Camera::UpdateProducts()
{
    modelviewProjection = projection * modelview;
    CopyToFloats(modelviewProjection, modelviewProjectionFloats);
}

void Camera::SetModelviewMatrix(const Matrix4& m)
{
    billboardDirty = true;
    modelview = m;
    UpdateProducts();
    CopyToFloats(modelview, modelviewFloats);
    modelviewSet = true;
    ComputeViewFrustum();
    ComputeWorldPosition();
}

void Camera::SetProjectionMatrix(const Matrix4& m)
{
    // An equal matrix leaves the derived values, the set flag and the billboard state as they are.
    if (m == projection)
        return;
    billboardDirty = true;
    projection = m;
    UpdateProducts();
    CopyToFloats(projection, projectionFloats);
    projectionSet = true;
    ComputeViewFrustum();
}

void Camera::MultiplyModelviewMatrix(const Matrix4& m)
{
    // With column vectors, m on the right acts on a point before the existing modelview does.
    SetModelviewMatrix(modelview * m);
}

void Camera::SetUpVector(const Vector3& up)
{
    if (up == upVector)
        return;
    billboardDirty = true;
    upVector = up;
    ComputeBasis();
}

void Camera::SetRightVector(const Vector3& right)
{
    if (right == rightVector)
        return;
    billboardDirty = true;
    rightVector = right;
    ComputeBasis();
}

// When both vectors change, the basis is first built from the new up and the old right; the second
// call replaces that intermediate result.
void Camera::SetBasisVectors(const Vector3& up, const Vector3& right)
{
    SetUpVector(up);
    SetRightVector(right);
}

void Camera::SetViewport(int x, int y, int width, int height)
{
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    viewportSet = true;
}

bool Camera::SetDepthRange(float nearDepth, float farDepth)
{
    depthRange[0] = nearDepth;
    depthRange[1] = farDepth;
    depthRangeSet = true;
    return true;
}

// The outputs stay untouched when this returns false, so callers must check the result or preset
// them.
bool Camera::GetViewport(int& x, int& y, int& width, int& height) const
{
    if (!viewportSet)
        return false;
    x = viewport[0];
    y = viewport[1];
    width = viewport[2];
    height = viewport[3];
    return true;
}

bool Camera::GetDepthRange(float& nearDepth, float& farDepth) const
{
    if (!depthRangeSet)
        return false;
    nearDepth = depthRange[0];
    farDepth = depthRange[1];
    return true;
}

void Camera::ComputeViewFrustum()
{
    if (frustumUpdates)
        viewFrustum = Frustum(modelviewProjection);
}

void Camera::ComputeWorldPosition()
{
    // Position = -R^T t with R the rotation and t the translation of the modelview.
    const Vector3 t(modelview(0, 3), modelview(1, 3), modelview(2, 3));
    // Multiplying t as a row vector from the left gives R^T t without a transpose. This inverts
    // the modelview only if it has no scale. With no rotation and t = (0, 0, -10) the camera is at
    // (0, 0, 10).
    worldPosition = -(t * Matrix3(modelview(0, 0), modelview(0, 1), modelview(0, 2), modelview(1, 0), modelview(1, 1),
                                  modelview(1, 2), modelview(2, 0), modelview(2, 1), modelview(2, 2)));
}

// Up wins over right: y ends up along the up vector, and x is right made perpendicular to it, so
// the two may be skewed but not parallel. Up (0, 0, 1) with right (1, 0, 0) gives the rows (1, 0,
// 0), (0, 0, 1), (0, -1, 0). For a left-handed camera z flips last, so x and y keep their
// directions.
void Camera::ComputeBasis()
{
    Vector3 z = rightVector.Cross(upVector).Normalize();
    const Vector3 x = upVector.Cross(z).Normalize();
    const Vector3 y = z.Cross(x).Normalize();
    if (!rightHanded)
        z = -z;
    basis = Matrix4::FromRows(x, y, z);
    // The rows are orthonormal, so the transpose is the inverse.
    inverseBasis = basis.Transpose();
    basis3 = Matrix3::FromRows(x, y, z);
    inverseBasis3 = basis3.Transpose();
    CopyToFloats(basis, basisFloats);
}

void Camera::ComputeBillboardMatrix()
{
    Vector3 view;
    if (billboardFromScreen) {
        // With the translation removed, unprojecting the centre of the screen yields a direction
        // instead of a world position.
        Matrix4 rotation = modelview;
        rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0;
        view = -((projection * rotation).Inverse() * Vector3(0, 0, 1)).Normalize();
    } else {
        view = Vector3(modelview(2, 0), modelview(2, 1), modelview(2, 2));
    }
    const Vector3 screenUp = view.Cross(Vector3(modelview(0, 0), modelview(0, 1), modelview(0, 2)));
    // Blends the screen's up into the host's up as the view nears vertical. Looking level, k is 0
    // and the host's up is used alone; looking straight down with a blend of 0.3, k is 0.3. The
    // host's up is then parallel to the view, and only the screen part keeps the cross product
    // below from vanishing.
    const double k = std::fabs(upVector.Dot(view)) * billboardBlend;
    const Vector3 up = upVector * (1 - k) + screenUp.Normalized() * k;
    const Vector3 x = up.Cross(view).Normalize();
    const Vector3 y = view.Cross(x).Normalize();
    const Vector3 z = rightHanded ? view : -view;
    // The axes go into the columns, so the matrix turns a quad's local coordinates into world
    // directions.
    billboardMatrix = Matrix4::FromRows(Vector3(x.x, y.x, z.x), Vector3(x.y, y.y, z.y), Vector3(x.z, y.z, z.z));
    billboardDirty = false;
}

const Matrix4& Camera::GetBillboardMatrix()
{
    if (billboardDirty)
        ComputeBillboardMatrix();
    return billboardMatrix;
}

double Camera::GetFOV() const
{
    if (!projectionSet)
        return 0;
    // Element (1, 1) is the cotangent of half the angle: 1 gives pi/2. The floor of 0.01 avoids a
    // division by zero and caps the result near 3.12 radians.
    return 2.0 * std::atan(1.0 / std::max(0.01, projection(1, 1)));
}

double Camera::GetAltitude() const
{
    // Row vector times transposed basis equals basis times position, so y is the position
    // projected on the up axis.
    return (worldPosition * inverseBasis3).y;
}

Frustum Camera::GetFrustumClipSpace() const
{
    return Frustum(projection);
}

void Camera::GetNearFarClip(double& nearPlane, double& farPlane) const
{
    const Frustum clip = GetFrustumClipSpace();
    nearPlane = -clip.planes[Frustum::kNear].distance;
    farPlane = clip.planes[Frustum::kFar].distance;
}

void Camera::GetClipDepthRange(const Renderer* renderer, float& zMin, float& zMax)
{
    zMax = 1;
    zMin = renderer && renderer->GetIsOpenGL() ? -1.0f : 0.0f;
}

// Needs l != r, t != b and n != f, as each difference is a divisor. Right-handed with n = 1, f = 3
// and depth -1..1: q is 6, depthScale 2, so z = -1 gives (2 - 3) / 1 = -1 and z = -3 gives (6 - 3)
// / 3 = 1.
Matrix4 Camera::MakePerspective(double l, double r, double t, double b, double n, double f,
                                const Renderer* renderer) const
{
    float zMin = 0, zMax = 1;
    GetClipDepthRange(renderer, zMin, zMax);
    const double q = (zMax - zMin) * n * f;
    // Depth maps the near plane to zMin and the far plane to zMax for either depth convention.
    const double depthScale = (zMax * f - zMin * n) / (f - n);
    Matrix4 m;
    // Clears the identity's 1, so that w is -z (right-handed) or z (left-handed) alone.
    m(3, 3) = 0;
    if (rightHanded) {
        m(0, 0) = 2 * n / (r - l);
        m(0, 2) = (r + l) / (r - l);
        m(1, 1) = 2 * n / (t - b);
        m(1, 2) = (t + b) / (t - b);
        m(2, 2) = -depthScale;
        m(2, 3) = -q / (f - n);
        m(3, 2) = -1;
    } else {
        m(0, 0) = 2 * n / (r - l);
        m(0, 2) = (l + r) / (l - r);
        m(1, 1) = 2 * n / (t - b);
        m(1, 2) = (t + b) / (b - t);
        m(2, 2) = depthScale;
        m(2, 3) = q / (n - f);
        m(3, 2) = 1;
    }
    return m;
}

void Camera::SetProjectionFrustum(double left, double right, double top, double bottom, double nearPlane,
                                  double farPlane, const Renderer* renderer)
{
    SetProjectionMatrix(MakePerspective(left, right, top, bottom, nearPlane, farPlane, renderer));
}

// Assumes a perspective projection, whose side planes pass through the eye. Each extent is where
// such a plane cuts the distance n; only a ratio of normal components enters, so their length does
// not matter. A left normal along (1, 0, -1) with n = 1 gives l = -1.
void Camera::NearPlaneExtents(double n, bool symmetric, double& l, double& r, double& t, double& b) const
{
    const Frustum clip = GetFrustumClipSpace();
    const Vector3& left = clip.planes[Frustum::kLeft].normal;
    const Vector3& right = clip.planes[Frustum::kRight].normal;
    const Vector3& top = clip.planes[Frustum::kTop].normal;
    const Vector3& bottom = clip.planes[Frustum::kBottom].normal;
    l = left.z * n / left.x;
    r = right.z * n / right.x;
    t = top.z * n / top.y;
    b = bottom.z * n / bottom.y;
    // Keeps width and height but centres them: l = -1, r = 3 becomes -2 and 2.
    if (symmetric) {
        const double w = r - l, h = t - b;
        r = w / 2;
        l = -w / 2;
        t = h / 2;
        b = -h / 2;
    }
    // The formulas above are for a view along -z; looking along +z flips the sign of each extent.
    if (!rightHanded) {
        l = -l;
        r = -r;
        t = -t;
        b = -b;
    }
}

void Camera::AdjustNearFarClip(double nearPlane, double farPlane, bool symmetric, const Renderer* renderer)
{
    double l, r, t, b;
    // Measuring the extents at the new near distance keeps the field of view: twice the distance
    // gives twice the extents.
    NearPlaneExtents(nearPlane, symmetric, l, r, t, b);
    SetProjectionFrustum(l, r, t, b, nearPlane, farPlane, renderer);
}

Matrix4 Camera::ComputeSymmetricProjectionMatrix(double nearPlane, double farPlane, const Renderer* renderer) const
{
    double l, r, t, b;
    NearPlaneExtents(nearPlane, true, l, r, t, b);
    return MakePerspective(l, r, t, b, nearPlane, farPlane, renderer);
}

}  // namespace Nimbara
