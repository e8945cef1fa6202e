// A stratocumulus particle deck seen from below in a daytime sky, drawn by a whole frame over the
// built OpenGL renderer library (llvmpipe) with the shipped resources and coverage image: the puffs
// go through the billboard program in quad batches, they take the blue out of the sky above the
// camera, a second view of the same scene replays the compiled quads to the same picture, and the
// picture matches its golden (regenerate with NIMBARA_ACCEPT_GOLDENS=1, see GoldenImage.h).
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "core/ThreadCameraStreamData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using StratocumulusParticleGL = NimbaraTest::CloudPictureTest;

// The largest difference of any channel between two images of the same size, 8-bit steps.
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}

TEST_F(StratocumulusParticleGL, ADeckOfPuffsSeenFromBelowGreysTheSkyAndMatchesItsGolden)
{
    const std::vector<uint8_t> clear = Draw();
    // A finite deck 60 km square from 1500 to 1800 m, centred on the camera: 60 x 60 cells of
    // 1 km in 36 particle clouds.
    // The deck's clouds come from the process-wide generator, which the sky and the context's
    // precipitation have drawn from before: a fixed seed makes them repeatable.
    atmosphere->GetRandomNumberGenerator()->SetSeed(1);
    ASSERT_NE(AddSquareCloudLayer(Nimbara::STRATOCUMULUS_PARTICLE, 60000, 1500, 300, 0.6), nullptr);
    const std::vector<uint8_t> deck = Draw();
    ASSERT_EQ(deck.size(), static_cast<size_t>(width) * height * 4);
    EXPECT_LT(UpperBlueness(deck), UpperBlueness(clear) - 5);
    // The same view again draws the quads compiled by the frames before: the same picture.
    EXPECT_LE(LargestDifference(Draw(), deck), 1);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // sky's transcendental functions and of the puff lighting (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("stratocumulus-particles-below", deck, {3, 0.01}), "");
}

}  // namespace
