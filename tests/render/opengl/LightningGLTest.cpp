// A lightning bolt discharging at night, drawn by a whole frame over the built OpenGL renderer
// library (llvmpipe) with the shipped resources: the bolt's lines light up the dark sky only while
// it strikes, and the picture matches its golden (regenerate with NIMBARA_ACCEPT_GOLDENS=1, see
// GoldenImage.h).
#include "CloudEffectLayer.h"
#include "LibraryFrameFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "sky/Sky.h"
#include "weather/Lightning.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Nimbara::Atmosphere;
using Nimbara::Vector3;

using NimbaraTest::StillTimer;

// A fire-and-forget layer whose one cloud carries one bolt; the layer visits and draws the bolt in
// each pass as a thunderhead would.
class BoltLayer : public NimbaraTest::CloudEffectLayer<Nimbara::Lightning>
{
public:
    using CloudEffectLayer::CloudEffectLayer;
    bool Draw(int pass, const Vector3*, const Nimbara::Color*, bool, bool, unsigned long, const Nimbara::Sky*, bool,
              Atmosphere* atmosphere, Nimbara::Camera*, Nimbara::Camera*, Nimbara::CameraPosition*, bool,
              Nimbara::ThreadCameraStreamData* context) override
    {
        if (effect && atmosphere) {
            effect->Visit(pass, *atmosphere, context);
            effect->Draw(pass, *atmosphere, context);
        }
        return true;
    }
    int GetLightningDischargeMode() override { return 2; }
};

class LightningGL : public NimbaraTest::LibraryAtmosphereTest
{
protected:
    LightningGL() : LibraryAtmosphereTest(64, 64, "do-refraction = false\n") {}
    void SetUp() override
    {
        LibraryAtmosphereTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(context->GetSky(), nullptr);
        const double pi = 3.14159265358979323846;
        // Night: the sun and the moon far below the horizon.
        context->GetSky()->GetEphemeris()->ForceSunPositionHoriz(-40 * pi / 180, 0);
        context->GetSky()->GetEphemeris()->ForceMoonPositionHoriz(-60 * pi / 180, 0);
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);

        // A bolt 3 km north of the camera, hanging from 1500 m to about 100 m.
        layer = new BoltLayer(atmosphere.get());
        layer->cloud = std::make_unique<NimbaraTest::TestCloud>(layer, 0.5, 1000, 1000, 1000);
        layer->cloud->SetWorldPosition(Vector3(0, 1500, -3000));
        Nimbara::DefaultRandomNumberGenerator random;
        random.SetSeed(3);
        layer->effect =
            std::make_unique<Nimbara::Lightning>(layer->cloud.get(), 1400, Vector3(0, 0, 0), &random, context);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        LookNorthAndUp(10, 70);
    }
    void TearDown() override
    {
        if (atmosphere)
            atmosphere->GetConditions()->SetMillisecondTimer(nullptr);
        LibraryAtmosphereTest::TearDown();
    }

    // Pixels whose blue channel is brighter in `after` than in `before` by more than 40 of 255.
    static int Brightened(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
    {
        int n = 0;
        for (size_t i = 0; i + 3 < before.size() && i + 3 < after.size(); i += 4)
            n += after[i + 2] > before[i + 2] + 40 ? 1 : 0;
        return n;
    }

    StillTimer timer;
    BoltLayer* layer = nullptr;  // owned by the conditions
};

TEST_F(LightningGL, ABoltLightsTheNightOnlyWhileItStrikesAndMatchesItsGolden)
{
    // Fire and forget: without a forced strike the bolt stays dark.
    const std::vector<uint8_t> idle = DrawFrames(2);
    ASSERT_FALSE(layer->effect->IsStriking());
    EXPECT_EQ(Brightened(idle, DrawFrames(1)), 0);

    layer->effect->ForceStrike(*atmosphere, true);
    const std::vector<uint8_t> strike = DrawFrames(2);
    ASSERT_TRUE(layer->effect->IsStriking());
    ASSERT_EQ(strike.size(), static_cast<size_t>(width) * height * 4);
    // A thin vertical bolt of glow and core lines: some tens of pixels of a 64 x 64 target.
    const int lit = Brightened(idle, strike);
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, 64 * 64 / 4);
    // llvmpipe rasterises lines the same way everywhere; the tolerance absorbs the last bits of
    // the night sky's transcendental functions (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("lightning-night", strike, {3, 0.01}), "");
}

}  // namespace
