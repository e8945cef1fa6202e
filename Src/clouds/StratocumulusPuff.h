// One puff of a stratocumulus particle cloud: a lit metaball billboard whose opacity comes from the
// coverage image value it was seeded from and whose fade follows the layer's density multiplier.
// Its position is relative to the particle cloud's world position, in the layer frame.
//
// Allocated through the library Allocator and owned by its StratocumulusParticleCloud.
// Threads: used by the thread that draws its context.
#pragma once

#include "billboards/Metaball.h"

namespace Nimbara {

class StratocumulusPuff : public Metaball
{
public:
    // `puffOpacity` 0..1 from the image value; `value` the coverage image byte 0..255 it was seeded
    // from; `random` a number in [0, 1). Radius and spin limit start at 0, the metaball colour at
    // (0, 0, 0, 1), the fade at 1.
    StratocumulusPuff(float puffOpacity, int value, float random);
    ~StratocumulusPuff() override;

    float GetOpacity() const { return opacity; }
    // The density-multiplier fade 0..1.
    float GetFade() const { return fade; }
    void SetFade(float value) { fade = value; }
    int GetImageValue() const { return imageValue; }
    float GetRandomValue() const { return randomValue; }
    // The alpha the puff is drawn with: fade x opacity.
    float GetDrawAlpha() const { return fade * opacity; }

private:
    float opacity = 0;
    float fade = 1;
    int imageValue = 0;
    float randomValue = 0;
};

}  // namespace Nimbara
