// calendar.h - the proleptic Gregorian calendar of the client's dates,
// timestamps and intervals.
//
// Years are given as the date fields hold them: 1 is the first year of the
// era, -1 the year before it, and there is no year 0.  Internally the
// arithmetic works on astronomical years (-1 becomes 0) and on days counted
// from 1970-01-01.  The same calendar serves every date in the client, so
// day counts, weekdays and month lengths agree everywhere.
#pragma once

#include <nuv/nuv_types.h>

#include <cstdint>

namespace nuv::dt {

constexpr int kMinYear = -4713;
constexpr int kMaxYear = 9999;
constexpr std::int64_t kUnixEpochJdn = 2440588;  // Julian day number of 1970-01-01

constexpr int astroYear(int y) { return y < 0 ? y + 1 : y; }
constexpr int fieldYear(int a) { return a <= 0 ? a - 1 : a; }

constexpr bool isLeapAstro(int a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

constexpr unsigned daysInMonth(int year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapAstro(astroYear(year)) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 of a date (astronomical year).
constexpr std::int64_t daysFromCivilAstro(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr void civilFromDaysAstro(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// The same in field years.
constexpr std::int64_t daysFromCivil(int year, unsigned m, unsigned d) {
    return daysFromCivilAstro(astroYear(year), m, d);
}
constexpr void civilFromDays(std::int64_t z, int& year, unsigned& m, unsigned& d) {
    std::int64_t a = 0;
    civilFromDaysAstro(z, a, m, d);
    year = fieldYear(static_cast<int>(a));
}

constexpr std::int64_t julianDay(int year, unsigned m, unsigned d) {
    return daysFromCivil(year, m, d) + kUnixEpochJdn;
}

// 0 Sunday .. 6 Saturday.
constexpr unsigned weekday(std::int64_t daysFromEpoch) {
    std::int64_t w = (daysFromEpoch + 4) % 7;  // 1970-01-01 was a Thursday
    return static_cast<unsigned>(w < 0 ? w + 7 : w);
}

constexpr unsigned dayOfYear(int year, unsigned m, unsigned d) {
    return static_cast<unsigned>(daysFromCivil(year, m, d) - daysFromCivil(year, 1, 1)) + 1;
}

// Field checks of the client, in the order the record numbers are listed:
// 0 when valid, else the record number (1841 year, 1843 month, 1847 day,
// 1850 hour, 1851 minute, 1852 second).  The day is checked against the
// length of its month.
constexpr sb4 checkFields(int year, unsigned month, unsigned day, unsigned hour,
                          unsigned minute, unsigned second) {
    if (year < kMinYear || year > kMaxYear || year == 0) return NUV_ERR_BAD_YEAR;
    if (month < 1 || month > 12) return NUV_ERR_BAD_MONTH;
    if (day < 1 || day > daysInMonth(year, month)) return NUV_ERR_BAD_DAY;
    if (hour > 23) return NUV_ERR_BAD_HOUR;
    if (minute > 59) return NUV_ERR_BAD_MINUTE;
    if (second > 59) return NUV_ERR_BAD_SECOND;
    return 0;
}

// A calendar moment broken into fields, with an optional zone; the common
// ground of the date and timestamp forms for text conversion.
struct Moment {
    int year = 1;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    ub4 nanos = 0;
    bool hasZone = false;
    int zoneMinutes = 0;    // offset east of UTC, in minutes
    ub2 region = 0;         // 0: the zone is the fixed offset
};

// The wall-clock fields of a record (a NUVDate or a timestamp record: an
// sb2 year and ub1 month, day, hour, minute and second) as a moment without
// zone, and back.
template <class Record>
Moment wallMomentOf(const Record& r) {
    Moment m;
    m.year = r.year;
    m.month = r.month;
    m.day = r.day;
    m.hour = r.hour;
    m.minute = r.minute;
    m.second = r.second;
    return m;
}
template <class Record>
void setWallFields(Record& r, const Moment& m) {
    r.year = static_cast<sb2>(m.year);
    r.month = static_cast<ub1>(m.month);
    r.day = static_cast<ub1>(m.day);
    r.hour = static_cast<ub1>(m.hour);
    r.minute = static_cast<ub1>(m.minute);
    r.second = static_cast<ub1>(m.second);
}

inline Moment momentOf(const NUVDate& d) { return wallMomentOf(d); }

// Seconds of the wall clock counted from 1970-01-01 00:00.
constexpr std::int64_t wallSeconds(const Moment& m) {
    return daysFromCivil(m.year, m.month, m.day) * 86400 +
           static_cast<std::int64_t>(m.hour) * 3600 + m.minute * 60 + m.second;
}
constexpr void setWallSeconds(Moment& m, std::int64_t s) {
    std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    std::int64_t rest = s - days * 86400;
    civilFromDays(days, m.year, m.month, m.day);
    m.hour = static_cast<unsigned>(rest / 3600);
    m.minute = static_cast<unsigned>(rest / 60 % 60);
    m.second = static_cast<unsigned>(rest % 60);
}

}  // namespace nuv::dt
