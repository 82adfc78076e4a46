// values.cpp - conversions between the value forms of the statement engine.
#include "sql/values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

namespace nuv::sql {
namespace {

// Converts SQL values between text, native integers, doubles and dates, and byte forms, most of
// which sort with memcmp. A number's byte form is one exponent byte followed by base-100 digits.
// Text reaches it through fastDecimal when it is short and plain, otherwise through parseDecimal,
// fromDec and encode, while integers go straight to encodeMagnitude. The way back starts in
// decode, which numberToText, numberToInt and numberToDouble share. The functions keep no state
// between calls and write into buffers the caller owns, so the caller must provide the room: up to
// 21 bytes for a number, 7 for a date and 13 for a row id.
constexpr int kMaxDigits = 20;   // base-100 digits of a number
constexpr int kMaxExp = 62;
constexpr int kMinExp = -64;

// Encodes sign, base-100 digits (1..20, first non-zero, canonical) and the
// exponent of the first digit.
std::size_t encode(bool neg, const int* d, int n, int e, ub1* out) {
    // Positive infinity is FF 65. The largest finite exponent also gives FF, but a stored digit is
    // at most 0x64, so infinity sorts above every finite number. Negative infinity is a lone 00, a
    // prefix of the lowest finite numbers, and so sorts below them by length.
    if (e > kMaxExp) {  // overflow: the infinity of the sign
        if (neg) { out[0] = 0x00; return 1; }
        out[0] = 0xFF; out[1] = 0x65; return 2;
    }
    // A magnitude too small for the exponent range becomes zero and loses its sign. The byte 80
    // lies between the first bytes of negatives (00 to 7E) and positives (81 to FF).
    if (e < kMinExp || n == 0) { out[0] = 0x80; return 1; }
    std::size_t k = 0;
    if (!neg) {
        out[k++] = static_cast<ub1>(0xC1 + e);
        for (int i = 0; i < n; ++i) out[k++] = static_cast<ub1>(d[i] + 1);
    } else {
        // Negative numbers count the exponent and the digits downwards, so that a larger magnitude
        // gives smaller bytes.
        out[k++] = static_cast<ub1>(0x3E - e);
        for (int i = 0; i < n; ++i) out[k++] = static_cast<ub1>(101 - d[i]);
        // The terminator 0x66 is greater than any stored digit (2 to 101), which puts a shorter
        // negative after a longer one: -1 is 3E 64 66 and -1.01 is 3E 64 64 66, so -1 sorts
        // higher. With all 20 digits present it is left out, which keeps the length at 21 bytes.
        if (n < kMaxDigits) out[k++] = 0x66;
    }
    return k;
}

// Decodes bare bytes; kind 0 finite (incl. zero), 1 +inf, -1 -inf.
struct Decoded {
    int kind = 0;
    bool neg = false;
    int n = 0;       // digit count (0 = zero)
    int e = 0;
    int d[kMaxDigits + 1] = {};
};

// Undoes encode and returns false for an empty or overlong input or a digit outside 0 to 99; *out
// may then be partly filled. Trailing zero digits are dropped, and numberToInt relies on that when
// it compares the digit count with the exponent.
bool decode(const ub1* b, std::size_t len, Decoded* out) {
    *out = Decoded{};
    if (len == 0 || len > kNumberBare) return false;
    // The one-byte and two-byte special forms must be tested before the sign branch, because their
    // first bytes would otherwise be read as exponents.
    if (len == 1 && b[0] == 0x80) return true;
    if (len == 1 && b[0] == 0x00) { out->kind = -1; return true; }
    if (len == 2 && b[0] == 0xFF && b[1] == 0x65) { out->kind = 1; return true; }
    if (b[0] & 0x80) {
        out->e = static_cast<int>(b[0]) - 0xC1;
        for (std::size_t i = 1; i < len && out->n < kMaxDigits; ++i) {
            int v = static_cast<int>(b[i]) - 1;
            if (v < 0 || v > 99) return false;
            out->d[out->n++] = v;
        }
    } else {
        out->neg = true;
        out->e = 0x3E - static_cast<int>(b[0]);
        for (std::size_t i = 1; i < len && out->n < kMaxDigits; ++i) {
            // The terminator ends the digits of a negative number; as a digit it would come out as
            // -1 and be rejected.
            if (b[i] == 0x66) break;
            int v = 101 - static_cast<int>(b[i]);
            if (v < 0 || v > 99) return false;
            out->d[out->n++] = v;
        }
    }
    while (out->n > 0 && out->d[out->n - 1] == 0) --out->n;
    return true;
}

// Sign, significant decimal digits and the power of ten of the first one,
// from text.  Only the first kKeep digits are kept: the rounding to 20
// base-100 digits never looks further (half away from zero needs the next
// digit pair only).
constexpr int kKeep = 46;

// The value is digits[0].digits[1]digits[2]... times ten to the power p; only the first n entries
// of digits are set. When inf is not zero, it alone decides the value.
struct DecText {
    bool neg = false;
    char digits[kKeep];
    int n = 0;            // kept digits, no leading zeros; 0 = zero
    long p = 0;           // power of ten of digits[0]
    int inf = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Accepts blanks around the number, either sign, a point with digits on at least one side, and an
// exponent. Returns false if anything else is left over. The infinity spellings are matched
// exactly, including case.
bool parseDecimal(std::string_view t, DecText* out) {
    out->neg = false;
    out->n = 0;
    out->p = 0;
    out->inf = 0;
    std::size_t i = 0, n = t.size();
    while (i < n && isBlank(t[i])) ++i;
    while (n > i && isBlank(t[n - 1])) --n;
    if (i < n && (t[i] == '+' || t[i] == '-')) { out->neg = t[i] == '-'; ++i; }
    std::string_view rest = t.substr(i, n - i);
    if (rest == "Infinity" || rest == "Inf" || rest == "inf") { out->inf = out->neg ? -1 : 1; return true; }
    long intDigits = 0;      // significant digits before the point
    long lead = 0;           // zeros after the point before the first significant digit
    bool any = false, seenPoint = false, started = false;
    for (; i < n; ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not stored, but those after the point are counted because they
            // move the first significant digit: "0.0012" has lead 2.
            if (!started && c == '0') {
                if (seenPoint) ++lead;
                continue;
            }
            started = true;
            // Digits beyond kKeep are dropped but still counted in intDigits, so the magnitude of
            // a very long integer stays right.
            if (out->n < kKeep) out->digits[out->n++] = c;
            if (!seenPoint) ++intDigits;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    long exp10 = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) { eneg = t[i] == '-'; ++i; }
        // An "e" with nothing after it, or with only a sign, is not a number.
        if (i >= n) return false;
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
            // The exponent stops growing once it has reached 100000, so a long digit string cannot
            // overflow it, while the value remains far outside the number range.
            if (exp10 < 100000) exp10 = exp10 * 10 + (t[i] - '0');
        }
        if (eneg) exp10 = -exp10;
    }
    if (i != n) return false;
    while (out->n > 0 && out->digits[out->n - 1] == '0') --out->n;
    // "-0" becomes plain zero; zero has a single form.
    if (out->n == 0) { out->neg = false; return true; }
    // "123.45" has three integer digits and gives p = 2; "0.0012" gives p = -3. Stripping trailing
    // zeros does not change p, which belongs to the first digit.
    out->p = (intDigits > 0 ? intDigits - 1 : -(lead + 1)) + exp10;
    return true;
}

// Pairs decimal digits into base-100 digits, rounds to 20 of them and hands the result to encode.
std::size_t fromDec(const DecText& dt, ub1* bare) {
    if (dt.inf > 0) { bare[0] = 0xFF; bare[1] = 0x65; return 2; }
    if (dt.inf < 0) { bare[0] = 0x00; return 1; }
    if (dt.n == 0) { bare[0] = 0x80; return 1; }
    long p = dt.p;
    // The remainder of a negative p is negative in C++, so it is brought to 0 or 1 first; the
    // division below then rounds down. For "0.5", p = -1 gives pm = 1 and e = -1, and the digit is
    // 50.
    long pm = ((p % 2) + 2) % 2;
    long e = (p - pm) / 2;  // floor(p / 2)
    char s[kKeep + 2];
    int len = 0;
    // An even p means that the first pair holds a single digit and needs a zero in front. "123.45"
    // becomes "012345", the pairs 01 23 45 with e = 1, stored as C2 02 18 2E.
    if (pm == 0) s[len++] = '0';
    for (int k = 0; k < dt.n; ++k) s[len++] = dt.digits[k];
    if (len % 2) s[len++] = '0';
    int d[kMaxDigits + 1];
    int n = 0;
    int pairs = len / 2;
    for (int k = 0; k < pairs && n < kMaxDigits; ++k) d[n++] = (s[2 * k] - '0') * 10 + (s[2 * k + 1] - '0');
    if (pairs > kMaxDigits) {
        int next = (s[2 * kMaxDigits] - '0') * 10 + (s[2 * kMaxDigits + 1] - '0');
        // The 21st pair decides the rounding, half away from zero. A carry turns each 99 to 0 and
        // moves left; if all 20 digits were 99, the number becomes a single 1 with the next higher
        // exponent, which can push it into infinity.
        if (next >= 50) {
            int k = n - 1;
            while (k >= 0) {
                if (++d[k] < 100) break;
                d[k] = 0;
                --k;
            }
            if (k < 0) {  // carried out of the first digit
                d[0] = 1;
                n = 1;
                ++e;
            }
        }
    }
    while (n > 0 && d[n - 1] == 0) --n;
    // The clamp makes the cast to int harmless and still leaves the exponent out of range, so
    // encode yields infinity or zero as before.
    if (e > 1000) e = 1000;
    if (e < -1000) e = -1000;
    return encode(dt.neg, d, n, static_cast<int>(e), bare);
}

}  // namespace

namespace {

// Writes the base-100 digits of u (k of them, u > 0) into bare[1..], most
// significant first, as digit + 1 (neg false) or 101 - digit, without the
// trailing zero digits.  Returns how many were written.
template <class W>
std::size_t writeDigits(W u, int k, bool neg, ub1* bare) {
    // Digits are written from the last place backwards, so the trailing zeros must be removed
    // first to know that place. With u = 0 the stripping loop would never end, hence the
    // precondition u > 0.
    int n = k;
    while (u % 100 == 0) { u /= 100; --n; }
    if (!neg)
        for (int j = n; j >= 1; --j) { bare[j] = static_cast<ub1>(u % 100 + 1); u /= 100; }
    else
        for (int j = n; j >= 1; --j) { bare[j] = static_cast<ub1>(101 - u % 100); u /= 100; }
    return static_cast<std::size_t>(n);
}

// The number u * 100^-shift (u > 0) of the sign neg: the base-100 digits of
// u, most significant first, without its trailing zero digits, and the
// exponent of the first.  u has at most 10 base-100 digits.
std::size_t encodeMagnitude(bool neg, ub8 u, int shift, ub1* bare) {
    // Counts the base-100 digits by comparison up to four; larger values start at five and gain
    // one for each further digit above 100^5.
    int k = u < 100 ? 1 : u < 10000 ? 2 : u < 1000000 ? 3 : u < 100000000 ? 4 : 5;
    if (k == 5)
        for (ub8 t = u / 10000000000ull; t; t /= 100) ++k;
    // For -123.45 the caller passes u = 12345 and shift = 1: k = 3 and e = 1, and the bytes are 3D
    // 64 4E 38 66.
    const int e = k - 1 - shift;
    if (e > kMaxExp || e < kMinExp) {
        int d[kMaxDigits];
        int n = 0;
        for (ub8 t = u; t; t /= 100) d[n++] = static_cast<int>(t % 100);
        std::reverse(d, d + n);
        while (n > 0 && d[n - 1] == 0) --n;
        return encode(neg, d, n, e, bare);
    }
    // The 32-bit division by 100 is the cheaper one.
    std::size_t n = u <= 0xFFFFFFFFu ? writeDigits(static_cast<ub4>(u), k, neg, bare)
                                     : writeDigits(u, k, neg, bare);
    if (!neg) {
        bare[0] = static_cast<ub1>(0xC1 + e);
        return n + 1;
    }
    bare[0] = static_cast<ub1>(0x3E - e);
    bare[n + 1] = 0x66;  // fewer than 20 digits: the terminator
    return n + 2;
}

}  // namespace

// Plain decimal text of at most 18 digits ("-123.45"): the digits as one
// integer and the count of fraction digits, then base-100 digits directly.
bool fastDecimal(std::string_view t, ub1* bare, std::size_t* len) {
    std::size_t n = t.size();
    // Nineteen characters bound the accumulator: even 19 nines fit in a ub8, so the loops below
    // need no overflow check.
    if (n == 0 || n > 19) return false;
    const char* p = t.data();
    const char* const end = p + n;
    const bool neg = *p == '-';
    if (neg) ++p;
    ub8 m = 0;
    const char* const first = p;
    while (p != end && static_cast<unsigned char>(*p - '0') <= 9) m = m * 10 + static_cast<ub8>(*p++ - '0');
    int digits = static_cast<int>(p - first);
    int frac = 0;
    if (p != end) {
        // False here means only that this path does not handle the text. A plus sign, blanks or an
        // exponent are left to parseDecimal, which also decides what is invalid.
        if (*p != '.') return false;
        const char* const point = ++p;
        while (p != end && static_cast<unsigned char>(*p - '0') <= 9) m = m * 10 + static_cast<ub8>(*p++ - '0');
        if (p != end) return false;
        frac = static_cast<int>(p - point);
        digits += frac;
    }
    if (digits == 0) return false;  // "." or "-"
    if (m == 0) {
        bare[0] = 0x80;
        *len = 1;
        return true;
    }
    // The fraction must fill whole base-100 digits: "1.5" becomes 150 with two fraction digits,
    // that is the digits 1 and 50 with shift 1.
    if (frac % 2) { m *= 10; ++frac; }  // a point in the text: at most 18 digits
    *len = encodeMagnitude(neg, m, frac / 2, bare);
    return true;
}

// Returns the number of bytes written, or 0 when the text is not a number; zero itself takes one
// byte, so the two cannot be confused.
std::size_t numberFromText(std::string_view text, ub1* bare) {
    std::size_t fast;
    if (fastDecimal(text, bare, &fast)) return fast;
    DecText dt;
    if (!parseDecimal(text, &dt)) return 0;
    return fromDec(dt, bare);
}

std::size_t numberFromInt(sb8 v, ub1* bare) {
    if (v == 0) { bare[0] = 0x80; return 1; }
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest sb8, whose magnitude 2^63 has no
    // positive sb8.
    ub8 u = neg ? (~static_cast<ub8>(v) + 1) : static_cast<ub8>(v);
    return encodeMagnitude(neg, u, 0, bare);
}

std::size_t numberFromDouble(double v, ub1* bare) {
    // The number form has no NaN, so NaN is stored as positive infinity.
    if (std::isnan(v) || (std::isinf(v) && v > 0)) { bare[0] = 0xFF; bare[1] = 0x65; return 2; }
    if (std::isinf(v)) { bare[0] = 0x00; return 1; }
    if (v == 0) { bare[0] = 0x80; return 1; }
    // Whole values take the exact integer path. The limit 9.0e18 lies below 2^63, so the cast
    // cannot overflow.
    if (v == std::floor(v) && std::fabs(v) < 9.0e18) return numberFromInt(static_cast<sb8>(v), bare);
    char buf[40];
    // Looks for the fewest digits, from 15 up, that read back as the same double, so 0.1 becomes
    // "0.1" and not its long binary expansion. Seventeen digits are enough for any double.
    for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return numberFromText(buf, bare);
}

// Writes plain decimal notation without an exponent, however long it gets. Bytes that decode
// rejects give an empty string.
std::string numberToText(const ub1* bare, std::size_t len) {
    Decoded dc;
    if (!decode(bare, len, &dc)) return {};
    if (dc.kind > 0) return "Infinity";
    if (dc.kind < 0) return "-Infinity";
    if (dc.n == 0) return "0";
    std::string t;
    t.reserve(2 * dc.n);
    for (int i = 0; i < dc.n; ++i) {
        t.push_back(static_cast<char>('0' + dc.d[i] / 10));
        t.push_back(static_cast<char>('0' + dc.d[i] % 10));
    }
    // point is the number of decimal digits before the decimal point. For C2 02 18 2E the digits
    // are "012345" and point is 4, so the parts are "0123" and "45" and the result is "123.45". A
    // negative point adds zeros in front: digit 5 with e = -2 gives "0.0005".
    long point = 2L * dc.e + 2;
    std::string ip, fp;
    if (point <= 0) {
        ip = "0";
        fp = std::string(static_cast<std::size_t>(-point), '0') + t;
    } else if (point >= static_cast<long>(t.size())) {
        ip = t + std::string(static_cast<std::size_t>(point) - t.size(), '0');
    } else {
        ip = t.substr(0, static_cast<std::size_t>(point));
        fp = t.substr(static_cast<std::size_t>(point));
    }
    std::size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    while (!fp.empty() && fp.back() == '0') fp.pop_back();
    std::string out = dc.neg ? "-" : "";
    out += ip;
    if (!fp.empty()) { out.push_back('.'); out += fp; }
    return out;
}

bool numberToInt(const ub1* bare, std::size_t len, sb8* out) {
    Decoded dc;
    if (!decode(bare, len, &dc) || dc.kind != 0) return false;
    if (dc.n == 0) { *out = 0; return true; }
    // Fails instead of rounding: a negative exponent, or more digits than e + 1, means there is a
    // fraction, and e above 9 exceeds 64 bits.
    if (dc.e < 0 || dc.e > 9 || dc.n > dc.e + 1) return false;
    // Ten base-100 digits reach almost 10^20, more than 64 bits hold, so the range is checked on a
    // 128-bit sum. Digits missing at the end count as zeros, and the negative side allows one more
    // than INT64_MAX.
    unsigned __int128 acc = 0;
    for (int i = 0; i <= dc.e; ++i) acc = acc * 100 + (i < dc.n ? dc.d[i] : 0);
    if (!dc.neg && acc > static_cast<unsigned __int128>(INT64_MAX)) return false;
    if (dc.neg && acc > static_cast<unsigned __int128>(INT64_MAX) + 1) return false;
    *out = dc.neg ? static_cast<sb8>(-static_cast<__int128>(acc)) : static_cast<sb8>(acc);
    return true;
}

double numberToDouble(const ub1* bare, std::size_t len) {
    sb8 i;
    // Integers below 2^53 in magnitude are exact as doubles and skip the detour through text.
    // Undecodable bytes give 0.
    if (numberToInt(bare, len, &i) && i > -(1LL << 53) && i < (1LL << 53)) return static_cast<double>(i);
    Decoded dc;
    if (!decode(bare, len, &dc)) return 0;
    if (dc.kind > 0) return HUGE_VAL;
    if (dc.kind < 0) return -HUGE_VAL;
    std::string t = numberToText(bare, len);
    return std::strtod(t.c_str(), nullptr);
}

// Brings different spellings to one text by going through the byte form: "1.50" gives "1.5", "1e3"
// gives "1000" and "-0" gives "0". *out is untouched when the text is not a number.
bool canonicalNumberText(std::string_view text, std::string* out) {
    ub1 b[kNumberBare + 1];
    std::size_t n = numberFromText(text, b);
    if (!n) return false;
    *out = numberToText(b, n);
    return true;
}

// Compares the byte forms, whose memcmp order is numeric order; when one is a prefix of the other,
// the shorter is the lower. Text that is not a number has length 0, so it sorts before every
// number and equals other such text.
int compareNumberText(std::string_view a, std::string_view b) {
    ub1 x[kNumberBare + 1], y[kNumberBare + 1];
    std::size_t nx = numberFromText(a, x), ny = numberFromText(b, y);
    std::size_t m = nx < ny ? nx : ny;
    int c = std::memcmp(x, y, m);
    if (c == 0) c = nx < ny ? -1 : (nx > ny ? 1 : 0);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- dates ------------------------------------------------------------

bool dateValid(const NUVDate& d) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // There is no year 0; -1 is followed by 1.
    if (d.year < -4712 || d.year > 9999 || d.year == 0) return false;
    if (d.month < 1 || d.month > 12) return false;
    int y = d.year;
    // 29 February is accepted in 2000 but not in 1900.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int dim = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < 1 || d.day > dim) return false;
    return d.hour < 24 && d.minute < 60 && d.second < 60;
}

std::string dateToText(const NUVDate& d) {
    char buf[40];
    // The width counts the minus sign, so negative years need five places to keep four digits: -44
    // is written as -0044.
    std::snprintf(buf, sizeof buf, d.year < 0 ? "%05d-%02u-%02u %02u:%02u:%02u" : "%04d-%02u-%02u %02u:%02u:%02u",
                  static_cast<int>(d.year), d.month, d.day, d.hour, d.minute, d.second);
    return buf;
}

// The time part is optional and defaults to midnight; *d is written only on success.
bool dateFromText(std::string_view text, NUVDate* d) {
    // YYYY-MM-DD[( |T)HH:MM[:SS[.fff]]]
    std::string s(text);
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, se = 0;
    int consumed = 0;
    const char* p = s.c_str();
    bool neg = false;
    // The sign is taken off first, so the year is read as plain digits and negated at the end.
    if (*p == '-') { neg = true; ++p; }
    if (std::sscanf(p, "%d-%d-%d%n", &y, &mo, &da, &consumed) != 3) return false;
    p += consumed;
    if (*p == ' ' || *p == 'T') {
        ++p;
        int c2 = 0;
        // When no hour and minute follow, p stays where it is: trailing blanks still pass, while
        // other text fails at the end-of-string check.
        if (std::sscanf(p, "%d:%d%n", &h, &mi, &c2) == 2) {
            p += c2;
            if (*p == ':') {
                ++p;
                int c3 = 0;
                if (std::sscanf(p, "%d%n", &se, &c3) != 1) return false;
                p += c3;
                // Fraction digits are skipped without rounding, so 10:00:00.999 keeps second 0.
                if (*p == '.') {
                    ++p;
                    while (*p >= '0' && *p <= '9') ++p;
                }
            }
        }
    }
    while (*p == ' ') ++p;
    if (*p) return false;
    NUVDate v{};
    v.year = static_cast<sb2>(neg ? -y : y);
    v.month = static_cast<ub1>(mo);
    v.day = static_cast<ub1>(da);
    v.hour = static_cast<ub1>(h);
    v.minute = static_cast<ub1>(mi);
    v.second = static_cast<ub1>(se);
    if (!dateValid(v)) return false;
    *d = v;
    return true;
}

void dateTo7(const NUVDate& d, ub1* o) {
    // The offset makes all valid years positive (-4712 becomes 288), and with the high byte first
    // the seven bytes sort by time. Year 2024 is stored as 7024, the bytes 1B 70.
    ub2 y = static_cast<ub2>(d.year + 5000);
    o[0] = static_cast<ub1>(y >> 8);
    o[1] = static_cast<ub1>(y);
    o[2] = d.month; o[3] = d.day; o[4] = d.hour; o[5] = d.minute; o[6] = d.second;
}

// Reads exactly seven bytes and does not check the fields; a caller that needs a real date has to
// call dateValid.
void dateFrom7(const ub1* i, NUVDate* d) {
    *d = NUVDate{};
    d->year = static_cast<sb2>(((i[0] << 8) | i[1]) - 5000);
    d->month = i[2]; d->day = i[3]; d->hour = i[4]; d->minute = i[5]; d->second = i[6];
}

// ---- binary float and double ---------------------------------------------

void sortableFloat(float f, ub1* o) {
    ub4 u;
    std::memcpy(&u, &f, 4);
    constexpr ub4 top = ub4{1} << 31;
    // Setting the top bit lifts positives above negatives, and inverting negatives reverses their
    // order, so memcmp gives numeric order: 1.0 becomes BF 80 00 00 and -1.0 becomes 40 7F FF FF.
    // The byte swap assumes a little-endian host.
    u = (u & top) ? ~u : (u | top);
    u = __builtin_bswap32(u);  // most significant byte first
    std::memcpy(o, &u, 4);
}

namespace {
// SQLite turns a NaN bound as a double into NULL, so bindDouble stores this text instead and
// storedDouble recognises it.
constexpr char kNaNText[] = "NaN";
}  // namespace

int bindDouble(sqlite3_stmt* st, int idx, double d) {
    // SQLITE_STATIC is valid because the array lives as long as the program; the length 3 leaves
    // out the terminating zero.
    if (std::isnan(d)) return sqlite3_bind_text(st, idx, kNaNText, 3, SQLITE_STATIC);
    return sqlite3_bind_double(st, idx, d);
}

bool storedDouble(sqlite3_value* v, double* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        *out = sqlite3_value_double(v);
        return true;
    case SQLITE_TEXT:
        // Only the exact NaN text counts as a double. Other text, NULL and blobs return false and
        // leave *out alone, with no attempt to convert them.
        if (sqlite3_value_bytes(v) == 3 &&
            std::memcmp(sqlite3_value_text(v), kNaNText, 3) == 0) {
            *out = std::nan("");
            return true;
        }
        return false;
    default:
        return false;
    }
}

void sortableDouble(double d, ub1* o) {
    ub8 u;
    std::memcpy(&u, &d, 8);
    constexpr ub8 top = ub8{1} << 63;
    // The same mapping as in sortableFloat, on 64 bits; doubleFromSortable undoes it and must
    // change together with it.
    u = (u & top) ? ~u : (u | top);
    u = __builtin_bswap64(u);  // most significant byte first
    std::memcpy(o, &u, 8);
}

float floatFromSortable(const ub1* in) {
    ub1 b[4];
    std::memcpy(b, in, 4);
    // A set top bit marks a value that was not negative, so only that bit is cleared; otherwise
    // all bits were inverted and are inverted back.
    if (b[0] & 0x80) b[0] &= 0x7F;
    else for (auto& x : b) x = static_cast<ub1>(~x);
    ub4 u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | b[i];
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

double doubleFromSortable(const ub1* in) {
    ub1 b[8];
    std::memcpy(b, in, 8);
    if (b[0] & 0x80) b[0] &= 0x7F;
    else for (auto& x : b) x = static_cast<ub1>(~x);
    ub8 u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | b[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// ---- row ids ------------------------------------------------------------

void rowidEncode(ub4 objectId, sb8 rowid, ub1* o) {
    // The layout is the byte 1, four bytes of object id and eight of row id, high bytes first. The
    // row id is shifted as unsigned, so negative ones keep their bits.
    o[0] = 1;
    for (int i = 0; i < 4; ++i) o[1 + i] = static_cast<ub1>(objectId >> (24 - 8 * i));
    ub8 r = static_cast<ub8>(rowid);
    for (int i = 0; i < 8; ++i) o[5 + i] = static_cast<ub1>(r >> (56 - 8 * i));
}

bool rowidDecode(const ub1* in, std::size_t len, ub4* objectId, sb8* rowid) {
    // The length is tested before any byte is read; on failure neither output is changed.
    if (len != kRowidBytes || in[0] != 1) return false;
    ub4 oid = 0;
    for (int i = 0; i < 4; ++i) oid = (oid << 8) | in[1 + i];
    ub8 r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | in[5 + i];
    *objectId = oid;
    *rowid = static_cast<sb8>(r);
    return true;
}

// ---- hex --------------------------------------------------------------

std::string toHex(const ub1* p, std::size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = kDigits[p[i] >> 4];
        s[2 * i + 1] = kDigits[p[i] & 15];
    }
    return s;
}

// Accepts both cases. On a bad digit it returns false and *out keeps the bytes decoded so far;
// empty input succeeds with an empty result.
bool fromHex(std::string_view hex, std::string* out) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out->clear();
    std::size_t i = 0;
    // With an odd count the first digit stands alone as the low half of a byte: "ABC" gives 0A BC.
    if (hex.size() % 2) {
        int v = val(hex[0]);
        if (v < 0) return false;
        out->push_back(static_cast<char>(v));
        i = 1;
    }
    for (; i < hex.size(); i += 2) {
        int a = val(hex[i]), b = val(hex[i + 1]);
        if (a < 0 || b < 0) return false;
        out->push_back(static_cast<char>(a * 16 + b));
    }
    return true;
}

ub4 tableObjectId(const char* table) {
    // FNV-1a of the lower-case name: stable across sessions and rebuilds.
    ub4 h = 2166136261u;
    // A null name hashes like an empty one, and names that differ only in case share an id.
    // Distinct names can collide in 32 bits, so equal ids do not prove equal names.
    for (const char* p = table ? table : ""; *p; ++p) {
        h ^= static_cast<ub1>(std::tolower(static_cast<unsigned char>(*p)));
        h *= 16777619u;
    }
    return h;
}

}  // namespace nuv::sql
