// lnx_inline.h - the number routines defined inline (lnxcmp, lnxcopy): the
// entry points' shims carry their bodies instead of jumping to them.  They
// need nothing outside this header, so every module that exports them
// holds its own copy.
#pragma once

#include "number/numcore.h"

#include <cstdint>
#include <cstring>

namespace nuv::num::detail {

// The lengths of a prefixed number: 1..21 value bytes.
struct PrefixedLengths {
    ub1 valid[256];
};
constexpr PrefixedLengths makePrefixedLengths() {
    PrefixedLengths t{};
    for (int n = 1; n <= kMaxBytes; ++n) t.valid[n] = 1;
    return t;
}
inline constexpr PrefixedLengths kPrefixedLengths = makePrefixedLengths();

// lnxcmp of two prefixed numbers of lengths 1..21 whose exponent bytes are
// equal.  Out of line: the exponent test then needs neither length again.
[[gnu::noinline]] inline sword cmpDigits(const ub1* a, const ub1* b) noexcept {
    // Each is a whole 22-byte number, so the first eight value bytes can be
    // read as one big-endian word; the bytes past the shorter length are
    // masked off.
    const ub4 na = a[0], nb = b[0];
    const ub4 n = na < nb ? na : nb;
    ub8 x, y;
    std::memcpy(&x, a + 1, 8);
    std::memcpy(&y, b + 1, 8);
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
    if (n < 8) {
        const ub8 mask = ~0ull << (64 - 8 * n);
        x &= mask;
        y &= mask;
    }
    if (x != y) return x < y ? -1 : 1;
    for (ub4 i = 8; i < n; ++i) {
        if (a[1 + i] != b[1 + i]) return a[1 + i] < b[1 + i] ? -1 : 1;
    }
    if (na != nb) return na < nb ? -1 : 1;
    return 0;
}

// lnxcmp of bare operands, and of operands that are no number (a null
// pointer, a length of 0 or above 21): out of line, so that the prefixed
// way needs no registers saved.
[[gnu::noinline]] inline sword cmpOther(const ub1* a, ub4 alen, const ub1* b, ub4 blen) noexcept {
    if (!a || !b) return -1;
    const ub1* pa = alen ? a : a + 1;
    const ub1* pb = blen ? b : b + 1;
    const ub4 na = alen ? alen : a[0];
    const ub4 nb = blen ? blen : b[0];
    if (na - 1u >= static_cast<ub4>(kMaxBytes) || nb - 1u >= static_cast<ub4>(kMaxBytes)) return -1;
    // Most comparisons end at the exponent byte: a plain loop beats a call.
    const ub4 n = na < nb ? na : nb;
    for (ub4 i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    }
    if (na != nb) return na < nb ? -1 : 1;
    return 0;
}

// lnxcopy of every other shape, and of a source that is no number (dst
// then holds +infinity, as encode writes it).
[[gnu::noinline]] inline sword copyOther(const ub1* src, ub4 srclen, ub1* dst, ub4* dstlen) noexcept {
    const ub4 n = !src ? 0 : srclen ? srclen : src[0];
    if (n - 1u >= static_cast<ub4>(kMaxBytes)) {
        ub1* const p = dstlen ? dst : dst + 1;
        p[0] = 0xFF;
        p[1] = 0x65;
        if (dstlen) *dstlen = 2;
        else dst[0] = 2;
        return -1;
    }
    const ub1* const p = srclen ? src : src + 1;
    if (dstlen) {
        std::memmove(dst, p, n);
        *dstlen = n;
    } else {
        std::memmove(dst + 1, p, n);
        dst[0] = static_cast<ub1>(n);
    }
    return 0;
}

}  // namespace nuv::num::detail

namespace nuv::num::direct {

// Copies the number src into dst in the form dstlen asks for.  Returns 0, or
// -1 when dst is null or src is no number (dst then holds +infinity).
inline sword lnxcopy(const ub1* src, ub4 srclen, ub1* dst, ub4* dstlen) noexcept {
    if (!dst) return -1;
    // Prefixed to prefixed: srclen 0 and no dstlen, tested as one word.
    if (src && (reinterpret_cast<std::uintptr_t>(dstlen) | srclen) == 0 &&
        src[0] - 1u < static_cast<unsigned>(kMaxBytes)) {
        // Both are whole 22-byte numbers, moved through registers (every
        // load before any store, which also covers src == dst) in the
        // 2 + 16 + 4 split that decode loads.
        ub2 head;
        ub1 digits[16];
        ub4 tail;
        std::memcpy(&head, src, 2);
        std::memcpy(digits, src + 2, 16);
        std::memcpy(&tail, src + 18, 4);
        std::memcpy(dst, &head, 2);
        std::memcpy(dst + 2, digits, 16);
        std::memcpy(dst + 18, &tail, 4);
        return 0;
    }
    return detail::copyOther(src, srclen, dst, dstlen);
}

// -1, 0 or 1 as a is below, equal to or above b (the canonical form orders as
// its bytes do); -1 also when an operand is no number.
inline sword lnxcmp(const ub1* a, ub4 alen, const ub1* b, ub4 blen) noexcept {
    if (a && b && (alen | blen) == 0) {
        // Two prefixed numbers.  Both lengths must be 1..21 (looked up:
        // fewer steps than two range tests); most comparisons then end at
        // the exponent byte.
        if (!(detail::kPrefixedLengths.valid[a[0]] & detail::kPrefixedLengths.valid[b[0]])) return -1;
        if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
        return detail::cmpDigits(a, b);
    }
    return detail::cmpOther(a, alen, b, blen);
}

}  // namespace nuv::num::direct
