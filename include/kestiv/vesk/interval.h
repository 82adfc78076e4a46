// interval.h - the database's two interval types: day to second
// (IntervalDS) and year to month (IntervalYM).
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ustring.h>

#include <cstdint>
#include <string>

struct NUVEnv;
struct NUVDateTime;
struct NUVInterval;

namespace kestiv::vesk {

namespace detail {
struct ValueAccess;
}

class Environment;
class Number;

// A day-to-second interval.  A value owns one client interval descriptor
// (type 63); fields, text, arithmetic and comparison work on the client's
// record behind it.  The default value is null.
class KESVESK_API IntervalDS {
public:
    IntervalDS();
    IntervalDS(const Environment* env, int day, int hour, int minute, int second, int fs);
    IntervalDS(const IntervalDS& other);
    IntervalDS& operator=(const IntervalDS& other);
    ~IntervalDS();

    bool isNull() const;
    void setNull();

    int getDay() const;
    int getHour() const;
    int getMinute() const;
    int getSecond() const;
    int getFracSec() const;
    void set(int day, int hour, int minute, int second, int fs);

    void fromText(const std::string& text, const std::string& nlsParam,
                  const Environment* env = nullptr);
    void fromUText(const UString& text, const Environment* env = nullptr);
    std::string toText(unsigned int lfprec, unsigned int fsprec, const std::string& nlsParam) const;
    UString toUText(unsigned int lfprec, unsigned int fsprec) const;

    IntervalDS& operator+=(const IntervalDS& other);
    IntervalDS& operator-=(const IntervalDS& other);
    IntervalDS& operator*=(const Number& factor);
    IntervalDS& operator/=(const Number& divisor);

private:
    IntervalDS(NUVEnv* envhp, NUVInterval* iv, bool copy);
    void allocateDataMembers(NUVEnv* envhp);

    friend struct detail::ValueAccess;

    NUVInterval* descriptor_;
    NUVEnv* envh_;
    std::uint32_t reserved_;
};

// A year-to-month interval (descriptor type 62).
class KESVESK_API IntervalYM {
public:
    IntervalYM();
    IntervalYM(const Environment* env, int year, int month);
    IntervalYM(const IntervalYM& other);
    IntervalYM& operator=(const IntervalYM& other);
    ~IntervalYM();

    bool isNull() const;
    void setNull();

    int getYear() const;
    int getMonth() const;
    void set(int year, int month);

    void fromText(const std::string& text, const std::string& nlsParam,
                  const Environment* env = nullptr);
    void fromUText(const UString& text, const Environment* env = nullptr);
    std::string toText(unsigned int lfprec, const std::string& nlsParam) const;
    UString toUText(unsigned int lfprec) const;

    IntervalYM& operator+=(const IntervalYM& other);
    IntervalYM& operator-=(const IntervalYM& other);
    IntervalYM& operator*=(const Number& factor);
    IntervalYM& operator/=(const Number& divisor);

private:
    IntervalYM(NUVEnv* envhp, NUVInterval* iv, bool copy);
    void allocateDataMembers(NUVEnv* envhp);

    friend struct detail::ValueAccess;

    NUVInterval* descriptor_;
    NUVEnv* envh_;
    std::uint32_t reserved_;
};

KESVESK_API const IntervalDS operator+(const IntervalDS& a, const IntervalDS& b);
KESVESK_API const IntervalDS operator-(const IntervalDS& a, const IntervalDS& b);
KESVESK_API const IntervalDS operator*(const IntervalDS& a, const Number& factor);
KESVESK_API const IntervalDS operator/(const IntervalDS& a, const Number& divisor);
KESVESK_API bool operator==(const IntervalDS& a, const IntervalDS& b);
KESVESK_API bool operator!=(const IntervalDS& a, const IntervalDS& b);
KESVESK_API bool operator<(const IntervalDS& a, const IntervalDS& b);
KESVESK_API bool operator<=(const IntervalDS& a, const IntervalDS& b);
KESVESK_API bool operator>(const IntervalDS& a, const IntervalDS& b);
KESVESK_API bool operator>=(const IntervalDS& a, const IntervalDS& b);

KESVESK_API const IntervalYM operator+(const IntervalYM& a, const IntervalYM& b);
KESVESK_API const IntervalYM operator-(const IntervalYM& a, const IntervalYM& b);
KESVESK_API const IntervalYM operator*(const IntervalYM& a, const Number& factor);
KESVESK_API const IntervalYM operator/(const IntervalYM& a, const Number& divisor);
KESVESK_API bool operator==(const IntervalYM& a, const IntervalYM& b);
KESVESK_API bool operator!=(const IntervalYM& a, const IntervalYM& b);
KESVESK_API bool operator<(const IntervalYM& a, const IntervalYM& b);
KESVESK_API bool operator<=(const IntervalYM& a, const IntervalYM& b);
KESVESK_API bool operator>(const IntervalYM& a, const IntervalYM& b);
KESVESK_API bool operator>=(const IntervalYM& a, const IntervalYM& b);

}  // namespace kestiv::vesk
