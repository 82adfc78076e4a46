// date.h - the database's date: a calendar date and a time of day to the
// second, without time zone.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ustring.h>

#include <string>

struct NUVDate;

namespace kestiv::vesk {

namespace detail {
struct ValueAccess;
}

class Bytes;
class Environment;
class IntervalDS;

// A date value: the client's 8-byte date, the environment whose handles its
// operations use, and a null flag.  Fields are checked as they are set
// (year -4713 to 9999 and not 0, month, day 1 to 31, hour, minute, second);
// arithmetic, text and comparison go to the client.
class KESVESK_API Date {
public:
    // Null, without environment.
    Date();
    Date(const Environment* env, int year, unsigned int month, unsigned int day,
         unsigned int hour, unsigned int minute, unsigned int second);
    Date(const Date& other);
    Date& operator=(const Date& other);
    ~Date();

    void setDate(int year, unsigned int month, unsigned int day, unsigned int hour,
                 unsigned int minute, unsigned int second);
    void getDate(int& year, unsigned int& month, unsigned int& day, unsigned int& hour,
                 unsigned int& minute, unsigned int& second) const;
    bool isNull() const;
    void setNull();

    // The 7-byte form of the client.
    Bytes toBytes() const;
    void fromBytes(const Bytes& bytes, const Environment* env = nullptr);

    std::string toText(const std::string& fmt, const std::string& nlsParam) const;
    UString toText(const UString& fmt, const UString& nlsParam) const;
    void fromText(const std::string& text, const std::string& fmt, const std::string& nlsParam,
                  const Environment* env = nullptr);
    void fromText(const UString& text, const UString& fmt, const UString& nlsParam,
                  const Environment* env = nullptr);

    Date toZone(const std::string& zone1, const std::string& zone2) const;
    Date addMonths(int months) const;
    Date addDays(int days) const;
    Date lastDay() const;
    Date nextDay(const std::string& dayName) const;
    Date nextDay(const UString& dayName) const;
    // This date minus other, as days, hours, minutes and seconds.
    IntervalDS daysBetween(const Date& other) const;

    static Date getSystemDate(const Environment* env);

    friend KESVESK_API bool operator==(const Date& a, const Date& b);
    friend KESVESK_API bool operator!=(const Date& a, const Date& b);
    friend KESVESK_API bool operator<(const Date& a, const Date& b);
    friend KESVESK_API bool operator<=(const Date& a, const Date& b);
    friend KESVESK_API bool operator>(const Date& a, const Date& b);
    friend KESVESK_API bool operator>=(const Date& a, const Date& b);

private:
    // Built by the library from a C date, without checks.
    Date(const Environment* env, const NUVDate& date);
    // The C date, read and written whole (the library's own code reads it
    // directly through these).
    NUVDate cDate() const;
    void setCDate(const NUVDate& date);
    void constructHourAndMinute(int& seconds, int& hours, int& minutes) const;

    void do_setFields(int year, unsigned int month, unsigned int day, unsigned int hour,
                      unsigned int minute, unsigned int second, bool testYearZero);
    void do_settleEnvironment(const Environment* env);
    Date do_result(const NUVDate& date) const;

    friend struct detail::ValueAccess;

    alignas(2) unsigned char date_[8];   // the client's 8-byte date (NUVDate)
    const Environment* env_;
    bool null_;
};

KESVESK_API bool operator==(const Date& a, const Date& b);
KESVESK_API bool operator!=(const Date& a, const Date& b);
KESVESK_API bool operator<(const Date& a, const Date& b);
KESVESK_API bool operator<=(const Date& a, const Date& b);
KESVESK_API bool operator>(const Date& a, const Date& b);
KESVESK_API bool operator>=(const Date& a, const Date& b);

// Ends the date context's work and throws the date error code.
[[noreturn]] KESVESK_API void DateErrorCheck(void* ctx, int code);

}  // namespace kestiv::vesk
