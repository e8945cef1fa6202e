// The lightning settings shared by every bolt of the process: glow width, bolt and glow colours,
// the HDR boost and the line-width bounds of the Vulkan renderer.
//
// There is one object per process. The first Lightning made takes it with Acquire (which creates
// it from the configuration and the renderer type of that bolt's context), and the last bolt
// destroyed gives it back with Release (which deletes it):
//
//     LightningParameters* shared = LightningParameters::Acquire(rendererType);
//     ...
//     LightningParameters::Release();
//
// Threads: Acquire and Release take the process-wide lightning mutex (GetLightningParametersMutex),
// or run unlocked when that mutex has none. The fields are written only by the constructor.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>

namespace Nimbara {

class LightningParameters : public MemObject
{
public:
    // The defaults below, then the keys present in the configuration. The Vulkan line-width bounds
    // are read only for renderer type 7.
    explicit LightningParameters(int rendererType);
    virtual ~LightningParameters();
    LightningParameters(const LightningParameters&) = delete;
    LightningParameters& operator=(const LightningParameters&) = delete;

    // Takes a reference on the shared object, creating it with `rendererType` when none exists;
    // null only when it cannot be allocated (the reference is counted all the same).
    static LightningParameters* Acquire(int rendererType);
    // Drops a reference; the last one deletes the shared object. Extra calls are ignored.
    static void Release();
    // The shared object, or null while no bolt exists.
    static LightningParameters* GetShared();
    // Bolts holding a reference.
    static int GetReferenceCount();

    // A line width for DrawLineStrip: clamped to the Vulkan bounds on the Vulkan renderer,
    // unchanged on the others.
    float ClampLineWidth(float width) const;

    // Glow line width as a multiple of a branch's thickness ("lightning-glow-width").
    double glowWidth = 1.5;
    // Core line colour ("lightning-color-r", "-g", "-b", "-a").
    Color lightningColor{0.8f, 0.8f, 1.0f, 1.0f};
    // Glow line colour ("lightning-glow-color-r", "-g", "-b", "-a").
    Color glowColor{0.8f, 0.8f, 1.0f, 0.3f};
    // Red, green and blue of both colours are multiplied by this under HDR ("lightning-hdr-boost").
    float hdrBoost = 100;
    // Strike timing draws from the context's random number generator instead of the atmosphere's
    // ("tcs-data-effects-rng-unique").
    bool perContextRandom = false;
    // Line widths in pixels on the Vulkan renderer ("vulkan-line-width-min", "vulkan-line-width-max");
    // -1 on the other renderers. An absent key leaves that side unbounded.
    float lineWidthMinimum = -1;
    float lineWidthMaximum = -1;
    // Renderer type the object was made for (7 Vulkan).
    int rendererType = 0;
};

}  // namespace Nimbara
