// The sky of one context: the dome around the viewer (a box of six square faces), its colours from
// the Preetham or the Hosek-Wilkie sky model, the sun and moon light, the sun, moon and stars, and
// the colours the host and the clouds read from the sky.
//
//     Sky* sky = new (std::nothrow) Sky(atmosphere, context);     // by the context's Initialize
//     per frame, under the Atmosphere mutex:
//         sky->SetOvercast(...); sky->SetTurbidity(...);
//         sky->Update(viewerAltitude);                               // light, model coefficients
//         SkyDrawingParameters parameters; ...; sky->Draw(parameters, nullptr, ms, camera);
//         Color ambient = sky->GetToneMappedSkyLightSeaLevel();      // queries after Update
//     delete sky;                                                    // with its context
//
// Frames: directions are in the horizon frame of the ephemeris in world axes (y up) unless a name
// says geographic. Sky luminances are in kcd/m2 (multiplied by 1000 where colours are formed);
// light is held as CIE XYZ.
//
// What it does not do: it takes no lock (the caller holds the Atmosphere mutex), it does not own
// the sky shaders (the context does), and every setting but a few re-read ones is read once at
// construction.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>
#include <Nimbara/Vector4.h>

#include <map>

#include "HosekWilkie.h"
#include "PreethamModel.h"

namespace Nimbara {

class Atmosphere;
class Billboard;
class BillboardMatrix;
class Camera;
class Ephemeris;
class Glare;
class GlareManager;
class IndexBuffer;
class RandomNumberGenerator;
class Renderer;
class SolarSpectrum;
class Stars;
class ThreadCameraStreamData;
class VertexBuffer;

// The smallest size or scale used where a computed one is 0: 1e-6.
double Epsilon();
// RadiansToDegrees (times 180 / pi, pi = 3.14159265) lives in MathUtil.h.

// What Atmosphere hands Sky::Draw each frame; built on the stack.
class SkyDrawingParameters : public MemObject
{
public:
    SkyDrawingParameters() = default;

    int pass = 0;                // Draw does its work only for pass 0
    double skyBoxDimension = 0;  // box edge to draw, world units; 0 or less: "sky-box-size"
    bool fogEnabled = false;     // the conditions' fog is on
    bool infraRed = false;       // the context draws in infrared mode
    bool drawStars = true;       // draw the stars
    bool clearDepth = true;      // the host asked for the depth buffer to be cleared before the sky
    bool drawSunAndMoon = true;  // draw sun and moon
    double horizonOffset = 0;    // vertical shift of the box as an angle, radians, positive up
    bool drawSky = true;         // draw the dome and set its constants
    float lightPollution = 0;    // the conditions' light pollution, for the stars (see NightSkyLuminance)
    Vector3 outputScale;         // per-channel factor of every colour drawn (nb_outputScale)
    bool geocentric = false;     // geocentric mode of DrawSky
};

class Sky : public MemObject
{
public:
    // Twilight zenith luminance by whole degrees of solar altitude, kcd/m2.
    using TwilightTable = std::map<int, double, std::less<int>, NimbaraAllocator<std::pair<const int, double>>>;
    // Number of moon days, one moon texture and billboard each.
    static constexpr int kMoonDays = 30;

    // Builds the dome, billboards, glares and stars of `context`; reads its settings.
    Sky(Atmosphere* atmosphere, ThreadCameraStreamData* context);
    Sky(const Sky&) = delete;
    Sky& operator=(const Sky&) = delete;

    // Virtual slots, in this order.
    virtual ~Sky();
    // Recomputes the light of the frame for a viewer `altitude` in world units above sea level.
    virtual void Update(double altitude);
    // Atmospheric turbidity, 1 (clear) to 10 (hazy); the models clamp it to their tables.
    virtual void SetTurbidity(double value) { turbidity = value; }
    // 0 Preetham, 1 Hosek-Wilkie.
    virtual void SetSkyModel(int model) { skyModel = model; }
    virtual int GetSkyModel() { return skyModel; }
    virtual void SetOvercast(bool value) { overcast = value; }
    virtual bool GetOvercast() { return overcast; }
    // amount 0 (clear) .. 1 (fully overcast); transmissions 0..1 of skylight and direct light.
    virtual void SetOvercastParams(double amount, double ambientTransmission, double directTransmission)
    {
        overcastAmount = amount;
        overcastAmbientTransmission = ambientTransmission;
        overcastDirectTransmission = directTransmission;
    }
    // World units; 0 none, negative full density.
    virtual void SetFogVolumeDistance(double distance) { fogVolumeDistance = distance; }
    // depth in world units (0 = no haze), density per world unit.
    virtual void SetHaze(const Color& color, double depth, double density)
    {
        hazeColor = color;
        hazeDepth = depth;
        hazeDensity = density;
    }
    virtual void GetHaze(Color& color, double& depth, double& density)
    {
        color = hazeColor;
        depth = hazeDepth;
        density = hazeDensity;
    }
    // Draws dome, stars, sun and moon for pass 0; the generator is not used. Returns true.
    virtual bool Draw(const SkyDrawingParameters& parameters, RandomNumberGenerator* random, unsigned long milliseconds,
                      Camera* camera);
    virtual bool Cull() { return false; }

    Ephemeris* GetEphemeris() const { return ephemeris; }
    // The zenith chromaticity x, y and luminance Y (kcd/m2) of the sun's sky from the last
    // UpdateZenith.
    void GetZenithLuminance(double& x, double& y, double& Y) const
    {
        x = zenithxs;
        y = zenithys;
        Y = zenithYs;
    }
    // The dome program the sky draws with now: by sky model, in its form without tone mapping
    // under HDR or with "disable-tone-mapping"; null without one.
    void* GetCurrentSkyShader() const;
    // Whether the dome is drawn without tone mapping (HDR, or "disable-tone-mapping").
    bool GetToneMappingOff() const;
    // The ephemeris' frame matrices; the identity while the sky has no ephemeris.
    Matrix3 GetHorizonToEquatorialMatrix() const;
    Matrix3 GetHorizonToGeographicMatrix() const;
    // Opacity with which the sun and moon discs are drawn, 1 when made.
    void SetSunAlpha(double alpha) { sunAlpha = alpha; }
    double GetSunAlpha() const { return sunAlpha; }
    void SetMoonAlpha(double alpha) { moonAlpha = alpha; }
    double GetMoonAlpha() const { return moonAlpha; }
    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }

    // Sky models (SkyModels.cpp) ---------------------------------------------------------------

    // Perez coefficients from the turbidity and "perez-a-scale" .. "perez-e-scale".
    void UpdatePerezCoefficients();
    // Hosek-Wilkie coefficients from turbidity, "ground-albedo-hosek", the solar elevation and
    // "hosek-wilkie-radiance-scale".
    void UpdateHosekWilkieCoefficients();
    // Zenith angles of sun and moon, zenith chromaticity and luminance, density factor.
    void UpdateZenith(double altitude);
    // Perez normalisers F(0, thetaS) and F(0, thetaM) of the three blocks.
    void UpdateNormalisers();
    // Perez function of the Y, x and y blocks at zenith angle theta, angle gamma to the light.
    double PerezY(double theta, double gamma) const { return preetham.PerezY(theta, gamma); }
    double Perezx(double theta, double gamma) const { return preetham.Perezx(theta, gamma); }
    double Perezy(double theta, double gamma) const { return preetham.Perezy(theta, gamma); }
    // Hosek-Wilkie distribution of channel 0 X, 1 Y, 2 Z (times the channel radiance by the caller).
    double HosekWilkie(int channel, double theta, double gamma) const
    {
        return hosekWilkie.HosekWilkie(channel, theta, gamma);
    }
    double HosekWilkieX(double theta, double gamma) const { return hosekWilkie.HosekWilkieX(theta, gamma); }
    double HosekWilkieY(double theta, double gamma) const { return hosekWilkie.HosekWilkieY(theta, gamma); }
    double HosekWilkieZ(double theta, double gamma) const { return hosekWilkie.HosekWilkieZ(theta, gamma); }
    // Sky (x, y, Y in kcd/m2) in direction `direction` lit by the sun (PtToxyY) or the moon
    // (PtToxyYMoon); `extraAngle` (radians) is added to the zenith angle. All 0 without ephemeris.
    void PtToxyY(const Vector3& direction, double& x, double& y, double& Y, double extraAngle) const;
    void PtToxyYMoon(const Vector3& direction, double& x, double& y, double& Y, double extraAngle) const;
    // Sun- and moonlit sky (x, y, Y kcd/m2 each) as one CIE XYZ in cd/m2: only the brighter body
    // with the simple sky shader, else the sum.
    Vector3 CombineSunAndMoon(double xs, double ys, double Ys, double xm, double ym, double Ym) const;
    // True when the context's sky shader set is simple and its standard sky shader exists.
    bool UsesSimpleShader() const;
    // The dome's sky in `direction` as tone-mapped CIE XYZ (cd/m2 under HDR): the sun- and the
    // moonlit sky each mapped by LuminanceMapper::DurandMapper, then summed, or with
    // `bothBodies` false and the simple sky shader only the brighter body's, as that program draws.
    Vector3 DomeXYZAt(const Vector3& direction, double extraAngle, bool bothBodies) const;
    // Processor colouring of the dome (when the context has no sky shader).
    void ColorVertices();
    // The processor colour of a dome vertex at undisplaced position p (three floats, world units):
    // sun- and moonlit sky, tone mapped, Rec. 709, scaled into 0..1 (unless HDR), gamma, then the
    // fog; black below the horizon.
    Color DomeVertexColor(const float* p, const Color& fogColor, double fogDensity, double fogDistance) const;
    // Sky shader constants for this frame, or the processor colouring without a shader.
    void UpdateVertices(const Vector3& outputScale);
    // Angle between two directions in radians (both normalised, dot clamped to [-1, 1]).
    static double AngleBetween(const Vector3& a, const Vector3& b);
    // The fog the sky applies: colour, density (per world unit), distance (world units).
    void GetFog(Color& color, double& density, double& distance) const;
    // Display encoding of a linear colour, in place.
    void ApplyGamma(Vector3& color) const;
    // 1 / exponent of the current model's gamma.
    double GetGamma() const;
    // Exponent ApplyGamma raises channels to for the current model.
    double GetGammaExponent() const { return skyModel == 0 ? gammaExponentPreetham : gammaExponentHosekWilkie; }

    // Read-only model state for tests and peers.
    const PreethamModel& GetPreethamModel() const { return preetham; }
    const HosekWilkieModel& GetHosekWilkieModel() const { return hosekWilkie; }
    double GetTurbidity() const { return turbidity; }
    double GetSunZenithAngle() const { return sunZenithAngle; }
    double GetMoonZenithAngle() const { return moonZenithAngle; }
    double GetSunZenithLuminance() const { return zenithYs; }
    double GetMoonZenithLuminance() const { return zenithYm; }
    double GetDensityFactor() const { return densityFactor; }
    float GetTwilightBlend() const { return twilightBlend; }
    bool GetLightingChanged() const { return lightingChanged; }
    bool GetStarsDrawn() const { return starsDrawn; }

    // Dome geometry, for tests.
    int GetRows() const { return rows; }
    int GetColumns() const { return columns; }
    int GetIndexCount() const { return indexCount; }
    double GetSkyBoxSize() const { return skyBoxSize; }
    VertexBuffer* GetFaceVertexBuffer(int face) const { return (face >= 0 && face < 6) ? faces[face] : nullptr; }
    const float* GetFacePositions(int face) const { return (face >= 0 && face < 6) ? facePositions[face] : nullptr; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }

    // Sun, moon and light queries (SkySunMoon.cpp, SkyLight.cpp)
    //
    // Light of the sun and the moon (SkySunMoon.cpp). Both computations run from Update and return
    // at once while their inputs (turbidity, the body's direction, the moon's illuminated fraction,
    // the overcast state) are those of the last run; the viewer's altitude alone does not count, so
    // a change of altitude reaches the light with the next change of those inputs.

    // Sun light: direct and scattered CIE XYZ at `altitude` (world units) and at sea level, from
    // the solar spectrum through the clear-sky spectral model (Irradiance.h). With the apparent solar
    // altitude g (degrees, plus "solar-altitude-offset") above 1 the spectra are taken at the sun's
    // zenith angle and the scattered light is boosted toward the horizon by
    // 1 + (z / (pi/2))^(2^n) * "sunset-X/Y/Z-boost", n = "sunset-boost-exponent". At g of 1 or
    // less (twilight) the spectra are those of a zenith angle of 89 degrees and the scattered light
    // moves toward the twilight zenith luminance of the table (interpolated between whole degrees)
    // with the chromaticity "twilight-chromaticity-x/y", fully so from g = -2 down; the boosts are
    // then 1 + boost. Overcast and the "sun-transmission/scattered-scale(-hdr)" factors follow.
    // Sets the twilight blend (0 for g > 1, 1 for g < 0, 1 - g between) and the sun-above-horizon
    // flag. Below an altitude of 1000 the sea-level values are copies of the altitude ones.
    void ComputeSun(double altitude);
    // Moon light: the solar spectrum through the atmosphere at the moon's zenith angle, at
    // `altitude` and at sea level, times MoonLuminance; overcast and the
    // "moon-transmission/scattered-scale(-hdr)" factors as for the sun.
    void ComputeMoon(double altitude);
    // Factor of the solar spectrum that gives the moon's light: sunlight (1905) and earthshine
    // (0.095) reflected by the moon with the lunar phase law
    //     S(psi) = 1 - sin(psi/2) tan(psi/2) ln(1 / tan(psi/4))
    // (the disc-integrated Lommel-Seeliger law), at the elongation phi (0 new, pi full) for earthshine
    // and pi - phi for sunlight, over the squared distance in metres, times 683 / 3.14 lm/W and 0.001
    // (kcd/m2 per cd/m2); for the moon below the horizon times exp(1.1247 a), a its altitude in
    // degrees. 0 without ephemeris or before the ephemeris has a distance.
    double MoonLuminance() const;
    // Luminance of the moonless night sky in kcd/m2: light pollution plus starlight, zodiacal
    // light, airglow and the diffuse galactic and extragalactic light, times 683 / 3.14, the
    // density factor, 0.001 and "starlight-scale".
    double NightSkyLuminance() const;
    // Fills the twilight table: zenith luminance at whole solar altitudes from 5 down to -16
    // degrees (a clear-sky twilight table, cd/m2), each divided by pi and times
    // "twilight-scale" (double, 0.1).
    void InitTwilightZenithLuminanceLookup();
    // The table's value at a whole solar altitude in degrees; an altitude without entry gains one
    // of value 0 (and gives 0).
    double LookupTwilightZenithLuminance(int altitudeDegrees);

    // Drawing of sun and moon (SkySunMoon.cpp), called by Draw with its temporary camera; each sets
    // its own additive blending ("sun-moon-alpha-blend" for alpha blending). The sun: glow, glare
    // and disc at its direction on the box (geographic when `geocentric`), the disc coloured by the
    // transmitted light with "scatter-sun-color"; `forceDepth` draws at the far depth the dome
    // uses. Reads "sun-width-degrees" (required) and "glare-minimum-altitude" (0) each call.
    void DrawSun(bool geocentric, bool infraRed, const Vector3& outputScale, unsigned long milliseconds, Camera* camera,
                 const BillboardMatrix& billboardMatrix, bool forceDepth);
    // The moon: glow, glare and the disc of the current moon day (one of kMoonDays by elongation),
    // dimmed by daylight ("daylight-moon-dimming" with the sun up, fading to 1 at a solar altitude
    // of -20 degrees), oriented by ComputeMoonBillboard. `realCamera` is the host's camera (for the
    // orientation), `camera` the temporary one the billboards draw with. Reads
    // "moon-width-degrees" (required) each call.
    void DrawMoon(bool geocentric, const Vector3& outputScale, unsigned long milliseconds, Camera* realCamera,
                  Camera* camera, const BillboardMatrix& billboardMatrix, bool forceDepth);
    // Billboard orientation of the moon disc at `moonPosition` (world units on the box) so that its
    // lit limb faces the sun: columns (b, a, +-v) with v toward the viewer, a = l x v and
    // b = a x v, l from the sun toward the moon (reversed in the waning half); the last column and
    // row (0, 0, 0, 1). With "override-moon-billboard-angle" a rotation by "moon-billboard-angle"
    // (degrees) about the view axis instead.
    Matrix4 ComputeMoonBillboard(bool geocentric, const Vector3& moonPosition, Camera* camera);
    // Moon day 0 .. kMoonDays - 1 of an elongation in radians (0 new, pi full): floor of
    // elongation / 2 pi times kMoonDays; -1 (no disc) outside 0 .. 2 pi or for NaN.
    static int MoonDay(double elongation);
    // Alpha factor of the moon disc for a solar altitude in degrees: `dimming` with the sun up,
    // rising linearly to 1 at -20 degrees, 1 below.
    static double DaylightMoonDimming(double sunAltitudeDegrees, double dimming);

    // Colours (SkyLight.cpp). Linear RGB after gamma (ApplyGamma), alpha 1; 0..1 unless HDR.

    // Ambient sky light at the viewer's altitude and at sea level, as ComputeToneMappedSkyLight
    // left it.
    Color GetToneMappedSkyLight() const { return toneMappedSkyLight; }
    Color GetToneMappedSkyLightSeaLevel() const { return toneMappedSkyLightSeaLevel; }
    // Direct sunlight: sun direct XYZ times "sun-luminance-scale", tone mapped, CIE RGB.
    Color GetSunColor() const;
    // Direct light of sun and moon together (each times its luminance scale, tone mapped, added;
    // with "moon-monochromatic" the moon counts as grey of its luma), at the viewer's altitude or
    // at sea level.
    Color GetSunOrMoonColor() const;
    Color GetSunOrMoonColorSeaLevel() const;
    // Horizon-frame direction (world axes, not normalised) of the body whose direct light is the
    // stronger; (0, 1, 0) without ephemeris.
    Vector3 GetSunOrMoonPosition() const;
    // The ephemeris' geographic sun direction; (1, 0, 0) without ephemeris.
    Vector3 GetSunPositionGeographic() const;
    // The ephemeris' sun and moon directions in its three frames (not normalised). Without an
    // ephemeris: (0, 1, 0) for the horizon frame and (1, 0, 0) for the other two.
    Vector3 GetSunPosition() const;
    Vector3 GetMoonPosition() const;
    Vector3 GetSunPositionEquatorial() const;
    Vector3 GetMoonPositionEquatorial() const;
    Vector3 GetMoonPositionGeographic() const;
    // The body GetSunOrMoonPosition picks (the moon at equal light), in the equatorial or the
    // geographic frame; (0, 1, 0) without an ephemeris.
    Vector3 GetSunOrMoonPositionEquatorial() const;
    Vector3 GetSunOrMoonPositionGeographic() const;
    // Direct moonlight: moon direct XYZ times "moon-luminance-scale", tone mapped, CIE RGB, gamma;
    // grey of its luma with "moon-monochromatic".
    Color GetMoonColor() const;
    // Stores 1 / gamma as the current sky model's gamma exponent (GetGamma gives gamma back). A
    // gamma that is not a positive finite number is ignored.
    void SetGamma(double gamma);
    // Mean sky colour (Rec. 709) over "average-horizon-color-num-samples" directions (at least 2)
    // spread evenly across the field of view around `headingDegrees` (compass heading of the view
    // centre, degrees), at `pitchDegrees` above the box horizon. The field of view is
    // "average-horizon-color-fov" (radians) when it is 0 or more, else the camera's vertical one
    // when it has a projection, else the renderer's.
    Color GetAverageHorizonColor(double headingDegrees, double pitchDegrees, Camera* camera);
    // The same around the heading the camera looks at (0 without camera).
    Color GetAverageHorizonColorAtViewHeading(double pitchDegrees, Camera* camera);
    // Horizon colour of a fully overcast sky: a third of the sun's zenith luminance at the
    // chromaticity (0.31, 0.316).
    Color GetOvercastHorizonColor() const;
    // Sky colour (Rec. 709) behind a point in `direction` (any length) for clouds, with
    // `extraAngle` (radians) added to the zenith angle; below the horizon the elevation sine is
    // taken as 0.01. Black in infrared mode; the billboard fog colour while the last Draw had fog
    // or with "disable-per-cloud-fog"; otherwise fogged by GetFog (alpha then fog alpha + 1).
    Color SkyColorAt(const Vector3& direction, double extraAngle) const;
    // The scene's adaptation luminance for the context's LuminanceMapper (end of Update).
    void ComputeLogAvg();
    // Ambient light from the scattered sun and moon light plus the night sky: tone mapped, each
    // channel at most "max-skylight-luminance" (unless HDR), CIE RGB, grey of the green channel
    // with "force-monochrome-ambient" (end of Update).
    void ComputeToneMappedSkyLight();

    // XYZ to linear RGB, row vector times matrix: the CIE 1931 RGB primaries with equal-energy
    // white (sun, moon and ambient light) and the Rec. 709 primaries with D65 white (sky colours).
    static Vector3 XYZToCIERGB(const Vector3& xyz);
    static Vector3 XYZToRec709(const Vector3& xyz);
    // Unless HDR: all channels lifted by the most negative one, then divided by the largest when it
    // exceeds 1.
    static void ScaleVectorToUnitOrHDR(Vector3& v);
    // Compass heading in degrees of the camera's view direction (0 without camera).
    static double ViewHeadingDegrees(const Camera* camera);

private:
    // Under HDR times 0.001, else the context mapper's DurandMapperXYZ (cd/m2 to display units).
    void ToneMapXYZ(Vector3& xyz) const;
    // Sun- and moonlit sky in `direction` as CIE XYZ in cd/m2 (CombineSunAndMoon).
    Vector3 SkyXYZAt(const Vector3& direction, double extraAngle) const;
    Color ToneMappedSkyLightFrom(const Vector3& sunScatteredLight, const Vector3& moonScatteredLight) const;
    Color DirectLightColor(const Vector3& sunDirectLight, const Vector3& moonDirectLight) const;
    // The sun's light for the transmittance of `spectrum` at zenith angle `zenithAngle` (radians)
    // with cosine `cosZenith`, at `altitude`: direct and scattered XYZ.
    void SpectralLight(const SolarSpectrum& spectrum, double zenithAngle, double cosZenith, double altitude,
                       Vector3& direct, Vector3& scattered) const;

public:
    // End of the sun, moon and light queries

private:
    void BuildIndexBuffer();
    void BuildFaces();
    void CreateBillboards();
    void CreateGlares();
    void DestroyGlares();
    void DestroyDome();
    // Sets a constant by location where the renderer addresses constants so, else by name.
    static void SetConstant(Renderer* renderer, void* shader, int location, const char* name, const Vector4& value);
    static void SetConstant(Renderer* renderer, void* shader, int location, const char* name, const Matrix4& value);

public:
    // State. Public members are read and written by the sun, moon and light code and by tests.

    // links
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
    Ephemeris* ephemeris = nullptr;

    // dome
    VertexBuffer* faces[6] = {};
    float* facePositions[6] = {};  // undisplaced positions, three floats per vertex, world units
    IndexBuffer* indexBuffer = nullptr;
    int indexCount = 0;
    double skyBoxSize = 0;  // edge of the box, world units
    int rows = 0;
    int columns = 0;
    double halfSize = 0;
    double rowStep = 0;
    double halfRowStep = 0;
    double columnStep = 0;

    // conditions
    double turbidity = 2;
    bool overcast = false;
    double overcastAmount = 1;
    double overcastAmbientTransmission = 0.2;
    double overcastDirectTransmission = 0.2;
    double fogVolumeDistance = 0;  // world units; 0 none, negative full density
    Color hazeColor;
    double hazeDepth = 0;  // world units; 0 no haze
    double hazeDensity = 0;
    double lightPollution = 0;  // the conditions' light pollution, set each frame (see NightSkyLuminance)
    int skyModel = 1;           // 0 Preetham, 1 Hosek-Wilkie

    // model state
    PreethamModel preetham;                           // Perez coefficients, blocks Y, x, y
    HosekWilkieModel hosekWilkie;                     // coefficients and radiances of X, Y, Z
    double sunZenithAngle = 0;                        // radians
    double moonZenithAngle = 0;                       // radians
    double zenithxs = 0, zenithys = 0, zenithYs = 0;  // sun zenith chromaticity, luminance kcd/m2
    double zenithxm = 0, zenithym = 0, zenithYm = 0;  // moon zenith chromaticity, luminance kcd/m2
    PreethamNormalisers sunNormalisers;
    PreethamNormalisers moonNormalisers;

    // light: CIE XYZ with Y in cd/m2 (times 0.001 it is a zenith luminance in kcd/m2)
    Vector3 sunTransmitted, sunScattered, moonTransmitted, moonScattered;  // at the viewer's altitude
    Vector3 sunTransmittedSeaLevel, sunScatteredSeaLevel, moonTransmittedSeaLevel, moonScatteredSeaLevel;
    Color toneMappedSkyLight;
    Color toneMappedSkyLightSeaLevel;
    double densityFactor = 1;  // exp(-altitude / scale height), 0..1
    float twilightBlend = 0;   // 0 sun well up .. 1 below the horizon
    bool sunAboveHorizon = false;

    // caches
    double lastSunTurbidity = -1, lastSunDirectionY = -2;
    bool lastSunOvercast = false;
    double lastSunOvercastAmount = -1;
    double lastMoonTurbidity = -1, lastMoonZenithAngle = -1, lastMoonIllumination = -1;
    bool lastMoonOvercast = false;
    double lastMoonOvercastAmount = -1;
    double lastFogDistance = -1, lastFogDensity = -1;
    bool lightingChanged = false;
    double lastSunBillboardSize = -1, lastGlowBillboardSize = -1;

    // sun, moon
    void* sunTexture = nullptr;
    void* moonTextures[kMoonDays] = {};
    void* glowTexture = nullptr;
    Billboard* sunBillboard = nullptr;
    Billboard* moonBillboards[kMoonDays] = {};
    Billboard* sunGlowBillboard = nullptr;
    Billboard* moonGlowBillboard = nullptr;
    Glare* sunGlare = nullptr;
    Glare* moonGlare = nullptr;
    GlareManager* glareManager = nullptr;
    double sunWidthDegrees = 0;
    double moonWidthDegrees = 0;
    double sunAltitudeDegrees = 0;
    double sunAlpha = 1, moonAlpha = 1;

    // stars
    Stars* stars = nullptr;
    bool starsDrawn = false;

    // tone mapping
    TwilightTable twilightZenithLuminance;  // whole degrees of solar altitude to kcd/m2
    SolarSpectrum* sunSpectrum = nullptr;
    SolarSpectrum* moonSpectrum = nullptr;
    double gammaExponentPreetham = 0.45;
    double gammaExponentHosekWilkie = 0.45;
    double sunLuminanceScale = 0.5;
    double moonLuminanceScale = 0.5;

    // settings
    double maxSkylightLuminance = 1;
    float skyBoxYOffset = 0;  // world units
    bool disablePerCloudFog = false;
    double starlightScale = 1;
    double moonBrightness = 2;
    double moonBrightnessHDR = 2;
    bool skyBlendEnable = false;
    bool sunMoonAlphaBlend = false;
    bool enableSunGlow = true;
    bool enableMoonGlow = true;
    double sunGlowSize = 4;  // degrees
    double moonGlowSize = 4;
    double sunGlowIntensity = 0.2;
    double moonGlowIntensity = 0.5;
    double sunGlowSizeInfrared = 10;
    bool forceMonochromeAmbient = false;
    double daylightMoonDimming = 0.2;
    bool drawSunBelowHorizon = true;
    bool scatterSunColor = false;
    bool scatterMoonColor = false;
    bool enableRendererObjectNames = false;
    bool skySimpleShader = false;
    bool disableSunGlare = false;
    bool disableMoonGlare = false;
    double averageHorizonColorFov = -1;  // radians; negative: the camera's
    int averageHorizonColorNumSamples = 8;
    bool moonMonochromatic = false;

    // draw state
    bool infraRed = false;
    bool fogEnabled = false;
    double horizonOffset = 0;   // radians
    double boxOffsetAngle = 0;  // radians, atan2(sky-box-y-offset, half size)
};

}  // namespace Nimbara
