/*
 * Takes the six clip planes from sums and differences of matrix rows, following the clip
 * conditions -w <= x, y, z <= w.
 */
#include <Nimbara/Frustum.h>

namespace Nimbara {

namespace {

Plane MakePlane(const Vector4& p)
{
    // Dividing w as well keeps the plane in place.
    const double length = Vector3(p.x, p.y, p.z).Length();
    return {Vector3(p.x / length, p.y / length, p.z / length), p.w / length};
}

}  // namespace

Frustum::Frustum(const Matrix4& m)
{
    const Vector4 m0 = m.GetRow(0), m1 = m.GetRow(1), m2 = m.GetRow(2), m3 = m.GetRow(3);
    planes[kNear] = MakePlane(m3 + m2);
    planes[kLeft] = MakePlane(m3 + m0);
    planes[kRight] = MakePlane(m3 - m0);
    planes[kTop] = MakePlane(m3 - m1);
    planes[kBottom] = MakePlane(m3 + m1);
    planes[kFar] = MakePlane(m3 - m2);
}

}  // namespace Nimbara
