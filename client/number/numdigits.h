// numdigits.h - arithmetic of the number routines straight on the digit
// codes of the 22-byte prefixed form, for the common cases; inline, so that
// the routines that take them keep a single frame.
#pragma once

#include "number/numcore.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
[[gnu::noinline]] inline bool sumRows(const ub1* a, int ea, int na, bool ga, const ub1* b, int eb,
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

// The tables of the narrow sums, in one object (one base address):
//   exponent: the exponent of each exponent byte, e - 0xC1 for a positive
//     number and 0x3E - e for a negative one; 0x7F and 0x80 begin no finite
//     number and give 100, above every exponent;
//   lanes: the digit places of n digits in a 16-byte load of the codes,
//     lanes 0..n-1;
//   flip, add: by sign (positive, negative) the bytewise map from codes to
//     digits as (code ^ flip) + add: code + 255 = code - 1, or
//     ~code + 102 = 101 - code;
//   length: 1 for the lengths of a finite number that is not zero (2..21:
//     an exponent byte and 1..20 digit codes, the terminator of a negative
//     number counted).
struct NarrowTables {
    alignas(16) ub1 lanes[16][16];
    alignas(16) ub1 flip[2][16];
    alignas(16) ub1 add[2][16];
    sb1 exponent[256];
    ub1 length[256];
};
constexpr NarrowTables makeNarrowTables() {
    NarrowTables t{};
    for (int n = 0; n < 16; ++n)
        for (int k = 0; k < n; ++k) t.lanes[n][k] = 0xFF;
    for (int k = 0; k < 16; ++k) {
        t.flip[1][k] = 0xFF;
        t.add[0][k] = 0xFF;
        t.add[1][k] = 102;
    }
    for (int e = 0; e < 256; ++e)
        t.exponent[e] = static_cast<sb1>(e >= 0x81 ? e - 0xC1 : e <= 0x7E ? 0x3E - e : 100);
    for (int n = 2; n <= kMaxBytes; ++n) t.length[n] = 1;
    return t;
}
inline constexpr NarrowTables kNarrow = makeNarrowTables();

inline V16 vectorOf(const ub1* p) {
    V16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when every lane of a and b is a digit (0..99) and lane 0 of neither
// is 0.
inline bool digitsWithFirst(V16 a, V16 b) {
#if defined(__SSE2__)
    const __m128i x = reinterpret_cast<__m128i>(a), y = reinterpret_cast<__m128i>(b);
    const __m128i top = _mm_max_epu8(x, y);
    const int digits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(top, _mm_set1_epi8(99)), top));
    const int first = _mm_cvtsi128_si32(_mm_min_epu8(x, y)) & 0xFF;
    return digits == 0xFFFF && first != 0;
#else
    ub8 w[4];
    std::memcpy(w, &a, 16);
    std::memcpy(w + 2, &b, 16);
    ub8 high = 0;
    for (ub8 d : w) high |= (d + kOnes * 28) | d;
    return (high & (kOnes * 0x80)) == 0 && a[0] != 0 && b[0] != 0;
#endif
}

// The sum of two operands whose digits span at most 15 places (the place
// above them left for a carry): the contract of sumPrefixed below.  The 16
// code places of each are read as one vector and mapped to digits (lanes
// 0..n-1, the others zero); the two are then lined up on the larger
// exponent through a row in memory and read as one 16-place integer each
// (two words, the first place the highest byte).
[[gnu::always_inline]] inline bool sumNarrow(const ub1* a, long offA, long na, bool ga, const ub1* b, long offB,
                                             long nb, bool gb, long hi, bool subtract, ub1* r) {
    const NarrowTables& t = kNarrow;
    const V16 da = ((vectorOf(a + 2) ^ vectorOf(t.flip[ga])) + vectorOf(t.add[ga])) & vectorOf(t.lanes[na]);
    const V16 db = ((vectorOf(b + 2) ^ vectorOf(t.flip[gb])) + vectorOf(t.add[gb])) & vectorOf(t.lanes[nb]);
    if (!digitsWithFirst(da, db)) return false;
    alignas(16) ub1 row[64];
    const V16 zero{};
    std::memcpy(row, &zero, 16);
    std::memcpy(row + 16, &da, 16);
    std::memcpy(row + 32, &zero, 16);
    std::memcpy(row + 48, &db, 16);
    // Place k holds the digit of 100^(hi + 1 - k): the first digit of an
    // operand of exponent e moves from lane 0 to place 1 + off, where
    // off = hi - e.
    const ub1* pa = row + 15 - offA;
    const ub1* pb = row + 47 - offB;
    const ub8 x1 = placeWord(pa), x0 = placeWord(pa + 8);
    const ub8 y1 = placeWord(pb), y0 = placeWord(pb + 8);
    const bool bNegative = gb != subtract;
    bool negative = ga;
    ub8 s1, s0;
    if (ga == bNegative) {
        // Every place of x biased by 156: a place whose sum reaches 100
        // carries into the next one as a binary carry; the places that did
        // not carry then give the bias back.  Place 0 is zero in both, so
        // no carry leaves it.
        const ub8 t1 = x1 + kOnes * 156, t0 = x0 + kOnes * 156;
        const bool low = __builtin_add_overflow(t0, y0, &s0);
        s1 = t1 + y1 + low;
        // Bit 8i of (t ^ y ^ s) >> 8 is the carry out of the place held in
        // byte i.
        const ub8 z1 = t1 ^ y1 ^ s1, z0 = t0 ^ y0 ^ s0;
        s1 -= (~(z1 >> 8) & kOnes) * 156;
        s0 -= (~((z0 >> 8) | (z1 << 56)) & kOnes) * 156;
    } else {
        // The smaller magnitude from the larger; equal ones give zero.  A
        // place that borrows wraps by 256 instead of 100: it gives 156.
        using U128 = unsigned __int128;
        const U128 x = (static_cast<U128>(x1) << 64) | x0, y = (static_cast<U128>(y1) << 64) | y0;
        const bool below = x < y;
        const U128 s = below ? y - x : x - y;
        if (s == 0) {
            r[0] = 1;
            r[1] = 0x80;
            return true;
        }
        if (below) negative = bNegative;
        s1 = static_cast<ub8>(s >> 64);
        s0 = static_cast<ub8>(s);
        const ub8 z1 = x1 ^ y1 ^ s1, z0 = x0 ^ y0 ^ s0;
        s1 -= ((z1 >> 8) & kOnes) * 156;
        s0 -= (((z0 >> 8) | (z1 << 56)) & kOnes) * 156;
    }
    // The result is not zero: its first place that is not and the zero
    // places after its last.
    unsigned lead = s1 ? static_cast<unsigned>(__builtin_clzll(s1)) / 8
                       : 8 + static_cast<unsigned>(__builtin_clzll(s0)) / 8;
    const unsigned trail = s0 ? static_cast<unsigned>(__builtin_ctzll(s0)) / 8
                              : 8 + static_cast<unsigned>(__builtin_ctzll(s1)) / 8;
    const unsigned n = 16 - lead - trail;
    const long e = hi + 1 - static_cast<long>(lead);
    if (e < kMinExp || e > kMaxExp) [[unlikely]] {
        // Out of the range: an infinity of the sign, or zero (the forms
        // encode writes).
        if (e < kMinExp) {
            r[0] = 1;
            r[1] = 0x80;
        } else if (negative) {
            r[0] = 1;
            r[1] = 0x00;
        } else {
            r[0] = 2;
            r[1] = 0xFF;
            r[2] = 0x65;
        }
        return true;
    }
    // The codes of the 16 places are stored so that the first digit's
    // lands on r + 2: the places before it go to the exponent and length
    // bytes, which are written after them.  At most two places lead.
    if (lead > 2) {
        using U128 = unsigned __int128;
        const U128 w = ((static_cast<U128>(s1) << 64) | s0) << (8 * (lead - 2));
        s1 = static_cast<ub8>(w >> 64);
        s0 = static_cast<ub8>(w);
        lead = 2;
    }
    // Codes: digit + 1, or 101 - digit over the whole word; the places
    // past the 16 are codes of zero digits.
    ub8 c1, c0, zeros;
    if (negative) {
        zeros = kOnes * 101;
        c1 = zeros - s1;
        c0 = zeros - s0;
    } else {
        zeros = kOnes;
        c1 = s1 + kOnes;
        c0 = s0 + kOnes;
    }
    c1 = __builtin_bswap64(c1);
    c0 = __builtin_bswap64(c0);
    std::memcpy(r + 14, &zeros, 8);
    ub1* const first = r - lead;
    std::memcpy(first + 2, &c1, 8);
    std::memcpy(first + 10, &c0, 8);
    if (negative) {
        r[2 + n] = 0x66;
        r[1] = static_cast<ub1>(0x3E - e);
        r[0] = static_cast<ub1>(n + 2);
    } else {
        r[1] = static_cast<ub1>(0xC1 + e);
        r[0] = static_cast<ub1>(n + 1);
    }
    return true;
}

}  // namespace detail

// a + b, or a - b when subtract, of two prefixed numbers computed on their
// digit codes, into the prefixed result r (which may be a or b).  Only the
// sums that need no rounding are taken: false, with nothing written, when
// an operand is not a finite non-zero well-formed number, when the digits
// of the two span more than 20 places, or (for spans above 15) the result
// leaves the range; the general way then answers.  The bytes written are
// those of encode(add(decode(a), decode(b))): for a finite result that is
// not zero the 20 digit places past the exponent byte are all written
// (those past the length are not significant).
[[gnu::always_inline]] inline bool sumPrefixed(const ub1* a, const ub1* b, bool subtract, ub1* r) {
    // Lengths 2..21: an exponent byte and 1..20 digit codes (the
    // terminator of a negative number is not counted below).
    const unsigned la = a[0], lb = b[0];
    if (!(detail::kNarrow.length[la] & detail::kNarrow.length[lb])) return false;
    const unsigned xa = a[1], xb = b[1];
    const long ea = detail::kNarrow.exponent[xa], eb = detail::kNarrow.exponent[xb];
    const long hi = std::max(ea, eb);
    // Also an exponent byte that begins no finite number.
    if (hi > kMaxExp) return false;
    const bool ga = xa < 0x80, gb = xb < 0x80;
    const long na = static_cast<long>(la) - 1 - (ga & (a[la] == 0x66));
    const long nb = static_cast<long>(lb) - 1 - (gb & (b[lb] == 0x66));
    // The places from the first digit to the last, and one for a carry:
    // 16 of them in one vector and two words, up to 21 in three words;
    // wider sums need rounding.
    const long span = hi - std::min(ea - na, eb - nb);
    if (span <= 15) return detail::sumNarrow(a, hi - ea, na, ga, b, hi - eb, nb, gb, hi, subtract, r);
    if (span <= kDigits && na >= 1 && nb >= 1)
        return detail::sumRows<3>(a, static_cast<int>(ea), static_cast<int>(na), ga, b, static_cast<int>(eb),
                                  static_cast<int>(nb), gb, static_cast<int>(hi), subtract, r);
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
