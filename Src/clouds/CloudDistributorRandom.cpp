#include "clouds/CloudDistributorRandom.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/Cloud.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

namespace Nimbara {

namespace {

// trunc(extent / cell) as an int into `cells`; false when it does not fit.
bool CellCount(double extent, double cell, int32_t& cells)
{
    const double count = std::trunc(extent / cell);
    if (!(std::fabs(count) < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return false;
    cells = static_cast<int32_t>(count);
    return true;
}

}  // namespace

CloudDistributorRandom::CloudDistributorRandom() = default;

CloudDistributorRandom::~CloudDistributorRandom() = default;

bool CloudDistributorRandom::Init(const Vector3& min, const Vector3& max, double size)
{
    candidates.clear();
    minimum = min;
    centerX = (max.x - min.x) / 2 + min.x;
    centerZ = (max.z - min.z) / 2 + min.z;
    boxHeight = max.y - min.y;
    cellSize = size;
    cellsX = cellsZ = largestFootprint = 0;
    if (!(size > 0) || !CellCount(max.x - min.x, size, cellsX) || !CellCount(max.z - min.z, size, cellsZ)) {
        cellsX = cellsZ = 0;
        return false;
    }
    largestFootprint = std::min(cellsX, cellsZ);
    if (largestFootprint <= 1)
        return true;

    // Only an even number of cells is used along each side: a centre on the last cell of an odd
    // side is never offered.
    const int32_t endX = 2 * (cellsX / 2), endZ = 2 * (cellsZ / 2);
    try {
        for (int32_t footprint = 1; footprint < largestFootprint; ++footprint) {
            const int32_t half = footprint / 2;
            CellList& list = candidates[footprint];
            list.reserve(static_cast<size_t>(endX - 2 * half) * static_cast<size_t>(endZ - 2 * half));
            for (int32_t x = half; x < endX - half; ++x)
                for (int32_t z = half; z < endZ - half; ++z)
                    list.emplace_back(x, z);
        }
    } catch (const std::exception&) {
        // No memory, or a list longer than a vector can hold.
        candidates.clear();
        largestFootprint = 0;
        return false;
    }
    return true;
}

int CloudDistributorRandom::GetCandidateCount(int footprint) const
{
    const auto found = candidates.find(footprint);
    return found == candidates.end() ? 0 : static_cast<int>(found->second.size());
}

bool CloudDistributorRandom::PlaceCloud(Cloud* cloud, double, RandomNumberGenerator* random,
                                        ThreadCameraStreamData* context)
{
    if (!cloud || !random || !(cellSize > 0))
        return false;
    double width = 0, depth = 0, height = 0;
    cloud->GetSize(width, depth, height);
    // Footprint in whole cells; lists exist for 1 .. largest - 1.
    const double cells = std::trunc(std::max(width, depth) / cellSize);
    if (!(cells >= 1) || cells >= largestFootprint)
        return false;
    const int footprint = static_cast<int>(cells);
    const auto found = candidates.find(footprint);
    if (found == candidates.end() || found->second.empty())
        return false;

    const CellList& list = found->second;
    const unsigned int count = static_cast<unsigned int>(list.size());
    // A host generator outside its range takes the last candidate.
    const unsigned int pick = std::min(random->UniformRandomIntRange(0, count - 1), count - 1);
    const Cell cell = list[pick];
    Occupy(cell.first, cell.second, footprint);

    const double x = cell.first * cellSize + minimum.x;
    const double z = cell.second * cellSize + minimum.z;
    const double y = std::max(0.0, boxHeight - height) * random->UniformRandomDouble() + minimum.y;
    SetCloudPosition(cloud, Vector3(x, y, z), minimum.y, context);
    return true;
}

void CloudDistributorRandom::Occupy(int x, int z, int footprint)
{
    for (auto& entry : candidates) {
        // At least the occupied cell itself: two one-cell clouds (reach 0 + 0) would share it.
        const long long reach = std::max(1, footprint / 2 + entry.first / 2);
        const long long reach2 = reach * reach;
        CellList& list = entry.second;
        // A stable removal: the remaining candidates keep their order.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Cell& c) {
                                      const long long dx = x - c.first, dz = z - c.second;
                                      return std::llabs(dx) < reach && std::llabs(dz) < reach &&
                                             dx * dx + dz * dz < reach2;
                                  }),
                   list.end());
    }
}

}  // namespace Nimbara
