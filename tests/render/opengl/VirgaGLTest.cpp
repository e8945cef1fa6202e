// A virga veil hanging in a daytime sky, drawn by a whole frame over the built OpenGL renderer
// library (llvmpipe) with the shipped resources (the built rain-shaft texture): the grey veil takes
// blue out of the sky where it hangs, thins out toward its sides, and the picture matches its
// golden (regenerate with
// NIMBARA_ACCEPT_GOLDENS=1, see GoldenImage.h).
#include "CloudEffectLayer.h"
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "weather/Virga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Nimbara::Atmosphere;
using Nimbara::Vector3;

using NimbaraTest::StillTimer;

// A layer whose one cloud carries one veil; the layer colours and draws the veil in each pass as a
// thunderhead would.
class VeilLayer : public NimbaraTest::CloudEffectLayer<Nimbara::Virga>
{
public:
    using CloudEffectLayer::CloudEffectLayer;
    bool Draw(int pass, const Vector3*, const Nimbara::Color*, bool, bool, unsigned long, const Nimbara::Sky*, bool,
              Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, Nimbara::CameraPosition*, bool,
              Nimbara::ThreadCameraStreamData* context) override
    {
        if (effect && context && context->GetCamera()) {
            effect->SetColor(Nimbara::Color(0.9f, 0.9f, 0.9f, 1), context->GetCamera()->GetWorldPosition(), context);
            effect->Draw(pass, context);
        }
        return true;
    }
};

class VirgaGL : public NimbaraTest::CloudPictureTest
{
protected:
    void SetUp() override
    {
        CloudPictureTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
    }
    void TearDown() override
    {
        if (atmosphere)
            atmosphere->GetConditions()->SetMillisecondTimer(nullptr);
        CloudPictureTest::TearDown();
    }

    StillTimer timer;
};

TEST_F(VirgaGL, AVeilGreysTheDaytimeSkyAndMatchesItsGolden)
{
    const std::vector<uint8_t> clear = Draw();

    // The veil's drift phase comes from the generator: a fixed seed puts it at one place.
    atmosphere->GetRandomNumberGenerator()->SetSeed(11);
    // A veil 1500 m wide and 3000 m tall, 3 km north of the camera, centred 1500 m up.
    auto* layer = new VeilLayer(atmosphere.get());
    layer->cloud = std::make_unique<NimbaraTest::TestCloud>(layer, 0.5, 1500, 1500, 1500);
    layer->cloud->SetWorldPosition(Vector3(0, 1500, -3000));
    layer->effect =
        std::make_unique<Nimbara::Virga>(layer->cloud.get(), 1500, 3000, Vector3(0, 0, 0), atmosphere.get(), context);
    ASSERT_NE(layer->effect->GetTexture(), nullptr) << "the built rain-shaft texture";
    atmosphere->GetConditions()->AddCloudLayer(layer);

    const std::vector<uint8_t> veiled = Draw();
    ASSERT_EQ(veiled.size(), static_cast<size_t>(width) * height * 4);
    // A grey veil over a blue sky takes blue out of the upper picture (it covers a part of it,
    // thinning toward its sides: about 0.9 steps over the whole upper half).
    EXPECT_LT(UpperBlueness(veiled), UpperBlueness(clear) - 0.5);

    // Across the row it covers most, the veil is densest in its middle and thins out toward both
    // sides instead of ending in a hard edge; nowhere does it darken the sky toward black.
    auto change = [&](int x, int y) {
        const uint8_t* a = PixelOf(veiled, x, y);
        const uint8_t* b = PixelOf(clear, x, y);
        return std::abs(int(a[0]) - b[0]) + std::abs(int(a[1]) - b[1]) + std::abs(int(a[2]) - b[2]);
    };
    auto luminance = [](const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; };
    int row = 0, widest = 0;
    for (int y = 0; y < height; ++y) {
        int covered = 0;
        for (int x = 0; x < width; ++x) {
            covered += change(x, y) > 6 ? 1 : 0;
            EXPECT_GE(luminance(PixelOf(veiled, x, y)), 0.6 * luminance(PixelOf(clear, x, y))) << x << ", " << y;
        }
        if (covered > widest) {
            widest = covered;
            row = y;
        }
    }
    int left = width, right = -1;
    for (int x = 0; x < width; ++x)
        if (change(x, row) > 6) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    ASSERT_GE(right - left, 6) << "the veil is not seen";
    const int sixth = (right - left + 1) / 6;
    auto mean = [&](int x0, int x1) {
        double sum = 0;
        for (int x = x0; x <= x1; ++x)
            sum += change(x, row);
        return sum / (x1 - x0 + 1);
    };
    const double middle = mean(left + 2 * sixth, right - 2 * sixth);
    EXPECT_GT(middle, 2 * mean(left, left + sixth - 1)) << "left side";
    EXPECT_GT(middle, 2 * mean(right - sixth + 1, right)) << "right side";
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // transcendental functions of the sky (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("virga-day", veiled, {3, 0.01}), "");
}

}  // namespace
