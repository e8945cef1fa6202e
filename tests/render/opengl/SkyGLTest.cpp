// The sky dome drawn for real: a whole Atmosphere frame (DrawSky with the dome only: no stars, no
// sun or moon discs) through the built OpenGL renderer library and the built sky programs on
// llvmpipe, for the sun at noon, at sunset, in civil twilight and at night, with the Preetham and
// the Hosek-Wilkie model. Each picture is compared with its golden image and checked for physical
// sense on its own: a bluer zenith by day, a horizon redder toward the setting sun, a darker night.
//
// Regenerate the goldens after a look at the pictures with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir build -R SkyGL
#include "LibraryFrameFixture.h"
#include "TestMatrices.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "shaders/SkyShaders.h"
#include "sky/Sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;
const double kDegree = kPi / 180;
const int kSize = 96;

struct Pixel {
    double r, g, b;
    double Sum() const { return r + g + b; }
};

// Mean of a 5 x 5 block around (x, y), y counted from the bottom row; 0..255 per channel.
Pixel At(const std::vector<uint8_t>& rgba, int x, int y)
{
    Pixel p{0, 0, 0};
    for (int j = y - 2; j <= y + 2; ++j)
        for (int i = x - 2; i <= x + 2; ++i) {
            const uint8_t* texel = &rgba[4 * (static_cast<size_t>(j) * kSize + i)];
            p.r += texel[0] / 25.0;
            p.g += texel[1] / 25.0;
            p.b += texel[2] / 25.0;
        }
    return p;
}

double Mean(const std::vector<uint8_t>& rgba)
{
    double sum = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum / (rgba.size() / 4) / 3;
}

class SkyGL : public NimbaraTest::LibraryFrameTest
{
protected:
    SkyGL() : LibraryFrameTest(kSize, kSize) {}

    // Renders the dome with the sun at `sunAltitude` degrees in the west (the moon well below the
    // horizon), looking west and 20 degrees up with a 90 degree field of view: the horizon runs
    // across the lower part of the picture, the sun's azimuth through its middle column.
    std::vector<uint8_t> Render(int model, double sunAltitude)
    {
        std::vector<uint8_t> pixels;
        Nimbara::Atmosphere atmosphere;
        EXPECT_EQ(InitializeAtmosphere(atmosphere, NIMBARA_RESOURCE_DIR), 0);
        Nimbara::Configuration::Set("do-refraction", "false");
        Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
        Nimbara::Sky* sky = context ? context->GetSky() : nullptr;
        EXPECT_NE(sky, nullptr);
        if (!sky)
            return pixels;
        Nimbara::SkyShaders* shaders = context->GetSkyShaders(false);
        EXPECT_TRUE(shaders && shaders->GetShader(model, false)) << "the sky program did not build";
        sky->SetSkyModel(model);
        sky->GetEphemeris()->ForceSunPositionHoriz(sunAltitude * kDegree, 270 * kDegree);
        sky->GetEphemeris()->ForceMoonPositionHoriz(-40 * kDegree, 90 * kDegree);

        // World axes x east, y up, z south: west is -x, a quarter turn about y.
        SetHostCamera(atmosphere, NimbaraTest::RotationX(-20 * kDegree) * NimbaraTest::RotationY(-90 * kDegree),
                      NimbaraTest::Perspective(90 * kDegree, 1, 1, 2000));

        ClearTarget(1, 0, 1);  // magenta shows wherever the dome left a hole
        EXPECT_TRUE(atmosphere.DrawSky(true, false, 0, false, true, false, nullptr, 0, 0));
        return ReadTarget();
    }

    // Row of the picture at elevation `degrees` (rows from the bottom): the view is pitched 20
    // degrees up and spans 45 degrees either side.
    static int RowAt(double degrees)
    {
        const double t = std::tan((degrees - 20) * kDegree);
        return static_cast<int>(std::lround((t + 1) / 2 * kSize - 0.5));
    }
};

TEST_F(SkyGL, EverySkyProgramBuildsAndReadsItsConstants)
{
    Nimbara::Atmosphere atmosphere;
    ASSERT_EQ(InitializeAtmosphere(atmosphere, NIMBARA_RESOURCE_DIR), 0);
    Nimbara::Renderer* renderer = atmosphere.GetDefaultThreadCameraStreamData()->GetRendererIfCreated();
    ASSERT_NE(renderer, nullptr);
    // Constants each program reads (unread ones may be optimised away without a uniform block).
    const std::vector<std::string> common = {"nb_modelViewProj", "nb_sunPos",      "nb_sunPerez",
                                             "nb_zenithPerez",   "nb_YPerezABC",   "nb_overcast",
                                             "nb_fog",           "nb_outputScale", "nb_XYZtoRGB"};
    const struct {
        const char* file;
        std::vector<std::string> own;
    } programs[] = {
        {"Shaders/Sky.cg", {"nb_kAndLdmax", "nb_luminanceScales"}},
        {"Shaders/Sky-complex.cg", {"nb_kAndLdmax", "nb_moonPos", "nb_zenithMoonPerez"}},
        {"Shaders/Sky-Hosek-Wilkie.cg",
         {"nb_kAndLdmax", "nb_moonPos", "nb_XHosekABC", "nb_ZHosekGHI", "nb_HosekRadiances"}},
        {"Shaders/SkyHDR.cg", {"nb_moonPos", "nb_zenithMoonPerez"}},
        {"Shaders/Sky-Hosek-Wilkie-HDR.cg", {"nb_moonPos", "nb_YHosekDEF", "nb_HosekRadiances"}},
    };
    for (const auto& program : programs) {
        void* shader = renderer->LoadShaderFromFile(program.file, nullptr);
        ASSERT_NE(shader, nullptr) << program.file;
        std::vector<std::string> names = common;
        names.insert(names.end(), program.own.begin(), program.own.end());
        for (const std::string& name : names)
            EXPECT_NE(renderer->GetConstantLocation(shader, name.c_str()), -1) << program.file << " " << name;
        renderer->DeleteShader(shader);
    }
}

TEST_F(SkyGL, DomeMatchesItsGoldensAndMakesPhysicalSense)
{
    const struct {
        const char* name;
        double altitude;
    } times[] = {{"noon", 60}, {"sunset", 0.5}, {"civil-twilight", -4}, {"night", -30}};
    for (int model : {0, 1}) {
        std::vector<double> means;
        for (const auto& t : times) {
            const std::string name = std::string("sky-") + (model == 0 ? "preetham-" : "hosek-wilkie-") + t.name;
            SCOPED_TRACE(name);
            const std::vector<uint8_t> pixels = Render(model, t.altitude);
            ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize) * kSize * 4);
            // llvmpipe rasterises the same way everywhere; the tolerance absorbs the last bits of
            // the transcendental functions in the fragment program (2 steps) on few pixels.
            EXPECT_EQ(CompareTargetWithGolden(name, pixels, {2, 0.01}), "");

            // No hole in the dome.
            for (size_t i = 0; i < pixels.size(); i += 4)
                ASSERT_FALSE(pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255) << i / 4;

            const Pixel high = At(pixels, kSize / 2, RowAt(60));
            const Pixel low = At(pixels, kSize / 2, RowAt(2));
            const Pixel lowAside = At(pixels, 4, RowAt(2));
            const double mean = Mean(pixels);
            if (t.altitude == 60) {
                // Rayleigh scattering: the high sky is bluer than the horizon and blue over red.
                EXPECT_GT(high.b, high.r);
                EXPECT_GT(high.b / high.Sum(), low.b / low.Sum());
            }
            if (t.altitude == 0.5) {
                // Long paths through the air near the setting sun redden the horizon there.
                EXPECT_GT(low.r / low.b, lowAside.r / lowAside.b);
                EXPECT_GT(low.r / low.Sum(), high.r / high.Sum());
            }
            means.push_back(mean);
        }
        // The tone mapping adapts to the light of each scene, so day, sunset and twilight may come
        // out equally bright; the night, lit by starlight alone, stays darker than all of them.
        ASSERT_EQ(means.size(), 4u);
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(means[3], 0.5 * means[i]) << i;
    }
}

}  // namespace
