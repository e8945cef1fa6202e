/*
 * Works out the ground fog from the atmosphere's state and packs a colour into one 32-bit word.
 */
#include "DemoFog.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Location.h>

#include <algorithm>
#include <cmath>

namespace NimbaraDemo {

DemoFog ComputeDemoFog(Nimbara::Atmosphere& atmosphere, float horizonAngle)
{
    float sunR = 0, sunG = 0, sunB = 0;
    atmosphere.GetSunOrMoonColor(&sunR, &sunG, &sunB);
    DemoFog fog = {};
    if (atmosphere.GetFogEnabled()) {
        atmosphere.GetFogSettings(&fog.density, &fog.r, &fog.g, &fog.b);
        fog.r *= sunR;
        fog.g *= sunG;
        fog.b *= sunB;
        return fog;
    }
    atmosphere.GetHorizonColor(horizonAngle, &fog.r, &fog.g, &fog.b);
    // Scale height 8435 m of an isothermal air column.
    double thinning = std::exp(-atmosphere.GetConditions()->GetLocation().GetAltitude() / 8435.0);
    // Written as a negation so that NaN, like 0, is replaced too.
    if (!(thinning > 0))
        thinning = 1e-9;
    // Below altitude 0 the factor exceeds 1 and is capped. At 8435 m it is exp(-1), about 0.368,
    // giving a density near 0.0000184.
    fog.density = static_cast<float>(0.00005 * std::min(1.0, thinning));
    return fog;
}

uint32_t PackFogColor(float r, float g, float b)
{
    const auto channel = [](float value) {
        const float clamped = value > 0 ? std::min(value, 1.0f) : 0.0f;  // NaN counts as 0
        return static_cast<uint32_t>(clamped * 255.0f) & 0xffu;
    };
    // No channel exceeds 255, so the sums never carry: (1, 0.5, 0) gives 0xFFFF7F00.
    return 0xFF000000u + (channel(r) << 16) + (channel(g) << 8) + channel(b);
}

}  // namespace NimbaraDemo
