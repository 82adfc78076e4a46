// numdigits.h - arithmetic of the number routines straight on the digit
// codes of the 22-byte prefixed form, for the common cases; inline, so that
// the routines that take them keep a single frame.
#pragma once

#include "number/numcore.h"

#include <algorithm>
#include <cstring>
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

// Eight places of a digit row as one word, the first place the highest byte.
inline ub8 placeWord(const ub1* p) {
    ub8 w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
}

// The digits of the prefixed number p (n digits, negative or not) as a row
// of places whose place off holds the first digit and every other place a
// zero: three words of places 0..23, the first place of each its highest
// byte.  Returns a word that is not zero when a digit code is out of range
// or the first digit is 0.
inline ub8 loadRow(const ub1* p, int n, bool negative, int off, ub8 w[3]) {
    const ub1 zeroCode = negative ? 101 : 1;
    const V16 zeros = splat(zeroCode);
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
    std::memcpy(row + 16, &zeros, 16);
    std::memcpy(row + off, &low, 16);
    std::memcpy(row + off + 16, &tail, 4);
    std::memcpy(row + off + n, &zeros, 16);
    std::memcpy(row + off + n + 4, &zeros, 16);
    // Digits: code - 1, or 101 - code = ~code + (101 + 1) over the whole
    // word.  A code out of range gives a byte above 99 (a borrow it causes
    // only reaches places above it), and a byte above 99 sets bit 7 of
    // itself or of byte + 28.
    const ub8 flip = negative ? ~0ull : 0;
    const ub8 add = negative ? kOnes * 101 + 1 : 0 - kOnes;
    const ub8 d0 = (placeWord(row) ^ flip) + add;
    const ub8 d1 = (placeWord(row + 8) ^ flip) + add;
    const ub8 d2 = (placeWord(row + 16) ^ flip) + add;
    w[0] = d0;
    w[1] = d1;
    w[2] = d2;
    const ub8 high7 = kOnes * 0x80, up = kOnes * 28;
    return (static_cast<ub8>(p[2] == zeroCode)) | (((d0 + up) | d0 | (d1 + up) | d1 | (d2 + up) | d2) & high7);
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
    if (hi - lo >= kDigits) return false;
    // Place k of a row holds the digit of 100^(hi + 1 - k); place 0 is for
    // a carry.
    ub8 x[3], y[3];
    if ((detail::loadRow(a, na, ga, 1 + hi - ea, x) | detail::loadRow(b, nb, gb, 1 + hi - eb, y)) != 0) return false;
    ub8 a0 = x[0], a1 = x[1], a2 = x[2];
    ub8 b0 = y[0], b1 = y[1], b2 = y[2];
    const bool bNegative = gb != subtract;
    bool negative;
    ub8 s0, s1, s2;
    if (ga == bNegative) {
        // Every place of a biased by 156: a place whose sum reaches 100
        // carries into the next one as a binary carry.  Places that did not
        // carry then give the bias back.
        negative = ga;
        constexpr ub8 kBias = detail::kOnes * 156;
        const ub8 t0 = a0 + kBias, t1 = a1 + kBias, t2 = a2 + kBias;
        const bool c2 = __builtin_add_overflow(t2, b2, &s2);
        bool c1 = __builtin_add_overflow(t1, b1, &s1);
        c1 |= __builtin_add_overflow(s1, static_cast<ub8>(c2), &s1);
        s0 = t0 + b0 + static_cast<ub8>(c1);   // place 0 is zero in both rows
        // Bit 8i of (t ^ b ^ s) >> 8 is the carry out of byte i.
        const ub8 out2 = ((t2 ^ b2 ^ s2) >> 8) | (static_cast<ub8>(c2) << 56);
        const ub8 out1 = ((t1 ^ b1 ^ s1) >> 8) | (static_cast<ub8>(c1) << 56);
        const ub8 out0 = (t0 ^ b0 ^ s0) >> 8;
        s0 -= (~out0 & detail::kOnes) * 156;
        s1 -= (~out1 & detail::kOnes) * 156;
        s2 -= (~out2 & detail::kOnes) * 156;
    } else {
        // The smaller magnitude from the larger; equal ones give zero.
        const int c = a0 != b0 ? (a0 < b0 ? -1 : 1)
                    : a1 != b1 ? (a1 < b1 ? -1 : 1)
                    : a2 != b2 ? (a2 < b2 ? -1 : 1) : 0;
        if (c == 0) {
            r[0] = 1;
            r[1] = 0x80;
            return true;
        }
        negative = ga;
        if (c < 0) {
            std::swap(a0, b0);
            std::swap(a1, b1);
            std::swap(a2, b2);
            negative = bNegative;
        }
        // A place that borrows wraps by 256 instead of 100: it gives 156.
        const bool w2 = __builtin_sub_overflow(a2, b2, &s2);
        bool w1 = __builtin_sub_overflow(a1, b1, &s1);
        w1 |= __builtin_sub_overflow(s1, static_cast<ub8>(w2), &s1);
        s0 = a0 - b0 - static_cast<ub8>(w1);
        const ub8 out2 = ((a2 ^ b2 ^ s2) >> 8) | (static_cast<ub8>(w2) << 56);
        const ub8 out1 = ((a1 ^ b1 ^ s1) >> 8) | (static_cast<ub8>(w1) << 56);
        const ub8 out0 = (a0 ^ b0 ^ s0) >> 8;
        s0 -= (out0 & detail::kOnes) * 156;
        s1 -= (out1 & detail::kOnes) * 156;
        s2 -= (out2 & detail::kOnes) * 156;
    }
    // The result is not zero: its first and last places that are not.
    const int lead = s0 ? __builtin_clzll(s0) / 8 : s1 ? 8 + __builtin_clzll(s1) / 8 : 16 + __builtin_clzll(s2) / 8;
    const int last = s2 ? 23 - __builtin_ctzll(s2) / 8 : s1 ? 15 - __builtin_ctzll(s1) / 8 : 7 - __builtin_ctzll(s0) / 8;
    const int n = last - lead + 1;
    const int e = hi + 1 - lead;
    if (n > kDigits || e > kMaxExp || e < kMinExp) return false;
    // Codes: digit + 1, or 101 - digit; the places past the row are codes
    // of zero digits.
    // (101 - digit = ~digit + 101 + 1 over the whole word.)
    alignas(16) ub1 codes[48];
    const ub8 flip = negative ? ~0ull : 0;
    const ub8 add = negative ? detail::kOnes * 101 + 1 : detail::kOnes;
    const ub8 w0 = __builtin_bswap64((s0 ^ flip) + add);
    const ub8 w1 = __builtin_bswap64((s1 ^ flip) + add);
    const ub8 w2 = __builtin_bswap64((s2 ^ flip) + add);
    std::memcpy(codes, &w0, 8);
    std::memcpy(codes + 8, &w1, 8);
    std::memcpy(codes + 16, &w2, 8);
    const detail::V16 zeros = detail::splat(negative ? 101 : 1);
    std::memcpy(codes + 24, &zeros, 16);
    std::memcpy(codes + 32, &zeros, 16);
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

}  // namespace nuv::num
