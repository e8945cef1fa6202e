// Cloud sizes from an exponential size distribution ("plank-exponential"): sizes walk down from
// maxSize in bins of `bandwidth`. The number of clouds in the bin centred on size D is
//     N(D) = trunc(area x 2 x bandwidth x alpha^3 x coverage / (pi x chi) x exp(-alpha x D)),
// the exponential cloud-size distribution of fair-weather cumulus fields, scaled so that the
// clouds of all bins together cover about `coverage` of the area. Bins expected to hold less than
// one cloud are skipped; the run ends when the bin centre reaches minSize. Within a bin, width and
// depth are uniform over the bin and the height follows from their mean a as
// (a / maxSize)^beta x nu x a.
#pragma once

#include "clouds/CloudGenerator.h"

#include <cstdint>

namespace Nimbara {

class CloudGeneratorExponential : public CloudGenerator
{
public:
    CloudGeneratorExponential();
    ~CloudGeneratorExponential() override;

    // Empties the bin and puts its centre half a bin above maxSize, so that the first call moves
    // to the bin centred half a bin below maxSize.
    void StartGeneration() override;
    // Two UniformRandomDouble draws per cloud, width first. False at once when the bandwidth is not
    // positive (the bins would never reach minSize).
    bool GetNextCloud(double& width, double& depth, double& height, RandomNumberGenerator* random) override;

    // Slope of the size distribution, per world unit.
    double GetAlpha() const { return alpha; }
    void SetAlpha(double value) { alpha = value; }
    // Shape factor of the cloud footprint in the distribution's normalisation (dimensionless).
    double GetChi() const { return chi; }
    void SetChi(double value) { chi = value; }
    // Width of one size bin, world units.
    double GetBandwidth() const { return bandwidth; }
    void SetBandwidth(double value) { bandwidth = value; }
    // Height exponent and height scale, as for the random generator.
    double GetBeta() const { return beta; }
    void SetBeta(double value) { beta = value; }
    double GetNu() const { return nu; }
    void SetNu(double value) { nu = value; }
    // The current bin: clouds produced from it so far, how many it holds, its centre size.
    int32_t GetCloudsInBin() const { return cloudsInBin; }
    int32_t GetBinCount() const { return binCount; }
    double GetBinSize() const { return binSize; }

private:
    double alpha = 0;
    double chi = 1.0;
    double bandwidth = 0;
    double beta = 0;
    double nu = 1.0;
    int32_t cloudsInBin = 0;
    int32_t binCount = 0;
    double binSize = 0;
};

}  // namespace Nimbara
