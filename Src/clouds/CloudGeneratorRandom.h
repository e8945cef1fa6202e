// Uniformly random cloud sizes: width and depth each uniform in [minSize, maxSize], the height
// following from their mean a as (a / maxSize)^beta x nu x a. A run ends at the first cloud whose
// ellipse footprint would bring the summed footprints to the coverage share of the layer area;
// that cloud's sizes are still written, but it is not meant to be used.
#pragma once

#include "clouds/CloudGenerator.h"

namespace Nimbara {

class CloudGeneratorRandom : public CloudGenerator
{
public:
    CloudGeneratorRandom();
    ~CloudGeneratorRandom() override;

    // Sets the covered area to 0.
    void StartGeneration() override;
    // Two UniformRandomDouble draws, width first. Also false when the cloud adds no footprint (no
    // size range, or sizes of opposite signs) or the layer has no area, since the run could then
    // never end.
    bool GetNextCloud(double& width, double& depth, double& height, RandomNumberGenerator* random) override;

    // Height exponent (dimensionless, 0 gives height = nu x mean size) and height scale.
    double GetBeta() const { return beta; }
    void SetBeta(double value) { beta = value; }
    double GetNu() const { return nu; }
    void SetNu(double value) { nu = value; }
    // Summed ellipse footprints of this run, world units squared.
    double GetCoveredArea() const { return coveredArea; }

private:
    double beta = 0;
    double nu = 1.0;
    double coveredArea = 0;
};

}  // namespace Nimbara
