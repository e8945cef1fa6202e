// The cloud lighting settings of one context: the ambient colour of the current draw and the
// smallest turn of the light direction that makes a cloud relight.
//
// Each ThreadCameraStreamData owns one, made with the context (after the configuration is loaded:
// the constructor reads "cloud-light-change-angle") and deleted with it. The frame code and the
// stratus and cumulus drawing set the ambient colour; Cloud::LightingChanged reads the cosine.
//
// Threads: used by the thread that draws the context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>

namespace Nimbara {

class CloudRenderingParameters : public MemObject
{
public:
    // Reads "cloud-light-change-angle" (degrees, 1 when absent).
    CloudRenderingParameters();
    virtual ~CloudRenderingParameters();
    CloudRenderingParameters(const CloudRenderingParameters&) = delete;
    CloudRenderingParameters& operator=(const CloudRenderingParameters&) = delete;

    // Ambient light of the current draw, linear RGBA.
    const Color& GetAmbientColor() const { return ambientColor; }
    void SetAmbientColor(const Color& color) { ambientColor = color; }
    // Cosine of the light-change angle: a cloud whose stored light direction has a dot product
    // with the new unit direction below this relights. cos(1 degree) by default; 1 for an angle of
    // 0, so any change of direction relights.
    double GetCosLightChangeAngle() const { return cosLightChangeAngle; }

private:
    Color ambientColor{0, 0, 0, 1};
    double cosLightChangeAngle = 0.999847;
};

}  // namespace Nimbara
