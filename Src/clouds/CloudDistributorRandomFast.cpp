/*
 * Places clouds by drawing random points until one keeps clear of the clouds placed so far. Init
 * sets the box and empties the list of placed spheres, so it comes before the first PlaceCloud of
 * a seeding. Each successful PlaceCloud adds a sphere that later calls test against, which makes
 * the result depend on the order of the clouds.
 */
#include "clouds/CloudDistributorRandomFast.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/Cloud.h"

#include <algorithm>
#include <new>

namespace Nimbara {

CloudDistributorRandomFast::CloudDistributorRandomFast() = default;

CloudDistributorRandomFast::~CloudDistributorRandomFast() = default;

bool CloudDistributorRandomFast::Init(const Vector3& min, const Vector3& max, double)
{
    minimum = min;
    maximum = max;
    centerX = (max.x - min.x) / 2 + min.x;
    centerZ = (max.z - min.z) / 2 + min.z;
    placed.clear();
    return true;
}

bool CloudDistributorRandomFast::PlaceCloud(Cloud* cloud, double spacingScale, RandomNumberGenerator* random,
                                            ThreadCameraStreamData* context)
{
    if (!cloud || !random)
        return false;
    double width = 0, depth = 0, height = 0;
    cloud->GetSize(width, depth, height);
    // A 400 x 300 footprint at scale 1 gives a radius of 200.
    const double radius = std::max(width, depth) * 0.5 * spacingScale;

    // The centre keeps the footprint inside the box along x and z; any height inside it.
    const double startX = minimum.x + width / 2, rangeX = (maximum.x - width / 2) - startX;
    const double startY = minimum.y, rangeY = maximum.y - minimum.y;
    const double startZ = minimum.z + depth / 2, rangeZ = (maximum.z - depth / 2) - startZ;

    int retries = 20;
    Configuration::GetIntValue("max-cloud-position-retries", retries);
    bool neverIntersect = false;
    Configuration::GetBoolValue("cloud-never-allow-intersection", neverIntersect);

    Vector3 candidate;
    bool isFree = false;
    for (int attempt = 0; attempt < retries && !isFree; ++attempt) {
        const double r1 = random->UniformRandomDouble();
        const double r2 = random->UniformRandomDouble();
        const double r3 = random->UniformRandomDouble();
        candidate = Vector3(startX + r1 * rangeX, startY + r2 * rangeY, startZ + r3 * rangeZ);
        // With nothing placed yet the test holds at once, so the first point is taken. Spheres
        // that just touch count as free, and comparing squares avoids a root.
        isFree = std::all_of(placed.begin(), placed.end(), [&](const Circle& circle) {
            const Vector3 apart = candidate - Vector3(circle.x, circle.y, circle.z);
            const double reach = radius + circle.radius;
            return reach * reach <= apart.SquaredLength();
        });
    }
    if (!isFree && neverIntersect)
        return false;

    // The sphere is recorded before the cloud is changed, so running out of memory leaves the
    // cloud untouched. Overlapping placements are recorded too.
    try {
        placed.push_back(Circle{candidate.x, candidate.y, candidate.z, radius});
    } catch (const std::bad_alloc&) {
        return false;
    }
    cloud->SetNeedsPlacement(true);
    SetCloudPosition(cloud, candidate, minimum.y, context);
    return true;
}

}  // namespace Nimbara
