// The glare images of bright point sources (sun, moon, bright stars and planets).
//
// Model: G. Spencer, P. Shirley, K. Zimmerman and D. P. Greenberg, "Physically-Based Glare Effects
// for Digital Images", SIGGRAPH 1995. The point-spread function of the human eye at the visual angle
// theta (degrees) from a point source is a sum of four terms:
//     f0(theta)         = 2.61e6 exp(-(theta / 0.02)^2)                   central peak (pupil)
//     f1(theta)         = 20.91 / (theta + 0.02)^3                        halo, scattering in the lens
//     f2(theta)         = 72.37 / (theta + 0.02)^2                        halo, scattering in the cornea
//     f3(theta, lambda) = 436.9 (568 / lambda) exp(-(theta - 3 lambda / 568)^2)   lenticular halo
// with lambda the wavelength in nanometres (650 red, 530 green, 460 blue here). The terms are
// weighted per adaptation regime (scotopic night vision, mesopic twilight, photopic day) with the
// paper's weights, and the two halo terms are modulated by random radial "flare lines" (the
// ciliary corona): images of anti-aliased radial lines of random grey whose weight grows with the
// distance from the centre. Every term is scaled by "glare-brightness". The model holds for the
// central few degrees of the field; the images cover "max-glare-diameter" degrees.
//
// Images: kImageSize x kImageSize texels, RGB floats, rows in order, the source at texel (kCentre,
// kCentre); texel (row d, column c) lies at theta = sqrt((d - 256)^2 + (c - 256)^2) x degrees per
// texel from the source.
//
// Use: the sky makes one manager per context at its construction (which builds the three images
// on the processor, draws the flare lines through the renderer and uploads three float textures).
// Each frame: EnableShaders (picks the image matching the viewer's adaptation luminance and binds
// the glare program); when it reports true, place and draw each Glare; then DisableShaders.
//
// Threads: used by the thread that draws its context; nothing is locked. The glare diameter is one
// process-wide value (atomic) written by every manager's constructor and read by every glare.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Atmosphere;
class RandomNumberGenerator;
class ThreadCameraStreamData;

class GlareManager : public MemObject
{
public:
    // Edge length of a glare image in texels, and the texel of the source.
    static constexpr int kImageSize = 512;
    static constexpr int kCentre = 256;
    static constexpr int kTexelCount = kImageSize * kImageSize;

    // Adaptation regimes; kCurrentRegime asks GetTexture for the regime EnableShaders chose.
    enum Regime { kScotopic = 0, kMesopic = 1, kPhotopic = 2, kCurrentRegime = 3 };

    // Adaptation luminances (photopic log-average, cd/m2) at which the regime changes: below
    // kMesopicLuminance scotopic, from it up to kPhotopicLuminance mesopic, from there photopic.
    static constexpr double kMesopicLuminance = 0.01;
    static constexpr double kPhotopicLuminance = 3.0;

    // Textures null, regime photopic. Reads "max-glare-diameter" (double, degrees, 0 when absent)
    // into the process-wide glare diameter and the three "disable-*-glare" switches; when one glare
    // at least is enabled, MakeTextures(random, context).
    GlareManager(Atmosphere* atmosphere, RandomNumberGenerator* random, ThreadCameraStreamData* context);
    // Releases the four texture slots through the context's Renderer, when it has one.
    ~GlareManager();
    GlareManager(const GlareManager&) = delete;
    GlareManager& operator=(const GlareManager&) = delete;

    // Builds the scotopic, mesopic and photopic images and loads them as float textures, inside
    // PushAllState / PopAllState. False, with nothing made, when the renderer has no float textures
    // or a flare image cannot be built.
    bool MakeTextures(RandomNumberGenerator* random, ThreadCameraStreamData* context);
    // Draws one flare image ("flare-lines" random radial lines, each call new ones) into a 512 x 512
    // render texture of its own (or, when the renderer cannot make one, into the current target),
    // reads it back and weights it (WeightFlareImage). On success `image` receives a new array of
    // kTexelCount floats that the caller frees with delete[]; on failure it is null and the result
    // false.
    bool BuildFlareTexture(float*& image, RandomNumberGenerator* random, ThreadCameraStreamData* context);

    // Chooses the regime from the context's luminance mapper (photopic log-average LsavgC), then
    // binds the glare program; false without a program (or without a context).
    bool EnableShaders(ThreadCameraStreamData* context);
    // Unbinds the glare program; always true.
    bool DisableShaders(ThreadCameraStreamData* context);
    // The context's glare program, or null.
    void* GetShader(ThreadCameraStreamData* context);
    bool HasShader(ThreadCameraStreamData* context);
    // kCurrentRegime: the texture of the current regime; kScotopic, kMesopic, kPhotopic: that one;
    // anything else null. Null also while the texture was not made.
    void* GetTexture(int regime) const;

    // The area in texels of the sun's disc (a quarter of a degree in radius): pi r^2 with
    // r = 0.25 / GetDegreesPerTexel(); 0 while the glare diameter is 0.
    double GetDiscArea() const
    {
        if (!(degreesPerTexel > 0))
            return 0;
        const double r = 0.25 / degreesPerTexel;
        return 3.14159265 * r * r;
    }

    int GetRegime() const { return regime; }
    // Angular size of one texel, degrees: the glare diameter / kImageSize.
    double GetDegreesPerTexel() const { return degreesPerTexel; }
    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }

    // The process-wide glare diameter in degrees (angular size of every glare billboard and of the
    // field the images cover); 0 until a configuration supplies "max-glare-diameter".
    static double GetGlareDiameter();
    static void SetGlareDiameter(double degrees);

    // The regime for a photopic adaptation luminance L (cd/m2): kScotopic when L < 0.01, kMesopic
    // when 0.01 <= L < 3, kPhotopic when L >= 3 (NaN counts as scotopic).
    static int RegimeForLuminance(double luminance);

    // Point-spread terms at the visual angle theta (degrees, >= 0), times the brightness scale k.
    // f3 takes the wavelength in nanometres.
    static double PeakTerm(double theta, double k);
    static double LensHaloTerm(double theta, double k);
    static double CornealHaloTerm(double theta, double k);
    static double LenticularHaloTerm(double theta, double wavelength, double k);

    // What shapes the three images.
    struct ImageSettings {
        double degreesPerTexel = 0;      // angular size of one texel, degrees, >= 0
        double brightness = 1;           // "glare-brightness", scale of every term
        bool lenticularHalos = true;     // "lenticular-halos": coloured halo in scotopic and mesopic
        bool photopicFlareLines = true;  // "photopic-disc-flare-lines": flare lines in photopic
    };
    // Composes the three RGB images (kTexelCount x 3 floats each) from the flare images a
    // (lenticular halo) and b (lens and corneal halos), kTexelCount floats each:
    //   scotopic = b (0.478 f1 + 0.207 f2) + 0.282 f0 [+ a 0.033 f3(channel)]
    //   mesopic  = b (0.478 f1 + 0.138 f2) + 0.368 f0 [+ a 0.016 f3(channel)]
    //   photopic = b (0.478 f1 + 0.138 f2) + 0.384 f0, or without flare lines
    //              0.384 f0 + 0.478 f1 + 0.138 f2 (grey)
    static void ComposeImages(const float* flareA, const float* flareB, const ImageSettings& settings, float* scotopic,
                              float* mesopic, float* photopic);
    // Turns read-back RGBA bytes of the flare lines into a flare image (kTexelCount floats): texel
    // (row b, column i) = min(r, 1)^falloff x red byte / 255, r = the distance from the centre over
    // kCentre; then, when the sum is above 0, scaled so that the image's mean is 1. `pixels` holds
    // `width` x `height` RGBA texels (rows from the bottom, at most kImageSize each); texels beyond
    // them count as black.
    static void WeightFlareImage(const unsigned char* pixels, int width, int height, double falloff, float* image);

private:
    void* mesopicTexture = nullptr;
    void* scotopicTexture = nullptr;
    void* photopicTexture = nullptr;
    void* spareTexture = nullptr;  // never filled; released with the others
    int regime = kPhotopic;
    double degreesPerTexel = 0;
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
