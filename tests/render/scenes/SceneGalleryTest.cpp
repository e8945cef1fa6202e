// The scene gallery (see SceneFixture.h for the scene): each picture is compared with its golden,
// and beside each comparison the picture is checked for what the real sky would show.
//
// The goldens are tests/render/golden/opengl/scene-<name>.png. After a change meant to alter the
// pictures, draw them large with scripts/gallery, look at them, then accept the small ones with
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir <build> -R SceneGallery
#include "SceneFixture.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/Color.h>
#include <Nimbara/Configuration.h>

#include <gtest/gtest.h>

#include "core/ThreadCameraStreamData.h"
#include "sky/Sky.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using NimbaraTest::SceneLight;

// llvmpipe rasterises the same way everywhere; the last bits of the transcendental functions of
// the sky, the phase functions and the fog move a few pixels by a few steps.
constexpr NimbaraTest::GoldenTolerance kTolerance{4, 0.01};

constexpr double kDegree = 3.14159265358979323846 / 180;

// The darkest 1 % of the cloud pixels at noon, as a share of the clear sky's luminance at the same
// pixel: a shaded side or base is lit by the sky (and the ground) and is never much darker than
// the sky around it.
constexpr double kShadedShareOfSky = 0.45;
// The same under the full moon: the moonlit sky lights the shaded sides as the daylit sky does by
// day (they drew at about a third of the sky's luminance, near black, before the moon's light on
// the clouds was matched to the moonlit sky).
constexpr double kShadedShareOfSkyAtNight = 0.6;

// Cirriform sheets round a sun 5 degrees up (see ExpectGlowTowardTheSun): within this many degrees
// of the sun, the sheet with its ice crystals' forward scattering is brighter on average by at
// least this many luminance steps than the same sheet scattering alike in every direction (4 to 7
// now; 4 to 7 darker when a colour beyond white was scaled back to the light's golden hue).
constexpr double kGlowDegrees = 20;
constexpr double kForwardGlow = 3;

// A layer seen from the ground: what it is, how it is made and which lights it is drawn under.
struct Layer {
    const char* name;
    Nimbara::CloudTypes type;
    double size, ahead, base, thickness;
    unsigned int seed;
    double density;      // -1: as shipped
    bool shaded = true;  // lit like a water cloud, so the shading check of the noon picture applies
};

// Pictures that do not look like the real sky yet: they are drawn for the gallery but hold no
// golden, so that no wrong picture is kept as the reference. (None at present.)
const char* const kNotYetRight[] = {""};

class SceneGallery : public NimbaraTest::SceneTest
{
protected:
    // Keep, but only the gallery's copy of a picture that is not right yet.
    std::string Keep(const std::string& name, const std::vector<uint8_t>& rgba,
                     const NimbaraTest::GoldenTolerance& tolerance)
    {
        for (const char* wrong : kNotYetRight)
            if (name == wrong && !gallery)
                return "";
        return SceneTest::Keep(name, rgba, tolerance);
    }

    double NearWhiteShareAwayFromTheSun(const std::vector<uint8_t>& sky) const
    {
        int away = 0, white = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Nimbara::Vector3 d = PixelDirection(x, y);
                if (d.y < std::sin(2 * kDegree) || d.Dot(lightDirection) > std::cos(30 * kDegree))
                    continue;
                ++away;
                white += Luminance(PixelOf(sky, x, y)) >= 245 ? 1 : 0;
            }
        return away ? static_cast<double>(white) / away : 1.0;
    }

    // Median over the sky at least 2 degrees up and 20 degrees from the sun or moon of the
    // difference in luminance steps between the drawn sky and the sky colour query there.
    double SkyColourQueryOffTheDrawnSky(const std::vector<uint8_t>& sky) const
    {
        std::vector<double> differences;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4) {
                const Nimbara::Vector3 d = PixelDirection(x, y);
                if (d.y < std::sin(2 * kDegree) || d.Dot(lightDirection) > std::cos(20 * kDegree))
                    continue;
                const Nimbara::Color c = context->GetSky()->SkyColorAt(d, 0);
                const uint8_t query[3] = {Byte(c.r), Byte(c.g), Byte(c.b)};
                differences.push_back(std::fabs(Luminance(query) - Luminance(PixelOf(sky, x, y))));
            }
        if (differences.empty())
            return 255;
        std::nth_element(differences.begin(), differences.begin() + static_cast<long>(differences.size() / 2),
                         differences.end());
        return differences[differences.size() / 2];
    }

    static uint8_t Byte(float channel)
    {
        return static_cast<uint8_t>(std::lround(255 * std::clamp(channel, 0.0f, 1.0f)));
    }

    static std::string Name(const char* scene, SceneLight light)
    {
        return std::string(scene) + "-" + NimbaraTest::LightName(light);
    }

    // Draws the layer under each light over the clear sky of the same light; checks the noon
    // picture's shading; returns the pictures and the skies, in the order of the lights.
    void DrawLayer(const Layer& layer, std::initializer_list<SceneLight> lights, double cameraHeight = 2)
    {
        pictures.clear();
        skies.clear();
        for (SceneLight light : lights) {
            SCOPED_TRACE(NimbaraTest::LightName(light));
            SetLight(light, cameraHeight);
            skies.push_back(Shoot());
            Nimbara::CloudLayer* made =
                AddLayer(layer.type, layer.size, layer.ahead, layer.base, layer.thickness, layer.seed, layer.density);
            ASSERT_NE(made, nullptr);
            pictures.push_back(Shoot(3));
            EXPECT_EQ(Keep(Name(layer.name, light), pictures.back(), kTolerance), "");
            const CloudPixels cloud = Cloud(pictures.back(), skies.back(), 0.01);
            if (light == SceneLight::Night && layer.shaded) {
                EXPECT_GE(cloud.lowRatio, kShadedShareOfSkyAtNight) << "moonlit cloud darker than sky light makes it";
            }
            if (light == SceneLight::Noon) {
                EXPECT_GT(cloud.count, width * height / 100) << "the layer is not seen";
                if (layer.shaded) {
                    EXPECT_GE(cloud.lowRatio, kShadedShareOfSky) << "shaded cloud darker than sky light makes it";
                }
            }
            atmosphere->GetConditions()->RemoveAllCloudLayers(context, true, true);
        }
    }

    // Under a high sun the upper half of the cloud (near white, where the sun reaches it) is
    // brighter than its lower half.
    void ExpectTopsBrighterThanBases(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky)
    {
        const CloudPixels cloud = Cloud(picture, sky, 0.01);
        ASSERT_GE(cloud.top, cloud.bottom);
        const int middle = (cloud.top + cloud.bottom) / 2;
        EXPECT_GT(CloudLuminance(picture, sky, middle, cloud.top), CloudLuminance(picture, sky, cloud.bottom, middle));
    }

    // Cumulus shading varies smoothly over the cloud: in squares of a thirty-second of the picture's
    // width (a puff or two) lying wholly on the cloud, the luminance's standard deviation stays
    // below `steps` in nine squares of ten. Shaded voxels drawn as flat grey blotches with hard
    // edges inside white puffs spread it to 23 steps and more.
    void ExpectSmoothShading(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, double steps)
    {
        const int k = std::max(2, width / 32);
        std::vector<double> spreads;
        for (int y0 = 0; y0 + k <= height; y0 += k / 2)
            for (int x0 = 0; x0 + k <= width; x0 += k / 2) {
                double sum = 0, squares = 0;
                bool onCloud = true;
                for (int y = y0; y < y0 + k && onCloud; ++y)
                    for (int x = x0; x < x0 + k && onCloud; ++x) {
                        const uint8_t* p = PixelOf(picture, x, y);
                        onCloud = Differs(p, PixelOf(sky, x, y));
                        const double l = Luminance(p);
                        sum += l;
                        squares += l * l;
                    }
                if (!onCloud)
                    continue;
                const double n = static_cast<double>(k) * k, mean = sum / n;
                spreads.push_back(std::sqrt(std::max(0.0, squares / n - mean * mean)));
            }
        ASSERT_GE(spreads.size(), 20u) << "too little cloud to judge its shading";
        const size_t ninth = spreads.size() * 9 / 10;
        std::nth_element(spreads.begin(), spreads.begin() + static_cast<long>(ninth), spreads.end());
        EXPECT_LT(spreads[ninth], steps) << "blotchy shading: luminance spread " << spreads[ninth] << " steps";
    }

    // Sunlit cloud at noon is brighter than the blue sky behind it: the brightest tenth of the
    // cloud pixels is at least `factor` times the clear sky's luminance at the same pixels.
    void ExpectSunlitBrighterThanTheSky(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky,
                                        double factor)
    {
        std::vector<double> ratios;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = PixelOf(picture, x, y);
                const uint8_t* q = PixelOf(sky, x, y);
                if (Differs(p, q) && Luminance(q) > 0)
                    ratios.push_back(Luminance(p) / Luminance(q));
            }
        ASSERT_FALSE(ratios.empty());
        const size_t k = ratios.size() * 9 / 10;
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(k), ratios.end());
        EXPECT_GE(ratios[k], factor) << "the sunlit cloud is no brighter than the sky: " << ratios[k];
    }

    // A cloud pixel's luminance and the clear sky's at the same pixel.
    struct CloudOverSky {
        double luminance, sky;
    };
    // The cloud pixels (those that differ from the sky) within `degrees` of the light, darkest first.
    std::vector<CloudOverSky> CloudByLuminance(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky,
                                               double degrees = 180) const
    {
        std::vector<CloudOverSky> cloud;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = PixelOf(picture, x, y);
                const uint8_t* q = PixelOf(sky, x, y);
                if (Differs(p, q) && PixelDirection(x, y).Dot(lightDirection) >= std::cos(degrees * kDegree))
                    cloud.push_back({Luminance(p), Luminance(q)});
            }
        std::sort(cloud.begin(), cloud.end(),
                  [](const CloudOverSky& a, const CloudOverSky& b) { return a.luminance < b.luminance; });
        return cloud;
    }

    // Cumulus against a low sun: the thick bodies, lit through a kilometre of cloud, stay darker
    // than the sky beside them (the sky light does not wash them out to the sky's brightness).
    // The darkest `share` of the cloud pixels by luminance are on average at most `bodyOverSky`
    // times the clear sky's luminance at the same pixels.
    void ExpectDarkBacklitBodies(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, double share,
                                 double bodyOverSky)
    {
        const std::vector<CloudOverSky> cloud = CloudByLuminance(picture, sky);
        const size_t n = static_cast<size_t>(share * cloud.size());
        ASSERT_GE(n, 10u) << "too little cloud to judge its body";
        double body = 0;
        for (size_t i = 0; i < n; ++i)
            body += cloud[i].luminance / std::max(1.0, cloud[i].sky) / n;
        EXPECT_LE(body, bodyOverSky) << "the backlit bodies are not dark: " << body << " of the sky";
    }

    // Cumulus against a low sun: where the sun shines through a short path of cloud, at the thin
    // edges of the puffs seen near the sun, the cloud glows brighter than the bright sky around the
    // sun. Among the cloud pixels within `degrees` of the sun, the brightest `share` by luminance
    // are on average at least `steps` of luminance above the clear sky at the same pixels. (With
    // 8-bit output a rim in front of the sky near the sun, at 230 to 245, can rise 10 to 25 steps
    // at most, so the check is stated in steps, not as a ratio.)
    void ExpectBrightRims(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, double degrees,
                          double share, double steps)
    {
        const std::vector<CloudOverSky> cloud = CloudByLuminance(picture, sky, degrees);
        const size_t n = static_cast<size_t>(share * cloud.size());
        ASSERT_GE(n, 10u) << "too little cloud near the sun to judge its rims";
        double rim = 0;
        for (size_t i = cloud.size() - n; i < cloud.size(); ++i)
            rim += (cloud[i].luminance - cloud[i].sky) / n;
        EXPECT_GE(rim, steps) << "no bright rims against the low sun: " << rim << " steps above the sky";
    }

    // A cirriform sheet at noon stands out of the blue sky: its brightest percent of pixels are
    // at least `steps` of luminance above the clear sky at the same pixels.
    void ExpectVisibleContrast(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky, double steps)
    {
        std::vector<double> rise;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rise.push_back(Luminance(PixelOf(picture, x, y)) - Luminance(PixelOf(sky, x, y)));
        const size_t k = rise.size() * 99 / 100;
        std::nth_element(rise.begin(), rise.begin() + static_cast<long>(k), rise.end());
        EXPECT_GE(rise[k], steps) << "the sheet is too faint: its brightest percent rises " << rise[k] << " steps";
    }

    // How evenly a thunderhead's anvil is lit: over the anvil's rows (above 40 % of the cloud's
    // height and at least three quarters as wide as the anvil at 85 %), away from the tower's
    // columns (where the anvil shades into the tower) and a fiftieth of the picture's width inside
    // the cloud's outline (not its fringe, where the sky shows through), the luminance below which
    // the darkest 5 % of the pixels lie, as a share of their median. 0 when there is too little
    // anvil to judge.
    double AnvilEvenness(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& sky) const
    {
        const CloudPixels cloud = Cloud(picture, sky, 0.01);
        if (cloud.top <= cloud.bottom)
            return 0;
        const auto covered = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < width && y < height && Differs(PixelOf(picture, x, y), PixelOf(sky, x, y));
        };
        const int span = cloud.top - cloud.bottom;
        const int towerRow = cloud.bottom + span * 40 / 100;
        const int anvil = CloudWidth(picture, sky, cloud.bottom + span * 85 / 100);
        const int inset = std::max(1, width / 50);
        int towerLeft = width, towerRight = -1;
        for (int x = 0; x < width; ++x)
            if (covered(x, towerRow)) {
                towerLeft = std::min(towerLeft, x - inset);
                towerRight = std::max(towerRight, x + inset);
            }
        std::vector<double> luminances;
        for (int y = towerRow; y <= cloud.top; ++y) {
            if (4 * CloudWidth(picture, sky, y) < 3 * anvil)
                continue;
            for (int x = 0; x < width; ++x) {
                if (x >= towerLeft && x <= towerRight)
                    continue;
                bool inside = true;
                for (int dy = -inset; dy <= inset && inside; dy += inset)
                    for (int dx = -inset; dx <= inset && inside; dx += inset)
                        inside = covered(x + dx, y + dy);
                if (inside)
                    luminances.push_back(Luminance(PixelOf(picture, x, y)));
            }
        }
        if (luminances.size() < 20)
            return 0;
        std::sort(luminances.begin(), luminances.end());
        return luminances[luminances.size() / 20] / std::max(1.0, luminances[luminances.size() / 2]);
    }

    // A cirriform layer at dusk drawn once with the shipped "cirrus-phase-asymmetry" and once with
    // 0 (ice scattering alike in every direction), the camera toward the sun or, with
    // `awayFromTheLight`, away from it (the layer then lies in front of the camera), and the clear
    // sky of the same view.
    struct LobeOnAndOff {
        std::vector<uint8_t> sky, on, off;
    };
    LobeOnAndOff ShootWithAndWithoutTheLobe(const Layer& layer, bool awayFromTheLight)
    {
        const char* shipped = nullptr;
        EXPECT_TRUE(Nimbara::Configuration::GetStringValue("cirrus-phase-asymmetry", shipped));
        const std::string asymmetry = shipped ? shipped : "0.6";
        SetLight(SceneLight::Dusk, 2, awayFromTheLight);
        LobeOnAndOff shots;
        shots.sky = Shoot();
        for (std::vector<uint8_t>* shot : {&shots.on, &shots.off}) {
            Nimbara::Configuration::Set("cirrus-phase-asymmetry", shot == &shots.on ? asymmetry.c_str() : "0");
            Nimbara::CloudLayer* sheet = AddLayer(layer.type, layer.size, awayFromTheLight ? -layer.ahead : layer.ahead,
                                                  layer.base, layer.thickness, layer.seed, layer.density);
            Nimbara::Configuration::Set("cirrus-phase-asymmetry", asymmetry.c_str());
            EXPECT_NE(sheet, nullptr);
            *shot = Shoot(3);
            atmosphere->GetConditions()->RemoveAllCloudLayers(context, true, true);
        }
        return shots;
    }

    // Thin ice cloud glows round a low sun: the sheet's pixels within kGlowDegrees of the sun are
    // brighter with the crystals' forward scattering than without it, by kForwardGlow luminance
    // steps on average. A pixel is the sheet's where either picture differs from the clear sky or
    // the two differ from each other.
    void ExpectGlowTowardTheSun(const Layer& layer)
    {
        SCOPED_TRACE("toward the sun");
        const LobeOnAndOff toward = ShootWithAndWithoutTheLobe(layer, false);
        double glow = 0;
        int covered = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (PixelDirection(x, y).Dot(lightDirection) < std::cos(kGlowDegrees * kDegree))
                    continue;
                const uint8_t* lobe = PixelOf(toward.on, x, y);
                const uint8_t* alike = PixelOf(toward.off, x, y);
                const uint8_t* sky = PixelOf(toward.sky, x, y);
                if (!(Differs(lobe, sky) || Differs(alike, sky) || Differs(lobe, alike)))
                    continue;
                glow += Luminance(lobe) - Luminance(alike);
                ++covered;
            }
        ASSERT_GT(covered, width * height / 2000) << "too little of the sheet near the sun";
        EXPECT_GE(glow / covered, kForwardGlow)
            << "near the sun the forward scattering brightens the sheet by " << glow / covered << " steps";
    }

    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::vector<uint8_t>> skies;
};

// The cirriform sheets are placed toward the light (centred 15 km ahead), where a low sun lights
// them the way the eye sees them best. Visible contrast of a sheet at noon, 8-bit luminance steps.
constexpr double kSheetContrast = 10;
// Largest luminance spread over a puff or two of cumulus at noon (see ExpectSmoothShading), 8-bit
// steps: 14 to 17 with smooth shading, 23 to 25 with the blotches.
constexpr double kShadingRoughness = 19;
// Cumulus against a sun 5 degrees up: the darkest 2 % of the cloud pixels on average at most this
// share of the sky's luminance behind them (0.83 to 0.87 now; a body as bright as the sky around
// it reads as a flat cut-out instead of a cloud against the light).
constexpr double kBacklitShare = 0.02;
constexpr double kBacklitBodyOverSky = 0.92;
// And their rims: among the cloud pixels within 20 degrees of that sun the brightest 2 % on average
// at least this many luminance steps above the sky behind them (7 to 12 now; 8 steps below the sky
// when the thin edges took only the diffused light, as grey as the bodies' lit parts).
constexpr double kRimDegrees = 20;
constexpr double kRimShare = 0.02;
constexpr double kRimStepsAboveSky = 4;

// A clear sky under each light: away from the sun (30 degrees or more) at most 1 % of the noon
// sky and 5 % of the sky at a 5-degree sun is near white; the low sky keeps its colour instead of
// washing out.
TEST_F(SceneGallery, ClearSky)
{
    for (SceneLight light : {SceneLight::Noon, SceneLight::Dawn, SceneLight::Dusk, SceneLight::Night}) {
        SCOPED_TRACE(NimbaraTest::LightName(light));
        SetLight(light);
        const std::vector<uint8_t> sky = Shoot();
        EXPECT_EQ(Keep(Name("clear", light), sky, kTolerance), "");
        if (light != SceneLight::Night) {
            EXPECT_LE(NearWhiteShareAwayFromTheSun(sky), light == SceneLight::Noon ? 0.01 : 0.05);
        }
        // Clouds fade with distance toward the library's sky colour behind them: it must be the
        // sky drawn there (at night it was half as bright, so a far thunderhead turned dark).
        EXPECT_LE(SkyColourQueryOffTheDrawnSky(sky), 3) << "luminance steps, median";
    }
}

// The ice crystals' forward scattering seen away from the sun: the cirrus sheet at dusk, the camera
// turned from the sun, against the same sheet whose crystals scatter alike in every direction
// ("cirrus-phase-asymmetry" 0). With the forward lobe (g 0.6) the sheet scatters only about a fifth
// of the light's share backward, so it shows grey by the sky's light where the other stays near
// white: over the sheet's pixels it is darker by at least this many luminance steps on average
// (about 17 now, 0 without the lobe).
constexpr double kBackwardDimming = 8;

TEST_F(SceneGallery, Cirrus)
{
    const Layer cirrus{"cirrus", Nimbara::CIRRUS, 40000, 15000, 8000, 500, 1, -1};
    DrawLayer(cirrus, {SceneLight::Noon, SceneLight::Dusk});
    ExpectVisibleContrast(pictures[0], skies[0], kSheetContrast);
    // With the sun 5 degrees up the sheet, lit from below and glowing toward the sun, stands
    // out of the bright evening sky as well (it was faint: lit no brighter than that sky).
    ExpectVisibleContrast(pictures[1], skies[1], kSheetContrast);
    ExpectGlowTowardTheSun(cirrus);

    const LobeOnAndOff away = ShootWithAndWithoutTheLobe(cirrus, true);
    double dimming = 0;
    int covered = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* lobe = PixelOf(away.on, x, y);
            const uint8_t* alike = PixelOf(away.off, x, y);
            if (!(Differs(lobe, PixelOf(away.sky, x, y)) || Differs(alike, PixelOf(away.sky, x, y))))
                continue;
            dimming += Luminance(alike) - Luminance(lobe);
            ++covered;
        }
    ASSERT_GT(covered, width * height / 100) << "too little of the sheet in view";
    EXPECT_GE(dimming / covered, kBackwardDimming)
        << "away from the sun the forward scattering dims the sheet by " << dimming / covered;
}

TEST_F(SceneGallery, Cirrocumulus)
{
    const Layer cirrocumulus{"cirrocumulus", Nimbara::CIRROCUMULUS, 40000, 15000, 7000, 300, 1, -1};
    DrawLayer(cirrocumulus, {SceneLight::Noon, SceneLight::Dusk});
    ExpectVisibleContrast(pictures[0], skies[0], kSheetContrast);
    // With the sun 5 degrees up the sheet, lit from below and glowing toward the sun, stands
    // out of the bright evening sky as well (it was faint: lit no brighter than that sky).
    ExpectVisibleContrast(pictures[1], skies[1], kSheetContrast);
    ExpectGlowTowardTheSun(cirrocumulus);
}

TEST_F(SceneGallery, Cirrostratus)
{
    const Layer cirrostratus{"cirrostratus", Nimbara::CIRROSTRATUS, 40000, 15000, 8500, 500, 1, -1};
    DrawLayer(cirrostratus, {SceneLight::Noon, SceneLight::Dusk});
    ExpectVisibleContrast(pictures[0], skies[0], kSheetContrast);
    ExpectGlowTowardTheSun(cirrostratus);
}

TEST_F(SceneGallery, StratusFromBelow)
{
    DrawLayer({"stratus-below", Nimbara::STRATUS, 40000, 0, 800, 400, 1, -1}, {SceneLight::Noon, SceneLight::Dusk});
}

TEST_F(SceneGallery, StratusFromAbove)
{
    DrawLayer({"stratus-above", Nimbara::STRATUS, 40000, 0, 800, 400, 1, -1}, {SceneLight::Noon, SceneLight::Dusk},
              2000);
}

TEST_F(SceneGallery, CumulusMediocris)
{
    DrawLayer({"cumulus-mediocris", Nimbara::CUMULUS_MEDIOCRIS, 30000, 0, 1200, 800, 2, -1},
              {SceneLight::Noon, SceneLight::Dusk, SceneLight::Night});
    ExpectTopsBrighterThanBases(pictures[0], skies[0]);
    ExpectSmoothShading(pictures[0], skies[0], kShadingRoughness);
    ExpectDarkBacklitBodies(pictures[1], skies[1], kBacklitShare, kBacklitBodyOverSky);
    ExpectBrightRims(pictures[1], skies[1], kRimDegrees, kRimShare, kRimStepsAboveSky);
}

TEST_F(SceneGallery, CumulusCongestusHighResolution)
{
    DrawLayer({"cumulus-congestus-hi-res", Nimbara::CUMULUS_CONGESTUS_HI_RES, 20000, 6000, 1200, 2500, 3, 0.3},
              {SceneLight::Noon, SceneLight::Dusk});
    ExpectTopsBrighterThanBases(pictures[0], skies[0]);
    ExpectSmoothShading(pictures[0], skies[0], kShadingRoughness);
    ExpectDarkBacklitBodies(pictures[1], skies[1], kBacklitShare, kBacklitBodyOverSky);
    ExpectBrightRims(pictures[1], skies[1], kRimDegrees, kRimShare, kRimStepsAboveSky);
}

TEST_F(SceneGallery, ToweringCumulus)
{
    DrawLayer({"towering-cumulus", Nimbara::TOWERING_CUMULUS, 20000, 6000, 1200, 4000, 4, 0.3},
              {SceneLight::Noon, SceneLight::Dusk});
}

// A thunderstorm's anvil spreads under the tropopause to several times the width of the updraft
// tower that feeds it (towers of 2 to 8 km under anvils of 10 to 100 km): seen from the side, the
// anvil (at 85 % of the cloud's height) at least this many times as wide as the tower (at 40 %).
constexpr double kAnvilOverTower = 2.5;

// A thunderstorm's anvil is a flat sheet of cloud of about the same thickness all over, lit
// through its top: seen from below it is an even grey (at night a dim even grey under the moon).
// The darkest 5 % of the anvil away from the tower (see AnvilEvenness) at least this share of its
// median luminance; lit as if its middle lay deep inside the cloud it showed a dark grey patch
// there at noon (0.86) and a dark middle between moonlit rims at night (0.65); 0.90 to 0.96 now.
constexpr double kAnvilEvenness = 0.88;

// A thunderhead 20 km off, with its rain shaft beneath, at noon, dusk and night: a tower under an
// anvil several times wider than it and evenly lit.
TEST_F(SceneGallery, Cumulonimbus)
{
    const SceneLight lights[] = {SceneLight::Noon, SceneLight::Dusk, SceneLight::Night};
    DrawLayer({"cumulonimbus", Nimbara::CUMULONIMBUS, 10000, 20000, 1000, 9000, 5, -1},
              {lights[0], lights[1], lights[2]});
    const CloudPixels cloud = Cloud(pictures[0], skies[0], 0.01);
    ASSERT_GT(cloud.top, cloud.bottom);
    const int span = cloud.top - cloud.bottom;
    const int anvil = CloudWidth(pictures[0], skies[0], cloud.bottom + span * 85 / 100);
    const int tower = CloudWidth(pictures[0], skies[0], cloud.bottom + span * 40 / 100);
    EXPECT_GE(anvil, kAnvilOverTower * tower) << "anvil " << anvil << " px, tower " << tower << " px";
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_GE(AnvilEvenness(pictures[i], skies[i]), kAnvilEvenness)
            << NimbaraTest::LightName(lights[i]) << ": the darkest anvil against its median";
    }
}

// At night a bolt shows as a bright line down through its thunderhead to the ground and lights
// the cloud round it: not the whole cloud one flat colour.
TEST_F(SceneGallery, CumulonimbusWithABolt)
{
    SetLight(SceneLight::Night);
    const std::vector<uint8_t> sky = Shoot();
    Nimbara::CloudLayer* storm = AddLayer(Nimbara::CUMULONIMBUS, 10000, 20000, 1000, 9000, 5);
    ASSERT_NE(storm, nullptr);
    storm->SetLightningDischargeMode(1, context);  // fire-on-off: the bolt shows until forced off
    const std::vector<uint8_t> dark = Shoot(3);
    ASSERT_TRUE(storm->ForceLightning(true, context));
    const std::vector<uint8_t> lit = Shoot(1);
    EXPECT_EQ(Keep("cumulonimbus-bolt-night", lit, kTolerance), "");
    double before = 0, after = 0;
    int brightened = 0, cloud = 0, boltRows = 0, boltTop = -1, boltBottom = -1;
    for (int y = 0; y < height; ++y) {
        bool bolt = false;
        for (int x = 0; x < width; ++x) {
            const size_t i = 4 * (static_cast<size_t>(y) * width + x);
            const double a = Luminance(&dark[i]), b = Luminance(&lit[i]);
            before += a;
            after += b;
            bolt = bolt || (b >= 200 && b - a >= 80);
            if (Differs(&dark[i], &sky[i])) {
                ++cloud;
                brightened += b > a + 8 ? 1 : 0;
            }
        }
        if (bolt) {
            ++boltRows;
            boltTop = y;
            boltBottom = boltBottom < 0 ? y : boltBottom;
        }
    }
    EXPECT_GT(after, before * 1.01);
    // The channel: near-white pixels where the cloud was dark, running down a fifth of the picture
    // or more and found on at least a third of the rows it spans (the line keeps about the same
    // width in pixels at every picture size, so at a large size its dimmer slanted stretches leave
    // rows without a near-white pixel).
    const int span = boltTop - boltBottom + 1;
    EXPECT_GE(span, height / 5) << "channel from row " << boltBottom << " to " << boltTop;
    EXPECT_GE(3 * boltRows, span) << boltRows << " of the " << span << " rows the channel spans";
    ASSERT_GT(cloud, 0);
    EXPECT_LT(brightened, cloud / 2) << brightened << " of " << cloud << " cloud pixels brightened";
}

TEST_F(SceneGallery, Stratocumulus)
{
    DrawLayer({"stratocumulus", Nimbara::STRATOCUMULUS, 30000, 0, 1200, 600, 6, -1},
              {SceneLight::Noon, SceneLight::Dusk});
}

TEST_F(SceneGallery, StratocumulusParticles)
{
    DrawLayer({"stratocumulus-particles", Nimbara::STRATOCUMULUS_PARTICLE, 30000, 0, 1200, 600, 7, -1},
              {SceneLight::Noon, SceneLight::Dusk});
    // White-grey, not a dull grey no brighter than the sky (1.04 times it when the puff sprites
    // were mid grey).
    ExpectSunlitBrighterThanTheSky(pictures[0], skies[0], 1.1);
}

TEST_F(SceneGallery, Sandstorm)
{
    // Dust, not water: its shading is the dust colour's, not the sky light's.
    DrawLayer({"sandstorm", Nimbara::SANDSTORM, 20000, 3000, 0, 500, 8, -1, false}, {SceneLight::Noon});
    // Seen from inside, the storm is the colour of its dust (red above green above blue, as iron
    // oxides absorb the blue) wherever it covers the sky, not grey with a tan band.
    int dust = 0, tan = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = PixelOf(pictures[0], x, y);
            if (!Differs(p, PixelOf(skies[0], x, y)))
                continue;
            ++dust;
            tan += p[0] > p[1] + 8 && p[1] > p[2] + 8 ? 1 : 0;
        }
    ASSERT_GT(dust, 0);
    EXPECT_GT(tan, dust * 9 / 10) << tan << " of " << dust << " storm pixels tan";
}

// Share of the picture that heavy snow's flakes cover within a few metres of the camera.
constexpr double kSnowCover = 0.01;

// Rain falls as streaks and snow as flakes under a stratus deck at noon: each changes the frame.
TEST_F(SceneGallery, Precipitation)
{
    SetLight(SceneLight::Noon);
    ASSERT_NE(AddLayer(Nimbara::STRATUS, 40000, 0, 1000, 500, 9), nullptr);
    const std::vector<uint8_t> dry = Shoot();
    struct Kind {
        int type;
        const char* name;
        // Rain and sleet pick each drop's texture from an array of them (bindless handles; in
        // Vulkan a sampler array with descriptor indexing).
        bool perDropTextures;
    };
    for (const Kind& kind :
         {Kind{1, "rain", true}, Kind{2, "dry-snow", false}, Kind{3, "wet-snow", false}, Kind{4, "sleet", true}}) {
        SCOPED_TRACE(kind.name);
        atmosphere->GetConditions()->SetPrecipitation(kind.type, 10, 0, 0, false);
        const std::vector<uint8_t> wet = Shoot();
        atmosphere->GetConditions()->SetPrecipitation(0, 0, 0, 0, false);
        if (vulkan && kind.perDropTextures) {
            // Not drawn there: the capability itself is tested (and skipped on lavapipe) by the
            // Vulkan renderer's own tests.
            RecordProperty(std::string(kind.name) + "-not-drawn",
                           "its instanced program picks textures per drop from a sampler array, which needs "
                           "descriptor indexing: not built for Vulkan, and lavapipe offers no descriptor indexing");
            continue;
        }
        // The particles are placed afresh by every run, so up to 3 % of the pixels (where
        // streaks and flakes fall) may differ by any amount; the rest is the deck's picture.
        NimbaraTest::GoldenTolerance tolerance{4, 0.03};
        // Through Vulkan the flakes are drawn instanced, the first 3000 of each size class in view
        // or not, where OpenGL on llvmpipe (no bindless textures) draws those in view up to its
        // budget: the Vulkan snow is sparser. With flakes large enough to read as snow that is
        // about 9.5 steps from the OpenGL picture on average (red, the channel the white flakes
        // lift most over the blue sky); the physical checks below hold for both.
        tolerance.acrossRenderers = 12;
        EXPECT_EQ(Keep(std::string(kind.name) + "-noon", wet, tolerance), "");
        // Thin streaks and small flakes, still faint against the deck: at least 0.02 % of the
        // pixels at any size (an undrawn kind changes none).
        const int changed = ChangedPixels(wet, dry, 6);
        EXPECT_GT(changed, width * height / 5000);
        // Snow shows as flakes you can see at any picture size: they cover a stated share of it
        // (flakes of a pixel or less, as the drawn snow was at 1280 x 720, covered 0.03 %).
        if (kind.type == 2 || kind.type == 3) {
            EXPECT_GE(changed, kSnowCover * width * height) << changed << " of " << width * height << " pixels";
        }
    }
}

}  // namespace
