// date.cpp - Date: the client's 8-byte date with its environment and a
// null flag.
//
// The class checks the fields it is given; arithmetic, text and comparison
// go to the client's date entry points, and the 7-byte form and day
// numbers to its core date routines.
#include <kestiv/vesk/date.h>

#include "types/datetime_support.h"
#include "types/value_access.h"
#include "core/error_numbers.h"

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/interval.h>

#include <cstdint>
#include <cstring>

namespace kestiv::vesk {

namespace {

// Turns fields, text, 7-byte values and client structs into a Date and back, and derives new dates
// and intervals from it. The environment pointer is borrowed: it supplies the error handle and
// date context of the client calls, so it must outlive the dates that use it. A Date made without
// one can take it later from fromText or fromBytes. Month, day and zone arithmetic goes through
// DateAccess::derive, whose results carry the environment of their source. The setters clear the
// null flag last, once tests and conversions have passed.
constexpr ub4 kTextSize = 255;
using dt::needEnv;

}  // namespace

// Holds the null test, the call pattern and the comparison that Date's methods and the free
// operators share.
class detail::ValueAccess::DateAccess {
public:
    static void checkValue(const Date& d) {
        if (d.null_) dt::raise(errnum::kDateNull);
    }
    static NUVError* err(const Date& d) { return dt::errOf(needEnv(d.env_)); }

    // The date a client routine op(err, &value, &result) derives from d,
    // which must hold a value and have an environment.
    template <class Op>
    static Date derive(const Date& d, Op op) {
        // Tested before the environment: a default-built Date has neither value nor environment
        // and is reported as null.
        checkValue(d);
        NUVError* e = err(d);
        const NUVDate self = d.cDate();
        NUVDate result{};
        ErrorCheck(op(e, &self, &result), e);
        return d.do_result(result);
    }

    // -2 when either side is null, else the client's -1, 0 or 1.
    static int compare(const Date& a, const Date& b) {
        // Nulls are settled before an environment is asked for, so comparing default-built Dates
        // does not throw. After that the error handle comes from a alone.
        if (a.isNull() || b.isNull()) return -2;
        NUVError* e = dt::errOf(needEnv(a.env_));
        const NUVDate x = a.cDate();
        const NUVDate y = b.cDate();
        sb4 result = 0;
        ErrorCheck(NUVDateCompare(e, &x, &y, &result), e);
        return result;
    }
};

using DateAccess = detail::ValueAccess::DateAccess;

// Null and without an environment: setDate refuses such a Date, while fromText and fromBytes can
// give it one.
Date::Date() : date_{}, env_(nullptr), null_(true) {}

Date::Date(const Environment* env, int year, unsigned int month, unsigned int day,
           unsigned int hour, unsigned int minute, unsigned int second)
    : date_{}, env_(nullptr), null_(true) {
    if (!env) dt::raise(errnum::kNoEnvironment);
    env_ = env;
    do_setFields(year, month, day, hour, minute, second, true);
    null_ = false;
}

// Takes the client's struct as it is, without field tests, and is not null from the start.
Date::Date(const Environment* env, const NUVDate& date) : date_{}, env_(env), null_(false) {
    setCDate(date);
}

// The date is kept as plain bytes and copied in and out. This side copies the size of the struct
// and setCDate the size of the storage, so the two must stay equal.
NUVDate Date::cDate() const {
    NUVDate d;
    std::memcpy(&d, date_, sizeof d);
    return d;
}

void Date::setCDate(const NUVDate& date) { std::memcpy(date_, &date, sizeof date_); }

Date::Date(const Date& other) = default;
Date& Date::operator=(const Date& other) = default;
Date::~Date() = default;

// Tests the fields in order, storing year, month and day as each passes and
// the time once every test has passed; a failure keeps what was stored.
void Date::do_setFields(int year, unsigned int month, unsigned int day, unsigned int hour,
                        unsigned int minute, unsigned int second, bool testYearZero) {
    NUVDate d = cDate();
    // Stores what has passed so far, then throws through DateErrorCheck, so the tests below need
    // no return. With year 2024 and month 13, the year 2024 is kept beside the old month and day.
    auto fail = [&](int code) {
        setCDate(d);
        DateErrorCheck(NUVPGetDateContext(dt::envhOf(env_)), code);
    };
    // Year 0 is refused for fields given by a caller but let through for fromBytes, which passes
    // false. Each cast follows its range test, so no digits are lost in the narrower fields.
    if (year < -4713 || year > 9999 || (testYearZero && year == 0)) fail(NUV_ERR_BAD_YEAR);
    d.year = static_cast<sb2>(year);
    if (month < 1 || month > 12) fail(NUV_ERR_BAD_MONTH);
    d.month = static_cast<ub1>(month);
    if (day < 1 || day > 31) fail(NUV_ERR_BAD_DAY);
    d.day = static_cast<ub1>(day);
    if (hour > 23) fail(NUV_ERR_BAD_HOUR);
    if (minute > 59) fail(NUV_ERR_BAD_MINUTE);
    if (second > 59) fail(NUV_ERR_BAD_SECOND);
    d.hour = static_cast<ub1>(hour);
    d.minute = static_cast<ub1>(minute);
    d.second = static_cast<ub1>(second);
    setCDate(d);
}

void Date::setDate(int year, unsigned int month, unsigned int day, unsigned int hour,
                   unsigned int minute, unsigned int second) {
    // The failure path of do_setFields takes its date context from the environment, so one must be
    // there before any field is tested.
    if (!env_) dt::raise(errnum::kDateNull);
    do_setFields(year, month, day, hour, minute, second, true);
    null_ = false;
}

void Date::getDate(int& year, unsigned int& month, unsigned int& day, unsigned int& hour,
                   unsigned int& minute, unsigned int& second) const {
    DateAccess::checkValue(*this);
    const NUVDate d = cDate();
    year = d.year;
    month = d.month;
    day = d.day;
    hour = d.hour;
    minute = d.minute;
    second = d.second;
}

bool Date::isNull() const { return null_; }
// Keeps the environment and the stored fields, so a later setDate can give the Date a value again;
// a null passed to fromBytes drops the environment.
void Date::setNull() { null_ = true; }

// An environment already held wins and the argument is then ignored. One taken here stays even if
// the conversion that follows fails.
void Date::do_settleEnvironment(const Environment* env) {
    if (!env_) {
        if (!env) dt::raise(errnum::kDateNoEnvironment);
        env_ = env;
    }
}

Bytes Date::toBytes() const {
    if (null_) return Bytes();
    void* ctx = NUVPGetDateContext(dt::envhOf(dt::needEnv(env_)));
    unsigned char buffer[NUV_DATE_BYTES] = {};
    const NUVDate d = cDate();
    ldxite(ctx, &d, buffer);
    // Bytes copies the local buffer, and with no environment given the copy lives on the free
    // store.
    return Bytes(buffer, NUV_DATE_BYTES, 0, nullptr);
}

void Date::fromBytes(const Bytes& bytes, const Environment* env) {
    if (bytes.isNull()) {
        env_ = nullptr;
        null_ = true;
        return;
    }
    do_settleEnvironment(env);
    // The byte form is the 7 bytes of toBytes: the first 7 of a longer value
    // are read; a shorter value would leave bytes of the buffer unread.
    if (bytes.length() < NUV_DATE_BYTES) dt::raise(NUV_ERR_INVALID_ARGUMENT);
    void* ctx = NUVPGetDateContext(dt::envhOf(env_));
    unsigned char buffer[NUV_DATE_BYTES] = {};
    bytes.getBytes(buffer, NUV_DATE_BYTES, 0, 0);
    NUVDate d{};
    ldxeti(ctx, buffer, &d);
    // The converted fields stay in the value whatever the tests find.
    setCDate(d);
    // Tests what the conversion produced. If a test throws, the null flag is left as it was, so a
    // Date that was null stays null.
    do_setFields(d.year, d.month, d.day, d.hour, d.minute, d.second, false);
    null_ = false;
}

std::string Date::toText(const std::string& fmt, const std::string& nlsParam) const {
    DateAccess::checkValue(*this);
    NUVError* err = DateAccess::err(*this);
    const NUVDate self = cDate();
    // Must come before the cast to ub1 below, which would turn a length of 300 into 44.
    dt::checkFormatLength(fmt.size());
    dt::checkNlsLength(nlsParam.size());
    ub4 size = kTextSize;
    ntext buffer[256];
    ErrorCheck(NUVDateToText(err, &self, dt::textOrNull(fmt), static_cast<ub1>(fmt.size()),
                             dt::textOrNull(nlsParam), static_cast<ub4>(nlsParam.size()), &size,
                             buffer),
               err);
    // size goes in as the room offered and comes back as the text's length; the cap keeps the
    // string within the buffer.
    if (size > kTextSize) size = kTextSize;
    return std::string(reinterpret_cast<const char*>(buffer), size);
}

namespace {

// A wide NLS parameter text as UTF-8 for the date calls; a text that does
// not fit their 255 bytes is refused.
ub4 nlsToUtf8(const UString& nls, ub1* out) {
    // out must have room for kTextSize bytes; both callers pass 256. The result is the length in
    // bytes, without a terminator being counted on.
    sb4 error = 0;
    sword n = lxgucs2utf(out, kTextSize, reinterpret_cast<const ub2*>(nls.data()),
                         static_cast<ub4>(nls.size()), &error);
    if (error != 0 || n < 0) dt::raise(NUV_ERR_INVALID_NLS_PARAMETER);
    return static_cast<ub4>(n);
}

}  // namespace

UString Date::toText(const UString& fmt, const UString& nlsParam) const {
    DateAccess::checkValue(*this);
    NUVError* err = DateAccess::err(*this);
    const NUVDate self = cDate();
    // Lengths go to the client in bytes, two for each UTF-16 unit, so a format of 100 units counts
    // as 200.
    dt::checkFormatLength(fmt.size() * 2);
    // The format stays in UTF-16, but the NLS parameter is handed over as UTF-8.
    ub1 nls8[256];
    ub4 nls8Len = nlsToUtf8(nlsParam, nls8);
    ub4 size = kTextSize;
    ntext buffer[510];
    ErrorCheck(NUVDateToText(err, &self, dt::unitsOrNull(fmt), static_cast<ub1>(fmt.size() * 2),
                             nlsParam.empty() ? nullptr : nls8, nls8Len, &size, buffer),
               err);
    if (size > sizeof buffer) size = sizeof buffer;
    // The returned size is taken as bytes: 22 bytes make 11 units.
    return UString(reinterpret_cast<const char16_t*>(buffer), size / 2);
}

void Date::fromText(const std::string& text, const std::string& fmt, const std::string& nlsParam,
                    const Environment* env) {
    do_settleEnvironment(env);
    dt::checkFormatLength(fmt.size());
    dt::checkNlsLength(nlsParam.size());
    NUVError* err = dt::errOf(env_);
    // Parses into a copy, so a text the client refuses leaves the stored date and the null flag
    // untouched.
    NUVDate parsed = cDate();
    ErrorCheck(NUVDateFromText(err, reinterpret_cast<const ntext*>(text.data()),
                               static_cast<ub4>(text.size()), dt::textOrNull(fmt),
                               static_cast<ub1>(fmt.size()), dt::textOrNull(nlsParam),
                               static_cast<ub4>(nlsParam.size()), &parsed),
               err);
    setCDate(parsed);
    null_ = false;
}

void Date::fromText(const UString& text, const UString& fmt, const UString& nlsParam,
                    const Environment* env) {
    do_settleEnvironment(env);
    dt::checkFormatLength(fmt.size() * 2);
    ub1 nls8[256];
    ub4 nls8Len = nlsToUtf8(nlsParam, nls8);
    NUVError* err = dt::errOf(env_);
    NUVDate parsed = cDate();
    ErrorCheck(NUVDateFromText(err, reinterpret_cast<const ntext*>(text.data()),
                               static_cast<ub4>(text.size() * 2), dt::unitsOrNull(fmt),
                               static_cast<ub1>(fmt.size() * 2), nlsParam.empty() ? nullptr : nls8,
                               nls8Len, &parsed),
               err);
    // Reached only when the client accepted the text; until here the old value stands.
    setCDate(parsed);
    null_ = false;
}

Date Date::do_result(const NUVDate& date) const { return Date(env_, date); }

Date Date::toZone(const std::string& zone1, const std::string& zone2) const {
    // The captures by reference hold because derive runs the call before it returns.
    return DateAccess::derive(*this, [&](NUVError* err, const NUVDate* self, NUVDate* result) {
        return NUVDateZoneToZone(err, self, dt::textOrNull(zone1), static_cast<ub4>(zone1.size()),
                                 dt::textOrNull(zone2), static_cast<ub4>(zone2.size()), result);
    });
}

Date Date::addMonths(int months) const {
    return DateAccess::derive(*this, [&](NUVError* err, const NUVDate* self, NUVDate* result) {
        return NUVDateAddMonths(err, self, months, result);
    });
}

Date Date::addDays(int days) const {
    return DateAccess::derive(*this, [&](NUVError* err, const NUVDate* self, NUVDate* result) {
        return NUVDateAddDays(err, self, days, result);
    });
}

Date Date::lastDay() const {
    return DateAccess::derive(*this, [&](NUVError* err, const NUVDate* self, NUVDate* result) {
        return NUVDateLastDay(err, self, result);
    });
}

Date Date::nextDay(const std::string& dayName) const {
    return DateAccess::derive(*this, [&](NUVError* err, const NUVDate* self, NUVDate* result) {
        return NUVDateNextDay(err, self, dt::textOrNull(dayName), static_cast<ub4>(dayName.size()),
                              result);
    });
}

Date Date::nextDay(const UString& dayName) const {
    return DateAccess::derive(*this, [&](NUVError* err, const NUVDate* self, NUVDate* result) {
        // The name goes over as UTF-16 with its length in bytes: six letters count as 12.
        return NUVDateNextDay(err, self, reinterpret_cast<const ntext*>(dayName.data()),
                              static_cast<ub4>(dayName.size() * 2), result);
    });
}

// The result is this date minus other, so it is negative when other is later. The environment of
// this date alone is used.
IntervalDS Date::daysBetween(const Date& other) const {
    if (null_ || other.null_) dt::raise(errnum::kDateNull);
    NUVEnv* envh = dt::envhOf(needEnv(env_));
    void* ctx = NUVPGetDateContext(envh);
    // Each pair receives a day number and the seconds within that day. The total is formed in 64
    // bits because 25000 days are already 2160000000 seconds, more than a 32-bit int holds.
    sb4 a[2] = {0, 0};
    sb4 b[2] = {0, 0};
    const NUVDate x = cDate(), y = other.cDate();
    ldxdtd(ctx, &x, a);
    ldxdtd(ctx, &y, b);
    // One total of seconds, split with one sign: days and time of day of
    // opposite signs would be no interval at all.
    std::int64_t total = (static_cast<std::int64_t>(a[0]) - b[0]) * 86400 +
                         (static_cast<std::int64_t>(a[1]) - b[1]);
    // Division truncates toward zero, so quotient and remainder never differ in sign. A day
    // difference of -1 with +3600 seconds totals -82800, which gives 0 days and -23 hours.
    const int days = static_cast<int>(total / 86400);
    const int s = static_cast<int>(total % 86400);
    // The parts keep the sign of s: -3725 gives -1 hour, -62 + 60 = -2 minutes and -3725 + 3720 =
    // -5 seconds.
    const int hours = s / 3600;
    const int minutes = s / 60 - hours * 60;
    const int seconds = s - (s / 60) * 60;
    void* d = nullptr;
    ErrorCheckEnv(NUVDescriptorAlloc(envh, &d, NUV_DTYPE_INTERVAL_DS, 0, nullptr), envh);
    auto* iv = static_cast<NUVInterval*>(d);
    // A failed build frees the descriptor before the error leaves.
    void* rec = NUVPGetLdiIntervalFromKpd(iv);
    int status = rec ? LdiInterConstruct(rec, 0, 0, days, hours, minutes, seconds, 0, 0, 0, NUV_LDI_KIND_DS)
                     : errnum::kInvalidHandle;
    // Runs only on a record that was built, so an earlier error keeps its own number.
    if (status == 0 && LdiInterCheck(rec, dt::kIntervalCheckDigits, NUV_LDI_KIND_DS) != 0) status = NUV_ERR_INTERVAL_OUT_OF_RANGE;
    if (status != 0) {
        NUVDescriptorFree(iv, NUV_DTYPE_INTERVAL_DS);
        dt::raise(status);
    }
    // On success the descriptor goes on with the interval and is not freed here.
    return detail::ValueAccess::interval<IntervalDS>(envh, iv, false);
}

// seconds is both input and output, so it is reduced last, after the other two have read the full
// count: 3725 becomes 1 hour, 2 minutes and 5 seconds.
void Date::constructHourAndMinute(int& seconds, int& hours, int& minutes) const {
    hours = seconds / 3600;
    minutes = (seconds / 60) % 60;
    seconds = seconds % 60;
}

Date Date::getSystemDate(const Environment* env) {
    if (!env) dt::raise(errnum::kNoEnvironment);
    NUVError* err = dt::errOf(env);
    NUVDate result{};
    ErrorCheck(NUVDateSysDate(err, &result), err);
    return Date(env, result);
}


bool operator==(const Date& a, const Date& b) {
    int r = DateAccess::compare(a, b);
    return r != -2 && r == 0;
}
// True when either side is null, even for two nulls, where == gives false.
bool operator!=(const Date& a, const Date& b) {
    int r = DateAccess::compare(a, b);
    return r == -2 || r != 0;
}
// The null code -2 is itself below zero and must be excluded, or a null would count as earlier.
bool operator<(const Date& a, const Date& b) {
    int r = DateAccess::compare(a, b);
    return r != -2 && r < 0;
}
bool operator<=(const Date& a, const Date& b) {
    int r = DateAccess::compare(a, b);
    return r != -2 && r <= 0;
}
bool operator>(const Date& a, const Date& b) {
    int r = DateAccess::compare(a, b);
    return r != -2 && r > 0;
}
bool operator>=(const Date& a, const Date& b) {
    int r = DateAccess::compare(a, b);
    return r != -2 && r >= 0;
}

// Does not return: do_setFields relies on the throw to stop at the first bad field. ldxend gets
// the context before the exception leaves.
void DateErrorCheck(void* ctx, int code) {
    ldxend(ctx);
    throw SQLExceptionCreate(code);
}

}  // namespace kestiv::vesk
