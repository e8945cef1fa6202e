// Two contexts of one atmosphere drawing frames on two threads at once, with thread safety on, on
// the recording fake renderer: a cumulus layer grows and is drawn in both, rain falls in both, and
// the host moves the default context's camera while the other thread draws. Run under
// ThreadSanitizer by scripts/tsan (build-tsan/), where it must report no data race.
#include "FrameFixture.h"

#include <Nimbara/Configuration.h>

#include <Nimbara/CloudLayerFactory.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Nimbara::ThreadCameraStreamData;
using NimbaraFake::FakeRendererLog;

std::string ShippedConfig()
{
    std::ifstream in(std::string(NIMBARA_SOURCE_DIR) + "/Resources/Nimbara.config");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TwoThreadsTest : public NimbaraTest::FrameTest
{
};

TEST_F(TwoThreadsTest, TwoContextsDrawFramesOnTwoThreadsAtOnce)
{
    Start(ShippedConfig() + "\nenable-thread-safety = yes\n");
    FakeRendererLog otherLog;
    auto other = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
    ASSERT_EQ(other->InitializeRenderer(5, true, &otherLog, false, {}), 0);
    other->Initialize(atmosphere.get());

    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_MEDIOCRIS, atmosphere.get());
    ASSERT_NE(layer, nullptr);
    layer->SetBaseAltitude(1500, false, nullptr);
    layer->SetBaseWidth(3000);
    layer->SetBaseLength(3000);
    layer->SetThickness(400);
    layer->SetDensity(0.5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, nullptr));
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, other.get()));
    atmosphere->GetConditions()->AddCloudLayer(layer);
    atmosphere->GetConditions()->SetPrecipitation(1, 0.5, 0, 0, false);
    atmosphere->GetConditions()->SetPrecipitation(1, 0.5, 0, 0, false, other.get());

    constexpr int kFrames = 20;
    std::atomic<int> drawn{0};
    auto frames = [&](ThreadCameraStreamData* in, bool moveCamera) {
        for (int i = 0; i < kFrames; ++i) {
            if (moveCamera) {
                const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0 * i, -1000, 0, 1};
                atmosphere->SetCameraMatrix(view);
            }
            if (DrawSky(in) && DrawObjects(in))
                ++drawn;
        }
    };
    std::thread second(frames, other.get(), false);
    frames(context, true);
    second.join();
    EXPECT_EQ(drawn.load(), 2 * kFrames);
    // Each context's frames went to its own renderer context: two bracketed passes a frame, after
    // the context's set-up.
    EXPECT_GE(log.Count("PopAllState"), 2u * kFrames);
    EXPECT_GE(otherLog.Count("PopAllState"), 2u * kFrames);

    atmosphere->GetConditions()->RemoveAllCloudLayers(other.get(), false, true);
    other.reset();
}

}  // namespace
