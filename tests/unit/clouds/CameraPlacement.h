// What the cloud layer tests share for putting a context's camera somewhere in the world.
#pragma once

#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "core/Camera.h"

namespace NimbaraTest {

// Puts `camera` at the world `position` (metres) with the identity basis (looking down -z) and a
// frustum of near plane 1 and far plane 100000.
inline void PlaceCameraAt(Nimbara::Camera& camera, const Nimbara::Vector3& position)
{
    Nimbara::Matrix4 modelview;
    modelview(0, 3) = -position.x;
    modelview(1, 3) = -position.y;
    modelview(2, 3) = -position.z;
    camera.SetModelviewMatrix(modelview);
    camera.SetProjectionFrustum(-1, 1, 1, -1, 1, 100000, nullptr);
}

// Gives `camera` the basis of a z-up host (up along the world's z, right along its x), or the
// identity with `zUp` false. The library's y-up frame then has x along the world's x, y along its
// z and z along its -y.
inline void SetHostBasis(Nimbara::Camera& camera, bool zUp)
{
    camera.SetUpVector(zUp ? Nimbara::Vector3(0, 0, 1) : Nimbara::Vector3(0, 1, 0));
    camera.SetRightVector(Nimbara::Vector3(1, 0, 0));
}

}  // namespace NimbaraTest
