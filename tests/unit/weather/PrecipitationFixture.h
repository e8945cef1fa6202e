// The frame fixture the precipitation tests share: an atmosphere on the recording fake renderer
// with its camera at the origin, and a look-up of the recorded calls.
#pragma once

#include "../clouds/CameraPlacement.h"
#include "../frame/FrameFixture.h"

#include "core/Camera.h"
#include "weather/Precipitation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NimbaraTest {

class PrecipitationTest : public FrameTest
{
protected:
    // `plain`: the fake reports no instancing, so the effects draw particle by particle.
    void StartWith(const std::string& config, bool plain)
    {
        if (plain)
            log.failing.insert("HasInstancing");
        Start("x = 1\n" + config);
        camera = context->GetCamera();
        PlaceCameraAt(*camera, Nimbara::Vector3(0, 0, 0));
    }

    // The calls of `name` from index `from` on.
    std::vector<const NimbaraFake::FakeCall*> CallsOf(const std::string& name, size_t from)
    {
        std::vector<const NimbaraFake::FakeCall*> found;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == name)
                found.push_back(&log.calls[i]);
        return found;
    }

    // An effect records no renderer call before its first intensity nor at intensity 0.
    void ExpectNothingDrawnWithoutIntensity(Nimbara::Precipitation& effect)
    {
        const float white[4] = {1, 1, 1, 1};
        const size_t from = log.calls.size();
        effect.Render(0.02, white, camera);
        effect.SetIntensity(0);
        effect.Render(0.02, white, camera);
        EXPECT_EQ(log.calls.size(), from);
    }

    // The streaks' camera motion of rain or sleet: the camera starts far from the origin and moves
    // 1 unit along x per 0.02 s frame. Ten velocities need eleven frames, and none is taken from the
    // origin; then the motion over one frame is -1 along x.
    template <typename Effect> void ExpectCameraMotionFromTheFirstPlace(Effect& effect)
    {
        const float white[4] = {1, 1, 1, 1};
        for (int frame = 0; frame < 11; ++frame) {
            PlaceCameraAt(*camera, Nimbara::Vector3(5000 + frame, 0, 0));
            effect.Render(0.02, white, camera);
            if (frame < 10) {
                EXPECT_EQ(effect.GetCameraMotion().Length(), 0) << frame;
            }
        }
        EXPECT_NEAR(effect.GetCameraMotion().x, -1, 1e-9);
        EXPECT_NEAR(effect.GetCameraMotion().y, 0, 1e-9);
        EXPECT_EQ(effect.GetLastCameraPosition().x, 5010);
    }

    Nimbara::Camera* camera = nullptr;
};

}  // namespace NimbaraTest
