// The billboard settings of one context: the fog billboards fade into, the spin, softness,
// flattening and colour options of the billboard shader, and the start of the running fade.
//
// Each ThreadCameraStreamData owns one, made with the context and deleted with it; drawing code
// reaches it through ThreadCameraStreamData::GetBillboardRenderingParameters. The frame code and the
// fogging layers (sandstorm, stratus) set the fog, the billboard shader reads every field, and the
// layers that draw billboards set the per-draw options before they draw. Nothing here reads the
// configuration: the shader sets the fog colour boost from "billboard-fog-color-boost" itself.
//
// Threads: used by the thread that draws the context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Camera;

class BillboardRenderingParameters : public MemObject
{
public:
    BillboardRenderingParameters() = default;
    virtual ~BillboardRenderingParameters();
    BillboardRenderingParameters(const BillboardRenderingParameters&) = delete;
    BillboardRenderingParameters& operator=(const BillboardRenderingParameters&) = delete;

    // Colour billboards fade toward with distance (shader constant nb_fogColor), linear RGBA.
    const Color& GetFogColor() const { return fogColor; }
    void SetFogColor(const Color& color) { fogColor = color; }
    // Fog density of billboards, per world unit, at least 0 (0: no fog).
    double GetFogDensity() const { return fogDensity; }
    void SetFogDensity(double density) { fogDensity = density; }
    // Multiplier of the fog colour in the billboard shader, 1 leaves it as it is.
    float GetFogColorBoost() const { return fogColorBoost; }
    void SetFogColorBoost(float boost) { fogColorBoost = boost; }
    // Billboards rotate about the view axis at their own spin rates.
    bool GetSpinEnabled() const { return spinEnabled; }
    void SetSpinEnabled(bool enabled) { spinEnabled = enabled; }
    // Depth scale of soft particles, world units; 0 draws hard-edged billboards.
    float GetSoftness() const { return softness; }
    void SetSoftness(float value) { softness = value; }
    // Whether billboards take one constant colour instead of their own; the colour is written to
    // `color` whatever the answer.
    bool GetForceConstantColor(Color& color) const
    {
        color = constantColor;
        return forceConstantColor;
    }
    void SetForceConstantColor(bool force, const Color& color)
    {
        forceConstantColor = force;
        constantColor = color;
    }
    // Billboard colours are premultiplied by their alpha.
    bool GetPremultipliedAlpha() const { return premultipliedAlpha; }
    void SetPremultipliedAlpha(bool premultiplied) { premultipliedAlpha = premultiplied; }
    // Brightness gradient from the bottom to the top of a billboard, 0 for none.
    double GetVerticalGradient() const { return verticalGradient; }
    void SetVerticalGradient(double gradient) { verticalGradient = gradient; }
    // Vertical scale of billboards, 1 for round puffs, below 1 flattens them.
    float GetFlattening() const { return flattening; }
    void SetFlattening(float value) { flattening = value; }
    // Timer milliseconds at which the running fade began (the conditions' MillisecondTimer).
    int GetFadeStartTime() const { return fadeStartTime; }
    void SetFadeStartTime(int milliseconds) { fadeStartTime = milliseconds; }

    // Share of a billboard at `position` (world units) that shows through the fog, seen from the
    // camera's world position: f = 1 - (density * distance)^2, the first-order form of the
    // squared-exponential fog exp(-(density * distance)^2). f is 1 at the camera and falls to 0 at
    // distance 1 / density; it is not limited below, so beyond that distance it is negative (callers
    // compare it with a cull threshold). Without a camera there is no viewer to fog: 1.
    double ComputeFogFactor(const Vector3& position, const Camera* camera) const;

private:
    Color fogColor{0, 0, 0, 1};
    double fogDensity = 0;
    float fogColorBoost = 1;
    bool spinEnabled = true;
    float softness = 0;
    bool forceConstantColor = false;
    Color constantColor{0, 0, 0, 1};
    bool premultipliedAlpha = true;
    double verticalGradient = 0;
    float flattening = 1;
    int fadeStartTime = 0;
};

}  // namespace Nimbara
