// numcore.h - the decimal number form of the client and exact arithmetic on
// its base-100 digits.
//
// A number travels as a length byte and up to 21 value bytes.  A finite
// non-zero value is ±m × 100^e with m = d1.d2…dn in base 100
// (1 ≤ d1 ≤ 99, dn ≠ 0, n ≤ 20) and e in -64..62:
//   positive: exponent byte 0xC1 + e, then each digit as d + 1;
//   negative: exponent byte 0x3E − e, each digit as 101 − d, then the
//             terminator 0x66 when n < 20.
// Zero is 0x80, negative infinity 0x00 and positive infinity 0xFF 0x65.
// The form is canonical, so the byte order under memcmp is the numeric
// order.  Every result is rounded half away from zero to 20 base-100
// digits; magnitudes from 100^63 up become infinities, and those below
// 100^-64 become zero.
#pragma once

#include <nuv/nuv_types.h>

#include <string>

namespace nuv::num {

constexpr int kDigits = 20;      // base-100 digits of the mantissa
constexpr int kMaxExp = 62;
constexpr int kMinExp = -64;
constexpr int kMaxBytes = 21;    // value bytes after the length byte

enum class Kind : ub1 { Zero, Finite, PosInf, NegInf };

struct Value {
    Kind kind = Kind::Zero;
    bool neg = false;
    int exp = 0;              // base-100 exponent of d[0]
    int n = 0;                // digits in use (1..20 when finite)
    ub1 d[kDigits];           // d[0..n) significant; when finite, the rest zero

    bool finite() const { return kind == Kind::Finite; }
    bool zero() const { return kind == Kind::Zero; }
    bool inf() const { return kind == Kind::PosInf || kind == Kind::NegInf; }
    static Value posInf() { Value v; v.kind = Kind::PosInf; return v; }
    static Value negInf() { Value v; v.kind = Kind::NegInf; v.neg = true; return v; }
    static Value infOf(bool negative) { return negative ? negInf() : posInf(); }
};

// Reads (bytes, len): len 0 means the prefixed form.  A malformed value
// decodes as positive infinity and the result is false.
bool decode(const ub1* bytes, ub4 len, Value& v);
// Writes v: lenp null means the prefixed form, otherwise the bare bytes and
// their count in *lenp.
void encode(const Value& v, ub1* out, ub4* lenp);
// The value bytes of v (bare form) into out[21]; returns their count.
int encodeBare(const Value& v, ub1* out);

// Builds a value from base-100 digits d[0..n) whose first digit has the
// exponent exp; leading zeros are skipped, the result is rounded half away
// from zero to 20 digits and checked against the range.  d is scratch.
Value fromDigits(bool neg, int exp, ub1* d, int n);
// The same from decimal digits (values 0..9) whose first digit has the
// decimal exponent e10.
Value fromDecimal(bool neg, int e10, const ub1* dd, int n);

// Decimal digits of a finite value: writes up to 40 digits into dd and
// returns their count; *e10 receives the decimal exponent of dd[0].
int toDecimal(const Value& v, ub1* dd, int* e10);

Value neg(const Value& a);
Value abs(const Value& a);
Value add(const Value& a, const Value& b);
Value sub(const Value& a, const Value& b);
Value mul(const Value& a, const Value& b);
// a * b of two prefixed numbers into r (prefixed): false, with r untouched,
// unless both are finite and non-zero; the caller then takes mul.  The
// result is the one mul gives.
bool mulPrefixed(const ub1* a, const ub1* b, ub1* r);
Value div(const Value& a, const Value& b);
Value mod(const Value& a, const Value& b);
int sign(const Value& a);
// Three-way comparison of magnitudes and of signed values.
int cmpMag(const Value& a, const Value& b);
int cmp(const Value& a, const Value& b);

// Decimal-place operations (places < 0 work left of the point).
Value trunc(const Value& a, int places);
Value round(const Value& a, int places);
Value roundSignificant(const Value& a, int digits);
Value floorCeil(const Value& a, bool ceiling);
Value shift(const Value& a, int places);
bool isInteger(const Value& a);

// Value from a native integer magnitude.
Value fromUnsigned(unsigned long long mag, bool negative);

// Exact decimal text of a finite value in plain notation ("-12.5", ".5",
// "0"); point is the decimal character(s).
std::string plainText(const Value& v, const std::string& point = ".");
// Scientific digits text "d.ddd" and exponent for MPFR and the formats.
std::string mpfrText(const Value& v);   // "[-]ddddd@e" style for mpfr_set_str

}  // namespace nuv::num
