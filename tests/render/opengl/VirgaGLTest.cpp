// A virga veil hanging in a daytime sky, drawn by a whole frame over the built OpenGL renderer
// library (llvmpipe) with the shipped resources (the built rain-shaft texture): the grey veil takes
// blue out of the sky where it hangs, and the picture matches its golden (regenerate with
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
    // A grey veil over a blue sky takes blue out of the upper picture.
    EXPECT_LT(UpperBlueness(veiled), UpperBlueness(clear) - 1);
    // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of the
    // transcendental functions of the sky (3 steps) on a few pixels.
    EXPECT_EQ(CompareTargetWithGolden("virga-day", veiled, {3, 0.01}), "");
}

}  // namespace
