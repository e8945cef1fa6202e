// How one context lights metaball puffs (the billboards of cumulus voxels and stratocumulus
// particles): the phase function, the ambient term, and the light, camera and offset positions of
// the current draw.
//
// Each ThreadCameraStreamData owns one, made with the context (after the configuration is loaded:
// the constructor reads it) and deleted with it. The frame code sets the ambient colour, a layer's
// Draw the light direction, the drawing clouds the camera and offset positions; Metaball lighting
// reads them all.
//
// Phase functions. x is the cosine of the angle between the light direction (stored as the light
// position) and the direction from the camera to the puff, so x = 1 when the puff lies between the
// camera and the light. All are brightness factors, normalised to a mean of 1 over the sphere
// (integral 4 pi over solid angle) except the lambertian one, which carries a larger gain:
//   0 isotropic          P = 1
//   1 anisotropic        P = 1 + k x, k the anisotropy (0.2); a first-order Legendre expansion.
//   2 lambertian         P = (8 pi / 3) (S(t) + S(pi - t)), t = acos x, S(a) = sin a + (pi - a) cos a.
//                        S is the phase law of a sphere of Lambert reflectors (Russell 1916) at
//                        the phase angle a. A puff is a diffuser that both reflects and lets light
//                        through: seen with the light behind the camera (phase angle pi - t) it
//                        shows its reflecting lit face, S(pi - t); seen against the light (phase
//                        angle t in the place of pi - t) the light it lets through, S(t), a silver
//                        lining. So P is symmetric in x, 8 pi^2 / 3 (about 26.3) at x = 1 and at
//                        x = -1 and 16 pi / 3 across the light (x = 0). Its mean-1 normalisation
//                        is 4 / (3 pi); the factor here is 2 pi^2 (about 19.7) times that, a
//                        brightness gain the cloud settings rely on (lit puffs are then capped by
//                        max-metaball-color).
//   3 rayleigh           P = 3/4 (1 + x^2): the molecular scattering phase function 3/(16 pi) (1 + x^2)
//                        times 4 pi.
//   4 henyey-greenstein  P = f HG(g1, x) + (1 - f) HG(g2, x), HG(g, x) = (1 - g^2) / (1 + g^2 - 2 g x)^1.5:
//                        the two-lobe Henyey-Greenstein function (Henyey and Greenstein 1941) times
//                        4 pi; g1 > 0 gives the forward lobe, g2 < 0 a weak backward one.
// x outside [-1, 1] (rounding in the caller's dot product) is taken as the nearest end.
//
// Besides the selected phase function a puff may carry a forward colour (Metaball::SetForwardColor):
// sunlight that reached it straight through little or no cloud. It is scattered with the narrow
// forward lobe ForwardLobe(x) = HG(kForwardAsymmetry, x), about 82 at x = 1, 26 ten degrees off the
// light, 6 at twenty and 0.04 at x = -1: the silver lining of thin cloud edges against the sun,
// which the diffuse law, as bright toward the light as away from it, does not give.
//
// Threads: used by the thread that draws the context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class MetaballRenderingParameters : public MemObject
{
public:
    // Values of the phase function type, as the "phase-function" texts select them.
    enum PhaseFunctionType : int {
        kIsotropic = 0,
        kAnisotropic = 1,
        kLambertian = 2,
        kRayleigh = 3,
        kHenyeyGreenstein = 4,
    };

    // Largest |g| a Henyey-Greenstein lobe takes; a configured asymmetry beyond it is limited to it,
    // since at |g| = 1 the lobe is 0/0 at x = +/-1 and beyond it negative.
    static constexpr double kMaxAsymmetry = 0.999;

    // Reads "phase-function" and, for "henyey-greenstein", "henyey-greenstein-g1", "-g2" and "-f",
    // then "max-metaball-color".
    MetaballRenderingParameters();
    virtual ~MetaballRenderingParameters();
    MetaballRenderingParameters(const MetaballRenderingParameters&) = delete;
    MetaballRenderingParameters& operator=(const MetaballRenderingParameters&) = delete;

    // Ambient light added to lit puffs, linear RGBA (the sky light of the frame or a layer's
    // colour override).
    const Color& GetAmbientColor() const { return ambientColor; }
    void SetAmbientColor(const Color& color) { ambientColor = color; }
    // Unit direction toward the light of the current draw, in the world frame.
    const Vector3& GetLightPosition() const { return lightPosition; }
    void SetLightPosition(const Vector3& direction) { lightPosition = direction; }
    // Camera position used to light and sort puffs, world units.
    const Vector3& GetCameraPosition() const { return cameraPosition; }
    void SetCameraPosition(const Vector3& position) { cameraPosition = position; }
    // Offset added to puff positions (a cloud's world position when its puffs are cloud-relative),
    // world units.
    const Vector3& GetOffsetPosition() const { return offsetPosition; }
    void SetOffsetPosition(const Vector3& position) { offsetPosition = position; }
    // Upper limit of a lit puff's largest colour channel without HDR.
    float GetMaxMetaballColor() const { return maxMetaballColor; }

    // The selected phase function (a PhaseFunctionType) and its parameters.
    int GetPhaseFunctionType() const { return phaseFunction; }
    double GetHenyeyGreensteinG1() const { return henyeyGreensteinG1; }
    double GetHenyeyGreensteinG2() const { return henyeyGreensteinG2; }
    double GetHenyeyGreensteinF() const { return henyeyGreensteinF; }
    double GetAnisotropy() const { return anisotropy; }

    // The phase function at cosine x (see the table above); 1 for an unknown type.
    double PhaseFunction(double cosine) const;

    // Asymmetry of the forward lobe: the mean cosine of the scattering angle of visible light by
    // cloud droplets (radii of 4 to 15 micrometres), 0.85 to 0.87 in Mie computations (Hansen and
    // Travis 1974, Space Science Reviews 16); 0.85 taken.
    static constexpr double kForwardAsymmetry = 0.85;
    // The forward lobe at cosine x, mean 1 over the sphere like the phase functions above.
    static double ForwardLobe(double cosine);

private:
    Color ambientColor{0, 0, 0, 1};
    int phaseFunction = kLambertian;
    double henyeyGreensteinG1 = 0.8;
    double henyeyGreensteinG2 = -0.1;
    double henyeyGreensteinF = 0.85;
    double anisotropy = 0.2;
    Vector3 lightPosition;
    Vector3 cameraPosition;
    Vector3 offsetPosition;
    float maxMetaballColor = 0.9f;
};

}  // namespace Nimbara
