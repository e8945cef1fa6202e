// The loop of one cellular-automaton step, shared by every cumulus type; included only by the files
// that define a type's step. The type's rule gives the chance terms of each cell:
//
//     struct Rule {
//         bool TopLayerSpreads() const;           // the top layer counts as having an active neighbour
//         void EnterCell(int x, int y, int z);    // called once per cell before the three tests
//         bool Activates(double draw) const;      // first draw
//         bool Humid(double draw) const;          // second draw
//         bool StaysCloud(double draw) const;     // third draw
//     };
//
// The step runs on a flat copy of the state bits in grid order (x, then z, then y), updated in place
// as the grid itself would be, so a cell sees the bits its earlier neighbours already took this
// step. The draws come from a local copy of the default generator's seed when `random` is one, so
// that no draw pays a virtual call; the sequence is the generator's own.
#pragma once

#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulusCloud.h"

#include <cstdlib>
#include <typeinfo>

namespace Nimbara {

// Draws from `random`, through a local seed when it is the default generator.
class AutomatonDraws
{
public:
    explicit AutomatonDraws(RandomNumberGenerator& generator)
        : random(generator), fast(typeid(generator) == typeid(DefaultRandomNumberGenerator)
                                      ? static_cast<DefaultRandomNumberGenerator*>(&generator)
                                      : nullptr),
          seed(fast ? fast->GetSeed() : 0)
    {
    }
    ~AutomatonDraws() { Generator(); }
    AutomatonDraws(const AutomatonDraws&) = delete;
    AutomatonDraws& operator=(const AutomatonDraws&) = delete;

    double Next()
    {
        if (!fast)
            return random.UniformRandomDouble();
        seed = DefaultRandomNumberGenerator::NextSeed(seed);
        return DefaultRandomNumberGenerator::SeedToDouble(seed);
    }
    // The generator, brought up to date, for code that draws from it directly; Resume afterwards.
    RandomNumberGenerator& Generator()
    {
        if (fast)
            fast->SetSeed(static_cast<int>(seed));
        return random;
    }
    void Resume()
    {
        if (fast)
            seed = fast->GetSeed();
    }

private:
    RandomNumberGenerator& random;
    DefaultRandomNumberGenerator* fast;
    uint32_t seed;
};

template <class Rule>
void CumulusCloud::RunAutomatonStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                                    ThreadCameraStreamData* context, const int (*neighbours)[3], int neighbourCount,
                                    bool setRates, Rule& rule)
{
    cumulus.voxelsChanged = true;
    cumulus.fadeStartTime = now;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    if (random && cumulus.voxels && nx > 0 && ny > 0 && nz > 0) {
        const float seconds = FadeSeconds();
        const float fadeInRate = 1.0f / seconds, fadeOutRate = -1.0f / seconds;
        // The bits of every cell in a grid padded by two empty cells on each side (the neighbour
        // lists reach two cells out), so that no neighbour needs a bounds test; an empty cell keeps
        // no bits and never counts as active.
        constexpr int kPad = 2;
        const ptrdiff_t strideZ = ny + 2 * kPad, strideX = (nz + 2 * kPad) * strideZ;
        NbVector<unsigned char> bits(static_cast<size_t>((nx + 2 * kPad) * strideX), 0);
        auto cellIndex = [&](int x, int z, int y) { return (x + kPad) * strideX + (z + kPad) * strideZ + y + kPad; };
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz; ++z) {
                Voxel* const* column = cumulus.voxels[x][z];
                unsigned char* row = &bits[static_cast<size_t>(cellIndex(x, z, 0))];
                for (int y = 0; y < ny; ++y)
                    if (column[y])
                        row[y] = column[y]->GetFlags();
            }
        constexpr int kMostNeighbours = 16;
        ptrdiff_t delta[kMostNeighbours];
        int count = 0;
        for (int n = 0; n < neighbourCount && count < kMostNeighbours; ++n)
            if (std::abs(neighbours[n][0]) <= kPad && std::abs(neighbours[n][1]) <= kPad &&
                std::abs(neighbours[n][2]) <= kPad)
                delta[count++] = neighbours[n][0] * strideX + neighbours[n][2] * strideZ + neighbours[n][1];
        const bool topSpreads = rule.TopLayerSpreads();
        const int top = ny - 1;
        constexpr unsigned char kStepBits =
            Voxel::kActivation | Voxel::kHumidity | Voxel::kCloud | Voxel::kFadingIn | Voxel::kFadingOut;
        AutomatonDraws draws(*random);
        for (int x = 0; x < nx; ++x) {
            for (int z = 0; z < nz; ++z) {
                Voxel* const* column = cumulus.voxels[x][z];
                unsigned char* row = &bits[static_cast<size_t>(cellIndex(x, z, 0))];
                for (int y = 0; y < ny; ++y) {
                    Voxel* voxel = column[y];
                    if (!voxel)
                        continue;
                    unsigned char* cell = row + y;
                    const unsigned char old = *cell;
                    const bool a = (old & Voxel::kActivation) != 0;
                    const bool h = (old & Voxel::kHumidity) != 0;
                    const bool c = (old & Voxel::kCloud) != 0;
                    rule.EnterCell(x, y, z);
                    unsigned char around = 0;
                    for (int n = 0; n < count; ++n)
                        around |= cell[delta[n]];
                    const bool spread = (topSpreads && y == top) || (around & Voxel::kActivation) != 0;
                    const bool activate = rule.Activates(draws.Next());
                    const bool humid = rule.Humid(draws.Next());
                    // The third draw is taken whether or not the cell can be cloud.
                    const bool stays = rule.StaysCloud(draws.Next());
                    const bool isCloud = (c | a) & stays;
                    const unsigned char next = static_cast<unsigned char>(
                        (old & ~kStepBits) | (((!a & h & spread) | activate) ? Voxel::kActivation : 0) |
                        (((h & !a) | humid) ? Voxel::kHumidity : 0) | (isCloud ? Voxel::kCloud : 0) |
                        ((isCloud & !c) ? Voxel::kFadingIn : 0) | ((!isCloud & c) ? Voxel::kFadingOut : 0));
                    *cell = next;
                    voxel->SetFlags(next);
                    // A cell left without a slot that condenses after all takes one before its
                    // fade rate is written into it (cells made cloud from outside take theirs
                    // when the visible list is rebuilt).
                    if (isCloud && !c && !voxel->HasQuad())
                        GiveMissingSlot(voxel, provider);
                    if (setRates)
                        voxel->SetFadeRate(isCloud == c ? 0.0f : (isCloud ? fadeInRate : fadeOutRate));
                    if (isCloud && cumulus.lazyVoxelCreation && provider && !voxel->HasQuad()) {
                        StoreCloudBit(voxel, isCloud, y, draws.Generator(), provider);
                        draws.Resume();
                    }
                }
            }
        }
    }
    cumulus.lastStepTime = now;
    InvalidateLighting(context);
}

}  // namespace Nimbara
