#include <Nimbara/LocalTime.h>

#include <Nimbara/Configuration.h>

#include "clouds/CloudStreamFields.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

namespace Nimbara {

namespace {

// Terrestrial minus universal time, taken as a constant 65 s (in days). The true difference grew
// from 29 s in 1950 to 69 s in 2020; the error moves the moon by at most 0.01 degree.
const double kTerrestrialMinusUniversalDays = 0.0007523148148148147;

}  // namespace

LocalTime::LocalTime()
{
    Configuration::GetIntValue("default-year", year);
    Configuration::GetIntValue("default-month", month);
    Configuration::GetIntValue("default-day", day);
    Configuration::GetIntValue("default-hour", hour);
    Configuration::GetIntValue("default-minute", minutes);
    Configuration::GetDoubleValue("default-second", seconds);
    Configuration::GetBoolValue("default-dst", daylightSavingTime);
    Configuration::GetDoubleValue("default-timezone", timeZone);
}

LocalTime::~LocalTime() = default;

void LocalTime::Set(int yearValue, int monthValue, int dayValue, int hourValue, int minutesValue, double secondsValue,
                    double timeZoneValue, bool daylightSavingValue)
{
    year = yearValue;
    month = monthValue;
    day = dayValue;
    hour = hourValue;
    minutes = minutesValue;
    seconds = secondsValue;
    timeZone = timeZoneValue;
    daylightSavingTime = daylightSavingValue;
}

void LocalTime::AddSeconds(int delta)
{
    // The fields are read as a reading of a clock without daylight-saving changes (UTC calendar
    // arithmetic), so the result never depends on the time zone rules of the host machine.
    // Fields a calendar cannot hold (a restored state stream may carry any) are left alone; the
    // first month would overflow in the conversion.
    if (year < std::numeric_limits<int>::min() + 1900 || month == std::numeric_limits<int>::min())
        return;
    std::tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minutes;
    fields.tm_sec = std::isfinite(seconds) && std::fabs(seconds) < 1e9 ? static_cast<int>(seconds) : 0;
    fields.tm_isdst = 0;
    errno = 0;
    const time_t start = timegm(&fields);
    if (start == static_cast<time_t>(-1) && errno != 0)
        return;
    const time_t end = start + static_cast<time_t>(delta);
    std::tm result = {};
    if (!gmtime_r(&end, &result) || result.tm_year > std::numeric_limits<int>::max() - 1900)
        return;
    SetFields(result);
}

void LocalTime::SetFields(const std::tm& fields)
{
    year = fields.tm_year + 1900;
    month = fields.tm_mon + 1;
    day = fields.tm_mday;
    hour = fields.tm_hour;
    minutes = fields.tm_min;
    seconds = fields.tm_sec;
}

void LocalTime::SetFromEpochSeconds(long epochSeconds)
{
    const time_t moment = static_cast<time_t>(epochSeconds);
    std::tm fields = {};
    if (!gmtime_r(&moment, &fields) || fields.tm_year > std::numeric_limits<int>::max() - 1900)
        return;
    SetFields(fields);
    daylightSavingTime = false;
    timeZone = 0;
}

void LocalTime::SetFromSystemTime()
{
    const time_t now = std::time(nullptr);
    std::tm fields = {};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &fields))
        return;
    SetFields(fields);
    daylightSavingTime = fields.tm_isdst > 0;
    // tm_gmtoff is the whole offset east of UTC, daylight saving included; the zone holds the
    // standard-time part only, the flag the hour on top of it.
    timeZone = static_cast<double>(fields.tm_gmtoff) / 3600.0 - (daylightSavingTime ? 1.0 : 0.0);
}

double LocalTime::GetJulianDate(bool terrestrial) const
{
    // Julian date of a Gregorian calendar date (Meeus, Astronomical Algorithms, ch. 7, with the
    // century correction B = 2 - floor(Y/100) + floor(Y/400) folded into the constant); January
    // and February count as months 13 and 14 of the year before.
    const double m = month <= 2 ? month + 12.0 : month;
    const double y = month < 3 ? year - 1.0 : year;
    double h = hour + (minutes + seconds / 60.0) / 60.0;
    if (daylightSavingTime)
        h -= 1.0;
    double jd = 1720996.5 - std::floor(y / 100.0) + std::floor(y / 400.0) + std::floor(365.25 * y) +
                std::floor(30.6001 * (m + 1.0)) + day + (h - timeZone) / 24.0;
    if (terrestrial)
        jd += kTerrestrialMinusUniversalDays;
    return jd;
}

double LocalTime::GetEpoch1990Days(bool terrestrial) const
{
    return GetJulianDate(terrestrial) - 2447891.5;
}

double LocalTime::GetEpoch2000Centuries(bool terrestrial) const
{
    return (GetJulianDate(terrestrial) - 2451545.0) / 36525.0;
}

bool LocalTime::Serialize(std::ostream& stream) const
{
    using namespace CloudStreamFields;
    for (int field : {year, month, day, hour, minutes})
        PutInt32(stream, field);
    PutDouble(stream, timeZone);
    PutDouble(stream, seconds);
    PutBool(stream, daylightSavingTime);
    return static_cast<bool>(stream);
}

bool LocalTime::Unserialize(std::istream& stream)
{
    using namespace CloudStreamFields;
    std::int32_t fields[5] = {};
    for (std::int32_t& field : fields)
        if (!GetInt32(stream, field))
            return false;
    double zone = 0, secondsValue = 0;
    bool daylight = false;
    if (!GetDouble(stream, zone) || !GetDouble(stream, secondsValue) || !GetBool(stream, daylight) ||
        !AllFinite({zone, secondsValue}))
        return false;
    Set(fields[0], fields[1], fields[2], fields[3], fields[4], secondsValue, zone, daylight);
    return true;
}

}  // namespace Nimbara
