// The size strategy of cloud seeding: a generator hands out cloud sizes one after another until
// the clouds it produced would cover the wanted share of the layer. A layer sets the coverage and
// the layer area, starts a run with StartGeneration and calls GetNextCloud until it returns false,
// making one cloud of each size; it may start further runs to get closer to its coverage.
//
// Generators are made from the configuration by CloudGeneratorFactory and owned by the layer that
// asked for them.
//
// Threads: used by the thread that seeds the layer; no lock.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class RandomNumberGenerator;

class CloudGenerator : public MemObject
{
public:
    CloudGenerator();
    virtual ~CloudGenerator();
    CloudGenerator(const CloudGenerator&) = delete;
    CloudGenerator& operator=(const CloudGenerator&) = delete;

    // Starts a new run: forgets what earlier runs produced.
    virtual void StartGeneration() = 0;
    // The next cloud's width (local x), depth (local z) and height (local y), world units. False
    // when the run is over (also when `random` is null). Each call draws from `random`.
    virtual bool GetNextCloud(double& width, double& depth, double& height, RandomNumberGenerator* random) = 0;

    // Wanted fraction of the layer area covered by clouds, 0 .. 1; 0.5 until the layer sets it.
    double GetCoverage() const { return coverage; }
    void SetCoverage(double value) { coverage = value; }
    // Layer area, world units squared; 0 until the layer sets it.
    double GetArea() const { return area; }
    void SetArea(double value) { area = value; }
    // Smallest and largest cloud size, world units. Both are 0 unless configured, and a generator
    // without a size range yields no clouds.
    double GetMinSize() const { return minSize; }
    void SetMinSize(double value) { minSize = value; }
    double GetMaxSize() const { return maxSize; }
    void SetMaxSize(double value) { maxSize = value; }

protected:
    double coverage = 0.5;
    double area = 0;
    double minSize = 0;
    double maxSize = 0;
};

}  // namespace Nimbara
