// The Earth's atmosphere seen from high altitude: a glowing ring around the limb.
//
// The Atmosphere owns one, made and built in Atmosphere::Initialize, and draws it after the sky
// (except in infrared mode):
//
//     AtmosphereFromSpace* space = new AtmosphereFromSpace(atmosphere, context);
//     space->BuildGeometry();
//     // per frame, inside DrawSky:
//     space->Draw(sunGeographic, Vector3(), altitude, atmosphere, camera, context);
//     delete space;
//
// Model: the ring is the limb circle seen from the camera at P (Earth-centred world frame,
// world units). The sight lines tangent to a sphere of radius R touch it on a circle whose
// centre lies t = R^2/|P| from the Earth's centre towards the camera, with radius
// l = sqrt(R^2 - t^2). The ring is drawn in that circle's plane, from l outward through the
// atmosphere's height, with the exponential density exp(-h/H) of scale height H times the
// brightness, bluish ((0.5, 0.5, 1) x density) and additive. It fades in between one and two scale
// heights of altitude, and with the Earth's shadow on it darkens on the night side.
//
// It does not model scattering along the sight line or the planet's disc; it is a glow.
//
// Threads: drawn by the thread of the context it was made for.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Atmosphere;
class AtmosphereSegment;
class Camera;
class ThreadCameraStreamData;

class AtmosphereFromSpace : public MemObject
{
public:
    // Reads the settings (see the members); lengths in metres are scaled by Atmosphere::unitScale.
    AtmosphereFromSpace(Atmosphere* atmosphere, ThreadCameraStreamData* context);
    // Deletes every segment.
    virtual ~AtmosphereFromSpace();
    AtmosphereFromSpace(const AtmosphereFromSpace&) = delete;
    AtmosphereFromSpace& operator=(const AtmosphereFromSpace&) = delete;

    // Builds the ring: N segments, segment i over the angles [i, i + 1] x 2 pi / N. A lateral or
    // vertical resolution below 2, a segment count below 1, or a ring of more than 2^31 - 1
    // vertices (or segment of more indices) is refused with a message on standard error, and no
    // segment is built. Building again replaces the segments.
    void BuildGeometry();

    // Draws the ring for a camera (Earth-centred world frame) at `altitude` (world units above
    // sea level). `sunGeographic`: direction to the sun in the same frame (any length). `origin`
    // is not used. Draws nothing when "enable-atmosphere-from-space" is off, below one scale
    // height, or when the camera is not above the Earth's radius. Always true.
    bool Draw(const Vector3& sunGeographic, const Vector3& origin, double altitude, Atmosphere* atmosphere,
              Camera* camera, ThreadCameraStreamData* context);

    // Altitude fade: 0 at one scale height, rising linearly to 1 at two: 1 - (2H - a)/(2H - H).
    static float Fade(double altitude, double scaleHeight);

    // The ring's frame for a camera at `position` (Earth-centred, |position| > earthRadius):
    // columns right, up, forward (towards the Earth's centre) and the limb circle's centre, last
    // row (0, 0, 0, 1). `limbRadius` receives l. False (nothing set) when the camera is not above
    // the radius.
    static bool ComputeBillboard(const Vector3& position, double earthRadius, Matrix4& billboard, double& limbRadius);

    float GetEarthRadius() const { return earthRadius; }
    float GetScaleHeight() const { return scaleHeight; }
    float GetAtmosphereHeight() const { return atmosphereHeight; }
    float GetBrightness() const { return brightness; }
    float GetFadeDistance() const { return fadeDistance; }
    int GetLateralResolution() const { return lateralResolution; }
    int GetVerticalResolution() const { return verticalResolution; }
    int GetSegmentCount() const { return segmentCount; }
    bool GetShadowFromEarth() const { return shadowFromEarth; }
    const NbVector<AtmosphereSegment*>& GetSegments() const { return segments; }

private:
    void DeleteSegments();

    // Polar radius of the Earth, world units ("earth-radius-meters-polar", metres).
    float earthRadius = 6371000.0f;
    // Density scale height, world units ("atmosphere-scale-height-meters", metres).
    float scaleHeight = 8435.0f;
    // Height of the ring's outer edge above the surface, world units ("atmosphere-height", metres).
    float atmosphereHeight = 1000000.0f;
    // Scale of the glow ("atmosphere-brightness", dimensionless).
    float brightness = 3.0f;
    // Distance into the night side over which the glow fades out, world units
    // ("atmosphere-fade-distance", metres).
    float fadeDistance = 1000000.0f;
    // Vertices per row and rows per segment, and segments around the ring.
    int lateralResolution = 10;
    int verticalResolution = 10;
    int segmentCount = 20;
    NbVector<AtmosphereSegment*> segments;
    // Whether the night side of the ring darkens ("atmosphere-shadow-from-earth").
    bool shadowFromEarth = true;
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
