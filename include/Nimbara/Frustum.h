// The view frustum as six planes extracted from a view-projection matrix. A point p is inside a
// plane when normal . p + distance >= 0. Planes: 0 near, 1 left, 2 right, 3 top, 4 bottom, 5 far;
// the far plane is last so that a test ignoring it uses the first five.
#pragma once

#include <Nimbara/Matrix4.h>

namespace Nimbara {

struct Plane {
    Vector3 normal;
    double distance = 0;

    double SignedDistance(const Vector3& p) const { return normal.Dot(p) + distance; }
};

class Frustum
{
public:
    enum { kNear = 0, kLeft, kRight, kTop, kBottom, kFar, kPlaneCount };

    Plane planes[kPlaneCount];
    int numPlanes = kPlaneCount;

    Frustum() = default;
    // Rows M0..M3 of viewProjection combine to near M3+M2, left M3+M0, right M3-M0, top M3-M1,
    // bottom M3+M1, far M3-M2; each normalised by the length of its normal (unchecked for zero).
    explicit Frustum(const Matrix4& viewProjection);
};

}  // namespace Nimbara
