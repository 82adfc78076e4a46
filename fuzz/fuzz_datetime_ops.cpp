// fuzz_datetime_ops - dates, timestamps with fixed-offset zones and both
// kinds of interval driven by a run of operations, each result checked
// against a model kept here: whole-day counts of the proleptic Gregorian
// calendar on 64-bit integers (no year 0, years -4713 to 9999), instants in
// nanoseconds, intervals as their totals.  The input picks the values (years
// across the range, month ends, leap days, times, fractions, zones) and the
// operations: month and day arithmetic, last and next day, differences,
// comparisons, timestamp and interval arithmetic, text and byte round trips.
// A refusal (SQLException) is right only where the model finds the value or
// the result out of range; any other outcome stops the run.
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace kvfuzz;

namespace {

using i64 = std::int64_t;
using i128 = __int128;

// The unit constants tie the models together: dates and wall clocks are compared in seconds,
// instants and day intervals in nanoseconds.
constexpr i64 kNsPerSec = 1000000000;
constexpr i64 kSecPerDay = 86400;
// Held in 128 bits so that products with it are too: 999999999 days is about 8.6e22 nanoseconds,
// while a 64-bit integer ends near 9.2e18.
constexpr i128 kNsPerDay = static_cast<i128>(kSecPerDay) * kNsPerSec;
// Largest leading field of an interval, days for IntervalDS and years for IntervalYM; the smaller
// fields may still add to it.
constexpr i64 kLeadMax = 999999999;

// ---- the calendar model -------------------------------------------------

// The year as counted without a gap (1 BC is 0).
i64 astro(i64 y) { return y < 0 ? y + 1 : y; }
// Undoes astro(): 0 becomes -1 and -4712 becomes -4713, while positive years stay as they are.
i64 display(i64 a) { return a <= 0 ? a - 1 : a; }
bool yearOk(i64 y) { return y >= -4713 && y <= 9999 && y != 0; }
// The rule is applied to the gapless year, so year -1 (0) and year -5 (-4) are leap and year -4
// (-3) is not. A negative remainder does no harm, since it is only compared with 0.
bool leap(i64 y) {
    i64 a = astro(y);
    return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}
// The month must be 1 to 12, because it indexes the table directly; callers with an unchecked
// month have to test it first.
unsigned monthDays(i64 y, unsigned m) {
    static const unsigned len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : len[m - 1];
}

// Days from 1970-01-01 (civil calendar, any astronomical year).
i64 daysOf(i64 y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February therefore belong to the year before.
    i64 a = astro(y) - (m <= 2);
    // Division in C++ cuts toward zero, so negative years are shifted first to get a floor: year
    // -1 gives -400 / 400 = -1, and the year within the era stays in 0 to 399.
    i64 era = (a >= 0 ? a : a - 399) / 400;
    i64 yoe = a - era * 400;
    // March becomes month 0 and February month 11; (153 * month + 2) / 5 gives the days before
    // that month. 1 March yields 0 and 1 January 306.
    i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and
    // 1970-01-01. For 1970-01-01 this is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
// Inverse of daysOf(): the same March-based eras taken apart again, with the year handed back in
// the form without a year 0.
void civilOf(i64 z, i64& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Floor division again, so that the day within the era is 0 to 146096 for days before the
    // first era as well.
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. On the era's last day, 146096 - 100 + 4
    // - 1 = 145999 gives year 399; the plain quotient would give 400.
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, the reverse of the shift in
    // daysOf().
    y = display(yoe + era * 400 + (m <= 2));
}
// 0 is Sunday (1970-01-01 was a Thursday).
unsigned weekday(i64 days) { return static_cast<unsigned>(((days % 7) + 7 + 4) % 7); }

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
// Ordered to match the result of weekday(), which is used as the index.
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A date or a wall clock: fields plus, for timestamps, nanoseconds.
struct Civil {
    // The year is kept without a year 0, as the library shows it; arithmetic on it has to go
    // through astro() and display().
    i64 y = 2000;
    unsigned mo = 1, d = 1, h = 0, mi = 0, s = 0;
    unsigned ns = 0;
    i64 days() const { return daysOf(y, mo, d); }
    // Seconds of the wall clock since 1970-01-01 00:00, with no zone applied and the nanoseconds
    // left out. It can be called on invalid fields too, as daysOf() indexes no table; the number
    // then means nothing.
    i64 secs() const { return days() * kSecPerDay + h * 3600 + mi * 60 + s; }
    // The month is tested before monthDays() is reached, because month 13 would read past its
    // table.
    bool valid() const { return yearOk(y) && mo >= 1 && mo <= 12 && d >= 1 && d <= monthDays(y, mo) && h < 24 && mi < 60 && s < 60 && ns < kNsPerSec; }
    static Civil ofSecs(i64 secs, unsigned ns) {
        Civil c;
        // Rounds the day down, so that the time of day is never negative: second -1 gives day -1
        // and a rest of 86399, which is 1969-12-31 23:59:59.
        i64 days = secs >= 0 ? secs / kSecPerDay : -((-secs + kSecPerDay - 1) / kSecPerDay);
        i64 rest = secs - days * kSecPerDay;
        civilOf(days, c.y, c.mo, c.d);
        c.h = static_cast<unsigned>(rest / 3600);
        c.mi = static_cast<unsigned>(rest / 60 % 60);
        c.s = static_cast<unsigned>(rest % 60);
        c.ns = ns;
        return c;
    }
};

// Months moved on a wall clock; the day is brought back to the last of a
// shorter month, or (for dates) kept at the last day when it was the last.
bool moveMonths(Civil& c, i64 months, bool lastStaysLast) {
    // Months are counted in one line from the gapless year 0, so a step across the missing year
    // needs no special case: January of year 1 less one month is 11, which reads back as December
    // of year -1.
    i64 total = astro(c.y) * 12 + (c.mo - 1) + months;
    // Floor division by 12, so that the month comes out as 1 to 12 for negative totals too: -1
    // gives year -1 and month 12.
    i64 a = total >= 0 ? total / 12 : -((-total + 11) / 12);
    unsigned mo = static_cast<unsigned>(total - a * 12 + 1);
    i64 y = display(a);
    // Returns before the first write to c, so after a false result the clock still holds its old
    // fields.
    if (!yearOk(y)) return false;
    // Must be found while c still has its old year and month, which are overwritten below.
    bool wasLast = c.d == monthDays(c.y, c.mo);
    unsigned last = monthDays(y, mo);
    // 29 February 2000 plus one month gives 31 March when the last day stays last, and 29 March
    // otherwise. 31 January 2024 plus one month is 29 February either way.
    c.d = (lastStaysLast && wasLast) || c.d > last ? last : c.d;
    c.y = y;
    c.mo = mo;
    return true;
}

std::string pad(i64 v, int width) {
    // The digits alone are filled up to the width and the sign is put in front afterwards, so -5
    // at width 4 is "-0005". A longer number is not cut.
    std::string s = std::to_string(v < 0 ? -v : v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return (v < 0 ? "-" : "") + s;
}
std::string fourYear(i64 y) { return pad(y, 4); }
std::string clock(const Civil& c) { return pad(c.h, 2) + ":" + pad(c.mi, 2) + ":" + pad(c.s, 2); }

// ---- interval model ----------------------------------------------------

bool dsOk(i128 total) { return total / kNsPerDay <= kLeadMax && total / kNsPerDay >= -kLeadMax; }
// The division drops up to 11 odd months, so 999999999 years and 11 months still pass and one
// month more does not.
bool ymOk(i64 months) { return months / 12 <= kLeadMax && months / 12 >= -kLeadMax; }

// num / den rounded half away from zero.
i128 roundDiv(i128 num, i128 den) {
    // Moves the sign into the numerator, since the rounding step below reads the direction from
    // it.
    if (den < 0) num = -num, den = -den;
    i128 q = num / den, r = num % den;
    // The quotient was cut toward zero, so a remainder of half or more moves it one step outward:
    // -6 / 4 gives -1 with remainder -2 and ends as -2, while 5 / 4 stays 1.
    if (2 * (r < 0 ? -r : r) >= den) q += num < 0 ? -1 : 1;
    return q;
}

// Text the library is expected to write for a total: lf is the least number of digits for the
// days, fs the number of fraction digits.
std::string dsText(i128 t, unsigned lf, unsigned fs) {
    // A precision of 0 selects the default, 2 here and 6 for the fraction, and anything above 9
    // counts as 9.
    lf = lf == 0 ? 2 : lf > 9 ? 9 : lf;
    fs = fs == 0 ? 6 : fs > 9 ? 9 : fs;
    bool neg = t < 0;
    // With the magnitude taken first, all the parts below are non-negative and one sign in front
    // serves the whole text.
    if (neg) t = -t;
    i64 days = static_cast<i64>(t / kNsPerDay);
    i64 rest = static_cast<i64>(t % kNsPerDay);
    i64 secs = rest / kNsPerSec, ns = rest % kNsPerSec;
    // The fraction is cut, not rounded: 123456789 with three digits gives "123".
    std::string frac = pad(ns, 9).substr(0, fs);
    return std::string(neg ? "-" : "+") + pad(days, static_cast<int>(lf)) + " " + pad(secs / 3600, 2) + ":" +
           pad(secs / 60 % 60, 2) + ":" + pad(secs % 60, 2) + "." + frac;
}
// Works like dsText() with years and months: 14 months at the default precision is "+01-02". The
// sign comes from the total, so -1 month is "-00-01" although its year is 0.
std::string ymText(i64 m, unsigned lf) {
    lf = lf == 0 ? 2 : lf > 9 ? 9 : lf;
    bool neg = m < 0;
    if (neg) m = -m;
    return std::string(neg ? "-" : "+") + pad(m / 12, static_cast<int>(lf)) + "-" + pad(m % 12, 2);
}

// ---- reading the library's values ---------------------------------------

Civil fieldsOf(const kv::Date& d) {
    Civil c;
    // getDate() fills an int, while the model keeps the year in 64 bits, hence the detour through
    // a local.
    int y;
    d.getDate(y, c.mo, c.d, c.h, c.mi, c.s);
    c.y = y;
    return c;
}
Civil wallOf(const kv::Timestamp& t) {
    Civil c;
    int y;
    t.getDate(y, c.mo, c.d);
    t.getTime(c.h, c.mi, c.s, c.ns);
    c.y = y;
    return c;
}
// Sums the fields whatever their signs and sizes, so it gives the right total even for a value
// that is not normalized; dsNormal() tests the form separately. The first cast keeps the whole
// chain in 128 bits.
i128 totalOf(const kv::IntervalDS& v) {
    return ((static_cast<i128>(v.getDay()) * 24 + v.getHour()) * 60 + v.getMinute()) * 60 * kNsPerSec +
           static_cast<i128>(v.getSecond()) * kNsPerSec + v.getFracSec();
}
i64 monthsOf(const kv::IntervalYM& v) { return static_cast<i64>(v.getYear()) * 12 + v.getMonth(); }

std::string show(const Civil& c) {
    return fourYear(c.y) + "-" + pad(c.mo, 2) + "-" + pad(c.d, 2) + " " + clock(c) + "." + pad(c.ns, 9);
}
std::string show128(i128 v) {
    bool neg = v < 0;
    if (neg) v = -v;
    std::string s;
    do s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10))), v /= 10;
    while (v);
    return (neg ? "-" : "") + s;
}

// One sign in every field, hours below 24, minutes and seconds below 60.
bool dsNormal(const kv::IntervalDS& v) {
    int f[5] = {v.getDay(), v.getHour(), v.getMinute(), v.getSecond(), v.getFracSec()};
    bool pos = false, neg = false;
    // Zero fields set neither flag, so they go with either sign.
    for (int x : f) pos |= x > 0, neg |= x < 0;
    return !(pos && neg) && f[1] > -24 && f[1] < 24 && f[2] > -60 && f[2] < 60 && f[3] > -60 && f[3] < 60 &&
           f[4] > -kNsPerSec && f[4] < kNsPerSec;
}
// The same demand for years and months: signs that do not oppose each other, and months within -11
// to 11. Zero in one field agrees with both signs.
bool ymNormal(const kv::IntervalYM& v) {
    int y = v.getYear(), m = v.getMonth();
    return !((y > 0 && m < 0) || (y < 0 && m > 0)) && m > -12 && m < 12;
}

// ---- the run ------------------------------------------------------------

// A timestamp of the model: its wall clock and its zone's offset in minutes.
struct MTs {
    // The clock as read in the zone, not in UTC.
    Civil wall;
    int off = 0;
    // Nanoseconds since 1970-01-01 00:00 UTC. The offset is subtracted, so midnight at +01:00 is
    // 23:00 UTC of the day before; the fraction is untouched, as offsets are whole minutes.
    i128 instant() const { return static_cast<i128>(wall.secs() - off * 60) * kNsPerSec + wall.ns; }
};

// The sign is taken from the whole offset, because -30 / 60 is 0 and would lose it; -30 becomes
// "-00:30".
std::string zoneText(int off) {
    int a = off < 0 ? -off : off;
    return std::string(off < 0 ? "-" : "+") + pad(a / 60, 2) + ":" + pad(a % 60, 2);
}

// State of one run: slots of library values, each beside its model in an array of the same index.
// An operation reads operands from slots, computes the library's result and the model's, and
// stores both together once they agree. A slot and its model must not be written one without the
// other, or later operations report false mismatches.
struct Run {
    kv::Environment* env;
    Input in;
    // Number of the current operation, passed along with a fault so that the failing step can be
    // found.
    size_t op = 0;

    // Kept small so that operations often meet results of earlier ones, and often use one slot as
    // both source and target.
    static constexpr int kSlots = 3;
    kv::Date dates[kSlots];
    Civil mdates[kSlots];
    kv::Timestamp stamps[kSlots];
    MTs mstamps[kSlots];
    kv::IntervalDS dss[kSlots];
    i128 mdss[kSlots] = {};
    kv::IntervalYM yms[kSlots];
    i64 myms[kSlots] = {};

    // Declared as not returning, and the checks rely on that: none of them handles the case after
    // a mismatch.
    [[noreturn]] void fault(const std::string& what) { modelFault("date-time value", what, op); }

    // Runs `f`; a refusal must be what the model expects (`ok` false).
    // Returns whether `f` ran through.  `either` admits both outcomes (at
    // the range's edge where the model does not decide).
    template <class F>
    bool attempt(const char* what, bool ok, F f, bool either = false) {
        // Only SQLException counts as a refusal; another exception type passes through. Callers
        // let `f` write to a local value, so that a refused operation leaves the slots alone.
        try {
            f();
        } catch (const kv::SQLException& x) {
            if (ok && !either) fault(std::string(what) + " refused: " + x.what());
            return false;
        }
        // Reached only when `f` did not throw.
        if (!ok && !either) fault(std::string(what) + " accepted a value out of range");
        return true;
    }

    unsigned slot() { return in.u8() % kSlots; }

    i64 pickYear() {
        static const i64 years[] = {-4713, -4712, -4001, -101, -5, -1, 1, 2, 4, 100, 400,
                                    1582, 1600, 1899, 1900, 1970, 2000, 2024, 2100, 9998, 9999};
        unsigned k = in.u8();
        // 160 of the 256 byte values choose from the list of range ends, leap and century years;
        // the others spread over the whole range.
        if (k < 160) return years[k % (sizeof years / sizeof years[0])];
        // 14713 values starting at -4713 end at 9999. The 0 among them is no year and is replaced
        // by 1.
        i64 y = static_cast<i64>(in.u16() % 14713) - 4713;
        return y == 0 ? 1 : y;
    }
    // Draws a calendar date with a time of day, apart from the rare spoiled field at the end. The
    // order of the reads from the input decides what a saved input means, so moving one changes
    // the values that follow.
    Civil pickCivil(bool withNs) {
        Civil c;
        c.y = pickYear();
        c.mo = in.u8() % 12 + 1;
        unsigned k = in.u8();
        // A quarter of the byte values ask for the last day of the month; the others give 1 to 31
        // and are cut back below for shorter months.
        c.d = k < 64 ? monthDays(c.y, c.mo) : k % 31 + 1;
        if (c.d > monthDays(c.y, c.mo)) c.d = monthDays(c.y, c.mo);
        c.h = in.u8() % 24;
        c.mi = in.u8() % 60;
        c.s = in.u8() % 60;
        if (withNs) {
            unsigned f = in.u8();
            // Half of the choices are the two ends, no fraction and 999999999, where carries into
            // the seconds happen.
            c.ns = f < 64 ? 0 : f < 128 ? kNsPerSec - 1 : static_cast<unsigned>(in.u64() % kNsPerSec);
        }
        // Now and then a field out of range, which must be refused.
        if (in.u8() == 0xFF) {
            switch (in.u8() % 5) {
            case 0: c.mo = 13; break;
            // One past the end of the month drawn, such as 32 January or 30 February in a leap
            // year. A Date takes the second of these as it is set, a Timestamp does not.
            case 1: c.d = monthDays(c.y, c.mo) + 1; break;
            case 2: c.h = 24; break;
            // The seconds already drawn choose between year 0 and the years just outside both
            // ends.
            case 3: c.y = c.s % 3 == 0 ? 0 : c.s % 3 == 1 ? 10000 : -4714; break;
            default: c.s = 60; break;
            }
        }
        return c;
    }
    int pickOffset() {
        // Offsets in minutes, with half and quarter hours, a negative one below an hour, and both
        // accepted ends, -12:00 and +14:00.
        static const int offs[] = {0, 60, -60, 330, -210, 14 * 60, -12 * 60, 545, -30, 30, 13 * 60 + 45};
        unsigned k = in.u8();
        if (k < 200) return offs[k % (sizeof offs / sizeof offs[0])];
        // Gives -780 to 899 minutes, -13:00 to +14:59, which goes beyond the accepted range on
        // both sides.
        return static_cast<int>(in.u16() % (28 * 60)) - 13 * 60;
    }
    // Draws an interval total in nanoseconds: zero, whole days, the limits, or a value with a time
    // part.
    i128 pickDS() {
        unsigned k = in.u8();
        if (k < 40) return 0;
        if (k < 80) return static_cast<i128>(static_cast<int32_t>(in.u64() % 2000001) - 1000000) * kNsPerDay;
        // The lowest bit of k gives the sign, the next one the side of the limit. k = 81 is
        // 999999999 days and 23:59:59.999999999, the largest total allowed; k = 83 is a day more
        // and must be refused.
        if (k < 100) return (k & 1 ? 1 : -1) * (static_cast<i128>(kLeadMax + (k >> 1 & 1)) * kNsPerDay + kNsPerDay - 1);
        i128 v = static_cast<i128>(in.u64() % (static_cast<uint64_t>(1) << 62));
        // The draw is below 2^62 nanoseconds, about 53375 days, so the larger modulus leaves it
        // unchanged and the smaller one brings it under 20000 days.
        v %= static_cast<i128>(in.u8() % 4 == 0 ? kLeadMax : 20000) * kNsPerDay;
        return in.bit() ? -v : v;
    }
    i64 pickYM() {
        unsigned k = in.u8();
        if (k < 30) return 0;
        // As in pickDS(), the limit itself or one year beyond it: k = 33 is 999999999 years and 11
        // months, k = 31 is refused.
        if (k < 50) return (k & 1 ? 1 : -1) * ((kLeadMax + (k >> 1 & 1)) * 12 + 11);
        // The smaller bound stays under 20000 years, so that adding the interval to a timestamp
        // has a chance to stay in range; the larger one reaches exactly the largest total allowed.
        i64 v = static_cast<i64>(in.u64() % (k < 150 ? 240000 : static_cast<uint64_t>(kLeadMax) * 12 + 12));
        return in.bit() ? -v : v;
    }

    // What a Date takes as it is set: the day is tested against 31 only
    // (31 February passes, the client refuses it later), and year 0 only
    // where the fields are given, not where they come from the byte form.
    static bool dateTakes(const Civil& c, bool yearZeroOk) {
        // Wider than Civil::valid(), which callers must test as well before they keep the value in
        // a slot.
        return ((c.y >= -4713 && c.y <= 9999 && c.y != 0) || (yearZeroOk && c.y == 0)) && c.mo >= 1 &&
               c.mo <= 12 && c.d >= 1 && c.d <= 31 && c.h < 24 && c.mi < 60 && c.s < 60;
    }

    // Sets a Date slot from picked fields, through the constructor.  A
    // value taken that is not a calendar date is not kept: the model has
    // no results for it.
    void makeDate() {
        unsigned i = slot();
        Civil c = pickCivil(false);
        kv::Date d;
        // The attempt comes first in the condition, so the constructor runs, and its refusal is
        // judged, for fields that are no calendar date too.
        if (attempt("Date()", dateTakes(c, false), [&] { d = kv::Date(env, int(c.y), c.mo, c.d, c.h, c.mi, c.s); }) &&
            c.valid()) {
            dates[i] = d;
            mdates[i] = c;
        }
    }
    void makeStamp() {
        unsigned i = slot();
        // The braces fix the order of evaluation: the clock is read from the input before the
        // offset.
        MTs m{pickCivil(true), pickOffset()};
        bool byText = in.bit();
        // Zones from -12:00 to +14:00 are accepted, both ends included.
        bool offOk = m.off >= -12 * 60 && m.off <= 14 * 60;
        kv::Timestamp t;
        // Wall clocks near the range's ends whose instant lies beyond it
        // may go either way.
        Civil utc = Civil::ofSecs(m.wall.secs() - m.off * 60, m.wall.ns);
        // Example: 9999-12-31 23:30 at -01:00 is a valid clock whose instant falls in year 10000.
        // Invalid fields are never an edge; they have to be refused.
        bool edge = m.wall.valid() && !yearOk(utc.y);
        bool ok = m.wall.valid() && offOk;
        bool ran = attempt("Timestamp()", ok, [&] {
            // The zone goes in as text or as two numbers. Division and remainder cut toward zero,
            // so both numbers carry the same sign: -210 minutes is -3 and -30.
            if (byText)
                t = kv::Timestamp(env, int(m.wall.y), m.wall.mo, m.wall.d, m.wall.h, m.wall.mi, m.wall.s, m.wall.ns,
                                  zoneText(m.off));
            else
                t = kv::Timestamp(env, int(m.wall.y), m.wall.mo, m.wall.d, m.wall.h, m.wall.mi, m.wall.s, m.wall.ns,
                                  m.off / 60, m.off % 60);
        }, edge);
        if (!ran) return;
        stamps[i] = t;
        mstamps[i] = m;
        checkStamp(i, "Timestamp()");
    }
    void makeDS() {
        unsigned i = slot();
        i128 want = pickDS();
        // Given as fields of mixed signs now and then: the total decides.
        int shift = static_cast<int>(in.u8() % 5) - 2;
        // Quotient and remainder share the sign of the total, so before the shift the fields agree
        // in sign.
        i128 days = want / kNsPerDay, rest = want % kNsPerDay;
        i64 h = static_cast<i64>(rest / (3600 * static_cast<i128>(kNsPerSec)));
        i64 mi = static_cast<i64>(rest / (60 * static_cast<i128>(kNsPerSec)) % 60);
        i64 s = static_cast<i64>(rest / kNsPerSec % 60);
        i64 ns = static_cast<i64>(rest % kNsPerSec);
        // Moves up to two days into the hours without changing the total: 3 days with a shift of 2
        // is passed as 1 day and 48 hours. checkDS() then requires the normal form back.
        days -= shift;
        h += shift * 24;
        kv::IntervalDS v;
        if (attempt("IntervalDS()", dsOk(want), [&] { v = kv::IntervalDS(env, int(days), int(h), int(mi), int(s), int(ns)); })) {
            dss[i] = v;
            mdss[i] = want;
            checkDS(i, "IntervalDS()");
        }
    }
    void makeYM() {
        unsigned i = slot();
        i64 want = pickYM();
        int shift = static_cast<int>(in.u8() % 3) - 1;
        // Shifts a year into the months, total unchanged: -1 month with a shift of 1 is passed as
        // -1 year and 11 months, and must come back as 0 years and -1 month.
        i64 y = want / 12 - shift, m = want % 12 + shift * 12;
        kv::IntervalYM v;
        if (attempt("IntervalYM()", ymOk(want), [&] { v = kv::IntervalYM(env, int(y), int(m)); })) {
            yms[i] = v;
            myms[i] = want;
            checkYM(i, "IntervalYM()");
        }
    }

    // Compares the six fields a Date has; the model's nanoseconds take no part.
    void checkDate(const kv::Date& d, const Civil& want, const char* what) {
        Civil got = fieldsOf(d);
        if (got.y != want.y || got.mo != want.mo || got.d != want.d || got.h != want.h || got.mi != want.mi ||
            got.s != want.s)
            fault(std::string(what) + ": " + show(got) + ", model " + show(want));
    }
    // Checks the value already stored in the slot, so the caller must have written both stamps[i]
    // and mstamps[i].
    void checkStamp(unsigned i, const char* what) {
        Civil got = wallOf(stamps[i]);
        const Civil& want = mstamps[i].wall;
        if (got.y != want.y || got.mo != want.mo || got.d != want.d || got.h != want.h || got.mi != want.mi ||
            got.s != want.s || got.ns != want.ns)
            fault(std::string(what) + ": " + show(got) + ", model " + show(want));
        int zh, zm;
        stamps[i].getTimeZoneOffset(zh, zm);
        // The sum alone is not enough: -4 hours and +30 minutes also make -210, so fields of
        // opposite sign are rejected too.
        if (zh * 60 + zm != mstamps[i].off || (zh != 0 && zm != 0 && (zh < 0) != (zm < 0)))
            fault(std::string(what) + ": zone " + std::to_string(zh) + ":" + std::to_string(zm) + ", model " +
                  zoneText(mstamps[i].off));
    }
    void checkDS(unsigned i, const char* what) {
        // Two separate demands: the right total, and fields in normal form. Either one alone could
        // hold for a wrong value.
        i128 got = totalOf(dss[i]);
        if (got != mdss[i] || !dsNormal(dss[i]))
            fault(std::string(what) + ": " + dsText(got, 9, 9) + ", model " + dsText(mdss[i], 9, 9));
    }
    void checkYM(unsigned i, const char* what) {
        i64 got = monthsOf(yms[i]);
        if (got != myms[i] || !ymNormal(yms[i]))
            fault(std::string(what) + ": " + ymText(got, 9) + ", model " + ymText(myms[i], 9));
    }
    template <class T>
    void checkOrder(const T& a, const T& b, int want, const char* what) {
        // The position in this array is the number shown in the message: 0 to 5 stand for ==, !=,
        // <, <=, > and >=.
        bool got[6] = {a == b, a != b, a < b, a <= b, a > b, a >= b};
        bool exp[6] = {want == 0, want != 0, want < 0, want <= 0, want > 0, want >= 0};
        for (int k = 0; k < 6; ++k)
            if (got[k] != exp[k]) fault(std::string(what) + " comparison " + std::to_string(k) + " wrong, model order " + std::to_string(want));
    }

    // ---- date operations ------------------------------------------------

    void dateArith() {
        unsigned i = slot(), j = slot();
        if (dates[i].isNull()) return;
        // A copy, because slot j, written at the end, may be the same as slot i.
        Civil c = mdates[i];
        // Cases that succeed put the result here and their model into mdates[j], then break to the
        // common store at the end. Refused ones return, which leaves slot j with its old pair.
        kv::Date r;
        switch (in.u8() % 6) {
        case 4: {
            // From one fixed offset to another: the wall clock moves by
            // their difference.
            int from = pickOffset(), to = pickOffset();
            // Offset 0 is also written by name half of the time. The byte is read for other
            // offsets as well, so each name uses the same amount of input.
            auto name = [&](int off) -> std::string {
                unsigned k = in.u8() % 8;
                if (off == 0 && k < 4) return k == 0 ? "UTC" : k == 1 ? "GMT" : k == 2 ? "Z" : "";
                return zoneText(off);
            };
            std::string z1 = name(from), z2 = name(to);
            bool zonesOk = from >= -12 * 60 && from <= 14 * 60 && to >= -12 * 60 && to <= 14 * 60;
            // From +01:00 to -01:00 the difference is -120 minutes and the clock goes back two
            // hours; working in seconds carries this across day, month and year ends.
            Civil w = Civil::ofSecs(c.secs() + static_cast<i64>(to - from) * 60, 0);
            if (attempt(("toZone " + z1 + " " + z2).c_str(), zonesOk && yearOk(w.y), [&] { r = dates[i].toZone(z1, z2); }))
                checkDate(r, w, ("toZone " + z1 + " " + z2).c_str());
            else return;
            mdates[j] = w;
            break;
        }
        case 5: {
            // Fields set in place; a refusal keeps the value a Date.
            Civil w = pickCivil(false);
            // The fields are set in a copy, so slot i stays as it was whatever the outcome.
            r = dates[i];
            if (!attempt("setDate", dateTakes(w, false), [&] { r.setDate(int(w.y), w.mo, w.d, w.h, w.mi, w.s); }) ||
                !w.valid())
                return;
            checkDate(r, w, "setDate");
            mdates[j] = w;
            break;
        }
        case 0: {
            // Times 7, the count reaches about 19000 years, more than the whole range, so both
            // ends can be passed from a start anywhere in it.
            int n = static_cast<int>(static_cast<int16_t>(in.u16())) * (in.bit() ? 1 : 7);
            Civil w = c;
            // Dates use the rule that a last day stays a last day; timestamps further down do not.
            bool ok = moveMonths(w, n, true);
            if (attempt("addMonths", ok, [&] { r = dates[i].addMonths(n); })) checkDate(r, w, "addMonths");
            else return;
            mdates[j] = w;
            break;
        }
        case 1: {
            int n = static_cast<int>(in.u64() % 8000001) - 4000000;
            // Half of the draws are cut to less than 1000 days, so that most of those stay in
            // range and test ordinary carries.
            if (in.bit()) n %= 1000;
            Civil w = Civil::ofSecs(c.secs() + static_cast<i64>(n) * kSecPerDay, 0);
            if (attempt("addDays", yearOk(w.y), [&] { r = dates[i].addDays(n); })) checkDate(r, w, "addDays");
            else return;
            mdates[j] = w;
            break;
        }
        case 2: {
            Civil w = c;
            w.d = monthDays(c.y, c.mo);
            // No refusal is expected, since the last day of a valid month is in range; the time of
            // day must be kept.
            attempt("lastDay", true, [&] { r = dates[i].lastDay(); });
            checkDate(r, w, "lastDay");
            mdates[j] = w;
            break;
        }
        default: {
            // The eighth choice is a word that names no weekday and must be refused.
            unsigned want = in.u8() % 8;
            std::string name = want < 7 ? kDays[want] : "Someday";
            if (in.bit() && want < 7) name = name.substr(0, 3);
            // Flipping bit 0x20 changes the case of an ASCII letter, so names are expected to
            // match in any mix of cases.
            for (char& ch : name)
                if (in.bit()) ch = static_cast<char>(ch ^ 0x20);
            Civil w = c;
            bool ok = want < 7;
            if (ok) {
                i64 days = c.days();
                // Days forward to the wanted weekday, 0 when the date already falls on it. The
                // next day is strictly later, so 0 becomes a week: from Thursday 1 January 1970,
                // Thursday gives 8 January and Friday 2 January.
                unsigned ahead = (want + 7 - weekday(days)) % 7;
                w = Civil::ofSecs(c.secs() + static_cast<i64>(ahead == 0 ? 7 : ahead) * kSecPerDay, 0);
                // Late in December 9999 the day found may lie in year 10000, and the call must
                // then be refused.
                ok = yearOk(w.y);
            }
            if (attempt(("nextDay " + name).c_str(), ok, [&] { r = dates[i].nextDay(name); }))
                checkDate(r, w, "nextDay");
            else return;
            mdates[j] = w;
            break;
        }
        }
        dates[j] = r;
    }

    void dateCompare() {
        unsigned i = slot(), j = slot();
        if (dates[i].isNull() || dates[j].isNull()) return;
        i64 a = mdates[i].secs(), b = mdates[j].secs();
        // The order is -1, 0 or 1; the last part is a bool that turns into 0 or 1.
        checkOrder(dates[i], dates[j], a < b ? -1 : a > b, "Date");
        unsigned k = slot();
        kv::IntervalDS v;
        attempt("daysBetween", true, [&] { v = dates[i].daysBetween(dates[j]); });
        dss[k] = v;
        // First operand minus second, so the interval is negative when slot i is earlier. It stays
        // in slot k as an operand for later interval and timestamp operations.
        mdss[k] = static_cast<i128>(a - b) * kNsPerSec;
        checkDS(k, "daysBetween");
    }

    // Expected text for the format with the same index in the table of dateText() below; the two
    // must be kept in step.
    std::string dateText(const Civil& c, unsigned fmt) {
        switch (fmt) {
        case 0:
        case 1: return fourYear(c.y) + "-" + pad(c.mo, 2) + "-" + pad(c.d, 2) + " " + clock(c);
        case 2: {
            Civil h12 = c;
            // Twelve-hour clock: hour 0 is written as 12 am, 12 as 12 pm and 13 as 1 pm. The am or
            // pm is chosen from the original hour, not from this copy.
            h12.h = c.h % 12 == 0 ? 12 : c.h % 12;
            return pad(c.d, 2) + " " + std::string(kMonths[c.mo - 1]).substr(0, 3) + " " + fourYear(c.y) + " " +
                   clock(h12) + (c.h < 12 ? " am" : " pm");
        }
        case 3: return "";   // checked through its round trip and weekday
        // Day of the year counted from 1: 1 March 2024 is 60 days after 1 January and gives "061".
        default: return pad(c.days() - daysOf(c.y, 1, 1) + 1, 3) + " " + fourYear(c.y) + " " + clock(c);
        }
    }

    void dateText() {
        static const char* const fmts[] = {"yyyy-mm-dd hh24:mi:ss", "", "dd Mon yyyy hh12:mi:ss pm",
                                           "fmDay dd Month yyyy hh24:mi:ss", "ddd yyyy hh24:mi:ss"};
        unsigned i = slot(), j = slot();
        if (dates[i].isNull()) return;
        unsigned f = in.u8() % 5;
        std::string text;
        attempt("Date::toText", true, [&] { text = dates[i].toText(fmts[f], ""); });
        std::string want = dateText(mdates[i], f);
        // Only the leading weekday is compared, with the space after it; the remaining fields are
        // covered by reading the text back.
        if (f == 3) {
            std::string day = kDays[weekday(mdates[i].days())];
            if (text.compare(0, day.size() + 1, day + " ") != 0) fault("Date::toText weekday: \"" + text + "\", model " + day);
        } else if (text != want) {
            fault("Date::toText \"" + std::string(fmts[f]) + "\": \"" + text + "\", model \"" + want + "\"");
        }
        // The day-of-year format is tested for writing only and ends here, without changing slot
        // j.
        if (f == 4) return;
        kv::Date back;
        attempt(("Date::fromText " + text).c_str(), true, [&] { back.fromText(text, fmts[f], "", env); });
        checkDate(back, mdates[i], ("Date text round trip " + text).c_str());
        dates[j] = back;
        mdates[j] = mdates[i];
    }

    void dateBytes() {
        unsigned i = slot(), j = slot();
        if (dates[i].isNull()) return;
        kv::Bytes b;
        attempt("Date::toBytes", true, [&] { b = dates[i].toBytes(); });
        const Civil& c = mdates[i];
        // Expected layout: the year plus 5000 in two bytes, high byte first, then one byte per
        // field. 2024 gives 7024, the bytes 0x1B and 0x70; the offset keeps the lowest year,
        // -4713, positive at 287.
        unsigned char want[7] = {static_cast<unsigned char>((c.y + 5000) >> 8), static_cast<unsigned char>(c.y + 5000),
                                 static_cast<unsigned char>(c.mo), static_cast<unsigned char>(c.d),
                                 static_cast<unsigned char>(c.h), static_cast<unsigned char>(c.mi),
                                 static_cast<unsigned char>(c.s)};
        if (b.length() != 7) fault("Date::toBytes length " + std::to_string(b.length()));
        unsigned char got[7];
        b.getBytes(got, 7, 0, 0);
        if (std::memcmp(got, want, 7) != 0) fault("Date::toBytes of " + show(c));
        // Now and then one byte changed: the fields it gives must be checked.
        Civil w = c;
        if (in.bit()) {
            unsigned at = in.u8() % 7;
            got[at] = static_cast<unsigned char>(in.u8());
            // The model reads the altered bytes by the same layout. Two year bytes reach from
            // -5000 to 60535, so a change can leave the range or hit year 0.
            w.y = (static_cast<i64>(got[0]) << 8 | got[1]) - 5000;
            w.mo = got[2], w.d = got[3], w.h = got[4], w.mi = got[5], w.s = got[6];
        }
        kv::Date back;
        // Year 0 is let through here, but w.valid() below is false for it, so such a value is not
        // stored.
        bool ok = dateTakes(w, true);
        if (attempt(("Date::fromBytes of " + show(w)).c_str(), ok, [&] { back.fromBytes(kv::Bytes(got, 7, 0, env), env); }) &&
            w.valid()) {
            checkDate(back, w, "Date byte round trip");
            dates[j] = back;
            mdates[j] = w;
        }
    }

    // ---- timestamp operations -----------------------------------------

    // Sets slot j to m, or expects a refusal when its wall clock is out of
    // range (either way at the edge where only the instant is).
    template <class F>
    void stampResult(unsigned j, const MTs& m, const char* what, F f) {
        // The same instant as a UTC clock, needed to see whether the range is left there and not
        // in the zone's own clock.
        Civil utc = Civil::ofSecs(m.wall.secs() - m.off * 60, m.wall.ns);
        bool ok = yearOk(m.wall.y);
        // True when exactly one of the two clocks is out of range. With both outside a refusal is
        // required, with both inside a success.
        bool edge = ok != yearOk(utc.y);
        kv::Timestamp r;
        if (!attempt(what, ok, [&] { r = f(); }, edge)) return;
        stamps[j] = r;
        mstamps[j] = m;
        checkStamp(j, what);
    }

    void stampArith() {
        unsigned i = slot(), j = slot(), k = slot();
        if (stamps[i].isNull()) return;
        // A reference into the slots, and j may equal i; each case works out its model in a
        // separate value before it writes slot j.
        const MTs& m = mstamps[i];
        switch (in.u8() % 6) {
        case 4:
        case 5: {
            // The date or the time set in place: the rest of the wall clock
            // and the zone stay; a refusal leaves the value as it was.
            Civil f = pickCivil(true);
            MTs w = m;
            bool date = in.bit();
            // The picked fields may include one out of range, which makes the combined clock
            // invalid. A new date can also clash with nothing else, since the time fields are
            // independent of it.
            if (date) w.wall.y = f.y, w.wall.mo = f.mo, w.wall.d = f.d;
            else w.wall.h = f.h, w.wall.mi = f.mi, w.wall.s = f.s, w.wall.ns = f.ns;
            Civil utc = Civil::ofSecs(w.wall.secs() - w.off * 60, w.wall.ns);
            bool edge = w.wall.valid() && !yearOk(utc.y);
            // Set on a copy, so that after a refusal it can be compared with the untouched
            // original.
            kv::Timestamp r = stamps[i];
            bool ran = attempt(date ? "Timestamp::setDate" : "Timestamp::setTime", w.wall.valid(), [&] {
                if (date) r.setDate(int(f.y), f.mo, f.d);
                else r.setTime(f.h, f.mi, f.s, f.ns);
            }, edge);
            if (!ran) {
                // Not tested at the edge, where the model does not decide the outcome.
                if (!edge && !(r == stamps[i])) fault("a refused set changed the timestamp");
                return;
            }
            stamps[j] = r;
            mstamps[j] = w;
            checkStamp(j, date ? "Timestamp::setDate" : "Timestamp::setTime");
            break;
        }
        case 0:
        case 1: {
            if (dss[k].isNull()) return;
            bool sub = in.bit();
            // Day intervals move the instant, not the clock; the clock is then rebuilt from the
            // new instant and the unchanged offset.
            i128 t = m.instant() + (sub ? -mdss[k] : mdss[k]);
            i128 local = t + static_cast<i128>(m.off) * 60 * kNsPerSec;
            // Floor division, so that the fraction is 0 to 999999999 before 1970 too: -1
            // nanosecond is second -1 with 999999999 nanoseconds.
            i128 secs = local >= 0 ? local / kNsPerSec : -((-local + kNsPerSec - 1) / kNsPerSec);
            MTs w{Civil::ofSecs(static_cast<i64>(secs), static_cast<unsigned>(local - secs * kNsPerSec)), m.off};
            if (secs > static_cast<i128>(1) << 50 || secs < -(static_cast<i128>(1) << 50)) w.wall.y = 100000;
            const kv::IntervalDS& v = dss[k];
            stampResult(j, w, sub ? "intervalSub(DS)" : "intervalAdd(DS)",
                        [&] { return sub ? stamps[i].intervalSub(v) : stamps[i].intervalAdd(v); });
            break;
        }
        default: {
            if (yms[k].isNull()) return;
            bool sub = in.bit();
            MTs w = m;
            i64 n = sub ? -myms[k] : myms[k];
            // Month intervals act on the zone's own clock and only pull the day back when the
            // month is shorter. After a failed move, year 100000 puts both the clock and its UTC
            // form out of range, so stampResult() demands a refusal.
            if (!moveMonths(w.wall, n, false)) w.wall.y = 100000;
            const kv::IntervalYM& v = yms[k];
            stampResult(j, w, sub ? "intervalSub(YM)" : "intervalAdd(YM)",
                        [&] { return sub ? stamps[i].intervalSub(v) : stamps[i].intervalAdd(v); });
            break;
        }
        }
    }

    void stampCompare() {
        unsigned i = slot(), j = slot(), k = slot();
        if (stamps[i].isNull() || stamps[j].isNull()) return;
        i128 a = mstamps[i].instant(), b = mstamps[j].instant();
        // Order follows the instants alone, so 12:00 at +01:00 and 11:00 at +00:00 must compare
        // equal.
        checkOrder(stamps[i], stamps[j], a < b ? -1 : a > b, "Timestamp");
        if (in.bit()) {
            kv::IntervalDS v;
            attempt("subDS", true, [&] { v = stamps[i].subDS(stamps[j]); });
            dss[k] = v;
            mdss[k] = a - b;
            checkDS(k, "subDS");
        } else {
            // Whole months between the instants seen in UTC.
            Civil p = Civil::ofSecs(static_cast<i64>((a - mstamps[i].wall.ns) / kNsPerSec), mstamps[i].wall.ns);
            // The fraction is taken off before dividing, which makes the division exact and so
            // right for instants before 1970 as well.
            Civil q = Civil::ofSecs(static_cast<i64>((b - mstamps[j].wall.ns) / kNsPerSec), mstamps[j].wall.ns);
            // Difference of the calendar months alone, with the day and time ignored; the two
            // lines after the lambda correct it for an incomplete month.
            i64 months = (astro(p.y) - astro(q.y)) * 12 + (static_cast<i64>(p.mo) - q.mo);
            auto rest = [](const Civil& c) {
                return (((static_cast<i128>(c.d) * 24 + c.h) * 60 + c.mi) * 60 + c.s) * kNsPerSec + c.ns;
            };
            // Drops an unfinished month toward zero. From 31 January to 1 March the count is 2,
            // but day 1 comes before day 31, so 1 remains; the next line does the same for
            // negative counts.
            if (months > 0 && rest(p) < rest(q)) --months;
            if (months < 0 && rest(p) > rest(q)) ++months;
            kv::IntervalYM v;
            attempt("subYM", true, [&] { v = stamps[i].subYM(stamps[j]); });
            yms[k] = v;
            myms[k] = months;
            checkYM(k, "subYM");
        }
    }

    void stampText() {
        unsigned i = slot(), j = slot();
        if (stamps[i].isNull()) return;
        static const char* const fmts[] = {"", "dd Mon yyyy hh12:mi:ss.ff pm tzh:tzm",
                                           "fmDay dd Month yyyy hh24:mi:ss.ff9 tzh:tzm", "yyyy-mm-dd hh24:mi:ss.ff3 tzr"};
        unsigned f = in.u8() % 4;
        std::string text;
        attempt("Timestamp::toText", true, [&] { text = stamps[i].toText(fmts[f], 9, ""); });
        const MTs& m = mstamps[i];
        MTs w = m;
        // Only this format is compared letter by letter; the others are judged by what reading
        // them back gives.
        if (f == 0) {
            const Civil& c = m.wall;
            int a = m.off < 0 ? -m.off : m.off;
            std::string want = fourYear(c.y) + "-" + pad(c.mo, 2) + "-" + pad(c.d, 2) + " " + clock(c) + "." +
                               pad(c.ns, 9) + " " + (m.off < 0 ? "-" : "+") + pad(a / 60, 2) + ":" + pad(a % 60, 2);
            if (text != want) fault("Timestamp::toText: \"" + text + "\", model \"" + want + "\"");
        }
        // This format writes three fraction digits, so the value read back has the rest cut off:
        // 123456789 becomes 123000000.
        if (f == 3) w.wall.ns = w.wall.ns / 1000000 * 1000000;
        kv::Timestamp back;
        attempt(("Timestamp::fromText " + text).c_str(), true, [&] { back.fromText(text, fmts[f], "", env); });
        stamps[j] = back;
        mstamps[j] = w;
        checkStamp(j, ("Timestamp text round trip " + text).c_str());
    }

    // ---- interval operations ------------------------------------------

    kv::Number pickFactor(int& quarters) {
        // Factors are counted in quarters, which a double holds exactly, so the model can multiply
        // and divide in integers without an error from the factor itself.
        static const int q[] = {0, 1, 2, 3, 4, 6, -4, -2, -1, 8, 40, 400000, -7, 5, 12, 1 << 20};
        quarters = q[in.u8() % (sizeof q / sizeof q[0])];
        return kv::Number(static_cast<double>(quarters) / 4.0);
    }

    void dsArith() {
        unsigned i = slot(), j = slot(), k = slot();
        if (dss[i].isNull() || dss[j].isNull()) return;
        kv::IntervalDS r;
        i128 want;
        bool ok;
        const char* what;
        unsigned kind = in.u8() % 6;
        if (kind < 2) {
            want = kind == 0 ? mdss[i] + mdss[j] : mdss[i] - mdss[j];
            ok = dsOk(want);
            what = kind == 0 ? "DS +" : "DS -";
            // The compound operators and the plain ones must give the same result, so either may
            // be chosen for one model value.
            bool inPlace = in.bit();
            auto f = [&] {
                if (inPlace) {
                    r = dss[i];
                    if (kind == 0) r += dss[j];
                    else r -= dss[j];
                } else {
                    r = kind == 0 ? dss[i] + dss[j] : dss[i] - dss[j];
                }
            };
            if (!attempt(what, ok, f)) return;
        } else if (kind < 4) {
            int qs;
            kv::Number n = pickFactor(qs);
            bool div = kind == 3;
            what = div ? "DS /" : "DS *";
            // Division by zero must be refused; the model's own division is skipped in that case.
            ok = !(div && qs == 0);
            // With the factor as qs / 4, multiplying is total * qs / 4 and dividing is total * 4 /
            // qs, rounded once at the end. 3 nanoseconds times 0.5 is 6 / 4 and gives 2.
            want = ok ? (div ? roundDiv(mdss[i] * 4, qs) : roundDiv(mdss[i] * qs, 4)) : 0;
            ok = ok && dsOk(want);
            if (!attempt(what, ok, [&] { r = div ? dss[i] / n : dss[i] * n; })) return;
        } else {
            i128 a = mdss[i], b = mdss[j];
            checkOrder(dss[i], dss[j], a < b ? -1 : a > b, "IntervalDS");
            // Precisions from 0 to 11 take in the default at 0 and the values above 9 that are cut
            // to 9.
            unsigned lf = in.u8() % 12, fs = in.u8() % 12;
            std::string text;
            attempt("DS toText", true, [&] { text = dss[i].toText(lf, fs, ""); });
            if (text != dsText(a, lf, fs)) fault("IntervalDS::toText: \"" + text + "\", model \"" + dsText(a, lf, fs) + "\"");
            // The text read back: the value with its fraction cut to the
            // digits written.
            unsigned digits = fs == 0 ? 6 : fs > 9 ? 9 : fs;
            i128 unit = 1;
            // Nanoseconds in one unit of the last digit written: six digits give 1000.
            for (unsigned d = digits; d < 9; ++d) unit *= 10;
            kv::IntervalDS back;
            attempt(("DS fromText " + text).c_str(), true, [&] { back.fromText(text, "", env); });
            dss[k] = back;
            // Dividing and multiplying back cuts toward zero, as the text does: -1500 nanoseconds
            // at six digits reads back as -1000.
            mdss[k] = a / unit * unit;
            checkDS(k, "IntervalDS text round trip");
            return;
        }
        dss[k] = r;
        mdss[k] = want;
        checkDS(k, what);
    }

    // The counterpart of dsArith() on whole months; its products and quotients are rounded to a
    // month, half away from zero.
    void ymArith() {
        unsigned i = slot(), j = slot(), k = slot();
        if (yms[i].isNull() || yms[j].isNull()) return;
        kv::IntervalYM r;
        i64 want;
        const char* what;
        unsigned kind = in.u8() % 6;
        if (kind < 2) {
            want = kind == 0 ? myms[i] + myms[j] : myms[i] - myms[j];
            what = kind == 0 ? "YM +" : "YM -";
            bool inPlace = in.bit();
            auto f = [&] {
                if (inPlace) {
                    r = yms[i];
                    if (kind == 0) r += yms[j];
                    else r -= yms[j];
                } else {
                    r = kind == 0 ? yms[i] + yms[j] : yms[i] - yms[j];
                }
            };
            if (!attempt(what, ymOk(want), f)) return;
        } else if (kind < 4) {
            int qs;
            kv::Number n = pickFactor(qs);
            bool div = kind == 3;
            what = div ? "YM /" : "YM *";
            bool ok = !(div && qs == 0);
            i128 w = ok ? (div ? roundDiv(static_cast<i128>(myms[i]) * 4, qs) : roundDiv(static_cast<i128>(myms[i]) * qs, 4)) : 0;
            // The same bounds as ymOk(), tested on the 128-bit value before it is narrowed to 64
            // bits.
            ok = ok && w <= static_cast<i128>(kLeadMax) * 12 + 11 && w >= -(static_cast<i128>(kLeadMax) * 12 + 11);
            want = ok ? static_cast<i64>(w) : 0;
            if (!attempt(what, ok, [&] { r = div ? yms[i] / n : yms[i] * n; })) return;
        } else {
            i64 a = myms[i], b = myms[j];
            checkOrder(yms[i], yms[j], a < b ? -1 : a > b, "IntervalYM");
            unsigned lf = in.u8() % 12;
            std::string text;
            attempt("YM toText", true, [&] { text = yms[i].toText(lf, ""); });
            if (text != ymText(a, lf)) fault("IntervalYM::toText: \"" + text + "\", model \"" + ymText(a, lf) + "\"");
            kv::IntervalYM back;
            attempt(("YM fromText " + text).c_str(), true, [&] { back.fromText(text, "", env); });
            yms[k] = back;
            // Nothing is lost in this text, so the total must come back whole.
            myms[k] = a;
            checkYM(k, "IntervalYM text round trip");
            return;
        }
        yms[k] = r;
        myms[k] = want;
        checkYM(k, what);
    }

    void run() {
        // Every slot starts with a value, so that operations have operands.
        for (int i = 0; i < kSlots; ++i) {
            // Leap days of 2000, 2004 and 2008, which are also month ends, so that the first month
            // step already meets both rules.
            dates[i] = kv::Date(env, 2000 + 4 * i, 2, 29, 12, 0, 0);
            mdates[i] = Civil{2000 + 4 * i, 2, 29, 12, 0, 0, 0};
            stamps[i] = kv::Timestamp(env, 2024, 1, 31, 0, 0, 0, 0, "+00:00");
            mstamps[i] = MTs{Civil{2024, 1, 31, 0, 0, 0, 0}, 0};
            // The models of both interval kinds start as zeros where they are declared, so only
            // the library's values are set here.
            dss[i] = kv::IntervalDS(env, 0, 0, 0, 0, 0);
            yms[i] = kv::IntervalYM(env, 0, 0);
        }
        // Ends when the input is used up or after 64 operations, which bounds the time for one
        // input.
        for (; in.more() && op < 64; ++op) {
            // The numbering is part of how saved inputs are read: changing the cases or the
            // modulus gives them another meaning.
            switch (in.u8() % 12) {
            case 0: makeDate(); break;
            case 1: makeStamp(); break;
            case 2: makeDS(); break;
            case 3: makeYM(); break;
            case 4: dateArith(); break;
            case 5: dateCompare(); break;
            case 6: dateText(); break;
            case 7: dateBytes(); break;
            case 8: stampArith(); break;
            case 9: stampCompare(); break;
            case 10: stampText(); break;
            default: if (in.bit()) dsArith(); else ymArith(); break;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer inputs are passed over without a run.
    if (size > 4096) return 0;
    kv::Environment* env = environment();
    // Made before the run and checked after the inner block has ended, when the Run and the values
    // in its slots are destroyed. Checked inside the block, those values would still be alive.
    Ledger before;
    {
        Run r{env, Input{data, size}};
        r.run();
    }
    before.check();
    return 0;
}
