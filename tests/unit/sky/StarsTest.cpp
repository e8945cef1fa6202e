// The star field: the catalogue text rules, the choice of catalogue, the star and planet vertices,
// the rebuild thresholds, the frames the field is turned by, and where stars land in the sky
// (Polaris over the pole, Sirius against tests/data/star-almanac.tsv). Seen through the recording
// fake renderer, whose vertex buffers keep what is written to them.
#include "../renderer/FakeRendererFixture.h"
#include "MathAsserts.h"
#include "TempFolder.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "billboards/BillboardBufferProvider.h"
#include "core/Camera.h"
#include "core/Ephemeris.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/VertexBuffer.h"
#include "sky/Glare.h"
#include "sky/GlareManager.h"
#include "sky/StarTable.h"
#include "sky/Stars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Nimbara::Ephemeris;
using Nimbara::StarCatalogReader;
using Nimbara::StarRecord;
using Nimbara::Stars;
using Nimbara::Vector3;
using Nimbara::Vertex;

namespace NimbaraTest {
namespace {

const double kPi = 3.14159265358979323846;

std::string Catalogue(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Catalogue text ----------------------------------------------------------------------------------

TEST(StarCatalogLine, FieldsFollowTheirReadingRules)
{
    struct Case {
        const char* line;
        bool ok;
        StarRecord expected;
    };
    const Case cases[] = {
        {"3,0,0,255,255,255,0,0", true, {3, 0, 0, 255, 255, 255, 0, 0}},
        {"4.5,0.268402,1.500810,255,235,209,0.000006,0.000000", true, {4.5, 0.268402, 1.50081, 255, 235, 209, 6e-6, 0}},
        // Leading spaces skipped; reading stops where the number stops; unreadable fields are 0.
        {"  -1.5xyz, 2e-1 ,abc,  7 ,8x,9,1.25e-6junk,", true, {-1.5, 0.2, 0, 7, 8, 9, 1.25e-6, 0}},
        // Colours keep their low eight bits.
        {"1,1,1,256,-1,300,0,0", true, {1, 1, 1, 0, 255, 44, 0, 0}},
        // 99999999999999999999999 = 255 modulo 256.
        {"1,1,1,99999999999999999999999,0,0,0,0", true, {1, 1, 1, 255, 0, 0, 0, 0}},
        // Fields after the eighth are ignored; eight empty fields are eight zeros.
        {"2,1,0.5,1,2,3,4,5,6,7,8", true, {2, 1, 0.5, 1, 2, 3, 4, 5}},
        {",,,,,,,", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Only decimal numbers: no hexadecimal, infinities, NaN or out-of-range values.
        {"0x10,inf,nan,0,0,0,1e999,-1e999", true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"9999,-1,-1,0,0,0,0,0", true, {9999, -1, -1, 0, 0, 0, 0, 0}},
        // Fewer than eight fields.
        {"3,0,0,255,255,255,0", false, {}},
        {"", false, {}},
        {"just text", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StarRecord record{7, 7, 7, 7, 7, 7, 7, 7};
        ASSERT_EQ(StarCatalogReader::ParseStarRecord(c.line, static_cast<int>(std::strlen(c.line)), record), c.ok);
        const StarRecord& e = c.ok ? c.expected : StarRecord{7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_DOUBLE_EQ(record.magnitude, e.magnitude);
        EXPECT_DOUBLE_EQ(record.rightAscension, e.rightAscension);
        EXPECT_DOUBLE_EQ(record.declination, e.declination);
        EXPECT_EQ(record.red, e.red);
        EXPECT_EQ(record.green, e.green);
        EXPECT_EQ(record.blue, e.blue);
        EXPECT_DOUBLE_EQ(record.properMotionRightAscension, e.properMotionRightAscension);
        EXPECT_DOUBLE_EQ(record.properMotionDeclination, e.properMotionDeclination);
    }
}

TEST(StarCatalogLine, ReadsNoFurtherThanItsLength)
{
    // The line is the first 13 bytes; what follows (no NUL) must not be read.
    const char text[] = "1,2,3,4,5,6,7,8888888";
    StarRecord record{};
    ASSERT_TRUE(StarCatalogReader::ParseStarRecord(text, 15, record));
    EXPECT_DOUBLE_EQ(record.properMotionDeclination, 8);
    EXPECT_FALSE(StarCatalogReader::ParseStarRecord(text, 12, record));
}

TEST(StarCatalogText, RecordsRunToTheEndRecordOrTheLastLine)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> magnitudes;
        int skipped;
    };
    const std::string star = ",0,0,255,255,255,0,0";
    const Case cases[] = {
        {"end record stops it", Catalogue({"1" + star, "2" + star, "9999,-1,-1,0,0,0,0,0", "3" + star}), {1, 2}, 0},
        {"no end record: to the last line", Catalogue({"1" + star, "2" + star}), {1, 2}, 0},
        {"last line without a line feed", "1" + star + "\n2" + star, {1, 2}, 0},
        {"text read with its NUL", "1" + star + "\n" + std::string(1, '\0'), {1}, 0},
        {"empty lines and CR LF ends", "\n\n1" + star + "\r\n\r\n2" + star + "\r\n", {1, 2}, 0},
        {"end record first", Catalogue({"9999,-1,-1,0,0,0,0,0", "1" + star}), {}, 0},
        {"short lines skipped", Catalogue({"1,0,0", "2" + star, "x", "3,0,0,255,255,255,0"}), {2}, 3},
        {"empty text", "", {}, 0},
        {"only line feeds", "\n\n\n", {}, 0},
        {"bytes that are no text", std::string("\x01\xff\x7f,\0,\x80\n\xfe", 9), {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nimbara::NbVector<StarRecord> records;
        records.push_back(StarRecord{5, 0, 0, 0, 0, 0, 0, 0});  // cleared first
        testing::internal::CaptureStdout();
        const int skipped = StarCatalogReader::ParseCatalog(c.text.data(), c.text.size(), records);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(skipped, c.skipped);
        ASSERT_EQ(records.size(), c.magnitudes.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].magnitude, c.magnitudes[i]);
        if (c.skipped > 0)
            EXPECT_NE(output.find("fewer than eight fields"), std::string::npos) << output;
        else
            EXPECT_EQ(output, "");
    }
    // The message names the line.
    Nimbara::NbVector<StarRecord> records;
    const std::string text = Catalogue({"1" + star, "", "1,2"});
    testing::internal::CaptureStdout();
    StarCatalogReader::ParseCatalog(text.data(), text.size(), records);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("line 3 "), std::string::npos);
}

TEST(StarBrightness, FallsByTheMagnitudeRatioPerMagnitude)
{
    // 0.05 exp(-0.921 m): 0.05 at magnitude 0, and a factor 10^0.4 = 2.512 per magnitude (0.921 is
    // 0.4 ln 10 to three figures, so the ratio agrees to 2e-4).
    EXPECT_DOUBLE_EQ(Stars::StarBrightness(0), 0.05);
    EXPECT_NEAR(Stars::StarBrightness(1) / Stars::StarBrightness(2), std::pow(10.0, 0.4), 2e-3);
    EXPECT_NEAR(Stars::StarBrightness(-1.6), 0.05 * std::exp(0.921 * 1.6), 1e-15);
}

// The star field in a context --------------------------------------------------------------------

Nimbara::LocalTime Universal(int year, int month, int day, int hour, int minute, double second)
{
    Nimbara::LocalTime t;
    t.Set(year, month, day, hour, minute, second, 0, false);
    return t;
}

Nimbara::Location Place(double latitude, double longitude)
{
    Nimbara::Location place;
    place.SetLatitude(latitude);
    place.SetLongitude(longitude);
    place.SetAltitude(0);
    return place;
}

Vector3 Position(const Vertex& v)
{
    return Vector3(v.x, v.y, v.z);
}

Vector3 OnSphere(double radius, double ra, double dec)
{
    return Vector3(radius * std::cos(ra) * std::cos(dec), radius * std::sin(ra) * std::cos(dec),
                   radius * std::sin(dec));
}

// World axes: x east, y up, z south.
double Altitude(const Vector3& world)
{
    return Nimbara::RadiansToDegrees(std::asin(world.y / world.Length()));
}

double AngleBetween(const Vector3& a, const Vector3& b)
{
    const double c = a.Dot(b) / (a.Length() * b.Length());
    return Nimbara::RadiansToDegrees(std::acos(std::max(-1.0, std::min(1.0, c))));
}

class StarsTest : public FakeRendererTest
{
protected:
    void SetUp() override
    {
        FakeRendererTest::SetUp();
        loader.SetRendererLibraryDirPath(NIMBARA_FAKE_RESOURCE_DIR "gcc/x64/");
        loader.SetResourceDirPath(folder.Path().c_str());
        // The glare images are the glare code's business; only the star glares matter here.
        Nimbara::Configuration::Set("disable-sun-glare", "true");
        Nimbara::Configuration::Set("disable-moon-glare", "true");
        Nimbara::Configuration::Set("minimum-star-glare-magnitude", "1.0");
    }
    void TearDown() override
    {
        Release();
        FakeRendererTest::TearDown();
    }
    // The objects in the order they depend on each other: the context last.
    void Release()
    {
        stars.reset();
        glareManager.reset();
        provider.reset();
        context.reset();
    }

    // Context (renderer type `type`), ephemeris at `time` and `place`, the glare manager, then the
    // stars.
    void Make(int type = 5, const Nimbara::LocalTime& time = Universal(2021, 6, 21, 22, 0, 0),
              const Nimbara::Location& place = Place(51.5, 0))
    {
        Release();
        context = std::make_unique<Nimbara::ThreadCameraStreamData>(true, 1.0, false);
        ASSERT_EQ(context->InitializeRenderer(type, true, &log, false, {}), 0);
        ephemeris.Update(time, place, true);
        provider = std::make_unique<Nimbara::BillboardBufferProvider>(context.get());
        glareManager = std::make_unique<Nimbara::GlareManager>(nullptr, &random, context.get());
        stars = std::make_unique<Stars>(&ephemeris, glareManager.get(), false, provider.get(), context.get());
    }

    bool Draw(float lightPollution = 0, bool geocentric = false, double fogDistance = 1e20)
    {
        return stars->Draw(Nimbara::Color(1, 1, 1, 1), 0, fogDistance, geocentric, lightPollution, nullptr, 0,
                           context->GetCamera(), nullptr, context.get(), false);
    }

    static std::vector<Vertex> Read(Nimbara::VertexBuffer* buffer)
    {
        std::vector<Vertex> vertices(buffer ? static_cast<size_t>(buffer->GetCount()) : 0);
        if (buffer && !vertices.empty()) {
            EXPECT_TRUE(buffer->Get(0, vertices.data(), buffer->GetCount()));
        }
        return vertices;
    }

    // The world direction of drawn star `index` as the last Draw turned the field.
    Vector3 WorldDirection(int index) const
    {
        const std::vector<Vertex> v = Read(stars->GetStarVertexBuffer());
        return stars->GetLastEquatorialToHorizon() * Position(v.at(static_cast<size_t>(index)));
    }

    static int CatalogueIndex(double magnitude, double rightAscension)
    {
        for (int i = 0; i < Nimbara::kBuiltInStarCount; ++i) {
            const StarRecord& r = Nimbara::kBuiltInStarCatalog[i];
            if (r.magnitude == magnitude && std::fabs(r.rightAscension - rightAscension) < 1e-6)
                return i;
        }
        return -1;
    }

    TempFolder folder;
    Nimbara::DefaultRandomNumberGenerator random;
    Ephemeris ephemeris;
    std::unique_ptr<Nimbara::ThreadCameraStreamData> context;
    std::unique_ptr<Nimbara::BillboardBufferProvider> provider;
    std::unique_ptr<Nimbara::GlareManager> glareManager;
    std::unique_ptr<Stars> stars;
};

TEST_F(StarsTest, TheCatalogueComesFromTheNamedFileOrTheBuiltInTable)
{
    folder.Write("three.txt", Catalogue({"1,0,0,1,1,1,0,0", "2,0,0,1,1,1,0,0", "12,0,0,1,1,1,0,0"}));
    folder.Write("empty.txt", "");
    struct Case {
        const char* setting;  // null: the key is absent
        int records;
        int drawn;
        bool fromFile;
    };
    const Case cases[] = {
        {nullptr, Nimbara::kBuiltInStarCount, Nimbara::kBuiltInStarCount, false},
        {"none", Nimbara::kBuiltInStarCount, Nimbara::kBuiltInStarCount, false},
        {"missing.txt", Nimbara::kBuiltInStarCount, Nimbara::kBuiltInStarCount, false},
        {"None", Nimbara::kBuiltInStarCount, Nimbara::kBuiltInStarCount, false},  // a file name, missing
        {"three.txt", 3, 2, true},                                                // magnitude 12 not drawn
        {"empty.txt", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(absent)");
        Nimbara::Configuration::Clear();
        SetUp();
        if (c.setting)
            Nimbara::Configuration::Set("star-catalog-file", c.setting);
        Make();
        EXPECT_EQ(stars->GetCatalogCount(), c.records);
        EXPECT_EQ(stars->GetDrawnStarCount(), c.drawn);
        EXPECT_EQ(stars->IsCatalogFromFile(), c.fromFile);
        EXPECT_EQ(Read(stars->GetStarVertexBuffer()).size(), static_cast<size_t>(c.drawn));
        EXPECT_TRUE(Draw());
        TearDown();
    }

    // A catalogue loaded later replaces the table and resizes the star vertices; a missing one
    // changes nothing.
    SetUp();
    Make();
    EXPECT_FALSE(stars->LoadStarCatalog("missing.txt"));
    EXPECT_FALSE(stars->LoadStarCatalog(nullptr));
    EXPECT_EQ(stars->GetCatalogCount(), Nimbara::kBuiltInStarCount);
    ASSERT_TRUE(stars->LoadStarCatalog("three.txt"));
    EXPECT_EQ(stars->GetCatalogCount(), 3);
    EXPECT_EQ(Read(stars->GetStarVertexBuffer()).size(), 2u);
    EXPECT_TRUE(Draw());
}

TEST_F(StarsTest, OnlyStarsBelowTheMinimumMagnitudeAreDrawn)
{
    int brighterThan2 = 0;
    for (int i = 0; i < Nimbara::kBuiltInStarCount; ++i)
        brighterThan2 += Nimbara::kBuiltInStarCatalog[i].magnitude < 2 ? 1 : 0;
    ASSERT_GT(brighterThan2, 20);  // the sky's 1st-magnitude stars and more

    Nimbara::Configuration::Set("minimum-star-magnitude", "2");
    Make();
    ASSERT_EQ(stars->GetDrawnStarCount(), brighterThan2);
    const std::vector<Vertex> v = Read(stars->GetStarVertexBuffer());
    ASSERT_EQ(v.size(), static_cast<size_t>(brighterThan2));
    for (const Vertex& star : v)
        EXPECT_LT(star.u, 2.0f);  // u holds the magnitude with the star program
}

TEST_F(StarsTest, AStarVertexHoldsPositionColourAndBrightness)
{
    folder.Write("one.txt", Catalogue({"3,0,0,255,255,255,0,0", "4,1.5707963,0,255,128,0,0,0"}));
    Nimbara::Configuration::Set("star-catalog-file", "one.txt");
    // With the star program: catalogue colour, u the magnitude, v its brightness.
    Make();
    const float R = stars->GetSkyRadius();
    EXPECT_FLOAT_EQ(R, 50.0f);  // "sky-box-size" absent: 100 m, unit scale 1
    std::vector<Vertex> v = Read(stars->GetStarVertexBuffer());
    ASSERT_EQ(v.size(), 2u);
    ExpectNear(Position(v[0]), Vector3(R, 0, 0), 1e-5);
    EXPECT_EQ(v[0].w, 1.0f);
    EXPECT_EQ(v[0].r, 1.0f);
    EXPECT_EQ(v[0].g, 1.0f);
    EXPECT_EQ(v[0].b, 1.0f);
    EXPECT_EQ(v[0].a, 1.0f);
    EXPECT_EQ(v[0].u, 3.0f);
    EXPECT_FLOAT_EQ(v[0].v, static_cast<float>(Stars::StarBrightness(3)));
    ExpectNear(Position(v[1]), Vector3(0, R, 0), 1e-4);
    EXPECT_FLOAT_EQ(v[1].g, 128 / 255.0f);
    EXPECT_EQ(v[1].b, 0.0f);

    // Without it: grey, a magnitude 3 star at 1 and a magnitude 4 one 2.512 times fainter.
    TearDown();
    SetUp();
    Nimbara::Configuration::Set("star-catalog-file", "one.txt");
    log.missingShaderFiles.insert("Shaders/Stars.cg");
    Make();
    v = Read(stars->GetStarVertexBuffer());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].r, 1.0f);
    EXPECT_FLOAT_EQ(v[0].b, 1.0f);
    EXPECT_NEAR(v[1].r, std::exp(-0.921), 1e-6);
    EXPECT_EQ(v[1].g, v[1].r);
    EXPECT_EQ(v[1].a, 1.0f);
}

TEST_F(StarsTest, ProperMotionMovesAStarFromItsPlaceAt1950)
{
    // 0.01 radian per year in right ascension, -0.002 in declination; J2000.0 is 50 years on.
    folder.Write("moving.txt", Catalogue({"1,0.2,0.1,255,255,255,0.01,-0.002"}));
    Nimbara::Configuration::Set("star-catalog-file", "moving.txt");
    Make(5, Universal(2000, 1, 1, 12, 0, 0));
    const double years = ephemeris.GetTime() * 100 + 50;
    ASSERT_NEAR(years, 50, 0.01);
    const std::vector<Vertex> v = Read(stars->GetStarVertexBuffer());
    ExpectNear(Position(v.at(0)), OnSphere(50, 0.2 + 0.01 * years, 0.1 - 0.002 * years), 2e-5);
}

TEST_F(StarsTest, StarsRebuildAfterAYearAndPlanetsAfterADay)
{
    // A fast star shows whether the star vertices were rebuilt, Mercury whether the planets were.
    folder.Write("fast.txt", Catalogue({"1,0,0,255,255,255,0.01,0"}));
    Nimbara::Configuration::Set("star-catalog-file", "fast.txt");
    struct Case {
        const char* name;
        Nimbara::LocalTime later;
        bool starsRebuilt;
        bool planetsUpdated;
    };
    const Case cases[] = {
        {"two hours", Universal(2010, 3, 1, 2, 0, 0), false, false},
        {"two days", Universal(2010, 3, 3, 0, 0, 0), false, true},
        {"half a year", Universal(2010, 9, 1, 0, 0, 0), false, true},
        {"two years", Universal(2012, 3, 1, 0, 0, 0), true, true},
        {"two years back", Universal(2008, 3, 1, 0, 0, 0), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(5, Universal(2010, 3, 1, 0, 0, 0));
        ASSERT_TRUE(Draw());  // the first draw, 10 years from J2000: both rebuilt
        EXPECT_EQ(stars->GetLastStarRebuildTime(), ephemeris.GetTime());
        EXPECT_EQ(stars->GetLastPlanetUpdateTime(), ephemeris.GetTime());
        const Vertex star = Read(stars->GetStarVertexBuffer()).at(0);
        const Vertex mercury = Read(stars->GetPlanetVertexBuffer()).at(0);

        ephemeris.Update(c.later, Place(51.5, 0), true);
        ASSERT_TRUE(Draw());
        const Vertex starAfter = Read(stars->GetStarVertexBuffer()).at(0);
        const Vertex mercuryAfter = Read(stars->GetPlanetVertexBuffer()).at(0);
        EXPECT_EQ(starAfter.y != star.y, c.starsRebuilt);
        EXPECT_EQ(mercuryAfter.x != mercury.x, c.planetsUpdated);
    }
}

TEST_F(StarsTest, TheFirstDrawNearJ2000LeavesThePlanetsAtTheirStart)
{
    // Half a day after J2000.0: T is within a day of 0, so the first draw updates nothing.
    Make(5, Universal(2000, 1, 1, 18, 0, 0));
    ASSERT_TRUE(Draw());
    const std::vector<Vertex> planets = Read(stars->GetPlanetVertexBuffer());
    ASSERT_EQ(planets.size(), 6u);
    for (const Vertex& p : planets)
        EXPECT_EQ(Position(p), Vector3(0, 0, 0));
    EXPECT_EQ(stars->GetLastPlanetUpdateTime(), 0.0);
}

TEST_F(StarsTest, PlanetsArePlacedFromTheEphemeris)
{
    Nimbara::Configuration::Set("star-magnitude-adjustment", "0.5");
    Nimbara::Configuration::Set("minimum-star-glare-magnitude", "10");
    for (bool program : {true, false}) {
        SCOPED_TRACE(program ? "star program" : "no star program");
        if (!program)
            log.missingShaderFiles.insert("Shaders/Stars.cg");
        Make();
        const std::vector<Vertex> before = Read(stars->GetPlanetVertexBuffer());
        ASSERT_EQ(before.size(), 6u);
        // Mars is drawn reddish with the program; the Earth's slot is all zero.
        EXPECT_FLOAT_EQ(before[Ephemeris::kMars].g, 0.6f);
        EXPECT_FLOAT_EQ(before[Ephemeris::kMars].b, 0.2f);
        ASSERT_TRUE(Draw());
        const std::vector<Vertex> v = Read(stars->GetPlanetVertexBuffer());
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            if (i == Ephemeris::kEarth) {
                EXPECT_EQ(Position(v[i]), Vector3(0, 0, 0));
                EXPECT_EQ(v[i].a, 0.0f);
                continue;
            }
            double ra = 0, dec = 0, magnitude = 0;
            ephemeris.GetPlanetPosition(i, ra, dec, magnitude);
            ExpectNear(Position(v[i]), OnSphere(50, ra, dec), 2e-5);
            EXPECT_FLOAT_EQ(v[i].u, static_cast<float>(magnitude + 0.5));
            EXPECT_FLOAT_EQ(v[i].v, static_cast<float>(Stars::StarBrightness(magnitude + 0.5)));
            if (program) {
                EXPECT_EQ(v[i].r, 1.0f);
            } else {
                const double p = std::pow(100.0, -(magnitude + 0.5) / 5);
                const double c = std::min(1.0, p / (std::pow(p, 2.0 / 3.0) + 0.02));
                EXPECT_NEAR(v[i].r, c, 1e-6);
                EXPECT_EQ(v[i].b, v[i].r);
            }
        }
        // Every slot has a glare; the Earth's stays at the origin with no intensity, the others sit on
        // their planets.
        ASSERT_EQ(stars->GetPlanetGlares().size(), 6u);
        const Nimbara::Glare* earth = stars->GetPlanetGlares()[Ephemeris::kEarth];
        EXPECT_EQ(earth->GetIntensity(), 0.0f);
        EXPECT_EQ(earth->GetBasePosition(), Vector3(0, 0, 0));
        ExpectNear(stars->GetPlanetGlares()[Ephemeris::kVenus]->GetBasePosition(), Position(v[Ephemeris::kVenus]),
                   1e-5);
        TearDown();
        SetUp();
        Nimbara::Configuration::Set("star-magnitude-adjustment", "0.5");
        Nimbara::Configuration::Set("minimum-star-glare-magnitude", "10");
    }
}

TEST_F(StarsTest, BrightStarsGetGlaresUnlessDisabled)
{
    int brighterThan1 = 0;
    for (int i = 0; i < Nimbara::kBuiltInStarCount; ++i)
        brighterThan1 += Nimbara::kBuiltInStarCatalog[i].magnitude < 1 ? 1 : 0;
    struct Case {
        const char* name;
        bool disabled;
        bool glareProgram;
        size_t starGlares;
        size_t planetGlares;
    };
    const Case cases[] = {
        {"enabled", false, true, static_cast<size_t>(brighterThan1), 6},
        {"disable-star-glare", true, true, 0, 0},
        {"no glare program", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disabled)
            Nimbara::Configuration::Set("disable-star-glare", "true");
        if (!c.glareProgram)
            log.missingShaderFiles.insert("Shaders/Glare.cg");
        Make();
        EXPECT_EQ(stars->GetGlaresDisabled(), c.disabled || !c.glareProgram);
        EXPECT_EQ(stars->GetStarGlares().size(), c.starGlares);
        EXPECT_EQ(stars->GetPlanetGlares().size(), c.planetGlares);
        EXPECT_TRUE(Draw());
        // Drawing moves each glare from its place in the equatorial frame to the sky of the moment.
        if (!stars->GetStarGlares().empty()) {
            const Nimbara::Glare* glare = stars->GetStarGlares().front();
            const Vector3 expected = stars->GetLastEquatorialToHorizon() * glare->GetBasePosition();
            const Nimbara::Vector3f& drawn = glare->GetWorldPosition();
            ExpectNear(Vector3(drawn.x, drawn.y, drawn.z), expected, 1e-4);
            EXPECT_NEAR(expected.Length(), stars->GetSkyRadius(), 1e-4);
        }
        // A rebuild replaces the star glares, it does not add to them.
        stars->BuildStarVertices(context.get());
        EXPECT_EQ(stars->GetStarGlares().size(), c.starGlares);
        TearDown();
        SetUp();
        log.missingShaderFiles.clear();
    }
}

TEST_F(StarsTest, LightPollutionDimsTheStarsToNothingAtItsMaximum)
{
    struct Case {
        const char* maximum;
        float pollution;
        double visibility;
    };
    const Case cases[] = {
        {"0.01", 0.0f, 1.0}, {"0.01", 0.005f, 0.5}, {"0.01", 0.01f, 0.0},
        {"0.01", 0.5f, 0.0}, {"0", 0.0f, 1.0},      {"0", 0.1f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maximum) + " / " + std::to_string(c.pollution));
        Nimbara::Configuration::Set("star-maximum-light-pollution", c.maximum);
        Make();
        ASSERT_TRUE(Draw(c.pollution, false, -250));
        const Nimbara::Vector4& fogDistance = stars->GetLastFogDistance();
        EXPECT_EQ(fogDistance.x, 250);
        EXPECT_NEAR(fogDistance.y, c.visibility, 1e-6);
        EXPECT_EQ(fogDistance.z, 0);
        EXPECT_EQ(fogDistance.w, 1);
        TearDown();
        SetUp();
    }
}

TEST_F(StarsTest, DrawingGoesThroughTheStarProgramOrTheFixedPipeline)
{
    struct Case {
        const char* name;
        int type;
        bool program;
        int sourceFactor;          // ONE with the program (additive), INV_DEST_COLOR without
        const char* constantCall;  // how nb_fog reaches the program
    };
    const Case cases[] = {
        {"OpenGL, by location", 5, true, 1, "SetConstantVector4AtLocation"},
        {"Direct3D 11, by name", 2, true, 1, "SetConstantVector4"},
        {"no star program", 5, false, 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.constantLocations["nb_fog"] = 4;
        if (!c.program)
            log.missingShaderFiles.insert("Shaders/Stars.cg");
        Nimbara::Configuration::Set("star-point-size", "2.5");
        Make(c.type);
        log.Clear();
        ASSERT_TRUE(Draw());
        const NimbaraFake::FakeCall* blend = log.Last("EnableBlending");
        ASSERT_NE(blend, nullptr);
        EXPECT_EQ(blend->args[0], std::to_string(c.sourceFactor));
        EXPECT_EQ(blend->args[1], "1");
        std::vector<std::string> points;
        for (const NimbaraFake::FakeCall& call : log.calls)
            if (call.name == "DrawPoints")
                points.push_back(call.args[0] + " x " + call.args[1]);
        EXPECT_EQ(points, (std::vector<std::string>{"2.5 x " + std::to_string(Nimbara::kBuiltInStarCount), "2.5 x 6"}));
        if (c.constantCall) {
            EXPECT_GE(log.Count(c.constantCall), 1u);
            // The program is bound for the points and unbound after them, before the glares.
            const std::vector<std::string> names = log.Names();
            const auto bind = std::find(names.begin(), names.end(), "BindShader");
            const auto draw = std::find(names.begin(), names.end(), "DrawPoints");
            const auto unbind = std::find(draw, names.end(), "UnbindShader");
            EXPECT_TRUE(bind < draw && unbind != names.end());
        } else {
            EXPECT_EQ(log.Count("SetModelviewMatrix"), 2u);  // the turned field, then the camera's again
        }
        EXPECT_EQ(log.Count("DisableBlending"), 1u);
        TearDown();
        SetUp();
        log.missingShaderFiles.clear();
    }
}

TEST_F(StarsTest, AnUnlockableBufferLeavesTheStarsAsTheyWere)
{
    Make(5, Universal(2010, 3, 1, 0, 0, 0));
    const std::vector<Vertex> before = Read(stars->GetStarVertexBuffer());
    const size_t glares = stars->GetStarGlares().size();
    log.failing.insert("LockVertexBuffer");
    ephemeris.Update(Universal(2030, 3, 1, 0, 0, 0), Place(51.5, 0), true);
    EXPECT_TRUE(Draw());
    log.failing.clear();
    const std::vector<Vertex> after = Read(stars->GetStarVertexBuffer());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].x, before[0].x);
    EXPECT_EQ(stars->GetStarGlares().size(), glares);
}

// Where the stars are ------------------------------------------------------------------------------

TEST_F(StarsTest, PolarisStandsAtTheLatitude)
{
    // Polaris was 0.97 degree from the pole in 1950 (0.65 in 2025); the field treats the 1950
    // places as J2000 ones, which moves it by up to 0.2 degree more within 1990 .. 2030.
    const int polaris = CatalogueIndex(2.1, 0.474787);
    ASSERT_EQ(polaris, 1);
    struct Case {
        double latitude, longitude;
        Nimbara::LocalTime time;
    };
    const Case cases[] = {
        {51.5, 0, Universal(2021, 6, 21, 22, 0, 0)}, {10, -70, Universal(1995, 1, 3, 4, 30, 0)},
        {70, 25, Universal(2030, 12, 24, 18, 0, 0)}, {35.7, 139.7, Universal(2005, 8, 10, 13, 0, 0)},
        {0.5, 100, Universal(2016, 3, 20, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latitude);
        Make(5, c.time, Place(c.latitude, c.longitude));
        ASSERT_TRUE(Draw());
        EXPECT_NEAR(Altitude(WorldDirection(polaris)), c.latitude, 1.0);
        TearDown();
        SetUp();
    }
}

TEST_F(StarsTest, SiriusAgreesWithTheAlmanac)
{
    // Error budget: the field reads the 1950 places as J2000 ones, which leaves a star off its place
    // of date by the precession of 50 years: for Sirius (declination -16.7 degrees) 0.54 degree,
    // steady to 0.01 over the century. Aberration (0.006), nutation (0.005) and the ephemeris'
    // sidereal time add little, so 0.6 degree catches any other frame, axis or sign error.
    std::ifstream file(NIMBARA_SOURCE_DIR "/tests/data/star-almanac.tsv");
    ASSERT_TRUE(file.good()) << "tests/data/star-almanac.tsv is missing";
    std::string line;
    std::getline(file, line);  // header
    const int sirius = CatalogueIndex(-1.6, 1.75818);
    ASSERT_GE(sirius, 0);
    int rows = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        int year, month, day, hour, minute, second;
        double latitude, longitude, altitude, azimuth;
        in >> year >> month >> day >> hour >> minute >> second >> latitude >> longitude >> altitude >> azimuth;
        ASSERT_FALSE(in.fail()) << line;
        SCOPED_TRACE(line);
        Make(5, Universal(year, month, day, hour, minute, second), Place(latitude, longitude));
        ASSERT_TRUE(Draw());
        const double a = Nimbara::DegreesToRadians(altitude);
        const double z = Nimbara::DegreesToRadians(azimuth);
        // Altitude and azimuth (north through east) in world axes: x east, y up, z south.
        const Vector3 expected(std::cos(a) * std::sin(z), std::sin(a), -std::cos(a) * std::cos(z));
        EXPECT_LT(AngleBetween(WorldDirection(sirius), expected), 0.6);
        ++rows;
        TearDown();
        SetUp();
    }
    EXPECT_GT(rows, 0);
}

TEST_F(StarsTest, GeocentricFramesPutThePoleAndThePrimeMeridianOnTheirAxes)
{
    // A star at the north celestial pole, and one on the equator at the right ascension of the
    // Greenwich meridian (the sidereal angle), in each geocentric frame and handedness.
    struct Case {
        const char* zIsUp;
        const char* primeMeridian;
        bool rightHanded;
        Vector3 pole, meridian;
    };
    const Case cases[] = {
        {"true", "false", true, {0, 0, 1}, {1, 0, 0}},  {"true", "true", false, {0, 0, 1}, {1, 0, 0}},
        {"false", "true", true, {0, 1, 0}, {0, 0, 1}},  {"false", "true", false, {0, 1, 0}, {0, 0, -1}},
        {"false", "false", true, {0, 1, 0}, {1, 0, 0}}, {"false", "false", false, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zIsUp) + " " + c.primeMeridian + (c.rightHanded ? " right" : " left"));
        Nimbara::Configuration::Set("geocentric-z-is-up", c.zIsUp);
        Nimbara::Configuration::Set("z-is-on-prime-meridian", c.primeMeridian);
        context = std::make_unique<Nimbara::ThreadCameraStreamData>(c.rightHanded, 1.0, false);
        ASSERT_EQ(context->InitializeRenderer(5, c.rightHanded, &log, false, {}), 0);
        ephemeris.Update(Universal(2021, 6, 21, 22, 0, 0), Place(51.5, 0), c.rightHanded);
        stars = std::make_unique<Stars>(&ephemeris, nullptr, false, nullptr, context.get());
        ASSERT_TRUE(Draw(0, true));
        const Nimbara::Matrix4& m = stars->GetLastEquatorialToHorizon();
        const double gmst = ephemeris.GetGreenwichSiderealTime();
        ExpectNear((m * OnSphere(1, 0, kPi / 2)).Normalized(), c.pole, 1e-9);
        ExpectNear((m * OnSphere(1, gmst, 0)).Normalized(), c.meridian, 1e-9);
        stars.reset();
        context.reset();
        Nimbara::Configuration::Clear();
    }
}

}  // namespace
}  // namespace NimbaraTest
