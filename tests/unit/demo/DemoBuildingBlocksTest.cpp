// The building blocks the example programs share: layer names, the command line, the key actions,
// the layer list and its stepping, the precipitation cycle, the time shift and the screenshot
// cadence, on atmospheres over the recording fake renderer.
#include "CloudTypeName.h"
#include "DemoAutoTest.h"
#include "DemoCloudLayers.h"
#include "DemoFog.h"
#include "DemoInput.h"
#include "DemoLayerChecks.h"
#include "DemoScene.h"

#include "FrameFixture.h"
#include "weather/PrecipitationManager.h"

#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using NimbaraDemo::DemoAutoTest;
using NimbaraDemo::DemoCloudLayers;
using NimbaraDemo::DemoInput;
using NimbaraDemo::DemoVariant;

TEST(DemoCloudTypeName, NamesEveryTypeAndUnknownOtherwise)
{
    // Types 5 and 6 share a name, so a name does not identify a type. Type 1 is a gap inside the
    // range, while 12 and -1 lie just outside it.
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {0, "CirroCumulusCloudLayer"},
        {1, "UNKNOWN"},
        {2, "CirrusCloudLayer"},
        {3, "StratusCloudLayer"},
        {4, "CumulusMediocrisCloudLayer"},
        {5, "CumulusCongestusCloudLayer"},
        {6, "CumulusCongestusCloudLayer"},
        {7, "CumulonimbusCloudLayer"},
        {8, "StratocumulusCloudLayer"},
        {9, "StratocumulusParticleCloudLayer"},
        {10, "ToweringCumulusCloudLayer"},
        {11, "SANDSTORM(CumulusCongestusCloudLayer)"},
        {12, "UNKNOWN"},
        {-1, "UNKNOWN"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(NimbaraDemo::CloudTypeName(c.type), c.name) << c.type;
}

TEST(DemoCommandLine, OnlyAFirstAutoTestArgumentStartsTheTest)
{
    // The golden flag counts only directly after -autoTest and as the last argument: one more word
    // behind it turns it off but leaves the test on. Anything else in first place, even a
    // different case, starts the normal program.
    const struct {
        std::vector<const char*> arguments;
        bool autoTest;
        bool golden;
    } cases[] = {
        {{"demo"}, false, false},
        {{"demo", "-autoTest"}, true, false},
        {{"demo", "-autoTest", "-autoTestSavingGoldenImages"}, true, true},
        {{"demo", "-autoTest", "-autoTestSavingGoldenImages", "x"}, true, false},
        {{"demo", "-autoTest", "x"}, true, false},
        {{"demo", "x", "-autoTestSavingGoldenImages"}, false, false},
        {{"demo", "-autoTestSavingGoldenImages", "-autoTest"}, false, false},
        {{"demo", "-autotest"}, false, false},
    };
    for (const auto& c : cases) {
        const NimbaraDemo::DemoOptions options =
            NimbaraDemo::ParseDemoCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
        // The first case has no second argument, so the size is checked before indexing.
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "(none)");
        EXPECT_EQ(options.autoTest, c.autoTest);
        EXPECT_EQ(options.savingGoldenImages, c.golden);
        // An automatic test has its own window size and a wind factor of 0, which a stray golden
        // flag alone must not bring in.
        EXPECT_EQ(options.windowWidth, c.autoTest ? 1424 : 800);
        EXPECT_EQ(options.windowHeight, c.autoTest ? 704 : 600);
        EXPECT_EQ(options.windFactor, c.autoTest ? 0.0f : 1.0f);
    }
}

TEST(DemoKeys, LettersAndArrowsMoveTheCamera)
{
    EXPECT_EQ(NimbaraDemo::CharacterToAction('F'), NimbaraDemo::kNoAction);
    EXPECT_EQ(NimbaraDemo::CharacterToAction('x'), NimbaraDemo::kNoAction);
    // An input without a layer list is allowed; the camera keys work without one.
    DemoInput input(nullptr);
    EXPECT_EQ(input.yaw, 0);
    EXPECT_EQ(input.pitch, -10);
    EXPECT_EQ(input.forward, 0);
    for (int key : {'f', 'f', 'b', 'f'})
        input.HandleKey(NimbaraDemo::CharacterToAction(key));
    // Each f adds 100 and each b takes 100 away: 100 + 100 - 100 + 100 = 200.
    EXPECT_EQ(input.forward, 200);
    for (auto arrow : {NimbaraDemo::DemoArrow::Up, NimbaraDemo::DemoArrow::Up, NimbaraDemo::DemoArrow::Down,
                       NimbaraDemo::DemoArrow::Left, NimbaraDemo::DemoArrow::Left, NimbaraDemo::DemoArrow::Right})
        input.HandleKey(NimbaraDemo::ArrowToAction(arrow));
    // One arrow press is one unit, and Up lowers the pitch: -10 - 1 - 1 + 1 = -11. Left lowers the
    // yaw: -1 - 1 + 1 = -1.
    EXPECT_EQ(input.pitch, -11);
    EXPECT_EQ(input.yaw, -1);
    // Without layers the other actions do nothing; unknown numbers are ignored.
    for (int action : {6, 7, 8, 9, 15, 42, -1})
        input.HandleKey(action);
    EXPECT_EQ(input.forward, 200);
}

class DemoLayers : public NimbaraTest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        Start();
    }
    // A list of plain layers of the given types, named by the list.
    DemoCloudLayers& MakeList(DemoVariant variant, std::vector<int> types)
    {
        // The Empty tag gives a list without layers; the constructor without it builds the
        // example's own scene. The assignment destroys the previous list, so a reference from an
        // earlier MakeList call must not be used after the next one.
        list = std::make_unique<DemoCloudLayers>(*atmosphere, variant, DemoCloudLayers::Empty{});
        for (int type : types) {
            auto* layer = new Nimbara::CloudLayer(atmosphere.get());
            // The type has to be set before AddLayer, because the list derives the layer's name
            // from it.
            layer->SetCloudType(type);
            list->AddLayer(layer);
        }
        return *list;
    }
    // The precipitation types the default context holds settings for.
    std::vector<int> StoredPrecipitation() const
    {
        std::vector<int> types;
        // Types run from 1 to 4; 0 stands for no precipitation and is never asked for here.
        // GetPrecipitation returns false for a type without settings, and a type that has them
        // must carry the rate 15.
        for (int type = 1; type <= 4; ++type) {
            double rate = 0, nearClip = 0, farClip = 0;
            bool depth = false;
            if (context->GetPrecipitationManager()->GetPrecipitation(type, rate, nearClip, farClip, depth)) {
                EXPECT_EQ(rate, 15);
                types.push_back(type);
            }
        }
        return types;
    }
    std::unique_ptr<DemoCloudLayers> list;
};

TEST_F(DemoLayers, AddedLayersAreNamedHeldByTheConditionsAndHidden)
{
    // Type 1 has no name of its own but is still added, as UNKNOWN.
    DemoCloudLayers& layers = MakeList(DemoVariant::Direct3D, {2, 1});
    ASSERT_EQ(layers.GetLayers().size(), 2u);
    EXPECT_STREQ(layers.GetLayers()[0]->GetName(), "CirrusCloudLayer");
    EXPECT_STREQ(layers.GetLayers()[1]->GetName(), "UNKNOWN");
    EXPECT_EQ(atmosphere->GetConditions()->GetCloudLayers().size(), 2u);
    EXPECT_FALSE(layers.GetLayers()[0]->GetEnabled());
    // The names of enabled layers are joined into one string, so an empty string means that every
    // layer is hidden.
    EXPECT_EQ(layers.GetEnabledLayerNames(), "");
    // A null layer is ignored and adds no entry.
    layers.AddLayer(nullptr);
    EXPECT_EQ(layers.GetLayers().size(), 2u);
}

TEST_F(DemoLayers, NextLayerShowsTheFirstTwoThenEachAloneAndWraps)
{
    for (DemoVariant variant : {DemoVariant::Direct3D, DemoVariant::OpenGL}) {
        SCOPED_TRACE(variant == DemoVariant::OpenGL ? "OpenGL" : "Direct3D");
        // The steps below change the visibility of the shared atmosphere, so each variant starts
        // from 20000 again.
        atmosphere->GetConditions()->SetVisibility(20000);
        DemoCloudLayers& layers = MakeList(variant, {2, 3, 4});
        // Five steps over three layers: the first two together, then layers one, two and three
        // alone, then back to the first alone. The opening pair does not come round again.
        const std::vector<std::string> expected = {
            "CirrusCloudLayerAndStratusCloudLayer", "CirrusCloudLayer", "StratusCloudLayer",
            "CumulusMediocrisCloudLayer",           "CirrusCloudLayer",
        };
        // The first step leaves the visibility alone. After that the Direct3D variant multiplies
        // it by ten at every step, 20000 x 10^step, while the OpenGL one does so only at the
        // second step and then stays at 200000.
        const std::vector<double> visibility = {20000, 200000, 2000000, 20000000, 200000000};
        for (size_t step = 0; step < expected.size(); ++step) {
            layers.NextLayer();
            EXPECT_EQ(layers.GetEnabledLayerNames(), expected[step]) << step;
            EXPECT_EQ(atmosphere->GetConditions()->GetVisibility(),
                      variant == DemoVariant::OpenGL ? (step == 0 ? 20000 : 200000) : visibility[step])
                << step;
        }
        // The conditions hold the layers the list added, so they are taken out before the next
        // variant adds its own three.
        atmosphere->GetConditions()->RemoveAllCloudLayers(nullptr, true, true);
    }
}

TEST_F(DemoLayers, NextLayerOnAnEmptyListChangesOnlyTheVisibility)
{
    DemoCloudLayers& layers = MakeList(DemoVariant::Direct3D, {});
    atmosphere->GetConditions()->SetVisibility(20000);
    for (int i = 0; i < 3; ++i)
        layers.NextLayer();
    // With nothing to step to, the index stays at -1, yet the visibility still follows the steps:
    // 20000, 200000, 2000000.
    EXPECT_EQ(layers.GetCurrentIndex(), -1);
    EXPECT_EQ(atmosphere->GetConditions()->GetVisibility(), 2000000);
}

TEST_F(DemoLayers, PrecipitationCyclesThroughFiveTypes)
{
    // The OpenGL example switches the previous type off first, so one type at most is stored; the
    // others add each type to those already falling until "none" clears them all.
    const std::vector<std::vector<int>> direct3D = {{1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {}};
    const std::vector<std::vector<int>> openGL = {{1}, {2}, {3}, {4}, {}};
    for (DemoVariant variant : {DemoVariant::Direct3D, DemoVariant::OpenGL}) {
        SCOPED_TRACE(variant == DemoVariant::OpenGL ? "OpenGL" : "Direct3D");
        DemoCloudLayers& layers = MakeList(variant, {});
        DemoInput input(&layers);
        for (size_t press = 0; press < 5; ++press) {
            input.HandleKey(NimbaraDemo::CharacterToAction('p'));
            // The list starts at type 0, so presses give 1, 2, 3, 4 and then 5 % 5 = 0. That last
            // press clears the stored types, which lets the second variant start from an empty
            // context.
            EXPECT_EQ(layers.GetPrecipitationType(), static_cast<int>((press + 1) % 5));
            EXPECT_EQ(StoredPrecipitation(), (variant == DemoVariant::OpenGL ? openGL : direct3D)[press]) << press;
        }
    }
}

TEST_F(DemoLayers, TheTimeKeysShiftTheClockByTenMinutes)
{
    // The input reaches the atmosphere only through the list, so the time keys need one, but it
    // may be empty.
    DemoCloudLayers& layers = MakeList(DemoVariant::OpenGL, {});
    DemoInput input(&layers);
    NimbaraDemo::SetDemoPlaceAndTime(*atmosphere);
    const Nimbara::LocalTime& start = atmosphere->GetConditions()->GetTime(nullptr);
    EXPECT_EQ(start.GetYear(), 1971);
    EXPECT_EQ(start.GetTimeZone(), -8);
    EXPECT_TRUE(start.GetDaylightSavingTime());
    EXPECT_EQ(atmosphere->GetConditions()->GetLocation(nullptr).GetLatitude(), 45);
    EXPECT_EQ(atmosphere->GetConditions()->GetLocation(nullptr).GetLongitude(), -122);
    // The clock starts at 6:30. Each a adds ten minutes and each d takes ten away, and the last
    // two presses show that it can go back past the start.
    const struct {
        int key;
        int hour;
        int minutes;
    } steps[] = {{'a', 6, 40}, {'a', 6, 50}, {'d', 6, 40}, {'d', 6, 30}, {'d', 6, 20}};
    for (const auto& step : steps) {
        input.HandleKey(NimbaraDemo::CharacterToAction(step.key));
        const Nimbara::LocalTime& now = atmosphere->GetConditions()->GetTime(nullptr);
        // Hour and minutes are compared as one number of minutes; the day is checked apart because
        // a shift must not move the date.
        EXPECT_EQ(now.GetHour() * 60 + now.GetMinutes(), step.hour * 60 + step.minutes);
        EXPECT_EQ(now.GetDay(), 5);
    }
}

TEST_F(DemoLayers, TheAutoTestShootsEveryTenFramesThenFinishes)
{
    DemoCloudLayers& layers = MakeList(DemoVariant::OpenGL, {2, 3});
    // The first step enables the opening pair, which the first shot then shows.
    layers.NextLayer();
    DemoInput input(&layers);
    DemoAutoTest autoTest(3, "../../autotest/gl32/", ".tga", false);
    std::vector<std::string> files;
    std::vector<int> frames;
    DemoAutoTest::Result result = DemoAutoTest::Result::Running;
    int frame = 0;
    // The limit ends the loop if the test never finishes, so the checks below fail instead of the
    // program hanging.
    while (result == DemoAutoTest::Result::Running && frame < 100) {
        ++frame;
        // The callback stands in for saving the picture, and its return value tells the auto test
        // whether that worked.
        result = autoTest.Step(input, [&](const std::string& file) {
            files.push_back(file);
            frames.push_back(frame);
            return true;
        });
    }
    EXPECT_EQ(result, DemoAutoTest::Result::Finished);
    // Ten frames pass before each shot, the first included: 11, 21, 31.
    EXPECT_EQ(frames, (std::vector<int>{11, 21, 31}));
    // The number counts shots from 1 and the rest names the layers enabled at that moment. The
    // list steps on after each shot, so the pair is followed by each layer alone.
    EXPECT_EQ(files, (std::vector<std::string>{
                         "../../autotest/gl32/1.CirrusCloudLayerAndStratusCloudLayer.tga",
                         "../../autotest/gl32/2.CirrusCloudLayer.tga",
                         "../../autotest/gl32/3.StratusCloudLayer.tga",
                     }));
    EXPECT_EQ(autoTest.GetShotsTaken(), 3);
}

TEST_F(DemoLayers, AShotThatCannotBeSavedFailsTheAutoTestWhereItStands)
{
    DemoCloudLayers& layers = MakeList(DemoVariant::Direct3D, {2, 3});
    layers.NextLayer();
    DemoInput input(&layers);
    DemoAutoTest autoTest(9, "shots/", ".bmp", true);
    // With true as the last constructor argument the name has ".1" after the shot number; the run
    // above passes false and has the number alone.
    EXPECT_EQ(autoTest.ShotFileName(4, "CirrusCloudLayer"), "shots/4.1.CirrusCloudLayer.bmp");
    DemoAutoTest::Result result = DemoAutoTest::Result::Running;
    int frame = 0;
    while (result == DemoAutoTest::Result::Running && frame < 100) {
        ++frame;
        result = autoTest.Step(input, [](const std::string&) { return false; });
    }
    EXPECT_EQ(result, DemoAutoTest::Result::Failed);
    // The first failed save ends the run at frame 11. The shot is not counted and the layers do
    // not step on, so the opening pair is still shown.
    EXPECT_EQ(frame, 11);
    EXPECT_EQ(autoTest.GetShotsTaken(), 0);
    EXPECT_EQ(layers.GetEnabledLayerNames(), "CirrusCloudLayerAndStratusCloudLayer");
}

TEST_F(DemoLayers, TheOpenGLSceneBuildsItsEightLayersAndShowsTheFirstTwo)
{
    // Without the Empty tag the constructor builds the example's layers itself and enables the
    // first two.
    DemoCloudLayers layers(*atmosphere, DemoVariant::OpenGL);
    // Columns follow ExpectedLayer: type, altitude, thickness, width, length, density, alpha,
    // east, north, infinite, fade. A width of -1 skips the length as well. Positions have no such
    // marker, so -10000 is a real offset to the south, compared exactly because no frame has been
    // drawn.
    const std::vector<DemoTest::ExpectedLayer> expected = {
        {2, 6000, 0, 100000, 100000, -1, -1, 0, 0, false, false},
        {6, 1500, 100, 30000, 30000, 0.8, 0.5, 0, 0, true, true},
        {3, 1000, 600, -1, -1, 1.0, -1, 0, 0, true, false},
        {7, 1000, 3000, 5000, 3000, -1, -1, 0, -10000, false, false},
        {4, 1000, 100, 20000, 20000, 0.2, -1, 0, 0, true, false},
        // The volume layer holds its thickness to what its grid allows (-1: not compared).
        {8, 1000, -1, 30000, 30000, 0.5, 1.0, 0, 0, true, true},
        {9, 1000, 3000, 30000, 30000, 0.5, 1.0, 0, 0, true, true},
        {0, 6000, 0, 100000, 100000, -1, -1, 0, 0, true, true},
    };
    DemoTest::ExpectLayers({layers.GetLayers().begin(), layers.GetLayers().end()}, expected);
    EXPECT_EQ(layers.GetEnabledLayerNames(), "CirrusCloudLayerAndCumulusCongestusCloudLayer");
}

TEST(DemoFogColour, PacksEachChannelClampedIntoItsOwnByte)
{
    // The bytes are alpha (always FF), red, green, blue from the top. A channel is scaled by 255
    // and cut, not rounded: 0.5 gives 127.5 and so 7F, 0.25 gives 63.75 and so 3F. Unclamped, a
    // green of 3.0 would be 765 = 0x2FD and spill into red. NaN packs as 0.
    const struct {
        float r, g, b;
        uint32_t packed;
    } cases[] = {
        {0, 0, 0, 0xFF000000u},
        {1, 1, 1, 0xFFFFFFFFu},
        {0.5f, 0.25f, 0.75f, 0xFF7F3FBFu},
        // A bright sky (HDR) or a negative channel stays within its byte instead of carrying over.
        {1.5f, 0.5f, 0, 0xFFFF7F00u},
        {0, 3.0f, 0, 0xFF00FF00u},
        {-0.2f, 0, 1.0f, 0xFF0000FFu},
        {std::nanf(""), 1, 0, 0xFF00FF00u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NimbaraDemo::PackFogColor(c.r, c.g, c.b), c.packed) << c.r << ", " << c.g << ", " << c.b;
}

TEST_F(DemoLayers, WithoutLibraryFogTheFogIsTheHorizonThinnedByAltitude)
{
    // The density is 0.00005 x exp(-altitude / 8435): at 8435 m the factor is exp(-1) =
    // 0.36787944.
    const struct {
        double altitude;
        float density;
    } cases[] = {
        {0, 0.00005f},
        {-100, 0.00005f},  // below sea level the factor stays at 1
        {8435, 0.00005f * 0.36787944f},
        {1e9, 0.00005f * 1e-9f},  // the factor underflows to 0 and counts as 1e-9
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altitude);
        // The location is copied, changed and set again, so latitude and longitude stay as they
        // were.
        Nimbara::Location place = atmosphere->GetConditions()->GetLocation();
        place.SetAltitude(c.altitude);
        atmosphere->GetConditions()->SetLocation(place);
        // The horizon colour and the thinned density apply only while the library's own fog is
        // off, so the case means nothing otherwise.
        ASSERT_FALSE(atmosphere->GetFogEnabled());
        const NimbaraDemo::DemoFog fog = NimbaraDemo::ComputeDemoFog(*atmosphere, 5);
        EXPECT_FLOAT_EQ(fog.density, c.density);
        float r = -1, g = -1, b = -1;
        // The horizon is asked for with the same 5 that ComputeDemoFog received, so the two
        // colours must agree exactly.
        atmosphere->GetHorizonColor(5, &r, &g, &b);
        EXPECT_EQ(fog.r, r);
        EXPECT_EQ(fog.g, g);
        EXPECT_EQ(fog.b, b);
    }
}

}  // namespace
