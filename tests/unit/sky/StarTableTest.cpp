// The built-in star catalogue and the shipped catalogue file (Resources/Data/stars.txt), both made
// by tools/stars/make_star_table.py from the Bright Star Catalogue: the size and end record, the
// rows and the palette that are fixed, the value steps, the north-to-south order, the positions of
// well-known stars against their published B1950.0 coordinates, and the file holding the same
// records as the table.
#include "sky/StarTable.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

constexpr double kPiFull = 3.14159265358979323846;
constexpr double kDegree = kPiFull / 180.0;

struct Rgb {
    int red;
    int green;
    int blue;
};

bool operator==(const Rgb& a, const Rgb& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

Rgb ColourOf(const StarRecord& star)
{
    return {star.red, star.green, star.blue};
}

// The 19 star colours, the first the commonest in the built-in catalogue.
const Rgb kPalette[] = {
    {255, 235, 209}, {202, 214, 255}, {170, 191, 255}, {167, 188, 255}, {255, 210, 161},
    {255, 204, 111}, {255, 244, 232}, {251, 255, 255}, {228, 255, 255}, {175, 195, 255},
    {202, 255, 255}, {255, 244, 234}, {192, 255, 255}, {255, 255, 249}, {255, 255, 255},
    {162, 185, 255}, {237, 255, 255}, {155, 176, 255}, {255, 190, 127},
};

void ExpectRecord(const StarRecord& actual, const StarRecord& expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(actual.magnitude, expected.magnitude);
    EXPECT_EQ(actual.rightAscension, expected.rightAscension);
    EXPECT_EQ(actual.declination, expected.declination);
    EXPECT_EQ(ColourOf(actual), ColourOf(expected));
    EXPECT_EQ(actual.properMotionRightAscension, expected.properMotionRightAscension);
    EXPECT_EQ(actual.properMotionDeclination, expected.properMotionDeclination);
}

// Records before the end record, looking no further than the table's own size.
int CountBeforeEnd(const StarRecord* catalog, int size)
{
    int count = 0;
    while (count < size && catalog[count].magnitude != kStarCatalogEndMagnitude)
        ++count;
    return count;
}

// Ten-degree declination zone: 0 next to the north celestial pole, 17 next to the south.
int Zone(double declination)
{
    return std::min(17, static_cast<int>(std::floor((90.0 - declination / kDegree) / 10.0)));
}

// Angle between two directions on the sphere, radians.
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    const double c = std::sin(dec1) * std::sin(dec2) + std::cos(dec1) * std::cos(dec2) * std::cos(ra1 - ra2);
    return std::acos(std::clamp(c, -1.0, 1.0));
}

// Only as much of the catalogue-file format as the comparison needs: lines end with a line feed,
// empty lines are skipped, eight comma-separated fields, the record of magnitude 9999 ends it.
// Returns false (with the reason) for a line that is not eight plain numbers.
bool ParseCatalogText(const std::string& text, std::vector<StarRecord>& records, bool& sawEnd, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    sawEnd = false;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        std::string field;
        while (std::getline(fieldStream, field, ','))
            fields.push_back(field);
        if (fields.size() != 8) {
            error = "line " + std::to_string(lineNumber) + " has " + std::to_string(fields.size()) + " fields";
            return false;
        }
        double reals[8];
        for (int i = 0; i < 8; ++i) {
            char* end = nullptr;
            reals[i] = std::strtod(fields[i].c_str(), &end);
            if (fields[i].empty() || *end != '\0') {
                error = "line " + std::to_string(lineNumber) + ": '" + fields[i] + "' is not a number";
                return false;
            }
        }
        if (reals[0] == kStarCatalogEndMagnitude) {
            sawEnd = true;
            if (lines.peek() != std::char_traits<char>::eof()) {
                error = "text after the end record";
                return false;
            }
            return true;
        }
        StarRecord record{};
        record.magnitude = Platform::ParseDoubleC(fields[0].c_str());
        record.rightAscension = Platform::ParseDoubleC(fields[1].c_str());
        record.declination = Platform::ParseDoubleC(fields[2].c_str());
        record.red = static_cast<unsigned char>(std::strtol(fields[3].c_str(), nullptr, 10));
        record.green = static_cast<unsigned char>(std::strtol(fields[4].c_str(), nullptr, 10));
        record.blue = static_cast<unsigned char>(std::strtol(fields[5].c_str(), nullptr, 10));
        record.properMotionRightAscension = Platform::ParseDoubleC(fields[6].c_str());
        record.properMotionDeclination = Platform::ParseDoubleC(fields[7].c_str());
        records.push_back(record);
    }
    return true;
}

}  // namespace

TEST(StarTable, HoldsItsStarsThenTheEndRecord)
{
    static_assert(kBuiltInStarCount == 1572);
    static_assert(sizeof(kBuiltInStarCatalog) / sizeof(kBuiltInStarCatalog[0]) == kBuiltInStarCount + 1);
    EXPECT_EQ(CountBeforeEnd(kBuiltInStarCatalog, kBuiltInStarCount + 1), kBuiltInStarCount);
    ExpectRecord(kBuiltInStarCatalog[kBuiltInStarCount], {9999, -1, -1, 0, 0, 0, 0, 0}, "end record");
}

TEST(StarTable, KeepsTheTellingRowsExactly)
{
    ExpectRecord(kBuiltInStarCatalog[0], {4.5, 0.268402, 1.50081, 255, 235, 209, 6e-06, 0}, "first");
    ExpectRecord(kBuiltInStarCatalog[1], {2.1, 0.474787, 1.553846, 255, 255, 249, 1.3e-05, 0}, "second");
    ExpectRecord(kBuiltInStarCatalog[kBuiltInStarCount - 1], {4.3, 5.938804, -1.424969, 228, 255, 255, -2e-06, 0},
                 "last star");

    const StarRecord* end = kBuiltInStarCatalog + kBuiltInStarCount;
    const StarRecord* brightest = std::min_element(
        kBuiltInStarCatalog, end, [](const StarRecord& a, const StarRecord& b) { return a.magnitude < b.magnitude; });
    ExpectRecord(*brightest, {-1.6, 1.75818, -0.290531, 202, 214, 255, -3e-06, -6e-06}, "brightest");
    EXPECT_EQ(std::count_if(kBuiltInStarCatalog, end, [](const StarRecord& s) { return s.magnitude == -1.6; }), 1);
}

TEST(StarTable, ColoursComeFromThePaletteTheFirstTheCommonest)
{
    int uses[std::size(kPalette)] = {};
    for (int i = 0; i < kBuiltInStarCount; ++i) {
        const Rgb colour = ColourOf(kBuiltInStarCatalog[i]);
        const auto found = std::find(std::begin(kPalette), std::end(kPalette), colour);
        ASSERT_NE(found, std::end(kPalette)) << "star " << i << " has a colour outside the palette: " << colour.red
                                             << ", " << colour.green << ", " << colour.blue;
        ++uses[found - std::begin(kPalette)];
    }
    for (std::size_t c = 1; c < std::size(kPalette); ++c) {
        EXPECT_GT(uses[0], uses[c]) << "palette colour " << c;
        EXPECT_GT(uses[c], 0) << "palette colour " << c << " is never used";
    }
}

// Magnitudes to 0.1 from -1.6 to 5.0, proper motions to 1e-6 rad per year, positions on the sphere.
// A value is on its step when it is within 1e-9 steps of a whole number of steps (the decimal text
// of the table rounds to the nearest double, far closer than that).
TEST(StarTable, ValuesAreInRangeAndOnTheirSteps)
{
    auto onStep = [](double value, double step) {
        const double steps = value / step;
        return std::fabs(steps - std::round(steps)) < 1e-9 * std::max(1.0, std::fabs(steps));
    };
    for (int i = 0; i < kBuiltInStarCount; ++i) {
        const StarRecord& s = kBuiltInStarCatalog[i];
        SCOPED_TRACE("star " + std::to_string(i));
        EXPECT_GE(s.magnitude, -1.6);
        EXPECT_LE(s.magnitude, 5.0);
        EXPECT_TRUE(onStep(s.magnitude, 0.1)) << s.magnitude;
        EXPECT_GE(s.rightAscension, 0.0);
        EXPECT_LT(s.rightAscension, 2.0 * kPiFull);
        EXPECT_LE(std::fabs(s.declination), kPiFull / 2.0);
        EXPECT_TRUE(onStep(s.properMotionRightAscension, 1e-6)) << s.properMotionRightAscension;
        EXPECT_TRUE(onStep(s.properMotionDeclination, 1e-6)) << s.properMotionDeclination;
    }
}

// From the north celestial pole southward in ten-degree declination zones, right ascension rising
// within a zone.
TEST(StarTable, RunsFromTheNorthPoleSouthwardByZones)
{
    EXPECT_EQ(Zone(kBuiltInStarCatalog[0].declination), 0);
    EXPECT_EQ(Zone(kBuiltInStarCatalog[kBuiltInStarCount - 1].declination), 17);
    for (int i = 1; i < kBuiltInStarCount; ++i) {
        const StarRecord& a = kBuiltInStarCatalog[i - 1];
        const StarRecord& b = kBuiltInStarCatalog[i];
        const int zoneA = Zone(a.declination);
        const int zoneB = Zone(b.declination);
        ASSERT_LE(zoneA, zoneB) << "star " << i;
        if (zoneA == zoneB) {
            ASSERT_LE(a.rightAscension, b.rightAscension) << "star " << i;
        }
    }
}

// Published B1950.0 (FK4) coordinates of well-known stars. The nearest table star must lie within
// 0.01 degree (36 arcseconds) and have the expected magnitude. The table is in the FK5 frame
// precessed to B1950.0 and stored to 1e-6 rad (0.2"); FK4 differs by under 1" (equinox offset,
// E-terms of aberration) and the coordinates below are quoted to 0.1 s and 1", so a few arcseconds
// would do; 36" still catches the faults that matter: J2000 positions left unprecessed (tens of
// arcminutes), precession the wrong way, or the 50 years of proper motion left out (Sirius 61",
// Arcturus 114").
TEST(StarTable, FamousStarsSitAtTheirPublishedB1950Positions)
{
    struct Published {
        const char* name;
        int hours, minutes;
        double seconds;
        int sign, degrees, arcminutes;
        double arcseconds;
        double magnitude;  // as the table holds it
    };
    const Published stars[] = {
        {"Sirius", 6, 42, 56.7, -1, 16, 38, 46, -1.6},   {"Canopus", 6, 22, 50.4, -1, 52, 40, 4, -0.7},
        {"Arcturus", 14, 13, 22.8, +1, 19, 26, 31, 0.0}, {"Vega", 18, 35, 14.7, +1, 38, 44, 10, 0.0},
        {"Rigel", 5, 12, 8.1, -1, 8, 15, 29, 0.1},       {"Betelgeuse", 5, 52, 27.8, +1, 7, 23, 58, 0.5},
        {"Polaris", 1, 48, 48.8, +1, 89, 1, 44, 2.1},
    };
    const double tolerance = 0.01 * kDegree;
    for (const Published& p : stars) {
        SCOPED_TRACE(p.name);
        const double ra = (p.hours + p.minutes / 60.0 + p.seconds / 3600.0) * 15.0 * kDegree;
        const double dec = p.sign * (p.degrees + p.arcminutes / 60.0 + p.arcseconds / 3600.0) * kDegree;
        const StarRecord* nearest = nullptr;
        double nearestSeparation = 10.0;
        for (int i = 0; i < kBuiltInStarCount; ++i) {
            const StarRecord& s = kBuiltInStarCatalog[i];
            const double separation = Separation(ra, dec, s.rightAscension, s.declination);
            if (separation < nearestSeparation) {
                nearestSeparation = separation;
                nearest = &s;
            }
        }
        ASSERT_NE(nearest, nullptr);
        EXPECT_LT(nearestSeparation, tolerance) << nearestSeparation / kDegree * 3600.0 << " arcseconds off";
        EXPECT_NEAR(nearest->magnitude, p.magnitude, 1e-9);
    }
}

TEST(StarTable, CatalogFileHoldsTheSameRecords)
{
    const std::string path = std::string(NIMBARA_RESOURCE_DIR) + "Data/stars.txt";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot open " << path;
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end with a line feed alone";

    std::vector<StarRecord> records;
    bool sawEnd = false;
    std::string error;
    ASSERT_TRUE(ParseCatalogText(text, records, sawEnd, error)) << error;
    EXPECT_TRUE(sawEnd) << "no end record";
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kBuiltInStarCount));
    for (int i = 0; i < kBuiltInStarCount; ++i)
        ExpectRecord(records[i], kBuiltInStarCatalog[i], ("star " + std::to_string(i)).c_str());
}
