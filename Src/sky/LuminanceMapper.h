// Tone reproduction of scene luminances for a display, with night-vision (scotopic) tint.
//
// Model: F. Durand and J. Dorsey, "Interactive Tone Mapping", Eurographics Workshop on Rendering
// 2000, built on the threshold-versus-intensity curves of J. A. Ferwerda, S. N. Pattanaik,
// P. Shirley and D. P. Greenberg, "A Model of Visual Adaptation for Realistic Image Synthesis",
// SIGGRAPH 1996. A scene luminance is mapped to the display by matching just-noticeable
// differences: for the cones (photopic) mC = tp(Ldmax) / tp(Lwa,cones) and for the rods (scotopic)
// mR = tp(Ldmax) / ts(Lwa,rods), where Lwa is the viewer's adaptation luminance (the scene
// log-average) and Ldmax the display's maximum luminance. Between the two regimes the rods'
// share is k = (sigma - Lwa / 4) / (sigma + Lwa), sigma = 100 cd/m2 (0 in daylight, 1 in the dark);
// rod vision has no colour, so its part is drawn in a fixed bluish tint (the scotopic weights).
//
// Units: luminances in cd/m2 (the sky's kcd/m2 times 1000); the mapped luminance is relative to
// the display maximum, 1 being Ldmax. The threshold fits tp and ts are Ferwerda's, whose published
// form is in base-10 logarithms; this library evaluates them with natural logarithms and
// exponentials throughout, which moves the regime boundaries to other luminances than the paper's.
//
// Use: every per-context state owns one mapper. Each frame the sky calls SetSceneLogAvg with the
// scene's scotopic and photopic luminance, then maps colours with DurandMapper (a chromaticity and
// luminance) or DurandMapperXYZ (a tristimulus triple). Under HDR output (Atmosphere::enableHDR) or
// with disableToneMapping both mappers leave their input alone. Plain object, no locking; one
// drawing thread per context.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class LuminanceMapper : public MemObject
{
public:
    // Display maximum luminance in cd/m2 that ComputeScaleFactors sets, and the sigma of k.
    static constexpr double kDisplayMaxLuminance = 100.0;

    // The values below, then the scotopic weights from "scotopic-x", "scotopic-y", "scotopic-z"
    // (doubles, 0.3, 0.3, 0.4 when absent).
    LuminanceMapper();

    // Sets the scene's adaptation luminances, each taken as at least 0 and divided by the key
    // value b = "brightness" (double, default 0.8, read each call; a value not above 0 counts as
    // 0.8), then ComputeScaleFactors.
    //   scotopic  scene scotopic (rod) luminance, cd/m2
    //   photopic  scene photopic (cone) luminance, cd/m2
    void SetSceneLogAvg(double scotopic, double photopic);

    // Ldmax = 100; mR = tp(100) / ts(LsavgR); mC = tp(100) / tp(LsavgC);
    // k = max((100 - 0.25 LsavgR) / (LsavgR + 100), 0).
    void ComputeScaleFactors();

    // Maps the luminance *Y (cd/m2) of the chromaticity (*x, *y) in place:
    //     X = x Y / y, Z = (1 - x - y) Y / y, V = max(1.039 Y - 0.702 X + 0.433 Z, 0),
    //     Y' = (V mR k + Y mC) / Ldmax.
    // V is the scotopic luminance of the colour (a linear fit to the rods' response in CIE XYZ).
    // Nothing happens under HDR, with disableToneMapping, or when *y is not above 0. x and y are
    // only read.
    void DurandMapper(double* x, double* y, double* Y) const;

    // Maps a CIE XYZ triple (cd/m2) in place, with the rods' part in the scotopic tint:
    //     X' = (X (1 - k) mC + V sx k mR) / Ldmax, Y' and Z' likewise with sy and sz,
    // V as in DurandMapper. Unlike DurandMapper the cone part is weighted by 1 - k. Nothing happens
    // under HDR or with disableToneMapping.
    void DurandMapperXYZ(Vector3* xyz) const;

    // Stores `luminance` (cd/m2) as Ldmax when it is above 0; otherwise (NaN too) nothing changes.
    // ComputeScaleFactors sets Ldmax back to kDisplayMaxLuminance.
    void SetMaxDisplayLuminance(double luminance)
    {
        if (luminance > 0)
            Ldmax = luminance;
    }
    // The scene luminance that maps to the display maximum: Ldmax / (k mR + mC).
    double GetBurnoutLuminance() const { return Ldmax / (k * mR + mC); }

    // Ferwerda's threshold-versus-intensity fits, natural-logarithm form: the just-noticeable
    // luminance difference (cd/m2) at adaptation luminance L (cd/m2), with a = ln L:
    //   tp(L) = exp(-0.72)                         for a <= -2.6
    //           exp((0.249 a + 0.65)^2.7 - 0.72)   between
    //           exp(a - 1.255)                     for a >= 1.9
    //   ts(L) = exp(-2.86)                         for a <= -3.94
    //           exp((0.405 a + 1.6)^2.18 - 2.86)   between
    //           exp(a - 0.395)                     for a >= -1.44
    // L = 0 (and a negative or NaN L) gives the dark-adapted floor.
    static double PhotopicThreshold(double luminance);
    static double ScotopicThreshold(double luminance);

    // Public state, read and written directly by the sky.
    double Ldmax = kDisplayMaxLuminance;  // display maximum luminance, cd/m2
    double mR = 1;                        // scotopic (rod) scale factor, dimensionless, >= 0
    double mC = 1;                        // photopic (cone) scale factor, dimensionless, >= 0
    double k = 1;                         // share of rod vision, 0 (daylight) to 1 (night)
    double LsavgR = 100;                  // scene scotopic adaptation luminance over b, cd/m2, >= 0
    double LsavgC = 100;                  // scene photopic adaptation luminance over b, cd/m2, >= 0
    bool disableToneMapping = false;      // true: both mappers leave their input alone
    // Colour of rod vision: the X, Y, Z shares of the scotopic luminance V, dimensionless (the
    // default tint has the chromaticity x = y = 0.3, bluer than daylight white).
    double scotopicX = 0.3;
    double scotopicY = 0.3;
    double scotopicZ = 0.4;
};

}  // namespace Nimbara
