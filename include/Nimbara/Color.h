// Colours as four floats r, g, b, a. Channel values are linear unless a caller says otherwise; 0..1
// is the displayable range, and values above 1 are kept only in high-dynamic-range output (the
// `hdr` arguments, which callers take from Atmosphere::enableHDR as their context sees it).
#pragma once

namespace Nimbara {

class Color
{
public:
    float r = 0, g = 0, b = 0, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    constexpr Color operator+(const Color& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr Color operator*(const Color& c) const { return {r * c.r, g * c.g, b * c.b, a * c.a}; }
    constexpr bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }

    // Unless hdr, r, g and b are limited to at most 1; alpha is limited to 1 always; then all four
    // are raised to at least 0.
    void ClampToUnitOrHDR(bool hdr);
    // Unless hdr, the most negative of r, g, b (if any) is lifted to 0 by adding the same amount to
    // all three, then all three are divided by the largest when it exceeds 1. Always: all four are
    // raised to at least 0.
    void ScaleToUnitOrHDR(bool hdr);
    // Unless hdr, when the largest of r, g, b exceeds `maximum` they are scaled down to it, hue
    // kept; alpha untouched.
    void ScaleToMaximum(float maximum, bool hdr);
};

}  // namespace Nimbara
