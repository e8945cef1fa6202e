/*
 * Checks how LocalTime keeps a civil date with a zone and a daylight saving flag, and how it turns
 * them into Julian dates and epoch counts. Make builds a time in one expression and ExpectFields
 * compares its six civil fields, so the tests read as pairs or tables of civil moments and
 * expected results. The defaults tests depend on Configuration entries and Atmosphere::unitScale,
 * and the clock tests on the TZ variable of the process. This state is shared, so the tests that
 * change it put it back when they end.
 */
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

using namespace Nimbara;

namespace {

// The zone is in hours east of Greenwich without daylight saving, which dst adds as one more hour.
// With the default zone and flag the fields are already universal time, which the tests use to
// state reference instants.
LocalTime Make(int year, int month, int day, int hour, int minutes, double seconds, double zone = 0, bool dst = false)
{
    LocalTime t;
    t.Set(year, month, day, hour, minutes, seconds, zone, dst);
    return t;
}

// Seconds are compared exactly, so expected values should be whole or exact in binary, such as
// 30.5. The checks are non-fatal: one wrong field still lets the others be reported.
void ExpectFields(const LocalTime& t, int year, int month, int day, int hour, int minutes, double seconds)
{
    EXPECT_EQ(t.GetYear(), year);
    EXPECT_EQ(t.GetMonth(), month);
    EXPECT_EQ(t.GetDay(), day);
    EXPECT_EQ(t.GetHour(), hour);
    EXPECT_EQ(t.GetMinutes(), minutes);
    EXPECT_EQ(t.GetSeconds(), seconds);
}

// Julian dates are near 2.45e6 days; a double holds them to about 5e-10 day (40 microseconds).
const double kDayTolerance = 1e-8;

class ConfigurationReset : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::Clear(); }
    void TearDown() override
    {
        Configuration::Clear();
        Atmosphere::unitScale = 1.0;
    }
};

using LocalTimeDefaults = ConfigurationReset;

TEST_F(LocalTimeDefaults, BuiltInMomentAndConfiguredOnes)
{
    const LocalTime builtIn;
    ExpectFields(builtIn, 2011, 8, 22, 12, 0, 0);
    EXPECT_EQ(builtIn.GetTimeZone(), -8);
    EXPECT_TRUE(builtIn.GetDaylightSavingTime());

    // The keys are read when a LocalTime is constructed, so they must all be set before the next
    // object is declared.
    Configuration::Set("default-year", "1999");
    Configuration::Set("default-month", "12");
    Configuration::Set("default-day", "31");
    Configuration::Set("default-hour", "23");
    Configuration::Set("default-minute", "59");
    Configuration::Set("default-second", "30.5");
    Configuration::Set("default-dst", "no");
    Configuration::Set("default-timezone", "5.5");
    const LocalTime configured;
    ExpectFields(configured, 1999, 12, 31, 23, 59, 30.5);
    EXPECT_EQ(configured.GetTimeZone(), 5.5);
    EXPECT_FALSE(configured.GetDaylightSavingTime());
}

TEST_F(LocalTimeDefaults, LocationAltitudeIsScaledToWorldUnits)
{
    const Location builtIn;
    EXPECT_EQ(builtIn.GetLatitude(), 30);
    EXPECT_EQ(builtIn.GetLongitude(), -122);
    EXPECT_EQ(builtIn.GetAltitude(), 100);

    Configuration::Set("default-latitude", "-33.9");
    Configuration::Set("default-longitude", "18.4");
    Configuration::Set("default-altitude", "500");
    // Only the altitude follows the scale: 500 * 2.0 gives 1000, while the angles come through
    // unchanged. The scale must be set before the Location is constructed.
    Atmosphere::unitScale = 2.0;
    const Location configured;
    EXPECT_EQ(configured.GetLatitude(), -33.9);
    EXPECT_EQ(configured.GetLongitude(), 18.4);
    EXPECT_EQ(configured.GetAltitude(), 1000);
}

TEST(LocalTimeEpochs, EpochsOfKnownInstants)
{
    // J2000.0 itself, and the first day of the 1990.0 count.
    EXPECT_EQ(Make(2000, 1, 1, 12, 0, 0).GetEpoch2000Centuries(false), 0.0);
    // 1990-01-01 0h is day 1, not day 0. Its Julian date is 2447892.5, so day 0 lies at 2447891.5,
    // the constant added below to turn a count into a Julian date.
    EXPECT_NEAR(Make(1990, 1, 1, 0, 0, 0).GetEpoch1990Days(false), 1.0, kDayTolerance);
    // Terrestrial time runs 65 s ahead.
    EXPECT_NEAR(Make(2000, 1, 1, 12, 0, 0).GetEpoch2000Centuries(true) * 36525.0 * 86400.0, 65.0, 1e-3);
    // Gregorian calendar rules: 1900 was no leap year, 2000 was; JD 2415020.5 is 1900-01-01 0h,
    // 2451604.5 is 2000-03-01 0h (Meeus, Astronomical Algorithms, ch. 7).
    EXPECT_NEAR(Make(1900, 1, 1, 0, 0, 0).GetEpoch1990Days(false) + 2447891.5, 2415020.5, kDayTolerance);
    EXPECT_NEAR(Make(2000, 3, 1, 0, 0, 0).GetEpoch1990Days(false) + 2447891.5, 2451604.5, kDayTolerance);
    // From 28 February to 1 March is one day in 1900, but two in 2000, where 29 February lies
    // between them.
    EXPECT_NEAR(Make(1900, 3, 1, 0, 0, 0).GetEpoch1990Days(false) - Make(1900, 2, 28, 0, 0, 0).GetEpoch1990Days(false),
                1.0, kDayTolerance);
    EXPECT_NEAR(Make(2000, 3, 1, 0, 0, 0).GetEpoch1990Days(false) - Make(2000, 2, 28, 0, 0, 0).GetEpoch1990Days(false),
                2.0, kDayTolerance);
}

// Universal time is the civil time less the zone and less one hour if the daylight saving flag is
// set. The first case gives 13 + 8 - 1 = 20 hours on the same date.
TEST(LocalTimeEpochs, TimeZoneAndDaylightSavingGiveUniversalTime)
{
    // 13:00 daylight time at zone -8 is 20:00 universal time.
    const double local = Make(2011, 8, 22, 13, 0, 0, -8, true).GetEpoch1990Days(false);
    EXPECT_NEAR(local, Make(2011, 8, 22, 20, 0, 0).GetEpoch1990Days(false), kDayTolerance);
    // Half-hour zones, and a zone that puts the civil date a day ahead of Greenwich.
    EXPECT_NEAR(Make(2020, 1, 1, 5, 30, 0, 5.5).GetEpoch1990Days(false),
                Make(2020, 1, 1, 0, 0, 0).GetEpoch1990Days(false), kDayTolerance);
    // 02:00 less 14 hours is 12 hours before midnight, so the universal date falls on noon of the
    // last day of 2019.
    EXPECT_NEAR(Make(2020, 1, 1, 2, 0, 0, 14).GetEpoch1990Days(false),
                Make(2019, 12, 31, 12, 0, 0).GetEpoch1990Days(false), kDayTolerance);
    // Minutes and seconds, fractions included.
    EXPECT_NEAR(Make(2020, 1, 1, 0, 1, 30.5).GetEpoch1990Days(false) -
                    Make(2020, 1, 1, 0, 0, 0).GetEpoch1990Days(false),
                90.5 / 86400.0, kDayTolerance);
}

TEST(LocalTimeAddSeconds, CarriesThroughTheCalendar)
{
    // The fields up to seconds are the starting time, add is the argument of AddSeconds, and the
    // short names hold the expected result. The expected seconds are an int because AddSeconds
    // drops the fraction.
    struct Case {
        const char* what;
        int year, month, day, hour, minutes;
        double seconds;
        int add;
        int y, mo, d, h, mi, s;
    };
    // In the first row 23:59:00.75 plus 90 s gives 00:00:30 of the next year. The whole-year row
    // adds 366 days, so it passes 31 December 1970 and lands on 1 January 1971, starting before
    // 1970 and ending after it. The last row shows that adding zero still cuts 15.9 s to 15.
    const Case cases[] = {
        {"year end, fraction dropped", 2011, 12, 31, 23, 59, 0.75, 90, 2012, 1, 1, 0, 0, 30},
        {"month end of 30 days", 2011, 4, 30, 23, 0, 0, 3600, 2011, 5, 1, 0, 0, 0},
        {"leap day", 2012, 2, 28, 12, 0, 0, 86400, 2012, 2, 29, 12, 0, 0},
        {"after the leap day", 2012, 2, 29, 12, 0, 0, 86400, 2012, 3, 1, 12, 0, 0},
        {"no leap day in 2100", 2100, 2, 28, 12, 0, 0, 86400, 2100, 3, 1, 12, 0, 0},
        {"leap day in 2000", 2000, 2, 28, 23, 59, 59, 1, 2000, 2, 29, 0, 0, 0},
        {"backwards over new year", 2000, 1, 1, 0, 0, 10, -20, 1999, 12, 31, 23, 59, 50},
        {"backwards over a leap day", 2016, 3, 1, 0, 0, 0, -1, 2016, 2, 29, 23, 59, 59},
        {"a whole year", 1969, 12, 31, 23, 59, 59, 31536000 + 86400, 1971, 1, 1, 23, 59, 59},
        {"zero", 1950, 6, 15, 8, 30, 15.9, 0, 1950, 6, 15, 8, 30, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A zone other than 0 and a set flag let the checks below show that AddSeconds moves only
        // the civil fields and carries both of these over.
        LocalTime t = Make(c.year, c.month, c.day, c.hour, c.minutes, c.seconds, -5, true);
        t.AddSeconds(c.add);
        ExpectFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(t.GetTimeZone(), -5);
        EXPECT_TRUE(t.GetDaylightSavingTime());
    }
}

// Sets the process time zone for one test and puts the old one back.
class ScopedTimeZone
{
public:
    // The old value is copied before setenv runs, since the pointer from getenv may stop being
    // valid once the variable is changed.
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (hadOld)
            previous = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value, as changing the variable alone need not
        // affect later local time conversions.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A variable that was unset is removed again rather than set to an empty string, which the
        // C library treats differently.
        if (hadOld)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells a TZ that was unset from one that was set but empty; previous is an empty string in
    // both cases.
    bool hadOld = false;
    std::string previous;
};

TEST(LocalTimeAddSeconds, HostDaylightSavingChangesDoNotSkipOrRepeatHours)
{
    // US Pacific rules as a POSIX zone string (no time zone database needed): clocks went forward
    // at 2011-03-13 02:00 and back at 2011-11-06 02:00.
    const ScopedTimeZone pacific("PST8PDT,M3.2.0,M11.1.0");
    // 02:30 does not exist on this date in the host zone, where an hour after 01:30 the clocks
    // show 03:30. AddSeconds must give 02:30 all the same, since it counts on the civil fields and
    // not through the host's rules.
    LocalTime spring = Make(2011, 3, 13, 1, 30, 0, -8, false);
    spring.AddSeconds(3600);
    ExpectFields(spring, 2011, 3, 13, 2, 30, 0);
    // Here the host's clocks would show 01:30 a second time after an hour. The expected result is
    // 02:30, and going back two hours from there gives 00:30.
    LocalTime autumn = Make(2011, 11, 6, 1, 30, 0, -8, true);
    autumn.AddSeconds(3600);
    ExpectFields(autumn, 2011, 11, 6, 2, 30, 0);
    autumn.AddSeconds(-7200);
    ExpectFields(autumn, 2011, 11, 6, 0, 30, 0);
}

TEST(LocalTimeAddSeconds, UnrepresentableDateLeavesTheTimeAlone)
{
    // The next year would not fit the year field.
    LocalTime last = Make(std::numeric_limits<int>::max(), 12, 31, 23, 59, 0);
    // 23:59:00 plus 120 s would be 00:01 on 1 January of the following year, which an int cannot
    // hold. All six fields must keep their old values, with no partly carried date left behind.
    last.AddSeconds(120);
    ExpectFields(last, std::numeric_limits<int>::max(), 12, 31, 23, 59, 0);
    LocalTime first = Make(std::numeric_limits<int>::min(), 1, 1, 0, 0, 0);
    // The same rule at the lower end: two minutes before the first midnight of the smallest year
    // belongs to a year that does not fit.
    first.AddSeconds(-120);
    ExpectFields(first, std::numeric_limits<int>::min(), 1, 1, 0, 0, 0);
}

}  // namespace

TEST(LocalTimeJulianDate, KnownInstants)
{
    struct Case {
        LocalTime time;
        bool terrestrial;
        double julianDate;
    };
    // Julian days begin at noon, so midnight dates end in .5. For the 1957 row, 19:26:24 is 69984
    // s or 0.81 day, and 2436115.5 + 0.81 = 2436116.31. The rows in zone 1 go back to 12:00
    // universal time, as 13 - 1 and as 14 - 1 - 1. The last row adds the 65 s of terrestrial time.
    const Case cases[] = {
        {Make(2000, 1, 1, 12, 0, 0), false, 2451545.0},
        {Make(1987, 4, 10, 0, 0, 0), false, 2446895.5},
        {Make(1957, 10, 4, 19, 26, 24), false, 2436116.31},
        {Make(2000, 1, 1, 13, 0, 0, 1, false), false, 2451545.0},
        {Make(2000, 1, 1, 14, 0, 0, 1, true), false, 2451545.0},
        {Make(2000, 1, 1, 12, 0, 0), true, 2451545.0 + 65.0 / 86400.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.time.GetJulianDate(c.terrestrial), c.julianDate, kDayTolerance)
            << c.time.GetYear() << "-" << c.time.GetMonth() << "-" << c.time.GetDay() << " " << c.time.GetHour();
}

TEST(LocalTimeFromClock, EpochSecondsAreUniversalTime)
{
    struct Case {
        long seconds;
        int year, month, day, hour, minutes;
        double secondsOfMinute;
    };
    // The second at -1 must borrow through minute, hour, day, month and year instead of giving
    // negative fields.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {951782400, 2000, 2, 29, 0, 0, 0},
        {-1, 1969, 12, 31, 23, 59, 59},
        {1700000000, 2023, 11, 14, 22, 13, 20},
    };
    for (const Case& c : cases) {
        // Starts with a zone and flag that differ from the expected ones, so the checks show that
        // SetFromEpochSeconds resets both and not just the date and time.
        LocalTime time = Make(2011, 8, 22, 12, 0, 0, -8, true);
        time.SetFromEpochSeconds(c.seconds);
        EXPECT_EQ(time.GetYear(), c.year) << c.seconds;
        EXPECT_EQ(time.GetMonth(), c.month) << c.seconds;
        EXPECT_EQ(time.GetDay(), c.day) << c.seconds;
        EXPECT_EQ(time.GetHour(), c.hour) << c.seconds;
        EXPECT_EQ(time.GetMinutes(), c.minutes) << c.seconds;
        EXPECT_EQ(time.GetSeconds(), c.secondsOfMinute) << c.seconds;
        EXPECT_EQ(time.GetTimeZone(), 0) << c.seconds;
        EXPECT_FALSE(time.GetDaylightSavingTime()) << c.seconds;
        // 2440587.5 is the Julian date of 1970-01-01 0h, so adding seconds / 86400 gives the
        // expected date without going through the calendar fields.
        EXPECT_NEAR(time.GetJulianDate(false), 2440587.5 + c.seconds / 86400.0, kDayTolerance) << c.seconds;
    }
}

TEST(LocalTimeFromClock, SystemTimeGivesTheSameUniversalTimeInAnyZone)
{
    const char* saved = std::getenv("TZ");
    // A copy is needed because the loop calls setenv. Afterwards saved is only tested for null,
    // and the text to restore comes from here.
    const std::string previous = saved ? saved : "";
    struct Case {
        const char* zone;
        double standardOffset;  // hours east; NaN where daylight saving may apply today
    };
    // POSIX zone strings count hours west as positive, the reverse of GetTimeZone: "IST-5:30" is
    // 5.5 and "HST10" is -10.
    const Case cases[] = {
        {"UTC0", 0},
        {"IST-5:30", 5.5},
        {"HST10", -10},
        {"EST5EDT,M3.2.0,M11.1.0", std::nan("")},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", std::nan("")},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        LocalTime time;
        const double before = static_cast<double>(std::time(nullptr));
        time.SetFromSystemTime();
        // Turns the Julian date back into seconds since 1970, so that it can be compared with
        // std::time whatever zone and flag the object holds.
        const double universal = (time.GetJulianDate(false) - 2440587.5) * 86400.0;
        // The two clock readings are taken one after the other, so the second may have ticked
        // between them. An error in the zone or flag would show as half an hour or more.
        EXPECT_NEAR(universal, before, 2.0) << c.zone;
        // NaN is not equal even to itself, so the marker has to be found with isnan and not by
        // comparison.
        if (!std::isnan(c.standardOffset)) {
            EXPECT_EQ(time.GetTimeZone(), c.standardOffset) << c.zone;
            EXPECT_FALSE(time.GetDaylightSavingTime()) << c.zone;
        } else {
            // Standard time of the zone, whatever the season; daylight saving only in the flag.
            EXPECT_EQ(time.GetTimeZone(), c.zone[0] == 'E' ? -5 : 10) << c.zone;
        }
    }
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
