// Owns everything the host made by identifier: cloud layers, free clouds (each in a library layer
// of its own), stratus point clouds and fog volumes, in creation order. Finds them by identifier
// and relights the cumulus clouds once enough processor time has passed.
//
// The library layers are never added to the atmosphere's conditions: the library's frame does not
// grow, move or light them; only update() changes their colours after creation.
//
// Threads: the host's calling thread only.
#pragma once

#include "CloudDescriptor.h"
#include "Clouds/CloudGenerator.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace Tolvane {

class CloudLayerWrapper;
class CloudWrapper;
class StratusCloud;
class VolumetricFog;

class CloudManager
{
public:
    // Processor-clock ticks per second of the relight throttle (POSIX clock()).
    static constexpr unsigned long kTicksPerSecond = 1000000;
    // The first relight comes once this many ticks have passed since the manager was made,
    // whatever the interval asked for.
    static constexpr unsigned long kFirstRelightTicks = 2000000;

    CloudManager();

    // A new seeded layer (CloudGenerator::generateLayer); its identifier. Generation failures
    // pass on as TolvaneException and leave the manager unchanged.
    uint64_t addCloudLayer(const CloudLayerDescriptor& descriptor);
    // A new cloud by type: 6 a fog volume, 4 a stratus point cloud, any other a free cloud
    // (CloudGenerator::generateCloud). Its identifier; failures as for addCloudLayer.
    uint64_t addCloud(const CloudDescriptor& descriptor);
    // Remove the first layer or free cloud with the identifier; false when none has it.
    bool removeCloudLayer(uint64_t id);
    bool removeCloud(uint64_t id);

    std::shared_ptr<CloudLayerWrapper> getCloudLayer(uint64_t id) const;
    // The free cloud with the identifier, else the first layer child with it.
    std::shared_ptr<CloudWrapper> getCloud(uint64_t id) const;
    std::shared_ptr<StratusCloud> getStratusCloud(uint64_t id) const;
    std::shared_ptr<VolumetricFog> getVolumetricFog(uint64_t id) const;
    uint32_t getSizeOfManagedLayers() const { return static_cast<uint32_t>(layers.size()); }
    // Free clouds only (not stratus clouds, fog volumes or layer children).
    uint32_t getSizeOfManagedClouds() const { return static_cast<uint32_t>(freeClouds.size()); }

    // The library's update of time and ephemeris, then, when more whole seconds of processor time
    // than the threshold have passed since the last relight, every cumulus cloud (free clouds, then
    // the layers' children) lit anew by the sun or moon. The threshold is relightInterval (seconds),
    // except that the first relight happens once kFirstRelightTicks have passed even when the
    // interval is longer.
    void update(float relightInterval);

private:
    std::vector<std::shared_ptr<CloudLayerWrapper>> layers;
    std::vector<std::shared_ptr<CloudWrapper>> freeClouds;
    std::vector<std::shared_ptr<StratusCloud>> stratusClouds;
    std::vector<std::shared_ptr<VolumetricFog>> fogVolumes;
    CloudGenerator generator;
    std::clock_t lastRelightClock;
    bool firstRelightDone = false;
};

}  // namespace Tolvane
