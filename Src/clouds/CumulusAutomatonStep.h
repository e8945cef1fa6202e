// The loop of one cellular-automaton step, shared by every cumulus type; included only by the files
// that define a type's step. The type's rule gives the chance terms of each cell:
//
//     struct Rule {
//         bool TopLayerSpreads() const;           // the top layer counts as having an active neighbour
//         void EnterCell(int x, int y, int z);    // called once per cell before the three tests
//         bool Activates(double draw) const;      // first draw
//         bool Humid(double draw) const;          // second draw
//         bool StaysCloud(double draw) const;     // third draw
//         // Each test holds either for the draws below an edge or for those above it; which one,
//         // and (after EnterCell) roughly where the edge lies, as a start for the seed limits below.
//         static constexpr bool kActivatesAbove, kHumidAbove, kStaysAbove;
//         double ActivationEdge() const, HumidityEdge() const, CloudEdge() const;
//         // Everything the tests depend on, for knowing when the seed limits must be made again.
//         std::array<double, N> Key() const;
//     };
//
// The step runs on a flat copy of the state bits in grid order (x, then z, then y), updated in place
// as the grid itself would be, so a cell sees the bits its earlier neighbours already took this
// step. The draws come from a local copy of the default generator's seed when `random` is one, so
// that no draw pays a virtual call; the sequence is the generator's own.
//
// With the default generator the step never turns a seed into a draw. A draw is
// SeedToDouble(seed), which rises strictly with the seed (neighbouring quotients are 1 / (2^31 - 1)
// apart, far more than their rounding), so a test that holds for the draws on one side of an edge
// holds for a run of seeds: [0, limit) when it holds below, the top `limit` seeds when it holds
// above. The limits of a cell are found once, by the rule's own tests on the seeds' own draws
// (SeedLimit), and kept with the cloud until the rule's parameters change; each step then compares
// seeds with them, which gives the very answers of the tests.
#pragma once

#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulusCloud.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace Nimbara {

// The default generator's step taken n times over, s -> (times * s + plus) mod 2^31: the step is
// affine modulo 2^31, and so is any repetition of it.
struct RepeatedSeedStep {
    uint32_t times, plus;

    static constexpr uint32_t Repeat(uint32_t s, int n)
    {
        for (int i = 0; i < n; ++i)
            s = DefaultRandomNumberGenerator::NextSeed(s);
        return s;
    }
    static constexpr RepeatedSeedStep Of(int n) { return {(Repeat(1, n) - Repeat(0, n)) & 0x7fffffffu, Repeat(0, n)}; }
};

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
    // The next three draws, in order. The default generator's seeds come each straight from the
    // current one (its step taken two and three times over is a step of its own), so that the
    // three need not wait for one another.
    void NextThree(double& first, double& second, double& third)
    {
        if (!fast) {
            first = random.UniformRandomDouble();
            second = random.UniformRandomDouble();
            third = random.UniformRandomDouble();
            return;
        }
        const uint32_t s = seed;
        first = DefaultRandomNumberGenerator::SeedToDouble(DefaultRandomNumberGenerator::NextSeed(s));
        second = DefaultRandomNumberGenerator::SeedToDouble((kTwice.times * s + kTwice.plus) & 0x7fffffffu);
        seed = (kThrice.times * s + kThrice.plus) & 0x7fffffffu;
        third = DefaultRandomNumberGenerator::SeedToDouble(seed);
    }
    // Whether the draws come from the default generator's seeds (NextThreeSeeds may be used).
    bool FromSeeds() const { return fast != nullptr; }
    // The seeds of the next three draws, in order (the default generator only).
    void NextThreeSeeds(uint32_t& first, uint32_t& second, uint32_t& third)
    {
        const uint32_t s = seed;
        first = DefaultRandomNumberGenerator::NextSeed(s);
        second = (kTwice.times * s + kTwice.plus) & 0x7fffffffu;
        third = seed = (kThrice.times * s + kThrice.plus) & 0x7fffffffu;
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
    static constexpr RepeatedSeedStep kTwice = RepeatedSeedStep::Of(2);
    static constexpr RepeatedSeedStep kThrice = RepeatedSeedStep::Of(3);

    RandomNumberGenerator& random;
    DefaultRandomNumberGenerator* fast;
    uint32_t seed;
};

// The seeds below 2^31 whose draws pass a test, counted as a run from one end: with `above` false
// the test holds for seeds [0, limit), with `above` true for the top `limit` seeds. The test must
// hold on one side of an edge only (see the Rule above); `edge` is a first guess at that edge as a
// draw, from which the search widens by doubling and then halves, evaluating the test itself.
constexpr uint32_t kSeedCount = 0x80000000u;

template <class Test> uint32_t SeedLimit(Test holds, bool above, double edge)
{
    // Counting from the top for a test that holds above: `m` stands for the seed 2^31 - 1 - m.
    const uint32_t mirror = above ? kSeedCount - 1 : 0;
    auto passes = [&](uint32_t m) { return holds(DefaultRandomNumberGenerator::SeedToDouble(m ^ mirror)); };
    const double seeds = 2147483647.0;
    const double guess = above ? kSeedCount - edge * seeds : edge * seeds;
    const uint32_t start = !(guess > 0) ? 0 : guess >= kSeedCount ? kSeedCount : static_cast<uint32_t>(guess);
    // Every m below `low` passes; `high` fails, or is 2^31.
    uint32_t low = 0, high = kSeedCount;
    uint32_t step = 1;
    if (start < kSeedCount && passes(start)) {
        low = start + 1;
        for (;; step *= 2) {
            if (step >= kSeedCount - low + 1) {
                high = kSeedCount;
                break;
            }
            const uint32_t m = low - 1 + step;
            if (!passes(m)) {
                high = m;
                break;
            }
            low = m + 1;
        }
    } else {
        high = start;
        for (;; step *= 2) {
            if (step > high) {
                low = 0;
                break;
            }
            const uint32_t m = high - step;
            if (passes(m)) {
                low = m + 1;
                break;
            }
            high = m;
        }
    }
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (passes(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The three seed limits of every cell of an nx x ny x nz grid for `rule`, in grid order, made again
// only when the rule's key differs from the one they were made for.
template <class Rule>
const uint32_t* MakeSeedLimits(Rule& rule, int nx, int ny, int nz, NbVector<uint32_t>& limits,
                               NbVector<double>& madeFor)
{
    const auto key = rule.Key();
    const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(ny) * static_cast<size_t>(nz);
    if (limits.size() == 3 * cells && madeFor.size() == key.size() &&
        std::memcmp(madeFor.data(), key.data(), sizeof key) == 0)
        return limits.data();
    limits.assign(3 * cells, 0);
    madeFor.assign(key.begin(), key.end());
    uint32_t* limit = limits.data();
    for (int x = 0; x < nx; ++x)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y, limit += 3) {
                rule.EnterCell(x, y, z);
                limit[0] = SeedLimit([&rule](double draw) { return rule.Activates(draw); }, Rule::kActivatesAbove,
                                     rule.ActivationEdge());
                limit[1] = SeedLimit([&rule](double draw) { return rule.Humid(draw); }, Rule::kHumidAbove,
                                     rule.HumidityEdge());
                limit[2] = SeedLimit([&rule](double draw) { return rule.StaysCloud(draw); }, Rule::kStaysAbove,
                                     rule.CloudEdge());
            }
    return limits.data();
}

// The bits the growth step keeps of a cell: the voxel's state bits, and whether its fade rate may
// be other than 0 (when it is 0 the step need not look at the voxel of a cell that stays as it was).
constexpr unsigned char kStepBits =
    Voxel::kActivation | Voxel::kHumidity | Voxel::kCloud | Voxel::kFadingIn | Voxel::kFadingOut;
constexpr unsigned char kRateMayBeSet = 0x80;
static_assert(((kStepBits | Voxel::kLitByLightning) & kRateMayBeSet) == 0, "the step's own bit is none of a voxel's");

inline unsigned char StepBitsOf(const Voxel& voxel)
{
    return static_cast<unsigned char>((voxel.GetFlags() & kStepBits) |
                                      (voxel.GetFadeRate() != 0.0f ? kRateMayBeSet : 0));
}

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
        // The state bits of every cell in a grid padded by two empty cells on each side (the
        // neighbour lists reach two cells out), so that no neighbour needs a bounds test; an empty
        // cell keeps no bits and never counts as active. The cloud keeps them from step to step;
        // they are read back from the voxels only when something else may have changed those.
        constexpr int kPad = 2;
        const ptrdiff_t strideZ = ny + 2 * kPad, strideX = (nz + 2 * kPad) * strideZ;
        // Eight bytes to spare at the end for the word-wide reads below.
        constexpr int kWord = 8;
        auto cellIndex = [&](int x, int z, int y) { return (x + kPad) * strideX + (z + kPad) * strideZ + y + kPad; };
        NbVector<unsigned char>& bits = cumulus.stepBits;
        const size_t bitCount = static_cast<size_t>((nx + 2 * kPad) * strideX + kWord);
        if (!cumulus.stepBitsCurrent || bits.size() != bitCount) {
            bits.assign(bitCount, 0);
            for (int x = 0; x < nx; ++x)
                for (int z = 0; z < nz; ++z) {
                    Voxel* const* column = cumulus.voxels[x][z];
                    unsigned char* row = &bits[static_cast<size_t>(cellIndex(x, z, 0))];
                    for (int y = 0; y < ny; ++y)
                        if (const Voxel* voxel = column[y])
                            row[y] = StepBitsOf(*voxel);
                }
            cumulus.stepBitsCurrent = true;
        }
        constexpr int kMostNeighbours = 16;
        ptrdiff_t delta[kMostNeighbours];
        int count = 0;
        // While a column is stepped, only its own cells change. So the bits of the neighbours in
        // other columns, and of those above in the same column (not stepped yet), are the same for
        // the whole column: they are ORed together for a column at once, a word of cells at a time
        // (`around`). The cell just below was stepped a moment ago: its new bits are kept at hand
        // (`below`). Any other neighbour below in the same column is read cell by cell (`late`).
        bool belowCounts = false;
        int lateCount = 0;
        ptrdiff_t late[kMostNeighbours];
        for (int n = 0; n < neighbourCount && count + lateCount < kMostNeighbours; ++n) {
            const int dx = neighbours[n][0], dy = neighbours[n][1], dz = neighbours[n][2];
            if (std::abs(dx) > kPad || std::abs(dy) > kPad || std::abs(dz) > kPad)
                continue;
            const ptrdiff_t d = dx * strideX + dz * strideZ + dy;
            if (dx == 0 && dz == 0 && dy == -1)
                belowCounts = true;
            else if (dx == 0 && dz == 0 && dy < 0)
                late[lateCount++] = d;
            else
                delta[count++] = d;
        }
        NbVector<unsigned char> around(static_cast<size_t>(ny + kWord), 0);
        const bool topSpreads = rule.TopLayerSpreads();
        const int top = ny - 1;
        const bool lazy = cumulus.lazyVoxelCreation && provider;
        AutomatonDraws draws(*random);
        // What the new bits ask of the voxels of `pendingCount` cells of a column, listed in
        // `pending` in grid order: a cell that condenses takes the slot it lacks, then its fade
        // rate, a cell that stays as it was has its rate return to 0, and a lazily created voxel
        // that is cloud gets its quad.
        NbVector<int> pending(static_cast<size_t>(ny), 0);
        auto finishVoxels = [&](Voxel* const* column, unsigned char* row, int pendingCount) {
            for (int i = 0; i < pendingCount; ++i) {
                const int y = pending[static_cast<size_t>(i)];
                Voxel* voxel = column[y];
                const unsigned char next = row[y];
                const bool isCloud = (next & Voxel::kCloud) != 0;
                if ((next & (Voxel::kFadingIn | Voxel::kFadingOut)) != 0) {
                    // A cell left without a slot that condenses after all takes one before its
                    // fade rate is written into it (cells made cloud from outside take theirs when
                    // the visible list is rebuilt).
                    if (isCloud && !voxel->HasQuad())
                        GiveMissingSlot(voxel, provider);
                    if (setRates)
                        voxel->SetFadeRate(isCloud ? fadeInRate : fadeOutRate);
                } else if (setRates && voxel->GetFadeRate() != 0.0f) {
                    // A rate that is 0 already stays as it is, slot or not.
                    voxel->SetFadeRate(0.0f);
                }
                if (lazy && isCloud && !voxel->HasQuad()) {
                    StoreCloudBit(voxel, true, y, draws.Generator(), provider);
                    draws.Resume();
                }
                row[y] = StepBitsOf(*voxel);
            }
        };
        // The step over the grid with `tests(cell, x, y, z, activate, humid, stays)` giving the
        // three tests of the cell of grid-order index `cell`, in the order of their draws.
        auto stepGrid = [&](auto&& tests) {
            size_t index = 0;
            for (int x = 0; x < nx; ++x) {
                for (int z = 0; z < nz; ++z) {
                    Voxel* const* column = cumulus.voxels[x][z];
                    unsigned char* row = &bits[static_cast<size_t>(cellIndex(x, z, 0))];
                    for (int y = 0; y < ny; y += kWord) {
                        uint64_t word = 0;
                        for (int n = 0; n < count; ++n) {
                            uint64_t neighbour;
                            std::memcpy(&neighbour, row + y + delta[n], kWord);
                            word |= neighbour;
                        }
                        std::memcpy(&around[static_cast<size_t>(y)], &word, kWord);
                    }
                    // The bits of the cell below (the padding under the first cell: none).
                    unsigned char below = 0;
                    // The cells of the column whose voxel needs more than its new flags, in order.
                    int pendingCount = 0;
                    for (int y = 0; y < ny; ++y, ++index) {
                        Voxel* voxel = column[y];
                        if (!voxel) {
                            below = row[y];
                            continue;
                        }
                        unsigned char* cell = row + y;
                        const unsigned old = *cell;
                        const unsigned a = (old & Voxel::kActivation) != 0;
                        const unsigned h = (old & Voxel::kHumidity) != 0;
                        const unsigned c = (old & Voxel::kCloud) != 0;
                        unsigned char neighbourBits = around[static_cast<size_t>(y)] | (belowCounts ? below : 0);
                        for (int n = 0; n < lateCount; ++n)
                            neighbourBits |= cell[late[n]];
                        const unsigned spread = (topSpreads && y == top) | ((neighbourBits & Voxel::kActivation) != 0);
                        // The third draw is taken whether or not the cell can be cloud.
                        bool activate = false, humid = false, stays = false;
                        tests(index, x, y, z, activate, humid, stays);
                        // Without branches: whether a cell changes is a matter of chance.
                        const unsigned isCloud = (c | a) & stays;
                        const unsigned next =
                            (old & kRateMayBeSet) | (((~a & h & spread) | activate) & 1u) * Voxel::kActivation |
                            (((h & ~a) | humid) & 1u) * Voxel::kHumidity | isCloud * Voxel::kCloud |
                            (isCloud & ~c & 1u) * Voxel::kFadingIn | (~isCloud & c & 1u) * Voxel::kFadingOut;
                        *cell = static_cast<unsigned char>(next);
                        below = static_cast<unsigned char>(next);
                        voxel->SetFlags(
                            static_cast<unsigned char>((voxel->GetFlags() & ~kStepBits) | (next & kStepBits)));
                        // A cell that changed, one whose fade rate must return to 0, and (lazily
                        // created voxels) one that is cloud and may still want its quad.
                        const bool more = isCloud != c || (setRates && (old & kRateMayBeSet) != 0) || (lazy && isCloud);
                        pending[static_cast<size_t>(pendingCount)] = y;
                        pendingCount += more;
                        // A lazy voxel's quad takes draws: it must come before the next cell's.
                        if (lazy && pendingCount > 0) {
                            finishVoxels(column, row, pendingCount);
                            pendingCount = 0;
                        }
                    }
                    finishVoxels(column, row, pendingCount);
                }
            }
        };
        if (draws.FromSeeds()) {
            const uint32_t* limits = MakeSeedLimits(rule, nx, ny, nz, cumulus.seedLimits, cumulus.seedLimitsKey);
            constexpr uint32_t kAbove = kSeedCount - 1;
            constexpr uint32_t activateMirror = Rule::kActivatesAbove ? kAbove : 0;
            constexpr uint32_t humidMirror = Rule::kHumidAbove ? kAbove : 0;
            constexpr uint32_t staysMirror = Rule::kStaysAbove ? kAbove : 0;
            stepGrid([&](size_t index, int, int, int, bool& activate, bool& humid, bool& stays) {
                uint32_t first, second, third;
                draws.NextThreeSeeds(first, second, third);
                const uint32_t* limit = limits + 3 * index;
                activate = (first ^ activateMirror) < limit[0];
                humid = (second ^ humidMirror) < limit[1];
                stays = (third ^ staysMirror) < limit[2];
            });
        } else {
            stepGrid([&](size_t, int x, int y, int z, bool& activate, bool& humid, bool& stays) {
                rule.EnterCell(x, y, z);
                double first = 0, second = 0, third = 0;
                draws.NextThree(first, second, third);
                activate = rule.Activates(first);
                humid = rule.Humid(second);
                stays = rule.StaysCloud(third);
            });
        }
    }
    cumulus.lastStepTime = now;
    InvalidateLighting(context);
}

}  // namespace Nimbara
