// A small cumulus cloud in a daytime sky, drawn by whole frames over the built OpenGL renderer
// library (llvmpipe) with the shipped resources: one mediocris cloud grown from the shipped
// settings, lit from the side by the sun, its voxels sorted, compiled into batches and drawn with
// the billboard program; it whitens the sky where it stands, and the picture matches its golden.
//
// The golden is tests/render/golden/opengl/cumulus-day.png; after a change that is meant to alter
// the picture (the cloud's growth, lighting or the billboard program), look at the written
// cumulus-day-actual.png and accept it with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir <build> -R CumulusPicture
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector3.h>

#include "billboards/BillboardRenderer.h"
#include "clouds/CumulusCloud.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "sky/Sky.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CumulusGL = NimbaraTest::CloudPictureTest;

// A clock that stands still: the puffs spin with the time the batches draw at, so the picture is
// only repeatable on a fixed clock.
class StillTimer : public Nimbara::MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 10000; }
};

class CumulusPicture : public CumulusGL
{
protected:
    void SetUp() override
    {
        CumulusGL::SetUp();
        if (atmosphere)
            atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    }

    // Mean of (red + green + blue) / 3 minus blue over the middle 17 x 17 pixels: near 0 for white
    // cloud, negative for blue sky (8-bit steps).
    double CentreWhiteness(const std::vector<uint8_t>& rgba) const
    {
        double sum = 0;
        int count = 0;
        for (int y = height / 2 - 8; y <= height / 2 + 8; ++y)
            for (int x = width / 2 - 8; x <= width / 2 + 8; ++x) {
                const uint8_t* p = PixelOf(rgba, x, y);
                sum += (p[0] + p[1] + p[2]) / 3.0 - p[2];
                ++count;
            }
        return sum / count;
    }

    // Outlives the atmosphere, which the fixture ends in TearDown.
    StillTimer timer;
};

TEST_F(CumulusPicture, ALitCumulusCloudWhitensTheSkyAndMatchesItsGolden)
{
    // The sun 40 degrees up in the east, to the right of the view, so the cloud is lit from the side.
    const double pi = 3.14159265358979323846;
    context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(40 * pi / 180, 90 * pi / 180);
    const std::vector<uint8_t> clear = Draw();
    // An empty mediocris layer 20 km square with its base at 1500 m, then one cloud 2 km wide and
    // deep and 1 km tall, 3.5 km ahead: about 20 to 35 degrees up, in the middle of the view.
    // The cloud's shape and puffs come from the process-wide generator, which the sky and the
    // layer set-up have drawn from before: a fixed seed makes them repeatable.
    atmosphere->GetRandomNumberGenerator()->SetSeed(1);
    Nimbara::CloudLayer* layer = AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, 20000, 1500, 1000, 0.0);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(
        layer->AddCloudAt(*atmosphere, Nimbara::Vector3(0, 0, -3500), Nimbara::Vector3(2000, 1000, 2000), context));
    ASSERT_EQ(layer->GetClouds(context).size(), 1u);
    auto* cloud = dynamic_cast<Nimbara::CumulusCloud*>(layer->GetClouds(context).front());
    ASSERT_NE(cloud, nullptr);

    const std::vector<uint8_t> picture = Draw();
    ASSERT_EQ(picture.size(), static_cast<size_t>(width) * height * 4);
    // The cloud was lit, compiled and drawn.
    EXPECT_FALSE(cloud->GetVisibleVoxels().empty());
    ASSERT_NE(cloud->GetQuadBatches(), nullptr);
    EXPECT_FALSE(cloud->GetQuadBatches()->GetBatches().empty());
    // White droplets over a blue sky.
    EXPECT_GT(CentreWhiteness(picture), CentreWhiteness(clear) + 5);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // transcendental functions of the sky, the phase function and the fog (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("cumulus-day", picture, {3, 0.01}), "");
}

}  // namespace
