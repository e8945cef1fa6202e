// Two contexts of one atmosphere drawing frames on two threads at once over the built OpenGL
// renderer library on llvmpipe, each thread with its own current GL context, thread safety on: a
// cumulus layer and rain in both. Run under ThreadSanitizer by scripts/tsan (build-tsan/), where it
// must report no data race in the library or the renderer library.
#include "LibraryFrameFixture.h"
#include "TestMatrices.h"

#include <Nimbara/AtmosphericConditions.h>

#include "core/ThreadCameraStreamData.h"

#include <atomic>
#include <thread>

namespace {

using Nimbara::ThreadCameraStreamData;

class TwoThreadsGL : public NimbaraTest::LibraryAtmosphereTest
{
protected:
    TwoThreadsGL() : LibraryAtmosphereTest(64, 64, "enable-thread-safety = yes\n") {}
};

TEST_F(TwoThreadsGL, TwoContextsDrawFramesOnTwoThreadsAtOnce)
{
    ASSERT_NE(AddSquareCloudLayer(Nimbara::CUMULUS_MEDIOCRIS, 3000, 1500, 400, 0.5), nullptr);
    atmosphere->GetConditions()->SetPrecipitation(1, 0.5, 0, 0, false);
    LookNorthAndUp(10, 60);

    constexpr int kFrames = 5;
    std::atomic<int> drawn{0};
    std::atomic<bool> secondReady{false};
    std::string failure;
    auto draw = [&](ThreadCameraStreamData* in) {
        for (int i = 0; i < kFrames; ++i)
            if (atmosphere->DrawSky(true, false, 0, true, true, true, nullptr, 0, 0, in) &&
                atmosphere->DrawObjects(true, true, true, 0, false, nullptr, true, false, true, false, in))
                ++drawn;
    };
    std::thread second([&] {
        std::string reason;
        auto gl = NimbaraTest::EglContext::Create({}, &reason);
        if (!gl || !gl->MakeCurrent()) {
            failure = "no second GL context: " + reason;
            secondReady = true;
            return;
        }
        auto other = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
        if (other->InitializeRenderer(5, true, nullptr, false, {}) != 0) {
            failure = "the second context's renderer did not start";
            secondReady = true;
            return;
        }
        other->Initialize(atmosphere.get());
        secondReady = true;
        draw(other.get());
        atmosphere->GetConditions()->RemoveAllCloudLayers(other.get(), false, true);
        other.reset();
        gl->ReleaseCurrent();
    });
    // Both contexts draw at once only once the second one is set up (context creation is not
    // meant to run beside drawing).
    while (!secondReady)
        std::this_thread::yield();
    draw(context);
    second.join();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(drawn.load(), 2 * kFrames);
    ReadTarget();
}

}  // namespace
