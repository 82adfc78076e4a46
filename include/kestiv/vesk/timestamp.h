// timestamp.h - the database's timestamp with time zone.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ustring.h>

#include <cstdint>
#include <string>

// Declares a value class around a client date-time descriptor, giving callers field access, text
// conversion, interval arithmetic and comparison. A value starts from date, time and zone fields,
// from another value, or as null to be filled later, for example by fromText. The setters and
// fromText change the object in place, while the arithmetic methods are const and return new
// values. The client structures and interval classes are only named here, so the header needs none
// of their definitions.
struct NUVEnv;
struct NUVDateTime;
struct NUVInterval;

namespace kestiv::vesk {

namespace detail {
// Must be declared before the class, because a friend declaration with a qualified name cannot
// introduce a new type.
struct ValueAccess;
}

class Environment;
class IntervalDS;
class IntervalYM;

// A timestamp value owns one client date-time descriptor (type 69) and
// remembers its environment.  The zone is given as hour and minute or as
// text (an offset or a region name).  The default value is null.
class KESVESK_API Timestamp {
public:
    Timestamp();
    Timestamp(const Environment* env, int year, unsigned int month, unsigned int day,
              unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs,
              int tzhour, int tzminute);
    // A plain literal such as "+02:00" selects this overload, and u"+02:00" the UTF-16 one.
    Timestamp(const Environment* env, int year, unsigned int month, unsigned int day,
              unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs,
              const std::string& timezone);
    Timestamp(const Environment* env, int year, unsigned int month, unsigned int day,
              unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs,
              const UString& timezone);
    // An implicit copy would duplicate only the pointer, leaving two objects owning one
    // descriptor. Declaring the copy operations also suppresses implicit moves, so std::move on a
    // Timestamp still copies.
    Timestamp(const Timestamp& other);
    Timestamp& operator=(const Timestamp& other);
    ~Timestamp();

    bool isNull() const;
    void setNull();

    void getDate(int& year, unsigned int& month, unsigned int& day) const;
    void getTime(unsigned int& hour, unsigned int& minute, unsigned int& second,
                 unsigned int& fs) const;
    void getTimeZoneOffset(int& hour, int& minute) const;
    void setDate(int year, unsigned int month, unsigned int day);
    void setTime(unsigned int hour, unsigned int minute, unsigned int second, unsigned int fs);
    void setTimeZoneOffset(int hour, int minute);

    // The optional environment lets a caller supply one for a value that was default-constructed
    // without it.
    void fromText(const std::string& text, const std::string& fmt, const std::string& nlsParam,
                  const Environment* env = nullptr);
    void fromText(const UString& text, const UString& fmt, const UString& nlsParam,
                  const Environment* env = nullptr);
    std::string toText(const std::string& fmt, unsigned int fsprec,
                       const std::string& nlsParam) const;
    UString toText(const UString& fmt, unsigned int fsprec, const UString& nlsParam) const;

    // This timestamp minus other.
    const IntervalDS subDS(const Timestamp& other) const;
    // Returned by value while still incomplete here, so code that calls this must include
    // interval.h.
    const IntervalYM subYM(const Timestamp& other) const;
    const Timestamp intervalAdd(const IntervalDS& interval) const;
    const Timestamp intervalAdd(const IntervalYM& interval) const;
    const Timestamp intervalSub(const IntervalDS& interval) const;
    const Timestamp intervalSub(const IntervalYM& interval) const;

private:
    Timestamp(Environment* env, NUVDateTime* dt, bool copy);
    void allocateDataMembers(Environment* env);
    // The untyped zone pointer can carry either text width. Client lengths count bytes, so
    // u"+02:00" is 6 units but 12 bytes.
    void do_TimestampConstruct(const Environment* env, int year, unsigned int month,
                               unsigned int day, unsigned int hour, unsigned int minute,
                               unsigned int second, unsigned int fs, void* tz, int tzlen);
    // No buffer size is passed, so the caller must provide enough room.
    void getTZString(unsigned char* buf, int hour, int minute) const;

    friend KESVESK_API bool operator==(const Timestamp& a, const Timestamp& b);
    friend KESVESK_API bool operator!=(const Timestamp& a, const Timestamp& b);
    friend KESVESK_API bool operator<(const Timestamp& a, const Timestamp& b);
    friend KESVESK_API bool operator<=(const Timestamp& a, const Timestamp& b);
    friend KESVESK_API bool operator>(const Timestamp& a, const Timestamp& b);
    friend KESVESK_API bool operator>=(const Timestamp& a, const Timestamp& b);
    friend struct detail::ValueAccess;

    NUVDateTime* descriptor_;
    Environment* env_;
    // Counts towards the object's size: with 8-byte pointers, 8 + 8 + 4 pads to 24 bytes, and
    // removing it would give 16, breaking binaries built against the old layout.
    std::uint32_t reserved_;
};

// Repeated at namespace scope because friend declarations alone are visible only to
// argument-dependent lookup.
KESVESK_API bool operator==(const Timestamp& a, const Timestamp& b);
KESVESK_API bool operator!=(const Timestamp& a, const Timestamp& b);
KESVESK_API bool operator<(const Timestamp& a, const Timestamp& b);
KESVESK_API bool operator<=(const Timestamp& a, const Timestamp& b);
KESVESK_API bool operator>(const Timestamp& a, const Timestamp& b);
KESVESK_API bool operator>=(const Timestamp& a, const Timestamp& b);

}  // namespace kestiv::vesk
