// One viewpoint of one context: the host's modelview and projection matrices and everything derived
// from them (their product, the world-space view frustum, the camera position, the billboard
// orientation), the host's up and right vectors with the basis of the local y-up frame built from
// them, and the viewport and depth range the host gave.
//
// Matrices are row-major Matrix4 values used with column vectors (a point p maps to M * p). Every
// derived value is recomputed when its inputs change; the billboard matrix lazily, on first read
// after a change. Objects that draw from another viewpoint copy a camera with the second
// constructor.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>

namespace Nimbara {

class Renderer;

class Camera : public MemObject
{
public:
    // Identity matrices, up (0, 1, 0), right (1, 0, 0); reads "billboard-use-ndc" and
    // "billboard-world-screen-blend-factor".
    explicit Camera(bool rightHanded);
    // A temporary camera with the source's handedness, up and right vectors and billboard
    // settings; with copyMatrices also its modelview and projection. frustumUpdates off keeps the
    // view frustum zero whatever matrices are set.
    Camera(const Camera& source, bool copyMatrices, bool frustumUpdates);
    virtual ~Camera();
    Camera& operator=(const Camera&) = delete;

    void SetModelviewMatrix(const Matrix4& modelview);
    // Does nothing when the matrix is bitwise equal to the stored projection.
    void SetProjectionMatrix(const Matrix4& projection);
    void MultiplyModelviewMatrix(const Matrix4& m);
    // Up and right directions of the host's world frame, unit vectors; unchanged values do nothing.
    void SetUpVector(const Vector3& up);
    void SetRightVector(const Vector3& right);
    // A perspective projection from the extents of the near plane (view-space units), for the depth
    // convention of the renderer (OpenGL -1..1, others 0..1).
    void SetProjectionFrustum(double left, double right, double top, double bottom, double nearPlane, double farPlane,
                              const Renderer* renderer);
    // The current projection re-made for other near and far distances.
    void AdjustNearFarClip(double nearPlane, double farPlane, bool symmetric, const Renderer* renderer);
    // The matrix AdjustNearFarClip would apply with symmetric set, not applied.
    Matrix4 ComputeSymmetricProjectionMatrix(double nearPlane, double farPlane, const Renderer* renderer) const;

    // Host viewport in pixels and depth range; written by the host's interface for them. From the
    // first call on the library uses these instead of reading them back (always true).
    void SetViewport(int x, int y, int width, int height);
    bool SetDepthRange(float nearDepth, float farDepth);
    bool GetViewport(int& x, int& y, int& width, int& height) const;
    bool GetDepthRange(float& nearDepth, float& farDepth) const;

    const Matrix4& GetModelviewMatrix() const { return modelview; }
    const Matrix4& GetProjectionMatrix() const { return projection; }
    const Matrix4& GetModelviewProjectionMatrix() const { return modelviewProjection; }
    const float* GetModelviewMatrixFloats() const { return modelviewFloats; }
    const float* GetProjectionMatrixFloats() const { return projectionFloats; }
    const float* GetModelviewProjectionMatrixFloats() const { return modelviewProjectionFloats; }
    const float* GetBasisFloats() const { return basisFloats; }
    const Matrix4& GetBasis4x4() const { return basis; }
    const Matrix4& GetInverseBasis4x4() const { return inverseBasis; }
    const Matrix3& GetBasis3x3() const { return basis3; }
    const Matrix3& GetInverseBasis3x3() const { return inverseBasis3; }
    const Vector3& GetUpVector() const { return upVector; }
    const Vector3& GetRightVector() const { return rightVector; }
    // Camera position in world units.
    const Vector3& GetWorldPosition() const { return worldPosition; }
    const Frustum& GetViewFrustum() const { return viewFrustum; }
    bool GetIsRightHanded() const { return rightHanded; }
    bool IsModelviewMatrixSet() const { return modelviewSet; }
    bool IsProjectionMatrixSet() const { return projectionSet; }
    bool IsViewportSet() const { return viewportSet; }
    bool IsDepthRangeSet() const { return depthRangeSet; }

    // Orientation of camera-facing quads; recomputed when a matrix or vector changed.
    const Matrix4& GetBillboardMatrix();
    // Vertical field of view in radians; 0 before a projection was set.
    double GetFOV() const;
    // Height of the camera along the local up axis, world units.
    double GetAltitude() const;
    // Near and far distances of the projection, view-space units.
    void GetNearFarClip(double& nearPlane, double& farPlane) const;
    // The frustum of the projection alone, in view space.
    Frustum GetFrustumClipSpace() const;
    // The renderer's clip-space depth range: -1..1 for OpenGL, 0..1 otherwise.
    static void GetClipDepthRange(const Renderer* renderer, float& zMin, float& zMax);

private:
    void SetBasisVectors(const Vector3& up, const Vector3& right);
    void UpdateProducts();
    void ComputeViewFrustum();
    void ComputeWorldPosition();
    void ComputeBasis();
    void ComputeBillboardMatrix();
    Matrix4 MakePerspective(double l, double r, double t, double b, double n, double f, const Renderer* renderer) const;
    void NearPlaneExtents(double n, bool symmetric, double& l, double& r, double& t, double& b) const;

    Matrix4 modelview;
    Matrix4 projection;
    Matrix4 modelviewProjection;
    float modelviewFloats[16] = {};
    float projectionFloats[16] = {};
    float modelviewProjectionFloats[16] = {};
    float basisFloats[16] = {};
    int viewport[4] = {};
    bool modelviewSet = false;
    bool projectionSet = false;
    bool viewportSet = false;
    Vector3 upVector{0, 1, 0};
    Vector3 rightVector{1, 0, 0};
    Matrix4 basis;
    Matrix4 inverseBasis;
    Matrix3 basis3;
    Matrix3 inverseBasis3;
    bool rightHanded = true;
    Frustum viewFrustum;
    Vector3 worldPosition;
    Matrix4 billboardMatrix;
    bool billboardFromScreen = true;
    double billboardBlend = 0.3;
    bool billboardDirty = true;
    bool frustumUpdates = true;
    float depthRange[2] = {0, 1};
    bool depthRangeSet = false;
};

}  // namespace Nimbara
