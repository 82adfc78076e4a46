// datetime.cpp - timestamps with time zone: descriptor 69, the NUVDateTime
// entry points and the core date-time routines (LdiDate..., LdiParse...).
#include "datetime/format.h"
#include "datetime/records.h"
#include "datetime/text.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <cstring>
#include <new>

namespace nuv::dt {

// Shared with interval.cpp.
__int128 intervalNanos(const LdiInterval& r);
std::int64_t intervalMonths(const LdiInterval& r);
sb4 setIntervalNanos(LdiInterval& r, __int128 total);
sb4 setIntervalMonths(LdiInterval& r, std::int64_t total);

namespace {

void freeRecord(void* p) { delete static_cast<LdiDateTime*>(p); }

// A new value is midnight of 1 January of year 1 in the default zone.
sword makeDateTime(NUVEnv* env, void** out) {
    auto* r = new (std::nothrow) LdiDateTime{};
    if (!r) return setError(env, kOutOfMemory);
    r->year = 1;
    r->month = 1;
    r->day = 1;
    r->flags = kHasZone;
    registerObject(r, Kind::Descriptor, NUV_DTYPE_TIMESTAMP_TZ, env, env, freeRecord);
    *out = r;
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() { registerDescriptorType(NUV_DTYPE_TIMESTAMP_TZ, makeDateTime); }
} g_registrar;

LdiDateTime* liveDt(const void* dt) {
    return as<LdiDateTime>(dt, Kind::Descriptor, NUV_DTYPE_TIMESTAMP_TZ);
}
NUVError* liveErr(NUVError* err) { return as<NUVError>(err, Kind::Handle, NUV_HTYPE_ERROR); }
bool utf16Of(const void* h) {
    NUVEnv* e = envOf(h);
    return e && e->utf16();
}

// Builds a record from wall-clock fields in a zone, after the field checks.
// A region resolves the offset in force at that wall time.
sb4 build(LdiDateTime& r, const Moment& m, const Zone& z) {
    if (sb4 c = checkFields(m.year, m.month, m.day, m.hour, m.minute, m.second)) return c;
    if (m.nanos >= 1000000000u) return NUV_ERR_INTERVAL_OUT_OF_RANGE;
    Moment w = m;
    int off = z.minutes;
    if (z.region) {
        std::int64_t utc = wallToUtc(z, wallSeconds(m), &off);
        setWallSeconds(w, utc + off * 60LL);
        if (w.year < kMinYear || w.year > kMaxYear) return NUV_ERR_BAD_YEAR;
    }
    // The record keeps the offset's hours in a signed byte.
    if (off <= -100 * 60 || off >= 100 * 60) return NUV_ERR_BAD_TIME_ZONE;
    r = LdiDateTime{};
    setWallFields(r, w);
    r.fsec = m.nanos;
    r.flags = static_cast<ub1>(kHasZone | (z.region ? kRegionZone : 0));
    r.tzHour = static_cast<sb1>(off / 60);
    r.tzMinute = static_cast<sb1>(off % 60);
    r.region = z.region;
    return 0;
}

Zone zoneOf(const LdiDateTime& r) {
    return (r.flags & kRegionZone) ? Zone{r.region, 0} : Zone{0, zoneMinutesOf(r)};
}

// A record holding an instant shown in a zone.
sb4 fromInstant(LdiDateTime& r, __int128 ns, const Zone& z) {
    __int128 secs = ns >= 0 ? ns / kNanosPerSecond : -((-ns + kNanosPerSecond - 1) / kNanosPerSecond);
    ub4 nanos = static_cast<ub4>(ns - secs * kNanosPerSecond);
    std::int64_t utc = static_cast<std::int64_t>(secs);
    int off = offsetAt(z, utc);
    Moment w;
    setWallSeconds(w, utc + off * 60LL);
    if (w.year < kMinYear || w.year > kMaxYear) return NUV_ERR_BAD_YEAR;
    w.nanos = nanos;
    // The offset is the one in force at the instant: a wall time that occurs
    // twice keeps the occurrence the instant names.
    if (sb4 c = build(r, w, Zone{0, off})) return c;
    if (z.region) {
        r.flags |= kRegionZone;
        r.region = z.region;
    }
    return 0;
}

// Adds (sign 1) or subtracts (-1) an interval record of either kind.
sb4 addInterval(const LdiDateTime& ts, const LdiInterval& iv, int sign, LdiDateTime& out) {
    LdiDateTime r{};
    if (iv.kind == kKindDS) {
        __int128 ns = instantOf(ts) + sign * intervalNanos(iv);
        if (sb4 c = fromInstant(r, ns, zoneOf(ts))) return c;
    } else if (iv.kind == kKindYM) {
        Moment m = momentOf(ts);
        std::int64_t idx = static_cast<std::int64_t>(astroYear(m.year)) * 12 + (m.month - 1) +
                           sign * intervalMonths(iv);
        std::int64_t ay = idx >= 0 ? idx / 12 : -((-idx + 11) / 12);
        if (ay < astroYear(kMinYear) || ay > kMaxYear) return NUV_ERR_BAD_YEAR;
        m.year = fieldYear(static_cast<int>(ay));
        m.month = static_cast<unsigned>(idx - ay * 12) + 1;
        // The day is brought back to the last day of a shorter month.
        if (m.day > daysInMonth(m.year, m.month)) m.day = daysInMonth(m.year, m.month);
        if (sb4 c = build(r, m, zoneOf(ts))) return c;
    } else {
        return NUV_ERR_INVALID_ARGUMENT;
    }
    out = r;
    return 0;
}

// Tries the environment's text form first and the other one after it.
template <typename F>
sb4 eitherForm(bool u16, F&& attempt) {
    sb4 c = attempt(u16);
    if (c == 0) return 0;
    return attempt(!u16) == 0 ? 0 : c;
}

sword putText(NUVError* err, const std::string& text, bool u16, ntext* buf, ub4* len) {
    std::string out = encode(text, u16);
    if (!buf || !len) return setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (out.size() > *len) return setError(err, NUV_ERR_INVALID_ARGUMENT, "buffer too small for the text");
    std::memcpy(buf, out.data(), out.size());
    *len = static_cast<ub4>(out.size());
    return NUV_SUCCESS;
}

// The parsed output format: a tag, the format's length, then its UTF-8
// bytes (length 0: the default format).
constexpr ub1 kParsedTag = 0xD7;

sword parseForOutput(const std::string& f, ub1* area, ub4 areasize, ub4* parsedlen) {
    if (!area) return NUV_ERR_INVALID_ARGUMENT;
    if (f.size() + 2 > areasize || f.size() > 255) return NUV_ERR_FORMAT_INVALID;
    if (sb4 c = checkFormat(f.empty() ? kDefaultTimestampFormat : std::string_view(f), true)) return c;
    area[0] = kParsedTag;
    area[1] = static_cast<ub1>(f.size());
    std::memcpy(area + 2, f.data(), f.size());
    if (parsedlen) *parsedlen = static_cast<ub4>(f.size() + 2);
    return 0;
}

sb4 formatParsed(const LdiDateTime* rec, ub1 fsprec, const ub1* parsed, std::string& out) {
    if (!rec || !parsed || parsed[0] != kParsedTag) return NUV_ERR_INVALID_ARGUMENT;
    std::string_view f(reinterpret_cast<const char*>(parsed + 2), parsed[1]);
    if (f.empty()) f = kDefaultTimestampFormat;
    return formatMoment(momentOf(*rec), f, fsprec > 9 ? 9 : fsprec, out);
}

}  // namespace
}  // namespace nuv::dt

namespace nuv::impl {

using namespace nuv::dt;

// The record of a timestamp descriptor: the descriptor's own address.
void* NUVPGetLdiDateTimeFromKpd(NUVDateTime* dt) { return dt; }

// An opaque value that the formatter is handed back and does not read.
void* NUVPGetLdiInternalFormat(void* env) {
    static ub4 internalFormat = 0x49464D54;
    return &internalFormat;
}
// An opaque value that the formatter is handed back and does not read.
void* NUVPGetTZI(void) {
    static ub4 zoneInfo = 0x545A4921;
    return &zoneInfo;
}
// The default zone of env: "+00:00".
void* NUVPGetDefTZ(void* env) {
    static const char kDefault[] = "+00:00";
    return const_cast<char*>(kDefault);
}

// Sets the timestamp descriptor dt from the fields and the zone tz (a region
// or "+hh:mm", in either text form; none: +00:00).  Returns 0; -1 on err with
// 1857 (a zone not known) or a field's record (1841-1852, 1878 for fsec); -2
// when err is not an error handle or dt not a timestamp descriptor.
sword NUVDateTimeConstruct(void* env, NUVError* err, NUVDateTime* dt, sb2 year, ub1 month,
                           ub1 day, ub1 hour, ub1 minute, ub1 second, ub4 fsec,
                           const ntext* tz, ub4 tzlen) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    LdiDateTime* r = liveDt(dt);
    if (!r) return NUV_INVALID_HANDLE;
    Zone z;  // null: the default zone, +00:00
    if (tz && tzlen) {
        sb4 c = eitherForm(utf16Of(err), [&](bool u16) { return parseZone(decode(tz, tzlen, u16), z); });
        if (c) return setError(err, c);
    }
    Moment m;
    m.year = year;
    m.month = month;
    m.day = day;
    m.hour = hour;
    m.minute = minute;
    m.second = second;
    m.nanos = fsec;
    LdiDateTime out{};
    if (sb4 c = build(out, m, z)) return setError(err, c);
    *r = out;
    return NUV_SUCCESS;
}

// The date fields of dt (each output may be null).  Returns 0, or -2 when err
// is not an error handle or dt not a timestamp descriptor.
sword NUVDateTimeGetDate(void* env, NUVError* err, const NUVDateTime* dt, sb2* year, ub1* month,
                         ub1* day) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    const LdiDateTime* r = liveDt(dt);
    if (!r) return NUV_INVALID_HANDLE;
    if (year) *year = r->year;
    if (month) *month = r->month;
    if (day) *day = r->day;
    return NUV_SUCCESS;
}

// The time fields of dt, fsec in nanoseconds (each output may be null).
// Returns 0, or -2 when err is not an error handle or dt not a timestamp
// descriptor.
sword NUVDateTimeGetTime(void* env, NUVError* err, const NUVDateTime* dt, ub1* hour, ub1* minute,
                         ub1* second, ub4* fsec) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    const LdiDateTime* r = liveDt(dt);
    if (!r) return NUV_INVALID_HANDLE;
    if (hour) *hour = r->hour;
    if (minute) *minute = r->minute;
    if (second) *second = r->second;
    if (fsec) *fsec = r->fsec;
    return NUV_SUCCESS;
}

// The zone of dt into buf (its region name, or "+hh:mm" for a fixed offset;
// in the environment's form) with its length in *len.  Returns 0; -1 with
// 40027 on err when buf or len is missing or *len is too small; -2 when err is
// not an error handle or dt not a timestamp descriptor.
sword NUVDateTimeGetTimeZoneName(void* env, NUVError* err, const NUVDateTime* dt, ub1* buf,
                                 ub4* len) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    const LdiDateTime* r = liveDt(dt);
    if (!r) return NUV_INVALID_HANDLE;
    std::string name = (r->flags & kRegionZone) ? regionName(r->region) : offsetText(zoneMinutesOf(*r));
    return putText(err, name, utf16Of(err), buf, len);
}

// Copies timestamp from into timestamp to.  Returns 0, or -2 when err is not
// an error handle or either is not a timestamp descriptor.
sword NUVDateTimeConvert(void* env, NUVError* err, NUVDateTime* from, NUVDateTime* to) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    LdiDateTime* a = liveDt(from);
    LdiDateTime* b = liveDt(to);
    if (!a || !b) return NUV_INVALID_HANDLE;
    std::memmove(b, a, sizeof *a);
    return NUV_SUCCESS;
}

// Reads txt in the format fmt (default "yyyy-mm-dd hh24:mi:ss.ff tzh:tzm")
// into dt; text and format are tried in the environment's form first, then in
// the other.  Returns 0; -1 on err with 40027, 40017 (the text does not match
// the format), 40026, 1857 or a field's record (the first attempt's); -2 when
// err is not an error handle or dt not a timestamp descriptor.
sword NUVDateTimeFromText(void* env, NUVError* err, const ntext* txt, ub4 len, const ntext* fmt,
                          ub1 fmtlen, const ntext* lang, ub4 langlen, NUVDateTime* dt) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    LdiDateTime* r = liveDt(dt);
    if (!r) return NUV_INVALID_HANDLE;
    if (!txt && len) return setError(err, NUV_ERR_INVALID_ARGUMENT);
    const bool envU16 = utf16Of(err);
    LdiDateTime out{};
    auto attempt = [&](bool textU16, bool fmtU16) -> sb4 {
        std::string f = fmt && fmtlen ? decode(fmt, fmtlen, fmtU16) : std::string(kDefaultTimestampFormat);
        Moment m;
        if (sb4 c = parseMoment(decode(txt, len, textU16), f, true, m)) return c;
        Zone z{m.region, m.region ? 0 : m.zoneMinutes};
        return build(out, m, z);
    };
    sb4 first = attempt(envU16, envU16);
    if (first != 0) {
        bool ok = false;
        const std::pair<bool, bool> tries[] = {{!envU16, !envU16}, {envU16, !envU16}, {!envU16, envU16}};
        for (auto [t, f] : tries)
            if (attempt(t, f) == 0) {
                ok = true;
                break;
            }
        if (!ok) return setError(err, first);
    }
    *r = out;
    return NUV_SUCCESS;
}

// The text of dt in the format fmt (default as NUVDateTimeFromText) with
// fsprec (at most 9) fraction digits into buf, in the environment's form,
// with its length in *buflen.  Returns 0; -1 on err with 40027 (no buffer, or
// too small) or the format's record (40026); -2 when err is not an error
// handle or dt not a timestamp descriptor.
sword NUVDateTimeToText(void* env, NUVError* err, const NUVDateTime* dt, const ntext* fmt,
                        ub1 fmtlen, ub1 fsprec, const ntext* lang, ub4 langlen, ub4* buflen,
                        ntext* buf) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    const LdiDateTime* r = liveDt(dt);
    if (!r) return NUV_INVALID_HANDLE;
    const bool u16 = utf16Of(err);
    std::string f = fmt && fmtlen ? decode(fmt, fmtlen, u16) : std::string(kDefaultTimestampFormat);
    std::string text;
    if (sb4 c = formatMoment(momentOf(*r), f, fsprec > 9 ? 9 : fsprec, text)) return setError(err, c);
    return putText(err, text, u16, buf, buflen);
}

// a - b into result: a day-to-second interval of the exact difference of the
// instants, or a year-to-month interval of the whole months between them.
// Returns 0; -1 with 1878 on err when the difference does not fit the
// interval; -2 when err is not an error handle, a or b is not a timestamp
// descriptor or result not an interval descriptor.
sword NUVDateTimeSubtract(void* env, NUVError* err, NUVDateTime* a, NUVDateTime* b,
                          NUVInterval* result) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    LdiDateTime* x = liveDt(a);
    LdiDateTime* y = liveDt(b);
    auto* iv = static_cast<LdiInterval*>(static_cast<void*>(result));
    bool ds = isLive(result, Kind::Descriptor, NUV_DTYPE_INTERVAL_DS);
    bool ym = isLive(result, Kind::Descriptor, NUV_DTYPE_INTERVAL_YM);
    if (!x || !y || (!ds && !ym)) return NUV_INVALID_HANDLE;
    sb4 c = 0;
    if (ds) {
        c = setIntervalNanos(*iv, instantOf(*x) - instantOf(*y));
    } else {
        // Whole months between the two instants (both seen in UTC); a part
        // of a month does not count.
        Moment p = momentOf(*x), q = momentOf(*y);
        setWallSeconds(p, wallSeconds(p) - zoneMinutesOf(*x) * 60LL);
        setWallSeconds(q, wallSeconds(q) - zoneMinutesOf(*y) * 60LL);
        p.nanos = x->fsec;
        q.nanos = y->fsec;
        std::int64_t months = (static_cast<std::int64_t>(astroYear(p.year)) - astroYear(q.year)) * 12 +
                              (static_cast<std::int64_t>(p.month) - q.month);
        auto rest = [](const Moment& m) {
            return (static_cast<__int128>(((m.day * 24 + m.hour) * 60 + m.minute) * 60 + m.second)) *
                       kNanosPerSecond + m.nanos;
        };
        if (months > 0 && rest(p) < rest(q)) --months;
        if (months < 0 && rest(p) > rest(q)) ++months;
        c = setIntervalMonths(*iv, months);
    }
    return c ? setError(err, c) : NUV_SUCCESS;
}

// *result -1, 0 or 1 as the instant of a is before, at or after that of b.
// Returns 0; -1 with 40027 on err when result is null; -2 when err is not an
// error handle or a or b is not a timestamp descriptor.
sword NUVDateTimeCompare(void* env, NUVError* err, const NUVDateTime* a, const NUVDateTime* b,
                         sb4* result) {
    if (!liveErr(err)) return NUV_INVALID_HANDLE;
    const LdiDateTime* x = liveDt(a);
    const LdiDateTime* y = liveDt(b);
    if (!x || !y) return NUV_INVALID_HANDLE;
    if (!result) return setError(err, NUV_ERR_INVALID_ARGUMENT);
    __int128 p = instantOf(*x), q = instantOf(*y);
    *result = p < q ? -1 : (p > q ? 1 : 0);
    return NUV_SUCCESS;
}

// The 7-byte date as a timestamp of dt in the default zone (+00:00).
// Returns 0, 40027 (dt not a timestamp descriptor, or fewer than 7 bytes) or
// a field's record; no error handle is written.
sword NUVPConvertDateToDateTime(const ub1* date, ub4 len, ub1 form, NUVDateTime* dt, NUVSvcCtx* svc) {
    LdiDateTime* r = liveDt(dt);
    if (!r || !date || len < NUV_DATE_BYTES) return NUV_ERR_INVALID_ARGUMENT;
    NUVDate d{};
    nuv::impl::ldxeti(nullptr, date, &d);
    LdiDateTime out{};
    if (sb4 c = build(out, momentOf(d), Zone{})) return c;
    *r = out;
    return 0;
}

// Copies the timestamp record src into dst.  Returns 0, or 40027 when either
// is null.
sword LdiDateCopy(const void* src, void* dst, ub1 fsprec) {
    if (!src || !dst) return NUV_ERR_INVALID_ARGUMENT;
    std::memmove(dst, src, sizeof(LdiDateTime));
    return 0;
}

// Checks the narrow format fmt and writes its parsed form into area (the
// format's own bytes behind a tag and its length; empty: the default
// format), its length in *parsedlen.  Returns 0, 40027 (no area), 40026 (a
// format longer than the area or 255 bytes, or not valid) or the format's
// record.
sword LdiParseForOutput(void* lang, void* glo, const ntext* fmt, ub4 fmtlen, ub1* area,
                        ub4 areasize, ub4* parsedlen) {
    return parseForOutput(decode(fmt, fmtlen, false), area, areasize, parsedlen);
}

// LdiParseForOutput for a UTF-16 format of units units.
sword LdiParseForOutputU(void* cvtctx, const ub2* fmt, ub4 units, ub1* area, ub4 areasize,
                         ub4* parsedlen) {
    return parseForOutput(fromUnits(fmt, units), area, areasize, parsedlen);
}

// The text of the timestamp record rec in the parsed format with fsprec
// fraction digits into out (narrow), its length in *outlen.  Returns 0,
// 40027 (an argument missing, or not a parsed format), 40026 (more than
// outsize bytes) or the format's record.
sword LdiDateToString(void* lang, void* glo, const void* rec, ub1 fsprec, const ub1* parsed,
                      ntext* out, ub4 outsize, ub4* outlen, ub4 flags, void* internalfmt, void* tzi) {
    std::string text;
    if (sb4 c = formatParsed(static_cast<const LdiDateTime*>(rec), fsprec, parsed, text)) return c;
    if (!out || !outlen) return NUV_ERR_INVALID_ARGUMENT;
    if (text.size() > outsize) return NUV_ERR_FORMAT_INVALID;
    std::memcpy(out, text.data(), text.size());
    *outlen = static_cast<ub4>(text.size());
    return 0;
}

// LdiDateToString into UTF-16 units (outsize and *outlen in units).
sword LdiDateToStringU(void* cvtctx, const void* rec, ub1 fsprec, const ub1* parsed, ub2* out,
                       ub4 outsize, ub4* outlen, ub4 flags, void* internalfmt, void* tzi) {
    std::string text;
    if (sb4 c = formatParsed(static_cast<const LdiDateTime*>(rec), fsprec, parsed, text)) return c;
    if (!out || !outlen) return NUV_ERR_INVALID_ARGUMENT;
    std::u16string u = toUnits(text);
    if (u.size() > outsize) return NUV_ERR_FORMAT_INVALID;
    std::memcpy(out, u.data(), u.size() * 2);
    *outlen = static_cast<ub4>(u.size());
    return 0;
}

// The timestamp record ts plus the interval record iv into result.  Returns
// 0, 40027 when an argument is null, or the record of a result out of range
// (1841).
sword LdiDateInterAdd(void* lang, void* glo, const void* ts, const void* iv, void* result) {
    if (!ts || !iv || !result) return NUV_ERR_INVALID_ARGUMENT;
    LdiDateTime out{};
    if (sb4 c = addInterval(*static_cast<const LdiDateTime*>(ts), *static_cast<const LdiInterval*>(iv), 1, out))
        return c;
    *static_cast<LdiDateTime*>(result) = out;
    return 0;
}

// The timestamp record ts minus the interval record iv into result.  Returns
// as LdiDateInterAdd.
sword LdiDateInterSubtract(void* lang, void* glo, const void* ts, const void* iv, void* result) {
    if (!ts || !iv || !result) return NUV_ERR_INVALID_ARGUMENT;
    LdiDateTime out{};
    if (sb4 c = addInterval(*static_cast<const LdiDateTime*>(ts), *static_cast<const LdiInterval*>(iv), -1, out))
        return c;
    *static_cast<LdiDateTime*>(result) = out;
    return 0;
}

}  // namespace nuv::impl
