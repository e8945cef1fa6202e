// The fog the example programs give their ground: the library's fog when it has one, else the
// colour of the sky at the horizon with a thin fog that thins out with the viewer's altitude.
#pragma once

#include <cstdint>

namespace Nimbara {
class Atmosphere;
}  // namespace Nimbara

namespace NimbaraDemo {

struct DemoFog {
    float density;  // per world unit (metre), for exponential fog exp(-density * distance)
    float r, g, b;  // 0 .. 1, may exceed 1 for a bright sky
};

// With the library's fog on: its density, and its colour lit by the sun or moon colour channel by
// channel. Otherwise the horizon colour at `horizonAngle` degrees above the horizon in the camera's
// view heading, and 0.00005 x min(1, exp(-altitude / 8435)) for the location's altitude in metres
// (the scale height of the air; a factor that underflows to 0 counts as 1e-9). Default context.
DemoFog ComputeDemoFog(Nimbara::Atmosphere& atmosphere, float horizonAngle);

// 0xFF000000 + (R << 16) + (G << 8) + B, each channel the integer part of channel x 255, with the
// channel clamped to 0 .. 1 first so that a bright or negative channel cannot spill into the next.
uint32_t PackFogColor(float r, float g, float b);

}  // namespace NimbaraDemo
