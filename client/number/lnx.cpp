// lnx.cpp - the core number routines (lnx...), lfpinit and the number
// conversions of the object runtime (NUVNumber...).
//
// Every number operand is a pair (bytes, len): len 0 means the 22-byte
// prefixed form, otherwise bare value bytes of that length.  Every result
// is (bytes, lenp): lenp null writes the prefixed form, otherwise the bare
// bytes and their count.  Operands are decoded before any result is
// written, so a result may alias an operand.
#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "number/lnx_direct.h"
#include "number/numcore.h"
#include "number/numdigits.h"
#include "number/numfunc.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using nuv::num::Value;

namespace {

namespace num = nuv::num;

constexpr sword kOverflow = 1;
constexpr sword kUnderflow = 2;
constexpr sword kUnsupported = 3;

// 1 as a whole prefixed number, the other operand of lnxinc and lnxdec.
constexpr ub1 kOne[NUV_NUMBER_SIZE] = {2, 0xC1, 0x02};

Value in(const ub1* p, ub4 len) {
    Value v;
    num::decode(p, len, v);
    return v;
}

sword out(const Value& v, ub1* r, ub4* rlen) {
    if (!r) return -1;
    num::encode(v, r, rlen);
    return 0;
}

bool checkSizeSign(ub4 size, ub4 sign, bool* isSigned) {
    const ub4 base = sign & ~0x4000u;
    if (size != 1 && size != 2 && size != 4 && size != 8) return false;
    if (base > 2) return false;
    *isSigned = base == 2 || (base == 1 && std::is_signed_v<char>);
    return true;
}

}  // namespace

namespace nuv::num {

// Integer to number; the statuses of lnxmin.
sword intToNumber(const void* value, ub4 size, ub4 sign, ub1* dst, ub4* dstlen) {
    bool isSigned = false;
    if (!checkSizeSign(size, sign, &isSigned)) return kUnsupported;
    if (!value || !dst) return -1;
    unsigned long long mag = 0;
    bool negative = false;
    if (isSigned) {
        long long s = 0;
        switch (size) {
        case 1: { sb1 x; std::memcpy(&x, value, 1); s = x; break; }
        case 2: { sb2 x; std::memcpy(&x, value, 2); s = x; break; }
        case 4: { sb4 x; std::memcpy(&x, value, 4); s = x; break; }
        default: { sb8 x; std::memcpy(&x, value, 8); s = x; break; }
        }
        negative = s < 0;
        mag = negative ? 0ull - static_cast<unsigned long long>(s) : static_cast<unsigned long long>(s);
    } else {
        switch (size) {
        case 1: { ub1 x; std::memcpy(&x, value, 1); mag = x; break; }
        case 2: { ub2 x; std::memcpy(&x, value, 2); mag = x; break; }
        case 4: { ub4 x; std::memcpy(&x, value, 4); mag = x; break; }
        default: { ub8 x; std::memcpy(&x, value, 8); mag = x; break; }
        }
    }
    encode(fromUnsigned(mag, negative), dst, dstlen);
    return 0;
}

namespace {

// The low size bytes (1, 2, 4 or 8) of word at outp.
inline void storeWord(void* outp, ub8 word, ub4 size) {
    switch (size) {
    case 1: { const ub1 x = static_cast<ub1>(word); std::memcpy(outp, &x, 1); break; }
    case 2: { const ub2 x = static_cast<ub2>(word); std::memcpy(outp, &x, 2); break; }
    case 4: { const ub4 x = static_cast<ub4>(word); std::memcpy(outp, &x, 4); break; }
    default: std::memcpy(outp, &word, 8); break;
    }
}

// Writes the integer of magnitude mag (negative when neg) as size bytes at
// outp, or reports that it does not fit; zero tells a value that is zero.
sword putInteger(unsigned __int128 mag, bool neg, bool zero, void* outp, ub4 size, bool isSigned) {
    const unsigned bits = size * 8;
    const unsigned __int128 one = 1;
    if (neg) {
        if (!isSigned) {
            if (mag > 0) return kOverflow;
        } else if (mag > (one << (bits - 1))) {
            return kOverflow;
        }
    } else {
        const unsigned __int128 max = isSigned ? (one << (bits - 1)) - 1 : (one << bits) - 1;
        if (mag > max) return kOverflow;
    }
    const ub8 m = static_cast<ub8>(mag);
    storeWord(outp, neg ? ~m + 1 : m, size);
    return (mag == 0 && !zero) ? kUnderflow : 0;
}

// The same for a magnitude below 2^63 that is not zero.
sword putSmall(ub8 mag, bool neg, void* outp, ub4 size, bool isSigned) {
    const unsigned bits = size * 8;
    const ub8 half = ub8{1} << (bits - 1);
    const ub8 limit = isSigned ? (neg ? half : half - 1) : (neg ? 0 : half + (half - 1));
    if (mag > limit) return kOverflow;
    storeWord(outp, neg ? ~mag + 1 : mag, size);
    return 0;
}

// The common case read straight from the bytes: a number whose integer part
// has at most 9 base-100 places (below 10^18 in magnitude).  False when the
// number is of another kind, or not well formed: the general way then
// answers.
bool smallInteger(const ub1* num, ub4 len, ub4 sign, ub8* mag, bool* neg) {
    const ub1* p = num;
    ub4 n = len;
    if (len == 0) {
        n = num[0];
        p = num + 1;
    }
    if (n < 2 || n > static_cast<ub4>(kMaxBytes)) return false;
    const ub1 e = p[0];
    int exp;
    int nd = static_cast<int>(n) - 1;
    ub1 base;  // digit = byte - 1 (positive) or 101 - byte (negative)
    if (e >= 0xC1 && e <= 0xC1 + 8) {
        exp = e - 0xC1;
        *neg = false;
        base = 1;
    } else if (e <= 0x3E && e >= 0x3E - 8) {
        exp = 0x3E - e;
        *neg = true;
        base = 101;
        if (p[nd] == 0x66) --nd;
    } else {
        return false;
    }
    if (nd < 1 || nd > kDigits) return false;
    ub8 m = 0;
    unsigned bad = 0;
    unsigned first = 0, roundDigit = 0;
    for (int i = 0; i < nd; ++i) {
        const unsigned x = *neg ? base - static_cast<unsigned>(p[1 + i]) : static_cast<unsigned>(p[1 + i]) - base;
        bad |= static_cast<unsigned>(x > 99u);
        if (i == 0) first = x;
        if (i <= exp) m = m * 100 + x;
        else if (i == exp + 1) roundDigit = x;
    }
    if (bad || first == 0) return false;
    for (int i = nd; i <= exp; ++i) m *= 100;
    if ((sign & 0x4000u) && roundDigit >= 50) ++m;
    *mag = m;
    return true;
}

}  // namespace

// Number to integer: the fraction is truncated toward zero, or rounded half
// away from zero with bit 0x4000 of the sign flag.  The value is written
// only with status 0 or 2 (2: a non-zero value that became 0).  Out of
// line, so that lnxsni's common case (integerFromCodes) keeps a small frame.
[[gnu::noinline]] sword numberToInt(const ub1* num, ub4 len, void* outp, ub4 size, ub4 sign) {
    bool isSigned = false;
    if (!checkSizeSign(size, sign, &isSigned)) return kUnsupported;
    if (!num || !outp) return -1;
    ub8 small = 0;
    bool smallNeg = false;
    if (smallInteger(num, len, sign, &small, &smallNeg))
        return putSmall(small, smallNeg, outp, size, isSigned);
    Value v;
    if (!decode(num, len, v)) return -1;
    if (v.inf()) return kOverflow;
    unsigned __int128 mag = 0;
    if (v.finite()) {
        if (v.exp >= 10) return kOverflow;
        for (int pos = v.exp; pos >= 0; --pos) {
            const int i = v.exp - pos;
            mag = mag * 100 + (i < v.n ? v.d[i] : 0);
        }
        if (sign & 0x4000u) {
            const int i = v.exp + 1;   // the digit of the hundredths and tenths
            if (i >= 0 && i < v.n && v.d[i] >= 50) ++mag;
        }
    }
    return putInteger(mag, v.neg, v.zero(), outp, size, isSigned);
}

}  // namespace nuv::num

namespace nuv::num::direct {

// The number routines take an operand as (bytes, len): len 0 is the 22-byte
// prefixed form (the count of value bytes first), len n is n bare value
// bytes.  A result goes to (r, rlen): rlen null writes the prefixed form,
// else the bare bytes with their count in *rlen.  Results are canonical and
// rounded half away from zero to 20 base-100 digits; no error handle is
// written.

// The number of the integer at value (size 1, 2, 4 or 8 bytes; sign 0
// unsigned, 2 signed, 1 as plain char).  Returns 0, or -1 for a size or sign
// not supported.
sword lnxmin(const void* value, ub4 size, ub4 sign, ub1* dst, ub4* dstlen) noexcept {
    return num::intToNumber(value, size, sign, dst, dstlen);
}

// The number as an integer of size bytes at outp (sign as lnxmin), truncated
// toward zero.  Returns 0; 1 when it does not fit (nothing written); 2 when a
// value other than 0 truncates to 0 (0 written); 3 for a size or sign not
// supported; -1 for a null argument or no number.
sword lnxsni(const ub1* number, ub4 len, void* outp, ub4 size, ub4 sign) noexcept {
    if (num::integerFromCodes(number, len, outp, size, sign)) return 0;
    return num::numberToInt(number, len, outp, size, sign);
}

}  // namespace nuv::num::direct

namespace nuv::impl {

// The number of the double (size 8) or float (size 4) at value.  Returns 0,
// or -1 for another size or a null argument.
sword lnxren(const void* value, ub4 size, ub1* dst, ub4* dstlen) {
    if (!value || !dst) return -1;
    if (size == 8) {
        double d;
        std::memcpy(&d, value, 8);
        return out(num::fromDouble(d), dst, dstlen);
    }
    if (size == 4) {
        float f;
        std::memcpy(&f, value, 4);
        return out(num::fromDouble(static_cast<double>(f)), dst, dstlen);
    }
    return -1;
}

// The number as a double (size 8) or float (size 4) at outp.  Returns 0, or
// -1 for another size or a null argument.
sword lnxnur(const ub1* number, ub4 len, void* outp, ub4 size) {
    if (!number || !outp) return -1;
    const Value v = in(number, len);
    if (size == 8) {
        const double d = num::toDouble(v);
        std::memcpy(outp, &d, 8);
        return 0;
    }
    if (size == 4) {
        const float f = num::toFloat(v);
        std::memcpy(outp, &f, 4);
        return 0;
    }
    return -1;
}

}  // namespace nuv::impl

namespace nuv::num::direct {

// |a|.  Returns 0, or -1 for a null operand or result.
sword lnxabs(const ub1* a, ub4 alen, ub1* r, ub4* rlen) noexcept {
    if (!a) return -1;
    return out(num::abs(in(a, alen)), r, rlen);
}

// -a.  Returns 0, or -1 for a null operand or result.
sword lnxneg(const ub1* a, ub4 alen, ub1* r, ub4* rlen) noexcept {
    if (!a) return -1;
    return out(num::neg(in(a, alen)), r, rlen);
}

}  // namespace nuv::num::direct

namespace nuv::impl {

// The square root of a (a negative operand gives the form that is not a
// number).  Returns 0, or -1 for a null operand or result.
sword lnxsqr(const ub1* a, ub4 alen, ub1* r, ub4* rlen) {
    if (!a) return -1;
    return out(num::apply(num::Fn::Sqrt, in(a, alen)), r, rlen);
}

// The natural logarithm of a (0 gives -infinity).  Returns 0, or -1 for a
// null operand or result.
sword lnxln(const ub1* a, ub4 alen, ub1* r, ub4* rlen) {
    if (!a) return -1;
    const Value v = in(a, alen);
    if (v.zero()) return out(Value::negInf(), r, rlen);
    return out(num::apply(num::Fn::Ln, v), r, rlen);
}

}  // namespace nuv::impl

namespace nuv::num::direct {

// a + 1, in place.  Returns 0, or -1 for a null operand.
sword lnxinc(ub1* a, ub4 alen) noexcept {
    if (!a) return -1;
    if (alen == 0 && num::sumPrefixed(a, kOne, false, a)) return 0;
    return out(num::add(in(a, alen), num::fromUnsigned(1, false)), a, alen ? &alen : nullptr);
}

// a - 1, in place.  Returns 0, or -1 for a null operand.
sword lnxdec(ub1* a, ub4 alen) noexcept {
    if (!a) return -1;
    if (alen == 0 && num::sumPrefixed(a, kOne, true, a)) return 0;
    return out(num::add(in(a, alen), num::fromUnsigned(1, true)), a, alen ? &alen : nullptr);
}

namespace {
// The general ways of lnxsum and lnxsub, out of line: the callers' quick
// ways then need no frame.
[[gnu::noinline]] sword sumGeneral(ub1* a, ub4 alen, const ub1* b, ub4 blen) {
    return out(num::add(in(a, alen), in(b, blen)), a, alen ? &alen : nullptr);
}
[[gnu::noinline]] sword subGeneral(const ub1* a, ub4 alen, const ub1* b, ub4 blen, ub1* r, ub4* rlen) {
    return out(num::sub(in(a, alen), in(b, blen)), r, rlen);
}
}  // namespace

// a + b into a.  Returns 0, or -1 for a null operand.
sword lnxsum(ub1* a, ub4 alen, const ub1* b, ub4 blen) noexcept {
    if (!a || !b) return -1;
    if ((alen | blen) == 0) {
        if (num::sumPrefixed(a, b, false, a)) return 0;
        return sumGeneral(a, 0, b, 0);
    }
    return sumGeneral(a, alen, b, blen);
}

// a - b.  Returns 0, or -1 for a null operand or result.
sword lnxsub(const ub1* a, ub4 alen, const ub1* b, ub4 blen, ub1* r, ub4* rlen) noexcept {
    if (!a || !b) return -1;
    if ((alen | blen) == 0 && r && !rlen && num::sumPrefixed(a, b, true, r)) return 0;
    return subGeneral(a, alen, b, blen, r, rlen);
}

// a * b.  Returns 0, or -1 for a null operand or result.
sword lnxmul(const ub1* a, ub4 alen, const ub1* b, ub4 blen, ub1* r, ub4* rlen) noexcept {
    if (!a || !b) return -1;
    if ((alen | blen) == 0 && r && !rlen && num::mulPrefixed(a, b, r)) return 0;
    return out(num::mul(in(a, alen), in(b, blen)), r, rlen);
}

// a / b (a divisor 0 gives an infinity).  Returns 0, or -1 for a null
// operand or result.
sword lnxdiv(const ub1* a, ub4 alen, const ub1* b, ub4 blen, ub1* r, ub4* rlen) noexcept {
    if (!a || !b) return -1;
    return out(num::div(in(a, alen), in(b, blen)), r, rlen);
}

// a modulo b, with the sign of a.  Returns 0, or -1 for a null operand or
// result.
sword lnxmod(const ub1* a, ub4 alen, const ub1* b, ub4 blen, ub1* r, ub4* rlen) noexcept {
    if (!a || !b) return -1;
    return out(num::mod(in(a, alen), in(b, blen)), r, rlen);
}

// a * 10^places.  Returns 0, or -1 for a null operand or result.
sword lnxshift(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 places) noexcept {
    if (!a) return -1;
    return out(num::shift(in(a, alen), places), r, rlen);
}

}  // namespace nuv::num::direct

namespace nuv::impl {

// a to the integer power n, computed exactly before the one rounding.
// Returns 0, or -1 for a null operand or result.
sword lnxpow(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 n) {
    if (!a) return -1;
    return out(num::powInt(in(a, alen), n), r, rlen);
}

}  // namespace nuv::impl

namespace nuv::num::direct {

// a truncated to places decimal places (negative: to the left of the point).
// Returns 0, or -1 for a null operand or result.
sword lnxtru(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 places) noexcept {
    if (!a) return -1;
    return out(num::trunc(in(a, alen), places), r, rlen);
}

// a rounded half away from zero to places decimal places.  Returns 0, or -1
// for a null operand or result.
sword lnxrou(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 places) noexcept {
    if (!a) return -1;
    return out(num::round(in(a, alen), places), r, rlen);
}

// a rounded to digits significant digits.  Returns 0, or -1 for a null
// operand or result.
sword lnxfpr(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 digits) noexcept {
    if (!a) return -1;
    return out(num::roundSignificant(in(a, alen), digits), r, rlen);
}

// The floor of a (mode 0) or its ceiling (mode 1).  Returns 0, or -1 for a
// null operand or result.
sword lnxflo(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 mode) noexcept {
    if (!a) return -1;
    return out(num::floorCeil(in(a, alen), mode == 1), r, rlen);
}

}  // namespace nuv::num::direct

namespace nuv::impl {

// cos, sin, tan, cosh, sinh, tanh or exp of a (kind 0 to 6), correctly
// rounded.  Returns 0, or -1 for another kind or a null operand or result.
sword lnxqtra(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 kind) {
    static const num::Fn kFns[] = {num::Fn::Cos,  num::Fn::Sin,  num::Fn::Tan, num::Fn::Cosh,
                                   num::Fn::Sinh, num::Fn::Tanh, num::Fn::Exp};
    if (!a || kind < 0 || kind > 6) return -1;
    return out(num::apply(kFns[kind], in(a, alen)), r, rlen);
}

// asin, acos or atan of a (kind 0 to 2).  Returns 0, or -1 for another kind,
// an operand outside -1..1 for asin and acos, or a null argument.
sword lnxqtri(const ub1* a, ub4 alen, ub1* r, ub4* rlen, sb4 kind) {
    static const num::Fn kFns[] = {num::Fn::Asin, num::Fn::Acos, num::Fn::Atan};
    if (!a || !r || kind < 0 || kind > 2) return -1;
    Value v;
    if (!num::decode(a, alen, v)) return -1;
    if (kind < 2) {
        static const Value kOne = num::fromUnsigned(1, false);
        if (v.inf() || (v.finite() && num::cmpMag(v, kOne) > 0)) return -1;
    }
    return out(num::apply(kFns[kind], v), r, rlen);
}

// The angle of the point (x, y).  Returns 0, or -1 when both are 0 or an
// argument is null or no number.
sword lnxatn2(const ub1* x, ub4 xlen, const ub1* y, ub4 ylen, ub1* r, ub4* rlen) {
    if (!x || !y || !r) return -1;
    Value vx, vy;
    if (!num::decode(x, xlen, vx) || !num::decode(y, ylen, vy)) return -1;
    if (vx.zero() && vy.zero()) return -1;
    return out(num::atan2(vy, vx), r, rlen);
}

// a to the power x.  Returns 0, or -1 for a null operand.
sword lnxbex(const ub1* a, ub4 alen, const ub1* x, ub4 xlen, ub1* r, ub4* rlen) {
    if (!a || !x) return -1;
    return out(num::pow(in(a, alen), in(x, xlen)), r, rlen);
}

// The logarithm of a to the base.  Returns 0, or -1 for a null operand.
sword lnxlog(const ub1* base, ub4 baselen, const ub1* a, ub4 alen, ub1* r, ub4* rlen) {
    if (!base || !a) return -1;
    return out(num::log(in(base, baselen), in(a, alen)), r, rlen);
}

}  // namespace nuv::impl

namespace nuv::num::direct {

// -1, 0 or 1: the sign of a; -1 also for a null operand.
sword lnxsgn(const ub1* a, ub4 alen) noexcept {
    if (!a) return -1;
    return num::sign(in(a, alen));
}

}  // namespace nuv::num::direct

namespace nuv::impl {

// The implementation functions of the routines that cannot throw.
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    NUV_DIRECT_ONLY(name)(ret name params { return nuv::num::direct::name args; })
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, \
                      entryparams, entryargs)                              \
    NUV_DIRECT_ONLY(name)(ret name entryparams { return nuv::num::direct::name entryargs; })
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD

// Nothing to initialise; returns 0.
sword lfpinit(void* ctx) {
    (void)ctx;
    return 0;
}

// -- conversions of the object runtime --------------------------------------

namespace {
sword checkErr(NUVError* err) {
    return nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR) ? 0 : NUV_INVALID_HANDLE;
}
}  // namespace

// The 22-byte number as an integer of size bytes at outp (sign as lnxmin),
// truncated toward zero; a value too small to show is 0.  Returns 0; -1 on
// err with 1455 (the integer type overflows) or 40027 (an argument missing, a
// size or sign not supported, or a malformed number); -2 when err is not an
// error handle.
sword NUVNumberToInt(NUVError* err, const NUVNumber* number, ub4 size, ub4 sign, void* outp) {
    if (checkErr(err)) return NUV_INVALID_HANDLE;
    if (!number || !outp) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "number or target missing");
    const sword st = num::numberToInt(number->bytes, 0, outp, size, sign);
    switch (st) {
    case 0:
    case kUnderflow: return NUV_SUCCESS;
    case kOverflow: return nuv::setError(err, NUV_ERR_INTEGER_OVERFLOW);
    case kUnsupported: return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "integer size or sign flag not supported");
    default: return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "malformed number");
    }
}

// The integer at value as a 22-byte number.  Returns 0; -1 with 40027 on err
// for a missing argument or a size or sign not supported; -2 when err is not
// an error handle.
sword NUVNumberFromInt(NUVError* err, const void* value, ub4 size, ub4 sign, NUVNumber* number) {
    if (checkErr(err)) return NUV_INVALID_HANDLE;
    if (!value || !number) return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "value or number missing");
    if (num::intToNumber(value, size, sign, number->bytes, nullptr) != 0)
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "integer size or sign flag not supported");
    return NUV_SUCCESS;
}

// The 22-byte number as a float (size 4) or double (size 8) at outp.  Returns
// 0; -1 with 40027 on err for a missing argument or another size; -2 when err
// is not an error handle.
sword NUVNumberToReal(NUVError* err, const NUVNumber* number, ub4 size, void* outp) {
    if (checkErr(err)) return NUV_INVALID_HANDLE;
    if (!number || !outp || (size != 4 && size != 8))
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "number, target or size not valid");
    lnxnur(number->bytes, 0, outp, size);
    return NUV_SUCCESS;
}

// The float (size 4) or double (size 8) at value as a 22-byte number.
// Returns 0; -1 with 40027 on err for a missing argument or another size; -2
// when err is not an error handle.
sword NUVNumberFromReal(NUVError* err, const void* value, ub4 size, NUVNumber* number) {
    if (checkErr(err)) return NUV_INVALID_HANDLE;
    if (!value || !number || (size != 4 && size != 8))
        return nuv::setError(err, NUV_ERR_INVALID_ARGUMENT, "value, number or size not valid");
    lnxren(value, size, number->bytes, nullptr);
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
