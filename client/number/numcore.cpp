// numcore.cpp - decoding, encoding and exact arithmetic of the 22-byte
// number form, done on the base-100 digits (no binary floating point).
#include "number/numcore.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nuv::num {

namespace {

int floorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

Value withSign(Value v, bool negative) {
    if (v.finite()) v.neg = negative;
    return v;
}

// Divides the little-endian base-B number u[0..m) by v[0..n) (v[n-1] != 0,
// m >= n).  q receives m - n + 1 digits, r (when given) n digits, both
// little-endian.  Knuth's algorithm D with a multiplicative normalisation;
// B is at most 10^4, so that every product and two-digit value fits an int.
template <int B>
void divmodLE(const int* u, int m, const int* v, int n, int* q, int* r) {
    if (n == 1) {
        int rem = 0;
        for (int j = m - 1; j >= 0; --j) {
            int cur = rem * B + u[j];
            q[j] = cur / v[0];
            rem = cur % v[0];
        }
        if (r) r[0] = rem;
        return;
    }
    constexpr int kMax = 260;
    int un[kMax + 1];
    int vn[kMax];
    int d = B / (v[n - 1] + 1);
    int carry = 0;
    for (int i = 0; i < n; ++i) {
        int t = v[i] * d + carry;
        vn[i] = t % B;
        carry = t / B;
    }
    carry = 0;
    for (int i = 0; i < m; ++i) {
        int t = u[i] * d + carry;
        un[i] = t % B;
        carry = t / B;
    }
    un[m] = carry;
    for (int j = m - n; j >= 0; --j) {
        int num = un[j + n] * B + un[j + n - 1];
        int qhat = num / vn[n - 1];
        int rhat = num - qhat * vn[n - 1];
        while (qhat >= B || qhat * vn[n - 2] > B * rhat + un[j + n - 2]) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= B) break;
        }
        int k = 0;
        for (int i = 0; i < n; ++i) {
            int p = qhat * vn[i];
            int t = un[i + j] - k - (p % B);
            int f = floorDiv(t, B);
            un[i + j] = t - B * f;
            k = p / B - f;
        }
        int t = un[j + n] - k;
        un[j + n] = t;
        q[j] = qhat;
        if (t < 0) {
            --q[j];
            k = 0;
            for (int i = 0; i < n; ++i) {
                int s = un[i + j] + vn[i] + k;
                un[i + j] = s % B;
                k = s / B;
            }
            un[j + n] += k;
        }
    }
    if (r) {
        int rem = 0;
        for (int i = n - 1; i >= 0; --i) {
            int cur = rem * B + un[i];
            r[i] = cur / d;
            rem = cur % d;
        }
    }
}

// |a| + |b| (subtract false) or |a| - |b| (subtract true, |a| >= |b|).
// The digits of a are laid out with one place for a carry (a whole-width
// copy: the digits past n are zero); those of b are added in at their
// offset, and the carry or borrow then runs up only as far as it reaches.
Value addMag(const Value& a, const Value& b, bool subtract, bool negative) {
    // A smaller operand 22 or more digit places below the larger one stays
    // under half a unit of the rounded result.
    if (a.exp - b.exp >= 22) return withSign(a, negative);
    const int hi = a.exp + 1;
    const int lo = std::min(a.exp - a.n + 1, b.exp - b.n + 1);
    const int len = hi - lo + 1;
    ub1 out[48] = {};
    std::memcpy(out + 1, a.d, kDigits);
    const int off = hi - b.exp;
    int c = 0;
    if (!subtract) {
        for (int k = b.n - 1; k >= 0; --k) {
            const int t = out[off + k] + b.d[k] + c;
            c = t >= 100;
            out[off + k] = static_cast<ub1>(t - 100 * c);
        }
        for (int k = off - 1; c && k >= 0; --k) {
            const int t = out[k] + 1;
            c = t >= 100;
            out[k] = static_cast<ub1>(t - 100 * c);
        }
    } else {
        for (int k = b.n - 1; k >= 0; --k) {
            const int t = out[off + k] - b.d[k] - c;
            c = t < 0;
            out[off + k] = static_cast<ub1>(t + 100 * c);
        }
        for (int k = off - 1; c && k >= 0; --k) {
            const int t = out[k] - 1;
            c = t < 0;
            out[k] = static_cast<ub1>(t + 100 * c);
        }
    }
    return fromDigits(negative, hi, out, len);
}

}  // namespace

bool decode(const ub1* bytes, ub4 len, Value& v) {
    v.kind = Kind::Zero;
    v.neg = false;
    v.exp = 0;
    v.n = 0;
    if (!bytes) { v = Value::posInf(); return false; }
    const ub1* p = bytes;
    int L = static_cast<int>(len);
    if (len == 0) { L = bytes[0]; p = bytes + 1; }
    if (L < 1 || L > kMaxBytes) { v = Value::posInf(); return false; }
    const ub1 e = p[0];
    if (L == 1) {
        if (e == 0x80) return true;
        if (e == 0x00) { v = Value::negInf(); return true; }
    }
    if (L == 2 && e == 0xFF && p[1] == 0x65) { v = Value::posInf(); return true; }
    int n = L - 1;
    if (e > 0x7E && e <= 0x80) { v = Value::posInf(); return false; }
    const bool negative = e < 0x7F;
    if (negative && n > 0 && p[n] == 0x66) --n;
    if (n > kDigits) { v = Value::posInf(); return false; }
    if (len == 0) {
        // The prefixed form is a whole 22-byte number: its 20 digit places
        // are read as one 16-byte vector and one 4-byte word (the split
        // that lnxcopy and encode store with, so that these loads are
        // served from those stores) and mapped at once; the places past n
        // become zero digits.
        using V16 = ub1 __attribute__((vector_size(16)));
        static const V16 kLanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        V16 low;
        ub4 tail;
        std::memcpy(&low, p + 1, 16);
        std::memcpy(&tail, p + 17, 4);
        // Digit values: byte - 1 when positive, 101 - byte when negative.
        const V16 one = negative ? V16{} + 101 : V16{} + 1;
        low = negative ? one - low : low - one;
        // Signed byte compares (one instruction each): lane numbers and n
        // are below 128, and x > 99 unsigned is x ^ 0x80 > 99 ^ 0x80 signed.
        using S16 = signed char __attribute__((vector_size(16)));
        const V16 inLow = reinterpret_cast<V16>(reinterpret_cast<S16>(kLanes) <
                                                reinterpret_cast<S16>(V16{} + static_cast<ub1>(n)));
        const V16 badLow = reinterpret_cast<V16>(reinterpret_cast<S16>(low ^ 0x80) > static_cast<signed char>(99 ^ 0x80)) & inLow;
        low &= inLow;
        ub8 words[2];
        std::memcpy(words, &badLow, 16);
        // The tail word: bytes past n become the code of digit 0, then
        // every byte must be a code (1..100 positive, 2..101 negative).
        constexpr ub4 kLow4 = 0x01010101u;
        const ub4 inTail = n >= kDigits ? ~0u : n <= 16 ? 0u : (1u << (8 * (n - 16))) - 1u;
        const ub4 neutral = negative ? kLow4 * 101 : kLow4;
        tail = (tail & inTail) | (neutral & ~inTail);
        const ub4 lowest = kLow4 * (negative ? 2 : 1);
        const ub4 above = kLow4 * (negative ? 127 - 101 : 127 - 100);
        const ub4 badTail = (((tail - lowest) & ~tail) | ((tail + above) | tail)) & (kLow4 * 0x80);
        if ((words[0] | words[1] | badTail) != 0) { v = Value::posInf(); return false; }
        tail = negative ? neutral - tail : tail - kLow4;
        std::memcpy(v.d, &low, 16);
        std::memcpy(v.d + 16, &tail, 4);
        v.neg = negative;
        v.exp = negative ? 0x3E - static_cast<int>(e) : static_cast<int>(e) - 0xC1;
    } else if (!negative) {
        v.exp = static_cast<int>(e) - 0xC1;
        unsigned bad = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned x = static_cast<unsigned>(p[1 + i]) - 1u;
            bad |= static_cast<unsigned>(x > 99u);
            v.d[i] = static_cast<ub1>(x);
        }
        if (bad) { v = Value::posInf(); return false; }
    } else {
        v.neg = true;
        v.exp = 0x3E - static_cast<int>(e);
        unsigned bad = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned x = 101u - static_cast<unsigned>(p[1 + i]);
            bad |= static_cast<unsigned>(x > 99u);
            v.d[i] = static_cast<ub1>(x);
        }
        if (bad) { v = Value::posInf(); return false; }
    }
    if (len != 0) std::memset(v.d + n, 0, static_cast<std::size_t>(kDigits - n));
    while (n > 0 && v.d[n - 1] == 0) --n;
    if (n == 0 || v.d[0] == 0) { v = Value::posInf(); return false; }
    v.n = n;
    v.kind = Kind::Finite;
    return true;
}

int encodeBare(const Value& v, ub1* out) {
    switch (v.kind) {
    case Kind::Zero: out[0] = 0x80; return 1;
    case Kind::NegInf: out[0] = 0x00; return 1;
    case Kind::PosInf: out[0] = 0xFF; out[1] = 0x65; return 2;
    case Kind::Finite: break;
    }
    if (!v.neg) {
        out[0] = static_cast<ub1>(0xC1 + v.exp);
        for (int i = 0; i < v.n; ++i) out[1 + i] = static_cast<ub1>(v.d[i] + 1);
        return v.n + 1;
    }
    out[0] = static_cast<ub1>(0x3E - v.exp);
    for (int i = 0; i < v.n; ++i) out[1 + i] = static_cast<ub1>(101 - v.d[i]);
    if (v.n < kDigits) {
        out[v.n + 1] = 0x66;
        return v.n + 2;
    }
    return v.n + 1;
}

void encode(const Value& v, ub1* out, ub4* lenp) {
    if (!out) return;
    if (lenp) {
        *lenp = static_cast<ub4>(encodeBare(v, out));
    } else if (v.finite()) {
        // The prefixed form is a whole 22-byte number: the 20 digit places
        // are written at once (as places 0..15 and 16..19, the split that
        // decode loads), the places past n as codes of zero digits.
        using V16 = ub1 __attribute__((vector_size(16)));
        static const V16 kLanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        V16 low;
        ub4 tail;
        std::memcpy(&low, v.d, 16);
        std::memcpy(&tail, v.d + 16, 4);
        using S16 = signed char __attribute__((vector_size(16)));
        const V16 inLow = reinterpret_cast<V16>(reinterpret_cast<S16>(kLanes) <
                                                reinterpret_cast<S16>(V16{} + static_cast<ub1>(v.n)));
        constexpr ub4 kLow4 = 0x01010101u;
        const ub4 inTail = v.n >= kDigits ? ~0u : v.n <= 16 ? 0u : (1u << (8 * (v.n - 16))) - 1u;
        low &= inLow;
        tail &= inTail;
        if (!v.neg) {
            low += 1;
            tail += kLow4;
            out[1] = static_cast<ub1>(0xC1 + v.exp);
        } else {
            low = 101 - low;
            tail = kLow4 * 101 - tail;
            out[1] = static_cast<ub1>(0x3E - v.exp);
        }
        std::memcpy(out + 2, &low, 16);
        std::memcpy(out + 18, &tail, 4);
        int len = v.n + 1;
        if (v.neg && v.n < kDigits) out[1 + len++] = 0x66;
        out[0] = static_cast<ub1>(len);
    } else {
        out[0] = static_cast<ub1>(encodeBare(v, out + 1));
    }
}

Value fromDigits(bool negative, int exp, ub1* d, int n) {
    // One named result on every path, built in place: no copy of a value
    // whose digits were just stored byte by byte.
    Value v;
    // Byte by byte: the digits were mostly just stored so, and a wider
    // load over several narrow stores stalls.
    int i = 0;
    while (i < n && d[i] == 0) ++i;
    exp -= i;
    d += i;
    n -= i;
    if (n <= 0) return v;
    if (n > kDigits) {
        const bool up = d[kDigits] >= 50;
        n = kDigits;
        if (up) {
            int k = n - 1;
            while (k >= 0 && d[k] == 99) { d[k] = 0; --k; }
            if (k < 0) {
                d[0] = 1;
                n = 1;
                ++exp;
            } else {
                ++d[k];
            }
        }
    }
    while (n > 1 && d[n - 1] == 0) --n;
    if (exp > kMaxExp) {
        v.kind = negative ? Kind::NegInf : Kind::PosInf;
        v.neg = negative;
        return v;
    }
    if (exp < kMinExp) return v;
    v.kind = Kind::Finite;
    v.neg = negative;
    v.exp = exp;
    v.n = n;
    std::memset(v.d, 0, kDigits);
    for (int k = 0; k < n; ++k) v.d[k] = d[k];
    return v;
}

Value fromDecimal(bool negative, int e10, const ub1* dd, int n) {
    int i = 0;
    while (i < n && dd[i] == 0) { ++i; --e10; }
    dd += i;
    n -= i;
    if (n <= 0) return Value{};
    // Digits beyond the 44th never reach the rounding digit.
    if (n > 44) n = 44;
    if (e10 > 4 * kMaxExp) return Value::infOf(negative);
    if (e10 < 4 * kMinExp) return Value{};
    const int E = floorDiv(e10, 2);
    ub1 buf[26] = {};
    int m = 0;
    for (int j = 0; j < n; ++j) {
        const int p = e10 - j;
        const int k = E - floorDiv(p, 2);
        buf[k] = static_cast<ub1>(buf[k] + ((p & 1) ? dd[j] * 10 : dd[j]));
        m = k + 1;
    }
    return fromDigits(negative, E, buf, m);
}

int toDecimal(const Value& v, ub1* dd, int* e10) {
    int k = 0;
    if (v.d[0] >= 10) {
        dd[k++] = v.d[0] / 10;
        dd[k++] = v.d[0] % 10;
        *e10 = 2 * v.exp + 1;
    } else {
        dd[k++] = v.d[0];
        *e10 = 2 * v.exp;
    }
    for (int i = 1; i < v.n; ++i) {
        dd[k++] = v.d[i] / 10;
        dd[k++] = v.d[i] % 10;
    }
    while (k > 1 && dd[k - 1] == 0) --k;
    return k;
}

Value neg(const Value& a) {
    switch (a.kind) {
    case Kind::PosInf: return Value::negInf();
    case Kind::NegInf: return Value::posInf();
    case Kind::Zero: return a;
    case Kind::Finite: break;
    }
    Value r = a;
    r.neg = !a.neg;
    return r;
}

Value abs(const Value& a) {
    if (a.inf()) return Value::posInf();
    Value r = a;
    r.neg = false;
    return r;
}

int sign(const Value& a) {
    switch (a.kind) {
    case Kind::Zero: return 0;
    case Kind::PosInf: return 1;
    case Kind::NegInf: return -1;
    case Kind::Finite: break;
    }
    return a.neg ? -1 : 1;
}

int cmpMag(const Value& a, const Value& b) {
    if (a.exp != b.exp) return a.exp < b.exp ? -1 : 1;
    const int n = std::min(a.n, b.n);
    for (int i = 0; i < n; ++i) {
        if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
    }
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    return 0;
}

int cmp(const Value& a, const Value& b) {
    ub1 x[kMaxBytes + 1], y[kMaxBytes + 1];
    const int nx = encodeBare(a, x);
    const int ny = encodeBare(b, y);
    const int c = std::memcmp(x, y, static_cast<std::size_t>(std::min(nx, ny)));
    if (c != 0) return c < 0 ? -1 : 1;
    if (nx != ny) return nx < ny ? -1 : 1;
    return 0;
}

Value add(const Value& a, const Value& b) {
    if (a.inf() || b.inf()) {
        if (a.inf() && b.inf() && a.kind != b.kind) return Value::posInf();
        return a.inf() ? a : b;
    }
    if (a.zero()) return b;
    if (b.zero()) return a;
    if (a.neg == b.neg) {
        return a.exp >= b.exp ? addMag(a, b, false, a.neg) : addMag(b, a, false, a.neg);
    }
    const int c = cmpMag(a, b);
    if (c == 0) return Value{};
    return c > 0 ? addMag(a, b, true, a.neg) : addMag(b, a, true, b.neg);
}

Value sub(const Value& a, const Value& b) { return add(a, neg(b)); }

namespace {

#if !defined(__SSE2__)
// Without SSE2: the four base-100 digits of a limb below 10^8 as bytes, the
// first place the lowest byte: the limb's halves below 10^4 side by side in
// 32-bit lanes, each divided by 100 at once ((x * 5243) >> 19 is x / 100 for
// x below 43699, and no lane's product reaches the next lane).
inline ub4 limbDigits(ub8 limb) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first place is the lowest byte");
    const ub4 l = static_cast<ub4>(limb);
    const ub4 hi = l / 10000u;
    const ub8 halves = (static_cast<ub8>(hi) << 32) | (l - hi * 10000u);
    const ub8 q = ((halves * 5243u) >> 19) & 0x0000007F0000007Full;
    const ub8 pairs = q | ((halves - q * 100u) << 8);   // quotient, then remainder
    return static_cast<ub4>(pairs >> 32) | (static_cast<ub4>(pairs) << 16);
}
#endif

// A limb of four base-100 digits (the zero digits past n complete the last
// group).
inline ub8 limbAt(const ub1* g) { return (g[0] * 100u + g[1]) * 10000ull + (g[2] * 100u + g[3]); }

// The product whose base-10^8 limbs begin with limb[0..5] (limb[0] not
// zero, the first digit of limb[0] of exponent exp + 1), rounded to 20
// digits.  Built in registers, the digits stored in the split that encode
// loads (16 bytes, then 4), so that its loads are served from these stores
// (digits stored byte by byte stall a wider load).  With kCodes the finite
// result is written as its prefixed form to r instead (the codes made in
// registers, the bytes encode writes), any other through encode; the Value
// returned is then of no use.
template <bool kCodes>
[[gnu::always_inline]] inline Value productOf(const ub8* limb, bool negative, int exp, ub1* r) {
    // Limbs 0..5 as base-100 digit bytes, the first place the lowest byte:
    // each limb split into halves below 10^4, the halves of all six limbs
    // then divided by 100 at once.
    ub8 w[3];
#if defined(__SSE2__)
    ub4 half[6];
    for (int m = 0; m < 6; ++m) {
        const ub4 l = static_cast<ub4>(limb[m]);
        const ub4 hi = l / 10000u;
        half[m] = hi | ((l - hi * 10000u) << 16);
    }
    // 16-bit lanes: (x * 5243) >> 19 is x / 100 for x below 43699.
    auto digits = [](__m128i x) {
        const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
        const __m128i r = _mm_sub_epi16(x, _mm_mullo_epi16(q, _mm_set1_epi16(100)));
        return _mm_or_si128(q, _mm_slli_epi16(r, 8));   // quotient, then remainder
    };
    const __m128i lo = digits(_mm_set_epi32(static_cast<int>(half[3]), static_cast<int>(half[2]),
                                            static_cast<int>(half[1]), static_cast<int>(half[0])));
    const __m128i hi = digits(_mm_set_epi32(0, 0, static_cast<int>(half[5]), static_cast<int>(half[4])));
    w[0] = static_cast<ub8>(_mm_cvtsi128_si64(lo));
    w[1] = static_cast<ub8>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo)));
    w[2] = static_cast<ub8>(_mm_cvtsi128_si64(hi));
#else
    for (int m = 0; m < 6; m += 2) w[m / 2] = limbDigits(limb[m]) | (static_cast<ub8>(limbDigits(limb[m + 1])) << 32);
#endif
    // The first limb is at least x0 * y0 / 10^8 >= 10^4 (each operand's
    // first limb is at least 10^6): at most its first digit is zero.  The
    // 20 digits from the first non-zero one and the rounding digit after
    // them are the stream w shifted down by that one place or none.
    const int lead = limb[0] < 1000000u ? 1 : 0;
    const int sh = 8 * lead;
    const ub8 q0 = (w[0] >> sh) | ((w[1] << 1) << (63 - sh));
    const ub8 q1 = (w[1] >> sh) | ((w[2] << 1) << (63 - sh));
    const ub8 q2 = w[2] >> sh;
    ub8 d0 = q0, d1 = q1;
    ub4 d2 = static_cast<ub4>(q2);
    bool ch = false;
    if (((q2 >> 32) & 0xFF) >= 50) {
        // Half away from zero: 1 added at digit 19.  The digits run
        // big-endian (digit 19 the lowest byte) with each byte biased by
        // 156, so a carry passes exactly the 99s; bytes that took the carry
        // out wrapped to 0, every other byte drops its bias again.
        constexpr ub8 kBias = 0x9C9C9C9C9C9C9C9Cull;
        constexpr ub8 kHigh = 0x8080808080808080ull;
        const ub8 t = static_cast<ub8>(__builtin_bswap32(d2)) + (kBias >> 32) + 1u;
        unsigned long long m, h;
        const bool cm = __builtin_uaddll_overflow(__builtin_bswap64(q1) + kBias, t >> 32, &m);
        ch = __builtin_uaddll_overflow(__builtin_bswap64(q0) + kBias, cm ? 1u : 0u, &h);
        auto unbias = [](ub8 x) { return x - ((x & kHigh) >> 7) * 156u; };
        d0 = __builtin_bswap64(unbias(h));
        d1 = __builtin_bswap64(unbias(m));
        d2 = __builtin_bswap32(static_cast<ub4>(unbias(t & 0xFFFFFFFFu)));
    }
    exp += 1 - lead;
    if (ch) {
        // All 20 digits were 99: the result is 1 at the next exponent.
        d0 = 1;
        ++exp;
    }
    Value v;
    if (exp > kMaxExp) {
        v.kind = negative ? Kind::NegInf : Kind::PosInf;
        v.neg = negative;
        if constexpr (kCodes) encode(v, r, nullptr);
        return v;
    }
    if (exp < kMinExp) {
        if constexpr (kCodes) encode(v, r, nullptr);
        return v;
    }
    // The last non-zero digit ends the mantissa; digit 0 is never zero.
    const int n = d2 ? 16 + (31 - __builtin_clz(d2)) / 8 + 1
                : d1 ? 8 + (63 - __builtin_clzll(d1)) / 8 + 1
                     : (63 - __builtin_clzll(d0)) / 8 + 1;
    if constexpr (kCodes) {
        // Codes d + 1 when positive, 101 - d when negative, byte-wise with
        // no carry or borrow between bytes; the places past n get the codes
        // of zero digits, as encode writes them.
        constexpr ub8 kOnes = 0x0101010101010101ull;
        ub8 c0, c1;
        ub4 c2;
        if (!negative) {
            c0 = d0 + kOnes;
            c1 = d1 + kOnes;
            c2 = d2 + static_cast<ub4>(kOnes);
            r[1] = static_cast<ub1>(0xC1 + exp);
        } else {
            c0 = kOnes * 101 - d0;
            c1 = kOnes * 101 - d1;
            c2 = static_cast<ub4>(kOnes * 101) - d2;
            r[1] = static_cast<ub1>(0x3E - exp);
        }
        using W2 = ub8 __attribute__((vector_size(16)));
        const W2 codes = {c0, c1};
        std::memcpy(r + 2, &codes, 16);
        std::memcpy(r + 18, &c2, 4);
        int len = n + 1;
        if (negative && n < kDigits) r[1 + len++] = 0x66;
        r[0] = static_cast<ub1>(len);
        return v;
    }
    v.n = n;
    v.kind = Kind::Finite;
    v.neg = negative;
    v.exp = exp;
    // One 16-byte store and one 4-byte store.
    using W2 = ub8 __attribute__((vector_size(16)));
    const W2 low = {d0, d1};
    std::memcpy(v.d, &low, 16);
    std::memcpy(v.d + 16, &d2, 4);
    return v;
}

}  // namespace

namespace {

// The product of two mantissas given as base-10^8 limbs (x of nx digits, y
// of ny; the limbs past the digits complete the last group with zeros),
// rounded to 20 digits.  Groups of four base-100 digits make the limbs: 25
// products at most, each below 10^16, and a column sums at most 5 of them:
// below 2^64.
template <bool kCodes>
[[gnu::always_inline]] inline Value productOfLimbs(const ub8* x, int nx, const ub8* y, int ny, bool negative, int exp,
                                                   ub1* r) {
    if (std::max(nx, ny) <= 12) {
        // Both of at most three limbs: every product is formed, those of
        // zero limbs too, without loops whose counts vary with the
        // operands; the six limbs of the result are all there is.
        const ub8 x0 = x[0], x1 = x[1], x2 = x[2];
        const ub8 y0 = y[0], y1 = y[1], y2 = y[2];
        const ub8 c[5] = {x0 * y0, x0 * y1 + x1 * y0, x0 * y2 + x1 * y1 + x2 * y0, x1 * y2 + x2 * y1, x2 * y2};
        ub8 limb[6];
        ub8 carry = 0;
        for (int k = 4; k >= 0; --k) {
            const ub8 t = c[k] + carry;
            limb[k + 1] = t % 100000000ull;
            carry = t / 100000000ull;
        }
        limb[0] = carry;
        return productOf<kCodes>(limb, negative, exp, r);
    }
    const int px = (nx + 3) / 4, py = (ny + 3) / 4;
    ub8 col[2 * (kDigits / 4)] = {};
    const int cols = px + py - 1;
    for (int i = 0; i < px; ++i) {
        const ub8 xi = x[i];
        for (int j = 0; j < py; ++j) col[i + j] += xi * y[j];
    }
    // Limb 0 takes the last carry; limb k + 1 is column k.  Limbs past the
    // last column are zero: the result's digits are read from limbs 0..5.
    ub8 limb[2 * (kDigits / 4) + 1] = {};
    ub8 carry = 0;
    for (int k = cols - 1; k >= 0; --k) {
        const ub8 t = col[k] + carry;
        limb[k + 1] = t % 100000000ull;
        carry = t / 100000000ull;
    }
    limb[0] = carry;
    return productOf<kCodes>(limb, negative, exp, r);
}

#if defined(__SSE2__)
// A prefixed number read straight into base-10^8 limbs x[0..5) (the places
// past its digits as zeros), its digit count, exponent and sign.  False
// unless decode reads it as a finite non-zero number (every code in range,
// the first digit non-zero); the caller then takes the general path.
[[gnu::always_inline]] inline bool prefixedLimbs(const ub1* p, ub8* x, int* n, int* exp, bool* negative) {
    const int L = p[0];
    const ub1 e = p[1];
    if (L < 2 || L > kMaxBytes || e == 0x7F || e == 0x80) return false;
    const bool neg = e < 0x7F;
    const int k = L - 1 - ((neg && p[L] == 0x66) ? 1 : 0);
    if (k < 1) return false;
    // Codes of places 0..15 and 16..19 as two vectors; digit values are
    // code - 1 when positive, 101 - code when negative; the places past k
    // become zero, a value above 99 in places below k rejects the number.
    ub4 tail32;
    std::memcpy(&tail32, p + 18, 4);
    const __m128i codesLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i codesTail = _mm_cvtsi32_si128(static_cast<int>(tail32));
    const __m128i one = _mm_set1_epi8(neg ? 101 : 1);
    const __m128i low = neg ? _mm_sub_epi8(one, codesLow) : _mm_sub_epi8(codesLow, one);
    const __m128i tail = neg ? _mm_sub_epi8(one, codesTail) : _mm_sub_epi8(codesTail, one);
    const __m128i lanes = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i inLow = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(k)));
    const __m128i inTail = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(k - 16)));
    // x > 99 unsigned is (x ^ 0x80) > (99 ^ 0x80) signed.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i top = _mm_set1_epi8(static_cast<char>(99 ^ 0x80));
    const __m128i bad = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(_mm_xor_si128(low, flip), top), inLow),
                                     _mm_and_si128(_mm_cmpgt_epi8(_mm_xor_si128(tail, flip), top), inTail));
    // A first digit of zero is no number; trailing zero digits change no
    // product.
    if (_mm_movemask_epi8(bad) != 0 || p[2] == (neg ? 101 : 1)) return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i dLow = _mm_and_si128(low, inLow);
    const __m128i dTail = _mm_and_si128(tail, inTail);
    // Pairs of digits d*100 + d', then pairs of those p*10000 + p'.
    const __m128i by100 = _mm_set1_epi32(0x00010064);
    const __m128i by10000 = _mm_set1_epi32(0x00012710);
    const __m128i pairs03 = _mm_madd_epi16(_mm_unpacklo_epi8(dLow, zero), by100);
    const __m128i pairs47 = _mm_madd_epi16(_mm_unpackhi_epi8(dLow, zero), by100);
    const __m128i pairs89 = _mm_madd_epi16(_mm_unpacklo_epi8(dTail, zero), by100);
    const __m128i limbs03 = _mm_madd_epi16(_mm_packs_epi32(pairs03, pairs47), by10000);
    const __m128i limbs4 = _mm_madd_epi16(_mm_packs_epi32(pairs89, zero), by10000);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), _mm_unpacklo_epi32(limbs03, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 2), _mm_unpackhi_epi32(limbs03, zero));
    x[4] = static_cast<ub8>(static_cast<ub4>(_mm_cvtsi128_si32(limbs4)));
    *n = k;
    *exp = neg ? 0x3E - static_cast<int>(e) : static_cast<int>(e) - 0xC1;
    *negative = neg;
    return true;
}
#endif

}  // namespace

bool mulPrefixed(const ub1* a, const ub1* b, ub1* r) {
#if defined(__SSE2__)
    ub8 x[5], y[5];
    int nx, ny, ex, ey;
    bool sx, sy;
    if (!prefixedLimbs(a, x, &nx, &ex, &sx) || !prefixedLimbs(b, y, &ny, &ey, &sy)) return false;
    productOfLimbs<true>(x, nx, y, ny, sx != sy, ex + ey, r);
    return true;
#else
    (void)a, (void)b, (void)r;
    return false;
#endif
}

Value mul(const Value& a, const Value& b) {
    if (a.inf() || b.inf()) {
        if (a.zero() || b.zero()) return Value::posInf();
        return Value::infOf(sign(a) * sign(b) < 0);
    }
    if (a.zero() || b.zero()) return Value{};
    ub8 x[kDigits / 4], y[kDigits / 4];
    for (int j = 0; j < kDigits / 4; ++j) x[j] = limbAt(a.d + 4 * j);
    for (int j = 0; j < kDigits / 4; ++j) y[j] = limbAt(b.d + 4 * j);
    return productOfLimbs<false>(x, a.n, y, b.n, a.neg != b.neg, a.exp + b.exp, nullptr);
}

Value div(const Value& a, const Value& b) {
    if (b.zero()) {
        if (a.zero()) return Value::posInf();
        return Value::infOf(sign(a) < 0);
    }
    if (a.inf()) {
        if (b.inf()) return Value::posInf();
        return Value::infOf(sign(a) * sign(b) < 0);
    }
    if (b.inf() || a.zero()) return Value{};
    // Quotient of the digit strings, scaled so that it has at least 22
    // significant digits; truncated, then rounded by fromDigits.  The
    // integers are divided in base 10^4 (two digits to a limb, the lowest
    // limbs first): the dividend has b.n + 22 digits, the quotient 23, and
    // in limbs 12 of which the first digit is zero.
    const int ulen = b.n + 22;
    const int um = (ulen + 1) / 2, vn = (b.n + 1) / 2;
    int u[32] = {};
    int v[kDigits / 2] = {};
    // Digit i of a is digit ulen - 1 - i of the dividend (little-endian).
    for (int i = 0; i < a.n; ++i) {
        const int k = ulen - 1 - i;
        u[k / 2] += (k & 1) ? a.d[i] * 100 : a.d[i];
    }
    for (int i = 0; i < b.n; ++i) {
        const int k = b.n - 1 - i;
        v[k / 2] += (k & 1) ? b.d[i] * 100 : b.d[i];
    }
    int q[32];
    divmodLE<10000>(u, um, v, vn, q, nullptr);
    const int ql = um - vn + 1;   // 12 limbs, 24 digits
    ub1 out[2 * 16];
    for (int i = 0; i < ql; ++i) {
        const int limb = q[ql - 1 - i];
        out[2 * i] = static_cast<ub1>(limb / 100);
        out[2 * i + 1] = static_cast<ub1>(limb % 100);
    }
    return fromDigits(a.neg != b.neg, a.exp - b.exp + 2 * ql - 23, out, 2 * ql);
}

Value mod(const Value& a, const Value& b) {
    if (b.zero()) return a;
    if (a.inf()) return Value::posInf();
    if (b.inf() || a.zero()) return a;
    if (cmpMag(a, b) < 0) return a;
    // Both as integers over the finer of the two last-digit exponents; the
    // remainder of those integers is exact.
    const int sa = a.exp - a.n + 1;
    const int sb = b.exp - b.n + 1;
    const int f = std::min(sa, sb);
    const int ulen = a.n + (sa - f);
    const int vlen = b.n + (sb - f);
    if (ulen > 256 || vlen > 256) return Value::posInf();
    int u[256] = {};
    int v[256] = {};
    for (int i = 0; i < a.n; ++i) u[ulen - 1 - i] = a.d[i];
    for (int i = 0; i < b.n; ++i) v[vlen - 1 - i] = b.d[i];
    int q[260];
    int r[256];
    divmodLE<100>(u, ulen, v, vlen, q, r);
    ub1 out[256];
    for (int i = 0; i < vlen; ++i) out[i] = static_cast<ub1>(r[vlen - 1 - i]);
    return fromDigits(a.neg, f + vlen - 1, out, vlen);
}

Value trunc(const Value& a, int places) {
    if (!a.finite()) return a;
    places = std::clamp(places, -1000, 1000);
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(a, dd, &e10);
    const int keep = e10 + places + 1;
    if (keep <= 0) return Value{};
    if (keep >= k) return a;
    return fromDecimal(a.neg, e10, dd, keep);
}

namespace {
// Rounds the decimal digits of a half away from zero, keeping `keep` of them.
Value roundKeep(const Value& a, const ub1* dd, int k, int e10, int keep) {
    if (keep < 0) return Value{};
    if (keep >= k) return a;
    const bool up = dd[keep] >= 5;
    ub1 out[2 * kDigits + 1];
    out[0] = 0;
    std::memcpy(out + 1, dd, static_cast<std::size_t>(keep));
    int len = keep + 1;
    if (up) {
        int i = len - 1;
        while (i >= 0 && out[i] == 9) { out[i] = 0; --i; }
        if (i >= 0) ++out[i];
    }
    return fromDecimal(a.neg, e10 + 1, out, len);
}
}  // namespace

Value round(const Value& a, int places) {
    if (!a.finite()) return a;
    places = std::clamp(places, -1000, 1000);
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(a, dd, &e10);
    return roundKeep(a, dd, k, e10, e10 + places + 1);
}

Value roundSignificant(const Value& a, int digits) {
    if (!a.finite() || digits <= 0) return a;
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(a, dd, &e10);
    return roundKeep(a, dd, k, e10, digits);
}

Value floorCeil(const Value& a, bool ceiling) {
    if (!a.finite()) return a;
    Value t = trunc(a, 0);
    if (cmp(t, a) == 0) return t;
    if (ceiling && !a.neg) return add(t, fromUnsigned(1, false));
    if (!ceiling && a.neg) return add(t, fromUnsigned(1, true));
    return t;
}

Value shift(const Value& a, int places) {
    if (!a.finite()) return a;
    places = std::clamp(places, -1000, 1000);
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(a, dd, &e10);
    return fromDecimal(a.neg, e10 + places, dd, k);
}

bool isInteger(const Value& a) {
    if (a.zero()) return true;
    if (!a.finite()) return false;
    return a.exp - a.n + 1 >= 0;
}

Value fromUnsigned(unsigned long long mag, bool negative) {
    if (mag == 0) return Value{};
    ub1 rev[12];
    int n = 0;
    while (mag) {
        rev[n++] = static_cast<ub1>(mag % 100);
        mag /= 100;
    }
    ub1 d[12];
    for (int i = 0; i < n; ++i) d[i] = rev[n - 1 - i];
    return fromDigits(negative, n - 1, d, n);
}

std::string plainText(const Value& v, const std::string& point) {
    if (v.zero()) return "0";
    if (!v.finite()) return v.kind == Kind::PosInf ? "Infinity" : "-Infinity";
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(v, dd, &e10);
    std::string s;
    if (v.neg) s += '-';
    if (e10 >= 0) {
        for (int i = 0; i <= e10; ++i) s += static_cast<char>('0' + (i < k ? dd[i] : 0));
        if (k > e10 + 1) {
            s += point;
            for (int i = e10 + 1; i < k; ++i) s += static_cast<char>('0' + dd[i]);
        }
    } else {
        s += point;
        s.append(static_cast<std::size_t>(-e10 - 1), '0');
        for (int i = 0; i < k; ++i) s += static_cast<char>('0' + dd[i]);
    }
    return s;
}

std::string mpfrText(const Value& v) {
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(v, dd, &e10);
    std::string s;
    if (v.neg) s += '-';
    s += static_cast<char>('0' + dd[0]);
    if (k > 1) {
        s += '.';
        for (int i = 1; i < k; ++i) s += static_cast<char>('0' + dd[i]);
    }
    s += 'e';
    s += std::to_string(e10);
    return s;
}

}  // namespace nuv::num
