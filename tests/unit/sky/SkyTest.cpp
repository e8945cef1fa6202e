// The sky of a context: its dome, its sky-model state, the colour of sky points and its drawing,
// seen through the recording fake renderer library.
#include "sky/Sky.h"

#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include "../frame/FrameFixture.h"
#include "MathAsserts.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ShaderConstantLocations.h"
#include "sky/HosekWilkie.h"
#include "sky/LuminanceMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraFake::Args;
using NimbaraFake::FakeCall;

namespace NimbaraTest {
namespace {

// Place and the reference model in the Hosek-Wilkie test both convert with this same constant, so
// its rounding of pi cancels out and the tight relative tolerances there still hold.
const double kDegree = 3.14159265 / 180;

// The settings the sky must have, for a box of 1000 world units.
std::string SkyConfig(int resolution = 10, const std::string& extra = "")
{
    // The text passed as extra goes last and must be whole lines, each ending in a newline. The
    // night case of the constants test appends sky-simple-shader = true after the false set here,
    // so it counts on the later line winning.
    return "sky-box-size = 1000\nsky-box-resolution = " + std::to_string(resolution) +
           "\ndefault-turbidity = 2\nsun-width-degrees = 0.53\nmoon-width-degrees = 0.52\n"
           "max-skylight-luminance = 1\nstarlight-scale = 1\nsky-simple-shader = false\ndo-refraction = false\n" +
           extra;
}

// Fixture for one sky inside a running context. The usual order is StartSky, then Place, then Draw
// or UpdateVertices, with the outcome read from the recorded renderer calls or from the locked
// buffers. Tests that loop over configurations reset atmosphere at the end of each round, and sky
// must not be used again until the next StartSky has fetched it anew.
class SkyTest : public FrameTest
{
protected:
    // Has to return void, because the ASSERT macros leave the function with a plain return.
    void StartSky(const std::string& config)
    {
        Start(config);
        sky = context->GetSky();
        ASSERT_NE(sky, nullptr);
    }

    // Puts the sun and the moon at these altitudes and azimuths (degrees) and runs the update.
    void Place(double sunAltitude, double sunAzimuth, double moonAltitude = -30, double moonAzimuth = 0)
    {
        // The order matters: the bodies are forced first, the ephemeris then updates, and
        // sky->Update comes last so that it works from the new positions. With the default moon
        // altitude of -30 degrees the moon is below the horizon and the sun alone is up when its
        // altitude is positive.
        Ephemeris* ephemeris = sky->GetEphemeris();
        ephemeris->ForceSunPositionHoriz(sunAltitude * kDegree, sunAzimuth * kDegree);
        ephemeris->ForceMoonPositionHoriz(moonAltitude * kDegree, moonAzimuth * kDegree);
        ephemeris->Update(LocalTime(), Location(), true);
        sky->Update(0);
    }

    std::vector<unsigned int> Indices()
    {
        // The indices are copied out while the buffer is locked, so the result stays valid after
        // the unlock. A missing buffer or a refused lock gives an empty vector, which then fails
        // the comparison in the test.
        IndexBuffer* buffer = sky->GetIndexBuffer();
        std::vector<unsigned int> out;
        if (buffer && buffer->LockBuffer()) {
            if (const unsigned int* data = buffer->GetIndices())
                out.assign(data, data + buffer->GetCount());
            // Runs even when GetIndices gave null, so that each successful lock is paired with an
            // unlock.
            buffer->UnlockBuffer();
        }
        return out;
    }

    std::vector<Vertex> Vertices(int face)
    {
        // A missing face buffer gives an empty vector; a caller that cannot rule this out must
        // check the size before indexing, as the dome test does.
        VertexBuffer* buffer = sky->GetFaceVertexBuffer(face);
        std::vector<Vertex> out(buffer ? buffer->GetCount() : 0);
        if (buffer) {
            EXPECT_TRUE(buffer->Get(0, out.data(), buffer->GetCount()));
        }
        return out;
    }

    // Draws with the context camera and returns the index of the first call of the draw.
    size_t Draw(const SkyDrawingParameters& parameters)
    {
        // Taken before the draw, so that a search starting from this index skips everything
        // recorded during start-up and Place.
        const size_t from = log.calls.size();
        EXPECT_TRUE(sky->Draw(parameters, nullptr, 0, context->GetCamera()));
        return from;
    }

    std::vector<const FakeCall*> Calls(const std::string& name, size_t from = 0) const
    {
        // The result points into log.calls, so use it before more renderer calls are recorded, as
        // a growing log may move its entries.
        std::vector<const FakeCall*> found;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == name)
                found.push_back(&log.calls[i]);
        return found;
    }
    size_t IndexOf(const std::string& name, size_t from = 0) const
    {
        // Returns the size of the log when nothing matches, so "found" is tested as index <
        // log.calls.size().
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == name)
                return i;
        return log.calls.size();
    }

    // Borrowed from the context and null until StartSky has run.
    Sky* sky = nullptr;
};

TEST_F(SkyTest, DomeFacesAndStripFollowTheResolution)
{
    // 3 is the smallest resolution that builds a dome; 10 and 17 add an even and an odd grid,
    // which differ in whether R / 2 is the exact middle.
    for (int R : {3, 10, 17}) {
        SCOPED_TRACE(R);
        StartSky(SkyConfig(R, "sky-box-y-offset = 5\n"));
        const int vertices = R * R;
        // There are R - 1 strips of 2 R indices and R - 2 joints of 2 indices, which adds up to (2
        // R + 2)(R - 1) - 2. For R = 3 that is 2 * 6 + 2 = 14.
        ASSERT_EQ(sky->GetIndexCount(), (2 * R + 2) * (R - 1) - 2);
        // Plain numbers for one resolution, so that the formula itself is checked against
        // something: 22 * 9 - 2 = 196.
        if (R == 10) {
            EXPECT_EQ(vertices, 100);
            EXPECT_EQ(sky->GetIndexCount(), 196);
        }

        // Strip r runs over columns c with r R + c, (r + 1) R + c; two repeated indices join strips.
        std::vector<unsigned int> expected;
        for (int r = 0; r < R - 1; ++r) {
            for (int c = 0; c < R; ++c) {
                expected.push_back(r * R + c);
                expected.push_back((r + 1) * R + c);
            }
            // The joint repeats the last index of this strip and the first of the next, which
            // yields only triangles without area. For R = 3 the whole list is 0 3 1 4 2 5, then 5
            // 3, then 3 6 4 7 5 8. The last strip has nothing to join, hence R - 2.
            if (r < R - 2) {
                expected.push_back((r + 1) * R + R - 1);
                expected.push_back((r + 1) * R);
            }
        }
        EXPECT_EQ(Indices(), expected);

        // Corners and a middle vertex of every face, from the face table of the box.
        const double h = 500, rowStep = 1000.0 / (R - 1), halfRowStep = 500.0 / (R - 2), columnStep = rowStep;
        // Height of row k on a side wall. Row 0 is the bottom edge at -500, row 1 already lies at
        // 1, just above the horizon, and the others climb evenly from there. For R = 10 the step
        // is 62.5, so row 5 is at 251 and row 9 at 501. The last row comes to 501 for every R.
        auto wall = [&](int k) { return k == 0 ? -h : (k - 1) * halfRowStep + 1; };
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE(face);
            const std::vector<Vertex> v = Vertices(face);
            ASSERT_EQ(static_cast<int>(v.size()), vertices);
            const float* copy = sky->GetFacePositions(face);
            ASSERT_NE(copy, nullptr);
            // For R = 3 these are all the rows and columns; for larger grids they are both edges
            // and the middle.
            for (int k : {0, R / 2, R - 1}) {
                for (int i : {0, R / 2, R - 1}) {
                    const double a = i * columnStep - h;
                    // One line per face: top, bottom, then the walls at -z, +z, +x and -x. The
                    // column runs along x on the first four and along z on the last two. The row
                    // runs along z on the top and bottom and upward on the walls. The top lies
                    // below the wall tops: for R = 10 it is at 500 - 62.5 + 1 = 438.5.
                    const double table[6][3] = {{a, h - halfRowStep + 1, k * rowStep - h},
                                                {a, -h, k * rowStep - h},
                                                {a, wall(k), -h},
                                                {a, wall(k), h},
                                                {h, wall(k), a},
                                                {-h, wall(k), a}};
                    // Vertices are stored row by row, and the position copy is packed as three
                    // floats per vertex.
                    const int n = k * R + i;
                    // Positions in floats: a few ulps of 500.
                    EXPECT_NEAR(copy[3 * n], table[face][0], 1e-4);
                    EXPECT_NEAR(copy[3 * n + 1], table[face][1], 1e-4);
                    EXPECT_NEAR(copy[3 * n + 2], table[face][2], 1e-4);
                    EXPECT_FLOAT_EQ(v[n].x, copy[3 * n]);
                    EXPECT_FLOAT_EQ(v[n].y, copy[3 * n + 1] + 5.0f);  // the y offset moves the vertex only
                    EXPECT_FLOAT_EQ(v[n].z, copy[3 * n + 2]);
                    EXPECT_EQ(v[n].w, 1.0f);
                    // The direction comes from the box position without the y offset, so the
                    // offset shifts the drawn vertex but leaves the stored sine of the altitude
                    // alone. That sine is held at 1e-10 or more, which is what every vertex of the
                    // bottom face gets.
                    const Vector3 d = Vector3(table[face][0], table[face][1], table[face][2]).Normalized();
                    EXPECT_NEAR(v[n].u, std::max(d.y, 1e-10), 1e-6);
                    // Neither Place nor UpdateVertices is called in this test, so the vertex is
                    // still expected to hold its initial colour.
                    EXPECT_EQ(Color(v[n].r, v[n].g, v[n].b, v[n].a), Color(1, 0, 0, 1));
                    EXPECT_EQ(v[n].v + v[n].s + v[n].t, 0.0f);
                }
            }
        }
        atmosphere.reset();
    }
}

TEST_F(SkyTest, ResolutionOutOfRangeMakesNoDomeAndDrawsNothingOfIt)
{
    // Below 3 the half-row step divides by 0 or less; far above the counts overflow an int.
    for (int R : {2, 1, 0, -4, 4097, 100000}) {
        SCOPED_TRACE(R);
        // The capture spans the start alone, because the message is expected while the sky is
        // being set up. It must be ended before the next round begins another capture.
        testing::internal::CaptureStderr();
        StartSky(SkyConfig(R));
        const std::string errors = testing::internal::GetCapturedStderr();
        // The same opening words are expected for values that are too small and too large, so the
        // text alone does not tell the two apart.
        EXPECT_NE(errors.find("sky-box-resolution must be at least 3"), std::string::npos) << errors;
        EXPECT_EQ(sky->GetIndexBuffer(), nullptr);
        EXPECT_EQ(sky->GetIndexCount(), 0);
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(sky->GetFaceVertexBuffer(face), nullptr);
        // Updating and drawing a sky without a dome has to work too: the Draw helper expects
        // success, and only the strips may be missing.
        Place(30, 180);
        SkyDrawingParameters parameters;
        parameters.drawSunAndMoon = false;
        const size_t from = Draw(parameters);
        EXPECT_TRUE(Calls("DrawStrip", from).empty());
        atmosphere.reset();
    }
}

TEST_F(SkyTest, PerezCoefficientsFollowTurbidityAndTheLuminanceScales)
{
    // The scales apply to A and E of the first block alone, so the other two blocks are expected
    // unscaled. Using 2 and 0.5 makes a swapped pair show up.
    StartSky(SkyConfig(10, "perez-a-scale = 2\nperez-e-scale = 0.5\n"));
    for (double T : {2.0, 4.5, 8.0}) {
        SCOPED_TRACE(T);
        sky->SetTurbidity(T);
        sky->UpdatePerezCoefficients();
        // Blocks are Y, x and y, with columns A to E. For T = 2 the first A is (0.3574 - 1.463) *
        // 2 = -2.2112 and the first E is (0.3702 - 0.134) * 0.5 = 0.1181.
        const double expected[3][5] = {
            {(0.1787 * T - 1.463) * 2, 0.4275 - 0.3554 * T, 5.3251 - 0.0227 * T, 0.1206 * T - 2.5771,
             (0.3702 - 0.067 * T) * 0.5},
            {-0.0193 * T - 0.2592, 0.0008 - 0.0665 * T, 0.2125 - 0.0004 * T, -0.0641 * T - 0.8989, 0.0452 - 0.0033 * T},
            {-0.0167 * T - 0.2608, 0.0092 - 0.095 * T, 0.2102 - 0.0079 * T, -0.0441 * T - 1.6537, 0.0529 - 0.0109 * T},
        };
        for (int block = 0; block < 3; ++block)
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(sky->GetPreethamModel().perez[block][k], expected[block][k], 1e-12) << block << k;
    }
}

TEST_F(SkyTest, HosekWilkieCoefficientsComeFromTheSunTheTurbidityAndTheSettings)
{
    StartSky(SkyConfig(10, "ground-albedo-hosek = 0.5\nhosek-wilkie-radiance-scale = 2\n"));
    // Turbidity 12 lies beyond the tables: the sky evaluates it as 10.
    const struct {
        double turbidity, asModel;
    } cases[] = {{2.5, 2.5}, {10, 10}, {12, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turbidity);
        // Set before Place, so the update that Place runs already sees the new turbidity.
        sky->SetTurbidity(c.turbidity);
        Place(30, 180);
        sky->UpdateHosekWilkieCoefficients();
        // The reference is the same model class, fed by hand. The test therefore checks which
        // inputs the sky hands over (clamped turbidity, albedo 0.5, sun altitude in radians, scale
        // 2), not the model's own arithmetic.
        HosekWilkieModel reference;
        reference.Update(c.asModel, 0.5, 30 * kDegree, 2);
        for (int channel = 0; channel < 3; ++channel) {
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(sky->GetHosekWilkieModel().coefficients[channel][k], reference.coefficients[channel][k],
                            1e-9 * std::fabs(reference.coefficients[channel][k]) + 1e-12);
            EXPECT_NEAR(sky->GetHosekWilkieModel().radiances[channel], reference.radiances[channel],
                        1e-9 * reference.radiances[channel]);
        }
    }
}

TEST_F(SkyTest, FullyOvercastSkyIsTheZenithLuminanceOverheadAndAThirdAtTheHorizon)
{
    StartSky(SkyConfig());
    Place(40, 180, 40, 0);
    for (int model : {0, 1}) {
        sky->SetSkyModel(model);
        sky->SetOvercast(true);
        sky->SetOvercastParams(1, 0.2, 0.2);
        // Set by hand after Place, so that the expected luminances are plain numbers. Sun and moon
        // get different values to reveal a function that reads the wrong body's zenith.
        sky->zenithYs = 2;
        sky->zenithYm = 0.5;
        for (bool moon : {false, true}) {
            SCOPED_TRACE(std::to_string(model) + (moon ? " moon" : " sun"));
            const double zenithY = moon ? 0.5 : 2;
            // The expected luminance is zenith * (1 + 2 * sine of the altitude) / 3. For direction
            // (0, 1, 1) the sine is 1 / sqrt(2), so a sun zenith of 2 gives 2 * 2.414 / 3 = 1.609.
            // That direction is not of unit length, so normalising is covered as well.
            const struct {
                Vector3 direction;
                double luminance;
            } points[] = {
                {{0, 1, 0}, zenithY}, {{1, 0, 0}, zenithY / 3}, {{0, 1, 1}, zenithY * (1 + std::sqrt(2.0)) / 3}};
            for (const auto& p : points) {
                double x = 0, y = 0, Y = 0;
                if (moon)
                    sky->PtToxyYMoon(p.direction, x, y, Y, 0);
                else
                    sky->PtToxyY(p.direction, x, y, Y, 0);
                // Under full overcast the colour is one fixed grey, the same for each direction,
                // body and model tried here.
                EXPECT_NEAR(x, 0.31, 1e-12);
                EXPECT_NEAR(y, 0.316, 1e-12);
                EXPECT_NEAR(Y, p.luminance, 1e-9);
            }
        }
    }
}

TEST_F(SkyTest, AtTwilightTheHosekWilkieSkyIsThePreethamSky)
{
    StartSky(SkyConfig());
    Place(20, 180);
    // Forced after Place, so the blend is 1 whatever the update chose for a sun at 20 degrees.
    sky->twilightBlend = 1;
    for (const Vector3& d : {Vector3(0, 1, 0), Vector3(0, 0.1, -1), Vector3(1, 0.3, 0.2)}) {
        double p[3], h[3];
        sky->SetSkyModel(0);
        sky->PtToxyY(d, p[0], p[1], p[2], 0);
        sky->SetSkyModel(1);
        sky->PtToxyY(d, h[0], h[1], h[2], 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(h[i], p[i], 1e-12);
        // Without this check two skies that are both black would pass as equal.
        EXPECT_GT(p[2], 0);
    }
    // A normaliser of exactly 0 leaves its output at 0 instead of dividing by it.
    sky->sunNormalisers.FY = 0;
    // The Hosek-Wilkie model is still selected from the last round of the loop. Y starts at 1, so
    // reading 0 proves that the call wrote it, while x shows that the chromaticity still comes
    // through.
    double x = 0, y = 0, Y = 1;
    sky->PtToxyY(Vector3(0, 1, 0), x, y, Y, 0);
    EXPECT_EQ(Y, 0);
    EXPECT_GT(x, 0);
}

TEST_F(SkyTest, OnlyTheFirstPassDraws)
{
    StartSky(SkyConfig());
    Place(30, 180);
    SkyDrawingParameters parameters;
    // A later pass must succeed without a single renderer call, so the log may not grow at all.
    parameters.pass = 1;
    const size_t from = Draw(parameters);
    EXPECT_EQ(log.calls.size(), from);

    parameters.pass = 0;
    parameters.drawSunAndMoon = false;
    parameters.drawStars = false;
    const size_t drawn = Draw(parameters);
    const std::vector<const FakeCall*> strips = Calls("DrawStrip", drawn);
    // One strip for each face of the box, the bottom included.
    ASSERT_EQ(strips.size(), 6u);
    for (const FakeCall* strip : strips)
        EXPECT_EQ(strip->args.at(2), "196");  // index count
}

TEST_F(SkyTest, TheDomeIsOpaqueUnlessBlendingIsConfigured)
{
    for (bool blend : {false, true}) {
        SCOPED_TRACE(blend);
        StartSky(SkyConfig(10, blend ? "sky-blend-enable = yes\n" : ""));
        Place(30, 180);
        renderer->EnableBlending(1, 1);  // what the host left on
        SkyDrawingParameters parameters;
        parameters.drawSunAndMoon = false;
        const size_t from = Draw(parameters);
        const size_t strip = IndexOf("DrawStrip", from);
        ASSERT_LT(strip, log.calls.size());
        // The last blending call before the first strip decides the state the dome is drawn with;
        // earlier ones do not matter.
        std::string last;
        Args lastArgs;
        for (size_t i = from; i < strip; ++i)
            if (log.calls[i].name == "DisableBlending" || log.calls[i].name == "EnableBlending") {
                last = log.calls[i].name;
                lastArgs = log.calls[i].args;
            }
        if (blend) {
            EXPECT_EQ(last, "EnableBlending");
            // Only the first two arguments are compared; any that follow are left open.
            EXPECT_EQ(Args(lastArgs.begin(), lastArgs.begin() + 2), (Args{"4", "5"}));
        } else {
            EXPECT_EQ(last, "DisableBlending");
        }
        atmosphere.reset();
    }
}

TEST_F(SkyTest, InfraredClearsTheScreenInsteadOfDrawingTheDome)
{
    StartSky(SkyConfig());
    Place(30, 180);
    SkyDrawingParameters parameters;
    parameters.infraRed = true;
    parameters.drawSunAndMoon = false;
    const size_t from = Draw(parameters);
    EXPECT_TRUE(Calls("DrawStrip", from).empty());
    // Exactly one clear, to opaque black, takes the place of the six strips.
    const std::vector<const FakeCall*> clears = Calls("ClearScreen", from);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0]->args.at(0), "rgba(0,0,0,1)");
}

TEST_F(SkyTest, DepthIsPinnedToTheFarPlaneUnlessClearedAndRestoredAfter)
{
    for (bool clearDepth : {true, false}) {
        SCOPED_TRACE(clearDepth);
        // An unusual range, set before the sky starts, makes the expected calls telling: the far
        // plane is 0.75 rather than 1, and restoring has to bring back 0.25 as well.
        log.depthRange[0] = 0.25f;
        log.depthRange[1] = 0.75f;
        StartSky(SkyConfig());
        Place(30, 180);
        SkyDrawingParameters parameters;
        parameters.clearDepth = clearDepth;
        parameters.drawSunAndMoon = false;
        const size_t from = Draw(parameters);
        const size_t strip = IndexOf("DrawStrip", from);
        std::vector<Args> ranges, reads;
        for (const FakeCall* call : Calls("SetDepthRange", from))
            ranges.push_back(Args(call->args.begin(), call->args.begin() + 2));
        for (const FakeCall* call : Calls("EnableDepthReads", from))
            reads.push_back(Args(call->args.begin(), call->args.begin() + 1));
        // With clearDepth the range is left alone and depth reads are switched off for the draw
        // and on again after it. Without it the range shrinks to 0.75..0.75, so that all of the
        // dome lands on the far plane, and the old range then returns.
        if (clearDepth) {
            EXPECT_TRUE(ranges.empty());
            EXPECT_EQ(reads, (std::vector<Args>{{"false"}, {"true"}}));
        } else {
            EXPECT_EQ(ranges, (std::vector<Args>{{"0.75", "0.75"}, {"0.25", "0.75"}}));
            EXPECT_LT(IndexOf("SetDepthRange", from), strip);
        }
        // Depth writes are off during the draw and on again afterwards in both modes.
        const std::vector<const FakeCall*> writes = Calls("EnableDepthWrites", from);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes.front()->args.at(0), "false");
        EXPECT_EQ(writes.back()->args.at(0), "true");
        atmosphere.reset();
    }
}

// The constant locations the fake hands out: 100 + the constant's place in the sky record.
void AssignSkyLocations(NimbaraFake::FakeRendererLog& log)
{
    // Call this before StartSky, as the tests here do, so the locations are in place when the sky
    // starts. Numbering from 100 gives each constant a location of its own.
    for (int i = 0; i < SkyShaderConstantLocations::kCount; ++i)
        log.constantLocations[SkyShaderConstantLocations::kNames[i]] = 100 + i;
}

int LocationOf(const std::string& name)
{
    // Must number the constants just as AssignSkyLocations does. An unknown name gives -1, which
    // matches none of the locations handed out.
    for (int i = 0; i < SkyShaderConstantLocations::kCount; ++i)
        if (name == SkyShaderConstantLocations::kNames[i])
            return 100 + i;
    return -1;
}

TEST_F(SkyTest, BoxDimensionScalesTheModelviewAndTheHorizonOffsetLiftsIt)
{
    AssignSkyLocations(log);
    StartSky(SkyConfig());
    // A camera turned about y and standing at (4, 5, 6).
    const double c = std::cos(0.3), s = std::sin(0.3);
    const double view[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 4, 5, 6, 1};  // column by column
    atmosphere->SetCameraMatrix(view);
    Place(30, 180);
    // The scale is the dimension over the box size of 1000, and dimension 0 means unscaled. The
    // lift is tan(0.1) times half the scaled box: 50.17 for the full box, 25.08 at 500 and 100.33
    // at 2000.
    const struct {
        double dimension, scale, lift;  // lift: translation in y for a horizon offset of 0.1 rad
    } cases[] = {{0, 1, std::tan(0.1) * 500}, {500, 0.5, std::tan(0.1) * 250}, {2000, 2, std::tan(0.1) * 1000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.dimension);
        SkyDrawingParameters parameters;
        parameters.skyBoxDimension = k.dimension;
        parameters.horizonOffset = 0.1;
        parameters.drawSunAndMoon = false;
        const size_t from = Draw(parameters);
        const FakeCall* modelView = nullptr;
        // Keeps the last upload to this location, the one left in force when the draw ends.
        for (const FakeCall* call : Calls("SetConstantMatrix4AtLocation", from))
            if (call->args.at(1) == std::to_string(LocationOf("nb_modelView")))
                modelView = call;
        ASSERT_NE(modelView, nullptr);
        ASSERT_EQ(modelView->values.size(), 16u);
        // The camera's rotation times the scale, no camera translation but the lift, then the
        // camera's inverse basis (the identity for the default up and right vectors).
        Matrix4 expected;
        // The view above is listed column by column, so its entry 8, s, belongs in row 0, column 2
        // and its entry 2, -s, in row 2, column 0.
        expected(0, 0) = c * k.scale, expected(0, 2) = s * k.scale;
        expected(2, 0) = -s * k.scale, expected(2, 2) = c * k.scale;
        expected(1, 1) = k.scale;
        expected(1, 3) = k.lift;
        expected = expected * context->GetCamera()->GetInverseBasis4x4();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(modelView->values[i], expected.elem[i], 1e-4 * (1 + std::fabs(expected.elem[i]))) << i;
    }
}

TEST_F(SkyTest, ShaderConstantsCarryTheModelState)
{
    const struct {
        const char* name;
        int model;
        std::string config;
        bool night;  // moon up, sun down
    } cases[] = {
        {"Hosek-Wilkie", 1, "", false},
        {"Preetham", 0, "", false},
        {"no tone mapping", 1, "disable-tone-mapping = yes\n", false},
        {"simple set by night", 0, "sky-simple-shader = true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated in every round, because the end of the round clears the locations.
        AssignSkyLocations(log);
        StartSky(SkyConfig(10, c.config));
        sky->SetSkyModel(c.model);
        if (c.night)
            Place(-30, 180, 50, 90);
        else
            Place(40, 180, -20, 0);
        const size_t from = log.calls.size();
        sky->UpdateVertices(Vector3(0.5, 1, 2));
        // Keyed by location, so a constant sent twice keeps its last value. A constant that was
        // not sent reads as an empty vector.
        std::map<int, std::vector<double>> sent;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == "SetConstantVector4AtLocation" ||
                log.calls[i].name == "SetConstantMatrix4AtLocation")
                sent[std::stoi(log.calls[i].args.at(1))] = log.calls[i].values;
        auto value = [&](const char* name) {
            auto it = sent.find(LocationOf(name));
            return it == sent.end() ? std::vector<double>() : it->second;
        };
        // A size mismatch counts as different, so a constant that was never sent fails. The
        // tolerance is relative for large values and 1e-5 near 0, which leaves room for rounding
        // to float.
        auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
            if (got.size() != want.size())
                return false;
            for (size_t i = 0; i < got.size(); ++i)
                if (std::fabs(got[i] - want[i]) > 1e-5 * (1 + std::fabs(want[i])))
                    return false;
            return true;
        };
        const HosekWilkieModel& hw = sky->GetHosekWilkieModel();
        const double(&p)[3][5] = sky->GetPreethamModel().perez;
        // The fourth components carry extra state: the density factor goes with the last Z
        // coefficients and the twilight blend with the radiances.
        if (c.model == 1) {
            EXPECT_TRUE(
                near(value("nb_XHosekABC"), {hw.coefficients[0][0], hw.coefficients[0][1], hw.coefficients[0][2], 1}));
            EXPECT_TRUE(near(value("nb_ZHosekGHI"), {hw.coefficients[2][6], hw.coefficients[2][7],
                                                     hw.coefficients[2][8], sky->GetDensityFactor()}));
            EXPECT_TRUE(near(value("nb_HosekRadiances"),
                             {hw.radiances[0], hw.radiances[1], hw.radiances[2], sky->GetTwilightBlend()}));
        } else {
            EXPECT_TRUE(value("nb_XHosekABC").empty());
            EXPECT_TRUE(value("nb_HosekRadiances").empty());
        }
        // Expected with both models: the Hosek-Wilkie sky turns into the Preetham sky at twilight
        // and so needs the Perez coefficients too.
        EXPECT_TRUE(near(value("nb_YPerezABC"), {p[0][0], p[0][1], p[0][2], 1}));
        EXPECT_TRUE(near(value("nb_YPerezDE"), {p[0][3], p[0][4], 0, 1}));
        EXPECT_TRUE(near(value("nb_xPerezDE"), {p[1][3], p[1][4], 0, 1}));
        EXPECT_TRUE(near(value("nb_outputScale"), {0.5, 1, 2, 1}));
        // The last component is 1e20, the distance GetFog reports when neither haze nor fog is
        // set; the white colour and density 0 of nb_fog are its other defaults.
        EXPECT_TRUE(near(value("nb_overcast"), {0, 0, 0.2, 1e20}));
        EXPECT_TRUE(near(value("nb_fog"), {1, 1, 1, 0}));
        // The matrix is listed column by column: the first three numbers are what X adds to red,
        // green and blue.
        EXPECT_TRUE(near(value("nb_XYZtoRGB"), {3.240479, -0.969256, 0.055648, 0, -1.53715, 1.875992, -0.204043, 0,
                                                -0.498535, 0.041556, 1.057311, 0, 0, 0, 0, 1}));
        const LuminanceMapper* mapper = context->GetLuminanceMapper();
        EXPECT_TRUE(near(value("nb_luminanceScales"), {mapper->mR, mapper->mC, 0, 1}));
        // With tone mapping disabled its constant must not be sent at all.
        if (c.config.find("disable-tone-mapping") != std::string::npos) {
            EXPECT_TRUE(value("nb_kAndLdmax").empty());
        } else {
            EXPECT_TRUE(near(value("nb_kAndLdmax"), {mapper->k, mapper->Ldmax, 0.45, 1}));
        }

        const Vector3 sun = sky->GetEphemeris()->GetSunPositionHorizon().Normalized();
        const Vector3 moon = sky->GetEphemeris()->GetMoonPositionHorizon().Normalized();
        if (c.night) {
            // One body only, the brighter: the moon in the sun's constants.
            ASSERT_GT(sky->GetMoonZenithLuminance(), sky->GetSunZenithLuminance());
            EXPECT_TRUE(near(value("nb_sunPos"), {moon.x, moon.y, moon.z, 1}));
            EXPECT_TRUE(
                near(value("nb_zenithPerez"), {sky->zenithxm, sky->zenithym, sky->GetMoonZenithLuminance(), 1}));
            EXPECT_TRUE(value("nb_moonPos").empty());
            EXPECT_TRUE(value("nb_zenithMoonPerez").empty());
        } else {
            EXPECT_TRUE(near(value("nb_sunPos"), {sun.x, sun.y, sun.z, 1}));
            EXPECT_TRUE(near(value("nb_moonPos"), {moon.x, moon.y, moon.z, 1}));
            EXPECT_TRUE(near(value("nb_sunPerez"),
                             {sky->sunNormalisers.Fx, sky->sunNormalisers.Fy, sky->sunNormalisers.FY, 1}));
            EXPECT_TRUE(near(value("nb_zenithPerez"), {sky->zenithxs, sky->zenithys, sky->GetSunZenithLuminance(), 1}));
        }
        atmosphere.reset();
        log.constantLocations.clear();
    }
}

TEST_F(SkyTest, WithoutSkyShadersTheDomeIsColouredOnTheProcessor)
{
    // Every sky shader variant named here has to be missing, so that the sky falls back to
    // colouring the vertices itself.
    for (const char* file : {"Shaders/Sky.cg", "Shaders/Sky-complex.cg", "Shaders/Sky-Hosek-Wilkie.cg",
                             "Shaders/SkyHDR.cg", "Shaders/Sky-Hosek-Wilkie-HDR.cg"})
        log.missingShaderFiles.insert(file);
    StartSky(SkyConfig());
    Place(60, 180);
    sky->UpdateVertices(Vector3(1, 1, 1));
    const int R = sky->GetRows();
    // Top face centre (the zenith), a wall vertex just above the horizon, one below it.
    const std::vector<Vertex> top = Vertices(0);
    const std::vector<Vertex> wall = Vertices(2);
    // For an even R there is no exact centre. With R = 10 this is vertex 55, about 56 units off
    // the axis in x and z, which is still close to overhead.
    const Vertex& zenith = top[(R / 2) * R + R / 2];
    // Row 1 of a wall lies at y = 1 and row 0 at y = -500, so these two vertices sit on either
    // side of the horizon.
    const Vertex& horizon = wall[1 * R + R / 2];
    const Vertex& below = wall[0 * R + R / 2];
    EXPECT_GT(zenith.b, zenith.r);  // a clear noon sky is bluer overhead
    EXPECT_GT(horizon.r + horizon.g + horizon.b, 0);
    EXPECT_EQ(Color(below.r, below.g, below.b, below.a), Color(0, 0, 0, 1));
    EXPECT_EQ(zenith.a, 1.0f);

    // Nothing changed in the next frame: the colours are not computed (or locked) again.
    sky->Update(0);
    // Checked first, since the lock count says something only if the sky really regards its
    // lighting as unchanged.
    ASSERT_FALSE(sky->GetLightingChanged());
    const size_t locks = log.Count("LockVertexBuffer");
    sky->UpdateVertices(Vector3(1, 1, 1));
    EXPECT_EQ(log.Count("LockVertexBuffer"), locks);

    // Haze pulls the low sky toward its colour; alpha is the fog's plus 1.
    sky->SetHaze(Color(1, 0, 0, 1), 2000, 0.001);
    sky->UpdateVertices(Vector3(1, 1, 1));
    // Copied by value, because the vector that Vertices returns is gone at the end of the
    // statement.
    const Vertex hazed = Vertices(2)[1 * R + R / 2];
    EXPECT_GT(hazed.r - hazed.b, horizon.r - horizon.b);
    EXPECT_EQ(hazed.a, 2.0f);
}

TEST_F(SkyTest, FogAndGammaFollowTheirInputs)
{
    StartSky(SkyConfig(10, "sky-box-gamma-preetham = 2\nsky-box-gamma-hosek = 4\n"));
    Color color;
    // Start at -1, a value GetFog should not return here, so that the checks prove both outputs
    // were written.
    double density = -1, distance = -1;
    sky->GetFog(color, density, distance);
    EXPECT_EQ(color, Color(1, 1, 1, 1));
    EXPECT_EQ(density, 0);
    EXPECT_EQ(distance, 1e20);

    sky->SetHaze(Color(0.5f, 0.6f, 0.7f, 1), 300, 0.01);
    sky->GetFog(color, density, distance);
    EXPECT_EQ(color, Color(0.5f, 0.6f, 0.7f, 1));
    EXPECT_EQ(density, 0.01);
    EXPECT_EQ(distance, 300);

    // The renderer's own fog now wins over the haze set above. A positive volume distance keeps
    // its density of 0.25 and a negative one reports 1; the distance is passed through with its
    // sign.
    renderer->ConfigureFog(0.25, 0, 0, Color(0.1f, 0.2f, 0.3f, 1));
    for (double volume : {50.0, -50.0}) {
        sky->SetFogVolumeDistance(volume);
        sky->GetFog(color, density, distance);
        EXPECT_EQ(color, Color(0.1f, 0.2f, 0.3f, 1));
        EXPECT_EQ(density, volume < 0 ? 1.0 : 0.25);
        EXPECT_EQ(distance, volume);
    }

    // Gamma: lift the most negative channel, scale down to 1, raise to the model's exponent.
    const struct {
        int model;
        Vector3 in, out;
    } cases[] = {
        {0, {0.25, 1, 0}, {0.5, 1, 0}},
        {1, {0.0625, 0.5, 1}, {0.5, std::pow(0.5, 0.25), 1}},
        {0, {-0.5, 0.5, 1.5}, {0, std::sqrt(0.5), 1}},
    };
    for (const auto& c : cases) {
        sky->SetSkyModel(c.model);
        Vector3 v = c.in;
        sky->ApplyGamma(v);
        EXPECT_NEAR(v.x, c.out.x, 1e-12);
        EXPECT_NEAR(v.y, c.out.y, 1e-12);
        EXPECT_NEAR(v.z, c.out.z, 1e-12);
    }
    sky->SetSkyModel(0);
    EXPECT_DOUBLE_EQ(sky->GetGamma(), 2);
    sky->SetSkyModel(1);
    EXPECT_DOUBLE_EQ(sky->GetGamma(), 4);
    // A number other than the 0 and 1 used elsewhere, chosen after model 1, must leave the gamma
    // at 4 and not fall back to the Preetham value.
    sky->SetSkyModel(7);
    EXPECT_DOUBLE_EQ(sky->GetGamma(), 4);
}

}  // namespace
}  // namespace NimbaraTest
