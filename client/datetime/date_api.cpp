// date_api.cpp - the 8-byte date (NUVDate): its entry points, the 7-byte
// external form and the core date routines (ldx...).
//
// The 7-byte form is { year + 5000 as a big-endian ub2, month, day, hour,
// minute, second }, so that the byte order of two dates is their time
// order.  ldxdtd gives the Julian day number and the second of the day.
#include "datetime/calendar.h"
#include "datetime/format.h"
#include "datetime/text.h"
#include "datetime/zones.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <cstring>
#include <ctime>

namespace nuv::dt {
namespace {

// The date context: the core date routines keep no state, so one context
// serves every environment.
struct DateContext {
    ub4 magic = 0x44415445;
} g_dateContext;

NUVError* liveErr(NUVError* err) { return as<NUVError>(err, Kind::Handle, NUV_HTYPE_ERROR); }

sb4 checkDate(const NUVDate* d) {
    return checkFields(d->year, d->month, d->day, d->hour, d->minute, d->second);
}

NUVDate fromMoment(const Moment& m) {
    NUVDate d{};
    setWallFields(d, m);
    return d;
}

// A date from seconds of the wall clock; 1841 when outside the years.
sb4 fromWall(std::int64_t wall, NUVDate* out) {
    Moment m;
    setWallSeconds(m, wall);
    if (m.year < kMinYear || m.year > kMaxYear) return NUV_ERR_BAD_YEAR;
    *out = fromMoment(m);
    return 0;
}

// NLS parameter texts of the date calls are accepted in the form
// NAME=value[ NAME=value...]; the client has one language, so the values
// change nothing.
bool nlsTextValid(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s.empty() || s.find('=') != std::string_view::npos;
}

}  // namespace
}  // namespace nuv::dt

namespace nuv::impl {

using namespace nuv::dt;

// The date context of env (one for every environment), or null when env is
// not an environment.
void* NUVPGetDateContext(void* env) {
    return nuv::isLive(env, nuv::Kind::Handle, NUV_HTYPE_ENV) ? &g_dateContext : nullptr;
}

// The 7-byte form of *in into out.  Returns 0, or -1 when an argument is null.
sword ldxite(void* ctx, const NUVDate* in, ub1* out) {
    if (!in || !out) return -1;
    ub2 y = static_cast<ub2>(in->year + 5000);
    out[0] = static_cast<ub1>(y >> 8);
    out[1] = static_cast<ub1>(y & 0xFF);
    out[2] = in->month;
    out[3] = in->day;
    out[4] = in->hour;
    out[5] = in->minute;
    out[6] = in->second;
    return 0;
}

// The date of the 7-byte form in into *out.  Returns 0, or -1 when an
// argument is null.
sword ldxeti(void* ctx, const ub1* in, NUVDate* out) {
    if (!in || !out) return -1;
    std::memset(out, 0, sizeof *out);
    out->year = static_cast<sb2>(((in[0] << 8) | in[1]) - 5000);
    out->month = in[2];
    out->day = in[3];
    out->hour = in[4];
    out->minute = in[5];
    out->second = in[6];
    return 0;
}

// The day number (out[0]) and the second of the day (out[1]) of *in.
// Returns 0, or -1 when an argument is null.
sword ldxdtd(void* ctx, const NUVDate* in, sb4* out) {
    if (!in || !out) return -1;
    out[0] = static_cast<sb4>(julianDay(in->year, in->month, in->day));
    out[1] = static_cast<sb4>(in->hour * 3600 + in->minute * 60 + in->second);
    return 0;
}

// Nothing to release; returns 0.
sword ldxend(void* ctx) { return 0; }

// Copies *from into *to.  Returns 0; -1 with 40027 on err for a null date;
// -2 when err is not an error handle.
sword NUVDateAssign(NUVError* err, const NUVDate* from, NUVDate* to) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!from || !to) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    std::memmove(to, from, sizeof *to);
    return NUV_SUCCESS;
}

// The text of *date in the format fmt (default "yyyy-mm-dd hh24:mi:ss") into
// buf, in the environment's form, and its length into *size.  Returns 0; -1
// on err with 40027 (an argument missing, or buf smaller than *size says is
// needed), 1841-1852 (a field out of range), 22064 (an NLS text that is not
// valid) or the format's record (40026); -2 when err is not an error handle.
sword NUVDateToText(NUVError* err, const NUVDate* date, const ntext* fmt, ub1 fmtlen,
                    const ntext* nls, ub4 nlslen, ub4* size, ntext* buf) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!date || !size || !buf) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(date)) return nuv::setError(err, c);
    const bool u16 = nuv::envOf(err) && nuv::envOf(err)->utf16();
    std::string f = fmt && fmtlen ? decode(fmt, fmtlen, u16) : std::string(kDefaultDateFormat);
    if (!nlsTextValid(decode(nls, nlslen, false))) return nuv::setError(err, NUV_ERR_INVALID_NLS_PARAMETER);
    std::string text;
    if (sb4 c = formatMoment(momentOf(*date), f, 0, text)) return nuv::setError(err, c);
    std::string out = encode(text, u16);
    if (out.size() > *size)
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "buffer too small for the date text");
    std::memcpy(buf, out.data(), out.size());
    *size = static_cast<ub4>(out.size());
    return NUV_SUCCESS;
}

// Reads txt in the format fmt (default as NUVDateToText) into *out.  Returns
// 0; -1 on err with 40027, 22064, 40017 (the text does not match the format),
// 40026 or a field's record (1841-1857); -2 when err is not an error handle.
sword NUVDateFromText(NUVError* err, const ntext* txt, ub4 len, const ntext* fmt, ub1 fmtlen,
                      const ntext* nls, ub4 nlslen, NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!out || (!txt && len)) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    const bool u16 = nuv::envOf(err) && nuv::envOf(err)->utf16();
    std::string f = fmt && fmtlen ? decode(fmt, fmtlen, u16) : std::string(kDefaultDateFormat);
    if (!nlsTextValid(decode(nls, nlslen, false))) return nuv::setError(err, NUV_ERR_INVALID_NLS_PARAMETER);
    Moment m;
    if (sb4 c = parseMoment(decode(txt, len, u16), f, false, m)) return nuv::setError(err, c);
    *out = fromMoment(m);
    return NUV_SUCCESS;
}

// *result -1, 0 or 1 as *a is before, at or after *b.  Returns 0; -1 on err
// with 40027 or a field's record; -2 when err is not an error handle.
sword NUVDateCompare(NUVError* err, const NUVDate* a, const NUVDate* b, sb4* result) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!a || !b || !result) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(a)) return nuv::setError(err, c);
    if (sb4 c = checkDate(b)) return nuv::setError(err, c);
    std::int64_t x = wallSeconds(momentOf(*a)), y = wallSeconds(momentOf(*b));
    *result = x < y ? -1 : (x > y ? 1 : 0);
    return NUV_SUCCESS;
}

// *date moved by months: the last day of a month stays the last day, other
// days are kept or brought back to the last day of a shorter month.  Returns
// 0; -1 on err with 40027, a field's record, or 1841 when the year leaves
// -4713..9999; -2 when err is not an error handle.
sword NUVDateAddMonths(NUVError* err, const NUVDate* date, sb4 months, NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!date || !out) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(date)) return nuv::setError(err, c);
    std::int64_t idx = static_cast<std::int64_t>(astroYear(date->year)) * 12 + (date->month - 1) + months;
    std::int64_t ay = idx >= 0 ? idx / 12 : -((-idx + 11) / 12);
    unsigned m = static_cast<unsigned>(idx - ay * 12) + 1;
    if (ay < astroYear(kMinYear) || ay > kMaxYear) return nuv::setError(err, NUV_ERR_BAD_YEAR);
    int y = fieldYear(static_cast<int>(ay));
    unsigned last = daysInMonth(y, m);
    unsigned d = date->day == daysInMonth(date->year, date->month) ? last
                 : date->day > last ? last : date->day;
    NUVDate r = *date;
    r.year = static_cast<sb2>(y);
    r.month = static_cast<ub1>(m);
    r.day = static_cast<ub1>(d);
    r.pad = 0;
    *out = r;
    return NUV_SUCCESS;
}

// *date moved by days.  Returns 0; -1 on err with 40027 or a field's record
// (1841 when the year leaves the range); -2 when err is not an error handle.
sword NUVDateAddDays(NUVError* err, const NUVDate* date, sb4 days, NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!date || !out) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(date)) return nuv::setError(err, c);
    NUVDate r{};
    if (sb4 c = fromWall(wallSeconds(momentOf(*date)) + static_cast<std::int64_t>(days) * 86400, &r))
        return nuv::setError(err, c);
    *out = r;
    return NUV_SUCCESS;
}

// *date on the last day of its month.  Returns 0; -1 on err with 40027 or a
// field's record; -2 when err is not an error handle.
sword NUVDateLastDay(NUVError* err, const NUVDate* date, NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!date || !out) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(date)) return nuv::setError(err, c);
    NUVDate r = *date;
    r.day = static_cast<ub1>(daysInMonth(date->year, date->month));
    r.pad = 0;
    *out = r;
    return NUV_SUCCESS;
}

// The first date after *date that falls on the weekday named by day (in the
// environment's form, or narrow).  Returns 0; -1 on err with 40027 (also for
// a name that is no weekday) or a field's record; -2 when err is not an error
// handle.
sword NUVDateNextDay(NUVError* err, const NUVDate* date, const ntext* day, ub4 daylen,
                     NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!date || !out) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(date)) return nuv::setError(err, c);
    const bool u16 = nuv::envOf(err) && nuv::envOf(err)->utf16();
    int want = weekdayFromName(decode(day, daylen, u16));
    if (want < 0 && u16) want = weekdayFromName(decode(day, daylen, false));
    if (want < 0) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "not a valid day of the week");
    std::int64_t days = daysFromCivil(date->year, date->month, date->day);
    int ahead = (want - static_cast<int>(weekday(days)) + 7) % 7;
    if (ahead == 0) ahead = 7;
    NUVDate r{};
    if (sb4 c = fromWall(wallSeconds(momentOf(*date)) + ahead * 86400LL, &r))
        return nuv::setError(err, c);
    *out = r;
    return NUV_SUCCESS;
}

// *date read as a wall clock in zone1 and given as the wall clock of zone2 at
// the same instant (a missing zone is +00:00).  Returns 0; -1 on err with
// 40027, 1857 (a zone not known) or a field's record; -2 when err is not an
// error handle.
sword NUVDateZoneToZone(NUVError* err, const NUVDate* date, const ntext* zone1, ub4 zone1len,
                        const ntext* zone2, ub4 zone2len, NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!date || !out) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (sb4 c = checkDate(date)) return nuv::setError(err, c);
    const bool u16 = nuv::envOf(err) && nuv::envOf(err)->utf16();
    Zone z1, z2;   // null: the default zone, +00:00
    if (zone1 && zone1len)
        if (sb4 c = parseZone(decode(zone1, zone1len, u16), z1)) return nuv::setError(err, c);
    if (zone2 && zone2len)
        if (sb4 c = parseZone(decode(zone2, zone2len, u16), z2)) return nuv::setError(err, c);
    std::int64_t utc = wallToUtc(z1, wallSeconds(momentOf(*date)), nullptr);
    NUVDate r{};
    if (sb4 c = fromWall(utc + offsetAt(z2, utc) * 60LL, &r)) return nuv::setError(err, c);
    *out = r;
    return NUV_SUCCESS;
}

// The system's local date and time, to the second.  Returns 0; -1 with 40027
// on err when out is null; -2 when err is not an error handle.
sword NUVDateSysDate(NUVError* err, NUVDate* out) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    if (!out) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT);
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    NUVDate r{};
    r.year = static_cast<sb2>(t.tm_year + 1900);
    r.month = static_cast<ub1>(t.tm_mon + 1);
    r.day = static_cast<ub1>(t.tm_mday);
    r.hour = static_cast<ub1>(t.tm_hour);
    r.minute = static_cast<ub1>(t.tm_min);
    r.second = static_cast<ub1>(t.tm_sec > 59 ? 59 : t.tm_sec);
    *out = r;
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
