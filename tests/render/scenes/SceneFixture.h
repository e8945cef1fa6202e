// The scene of the gallery: what a new host program sees with the shipped configuration. The place
// is 47 N 8 E, the date 21 June 2026 (central European summer time), the camera stands 2 m above
// the ground and looks toward the sun (the full moon at night) 8 degrees up with a 60-degree
// vertical view; the layers are made by the layer factory and seeded from a fixed seed, the clock
// stands still.
//
// The pictures are 256 x 144 and compared with the goldens "scene-<name>.png" of
// tests/render/golden/opengl/. With NIMBARA_GALLERY_DIR set the same scenes are drawn at
// 1280 x 720 and written as <name>.png into that folder instead (scripts/gallery does so).
#pragma once

#include "LibraryFrameFixture.h"

#include <Nimbara/CloudLayer.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/Vector3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace NimbaraTest {

// The three lights of the gallery: the sun at its highest (13:28, about 66 degrees up), the sun 5
// degrees up in the evening (or the morning), and the night at 01:30 under a full moon held 30
// degrees up in the south.
enum class SceneLight { Noon, Dusk, Dawn, Night };

// Names the light in picture names: "noon", "dusk", "dawn", "night".
const char* LightName(SceneLight light);

class SceneTest : public LibraryAtmosphereTest
{
protected:
    SceneTest();
    void SetUp() override;
    void TearDown() override;

    // Sets the clock and the sky for the light; the camera then faces the sun or the moon from
    // `cameraHeight` metres, or with `awayFromTheLight` the opposite way.
    void SetLight(SceneLight light, double cameraHeight = 2, bool awayFromTheLight = false);
    // A layer of the factory, `size` metres square, centred `ahead` metres toward the light, its
    // base at `base` metres and `thickness` thick, seeded from `seed`; density as shipped unless
    // given. Null (and a failed test) when it cannot be made.
    Nimbara::CloudLayer* AddLayer(Nimbara::CloudTypes type, double size, double ahead, double base, double thickness,
                                  unsigned int seed, double density = -1);
    // Draws `frames` frames of the current scene and returns the last.
    std::vector<uint8_t> Shoot(int frames = 2);
    // In the gallery: writes the picture as <name>.png into the gallery folder. Otherwise compares
    // it with the golden "scene-<name>" within the tolerance and returns the reason of a mismatch.
    std::string Keep(const std::string& name, const std::vector<uint8_t>& rgba, const GoldenTolerance& tolerance);

    // Rec. 709 luminance of a pixel, 0 .. 255.
    static double Luminance(const uint8_t* p);
    // The unit world direction through the centre of pixel (x, y from the lower left).
    Nimbara::Vector3 PixelDirection(int x, int y) const;
    // Whether a pixel of `picture` belongs to something drawn over `sky`, the same scene without
    // it: some channel differs by more than 6 steps.
    static bool Differs(const uint8_t* picture, const uint8_t* sky);

    // Pixels of the picture over the sky: count, and the luminance ratio picture / sky at the same
    // pixel below which `share` of them lie.
    struct CloudPixels {
        int count = 0;
        double lowRatio = 0;
        int top = -1;     // highest row holding cloud
        int bottom = -1;  // lowest row holding cloud
    };
    CloudPixels Cloud(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, double share) const;
    // Mean luminance of the cloud pixels in rows y0 .. y1 (inclusive); 0 when none.
    double CloudLuminance(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, int y0, int y1) const;
    // Number of columns holding cloud in row y.
    int CloudWidth(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, int y) const;
    // Pixels whose channels differ anywhere by more than `steps`.
    int ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int steps) const;

    Nimbara::Vector3 lightDirection;  // toward the sun or the moon, world axes (x east, y up, z south)
    Nimbara::Vector3 right, up, forward;
    double fovDegrees = 60;
    double elevationDegrees = 8;
    bool gallery = false;

private:
    class StillTimer : public Nimbara::MillisecondTimer
    {
    public:
        unsigned int GetMilliseconds() const override { return 10000; }
    };
    StillTimer timer;
    std::string galleryFolder;
};

}  // namespace NimbaraTest
