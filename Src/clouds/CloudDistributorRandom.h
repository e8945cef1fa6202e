// Placement without overlap ("random-no-overlap") on a grid of candidate cells. A cloud's
// footprint s is its larger side in whole cells. Init lists, for every footprint from 1 to the
// largest, every cell where a cloud of that footprint may be centred; PlaceCloud picks one of the
// candidates of the cloud's footprint at random and strikes out, in every list, the cells closer
// to the chosen one than half the two footprints added (s/2 + t/2 in whole cells). Two clouds
// placed here therefore never have centre cells closer than that. A cloud smaller than one cell,
// or with a footprint of at least the smaller grid side, is not placed.
//
// Memory grows with the footprints times the cells: the lists are built once so that placing a
// cloud is a random pick and a strike-out pass instead of a search.
#pragma once

#include "clouds/CloudDistributor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace Nimbara {

class CloudDistributorRandom : public CloudDistributor
{
public:
    // A cell index pair: x, then z.
    using Cell = std::pair<int, int>;
    using CellList = NbVector<Cell>;
    using CandidateMap = std::map<int, CellList, std::less<int>, NimbaraAllocator<std::pair<const int, CellList>>>;

    CloudDistributorRandom();
    ~CloudDistributorRandom() override;

    // Builds the grid and the candidate lists. False, leaving no candidates, when the cell size is
    // not positive, the box does not fit in an int grid of that cell size, or memory runs out.
    bool Init(const Vector3& minimum, const Vector3& maximum, double cellSize) override;
    // One UniformRandomIntRange draw for the cell and one UniformRandomDouble for the height above
    // the box floor. The spacing scale is not used.
    bool PlaceCloud(Cloud* cloud, double spacingScale, RandomNumberGenerator* random,
                    ThreadCameraStreamData* context) override;

    // Free candidate cells for a footprint (0 for a footprint without a list).
    int GetCandidateCount(int footprint) const;
    const CandidateMap& GetCandidates() const { return candidates; }
    const Vector3& GetMinimum() const { return minimum; }
    int32_t GetCellsX() const { return cellsX; }
    int32_t GetCellsZ() const { return cellsZ; }
    // The smaller of the two grid sides, cells.
    int32_t GetLargestFootprint() const { return largestFootprint; }
    double GetBoxHeight() const { return boxHeight; }
    double GetCellSize() const { return cellSize; }

private:
    // Strikes out the candidates a cloud of footprint `footprint` at (x, z) forbids.
    void Occupy(int x, int z, int footprint);

    CandidateMap candidates;
    Vector3 minimum;
    int32_t cellsX = 0;
    int32_t cellsZ = 0;
    int32_t largestFootprint = 0;
    double boxHeight = 0;
    double cellSize = 0;
};

}  // namespace Nimbara
