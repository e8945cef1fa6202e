// A civil date and time with its time zone and daylight-saving flag: the moment the sky is drawn
// for. Each context keeps its own (AtmosphericConditions::SetTime / GetTime).
//
//     Nimbara::LocalTime time;                // the configured default moment ("default-year", ...)
//     time.Set(2024, 6, 21, 12, 0, 0.0, 1.0, true);   // noon, UTC+1, daylight saving on
//     atmosphere->GetConditions()->SetTime(time);
//
// The fields are stored as given and never normalised, except by AddSeconds. Universal time is
// local time minus one hour when daylight saving is set, minus the time zone.
#pragma once

#include <Nimbara/Allocator.h>

#include <ctime>
#include <iosfwd>

namespace Nimbara {

class LocalTime : public MemObject
{
public:
    // 2011-08-22 12:00:00, time zone -8, daylight saving on, then "default-year", "default-month",
    // "default-day", "default-hour", "default-minute", "default-second", "default-dst" and
    // "default-timezone" where the configuration holds them.
    LocalTime();
    virtual ~LocalTime();
    LocalTime(const LocalTime&) = default;
    LocalTime& operator=(const LocalTime&) = default;

    // All fields at once; see the setters for their meaning.
    void Set(int year, int month, int day, int hour, int minutes, double seconds, double timeZone,
             bool daylightSavingTime);

    // Gregorian calendar year (astronomical numbering, e.g. 2024).
    void SetYear(int value) { year = value; }
    int GetYear() const { return year; }
    // 1 = January .. 12 = December.
    void SetMonth(int value) { month = value; }
    int GetMonth() const { return month; }
    // Day of the month, 1 .. 31.
    void SetDay(int value) { day = value; }
    int GetDay() const { return day; }
    // 0 .. 23, local civil time.
    void SetHour(int value) { hour = value; }
    int GetHour() const { return hour; }
    // 0 .. 59.
    void SetMinutes(int value) { minutes = value; }
    int GetMinutes() const { return minutes; }
    // 0 up to (not including) 60; may hold a fraction.
    void SetSeconds(double value) { seconds = value; }
    double GetSeconds() const { return seconds; }
    // Hours east of Greenwich: -8 is Pacific standard time, 5.5 India.
    void SetTimeZone(double hoursEast) { timeZone = hoursEast; }
    double GetTimeZone() const { return timeZone; }
    // When set, the clock reads one hour ahead of standard time.
    void SetDaylightSavingTime(bool value) { daylightSavingTime = value; }
    bool GetDaylightSavingTime() const { return daylightSavingTime; }

    // Moves the date and time by `seconds` (negative goes back) with calendar carries through
    // minutes, hours, days, months and years, leap years included. The arithmetic is done on the
    // fields as they stand, in a uniform clock without daylight-saving jumps, so no hour is ever
    // skipped or repeated; time zone and daylight-saving flag are left alone. The stored seconds
    // become whole (their fraction is dropped). A date outside the host's time range leaves the
    // time unchanged.
    void AddSeconds(int seconds);

    // The moment `seconds` after 1970-01-01 00:00 UTC, as UTC: time zone 0, daylight saving off.
    // A moment the host cannot break down leaves the time unchanged.
    void SetFromEpochSeconds(long seconds);
    // The system clock's present moment in the system's local time: the time zone is the
    // system's standard-time offset east of UTC in hours and the daylight-saving flag tells
    // whether the clock is an hour ahead of it, so universal time comes out right. Unchanged when
    // the clock cannot be read.
    void SetFromSystemTime();

    // Julian date (Gregorian calendar) in universal time, or terrestrial time when
    // `terrestrialTime` is set (universal time + 65 s, see GetEpoch1990Days).
    double GetJulianDate(bool terrestrialTime) const;

    // Days since 1989-12-31 0h (the 1990.0 epoch): JD - 2447891.5. Universal time, or terrestrial
    // time when `terrestrial` is set (universal time + 65 s, a fixed difference good to a minute
    // from 1950 to 2050).
    double GetEpoch1990Days(bool terrestrial) const;
    // Julian centuries since J2000.0 (2000-01-01 12h): (JD - 2451545) / 36525.
    double GetEpoch2000Centuries(bool terrestrial) const;

    // The 37-byte record of the atmosphere state stream: year, month, day, hour, minute (int32),
    // time zone, seconds (doubles), daylight saving (one byte), little-endian. Serialize is false
    // when the stream fails. Unserialize reads the whole record before it changes anything: false
    // and the time unchanged when the stream ends early or the zone or seconds are not finite.
    bool Serialize(std::ostream& stream) const;
    bool Unserialize(std::istream& stream);

private:
    // Takes the broken-down date and time fields of `fields`.
    void SetFields(const std::tm& fields);

    int year = 2011;
    int month = 8;
    int day = 22;
    int hour = 12;
    int minutes = 0;
    double timeZone = -8;
    double seconds = 0;
    bool daylightSavingTime = true;
};

}  // namespace Nimbara
