// Fast random placement ("random"): a cloud is tried at up to "max-cloud-position-retries" random
// points of the box that keep its footprint inside along x and z, and goes to the first point
// whose keep-away sphere (radius half its larger footprint side times the spacing scale) meets no
// sphere of the clouds placed before. When every try overlaps, the cloud still goes to the last
// point unless "cloud-never-allow-intersection" is set, in which case it is refused. With fewer
// than one retry configured the cloud goes to the local origin without a test.
#pragma once

#include "clouds/CloudDistributor.h"

namespace Nimbara {

class CloudDistributorRandomFast : public CloudDistributor
{
public:
    // A placed cloud's keep-away sphere, local frame, world units.
    struct Circle {
        double x = 0, y = 0, z = 0;
        double radius = 0;
    };

    CloudDistributorRandomFast();
    ~CloudDistributorRandomFast() override;

    // Stores the corners and empties the placed list; always true.
    bool Init(const Vector3& minimum, const Vector3& maximum, double cellSize) override;
    // Reads "max-cloud-position-retries" (20) and "cloud-never-allow-intersection" (false) on every
    // call. Three UniformRandomDouble draws per try, in the order x, y, z.
    bool PlaceCloud(Cloud* cloud, double spacingScale, RandomNumberGenerator* random,
                    ThreadCameraStreamData* context) override;

    const Vector3& GetMinimum() const { return minimum; }
    const Vector3& GetMaximum() const { return maximum; }
    const NbVector<Circle>& GetPlacedCircles() const { return placed; }

private:
    Vector3 minimum;
    Vector3 maximum;
    NbVector<Circle> placed;
};

}  // namespace Nimbara
