// The world axes the public headers promise, seen from outside: with the default up and right
// vectors the library's local frame is x east, y up, z south, placed in the world as is by a
// right-handed atmosphere and with z turned round by a left-handed one. The noon sun of a northern
// summer shows where south is; a layer's position moves the layer along those same axes.
#include "FrameFixture.h"

#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include <cmath>

namespace NimbaraTest {
namespace {

using WorldAxesTest = FrameTest;

TEST_F(WorldAxesTest, SouthIsPlusZRightHandedAndMinusZLeftHandedForTheSunAndTheLayers)
{
    const std::string resources = Folder("x = 1\n");
    for (const bool rightHanded : {true, false}) {
        SCOPED_TRACE(rightHanded ? "right-handed" : "left-handed");
        const double south = rightHanded ? 1 : -1;  // world z of a point south of the camera
        Nimbara::Atmosphere subject;
        ASSERT_EQ(subject.Initialize(5, resources.c_str(), rightHanded, &log), 0);
        Nimbara::ThreadCameraStreamData* made = subject.GetDefaultThreadCameraStreamData();

        // Greenwich, 45 degrees north, at noon of the June solstice: the sun stands due south,
        // about 68 degrees up.
        Nimbara::Location place;
        place.SetLatitude(45);
        place.SetLongitude(0);
        subject.GetConditions()->SetLocation(place);
        Nimbara::LocalTime noon;
        noon.Set(2021, 6, 21, 12, 0, 0, 0, false);
        subject.GetConditions()->SetTime(noon);
        ASSERT_TRUE(subject.DrawSky(true, false, 0, true, false, true, nullptr, 0, 0));
        float x = 0, y = 0, z = 0;
        subject.GetSunOrMoonPosition(&x, &y, &z);
        EXPECT_NEAR(x, 0, 0.05);  // neither east nor west
        EXPECT_GT(y, 0.9);
        EXPECT_NEAR(z, south * std::cos(68.4 * 3.14159265 / 180), 0.02);

        // The first argument of a layer's position moves it east (+x), the second south.
        Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::STRATUS, &subject);
        ASSERT_NE(layer, nullptr);
        layer->SetBaseAltitude(1500, false, made);
        subject.GetConditions()->AddCloudLayer(layer);
        const struct {
            double first, second;
            Nimbara::Vector3 world;
        } moves[] = {{5000, 0, {5000, 0, 0}}, {0, 12000, {0, 0, south * 12000}}, {-300, -700, {-300, 0, south * -700}}};
        for (const auto& move : moves) {
            layer->SetLayerPosition(move.first, move.second, made);
            // The sort point of a finite layer lies on its centre, at the base below the camera.
            double wx = 0, wy = 0, wz = 0;
            layer->GetSortPosition(wx, wy, wz, made->GetCamera(), made);
            EXPECT_DOUBLE_EQ(wx, move.world.x);
            EXPECT_DOUBLE_EQ(wy, 1500);
            EXPECT_DOUBLE_EQ(wz, move.world.z);
        }
    }
}

}  // namespace
}  // namespace NimbaraTest
