/*
 * Builds the fixed scene that the gallery tests draw and measures the pictures they get back.
 * SetUp pins the clock, the place and the random seed so that a run can be repeated. SetLight
 * comes first in a test: it computes the light direction and camera axes that AddLayer and
 * PixelDirection read afterwards. Shoot then draws, and Keep either writes the picture or compares
 * it with its golden. The measuring methods find cloud by comparing a picture pixel by pixel with
 * the same view drawn without it, so both must come from the same camera and size.
 */
#include "SceneFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Location.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "sky/Sky.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace NimbaraTest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An empty variable counts as unset, so the gallery cannot end up writing to a path that starts at
// "/".
const char* GalleryFolder()
{
    const char* folder = std::getenv("NIMBARA_GALLERY_DIR");
    return folder && *folder ? folder : nullptr;
}

Nimbara::Location Place()
{
    Nimbara::Location place;
    place.SetLatitude(47);
    place.SetLongitude(8);
    return place;
}

Nimbara::LocalTime At(int hour, int minutes)
{
    Nimbara::LocalTime time;
    time.Set(2026, 6, 21, hour, minutes, 0.0, 1.0, true);
    return time;
}

double SunAltitudeDegrees(Nimbara::Ephemeris& ephemeris, const Nimbara::LocalTime& time)
{
    ephemeris.Update(time, Place(), true);
    const Nimbara::Vector3 sun = ephemeris.GetSunPositionHorizon();
    return std::asin(sun.y / sun.Length()) * 180 / kPi;
}

// The first minute of the morning at which the sun stands 5 degrees up, or the first of the
// evening at which it has sunk to 5 degrees.
Nimbara::LocalTime FiveDegreesUp(bool morning)
{
    // A separate ephemeris, so the search leaves the one the sky draws from untouched.
    Nimbara::Ephemeris ephemeris;
    for (int minute = 0; minute < 4 * 60; ++minute) {
        // The search covers four hours from 04:00 or from 19:00; minute 95 of the morning gives
        // total 335, which is 05:35.
        const int total = (morning ? 4 * 60 : 19 * 60) + minute;
        const Nimbara::LocalTime time = At(total / 60, total % 60);
        const double altitude = SunAltitudeDegrees(ephemeris, time);
        if (morning ? altitude >= 5 : altitude <= 5)
            return time;
    }
    return At(morning ? 6 : 21, 0);
}

}  // namespace

// These strings end up in golden file names ("cirrus" at noon is kept as "scene-cirrus-noon"), so
// changing one detaches its pictures from their goldens.
const char* LightName(SceneLight light)
{
    switch (light) {
    case SceneLight::Noon:
        return "noon";
    case SceneLight::Dusk:
        return "dusk";
    case SceneLight::Dawn:
        return "dawn";
    case SceneLight::Night:
        return "night";
    }
    return "";
}

// The base class is constructed before the members, so the picture size has to ask GalleryFolder
// again instead of reading `gallery`. The last test keeps a null pointer out of the std::string.
SceneTest::SceneTest()
    : LibraryAtmosphereTest(GalleryFolder() ? 1280 : 256, GalleryFolder() ? 720 : 144, ""),
      gallery(GalleryFolder() != nullptr), galleryFolder(GalleryFolder() ? GalleryFolder() : "")
{
}

void SceneTest::SetUp()
{
    LibraryAtmosphereTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the context is used.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NE(context->GetSky(), nullptr);
    atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    atmosphere->GetConditions()->SetLocation(Place());
    atmosphere->GetRandomNumberGenerator()->SetSeed(1);
    if (gallery)
        std::filesystem::create_directories(galleryFolder);
}

void SceneTest::TearDown()
{
    // The atmosphere reads the timer until it ends.
    LibraryAtmosphereTest::TearDown();
}

void SceneTest::SetLight(SceneLight light, double cameraHeight, bool awayFromTheLight)
{
    Nimbara::Ephemeris* ephemeris = context->GetSky()->GetEphemeris();
    // A night set earlier in the same test would otherwise leave its forced moon in place.
    ephemeris->ClearForcedMoon();
    ephemeris->ClearForcedMoonElongation();
    // At 8 degrees east the sun runs 32 minutes ahead of Greenwich, so it is highest near 11:28
    // universal time, 13:28 on the summer clock.
    Nimbara::LocalTime time = At(13, 28);
    if (light == SceneLight::Dusk || light == SceneLight::Dawn)
        time = FiveDegreesUp(light == SceneLight::Dawn);
    if (light == SceneLight::Night) {
        time = At(1, 30);
        ephemeris->ForceMoonPositionHoriz(30 * kPi / 180, kPi);
        ephemeris->ForceMoonElongation(kPi);
    }
    atmosphere->GetConditions()->SetTime(time);
    // The positions read next must already belong to the new time.
    ephemeris->Update(time, Place(), true);
    const Nimbara::Vector3 toward =
        light == SceneLight::Night ? ephemeris->GetMoonPositionHorizon() : ephemeris->GetSunPositionHorizon();
    lightDirection = toward * (1 / toward.Length());

    // Face the light's azimuth (or the opposite one), pitched up by the elevation.
    Nimbara::Vector3 level(lightDirection.x, 0, lightDirection.z);
    // Needs a light that is not straight overhead, where the level part would have no length to
    // divide by.
    level = level * ((awayFromTheLight ? -1 : 1) / level.Length());
    const double e = elevationDegrees * kPi / 180;
    forward = level * std::cos(e) + Nimbara::Vector3(0, std::sin(e), 0);
    // Facing south, (0, 0, 1) crossed with up gives (-1, 0, 0), which is west, the right-hand
    // side. Pitch shortens the product to cos(e), hence the scaling below.
    right = forward.Cross(Nimbara::Vector3(0, 1, 0));
    right = right * (1 / right.Length());
    up = right.Cross(forward);
    const Nimbara::Vector3 eye(0, cameraHeight, 0);
    // Written row by row with the translation in the fourth column; the third row is negated
    // because the camera looks along its negative z axis.
    const double view[16] = {right.x,    right.y,    right.z,    -right.Dot(eye),  up.x, up.y, up.z, -up.Dot(eye),
                             -forward.x, -forward.y, -forward.z, forward.Dot(eye), 0,    0,    0,    1};
    // Dividing by 360 instead of 180 halves the angle: 60 degrees gives 1 / tan(30), about 1.73.
    const double t = 1 / std::tan(fovDegrees * kPi / 360), aspect = static_cast<double>(width) / height;
    const double n = 1, f = 1e6;
    const double projection[16] = {t / aspect,           0, 0, 0,  0, t, 0, 0, 0, 0, -(f + n) / (f - n),
                                   -2 * f * n / (f - n), 0, 0, -1, 0};
    SetHostCamera(*atmosphere, Nimbara::Matrix4(view), Nimbara::Matrix4(projection));
}

// Call SetLight first. `ahead` is measured toward the light even when the camera faces away from
// it, so a negative value then puts the layer in front of the camera. A density of 0 is passed on
// as given; only a negative one means the shipped value.
Nimbara::CloudLayer* SceneTest::AddLayer(Nimbara::CloudTypes type, double size, double ahead, double base,
                                         double thickness, unsigned int seed, double density)
{
    Nimbara::Vector3 level(lightDirection.x, 0, lightDirection.z);
    level = level * (1 / level.Length());
    // Seeded before the layer is made, so its clouds do not depend on how many random numbers were
    // drawn earlier.
    atmosphere->GetRandomNumberGenerator()->SetSeed(seed);
    // The layer position is in world x and z, as the seeding places the clouds.
    return AddSquareCloudLayer(type, size, base, thickness,
                               density >= 0 ? std::optional<double>(density) : std::nullopt, ahead * level.x,
                               ahead * level.z);
}

std::vector<uint8_t> SceneTest::Shoot(int frames)
{
    return DrawFrames(frames);
}

std::string SceneTest::Keep(const std::string& name, const std::vector<uint8_t>& rgba, const GoldenTolerance& tolerance)
{
    // Gallery pictures are larger than the goldens, so no comparison is made and only a failed
    // write gives a reason.
    if (gallery) {
        const std::string path = galleryFolder + "/" + name + ".png";
        return WritePng(path, rgba, width, height) ? "" : "could not write " + path;
    }
    return CompareTargetWithGolden("scene-" + name, rgba, tolerance);
}

// The weights add up to 1, so white gives 255. They are applied to the stored 8-bit values as they
// are.
double SceneTest::Luminance(const uint8_t* p)
{
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

// Undoes the projection of SetLight, and so holds only for pictures taken since its last call. At
// 256 x 144, x = 0 has its centre at -0.996 of the half width, about 1.02 to the left for each
// unit forward.
Nimbara::Vector3 SceneTest::PixelDirection(int x, int y) const
{
    const double t = std::tan(fovDegrees * kPi / 360), aspect = static_cast<double>(width) / height;
    const double nx = (2 * (x + 0.5) / width - 1) * t * aspect;
    const double ny = (2 * (y + 0.5) / height - 1) * t;
    const Nimbara::Vector3 d = right * nx + up * ny + forward;
    return d * (1 / d.Length());
}

bool SceneTest::Differs(const uint8_t* picture, const uint8_t* sky)
{
    // Alpha is ignored; a channel 6 steps off still counts as sky, 7 as cloud.
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(picture[c]) - int(sky[c])) > 6)
            return true;
    return false;
}

SceneTest::CloudPixels SceneTest::Cloud(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky,
                                        double share) const
{
    CloudPixels cloud;
    std::vector<double> ratios;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = PixelOf(picture, x, y);
            const uint8_t* s = PixelOf(sky, x, y);
            if (!Differs(p, s))
                continue;
            // The floor of 1 avoids dividing by a black sky.
            ratios.push_back(Luminance(p) / std::max(1.0, Luminance(s)));
            cloud.top = std::max(cloud.top, y);
            // Rows count upward from the bottom. The -1 that stands for "none yet" would win every
            // minimum, so the first row found replaces it.
            cloud.bottom = cloud.bottom < 0 ? y : std::min(cloud.bottom, y);
        }
    cloud.count = static_cast<int>(ratios.size());
    if (!ratios.empty()) {
        // With 4000 cloud pixels and a share of 0.01 this picks index 40; under 100 pixels it
        // picks the darkest. The clamp keeps a share of 1 inside the list. Without cloud lowRatio
        // stays 0, which fails the callers' lower bounds.
        const size_t k = std::min(ratios.size() - 1, static_cast<size_t>(share * ratios.size()));
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(k), ratios.end());
        cloud.lowRatio = ratios[k];
    }
    return cloud;
}

double SceneTest::CloudLuminance(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, int y0,
                                 int y1) const
{
    double sum = 0;
    int count = 0;
    // Rows outside the picture are cut off, so a caller may pass the -1 of an empty CloudPixels.
    for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
        for (int x = 0; x < width; ++x)
            if (Differs(PixelOf(picture, x, y), PixelOf(sky, x, y))) {
                sum += Luminance(PixelOf(picture, x, y));
                ++count;
            }
    return count ? sum / count : 0;
}

int SceneTest::CloudWidth(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, int y) const
{
    int count = 0;
    for (int x = 0; x < width; ++x)
        count += Differs(PixelOf(picture, x, y), PixelOf(sky, x, y)) ? 1 : 0;
    return count;
}

int SceneTest::ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int steps) const
{
    int changed = 0;
    // Pictures of unequal size are compared only over their common length.
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > steps) {
                ++changed;
                // Counts a pixel once, however many of its channels differ.
                break;
            }
    return changed;
}

}  // namespace NimbaraTest
