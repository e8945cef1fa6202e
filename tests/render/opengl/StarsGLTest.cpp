// The star field drawn for real: the built star program ("Shaders/Stars.cg" from the built resource
// folder) through the built OpenGL renderer library on llvmpipe, compared with golden images: the
// stars and planets alone over black (glares off: they are the glare code's to test), and a whole
// Atmosphere frame of the night sky, the sky drawing its dome and then the stars.
//
// Regenerate the goldens after a look at the images:
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir build -R OpenGLStarsTests
#include "LibraryFrameFixture.h"
#include "TestMatrices.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Configuration.h>

#include "core/Camera.h"
#include "sky/Sky.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "shaders/StarShader.h"
#include "sky/Stars.h"

#include "renderer/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <string>

namespace {

const double kPi = 3.14159265358979323846;

using NimbaraTest::Perspective;
using NimbaraTest::RotationX;
using NimbaraTest::RotationY;

// The sum of all channels of the pixels with a channel above `floor`.
double Light(const std::vector<uint8_t>& rgba, int floor)
{
    double sum = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] > floor || rgba[i + 1] > floor || rgba[i + 2] > floor)
            sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum;
}

class StarsGL : public NimbaraTest::LibraryFrameTest
{
protected:
    StarsGL() : LibraryFrameTest(256, 160) {}
};

TEST_F(StarsGL, NightSkyOverLondonMatchesItsGolden)
{
    UseResourceFolder(NIMBARA_RESOURCE_DIR);
    std::unique_ptr<Nimbara::ThreadCameraStreamData> library = MakeLibraryContext(
        {{"disable-star-glare", "true"}, {"minimum-star-glare-magnitude", "1"}, {"star-point-size", "2"}});
    ASSERT_NE(library, nullptr);
    Nimbara::ThreadCameraStreamData& context = *library;
    {
        ASSERT_NE(context.GetStarShader()->GetShader(), nullptr) << "Shaders/Stars.cg did not build";

        // London, 20 July 2020, 23:00 UT: Jupiter and Saturn low in the south over Sagittarius,
        // Antares to their right, Altair above.
        Nimbara::Ephemeris ephemeris;
        Nimbara::LocalTime time;
        time.Set(2020, 7, 20, 23, 0, 0, 0, false);
        Nimbara::Location place;
        place.SetLatitude(51.5);
        place.SetLongitude(0);
        ephemeris.Update(time, place, true);

        // World axes x east, y up, z south; look south (turn half round about y), 25 degrees up.
        Nimbara::Camera* camera = context.GetCamera();
        camera->SetModelviewMatrix(RotationX(-25 * kPi / 180) * RotationY(kPi));
        camera->SetProjectionMatrix(HostProjection(Perspective(60 * kPi / 180, 256.0 / 160.0, 1, 1000)));

        // The stars go before the renderer context ends (their buffers belong to it).
        auto stars = std::make_unique<Nimbara::Stars>(&ephemeris, nullptr, false, nullptr, &context);
        ClearTarget(0, 0, 0);
        context.GetRenderer()->EnableDepthReads(false);
        const Nimbara::Vector3 outputScale(1, 1, 1);
        ASSERT_TRUE(stars->Draw(Nimbara::Color(1, 1, 1, 1), 0, 1e20, false, 0, &outputScale, 0, camera, nullptr,
                                &context, false));

        // Points are rasterised by llvmpipe the same way on every machine; the tolerance only
        // absorbs rounding of the blended colours (4 steps) on a handful of pixels.
        EXPECT_EQ(CompareTargetWithGolden("stars-night-sky", ReadTarget(), {4, 0.002}), "");
        stars.reset();
        context.ReleaseShaders();
    }
}

TEST_F(StarsGL, WholeNightFrameWithTheDomeMatchesItsGolden)
{
    std::vector<uint8_t> withStars, withoutStars;
    for (bool stars : {true, false}) {
        Nimbara::Atmosphere atmosphere;
        ASSERT_EQ(InitializeAtmosphere(atmosphere, NIMBARA_RESOURCE_DIR), 0);
        Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
        Nimbara::Sky* sky = context ? context->GetSky() : nullptr;
        ASSERT_NE(sky, nullptr);
        // The same night as above; the sun and the moon held far below the horizon, so the sky is
        // dark enough for the stars whatever the season.
        Nimbara::LocalTime time;
        time.Set(2020, 7, 20, 23, 0, 0, 0, false);
        Nimbara::Location place;
        place.SetLatitude(51.5);
        place.SetLongitude(0);
        atmosphere.GetConditions()->SetTime(time);
        atmosphere.GetConditions()->SetLocation(place);
        sky->GetEphemeris()->ForceSunPositionHoriz(-40 * kPi / 180, 0);
        sky->GetEphemeris()->ForceMoonPositionHoriz(-60 * kPi / 180, 0);

        SetHostCamera(atmosphere, RotationX(-25 * kPi / 180) * RotationY(kPi),
                      Perspective(60 * kPi / 180, 256.0 / 160.0, 1, 1e6));
        for (int frame = 0; frame < 2; ++frame) {
            ClearTarget(1, 0, 1);  // magenta shows wherever the dome left a hole
            EXPECT_TRUE(atmosphere.DrawSky(true, false, 0, stars, true, true, nullptr, 0, 0));
        }
        (stars ? withStars : withoutStars) = ReadTarget();
        EXPECT_EQ(sky->GetStarsDrawn(), true) << "the sky was not dark enough for stars";
    }
    // The stars add light over the dark dome.
    EXPECT_GT(Light(withStars, 40), Light(withoutStars, 40) + 1000);
    // As above: the dome's gradient and the points rasterise alike everywhere; 4 steps on 0.5 % of
    // the pixels absorb the rounding of the blended, gamma-encoded colours.
    EXPECT_EQ(CompareTargetWithGolden("stars-night-frame", withStars, {4, 0.005}), "");
}

}  // namespace
