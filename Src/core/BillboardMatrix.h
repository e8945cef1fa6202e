// Two small values handed down the draw calls of a frame: the orientation of camera-facing quads
// (BillboardMatrix) and the camera position (CameraPosition). Each holds the camera's own value and
// an optional override that replaces it, so a caller can draw from another orientation or position
// without touching the camera.
//
//     BillboardMatrix orientation(camera);        // the camera's billboard matrix
//     orientation.Override(cloudFacing);          // from now on Get returns cloudFacing
//     CameraPosition position(camera);            // the camera's world position
#pragma once

#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "Camera.h"

namespace Nimbara {

class BillboardMatrix
{
public:
    // An override of `matrix`; the camera matrix stays the identity.
    explicit BillboardMatrix(const Matrix4& matrix) : overridden(true), overrideMatrix(matrix) {}
    // The camera's billboard matrix (Camera::GetBillboardMatrix, recomputed there when stale); no
    // override. A null camera gives the identity.
    explicit BillboardMatrix(Camera* camera)
    {
        if (camera)
            cameraMatrix = camera->GetBillboardMatrix();
    }

    void Override(const Matrix4& matrix)
    {
        overrideMatrix = matrix;
        overridden = true;
    }
    bool IsOverridden() const { return overridden; }
    // The override when set, else the camera's matrix.
    const Matrix4& Get() const { return overridden ? overrideMatrix : cameraMatrix; }

private:
    bool overridden = false;
    Matrix4 overrideMatrix;
    Matrix4 cameraMatrix;
};

class CameraPosition
{
public:
    // An override at `position` (world units); the camera position stays 0.
    explicit CameraPosition(const Vector3& position) : overridePosition(position), overridden(true) {}
    // The camera's world position (Camera::GetWorldPosition); no override. A null camera gives 0.
    explicit CameraPosition(const Camera* camera)
    {
        if (camera)
            cameraPosition = camera->GetWorldPosition();
    }

    bool IsOverridden() const { return overridden; }
    // The override when set, else the camera's position; world units.
    const Vector3& Get() const { return overridden ? overridePosition : cameraPosition; }

private:
    Vector3 overridePosition;
    Vector3 cameraPosition;
    bool overridden = false;
};

}  // namespace Nimbara
