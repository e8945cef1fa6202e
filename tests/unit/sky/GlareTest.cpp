// The glare images and glare billboards: the point-spread terms against their closed forms, the
// three images composed from flare images, the weighting and normalisation of read-back flare
// lines, the choice of regime, the start-up through the recording fake renderer (what is drawn,
// read, loaded and released, and how each failure leaves the manager), the glare intensity from
// tone mapping, culling and the draw's early exits.

#include "../renderer/FakeRendererFixture.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "sky/Glare.h"
#include "sky/GlareManager.h"
#include "sky/LuminanceMapper.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Nimbara::Glare;
using Nimbara::GlareManager;
using Nimbara::ThreadCameraStreamData;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

// Square images of 512 x 512 texels, 262144 in all. The tests below index a texel as row * 512 +
// column and put the light source at row 256, column 256.
constexpr int kTexels = GlareManager::kTexelCount;

// Relative tolerance for values stored as floats: a float holds 24 bits, about 6e-8 relative.
constexpr double kFloatRelative = 2e-7;

// The tolerance shrinks with the expected value, so an expected 0 demands an exact 0. This suits
// the glare terms, which span many orders of magnitude: at the source the peak is 2.61e6, while
// away from it a term can be far below 1.
void ExpectRelativelyNear(double actual, double expected, double relative)
{
    EXPECT_NEAR(actual, expected, std::abs(expected) * relative) << "expected " << expected;
}

TEST(GlarePointSpread, TermsMatchTheirClosedForms)
{
    // The values are computed while the table is built, so a failing term is named by its `what`
    // through SCOPED_TRACE and not by a line of its own.
    struct Case {
        const char* what;
        double value;
        double expected;
    };
    // At 0.98 degrees the shifted angle 0.98 + 0.02 is 1, so both halos show their bare constants
    // whatever the power. A wrong power passes there but not at 0, where the lens halo is 20.91 /
    // 8e-6 = 2613750 and the corneal halo 72.37 / 4e-4 = 180925. The lenticular ring of 650 lies
    // at 3.433 degrees with a height of 436.9 * 568 / 650, about 381.8.
    const Case cases[] = {
        // At the source the two halos are their published constants over 0.02^3 and 0.02^2.
        {"peak at 0", GlareManager::PeakTerm(0, 1), 2.61e6},
        {"lens halo at 0", GlareManager::LensHaloTerm(0, 1), 20.91 / (0.02 * 0.02 * 0.02)},
        {"corneal halo at 0", GlareManager::CornealHaloTerm(0, 1), 72.37 / (0.02 * 0.02)},
        // One peak width out the peak has fallen by e.
        {"peak at 0.02", GlareManager::PeakTerm(0.02, 1), 2.61e6 / std::exp(1.0)},
        {"lens halo at 0.98", GlareManager::LensHaloTerm(0.98, 1), 20.91},
        {"corneal halo at 0.98", GlareManager::CornealHaloTerm(0.98, 1), 72.37},
        // The lenticular halo of a wavelength peaks at 3 lambda / 568 degrees.
        {"lenticular red at its ring", GlareManager::LenticularHaloTerm(3 * 650.0 / 568.0, 650, 1),
         436.9 * 568.0 / 650.0},
        {"lenticular blue one degree inside", GlareManager::LenticularHaloTerm(3 * 460.0 / 568.0 - 1, 460, 1),
         436.9 * 568.0 / 460.0 / std::exp(1.0)},
        // The brightness scales every term.
        {"peak, brightness 2", GlareManager::PeakTerm(0, 2), 5.22e6},
        {"lens halo, brightness 0.5", GlareManager::LensHaloTerm(0, 0.5), 0.5 * 20.91 / 8e-6},
        {"lenticular, brightness 3", GlareManager::LenticularHaloTerm(3 * 530.0 / 568.0, 530, 3),
         3 * 436.9 * 568.0 / 530.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRelativelyNear(c.value, c.expected, 1e-12);  // double arithmetic, a few ulps
    }
}

// The limits belong to the upper regime: 0.01 already gives 1 and 3 already gives 2. A negative
// luminance falls into regime 0.
TEST(GlarePointSpread, RegimeThresholds)
{
    // A NaN must end in regime 0. Any ordered comparison with it is false, so a chain of "less
    // than 0.01", "less than 3", "otherwise 2" would wrongly give it the brightest regime.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double luminance;
        int regime;
    } cases[] = {{0, 0}, {0.0099, 0}, {0.01, 1}, {1, 1}, {2.999, 1}, {3, 2}, {1e6, 2}, {-1, 0}, {nan, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GlareManager::RegimeForLuminance(c.luminance), c.regime) << "L = " << c.luminance;
}

// The three images of uniform flare images a and b.
struct Images {
    // Three interleaved floats a texel, 786432 in all. The vectors are sized up front because
    // ComposeImages writes through bare pointers and has no way to grow them.
    std::vector<float> scotopic = std::vector<float>(kTexels * 3);
    std::vector<float> mesopic = std::vector<float>(kTexels * 3);
    std::vector<float> photopic = std::vector<float>(kTexels * 3);
};
// Flare images hold one float a texel, the composed images three. Uniform inputs make the expected
// value of a texel depend on its distance from the source alone, so it can be worked out by hand.
Images Compose(float a, float b, const GlareManager::ImageSettings& settings)
{
    std::vector<float> flareA(kTexels, a);
    std::vector<float> flareB(kTexels, b);
    Images images;
    // The three outputs are all float pointers, so a swapped pair would still compile. The
    // different weights tested below are what would reveal it.
    GlareManager::ComposeImages(flareA.data(), flareB.data(), settings, images.scotopic.data(), images.mesopic.data(),
                                images.photopic.data());
    return images;
}

TEST(GlareImages, WeightsOfEachRegimeAtTheSourceAndAwayFromIt)
{
    // One wavelength for each colour channel, in the order of the floats within a texel. Among the
    // terms only the lenticular halo depends on it, so the channels differ just where that halo
    // counts.
    const double wavelengths[3] = {650, 530, 460};
    struct Case {
        const char* what;
        float a, b;
        double degreesPerTexel;
        int row, column;  // the texel looked at
        bool lenticular, photopicLines;
    };
    // Unequal a and b show which flare image weighs which term: b scales the two wide halos, a the
    // lenticular one, and the peak is scaled by neither. With both at 0 nothing but the peak is
    // left, except in a photopic image without flare lines, which keeps its halos in full. Row
    // 259, column 260 lies 3 down and 4 right of the source, so 5 texels or 0.05 degrees away.
    const Case cases[] = {
        {"no diameter, flare lines of weight 1", 1, 1, 0, 100, 300, true, true},
        {"no diameter, no flare lines (flare-lines 0)", 0, 0, 0, 256, 256, true, true},
        {"no diameter, no flare lines, photopic without flare lines", 0, 0, 0, 256, 256, true, false},
        {"0.01 degree texels, 10 texels right of the source", 0.5f, 2, 0.01, 256, 266, true, true},
        {"0.01 degree texels, 3-4-5 texel offset, no lenticular halo", 1.5f, 0.25f, 0.01, 259, 260, false, true},
        {"ring of the red lenticular halo", 1, 1, 3 * 650.0 / 568.0 / 100, 356, 256, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlareManager::ImageSettings settings;
        settings.degreesPerTexel = c.degreesPerTexel;
        // A brightness other than 1, so that a term left unscaled, or scaled twice, gives a wrong
        // sum.
        settings.brightness = 1.25;
        settings.lenticularHalos = c.lenticular;
        settings.photopicFlareLines = c.photopicLines;
        const Images images = Compose(c.a, c.b, settings);

        // Distance from the source in texels times the angle of one texel. Ten texels at 0.01
        // degrees give 0.1 degrees, where the peak has dropped to e^-25 of its height while f1 is
        // still about 15126 and f2 about 6282. With b = 2 the scotopic value is then about 2 *
        // (0.478 * 15126 + 0.207 * 6282) = 17061.
        const double theta = std::hypot(c.row - 256.0, c.column - 256.0) * c.degreesPerTexel;
        const double k = 1.25;
        const double f0 = 2.61e6 * std::exp(-std::pow(theta / 0.02, 2)) * k;
        const double f1 = 20.91 / std::pow(theta + 0.02, 3) * k;
        const double f2 = 72.37 / std::pow(theta + 0.02, 2) * k;
        // Rows are stored one after another, so the row is scaled by the width before the column
        // is added.
        const int texel = c.row * 512 + c.column;
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(::testing::Message() << "channel " << channel);
            const double lambda = wavelengths[channel];
            // A ring of width one degree around 3 * lambda / 568. In the last case theta is on the
            // ring of 650, so the first channel gets the full height, the second about 0.67 of its
            // own and the third about 0.37.
            const double f3 =
                c.lenticular ? 436.9 * (568 / lambda) * std::exp(-std::pow(theta - 3 * lambda / 568, 2)) * k : 0.0;
            ExpectRelativelyNear(images.scotopic[texel * 3 + channel],
                                 c.b * (0.478 * f1 + 0.207 * f2) + 0.282 * f0 + c.a * 0.033 * f3, kFloatRelative);
            ExpectRelativelyNear(images.mesopic[texel * 3 + channel],
                                 c.b * (0.478 * f1 + 0.138 * f2) + 0.368 * f0 + c.a * 0.016 * f3, kFloatRelative);
            // The photopic image carries no lenticular halo in either form. Without flare lines
            // its two wide halos count as if b were 1.
            const double photopic =
                c.photopicLines ? c.b * (0.478 * f1 + 0.138 * f2) + 0.384 * f0 : 0.384 * f0 + 0.478 * f1 + 0.138 * f2;
            ExpectRelativelyNear(images.photopic[texel * 3 + channel], photopic, kFloatRelative);
        }
    }
}

// At 0 degrees per texel the distance from the source drops out, so each texel must equal the
// first one of its channel exactly. The channels may still differ from each other, as the
// lenticular halo depends on the wavelength.
TEST(GlareImages, WithoutADiameterEveryImageIsUniform)
{
    GlareManager::ImageSettings settings;  // 0 degrees per texel: every texel at theta 0
    const Images images = Compose(0.75f, 1.5f, settings);
    for (const std::vector<float>* image : {&images.scotopic, &images.mesopic, &images.photopic}) {
        // The loop stops at the first mismatch and reports once. An expectation for each of the
        // 786432 floats would bury the result.
        bool uniform = true;
        for (int i = 0; i < kTexels * 3 && uniform; ++i)
            uniform = (*image)[i] == (*image)[i % 3];
        EXPECT_TRUE(uniform);
    }
}

// A texel is weighted by r to the falloff power, with r its distance from the centre over 256 and
// held at 1. The image is then scaled so that its texels sum to 262144, a mean of 1. That makes a
// composed image equally bright on average whatever the number of lines drawn.
TEST(GlareFlareImage, WeightingAndNormalisation)
{
    struct Case {
        const char* what;
        int width, height;     // read-back size
        // Positions are given in the 512 x 512 image, not in the read-back, so one index means the
        // same place for each read-back size.
        std::vector<int> lit;  // texels (row * 512 + column) at byte 255, all others 0
        double falloff;
        std::vector<int> probe;        // texels looked at
        std::vector<double> expected;  // their values
    };
    // Column 384 is 128 texels from the centre, and 128 / 256 = 0.5. The corner is about 362
    // texels away, r = 1.41, which is held at 1. With falloff 2 the weights 0.25 and 1 sum to
    // 1.25, so the shares are 0.25 / 1.25 = 0.2 and 0.8.
    const int rim = 256 * 512 + 384;     // half way to the rim: r = 0.5
    const int beyondRim = 0 * 512 + 0;   // corner: r > 1 counts as 1
    const int centre = 256 * 512 + 256;  // r = 0: weight 0
    const Case cases[] = {
        {"black stays black (sum 0, no scaling)", 512, 512, {}, 1.2, {rim, centre}, {0, 0}},
        {"one texel carries the whole mean", 512, 512, {rim}, 1.2, {rim, centre}, {kTexels, 0}},
        {"the centre weighs nothing", 512, 512, {centre}, 1.2, {centre}, {0}},
        // r = 0.5 and r = 1 with falloff 2: weights 0.25 and 1, so 1/5 and 4/5 of 2^18.
        {"weights grow with distance to the falloff power",
         512,
         512,
         {rim, beyondRim},
         2.0,
         {rim, beyondRim},
         {kTexels * 0.2, kTexels * 0.8}},
        // A 300 x 300 read-back: the texel at column 384 row 256 is inside, at (row 0, column 400)
        // outside the read area and black whatever the bytes beyond it would say.
        {"texels beyond a small read-back count as black",
         300,
         300,
         {256 * 512 + 200},
         1.0,
         {256 * 512 + 200, 0 * 512 + 400},
         {kTexels, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four bytes a pixel, and just the first is ever lit. Code that took its grey from another
        // byte would see black.
        std::vector<unsigned char> pixels(static_cast<size_t>(c.width) * c.height * 4, 0);
        for (int texel : c.lit) {
            const int row = texel / 512;
            const int column = texel % 512;
            // The read-back is packed by its own width. The texel at row 256, column 200 of a 300
            // wide read-back is pixel 256 * 300 + 200 = 77000. Without the bounds test a column
            // past the width would land in the next row, and a row past the height outside the
            // vector.
            if (row < c.height && column < c.width)
                pixels[(static_cast<size_t>(row) * c.width + column) * 4] = 255;
        }
        // Filled with -1, a value the weighting cannot give, so a texel that is skipped instead of
        // set to black pulls the sum off.
        std::vector<float> image(kTexels, -1.0f);
        GlareManager::WeightFlareImage(pixels.data(), c.width, c.height, c.falloff, image.data());
        for (size_t i = 0; i < c.probe.size(); ++i)
            EXPECT_NEAR(image[c.probe[i]], c.expected[i], 1e-6 * kTexels) << "texel " << c.probe[i];
        double sum = 0;
        for (float v : image)
            sum += v;
        // Either the sum is the full texel count or, when no weighted light is left, exactly
        // nothing is scaled and it stays 0. A lit centre belongs to the second kind: its weight is
        // 0, and dividing by that sum would fill the image with NaN.
        EXPECT_NEAR(sum, c.lit.empty() || c.expected[0] == 0 ? 0.0 : kTexels, 1e-6 * kTexels);
    }
}

// The manager through the recording fake renderer.
class GlareManagerTest : public FakeRendererTest
{
protected:
    // The HDR switch and the configuration are global, so they are set before each test and do not
    // depend on which test ran earlier.
    void SetUp() override
    {
        FakeRendererTest::SetUp();
        Nimbara::Atmosphere::enableHDR = false;
        Nimbara::Configuration::Set("max-glare-diameter", "5");
    }
    // The context goes before the base class tears down what it set up. The glare diameter is a
    // static of GlareManager and would otherwise carry over into later tests.
    void TearDown() override
    {
        context.reset();
        GlareManager::SetGlareDiameter(0);
        FakeRendererTest::TearDown();
    }
    // The context is given the log's address, so the log must outlive it. Tests with a log local
    // to a loop therefore reset the context at the end of each pass. The log is cleared last, so
    // the counts start after the renderer's own start-up. The fixture keeps ownership of the
    // returned pointer.
    ThreadCameraStreamData* MakeContext(FakeRendererLog& rendererLog)
    {
        context = std::make_unique<ThreadCameraStreamData>(true, 1.0, false);
        EXPECT_EQ(context->InitializeRenderer(5, true, &rendererLog, false, {}), 0);
        rendererLog.Clear();
        return context.get();
    }
    // The names come in the order of loading, so a comparison also checks that order. A texture
    // loaded without a name is recorded as "null".
    static std::vector<std::string> TextureNames(const FakeRendererLog& rendererLog)
    {
        std::vector<std::string> names;
        for (const NimbaraFake::FakeCall& call : rendererLog.calls)
            if (call.name == "LoadFloatTextureRGB")
                names.push_back(call.args[4]);
        return names;
    }

    Nimbara::DefaultRandomNumberGenerator random;
    std::unique_ptr<ThreadCameraStreamData> context;
};

TEST_F(GlareManagerTest, StartUpDrawsTwoFlareImagesOffscreenAndLoadsThreeTextures)
{
    Nimbara::Configuration::Set("enable-renderer-object-names", "yes");
    Nimbara::Configuration::Set("flare-lines", "7");
    MakeContext(log);
    // Counted after the context exists and before the manager does, so any difference at the end
    // belongs to the manager.
    const int liveBefore = Info().liveObjects;
    {
        GlareManager manager(nullptr, &random, context.get());
        EXPECT_DOUBLE_EQ(GlareManager::GetGlareDiameter(), 5.0);
        EXPECT_DOUBLE_EQ(manager.GetDegreesPerTexel(), 5.0 / 512);
        EXPECT_EQ(manager.GetRegime(), GlareManager::kPhotopic);

        EXPECT_EQ(log.Count("PushAllState"), 1u);
        EXPECT_EQ(log.Count("PopAllState"), 1u);
        // Seven lines for each of the two flare images. Both images must be drawn, as the
        // composition needs two different ones.
        EXPECT_EQ(log.Count("DrawAALine"), 14u);
        // Each image in a 512 x 512 render texture of its own, made current, read at the origin,
        // ended and released; the host's target is neither cleared nor read.
        EXPECT_EQ(log.Count("InitRenderTexture"), 2u);
        EXPECT_EQ(log.Last("InitRenderTexture")->args[3], "Nimbara::Glare::OffscreenTexture");
        EXPECT_EQ(log.Count("MakeRenderTextureCurrent"), 2u);
        EXPECT_EQ(log.Count("BindRenderTexture"), 2u);
        EXPECT_EQ(log.Count("ReleaseRenderTexture"), 2u);
        EXPECT_EQ(log.Last("GetPixels")->args, (Args{"0", "0", "512", "512", "ptr", "true", "ctx1"}));
        EXPECT_EQ(TextureNames(log),
                  (std::vector<std::string>{"Nimbara::Glare Mesopic Texture", "Nimbara::Glare Scotopic Texture",
                                            "Nimbara::Glare Photopic Texture"}));
        // Lines from the centre to the rim, the grey drawn after the angle.
        const NimbaraFake::FakeCall* line = log.Last("DrawAALine");
        ASSERT_EQ(line->args.size(), 5u);
        EXPECT_EQ(line->args[2], "(256,256,0)");

        EXPECT_NE(manager.GetTexture(0), nullptr);
        EXPECT_NE(manager.GetTexture(1), nullptr);
        EXPECT_NE(manager.GetTexture(2), nullptr);
        // Index 3 stands for the texture of the current regime, which is photopic until an
        // adaptation luminance has been read. Indices outside 0 to 3 give null.
        EXPECT_EQ(manager.GetTexture(3), manager.GetTexture(2));
        EXPECT_EQ(manager.GetTexture(4), nullptr);
        EXPECT_EQ(manager.GetTexture(-1), nullptr);
        // Cleared while the manager is still alive, so the releases counted below come from its
        // destructor.
        log.Clear();
    }
    EXPECT_EQ(log.Count("ReleaseTexture"), 3u);
    EXPECT_EQ(Info().liveObjects, liveBefore);
}

TEST_F(GlareManagerTest, TheSunsDiscAreaIsCountedInGlareTexels)
{
    struct Case {
        const char* diameter;
        double area;
    };
    // A quarter degree of radius over diameter / 512 degrees per texel.
    for (const Case& c : {Case{"128", 3.14159265}, Case{"64", 4 * 3.14159265}, Case{"0", 0.0}}) {
        Nimbara::Configuration::Set("max-glare-diameter", c.diameter);
        // No flare lines are needed for the area, so none are drawn.
        Nimbara::Configuration::Set("flare-lines", "0");
        FakeRendererLog caseLog;
        MakeContext(caseLog);
        {
            GlareManager manager(nullptr, &random, context.get());
            EXPECT_NEAR(manager.GetDiscArea(), c.area, 1e-9) << c.diameter;
        }
        context.reset();
    }
}

TEST_F(GlareManagerTest, WhatTheConfigurationLeavesOut)
{
    using Settings = std::vector<std::pair<const char*, const char*>>;
    const Settings allOff = {
        {"disable-sun-glare", "true"}, {"disable-moon-glare", "true"}, {"disable-star-glare", "true"}};
    // Line counts are for both flare images together: the default of 720 is 360 for each. Leaving
    // out the lines does not leave out the textures, which need the three glares all disabled.
    struct Case {
        const char* what;
        Settings settings;
        double diameter;
        size_t lines;
        size_t textures;
    };
    const Case cases[] = {
        {"absent diameter: size 0", {}, 0, 720, 3},
        {"a negative diameter counts as 0", {{"max-glare-diameter", "-2"}}, 0, 720, 3},
        {"flare-lines 0: nothing drawn", {{"max-glare-diameter", "5"}, {"flare-lines", "0"}}, 5, 0, 3},
        {"negative flare-lines: nothing drawn", {{"max-glare-diameter", "5"}, {"flare-lines", "-5"}}, 5, 0, 3},
        {"every glare disabled: no images", allOff, 0, 0, 0},
        {"one glare left: images", {{"disable-sun-glare", "true"}, {"disable-star-glare", "true"}}, 0, 720, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp has stored a diameter of 5, and the case of an absent diameter would find it if it
        // were not cleared here.
        Nimbara::Configuration::Clear();
        for (const auto& setting : c.settings)
            Nimbara::Configuration::Set(setting.first, setting.second);
        FakeRendererLog caseLog;
        MakeContext(caseLog);
        GlareManager::SetGlareDiameter(9);  // an earlier manager's value does not survive
        {
            GlareManager manager(nullptr, &random, context.get());
            EXPECT_DOUBLE_EQ(GlareManager::GetGlareDiameter(), c.diameter);
            EXPECT_DOUBLE_EQ(manager.GetDegreesPerTexel(), c.diameter / 512);
            EXPECT_EQ(caseLog.Count("DrawAALine"), c.lines);
            EXPECT_EQ(caseLog.Count("LoadFloatTextureRGB"), c.textures);
            EXPECT_EQ(manager.GetTexture(3) != nullptr, c.textures > 0);
            // Without object names the textures are unnamed.
            for (const std::string& name : TextureNames(caseLog))
                EXPECT_EQ(name, "null");
        }
        context.reset();
    }
}

TEST_F(GlareManagerTest, FailuresLeaveNoTexturesAndReportFalse)
{
    // The two numbers tell how far the build got. A failed read-back ends it at the first flare
    // image, while a failed texture load comes after both have been read.
    struct Case {
        const char* what;
        std::vector<std::string> failing;
        bool pushed;         // MakeTextures got as far as PushAllState
        size_t flareImages;  // read-backs attempted
    };
    const Case cases[] = {
        {"no float textures", {"HasFloatTextures"}, false, 0},
        {"no read-back at all", {"GetPixels", "CopyLuminanceFromScreen"}, true, 1},
        {"texture loads fail", {"LoadFloatTextureRGB"}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRendererLog caseLog;
        MakeContext(caseLog);
        // The constructor builds the textures itself. Making it fail first gives a manager without
        // textures, so the MakeTextures call below is tested alone and nothing left from an
        // earlier success can hide a failure.
        caseLog.failing.insert("HasFloatTextures");  // the constructor makes nothing
        auto owned = std::make_unique<GlareManager>(nullptr, &random, context.get());
        GlareManager& manager = *owned;
        caseLog.failing.clear();
        caseLog.failing.insert(c.failing.begin(), c.failing.end());
        // Cleared after the failures are chosen. The cases rely on this dropping the recorded
        // calls and keeping the set of failing functions.
        caseLog.Clear();

        EXPECT_FALSE(manager.MakeTextures(&random, context.get()));
        for (int regime = 0; regime <= 3; ++regime)
            EXPECT_EQ(manager.GetTexture(regime), nullptr);
        // The pop must match the push on the failing paths too, or the host would be left with the
        // manager's render state.
        EXPECT_EQ(caseLog.Count("PushAllState"), c.pushed ? 1u : 0u);
        EXPECT_EQ(caseLog.Count("PopAllState"), c.pushed ? 1u : 0u);
        EXPECT_EQ(caseLog.Count("GetPixels"), c.flareImages);
        // Every render texture made is given back, failure or not.
        EXPECT_EQ(caseLog.Count("ReleaseRenderTexture"), caseLog.Count("InitRenderTexture"));
        owned.reset();  // before the context it draws with
        context.reset();
    }
}

TEST_F(GlareManagerTest, ReadBackPaths)
{
    // A failing GetPixels is still recorded, so the area asked for can be checked even where the
    // pixels come from the fallback or not at all.
    struct Case {
        const char* what;
        std::vector<std::string> failing;
        Args pixelsRead;  // the GetPixels call's first four arguments
        bool copied;      // read through CopyLuminanceFromScreen instead
        size_t released;  // render textures given back
        bool built;       // an image came back
    };
    const Case cases[] = {
        {"own render texture", {}, {"0", "0", "512", "512"}, false, 1, true},
        {"GetPixels missing: the block at the origin of the render texture",
         {"GetPixels"},
         {"0", "0", "512", "512"},
         true,
         1,
         true},
        // Without a render texture the lines go to the current target, read only where drawn: the
        // viewport at (10, 20), at most 512 x 512 of it.
        {"no render texture", {"InitRenderTexture"}, {"10", "20", "512", "300"}, false, 0, true},
        {"render texture cannot be made current",
         {"MakeRenderTextureCurrent"},
         {"10", "20", "512", "300"},
         false,
         1,
         true},
        // At (10, 20) the origin-only fallback cannot read what was drawn.
        {"no render texture and no GetPixels",
         {"InitRenderTexture", "GetPixels"},
         {"10", "20", "512", "300"},
         false,
         0,
         false},
    };
    // With the three glares off the constructor builds no images, so the calls recorded below
    // belong to the one BuildFlareTexture call.
    Nimbara::Configuration::Set("disable-sun-glare", "true");
    Nimbara::Configuration::Set("disable-moon-glare", "true");
    Nimbara::Configuration::Set("disable-star-glare", "true");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRendererLog caseLog;
        MakeContext(caseLog);
        // An offset viewport, wider than a flare image and lower than one. The area read is then
        // min(900, 512) by min(300, 512) at (10, 20), which tells it apart from a read at the
        // origin.
        context->GetRenderer()->SetViewport(10, 20, 900, 300);
        auto owned = std::make_unique<GlareManager>(nullptr, &random, context.get());
        GlareManager& manager = *owned;
        EXPECT_EQ(caseLog.Count("LoadFloatTextureRGB"), 0u);
        caseLog.failing.insert(c.failing.begin(), c.failing.end());
        caseLog.Clear();

        // BuildFlareTexture sets the pointer by reference. On success the caller owns the array
        // and frees it with delete[], on failure the pointer stays null and deleting it does
        // nothing.
        float* image = nullptr;
        EXPECT_EQ(manager.BuildFlareTexture(image, &random, context.get()), c.built);
        EXPECT_EQ(image != nullptr, c.built);
        delete[] image;
        const NimbaraFake::FakeCall* read = caseLog.Last("GetPixels");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Args(read->args.begin(), read->args.begin() + 4), c.pixelsRead);
        EXPECT_EQ(caseLog.Count("CopyLuminanceFromScreen"), c.copied ? 1u : 0u);
        EXPECT_EQ(caseLog.Count("ClearScreen"), 1u);
        EXPECT_EQ(caseLog.Count("ReleaseRenderTexture"), c.released);
        owned.reset();  // before the context it draws with
        context.reset();
    }
}

// EnableShaders is the step that reads the adaptation luminance and picks the regime, so it has to
// run again after each change. Index 3 of GetTexture then follows the new regime.
TEST_F(GlareManagerTest, TheRegimeFollowsTheAdaptationLuminance)
{
    MakeContext(log);
    GlareManager manager(nullptr, &random, context.get());
    Nimbara::LuminanceMapper* mapper = context->GetLuminanceMapper();
    ASSERT_NE(mapper, nullptr);
    const struct {
        double luminance;
        int regime;
    } cases[] = {{0.001, 0}, {0.01, 1}, {2.5, 1}, {3, 2}, {500, 2}};
    for (const auto& c : cases) {
        // Written straight into the mapper, so no tone mapping pass is needed to reach a given
        // adaptation.
        mapper->LsavgC = c.luminance;
        // The fake loads the glare program, so it is bound.
        EXPECT_TRUE(manager.EnableShaders(context.get()));
        EXPECT_EQ(manager.GetRegime(), c.regime) << "L = " << c.luminance;
        EXPECT_EQ(manager.GetTexture(3), manager.GetTexture(c.regime));
        EXPECT_TRUE(manager.DisableShaders(context.get()));
    }
    EXPECT_TRUE(manager.HasShader(context.get()));
}

TEST_F(GlareManagerTest, WithoutAGlareProgramEnableShadersReportsFalse)
{
    // Registered before the context and the manager are made, so no program can have been loaded
    // by the time the file counts as missing.
    log.missingShaderFiles.insert("Shaders/Glare.cg");
    MakeContext(log);
    GlareManager manager(nullptr, &random, context.get());
    EXPECT_FALSE(manager.EnableShaders(context.get()));
    EXPECT_FALSE(manager.HasShader(context.get()));
    EXPECT_EQ(manager.GetShader(context.get()), nullptr);
    // Disabling succeeds although nothing was bound, so a caller may pair the two calls without
    // keeping the first result. A null context is refused by EnableShaders with false.
    EXPECT_TRUE(manager.DisableShaders(context.get()));
    EXPECT_FALSE(manager.EnableShaders(nullptr));
}

// A glare of the manager, in a slot of the context's own buffer provider.
class GlareBillboardTest : public GlareManagerTest
{
protected:
    // Builds in order of dependence: context, manager, buffer provider, a slot in its buffer, then
    // the glare that uses them all. Clearing the log at the end leaves just the calls of the test
    // itself. The function returns void because ASSERT_TRUE needs that.
    void Make(FakeRendererLog& rendererLog, bool shaderMode)
    {
        MakeContext(rendererLog);
        manager = std::make_unique<GlareManager>(nullptr, &random, context.get());
        provider = std::make_unique<Nimbara::BillboardBufferProvider>(context.get());
        Nimbara::BillboardVertexAllocation allocation;
        ASSERT_TRUE(provider->CreateObject(allocation));
        glare = std::make_unique<Glare>(manager.get(), shaderMode, allocation, context.get());
        rendererLog.Clear();
    }
    // The reverse of the order in Make. The resets must be explicit: the base class releases the
    // context here, while members left alone would be destroyed later, after the context they work
    // with.
    void TearDown() override
    {
        glare.reset();
        provider.reset();
        manager.reset();
        GlareManagerTest::TearDown();
    }

    std::unique_ptr<GlareManager> manager;
    std::unique_ptr<Nimbara::BillboardBufferProvider> provider;
    std::unique_ptr<Glare> glare;
};

TEST_F(GlareBillboardTest, IntensityIsTheToneMappedLuminanceAboveWhiteUpToTheCap)
{
    Make(log, false);
    EXPECT_EQ(glare->GetIntensity(), 0.0f);
    EXPECT_EQ(glare->GetAngle(), 1e-6f);
    EXPECT_EQ(glare->GetSpinRate(), 1e-6f);
    Nimbara::LuminanceMapper* mapper = context->GetLuminanceMapper();

    // The mapper's own formula at the white point, with scale factors chosen so the results fall
    // on either side of 1 and of the cap.
    mapper->mR = 2;
    mapper->mC = 3;
    mapper->k = 0.5;
    mapper->Ldmax = 100;
    // With these factors the result is linear in Y. At the white point X is 0.9505 Y and Z is
    // 1.0888 Y, so V is about 0.8432 Y and the mapped value about 0.03843 Y. Luminance 20 gives
    // 0.769, below white, and 30 gives 1.153, so an intensity of 0.153.
    auto mapped = [](double Y) {
        const double x = 0.312727, y = 0.329024;
        const double X = x * Y / y, Z = (1 - x - y) * Y / y;
        const double V = 1.039 * Y - 0.702 * X + 0.433 * Z;
        return (V * 2 * 0.5 + Y * 3) / 100;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool toneMapping;
        const char* cap;
        double luminance;
        double intensity;
    };
    // The intensity is the display luminance, held at the cap, minus 1 and never below 0. The
    // default results of 0.5 mean a cap of 1.5. A cap of 4 leaves 3, and a cap of 0.5 would leave
    // -0.5, which becomes 0.
    const Case cases[] = {
        {"mapped below display white", true, nullptr, 20, 0},
        {"mapped above display white", true, nullptr, 30, mapped(30) - 1},
        {"mapped above the default cap", true, nullptr, 1e5, 0.5},
        {"unmapped: exactly white", false, nullptr, 1, 0},
        {"unmapped: 1.25", false, nullptr, 1.25, 0.25},
        {"unmapped: the default cap holds it at 0.5", false, nullptr, 1e9, 0.5},
        {"unmapped: a cap of 4", false, "4", 1e9, 3},
        {"unmapped: a cap below white", false, "0.5", 1e9, 0},
        {"a NaN luminance gives no glare", false, nullptr, nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapper->disableToneMapping = !c.toneMapping;
        // Removes the cap of the case before. The glare is already built, so these cases also show
        // that the cap is read at each SetIntensity call.
        Nimbara::Configuration::Clear();
        if (c.cap)
            Nimbara::Configuration::Set("glare-luminance-cap", c.cap);
        glare->SetIntensity(c.luminance, context.get());
        EXPECT_NEAR(glare->GetIntensity(), c.intensity, 1e-6);  // stored as a float
    }
    // A value set directly passes neither the tone mapping nor the cap: 7.5 stays 7.5 although the
    // default cap would have left 0.5.
    glare->SetAbsoluteIntensity(7.5);
    EXPECT_EQ(glare->GetIntensity(), 7.5f);
}

// The position is tested against both sides of an axis, with points just outside at 1.01 and
// -1.01. These are culled already, so no margin is added around the position in this state.
TEST_F(GlareBillboardTest, CulledOutsideAnyPlane)
{
    Make(log, false);
    const Nimbara::Frustum cube{Nimbara::Matrix4()};  // the identity's frustum: the cube -1..1
    const struct {
        Nimbara::Vector3f position;
        bool culled;
    } cases[] = {{{0, 0, 0}, false}, {{0.9f, -0.9f, 0.9f}, false}, {{1.5f, 0, 0}, true},
                 {{0, -2, 0}, true}, {{0, 0, 1.01f}, true},        {{0, 0, -1.01f}, true}};
    for (const auto& c : cases) {
        glare->SetWorldPosition(c.position);
        EXPECT_EQ(glare->Cull(cube), c.culled) << c.position.x << ", " << c.position.y << ", " << c.position.z;
    }
}

TEST_F(GlareBillboardTest, DrawsNothingWhenThereIsNothingToShow)
{
    // A true result does not mean that something was drawn. Skipping and an intensity of 0 or less
    // give false, while missing images and a glare below the minimum altitude count as a normal
    // draw with nothing to show.
    struct Case {
        const char* what;
        bool skip;
        double intensity;
        bool withTextures;
        const char* minimumAltitude;
        Nimbara::Vector3f position;
        bool result;
    };
    const Case cases[] = {
        {"skipped", true, 0.3, true, nullptr, {0, 10, 0}, false},
        {"intensity 0", false, 0, true, nullptr, {0, 10, 0}, false},
        {"negative intensity", false, -1, true, nullptr, {0, 10, 0}, false},
        {"no glare images", false, 0.3, false, nullptr, {0, 10, 0}, true},
        {"below the minimum altitude", false, 0.3, true, "0.5", {10, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nimbara::Configuration::Clear();
        // With a diameter of 5 the glare would have a size, so the missing images are what keeps
        // it from being drawn.
        if (!c.withTextures)
            Nimbara::Configuration::Set("max-glare-diameter", "5");
        FakeRendererLog caseLog;
        // The images are made in the manager's constructor, so the failure has to be in place
        // before Make runs.
        if (!c.withTextures)
            caseLog.failing.insert("HasFloatTextures");
        Make(caseLog, true);
        // Seen from the origin, (10, 1, 0) rises 1 in 10, a sine of 0.0995, which is below 0.5.
        // The other cases look straight up. The setting arrives after the glare is built and must
        // still count.
        if (c.minimumAltitude)
            Nimbara::Configuration::Set("glare-minimum-altitude", c.minimumAltitude);
        glare->SetWorldPosition(c.position);
        glare->SetAbsoluteIntensity(c.intensity);
        caseLog.Clear();
        EXPECT_EQ(glare->Draw(c.skip, nullptr, 0, context->GetCamera(), nullptr, context.get(), false), c.result);
        // Neither a texture nor blending may be touched when nothing is drawn, as the early exit
        // would leave that state behind.
        EXPECT_EQ(caseLog.Count("EnableTexture"), 0u);
        EXPECT_EQ(caseLog.Count("EnableBlending"), 0u);
        glare.reset();
        provider.reset();
        manager.reset();
        context.reset();
    }
    // No shared buffer.
    Make(log, true);
    // A default allocation refers to no buffer. Draw must notice this and return false although
    // the intensity is above 0.
    Nimbara::BillboardVertexAllocation none;
    Glare unplaced(manager.get(), true, none, context.get());
    unplaced.SetAbsoluteIntensity(1);
    EXPECT_FALSE(unplaced.Draw(false, nullptr, 0, context->GetCamera(), nullptr, context.get(), false));
}

TEST_F(GlareBillboardTest, DrawSetsTheGlareConstantsAndAddsTheImage)
{
    // Projection diag(2, 3, 4): the camera's modelview-projection, easy to tell from any product.
    Nimbara::Matrix4 projection;
    projection(0, 0) = 2;
    projection(1, 1) = 3;
    projection(2, 2) = 4;
    struct Case {
        const char* what;
        bool billboardShader;  // the context has a billboard program, so the glare uses its encoding
        const char* minimumAltitude;
    };
    const Case cases[] = {
        {"shader encoding", true, nullptr},
        {"fixed encoding", false, nullptr},
        {"above the minimum altitude", true, "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nimbara::Configuration::Clear();
        Nimbara::Configuration::Set("max-glare-diameter", "5");
        if (c.minimumAltitude)
            Nimbara::Configuration::Set("glare-minimum-altitude", c.minimumAltitude);
        FakeRendererLog caseLog;
        // The program's absence is set before Make, and the glare is made with the same flag as
        // its shader mode, so the two agree in each case.
        if (!c.billboardShader)
            caseLog.missingShaderFiles.insert("Shaders/Billboard.cg");
        Make(caseLog, c.billboardShader);
        Nimbara::Camera* camera = context->GetCamera();
        camera->SetProjectionMatrix(projection);
        const Nimbara::Vector3f position(0, 10, 0);
        glare->SetWorldPosition(position);
        glare->SetAbsoluteIntensity(0.25);
        const Nimbara::BillboardMatrix orientation{Nimbara::Matrix4()};
        // Binds the glare program before the draw, as the constants are checked on it. The log is
        // cleared afterwards, so the calls searched below come from Draw.
        ASSERT_TRUE(manager->EnableShaders(context.get()));
        caseLog.Clear();

        EXPECT_TRUE(glare->Draw(false, nullptr, 0, camera, &orientation, context.get(), false));

        // Size = 2 tan(2.5 degrees) x 10 world units.
        const double size = 20 * std::tan(2.5 * 3.14159265358979323846 / 180);
        if (c.billboardShader) {
            EXPECT_NEAR(glare->GetHalfSize(), size / 2, 1e-5);
        }
        const NimbaraFake::FakeCall* matrix = nullptr;
        const NimbaraFake::FakeCall* intensity = nullptr;
        // Takes the first matrix set under this name but the last intensity, so a later matrix
        // call within the same draw does not replace the one checked.
        for (const NimbaraFake::FakeCall& call : caseLog.calls) {
            if (call.name == "SetConstantMatrix4" && call.args[1] == "nb_modelViewProj" && !matrix)
                matrix = &call;
            if (call.name == "SetConstantVector4" && call.args[1] == "nb_intensity")
                intensity = &call;
        }
        ASSERT_NE(matrix, nullptr);
        ASSERT_NE(intensity, nullptr);
        EXPECT_EQ(matrix->args[0], intensity->args[0]);  // both on the glare program
        // Fixed-encoding vertices are offsets from the centre: the matrix carries the translation.
        const double ty = c.billboardShader ? 0 : 3 * 10;
        // Sixteen values row by row. The projection times a translation by (0, 10, 0) puts 3 * 10
        // = 30 at the end of the second row. With the shader encoding that entry is 0 and the
        // matrix is the plain projection.
        const std::vector<double> expected = {2, 0, 0, 0, 0, 3, 0, ty, 0, 0, 4, 0, 0, 0, 0, 1};
        EXPECT_EQ(matrix->values, expected);
        // The intensity fills the three colours and the fourth value stays 1. 0.25 is exact in a
        // float, so the comparison needs no tolerance.
        EXPECT_EQ(intensity->values, (std::vector<double>{0.25, 0.25, 0.25, 1}));
        EXPECT_EQ(caseLog.Last("EnableBlending")->args, (Args{"2", "1", "ctx1"}));
        ASSERT_NE(caseLog.Last("EnableTexture"), nullptr);
        EXPECT_EQ(caseLog.Last("EnableTexture")->args[1], "0");
        // The billboard may go out as a strip or as quads, depending on the encoding. The sum
        // accepts either, but exactly one draw.
        EXPECT_EQ(caseLog.Count("DrawStrip") + caseLog.Count("DrawQuads"), 1u);
        EXPECT_EQ(glare->GetColor().r, 0.25f);
        EXPECT_TRUE(manager->DisableShaders(context.get()));
        // Released in reverse order of creation before the pass ends, because the context still
        // refers to this pass's log.
        glare.reset();
        provider.reset();
        manager.reset();
        context.reset();
    }
}

}  // namespace
}  // namespace NimbaraTest
