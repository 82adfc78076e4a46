// numdigits.h - arithmetic of the number routines straight on the digit
// codes of the 22-byte prefixed form, for the common cases; inline, so that
// the routines that take them keep a single frame.
#pragma once

#include "number/numcore.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "rows are read as little-endian words");

namespace nuv::num {

namespace detail {

using V16 = ub1 __attribute__((vector_size(16)));
constexpr ub8 kOnes = 0x0101010101010101ull;

inline V16 splat(ub1 x) {
    V16 v;
    std::memset(&v, x, sizeof v);
    return v;
}

// The exponent, sign and digit count of a prefixed number that is finite
// and not zero (a terminator of a negative one is not counted); false for
// any other form, or one that is not well formed.
inline bool formHeader(const ub1* p, int& exp, int& n, bool& negative) {
    const unsigned len = p[0];
    if (len - 2u > static_cast<unsigned>(kMaxBytes - 2)) return false;
    const int e = p[1];
    n = static_cast<int>(len) - 1;
    if (e >= 0x81) {
        negative = false;
        exp = e - 0xC1;
        return true;
    }
    if (e > 0x7E) return false;
    negative = true;
    exp = 0x3E - e;
    if (p[len] == 0x66) --n;
    return n >= 1;
}

// By sign (positive, negative): the code of digit 0 in every byte, and the
// word map from codes to digits, as (x ^ flip) + add: code - 1, or
// 101 - code = ~code + 101 + 1.
alignas(16) inline constexpr ub1 kZeros[2][16] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101}};
inline constexpr ub8 kFlip[2] = {0, ~0ull};
inline constexpr ub8 kToDigit[2] = {0 - kOnes, kOnes * 101 + 1};

// Eight places of a digit row as one word, the first place the highest byte.
inline ub8 placeWord(const ub1* p) {
    ub8 w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
}

// The digits of the prefixed number p (n digits, negative or not) as a row
// of places whose place off holds the first digit and every other place a
// zero: W words of places 0..8W-1, the first place of each its highest
// byte.  Returns a word that is not zero when a digit code is out of range
// or the first digit is 0.
template <int W>
inline ub8 loadRow(const ub1* p, int n, bool negative, int off, ub8 w[W]) {
    V16 zeros;
    std::memcpy(&zeros, kZeros[negative], 16);
    // The row: codes of zero, the number's 20 code places at off (as codes
    // 0..15 and 16..19: the split that lnxcopy and encode store with, so
    // that these loads are served from those stores), then codes of zero
    // again from the place after its last digit.  Stores reach place 40.
    alignas(16) ub1 row[48];
    V16 low;
    ub4 tail;
    std::memcpy(&low, p + 2, 16);
    std::memcpy(&tail, p + 18, 4);
    std::memcpy(row, &zeros, 16);
    if (W > 2) std::memcpy(row + 16, &zeros, 16);
    std::memcpy(row + off, &low, 16);
    std::memcpy(row + off + 16, &tail, 4);
    std::memcpy(row + off + n, &zeros, 16);
    std::memcpy(row + off + n + 4, &zeros, 16);
    // Digits: code - 1, or 101 - code = ~code + (101 + 1) over the whole
    // word.  A code out of range gives a byte above 99 (a borrow it causes
    // only reaches places above it), and a byte above 99 sets bit 7 of
    // itself or of byte + 28.
    const ub8 flip = kFlip[negative], add = kToDigit[negative];
    ub8 high = 0;
    for (int k = 0; k < W; ++k) {
        const ub8 d = (placeWord(row + 8 * k) ^ flip) + add;
        w[k] = d;
        high |= (d + kOnes * 28) | d;
    }
    return (static_cast<ub8>(p[2] == kZeros[negative][0])) | (high & (kOnes * 0x80));
}

// The sum of two operands whose places fit W words (the first place left
// for a carry); the contract of sumPrefixed below.
template <int W>
[[gnu::always_inline]] inline bool sumRows(const ub1* a, int ea, int na, bool ga, const ub1* b, int eb,
                                           int nb, bool gb, int hi, bool subtract, ub1* r) {
    // Place k of a row holds the digit of 100^(hi + 1 - k).
    ub8 x[W], y[W];
    if ((loadRow<W>(a, na, ga, 1 + hi - ea, x) | loadRow<W>(b, nb, gb, 1 + hi - eb, y)) != 0) return false;
    const bool bNegative = gb != subtract;
    bool negative;
    ub8 s[W];
    if (ga == bNegative) {
        // Every place of x biased by 156: a place whose sum reaches 100
        // carries into the next one as a binary carry.  Places that did not
        // carry then give the bias back.  Place 0 is zero in both rows, so
        // no carry leaves the first word.
        negative = ga;
        bool carry = false;
        for (int k = W - 1; k >= 0; --k) {
            const ub8 t = x[k] + kOnes * 156;
            bool out = __builtin_add_overflow(t, y[k], &s[k]);
            out |= __builtin_add_overflow(s[k], static_cast<ub8>(carry), &s[k]);
            // Bit 8i of (t ^ y ^ s) >> 8 is the carry out of byte i.
            const ub8 carried = ((t ^ y[k] ^ s[k]) >> 8) | (static_cast<ub8>(out) << 56);
            s[k] -= (~carried & kOnes) * 156;
            carry = out;
        }
    } else {
        // The smaller magnitude from the larger; equal ones give zero.
        int c = 0;
        for (int k = 0; k < W && c == 0; ++k)
            if (x[k] != y[k]) c = x[k] < y[k] ? -1 : 1;
        if (c == 0) {
            r[0] = 1;
            r[1] = 0x80;
            return true;
        }
        negative = ga;
        if (c < 0) {
            for (int k = 0; k < W; ++k) std::swap(x[k], y[k]);
            negative = bNegative;
        }
        // A place that borrows wraps by 256 instead of 100: it gives 156.
        bool borrow = false;
        for (int k = W - 1; k >= 0; --k) {
            bool out = __builtin_sub_overflow(x[k], y[k], &s[k]);
            out |= __builtin_sub_overflow(s[k], static_cast<ub8>(borrow), &s[k]);
            const ub8 borrowed = ((x[k] ^ y[k] ^ s[k]) >> 8) | (static_cast<ub8>(out) << 56);
            s[k] -= (borrowed & kOnes) * 156;
            borrow = out;
        }
    }
    // The result is not zero: its first and last places that are not.
    int lead = 0, last = 0;
    for (int k = W - 1; k >= 0; --k)
        if (s[k]) lead = 8 * k + __builtin_clzll(s[k]) / 8;
    for (int k = 0; k < W; ++k)
        if (s[k]) last = 8 * k + 7 - __builtin_ctzll(s[k]) / 8;
    const int n = last - lead + 1;
    const int e = hi + 1 - lead;
    if (n > kDigits || e > kMaxExp || e < kMinExp) return false;
    // Codes: digit + 1, or 101 - digit = ~digit + 101 + 1 over the whole
    // word; the places past the row are codes of zero digits.
    alignas(16) ub1 codes[8 * W + 24];
    const ub8 flip = negative ? ~0ull : 0;
    const ub8 add = negative ? kOnes * 101 + 1 : kOnes;
    for (int k = 0; k < W; ++k) {
        const ub8 w = __builtin_bswap64((s[k] ^ flip) + add);
        std::memcpy(codes + 8 * k, &w, 8);
    }
    const V16 zeros = splat(negative ? 101 : 1);
    std::memcpy(codes + 8 * W, &zeros, 16);
    std::memcpy(codes + 8 * W + 8, &zeros, 16);
    r[1] = static_cast<ub1>(negative ? 0x3E - e : 0xC1 + e);
    std::memcpy(r + 2, codes + lead, 16);
    std::memcpy(r + 18, codes + lead + 16, 4);
    if (negative && n < kDigits) {
        r[2 + n] = 0x66;
        r[0] = static_cast<ub1>(n + 2);
    } else {
        r[0] = static_cast<ub1>(n + 1);
    }
    return true;
}

}  // namespace detail

// a + b, or a - b when subtract, of two prefixed numbers computed on their
// digit codes, into the prefixed result r (which may be a or b).  Only the
// sums that need no rounding are taken: false, with nothing written, when
// an operand is not a finite non-zero well-formed number, when the digits
// of the two span more than 20 places or the result leaves the range; the
// general way then answers.  The bytes written are those of
// encode(add(decode(a), decode(b))), and the 20 digit places past the
// exponent byte are all written (those past the length are not
// significant).
[[gnu::always_inline]] inline bool sumPrefixed(const ub1* a, const ub1* b, bool subtract, ub1* r) {
    int ea, na, eb, nb;
    bool ga, gb;
    if (!detail::formHeader(a, ea, na, ga) || !detail::formHeader(b, eb, nb, gb)) return false;
    const int hi = std::max(ea, eb);
    const int lo = std::min(ea - na + 1, eb - nb + 1);
    // Places 1..hi - lo + 1 and a carry place: two words for up to 15 of
    // them, three for up to 20; wider sums need rounding.
    if (hi - lo < 15) return detail::sumRows<2>(a, ea, na, ga, b, eb, nb, gb, hi, subtract, r);
    if (hi - lo < kDigits) return detail::sumRows<3>(a, ea, na, ga, b, eb, nb, gb, hi, subtract, r);
    return false;
}

// The general conversion of a number to an integer of size bytes, the
// statuses of lnxsni (lnx.cpp).
sword numberToInt(const ub1* num, ub4 len, void* outp, ub4 size, ub4 sign);

// lnxsni's common case read straight from the digit codes: a number
// (prefixed when len is 0, else len bare bytes) that is an exact integer
// below 100^9 and fits size bytes (1, 2, 4 or 8) with the signedness of
// sign.  Writes the integer and returns true (lnxsni's status 0); false for
// anything else, with nothing written: fractions, zero, infinities, values
// that do not fit, forms that are not well formed, sizes and signs not
// supported.  The general way answers those.
[[gnu::always_inline]] inline bool integerFromCodes(const ub1* num, ub4 len, void* outp, ub4 size, ub4 sign) {
    static constexpr ub8 kPow100[10] = {1ull, 100ull, 10000ull, 1000000ull, 100000000ull,
                                        10000000000ull, 1000000000000ull, 100000000000000ull,
                                        10000000000000000ull, 1000000000000000000ull};
    // The largest unsigned integer of each size; 0 for a size not supported.
    static constexpr ub8 kMax[9] = {0, 0xFFull, 0xFFFFull, 0, 0xFFFFFFFFull, 0, 0, 0, ~0ull};
    if (!num || !outp) return false;
    const ub1* p = len ? num : num + 1;
    const ub4 n = len ? len : num[0];
    const ub4 e = p[0];
    ub8 m = 0;
    ub4 zeros;   // base-100 places after the last digit
    bool negative;
    // Exponent 0..8 and digits 1..exponent+1: an integer below 100^9.  The
    // first digit is not 0; every code is a digit's.
    if (e - 0xC1u <= 8u) {
        const ub4 exp = e - 0xC1u;   // 0xC1 + exponent; digit = code - 1
        const ub4 nd = n - 1u;
        if (nd - 1u > exp || p[1] == 1) return false;
        zeros = exp + 1u - nd;
        for (const ub1 *d = p + 1, *end = p + n; d != end; ++d) {
            const ub4 x = *d - 1u;
            if (x > 99u) return false;
            m = m * 100 + x;
        }
        negative = false;
    } else if (0x3Eu - e <= 8u) {
        const ub4 exp = 0x3Eu - e;   // 0x3E - exponent; digit = 101 - code, then 0x66
        const ub4 nd = n - 2u;
        if (nd - 1u > exp || p[n - 1] != 0x66 || p[1] == 101) return false;
        zeros = exp + 1u - nd;
        for (const ub1 *d = p + 1, *end = p + n - 1; d != end; ++d) {
            const ub4 x = 101u - *d;
            if (x > 99u) return false;
            m = m * 100 + x;
        }
        negative = true;
    } else {
        return false;
    }
    m *= kPow100[zeros];
    const ub4 base = sign & ~0x4000u;
    if (base > 2 || size > 8) return false;
    const bool isSigned = base == 2 || (base == 1 && std::is_signed_v<char>);
    const ub8 max = kMax[size];
    const ub8 limit = isSigned ? (max >> 1) + static_cast<ub8>(negative) : (negative ? 0 : max);
    if (m > limit) return false;   // also every size not supported (m is not 0)
    const ub8 word = negative ? 0 - m : m;
    switch (size) {
    case 1: { const ub1 x = static_cast<ub1>(word); std::memcpy(outp, &x, 1); break; }
    case 2: { const ub2 x = static_cast<ub2>(word); std::memcpy(outp, &x, 2); break; }
    case 4: { const ub4 x = static_cast<ub4>(word); std::memcpy(outp, &x, 4); break; }
    default: std::memcpy(outp, &word, 8); break;
    }
    return true;
}

}  // namespace nuv::num
