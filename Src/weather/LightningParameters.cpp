/*
 * Loads the lightning settings from the configuration into one object that all holders share by
 * reference count. The first Acquire creates it and the Release that brings the count to zero
 * deletes it, so the configuration is read again only after every holder has let go. The mutex
 * guards the pointer and the count; ClampLineWidth reads its bounds without it.
 */
#include "weather/LightningParameters.h"

#include <Nimbara/Configuration.h>

#include "renderer/GlobalMutex.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Nimbara {

namespace {

constexpr int kVulkanRenderer = 7;

// The shared object and the bolts holding it; changed only under the lightning mutex.
LightningParameters* shared = nullptr;
int references = 0;

// Each channel is assigned only when its own lookup succeeds, so a partly configured colour keeps
// its earlier values for the rest.
void ReadColor(const char* r, const char* g, const char* b, const char* a, Color& color)
{
    double value = 0;
    if (Configuration::GetDoubleValue(r, value))
        color.r = static_cast<float>(value);
    if (Configuration::GetDoubleValue(g, value))
        color.g = static_cast<float>(value);
    if (Configuration::GetDoubleValue(b, value))
        color.b = static_cast<float>(value);
    if (Configuration::GetDoubleValue(a, value))
        color.a = static_cast<float>(value);
}

}  // namespace

LightningParameters::LightningParameters(int type) : rendererType(type)
{
    Configuration::GetDoubleValue("lightning-glow-width", glowWidth);
    ReadColor("lightning-color-r", "lightning-color-g", "lightning-color-b", "lightning-color-a", lightningColor);
    ReadColor("lightning-glow-color-r", "lightning-glow-color-g", "lightning-glow-color-b", "lightning-glow-color-a",
              glowColor);
    Configuration::GetFloatValue("lightning-hdr-boost", hdrBoost);
    Configuration::GetBoolValue("tcs-data-effects-rng-unique", perContextRandom);
    if (rendererType == kVulkanRenderer) {
        // Without the keys the bounds must leave every width as it is.
        lineWidthMinimum = 0;
        lineWidthMaximum = std::numeric_limits<float>::max();
        Configuration::GetFloatValue("vulkan-line-width-min", lineWidthMinimum);
        Configuration::GetFloatValue("vulkan-line-width-max", lineWidthMaximum);
    }
}

LightningParameters::~LightningParameters() = default;

LightningParameters* LightningParameters::Acquire(int type)
{
    MutexLock lock(&GetLightningParametersMutex());
    // Counted even if the allocation below fails, so every Acquire pairs with one Release; a later
    // Acquire then tries the allocation again.
    ++references;
    // The type matters only to the call that creates the object; later callers share it whatever
    // type they pass.
    if (!shared)
        shared = new (std::nothrow) LightningParameters(type);
    return shared;
}

void LightningParameters::Release()
{
    MutexLock lock(&GetLightningParametersMutex());
    if (references <= 0)
        return;
    if (--references == 0) {
        delete shared;
        shared = nullptr;
    }
}

// Takes no reference, so the result stays valid only while some holder keeps its own.
LightningParameters* LightningParameters::GetShared()
{
    MutexLock lock(&GetLightningParametersMutex());
    return shared;
}

int LightningParameters::GetReferenceCount()
{
    MutexLock lock(&GetLightningParametersMutex());
    return references;
}

// With bounds 1 and 8, a width of 12 becomes 8 and 0.3 becomes 1; with a minimum of 5 and a
// maximum of 2, every width becomes 5.
float LightningParameters::ClampLineWidth(float width) const
{
    if (rendererType != kVulkanRenderer)
        return width;
    // Upper bound first, so a minimum configured above the maximum wins rather than leaving an
    // empty range.
    return std::max(lineWidthMinimum, std::min(width, lineWidthMaximum));
}

}  // namespace Nimbara
