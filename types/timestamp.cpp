// timestamp.cpp - Timestamp: a timestamp with time zone held in a client
// date-time descriptor.
//
// Every field access, conversion, comparison and calculation goes to the
// client; the class only keeps the descriptor and its environment, builds
// the zone text from an hour and a minute, and frees what a failed step
// allocated.
#include <kestiv/vesk/timestamp.h>

#include "core/ustring_convert.h"
#include "types/datetime_support.h"
#include "types/value_access.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"

#include <kestiv/vesk/interval.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestiv::vesk {

namespace {

constexpr std::size_t kZoneText = 256;
constexpr std::size_t kParsedFormat = NUV_LDI_PARSED_FMT_SIZE;   // 80
constexpr std::size_t kOutput = 80;

const sb1* recordBytes(NUVDateTime* d) { return static_cast<const sb1*>(dt::dateTimeRecord(d)); }

// The zone text of an hour and a minute: "hh:mm" for a positive hour,
// "-hh:mm" for a negative one (the minute's sign is ignored), "-00:mm" and
// "+00:mm" for hour 0.  A positive hour with a negative minute is refused.
void zoneText(char* buf, int hour, int minute) {
    if (hour > 0) {
        if (minute < 0) dt::raise(NUV_ERR_BAD_TIME_ZONE);
        std::snprintf(buf, kZoneText, "%02d:%02d", hour, minute);
    } else if (hour < 0) {
        std::snprintf(buf, kZoneText, "%03d:%02d", hour, std::abs(minute));
    } else if (minute < 0) {
        std::snprintf(buf, kZoneText, "-%02d:%02d", 0, std::abs(minute));
    } else {
        std::snprintf(buf, kZoneText, "+%02d:%02d", 0, minute);
    }
}

// A descriptor freed on every way out unless released.
struct TempDescriptor {
    NUVDateTime* dt = nullptr;
    explicit TempDescriptor(NUVEnv* envh) {
        void* d = nullptr;
        ErrorCheckEnv(NUVDescriptorAlloc(envh, &d, NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), envh);
        dt = static_cast<NUVDateTime*>(d);
    }
    ~TempDescriptor() {
        if (dt) NUVDescriptorFree(dt, NUV_DTYPE_TIMESTAMP_TZ);
    }
    TempDescriptor(const TempDescriptor&) = delete;
    TempDescriptor& operator=(const TempDescriptor&) = delete;
};

}  // namespace

class detail::ValueAccess::TimestampAccess {
public:
    static void checkValue(const Timestamp& t) {
        if (!t.descriptor_) dt::raise(errnum::kTimestampNull);
    }

    static void freeQuietly(Timestamp& t) {
        if (t.descriptor_) NUVDescriptorFree(t.descriptor_, NUV_DTYPE_TIMESTAMP_TZ);
        t.descriptor_ = nullptr;
    }

    // The zone text of an hour and a minute in the environment's text form;
    // calls construct(text, length in bytes).
    template <typename F>
    static void withZoneText(const Environment* env, int hour, int minute, F construct) {
        char text[kZoneText];
        zoneText(text, hour, minute);
        if (!env) dt::raise(errnum::kNoEnvironment);
        if (dt::utf16Of(env)) {
            UString u = ConvertFromUTF8ToUTF16(text);
            construct(const_cast<char16_t*>(u.data()), static_cast<int>(u.size() * 2));
        } else {
            construct(text, static_cast<int>(std::strlen(text)));
        }
    }

    // The date and time fields of a value.
    struct Fields {
        sb2 year = 0;
        ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
        ub4 fs = 0;
    };
    static Fields read(const Timestamp& t) {
        Fields f;
        NUVEnv* envh = dt::envhOf(t.env_);
        NUVError* err = dt::errOf(t.env_);
        ErrorCheck(NUVDateTimeGetDate(envh, err, t.descriptor_, &f.year, &f.month, &f.day), err);
        ErrorCheck(NUVDateTimeGetTime(envh, err, t.descriptor_, &f.hour, &f.minute, &f.second, &f.fs),
                   err);
        return f;
    }

    // setDate and setTime: the value is rebuilt in a temporary descriptor
    // with the part that stays and the zone name, then copied back.
    static void rebuild(Timestamp& t, bool newDate, int year, unsigned month, unsigned day,
                        unsigned hour, unsigned minute, unsigned second, unsigned fs) {
        checkValue(t);
        NUVEnv* envh = dt::envhOf(t.env_);
        NUVError* err = dt::errOf(t.env_);
        TempDescriptor temp(envh);
        ErrorCheck(NUVDateTimeConvert(envh, err, t.descriptor_, temp.dt), err);
        Fields f;
        if (newDate) {
            ErrorCheck(NUVDateTimeGetTime(envh, err, t.descriptor_, &f.hour, &f.minute, &f.second, &f.fs),
                       err);
            f.year = dt::narrow<sb2>(year);
            f.month = dt::narrow<ub1>(month);
            f.day = dt::narrow<ub1>(day);
        } else {
            ErrorCheck(NUVDateTimeGetDate(envh, err, t.descriptor_, &f.year, &f.month, &f.day), err);
            f.hour = dt::narrow<ub1>(hour);
            f.minute = dt::narrow<ub1>(minute);
            f.second = dt::narrow<ub1>(second);
            f.fs = fs;
        }
        ub1 zone[kZoneText];
        ub4 zoneLen = kZoneText;
        ErrorCheck(NUVDateTimeGetTimeZoneName(envh, err, t.descriptor_, zone, &zoneLen), err);
        if (zoneLen > kZoneText) zoneLen = kZoneText;
        ErrorCheck(NUVDateTimeConstruct(envh, err, temp.dt, f.year, f.month, f.day, f.hour, f.minute,
                                        f.second, f.fs, zoneLen ? zone : nullptr, zoneLen),
                   err);
        ErrorCheck(NUVDateTimeConvert(envh, err, temp.dt, t.descriptor_), err);
    }

    template <typename Interval>
    static const Timestamp add(const Timestamp& t, const Interval& iv, bool plus) {
        checkValue(t);
        if (iv.isNull()) dt::raise(errnum::kIntervalNull);
        Timestamp result;
        result.allocateDataMembers(t.env_);
        const dt::NlsLanguage nls(dt::envhOf(t.env_));
        const void* ts = dt::dateTimeRecord(t.descriptor_);
        const void* rec = dt::intervalRecord(iv.descriptor_);
        void* out = dt::dateTimeRecord(result.descriptor_);
        dt::checkCore(plus ? LdiDateInterAdd(nls.lang(), nls.glo(), ts, rec, out)
                           : LdiDateInterSubtract(nls.lang(), nls.glo(), ts, rec, out));
        return result;
    }

    template <typename Interval>
    static const Interval sub(const Timestamp& a, const Timestamp& b) {
        checkValue(a);
        checkValue(b);
        Interval result;
        NUVEnv* envh = dt::envhOf(a.env_);
        result.allocateDataMembers(envh);
        NUVError* err = dt::errOf(a.env_);
        ErrorCheck(NUVDateTimeSubtract(envh, err, a.descriptor_, b.descriptor_, result.descriptor_),
                   err);
        return result;
    }

    static int compare(const Timestamp& a, const Timestamp& b) {
        if (!a.descriptor_ || !b.descriptor_) dt::raise(errnum::kTimestampNull);
        NUVError* err = dt::errOf(a.env_);
        sb4 r = 0;
        ErrorCheck(NUVDateTimeCompare(dt::envhOf(a.env_), err, a.descriptor_, b.descriptor_, &r), err);
        return r;
    }

    // fromText: the environment is settled, then the text is parsed into
    // the value's descriptor; a failure leaves the timestamp null.
    static void parse(Timestamp& t, const ntext* text, ub4 textLen, const ntext* fmt, std::size_t fmtLen,
                      const ntext* nls, ub4 nlsLen, const Environment* env) {
        if (!t.descriptor_ && !env) dt::raise(errnum::kTimestampNoEnvironment);
        dt::checkFormatLength(fmtLen);
        const Environment* use = env ? env : t.env_;
        if (!t.descriptor_) t.allocateDataMembers(const_cast<Environment*>(env));
        NUVError* err = dt::errOf(use);
        ScopeGuard undo([&]() noexcept { freeQuietly(t); });
        ErrorCheck(NUVDateTimeFromText(dt::envhOf(use), err, text, textLen, fmt,
                                       static_cast<ub1>(fmtLen), nls, nlsLen, t.descriptor_),
                   err);
        undo.dismiss();
    }

};

using TimestampAccess = detail::ValueAccess::TimestampAccess;

// ---- construction and copies ------------------------------------------------

Timestamp::Timestamp() : descriptor_(nullptr), env_(nullptr), reserved_(0) {}

Timestamp::Timestamp(const Environment* env, int year, unsigned int month, unsigned int day,
                     unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs,
                     int tzhour, int tzminute)
    : descriptor_(nullptr), env_(nullptr), reserved_(0) {
    TimestampAccess::withZoneText(env, tzhour, tzminute, [&](void* tz, int tzlen) {
        do_TimestampConstruct(env, year, month, day, hour, minute, second, fs, tz, tzlen);
    });
}

Timestamp::Timestamp(const Environment* env, int year, unsigned int month, unsigned int day,
                     unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs,
                     const std::string& timezone)
    : descriptor_(nullptr), env_(nullptr), reserved_(0) {
    do_TimestampConstruct(env, year, month, day, hour, minute, second, fs,
                          const_cast<char*>(timezone.data()), static_cast<int>(timezone.size()));
}

Timestamp::Timestamp(const Environment* env, int year, unsigned int month, unsigned int day,
                     unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs,
                     const UString& timezone)
    : descriptor_(nullptr), env_(nullptr), reserved_(0) {
    do_TimestampConstruct(env, year, month, day, hour, minute, second, fs,
                          const_cast<char16_t*>(timezone.data()),
                          static_cast<int>(timezone.size() * 2));
}

void Timestamp::do_TimestampConstruct(const Environment* env, int year, unsigned int month,
                                      unsigned int day, unsigned int hour, unsigned int minute,
                                      unsigned int second, unsigned int fs, void* tz, int tzlen) {
    if (!env) dt::raise(errnum::kNoEnvironment);
    allocateDataMembers(const_cast<Environment*>(env));
    NUVError* err = dt::errOf(env);
    ScopeGuard undo([&]() noexcept { TimestampAccess::freeQuietly(*this); });
    ErrorCheck(NUVDateTimeConstruct(dt::envhOf(env), err, descriptor_, dt::narrow<sb2>(year),
                                    dt::narrow<ub1>(month), dt::narrow<ub1>(day),
                                    dt::narrow<ub1>(hour), dt::narrow<ub1>(minute),
                                    dt::narrow<ub1>(second), fs,
                                    tzlen ? static_cast<const ntext*>(tz) : nullptr,
                                    static_cast<ub4>(tzlen)),
               err);
    undo.dismiss();
}

void Timestamp::allocateDataMembers(Environment* env) {
    env_ = env;
    NUVEnv* envh = dt::envhOf(env);
    void* d = nullptr;
    ErrorCheckEnv(NUVDescriptorAlloc(envh, &d, NUV_DTYPE_TIMESTAMP_TZ, 0, nullptr), envh);
    descriptor_ = static_cast<NUVDateTime*>(d);
}

Timestamp::Timestamp(Environment* env, NUVDateTime* dt, bool copy)
    : descriptor_(nullptr), env_(nullptr), reserved_(0) {
    if (!env) dt::raise(errnum::kNoEnvironment);
    if (!copy) {
        env_ = env;
        descriptor_ = dt;
        return;
    }
    allocateDataMembers(env);
    ScopeGuard undo([&]() noexcept { TimestampAccess::freeQuietly(*this); });
    dt::checkCore(LdiDateCopy(dt::dateTimeRecord(dt), dt::dateTimeRecord(descriptor_), NUV_LDI_PREC_MAX));
    undo.dismiss();
}

Timestamp::Timestamp(const Timestamp& other) : descriptor_(nullptr), env_(nullptr), reserved_(0) {
    if (!other.descriptor_) return;
    allocateDataMembers(other.env_);
    ScopeGuard undo([&]() noexcept { TimestampAccess::freeQuietly(*this); });
    dt::checkCore(LdiDateCopy(dt::dateTimeRecord(other.descriptor_), dt::dateTimeRecord(descriptor_),
                              NUV_LDI_PREC_MAX));
    undo.dismiss();
}

Timestamp& Timestamp::operator=(const Timestamp& other) {
    if (this == &other) return *this;
    if (!other.descriptor_) {
        setNull();
        return *this;
    }
    if (!descriptor_) allocateDataMembers(other.env_);
    dt::checkCore(LdiDateCopy(dt::dateTimeRecord(other.descriptor_), dt::dateTimeRecord(descriptor_),
                              NUV_LDI_PREC_MAX));
    return *this;
}

Timestamp::~Timestamp() {
    if (descriptor_) NUVDescriptorFree(descriptor_, NUV_DTYPE_TIMESTAMP_TZ);
}

bool Timestamp::isNull() const { return descriptor_ == nullptr; }

void Timestamp::setNull() {
    if (!descriptor_) return;
    ErrorCheck(NUVDescriptorFree(descriptor_, NUV_DTYPE_TIMESTAMP_TZ), nullptr);
    descriptor_ = nullptr;
    env_ = nullptr;
}

void Timestamp::getTZString(unsigned char* buf, int hour, int minute) const {
    zoneText(reinterpret_cast<char*>(buf), hour, minute);
}

// ---- fields -------------------------------------------------------------------

void Timestamp::getDate(int& year, unsigned int& month, unsigned int& day) const {
    TimestampAccess::checkValue(*this);
    sb2 y = 0;
    ub1 m = 0, d = 0;
    NUVError* err = dt::errOf(env_);
    ErrorCheck(NUVDateTimeGetDate(dt::envhOf(env_), err, descriptor_, &y, &m, &d), err);
    year = y;
    month = m;
    day = d;
}

void Timestamp::getTime(unsigned int& hour, unsigned int& minute, unsigned int& second,
                        unsigned int& fs) const {
    TimestampAccess::checkValue(*this);
    ub1 h = 0, mi = 0, s = 0;
    ub4 f = 0;
    NUVError* err = dt::errOf(env_);
    ErrorCheck(NUVDateTimeGetTime(dt::envhOf(env_), err, descriptor_, &h, &mi, &s, &f), err);
    hour = h;
    minute = mi;
    second = s;
    fs = f;
}

void Timestamp::getTimeZoneOffset(int& hour, int& minute) const {
    TimestampAccess::checkValue(*this);
    const sb1* rec = recordBytes(descriptor_);
    hour = rec[12];
    minute = rec[13];
}

void Timestamp::setDate(int year, unsigned int month, unsigned int day) {
    TimestampAccess::rebuild(*this, true, year, month, day, 0, 0, 0, 0);
}

void Timestamp::setTime(unsigned int hour, unsigned int minute, unsigned int second,
                        unsigned int fs) {
    TimestampAccess::rebuild(*this, false, 0, 0, 0, hour, minute, second, fs);
}

void Timestamp::setTimeZoneOffset(int hour, int minute) {
    TimestampAccess::checkValue(*this);
    char text[kZoneText];
    zoneText(text, hour, minute);
    TimestampAccess::Fields f = TimestampAccess::read(*this);
    NUVEnv* envh = dt::envhOf(env_);
    NUVError* err = dt::errOf(env_);
    auto construct = [&](const void* tz, std::size_t len) {
        ErrorCheck(NUVDateTimeConstruct(envh, err, descriptor_, f.year, f.month, f.day, f.hour,
                                        f.minute, f.second, f.fs, static_cast<const ntext*>(tz),
                                        static_cast<ub4>(len)),
                   err);
    };
    if (dt::utf16Of(env_)) {
        UString u = ConvertFromUTF8ToUTF16(text);
        construct(u.data(), u.size() * 2);
    } else {
        construct(text, std::strlen(text));
    }
}

// ---- text -----------------------------------------------------------------------

void Timestamp::fromText(const std::string& text, const std::string& fmt,
                         const std::string& nlsParam, const Environment* env) {
    TimestampAccess::parse(*this, reinterpret_cast<const ntext*>(text.data()),
                           static_cast<ub4>(text.size()), dt::textOrNull(fmt), fmt.size(),
                           dt::textOrNull(nlsParam), static_cast<ub4>(nlsParam.size()), env);
}

void Timestamp::fromText(const UString& text, const UString& fmt, const UString& nlsParam,
                         const Environment* env) {
    TimestampAccess::parse(*this, reinterpret_cast<const ntext*>(text.data()),
                           static_cast<ub4>(text.size() * 2), dt::unitsOrNull(fmt), fmt.size() * 2,
                           dt::unitsOrNull(nlsParam), static_cast<ub4>(nlsParam.size() * 2), env);
}

std::string Timestamp::toText(const std::string& fmt, unsigned int fsprec,
                              const std::string& nlsParam) const {
    TimestampAccess::checkValue(*this);
    NUVEnv* envh = dt::envhOf(env_);
    const dt::NlsLanguage nls(envh, nlsParam);
    (void)NUVPGetDefTZ(envh);
    ub1 parsed[kParsedFormat];
    ub4 parsedLen = 0;
    dt::checkCore(LdiParseForOutput(nls.lang(), nls.glo(), reinterpret_cast<const ntext*>(fmt.data()),
                                    static_cast<ub4>(fmt.size()), parsed, kParsedFormat, &parsedLen));
    void* internal = NUVPGetLdiInternalFormat(envh);
    void* tzi = NUVPGetTZI();
    ntext out[kOutput];
    ub4 outLen = 0;
    dt::checkCore(LdiDateToString(nls.lang(), nls.glo(), dt::dateTimeRecord(descriptor_),
                                  dt::narrow<ub1>(fsprec), parsed, out, kOutput, &outLen, 0,
                                  internal, tzi));
    if (outLen > kOutput) outLen = kOutput;
    return std::string(reinterpret_cast<const char*>(out), outLen);
}

UString Timestamp::toText(const UString& fmt, unsigned int fsprec, const UString& nlsParam) const {
    TimestampAccess::checkValue(*this);
    NUVEnv* envh = dt::envhOf(env_);
    // The language name goes to the client as UTF-8 bytes, as the other
    // wide text conversions hand their NLS parameters over.
    unsigned char name[256];
    std::size_t n = 0;
    if (!nlsParam.empty())
        n = ConvertUnitsToUTF8(nlsParam.data(), nlsParam.size(), name, sizeof name);
    const dt::NlsLanguage nls(envh, nlsParam.empty() ? nullptr : name, n);
    void* ctx = nls.wideContext();
    ub1 parsed[kParsedFormat];
    ub4 parsedLen = 0;
    dt::checkCore(LdiParseForOutputU(ctx, reinterpret_cast<const ub2*>(fmt.data()),
                                     static_cast<ub4>(fmt.size()), parsed, kParsedFormat, &parsedLen));
    void* internal = NUVPGetLdiInternalFormat(envh);
    ub2 out[kOutput];
    ub4 outLen = 0;
    dt::checkCore(LdiDateToStringU(ctx, dt::dateTimeRecord(descriptor_),
                                   dt::narrow<ub1>(fsprec), parsed, out, kOutput, &outLen, 0,
                                   internal, nullptr));
    if (outLen > kOutput) outLen = kOutput;
    return UString(reinterpret_cast<const char16_t*>(out), outLen);
}

// ---- arithmetic and comparisons -------------------------------------------------------

const IntervalDS Timestamp::subDS(const Timestamp& other) const {
    return TimestampAccess::sub<IntervalDS>(*this, other);
}
const IntervalYM Timestamp::subYM(const Timestamp& other) const {
    return TimestampAccess::sub<IntervalYM>(*this, other);
}
const Timestamp Timestamp::intervalAdd(const IntervalDS& iv) const {
    return TimestampAccess::add(*this, iv, true);
}
const Timestamp Timestamp::intervalAdd(const IntervalYM& iv) const {
    return TimestampAccess::add(*this, iv, true);
}
const Timestamp Timestamp::intervalSub(const IntervalDS& iv) const {
    return TimestampAccess::add(*this, iv, false);
}
const Timestamp Timestamp::intervalSub(const IntervalYM& iv) const {
    return TimestampAccess::add(*this, iv, false);
}

bool operator==(const Timestamp& a, const Timestamp& b) { return TimestampAccess::compare(a, b) == 0; }
bool operator!=(const Timestamp& a, const Timestamp& b) { return TimestampAccess::compare(a, b) != 0; }
bool operator>(const Timestamp& a, const Timestamp& b) { return TimestampAccess::compare(a, b) == 1; }
bool operator<(const Timestamp& a, const Timestamp& b) { return TimestampAccess::compare(a, b) == -1; }
bool operator>=(const Timestamp& a, const Timestamp& b) { return TimestampAccess::compare(a, b) != -1; }
bool operator<=(const Timestamp& a, const Timestamp& b) { return TimestampAccess::compare(a, b) != 1; }

}  // namespace kestiv::vesk
