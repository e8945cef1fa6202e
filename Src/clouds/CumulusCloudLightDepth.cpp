// How much cloud lies between each voxel and the light, marched through the voxel grid itself.
//
// The geometric lighting of ShadeCloudFast measures the depth through an ellipsoid standing in for
// the whole grid, which suits a dome of cumulus. A cloud of another shape (a thunderstorm's narrow
// tower under its wide, thin anvil) needs the cells that are really cloud: the ellipsoid reaches
// kilometres above the anvil's middle and stops short of its rim, so the middle of the anvil was
// lit as the deepest part of the cloud and its rim as bare sunlit surface.
#include "clouds/CumulusCloud.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

// Samples per cell edge along the line: a line that only grazes a cell's corner may miss it, which
// changes a depth by a fraction of a cell.
constexpr double kSamplesPerCell = 3;

}  // namespace

CumulusCloud::LightGrid CumulusCloud::TakeLightGrid() const
{
    LightGrid grid;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    if (!cumulus.voxels || nx <= 0 || ny <= 0 || nz <= 0)
        return grid;
    const double vs = cumulus.voxelSize;
    grid.cells.assign(static_cast<size_t>(nx) * nz * ny, 0);
    grid.levels.assign(3 * static_cast<size_t>(ny), 0.0);
    NbVector<double> sums(4 * static_cast<size_t>(ny), 0.0);
    size_t cell = 0;
    for (int x = 0; x < nx; ++x)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y, ++cell) {
                const Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel)
                    continue;
                grid.cells[cell] = voxel->HasFlag(Voxel::kCloud) || voxel->HasFlag(Voxel::kFadingOut) ? 1 : 0;
                const Vector3f& p = voxel->GetWorldPosition();
                double* sum = &sums[4 * static_cast<size_t>(y)];
                sum[0] += p.y;
                sum[1] += p.x - x * vs;
                sum[2] += p.z - z * vs;
                sum[3] += 1;
            }
    for (int y = 0; y < ny; ++y) {
        const double* sum = &sums[4 * static_cast<size_t>(y)];
        double* level = &grid.levels[3 * static_cast<size_t>(y)];
        if (sum[3] > 0) {
            for (int i = 0; i < 3; ++i)
                level[i] = sum[i] / sum[3];
        } else if (y > 0) {
            // A level without cells lies a cell above the one below it.
            for (int i = 0; i < 3; ++i)
                level[i] = level[i - 3];
            level[0] += vs;
        }
    }
    return grid;
}

void CumulusCloud::DepthsTowardTheLight(const Vector3& towardLight, NbVector<double>& depths) const
{
    DepthsTowardTheLight(towardLight, TakeLightGrid(), depths);
}

void CumulusCloud::DepthsTowardTheLight(const Vector3& towardLight, const LightGrid& grid,
                                        NbVector<double>& depths) const
{
    const NbVector<Voxel*>& visible = cumulus.visibleVoxels;
    depths.assign(visible.size(), 0.0);
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const double vs = cumulus.voxelSize;
    const double length = towardLight.Length();
    if (nx <= 0 || ny <= 0 || nz <= 0 || grid.cells.size() != static_cast<size_t>(nx) * nz * ny ||
        grid.levels.size() != 3 * static_cast<size_t>(ny) || !(vs > 0) || !(length > 0) || !std::isfinite(length))
        return;
    const auto level = [&](int y) { return &grid.levels[3 * static_cast<size_t>(y)]; };
    const double base = level(0)[0];

    // The horizontal box every level lies in, one cell wider on each side: a line beyond it and
    // going farther out meets no more cells.
    double minX = level(0)[1], maxX = minX, minZ = level(0)[2], maxZ = minZ;
    for (int y = 1; y < ny; ++y) {
        minX = std::min(minX, level(y)[1]);
        maxX = std::max(maxX, level(y)[1]);
        minZ = std::min(minZ, level(y)[2]);
        maxZ = std::max(maxZ, level(y)[2]);
    }
    minX -= vs;
    minZ -= vs;
    maxX += nx * vs;
    maxZ += nz * vs;

    // How much of a point is cloud: the cells' shares blended trilinearly between the cells'
    // centres, so the depth changes smoothly from voxel to voxel instead of by whole cells as a
    // line's sample points cross into the next cell.
    const auto cloudAt = [&](int x, int z, int y) -> double {
        if (x < 0 || x >= nx || z < 0 || z >= nz)
            return 0.0;
        return grid.cells[(static_cast<size_t>(x) * nz + static_cast<size_t>(z)) * ny + static_cast<size_t>(y)];
    };
    const auto levelShare = [&](const Vector3& q, int y) {
        const double fx = (q.x - level(y)[1]) / vs, fz = (q.z - level(y)[2]) / vs;
        const double x0 = std::floor(fx), z0 = std::floor(fz);
        if (!(x0 >= -1 && x0 < nx && z0 >= -1 && z0 < nz))
            return 0.0;
        const int ix = static_cast<int>(x0), iz = static_cast<int>(z0);
        const double tx = fx - x0, tz = fz - z0;
        return (1 - tx) * ((1 - tz) * cloudAt(ix, iz, y) + tz * cloudAt(ix, iz + 1, y)) +
               tx * ((1 - tz) * cloudAt(ix + 1, iz, y) + tz * cloudAt(ix + 1, iz + 1, y));
    };
    const auto share = [&](const Vector3& q) {
        const double fy = (q.y - base) / vs;
        const double y0 = std::floor(fy);
        if (!(y0 >= -1 && y0 < ny))
            return 0.0;
        const int iy = static_cast<int>(y0);
        const double ty = fy - y0;
        return (iy >= 0 ? (1 - ty) * levelShare(q, iy) : 0.0) + (iy + 1 < ny ? ty * levelShare(q, iy + 1) : 0.0);
    };

    const double stepLength = vs / kSamplesPerCell;
    const Vector3 step = towardLight * (stepLength / length);
    // No line through the grid's box is longer than the sum of its edges.
    const int samples = static_cast<int>(kSamplesPerCell * (nx + ny + nz + 2));
    for (size_t i = 0; i < visible.size(); ++i) {
        const Vector3 start = visible[i]->GetWorldPosition().ToDouble();
        // From half a step out, each sample standing for the step about it.
        double depth = 0;
        for (int n = 0; n < samples; ++n) {
            const Vector3 q = start + step * (n + 0.5);
            const double height = (q.y - base) / vs;
            if ((height > ny && step.y >= 0) || (height < -1 && step.y <= 0) || (q.x < minX && step.x <= 0) ||
                (q.x > maxX && step.x >= 0) || (q.z < minZ && step.z <= 0) || (q.z > maxZ && step.z >= 0))
                break;
            depth += share(q) * stepLength;
        }
        depths[i] = depth;
    }
}

}  // namespace Nimbara
