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
        // The bits of every cell; an empty cell keeps none, so it never counts as active.
        NbVector<unsigned char> bits(static_cast<size_t>(nx) * nz * ny, 0);
        size_t i = 0;
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz; ++z) {
                Voxel* const* column = cumulus.voxels[x][z];
                for (int y = 0; y < ny; ++y, ++i)
                    if (column[y])
                        bits[i] = column[y]->GetFlags();
            }
        constexpr int kMostNeighbours = 16;
        ptrdiff_t delta[kMostNeighbours];
        const int count = neighbourCount < kMostNeighbours ? neighbourCount : kMostNeighbours;
        for (int n = 0; n < count; ++n)
            delta[n] = (static_cast<ptrdiff_t>(neighbours[n][0]) * nz + neighbours[n][2]) * ny + neighbours[n][1];
        const bool topSpreads = rule.TopLayerSpreads();
        const int top = ny - 1;
        AutomatonDraws draws(*random);
        i = 0;
        for (int x = 0; x < nx; ++x) {
            for (int z = 0; z < nz; ++z) {
                Voxel* const* column = cumulus.voxels[x][z];
                for (int y = 0; y < ny; ++y, ++i) {
                    Voxel* voxel = column[y];
                    if (!voxel)
                        continue;
                    const unsigned char old = bits[i];
                    const bool a = (old & Voxel::kActivation) != 0;
                    const bool h = (old & Voxel::kHumidity) != 0;
                    const bool c = (old & Voxel::kCloud) != 0;
                    rule.EnterCell(x, y, z);
                    // The neighbours only matter to a humid cell that is not active yet.
                    bool spread = false;
                    if (!a && h) {
                        spread = topSpreads && y == top;
                        for (int n = 0; n < count && !spread; ++n) {
                            const unsigned int px = static_cast<unsigned int>(x + neighbours[n][0]);
                            const unsigned int py = static_cast<unsigned int>(y + neighbours[n][1]);
                            const unsigned int pz = static_cast<unsigned int>(z + neighbours[n][2]);
                            spread = px < static_cast<unsigned int>(nx) && py < static_cast<unsigned int>(ny) &&
                                     pz < static_cast<unsigned int>(nz) &&
                                     (bits[static_cast<size_t>(static_cast<ptrdiff_t>(i) + delta[n])] &
                                      Voxel::kActivation) != 0;
                        }
                    }
                    const bool activate = rule.Activates(draws.Next());
                    const bool humid = rule.Humid(draws.Next());
                    // The third draw is taken whether or not the cell can be cloud.
                    const bool stays = rule.StaysCloud(draws.Next());
                    const bool isCloud = (c || a) && stays;
                    unsigned char next =
                        old & static_cast<unsigned char>(~(Voxel::kActivation | Voxel::kHumidity | Voxel::kCloud |
                                                           Voxel::kFadingIn | Voxel::kFadingOut));
                    if (spread || activate)
                        next |= Voxel::kActivation;
                    if ((h && !a) || humid)
                        next |= Voxel::kHumidity;
                    if (isCloud)
                        next |= Voxel::kCloud;
                    if (isCloud && !c)
                        next |= Voxel::kFadingIn;
                    else if (!isCloud && c)
                        next |= Voxel::kFadingOut;
                    bits[i] = next;
                    voxel->SetFlags(next);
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
