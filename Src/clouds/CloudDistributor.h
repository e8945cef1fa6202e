// The position strategy of cloud seeding: a distributor places each new cloud inside the layer's
// box. The layer calls Init with its box (local frame: x east, y up, z north, world units), then
// PlaceCloud for every cloud it made; what has been placed is remembered until the next Init.
// PlaceCloud sets the cloud's world position (the local point turned into world axes with the
// context camera's basis) and its offset from the layer centre (x and z from the centre, y above
// the box floor).
//
// Distributors are made from the configuration by CloudDistributorFactory and owned by the layer
// that asked for them.
//
// Threads: used by the thread that seeds the layer; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Cloud;
class RandomNumberGenerator;
class ThreadCameraStreamData;

class CloudDistributor : public MemObject
{
public:
    CloudDistributor();
    virtual ~CloudDistributor();
    CloudDistributor(const CloudDistributor&) = delete;
    CloudDistributor& operator=(const CloudDistributor&) = delete;

    // Takes the box between `minimum` and `maximum` and forgets earlier placements. `cellSize`:
    // the candidate grid spacing of the grid distributor, world units; others ignore it.
    virtual bool Init(const Vector3& minimum, const Vector3& maximum, double cellSize) = 0;
    // Gives `cloud` a position; false when it could not be placed (it is then left untouched).
    // `spacingScale` scales the keep-away radius of distributors that use one. A null context
    // places in the library's own axes.
    virtual bool PlaceCloud(Cloud* cloud, double spacingScale, RandomNumberGenerator* random,
                            ThreadCameraStreamData* context) = 0;

    // The box centre along x and z, world units.
    double GetCenterX() const { return centerX; }
    double GetCenterZ() const { return centerZ; }

protected:
    // Local point to world axes with the context camera's basis, then stores the world position
    // and the offset from the layer centre.
    void SetCloudPosition(Cloud* cloud, const Vector3& local, double floor, ThreadCameraStreamData* context) const;

    double centerX = 0;
    double centerZ = 0;
};

}  // namespace Nimbara
