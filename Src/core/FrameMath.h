// Small computations of the atmosphere's frame, kept apart so that they can be checked alone: the
// visibility fog of billboards, the fade of light colours above the atmosphere and the frame-rate
// clock.
#pragma once

#include <Nimbara/MathUtil.h>

#include <cmath>
#include <cstdint>

namespace Nimbara {

// Exponential fog density (per world unit) of billboards seen from `altitude` (world units above
// sea level): the air's density at that height relative to sea level, w = exp(-altitude /
// scaleHeight) (an isothermal atmosphere with the scale height in world units), limited to
// 1e-9 .. 1, divided by the visibility distance (world units).
//
// A scale height that is not above 0 stands for the limit of a vanishing one: w = 1 at or below sea
// level, else 1e-9. A visibility that is not above 0 counts as 1e-9 world units. The result is thus
// always finite and above 0.
inline double VisibilityFogDensity(double altitude, double scaleHeight, double visibility)
{
    double w = 0;
    if (scaleHeight > 0)
        w = std::exp(-(altitude / scaleHeight));
    else
        w = altitude > 0 ? 0.0 : 1.0;
    if (!(w > 0))
        w = 1e-9;
    if (w > 1)
        w = 1;
    if (!(visibility > 0))
        visibility = 1e-9;
    return w / visibility;
}

// The weight c of the lower atmosphere's colour B in the blend (1 - c) A + c B that light colours
// follow above the atmosphere's top: with H the atmosphere height, f the fade fraction
// ("space-lighting-fadeout") and a the viewer's altitude (world units),
//     c = (H f + H - a) / (f H), limited to 0 .. 1,
// which is 1 (B, the colour under the atmosphere) at a = H and falls linearly to 0 (A, the colour in
// space) at a = H (1 + f). A fade band that is not above 0 wide switches at H: 1 at or below it,
// else 0.
inline double SpaceFadeWeight(double altitude, double atmosphereHeight, double fadeFraction)
{
    const double band = fadeFraction * atmosphereHeight;
    if (!(band > 0))
        return altitude <= atmosphereHeight ? 1.0 : 0.0;
    return Clamp((band + atmosphereHeight - altitude) / band, 0.0, 1.0);
}

// The frame-rate measurement: the inverse of one frame's duration, taken at most once per
// wall-clock second. Each Tick hands in the wall clock (whole seconds) and a high-resolution counter
// (nanoseconds); the first Tick only starts the clock.
class FramerateClock
{
public:
    // True, with `rate` in frames per second, when this Tick falls in a later wall-clock second
    // than the last refresh and the counter moved on since the previous Tick; otherwise `rate` is
    // left as it is.
    bool Tick(int64_t wallSeconds, uint64_t counterNanoseconds, double& rate)
    {
        bool refreshed = false;
        if (started && wallSeconds > lastRefreshSecond && counterNanoseconds > previousCounter) {
            rate = 1e9 / static_cast<double>(counterNanoseconds - previousCounter);
            lastRefreshSecond = wallSeconds;
            refreshed = true;
        }
        started = true;
        previousCounter = counterNanoseconds;
        return refreshed;
    }

private:
    bool started = false;
    uint64_t previousCounter = 0;
    int64_t lastRefreshSecond = 0;
};

}  // namespace Nimbara
