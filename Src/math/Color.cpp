/*
 * Brings a colour back into range in place, either by cutting each channel off or by shifting and
 * scaling red, green and blue together. With hdr set, these three keep values above 1.
 */
#include <Nimbara/Color.h>

#include <algorithm>

namespace Nimbara {

void Color::ClampToUnitOrHDR(bool hdr)
{
    if (!hdr) {
        r = std::min(r, 1.0f);
        g = std::min(g, 1.0f);
        b = std::min(b, 1.0f);
    }
    // Alpha is held to 1 with hdr too.
    a = std::min(a, 1.0f);
    r = std::max(r, 0.0f);
    g = std::max(g, 0.0f);
    b = std::max(b, 0.0f);
    a = std::max(a, 0.0f);
}

void Color::ScaleToUnitOrHDR(bool hdr)
{
    if (!hdr) {
        // Example: (-1, 1, 3) shifts to (0, 2, 4), then divides to (0, 0.5, 1).
        const float lowest = std::min({r, g, b, 0.0f});
        r -= lowest;
        g -= lowest;
        b -= lowest;
        const float highest = std::max({r, g, b});
        if (highest > 1.0f) {
            r /= highest;
            g /= highest;
            b /= highest;
        }
    }
    r = std::max(r, 0.0f);
    g = std::max(g, 0.0f);
    b = std::max(b, 0.0f);
    a = std::max(a, 0.0f);
}

void Color::ScaleToMaximum(float maximum, bool hdr)
{
    if (hdr)
        return;
    const float highest = std::max({r, g, b});
    if (highest > maximum) {
        const float scale = maximum / highest;
        r *= scale;
        g *= scale;
        b *= scale;
    }
}

}  // namespace Nimbara
