// number.h - Number, the value class of the database's decimal numbers.
//
// A Number holds the client's 22-byte C number and a null flag; arithmetic,
// functions, comparisons and conversions are done by the client's core
// number routines.  A Number owns no heap memory and keeps no environment:
// the text conversions take one as an argument.
#pragma once

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ustring.h>

#include <string>

struct NUVNumber;
struct lxhnd;
struct lxglo;

namespace kestiv::vesk {

class Environment;
namespace detail {
struct ValueAccess;
}

class KESVESK_API Number {
public:
    // A null number.
    Number();
    Number(const Number& other);
    Number& operator=(const Number& other);
    ~Number();

    Number(long double value);   // narrowed to double
    Number(double value);
    Number(float value);
    Number(long value);
    Number(int value);
    Number(short value);
    Number(char value);
    Number(signed char value);
    Number(unsigned long value);
    Number(unsigned int value);
    Number(unsigned short value);
    Number(unsigned char value);

    operator long() const;
    operator int() const;
    operator short() const;
    operator char() const;
    operator signed char() const;
    operator unsigned long() const;
    operator unsigned int() const;
    operator unsigned short() const;
    operator unsigned char() const;
    operator long double() const;
    operator double() const;
    operator float() const;

    bool isNull() const;
    // Sets the null flag; the value bytes are kept.
    void setNull();

    // The bare value bytes (1 to 21); a null number gives a null Bytes.
    Bytes toBytes() const;
    // The inverse of toBytes; a null Bytes makes the number null.  A byte
    // form of 0 or more than 21 bytes is refused with 22060.
    void fromBytes(const Bytes& bytes);

    std::string toText(const Environment* env, const std::string& fmt,
                       const std::string& nlsParam = "") const;
    UString toText(const Environment* env, const UString& fmt, const UString& nlsParam) const;
    void fromText(const Environment* env, const std::string& number, const std::string& fmt,
                  const std::string& nlsParam = "");
    void fromText(const Environment* env, const UString& number, const UString& fmt,
                  const UString& nlsParam);

    const Number abs() const;
    const Number shift(int n) const;
    const Number intPower(int n) const;
    const Number trunc(int n) const;
    const Number round(int n) const;
    const Number prec(int n) const;
    const Number ceil() const;
    const Number floor() const;
    const Number squareroot() const;
    const Number sin() const;
    const Number cos() const;
    const Number tan() const;
    const Number hypSin() const;
    const Number hypCos() const;
    const Number hypTan() const;
    const Number arcSin() const;
    const Number arcCos() const;
    const Number arcTan() const;
    const Number arcTan2(const Number& x) const;
    const Number power(const Number& x) const;
    const Number exp() const;
    const Number ln() const;
    const Number log(const Number& base) const;
    int sign() const;

    const Number operator-();
    Number& operator++();
    const Number operator++(int);
    Number& operator--();
    const Number operator--(int);
    Number& operator+=(const Number& other);
    Number& operator-=(const Number& other);
    Number& operator*=(const Number& other);
    Number& operator/=(const Number& other);
    Number& operator%=(const Number& other);

    friend KESVESK_API Number operator+(const Number& a, const Number& b);
    friend KESVESK_API Number operator-(const Number& a, const Number& b);
    friend KESVESK_API Number operator*(const Number& a, const Number& b);
    friend KESVESK_API Number operator/(const Number& a, const Number& b);
    friend KESVESK_API Number operator%(const Number& a, const Number& b);
    friend KESVESK_API bool operator==(const Number& a, const Number& b);
    friend KESVESK_API bool operator!=(const Number& a, const Number& b);
    friend KESVESK_API bool operator<(const Number& a, const Number& b);
    friend KESVESK_API bool operator<=(const Number& a, const Number& b);
    friend KESVESK_API bool operator>(const Number& a, const Number& b);
    friend KESVESK_API bool operator>=(const Number& a, const Number& b);

private:
    // A copy of a C number in the prefixed form; not null.
    Number(const NUVNumber& source);

    void checkNull() const;
    unsigned char* raw() { return number_; }
    const unsigned char* raw() const { return number_; }

    friend struct detail::ValueAccess;

    unsigned char number_[22];   // the C number: length byte, value bytes
    bool isNull_;
};

// Maps a status of the core number routines: -1 throws 22060, 1 throws
// 22053, 2 throws 22054, 3 throws 22057; any other value passes.
KESVESK_API void lnxErrorCheck(int status);

// Applies an NLS parameter text to a copy of a language handle: an empty or
// absent text returns lang unchanged; otherwise the handle is copied into
// fill, the text (UTF-16 units when utf16 is set, converted first) applied
// to the copy, and fill returned.  A rejected text throws 22064.
KESVESK_API lxhnd* setNLSparams(lxhnd* lang, unsigned char* text, unsigned length, lxglo* global,
                                lxhnd* fill, bool utf16);

}  // namespace kestiv::vesk
