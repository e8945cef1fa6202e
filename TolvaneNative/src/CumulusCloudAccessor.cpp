/*
 * Reads and relights the cloud-holding voxels of a wrapped library cloud. One private walk over
 * the grid serves counting, both exports and lighting, so they agree on which voxels take part and
 * in what order. The caller must size the export buffers from the count, because the writers get
 * no length.
 */
#include "CumulusCloudAccessor.h"

#include <Nimbara/Vector3.h>

#include "clouds/CumulusCloud.h"
#include "clouds/Voxel.h"

namespace Tolvane {

// The cast yields null for another cloud type, and the methods test for that before they use the
// pointer.
CumulusCloudAccessor::CumulusCloudAccessor(Nimbara::Cloud* wrapped)
    : cloud(dynamic_cast<Nimbara::CumulusCloud*>(wrapped))
{
}

template <typename Visit> void CumulusCloudAccessor::forEachCloudVoxel(Visit visit) const
{
    if (!cloud || !cloud->HasVoxels())
        return;
    const int cellsX = cloud->GetCellsX(), cellsY = cloud->GetCellsY(), cellsZ = cloud->GetCellsZ();
    for (int x = 0; x < cellsX; ++x)
        for (int z = 0; z < cellsZ; ++z)
            for (int y = 0; y < cellsY; ++y) {
                // The library call takes z before y, matching the loop nesting.
                Nimbara::Voxel* voxel = cloud->GetVoxel(x, z, y);
                if (voxel && voxel->HasFlag(Nimbara::Voxel::kCloud))
                    visit(*voxel);
            }
}

uint32_t CumulusCloudAccessor::getNumPoints() const
{
    uint32_t count = 0;
    forEachCloudVoxel([&count](Nimbara::Voxel&) { ++count; });
    return count;
}

void CumulusCloudAccessor::getRawPoints(float* out) const
{
    if (!out)
        return;
    // The pointer is captured by reference so that it keeps advancing from one voxel to the next.
    forEachCloudVoxel([&out](Nimbara::Voxel& voxel) {
        const Nimbara::Vector3f& p = voxel.GetWorldPosition();
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
    });
}

void CumulusCloudAccessor::getRawVoxels(float* out, const CloudDescriptor& descriptor) const
{
    if (!out)
        return;
    const float scale = typeScale(descriptor.type);
    forEachCloudVoxel([&out, scale](Nimbara::Voxel& voxel) {
        const Nimbara::Vector3f& p = voxel.GetWorldPosition();
        // The scale applies to the colour channels but not to alpha: at scale 4.5 a red of 0.2 is
        // written as 0.9.
        const Nimbara::Color& color = voxel.GetMetaballColor();
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
        *out++ = color.r * scale;
        *out++ = color.g * scale;
        *out++ = color.b * scale;
        *out++ = color.a;
    });
}

void CumulusCloudAccessor::updateCloudLighting(const Nimbara::Vector3f& lightPosition, Nimbara::Color lightColor) const
{
    if (!cloud)
        return;
    // Clearing must precede the submissions, and those must precede the shading, whose calls
    // receive the light, colour and context but no voxels.
    cloud->ClearSubmitted();
    forEachCloudVoxel([this](Nimbara::Voxel& voxel) { cloud->Submit(&voxel); });
    if (cloud->GetVisibleVoxels().empty())
        return;
    const Nimbara::Vector3 light(lightPosition.x, lightPosition.y, lightPosition.z);
    // The sun or moon position is a direction from the viewer, which the quick estimate takes as
    // its light direction; the read-back lighting draws from that position.
    if (Nimbara::CumulusCloud::UseQuickLighting())
        cloud->ShadeCloudFast(light, lightColor, cloud->GetContext());
    else
        cloud->ShadeCloud(light, lightColor, cloud->GetContext());
}

float CumulusCloudAccessor::typeScale(int32_t type)
{
    // Types outside the three cases keep their colours unchanged.
    switch (type) {
    case kCumulusCongestus:
        return 4.5f;
    case kCumulusMediocris:
        return 0.5f;
    case kCumulonimbus:
        return 1.5f;
    default:
        return 1.0f;
    }
}

}  // namespace Tolvane
