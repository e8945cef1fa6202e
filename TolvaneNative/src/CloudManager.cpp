/*
 * Keeps what the host created in four lists and hands out identifiers for it. Adding builds the
 * object first and stores it second, so a generation failure leaves the lists as they were.
 * Lookups scan a list from the front. The per-frame update first advances the library, then, if
 * enough processor time has gone by, reads the sun or moon once and relights the free clouds and
 * the layers' children with that one light.
 */
#include "CloudManager.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Vector3.h>

#include "CloudLayerWrapper.h"
#include "CloudWrapper.h"
#include "Clouds/StratusCloud.h"
#include "Clouds/StratusCloudGenerator.h"
#include "Clouds/VolumetricFog.h"
#include "Clouds/VolumetricFogGenerator.h"
#include "NimbaraInstance.h"
#include "TolvaneException.h"

#include <algorithm>

namespace Tolvane {

namespace {

// The first element of `list` with the identifier, or null.
template <typename T> std::shared_ptr<T> FindById(const std::vector<std::shared_ptr<T>>& list, uint64_t id)
{
    for (const std::shared_ptr<T>& item : list)
        if (item->getUID() == id)
            return item;
    return nullptr;
}

template <typename T> bool RemoveById(std::vector<std::shared_ptr<T>>& list, uint64_t id)
{
    // The erase drops only the manager's share. Anyone still holding the pointer keeps the object
    // alive, and the remaining elements keep their creation order.
    auto found =
        std::find_if(list.begin(), list.end(), [id](const std::shared_ptr<T>& item) { return item->getUID() == id; });
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// The record the wrapper's own generators sample, from a cloud's descriptor.
CloudLayerDescriptor SampledArea(const CloudDescriptor& cloud, float density)
{
    CloudLayerDescriptor area;
    area.type = cloud.type;
    area.resolution = cloud.resolution;
    // A cloud descriptor has no coverage of its own, so the caller supplies one: 0.6 for fog and
    // 0.8 for stratus.
    area.density = density;
    area.width = cloud.width;
    area.height = cloud.height;
    area.depth = cloud.depth;
    area.x = cloud.x;
    area.y = cloud.y;
    area.z = cloud.z;
    return area;
}

}  // namespace

CloudManager::CloudManager() : lastRelightClock(std::clock()) {}

uint64_t CloudManager::addCloudLayer(const CloudLayerDescriptor& descriptor)
{
    // A type without a builder still gives a wrapper, one with no layer, so it is stored and gets
    // an identifier like the others.
    std::shared_ptr<CloudLayerWrapper> layer = generator.generateLayer(descriptor);
    layers.push_back(layer);
    return layer->getUID();
}

uint64_t CloudManager::addCloud(const CloudDescriptor& descriptor)
{
    // Fog and stratus are handled before the general generator, which has no builder for their
    // codes and would return a wrapper without a layer.
    if (descriptor.type == kVolumetricFog) {
        auto fog = std::make_shared<VolumetricFog>();
        VolumetricFogGenerator().generate(SampledArea(descriptor, 0.6f), fog.get());
        fogVolumes.push_back(fog);
        return fog->getUID();
    }
    if (descriptor.type == kStratus) {
        auto stratus = std::make_shared<StratusCloud>();
        StratusCloudGenerator().generate(SampledArea(descriptor, 0.8f), stratus.get());
        stratusClouds.push_back(stratus);
        return stratus->getUID();
    }
    try {
        std::shared_ptr<CloudWrapper> cloud = generator.generateCloud(descriptor);
        freeClouds.push_back(cloud);
        return cloud->getUID();
    } catch (const TolvaneException& failure) {
        throw TolvaneException(failure.getTitle(), failure.getMessage(), failure.getFile(), failure.getLine());
    }
}

bool CloudManager::removeCloudLayer(uint64_t id)
{
    return RemoveById(layers, id);
}

bool CloudManager::removeCloud(uint64_t id)
{
    // Searches the free clouds only. The identifier of a layer's child gives false here, since
    // children go with their layer.
    return RemoveById(freeClouds, id);
}

std::shared_ptr<CloudLayerWrapper> CloudManager::getCloudLayer(uint64_t id) const
{
    return FindById(layers, id);
}

std::shared_ptr<CloudWrapper> CloudManager::getCloud(uint64_t id) const
{
    if (std::shared_ptr<CloudWrapper> cloud = FindById(freeClouds, id))
        return cloud;
    for (const std::shared_ptr<CloudLayerWrapper>& layer : layers)
        if (std::shared_ptr<CloudWrapper> child = layer->getCloud(id))
            return child;
    return nullptr;
}

std::shared_ptr<StratusCloud> CloudManager::getStratusCloud(uint64_t id) const
{
    return FindById(stratusClouds, id);
}

std::shared_ptr<VolumetricFog> CloudManager::getVolumetricFog(uint64_t id) const
{
    return FindById(fogVolumes, id);
}

void CloudManager::update(float relightInterval)
{
    std::shared_ptr<Nimbara::Atmosphere> atmosphere = NimbaraInstance::get().Atmosphere();
    if (!atmosphere)
        return;
    // Runs on each call, before the throttle, so time moves on even in frames that relight nothing
    // and the light read below belongs to the current time.
    atmosphere->UpdateSkyAndClouds(false);

    // Processor time, wrapping like the unsigned clock of the original platform.
    const unsigned long elapsed = static_cast<unsigned long>(std::clock() - lastRelightClock);
    float threshold = relightInterval;
    // Applies at most once. At 2000000 ticks the whole seconds are at least 2, which exceeds 1.5,
    // so this pass relights even if the host asked for an interval of 10.
    if (!firstRelightDone && elapsed >= kFirstRelightTicks) {
        firstRelightDone = true;
        threshold = 1.5f;
    }
    // The division is between integers and drops the fraction: 1900000 ticks count as 1 second.
    // With a threshold of 0.5 the relight therefore waits for a full second, and with a threshold
    // of 10 for 11 seconds, because 10 is not greater than 10.
    const float seconds = static_cast<float>(elapsed / kTicksPerSecond);
    if (!(seconds > threshold))
        return;

    Nimbara::Vector3f light;
    atmosphere->GetSunOrMoonPosition(&light.x, &light.y, &light.z);
    Nimbara::Color color(0, 0, 0, 1);
    atmosphere->GetSunOrMoonColor(&color.r, &color.g, &color.b);

    // The accessor is empty for a wrapper without a layer or for a cloud that is not a cumulus,
    // and the test skips those.
    for (const std::shared_ptr<CloudWrapper>& cloud : freeClouds)
        if (CumulusCloudAccessor accessor = cloud->getCloud())
            accessor.updateCloudLighting(light, color);
    std::vector<uint64_t> children;
    for (const std::shared_ptr<CloudLayerWrapper>& layer : layers) {
        children.clear();
        layer->getCloudUIDs(children);
        for (uint64_t id : children)
            if (std::shared_ptr<CloudWrapper> child = layer->getCloud(id))
                if (CumulusCloudAccessor accessor = child->getCloud())
                    accessor.updateCloudLighting(light, color);
    }
    // Read again after the work, so the processor time spent relighting does not count toward the
    // next interval.
    lastRelightClock = std::clock();
}

}  // namespace Tolvane
