// interval.cpp - intervals: descriptors 62 (year to month) and 63 (day to
// second), their core routines (LdiInter...) and NUVIntervalToText.
//
// Values are kept normalised: every field carries the sign of the whole,
// hours below 24, minutes and seconds below 60, nanoseconds below 10^9,
// months below 12.  Construction accepts fields of mixed signs and
// normalises them through the total.  Multiplication and division by a
// number are exact (GMP integers over the number's base-100 digits) and
// rounded half away from zero to the nanosecond or the month.
#include "datetime/records.h"
#include "datetime/text.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"

#include <gmp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace nuv::dt {

__int128 intervalNanos(const LdiInterval& r) {
    return ((((static_cast<__int128>(r.f[0]) * 24 + r.f[1]) * 60 + r.f[2]) * 60 + r.f[3])) *
               kNanosPerSecond + r.f[4];
}

std::int64_t intervalMonths(const LdiInterval& r) {
    return static_cast<std::int64_t>(r.f[0]) * 12 + r.f[1];
}

sb4 setIntervalNanos(LdiInterval& r, __int128 total) {
    __int128 a = total < 0 ? -total : total;
    __int128 days = a / kNanosPerDay;
    if (days > kMaxLeading) return NUV_ERR_INTERVAL_OUT_OF_RANGE;
    __int128 rest = a % kNanosPerDay;
    int s = total < 0 ? -1 : 1;
    r.f[0] = s * static_cast<sb4>(days);
    r.f[1] = s * static_cast<sb4>(rest / (kNanosPerSecond * 3600));
    r.f[2] = s * static_cast<sb4>(rest / (kNanosPerSecond * 60) % 60);
    r.f[3] = s * static_cast<sb4>(rest / kNanosPerSecond % 60);
    r.f[4] = s * static_cast<sb4>(rest % kNanosPerSecond);
    return 0;
}

sb4 setIntervalMonths(LdiInterval& r, std::int64_t total) {
    std::int64_t a = total < 0 ? -total : total;
    if (a / 12 > kMaxLeading) return NUV_ERR_INTERVAL_OUT_OF_RANGE;
    int s = total < 0 ? -1 : 1;
    r.f[0] = s * static_cast<sb4>(a / 12);
    r.f[1] = s * static_cast<sb4>(a % 12);
    r.f[2] = r.f[3] = r.f[4] = 0;
    return 0;
}

namespace {

void freeRecord(void* p) { delete static_cast<LdiInterval*>(p); }

template <ub1 Kind_, ub4 Type>
sword makeInterval(NUVEnv* env, void** out) {
    auto* r = new (std::nothrow) LdiInterval{};
    if (!r) return setError(env, kOutOfMemory);
    r->kind = Kind_;
    registerObject(r, Kind::Descriptor, Type, env, env, freeRecord);
    *out = r;
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() {
        registerDescriptorType(NUV_DTYPE_INTERVAL_YM, makeInterval<kKindYM, NUV_DTYPE_INTERVAL_YM>);
        registerDescriptorType(NUV_DTYPE_INTERVAL_DS, makeInterval<kKindDS, NUV_DTYPE_INTERVAL_DS>);
    }
} g_registrar;

bool validKind(ub1 k) { return k == kKindYM || k == kKindDS; }

// A record of another kind than asked is refused; a record that has no
// kind yet (not made as a descriptor) takes the one asked.
bool claimKind(LdiInterval& r, ub1 kind) {
    if (!validKind(kind)) return false;
    if (r.kind == 0) r.kind = kind;
    return r.kind == kind;
}

bool normalised(const LdiInterval& r) {
    int sign = 0;
    const int n = r.kind == kKindDS ? 5 : 2;
    for (int i = 0; i < n; ++i) {
        if (r.f[i] == 0) continue;
        int s = r.f[i] < 0 ? -1 : 1;
        if (sign && s != sign) return false;
        sign = s;
    }
    auto abs = [](sb4 v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; };
    if (abs(r.f[0]) > kMaxLeading) return false;
    if (r.kind == kKindYM) return abs(r.f[1]) < 12 && r.f[2] == 0 && r.f[3] == 0 && r.f[4] == 0;
    return abs(r.f[1]) < 24 && abs(r.f[2]) < 60 && abs(r.f[3]) < 60 && abs(r.f[4]) < 1000000000;
}

__int128 total(const LdiInterval& r) {
    return r.kind == kKindDS ? intervalNanos(r) : intervalMonths(r);
}
sb4 setTotal(LdiInterval& r, __int128 t) {
    if (r.kind == kKindDS) return setIntervalNanos(r, t);
    if (t > INT64_MAX || t < -INT64_MAX) return NUV_ERR_INTERVAL_OUT_OF_RANGE;
    return setIntervalMonths(r, static_cast<std::int64_t>(t));
}

// ---- text ------------------------------------------------------------------

std::string toText(const LdiInterval& r, unsigned lfprec, unsigned fsprec) {
    if (lfprec == 0) lfprec = 2;
    if (lfprec > 9) lfprec = 9;
    if (fsprec == 0) fsprec = 6;
    if (fsprec > 9) fsprec = 9;
    bool neg = total(r) < 0;
    auto a = [](sb4 v) { return static_cast<long long>(v < 0 ? -static_cast<long long>(v) : v); };
    char buf[96];
    if (r.kind == kKindYM) {
        std::snprintf(buf, sizeof buf, "%c%0*lld-%02lld", neg ? '-' : '+', static_cast<int>(lfprec),
                      a(r.f[0]), a(r.f[1]));
        return buf;
    }
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09lld", a(r.f[4]));
    frac[fsprec] = 0;
    std::snprintf(buf, sizeof buf, "%c%0*lld %02lld:%02lld:%02lld.%s", neg ? '-' : '+',
                  static_cast<int>(lfprec), a(r.f[0]), a(r.f[1]), a(r.f[2]), a(r.f[3]), frac);
    return buf;
}

// "[+|-]D HH:MI:SS[.F...]" or "[+|-]Y-MM", with spaces around.
sb4 fromText(std::string_view s, ub1 kind, LdiInterval& r) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.remove_suffix(1);
    std::size_t i = 0;
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    auto num = [&](std::size_t maxw, long long& v) {
        std::size_t s0 = i;
        v = 0;
        while (i < s.size() && i - s0 < maxw && std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        return i > s0;
    };
    auto expect = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    long long lead = 0;
    if (!num(9, lead)) return kDateFormatMismatch;
    if (kind == kKindYM) {
        long long m = 0;
        if (!expect('-') || !num(2, m) || i != s.size()) return kDateFormatMismatch;
        if (m > 11) return NUV_ERR_BAD_MONTH;
        return setIntervalMonths(r, sign * (lead * 12 + m));
    }
    long long h = 0, mi = 0, sec = 0, ns = 0;
    if (!expect(' ')) return kDateFormatMismatch;
    while (i < s.size() && s[i] == ' ') ++i;
    if (!num(2, h) || !expect(':') || !num(2, mi) || !expect(':') || !num(2, sec))
        return kDateFormatMismatch;
    if (expect('.')) {
        std::size_t s0 = i;
        if (!num(9, ns)) return kDateFormatMismatch;
        for (std::size_t n = i - s0; n < 9; ++n) ns *= 10;
    }
    if (i != s.size()) return kDateFormatMismatch;
    if (h > 23) return NUV_ERR_BAD_HOUR;
    if (mi > 59) return NUV_ERR_BAD_MINUTE;
    if (sec > 59) return NUV_ERR_BAD_SECOND;
    __int128 t = ((((static_cast<__int128>(lead) * 24 + h) * 60 + mi) * 60 + sec)) * kNanosPerSecond + ns;
    return setIntervalNanos(r, sign * t);
}

sb4 parseInto(const std::string& text, ub1 kind, void* rec) {
    if (!rec) return NUV_ERR_INVALID_ARGUMENT;
    auto* r = static_cast<LdiInterval*>(rec);
    if (!claimKind(*r, kind)) return NUV_ERR_INVALID_ARGUMENT;
    LdiInterval tmp = *r;
    if (sb4 c = fromText(text, kind, tmp)) return c;
    *r = tmp;
    return 0;
}

// ---- numbers ---------------------------------------------------------------

// The 22-byte number as mantissa * 100^exp; false for an infinity or a form
// that is not a number.
bool decodeNumber(const NUVNumber* n, mpz_t mant, long& exp) {
    const ub1* b = n->bytes;
    ub1 len = b[0];
    if (len < 1 || len > 21) return false;
    if (len == 1 && b[1] == 0x80) {
        mpz_set_ui(mant, 0);
        exp = 0;
        return true;
    }
    if ((len == 1 && b[1] == 0x00) || (len == 2 && b[1] == 0xFF && b[2] == 0x65)) return false;
    bool pos = b[1] > 0x80;
    long e = pos ? static_cast<long>(b[1]) - 0xC1 : 0x3E - static_cast<long>(b[1]);
    mpz_set_ui(mant, 0);
    long digits = 0;
    for (int i = 2; i <= len; ++i) {
        if (!pos && b[i] == 0x66) break;
        long d = pos ? static_cast<long>(b[i]) - 1 : 101 - static_cast<long>(b[i]);
        if (d < 0 || d > 99) return false;
        mpz_mul_ui(mant, mant, 100);
        mpz_add_ui(mant, mant, static_cast<unsigned long>(d));
        ++digits;
    }
    if (digits == 0) return false;
    if (!pos) mpz_neg(mant, mant);
    exp = e - (digits - 1);
    return true;
}

void setFrom128(mpz_t z, __int128 v) {
    bool neg = v < 0;
    unsigned __int128 a = neg ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    mpz_set_ui(z, static_cast<unsigned long>(a >> 64));
    mpz_mul_2exp(z, z, 64);
    mpz_add_ui(z, z, static_cast<unsigned long>(a & 0xFFFFFFFFFFFFFFFFull));
    if (neg) mpz_neg(z, z);
}

// num / den rounded half away from zero (den > 0).
void divRound(mpz_t q, const mpz_t num, const mpz_t den) {
    mpz_t r, twice;
    mpz_inits(r, twice, nullptr);
    mpz_tdiv_qr(q, r, num, den);
    mpz_abs(twice, r);
    mpz_mul_2exp(twice, twice, 1);
    if (mpz_cmp(twice, den) >= 0) {
        if (mpz_sgn(num) < 0) mpz_sub_ui(q, q, 1);
        else mpz_add_ui(q, q, 1);
    }
    mpz_clears(r, twice, nullptr);
}

sb4 scale(const void* rec, const NUVNumber* number, void* result, bool divide) {
    if (!rec || !number || !result) return NUV_ERR_INVALID_ARGUMENT;
    const auto* src = static_cast<const LdiInterval*>(rec);
    auto* dst = static_cast<LdiInterval*>(result);
    if (!validKind(src->kind) || (dst->kind && dst->kind != src->kind)) return NUV_ERR_INVALID_ARGUMENT;
    mpz_t mant, num, den, q, p;
    mpz_inits(mant, num, den, q, p, nullptr);
    long exp = 0;
    sb4 rc = 0;
    if (!decodeNumber(number, mant, exp)) {
        rc = NUV_ERR_INTERVAL_OUT_OF_RANGE;
    } else if (divide && mpz_sgn(mant) == 0) {
        rc = kDivisorZero;
    } else {
        // value = mant * 100^exp
        setFrom128(num, total(*src));
        mpz_set_ui(den, 1);
        mpz_ui_pow_ui(p, 100, static_cast<unsigned long>(exp < 0 ? -exp : exp));
        if (!divide) {
            mpz_mul(num, num, mant);
            if (exp >= 0) mpz_mul(num, num, p);
            else mpz_set(den, p);
        } else {
            if (exp >= 0) mpz_mul(den, mant, p);
            else {
                mpz_mul(num, num, p);
                mpz_set(den, mant);
            }
            if (mpz_sgn(den) < 0) {
                mpz_neg(den, den);
                mpz_neg(num, num);
            }
        }
        divRound(q, num, den);
        // Within the range of the record (and of a 128-bit total).
        if (mpz_sizeinbase(q, 2) > 120) {
            rc = NUV_ERR_INTERVAL_OUT_OF_RANGE;
        } else {
            bool neg = mpz_sgn(q) < 0;
            mpz_abs(q, q);
            mpz_t hi;
            mpz_init(hi);
            mpz_tdiv_q_2exp(hi, q, 64);
            unsigned __int128 v = (static_cast<unsigned __int128>(mpz_get_ui(hi)) << 64) |
                                  mpz_get_ui(q);   // low limb
            mpz_clear(hi);
            __int128 t = neg ? -static_cast<__int128>(v) : static_cast<__int128>(v);
            LdiInterval out = *src;
            rc = setTotal(out, t);
            if (rc == 0) *dst = out;
        }
    }
    mpz_clears(mant, num, den, q, p, nullptr);
    return rc;
}

sword writeText(NUVError* err, const std::string& text, bool u16, ntext* buf, ub4 size, ub4* len) {
    std::string out = encode(text, u16);
    if (!buf) return setError(err, NUV_ERR_INVALID_ARGUMENT);
    if (out.size() > size) return setError(err, NUV_ERR_INVALID_ARGUMENT, "buffer too small for the interval text");
    std::memcpy(buf, out.data(), out.size());
    if (len) *len = static_cast<ub4>(out.size());
    return NUV_SUCCESS;
}

}  // namespace
}  // namespace nuv::dt

namespace nuv::impl {

using namespace nuv::dt;

// The record of an interval descriptor: the descriptor's own address.
void* NUVPGetLdiIntervalFromKpd(NUVInterval* iv) { return iv; }

// Sets the interval record rec of the kind (kKindYM from year and month,
// kKindDS from day to fsec) to the fields' total, normalised.  Returns 0,
// 40027 (no record, or a record of the other kind) or 1878 (out of range).
sword LdiInterConstruct(void* rec, sb4 year, sb4 month, sb4 day, sb4 hour, sb4 minute, sb4 second,
                        sb4 fsec, ub1 lfprec, ub1 fsprec, ub1 kind) {
    if (!rec) return NUV_ERR_INVALID_ARGUMENT;
    auto* r = static_cast<LdiInterval*>(rec);
    if (!claimKind(*r, kind)) return NUV_ERR_INVALID_ARGUMENT;
    LdiInterval out = *r;
    sb4 c;
    if (kind == kKindYM) {
        c = setIntervalMonths(out, static_cast<std::int64_t>(year) * 12 + month);
    } else {
        __int128 t = ((((static_cast<__int128>(day) * 24 + hour) * 60 + minute) * 60 + second)) *
                         kNanosPerSecond + fsec;
        c = setIntervalNanos(out, t);
    }
    if (c) return c;
    *r = out;
    return 0;
}

// 0 when rec is a normalised interval of the kind, else 1878; 40027 for a
// null record.
sword LdiInterCheck(const void* rec, ub1 lfprec, ub1 kind) {
    if (!rec) return NUV_ERR_INVALID_ARGUMENT;
    const auto* r = static_cast<const LdiInterval*>(rec);
    if (r->kind != kind || !normalised(*r)) return NUV_ERR_INTERVAL_OUT_OF_RANGE;
    return 0;
}

// Copies the interval record src into dst (which must have no kind or the
// same one).  Returns 0, or 40027.
sword LdiInterCopy(const void* src, void* dst, ub1 lfprec, ub1 fsprec) {
    if (!src || !dst) return NUV_ERR_INVALID_ARGUMENT;
    const auto* s = static_cast<const LdiInterval*>(src);
    auto* d = static_cast<LdiInterval*>(dst);
    if (!validKind(s->kind) || (d->kind && d->kind != s->kind)) return NUV_ERR_INVALID_ARGUMENT;
    std::memmove(d, s, sizeof *d);
    return 0;
}

// Reads the narrow text "[+-]Y-M" (kKindYM) or "[+-]D HH:MI:SS[.F]"
// (kKindDS) into rec.  Returns 0, 40027 (no record, or of the other kind) or
// the text's record (40017, or 1843-1852 for a field out of range).
sword LdiInterFromString(void* lang, void* glo, const ntext* txt, ub4 len, ub4 flags, ub1 kind,
                         void* rec) {
    return parseInto(decode(txt, len, false), kind, rec);
}

// LdiInterFromString for UTF-16 text of units units.
sword LdiInterFromStringU(void* cvtctx, const ub2* txt, ub4 units, ub4 flags, ub1 kind, void* rec) {
    return parseInto(fromUnits(txt, units), kind, rec);
}

// The narrow text of rec with lfprec leading and fsprec fraction digits into
// out, its length in *outlen.  Returns 0, 40027 (an argument missing or no
// interval) or 40026 (more than outsize bytes).
sword LdiInterToString(void* lang, void* glo, const void* rec, ub1 lfprec, ub1 fsprec, ntext* out,
                       ub4 outsize, ub4* outlen) {
    if (!rec || !out || !outlen) return NUV_ERR_INVALID_ARGUMENT;
    const auto* r = static_cast<const LdiInterval*>(rec);
    if (!validKind(r->kind)) return NUV_ERR_INVALID_ARGUMENT;
    std::string t = toText(*r, lfprec, fsprec);
    if (t.size() > outsize) return NUV_ERR_FORMAT_INVALID;
    std::memcpy(out, t.data(), t.size());
    *outlen = static_cast<ub4>(t.size());
    return 0;
}

// LdiInterToString into UTF-16 units (outsize and *outlen in units).
sword LdiInterToStringU(void* cvtctx, const void* rec, ub1 lfprec, ub1 fsprec, ub2* out,
                        ub4 outsize, ub4* outlen) {
    if (!rec || !out || !outlen) return NUV_ERR_INVALID_ARGUMENT;
    const auto* r = static_cast<const LdiInterval*>(rec);
    if (!validKind(r->kind)) return NUV_ERR_INVALID_ARGUMENT;
    std::u16string u = toUnits(toText(*r, lfprec, fsprec));
    if (u.size() > outsize) return NUV_ERR_FORMAT_INVALID;
    std::memcpy(out, u.data(), u.size() * 2);
    *outlen = static_cast<ub4>(u.size());
    return 0;
}

namespace {

// The sum (sign 1) or difference (sign -1) of two intervals of one kind;
// a result record that already has a kind must have theirs.
sword addIntervals(const void* a, const void* b, void* result, int sign) {
    if (!a || !b || !result) return NUV_ERR_INVALID_ARGUMENT;
    const auto* x = static_cast<const LdiInterval*>(a);
    const auto* y = static_cast<const LdiInterval*>(b);
    auto* r = static_cast<LdiInterval*>(result);
    if (!validKind(x->kind) || x->kind != y->kind || (r->kind && r->kind != x->kind)) return NUV_ERR_INVALID_ARGUMENT;
    LdiInterval out = *x;
    if (sb4 c = setTotal(out, sign > 0 ? total(*x) + total(*y) : total(*x) - total(*y))) return c;
    *r = out;
    return 0;
}

}  // namespace

// a + b (one kind) into result, which must have no kind or theirs.  Returns
// 0, 40027, or 1878 when the sum is out of range.
sword LdiInterInterAdd(const void* a, const void* b, void* result) {
    return addIntervals(a, b, result, 1);
}

// a - b into result, as LdiInterInterAdd.
sword LdiInterInterSubtract(const void* a, const void* b, void* result) {
    return addIntervals(a, b, result, -1);
}

// rec times the 22-byte number into result (rounded to the last unit).
// Returns 0, 40027, or 1878 (the number is infinite or the product out of
// range).
sword LdiInterMultiply(const void* rec, const NUVNumber* number, ub4 flags, void* result) {
    return scale(rec, number, result, false);
}

// rec divided by the number into result, as LdiInterMultiply; 40025 for a
// divisor 0.
sword LdiInterDivide(const void* rec, const NUVNumber* number, ub4 flags, void* result) {
    return scale(rec, number, result, true);
}

// *result -1, 0 or 1 as a is shorter than, equal to or longer than b (one
// kind).  Returns 0, or 40027.
sword LdiInterCompare(const void* a, const void* b, sb4* result) {
    if (!a || !b || !result) return NUV_ERR_INVALID_ARGUMENT;
    const auto* x = static_cast<const LdiInterval*>(a);
    const auto* y = static_cast<const LdiInterval*>(b);
    if (!validKind(x->kind) || x->kind != y->kind) return NUV_ERR_INVALID_ARGUMENT;
    __int128 p = total(*x), q = total(*y);
    *result = p < q ? -1 : (p > q ? 1 : 0);
    return 0;
}

// The text of the interval descriptor iv (as LdiInterToString) into buf, in
// the environment's form, its length in *resultlen.  Returns 0; -1 with 40027
// on err when buf is missing or too small; -2 when err is not an error handle
// or iv not an interval descriptor.
sword NUVIntervalToText(void* env, NUVError* err, const NUVInterval* iv, ub1 lfprec, ub1 fsprec,
                        ntext* buf, ub4 bufsize, ub4* resultlen) {
    if (!as<NUVError>(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!isLive(iv, Kind::Descriptor, NUV_DTYPE_INTERVAL_DS) &&
        !isLive(iv, Kind::Descriptor, NUV_DTYPE_INTERVAL_YM))
        return NUV_INVALID_HANDLE;
    const auto* r = reinterpret_cast<const LdiInterval*>(iv);
    NUVEnv* e = envOf(err);
    return writeText(err, toText(*r, lfprec, fsprec), e && e->utf16(), buf, bufsize, resultlen);
}

}  // namespace nuv::impl
