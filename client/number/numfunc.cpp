// numfunc.cpp - logarithms, powers, roots, trigonometric and hyperbolic
// functions through MPFR, and the binary floating-point conversions.
#include "number/numfunc.h"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

namespace nuv::num {

namespace {

// Working precision of results: far beyond the 40 decimal digits kept.
constexpr mpfr_prec_t kWork = 256;

struct Mp {
    mpfr_t x;
    explicit Mp(mpfr_prec_t p = kWork) { mpfr_init2(x, p); }
    ~Mp() { mpfr_clear(x); }
    Mp(const Mp&) = delete;
    Mp& operator=(const Mp&) = delete;
};

// Starting precision: the absolute error of a converted operand stays far
// below one, so that the argument reduction of the periodic functions is
// sound for the largest values.
mpfr_prec_t inputPrec(const Value& v) {
    if (!v.finite() || v.exp <= 0) return kWork;
    return kWork + static_cast<mpfr_prec_t>(v.exp) * 7;
}

// Beyond this many times the starting precision the last estimate is taken:
// only a result that is exactly halfway between two forms gets there.
constexpr mpfr_prec_t kMaxGrowth = 64;

// An operand as the two binary values of precision p that enclose its
// decimal value; both are the value itself when it is exact in binary.
struct Operand {
    Mp lo, hi;
    Operand(const Value& v, mpfr_prec_t p) : lo(p), hi(p) {
        switch (v.kind) {
        case Kind::Zero: mpfr_set_zero(lo.x, 1); break;
        case Kind::PosInf: mpfr_set_inf(lo.x, 1); break;
        case Kind::NegInf: mpfr_set_inf(lo.x, -1); break;
        case Kind::Finite: {
            const std::string text = mpfrText(v);
            if (mpfr_strtofr(lo.x, text.c_str(), nullptr, 10, MPFR_RNDD) != 0) {
                mpfr_strtofr(hi.x, text.c_str(), nullptr, 10, MPFR_RNDU);
                return;
            }
            break;
        }
        }
        mpfr_set(hi.x, lo.x, MPFR_RNDN);
    }
    const mpfr_t& end(int i) const { return i ? hi.x : lo.x; }
};

// 44 truncated digits reach past the rounding digit of the form, so the
// half-away-from-zero rounding of fromDecimal is the exact one.
Value fromMpfr(const mpfr_t x) {
    if (mpfr_nan_p(x)) return Value::posInf();
    if (mpfr_inf_p(x)) return Value::infOf(mpfr_sgn(x) < 0);
    if (mpfr_zero_p(x)) return Value{};
    const mpfr_exp_t be = mpfr_get_exp(x);
    if (be > 430) return Value::infOf(mpfr_sgn(x) < 0);
    if (be < -440) return Value{};
    char buf[64];
    mpfr_exp_t e = 0;
    mpfr_get_str(buf, &e, 10, 44, x, MPFR_RNDZ);
    const char* p = buf;
    bool negative = false;
    if (*p == '-') { negative = true; ++p; }
    ub1 dd[44];
    int n = 0;
    while (*p && n < 44) dd[n++] = static_cast<ub1>(*p++ - '0');
    return fromDecimal(negative, static_cast<int>(e) - 1, dd, n);
}

bool sameValue(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    return !a.finite() || cmp(a, b) == 0;
}

// The correctly rounded result of a function of decimal operands.  Each
// round evaluates f at every corner of the operands' enclosures (the
// functions are monotonic in each operand over so narrow a range), widens
// the results by `slack` units in the last place for f's own rounding, and
// keeps the form only when both ends of that range round to it; otherwise
// the precision is doubled.  f(result, operands, p) evaluates at p bits.
template <std::size_t N, typename F>
Value correctlyRounded(const Value (&args)[N], int slack, F f) {
    mpfr_prec_t start = kWork;
    for (const Value& a : args) start = std::max(start, inputPrec(a));
    Value estimate;
    for (mpfr_prec_t p = start; p <= start * kMaxGrowth; p *= 2) {
        std::vector<std::unique_ptr<Operand>> ops;
        for (const Value& a : args) ops.push_back(std::make_unique<Operand>(a, p));
        Mp lo(p), hi(p), r(p);
        bool first = true;
        for (unsigned corner = 0; corner < (1u << N); ++corner) {
            const mpfr_t* x[N];
            for (std::size_t i = 0; i < N; ++i) x[i] = &ops[i]->end((corner >> i) & 1);
            f(r.x, x, p);
            if (!mpfr_regular_p(r.x)) return fromMpfr(r.x);   // NaN, infinity or exact zero
            if (first || mpfr_less_p(r.x, lo.x)) mpfr_set(lo.x, r.x, MPFR_RNDN);
            if (first || mpfr_greater_p(r.x, hi.x)) mpfr_set(hi.x, r.x, MPFR_RNDN);
            first = false;
        }
        for (int i = 0; i < slack; ++i) {
            mpfr_nextbelow(lo.x);
            mpfr_nextabove(hi.x);
        }
        estimate = fromMpfr(hi.x);
        if (sameValue(fromMpfr(lo.x), estimate)) return estimate;
    }
    return estimate;
}

// One correctly rounded MPFR function of one operand.
using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
Value unary(MpfrFn fn, const Value& a) {
    const Value args[] = {a};
    return correctlyRounded(args, 1, [fn](mpfr_t r, const mpfr_t* const* x, mpfr_prec_t) {
        fn(r, *x[0], MPFR_RNDN);
    });
}

// a^n exactly in integers when its digits stay few: a = ±D × 10^s with D
// an integer, so a^n = D^n × 10^(s·n), and a^-n is 10^(-s·n) / D^n, whose
// quotient carries 45 digits beyond the integer part so that a remainder can
// only lie past the rounding digit.  False when the digits would be too many.
constexpr long kExactPowerDigits = 4096;

bool exactPower(const Value& a, long n, Value& result) {
    ub1 dd[2 * kDigits];
    int e10 = 0;
    const int k = toDecimal(a, dd, &e10);
    const long s = e10 - k + 1;
    const bool negative = a.neg && (n & 1);
    const unsigned long m = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    if (k == 1 && dd[0] == 1) {   // a power of ten
        const __int128 e = static_cast<__int128>(s) * n;   // |s| < 300, |n| < 10^18
        const ub1 one = 1;
        result = e > 1000 ? Value::infOf(negative)
                          : e < -1000 ? Value{} : fromDecimal(negative, static_cast<int>(e), &one, 1);
        return true;
    }
    if (m > static_cast<unsigned long>(kExactPowerDigits / k)) return false;
    mpz_t d, q;
    mpz_inits(d, q, nullptr);
    std::string text;
    for (int i = 0; i < k; ++i) text += static_cast<char>('0' + dd[i]);
    mpz_set_str(d, text.c_str(), 10);
    mpz_pow_ui(d, d, m);
    long scale = s * static_cast<long>(m);
    if (n < 0) {
        const long extra = static_cast<long>(mpz_sizeinbase(d, 10)) + 45;
        mpz_ui_pow_ui(q, 10, static_cast<unsigned long>(extra));
        mpz_tdiv_q(q, q, d);
        mpz_swap(d, q);
        scale = -scale - extra;
    }
    text.assign(mpz_sizeinbase(d, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, d);
    mpz_clears(d, q, nullptr);
    const int len = static_cast<int>(std::strlen(text.c_str()));
    std::vector<ub1> digits(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i) digits[static_cast<std::size_t>(i)] = static_cast<ub1>(text[i] - '0');
    const long top = scale + len - 1;
    result = top > 1000 ? Value::infOf(negative)
                        : top < -1000 ? Value{}
                                      : fromDecimal(negative, static_cast<int>(top), digits.data(), len);
    return true;
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

Value apply(Fn fn, const Value& a) {
    switch (fn) {
    case Fn::Cos: return unary(mpfr_cos, a);
    case Fn::Sin: return unary(mpfr_sin, a);
    case Fn::Tan: return unary(mpfr_tan, a);
    case Fn::Cosh: return unary(mpfr_cosh, a);
    case Fn::Sinh: return unary(mpfr_sinh, a);
    case Fn::Tanh: return unary(mpfr_tanh, a);
    case Fn::Exp: return unary(mpfr_exp, a);
    case Fn::Ln: return unary(mpfr_log, a);
    case Fn::Sqrt: return unary(mpfr_sqrt, a);
    case Fn::Asin: return unary(mpfr_asin, a);
    case Fn::Acos: return unary(mpfr_acos, a);
    case Fn::Atan: return unary(mpfr_atan, a);
    }
    return Value::posInf();
}

Value atan2(const Value& y, const Value& x) {
    const Value args[] = {y, x};
    return correctlyRounded(args, 1, [](mpfr_t r, const mpfr_t* const* v, mpfr_prec_t) {
        mpfr_atan2(r, *v[0], *v[1], MPFR_RNDN);
    });
}

Value powInt(const Value& a, long n) {
    Value exact;
    if (a.finite() && exactPower(a, n, exact)) return exact;
    const Value args[] = {a};
    return correctlyRounded(args, 1, [n](mpfr_t r, const mpfr_t* const* x, mpfr_prec_t) {
        mpfr_pow_si(r, *x[0], n, MPFR_RNDN);
    });
}

Value pow(const Value& a, const Value& x) {
    if (a.finite() && a.neg && !isInteger(x)) return Value::posInf();
    if (x.zero() || (x.finite() && isInteger(x) && x.exp < 9)) {
        long n = 0;
        ub1 dd[2 * kDigits];
        int e10 = 0;
        const int k = x.zero() ? 0 : toDecimal(x, dd, &e10);
        for (int i = 0; i <= e10 && k; ++i) n = n * 10 + (i < k ? dd[i] : 0);
        return powInt(a, x.neg ? -n : n);
    }
    const Value args[] = {a, x};
    return correctlyRounded(args, 1, [](mpfr_t r, const mpfr_t* const* v, mpfr_prec_t) {
        mpfr_pow(r, *v[0], *v[1], MPFR_RNDN);
    });
}

Value log(const Value& base, const Value& a) {
    if (a.zero()) return Value::negInf();
    const Value args[] = {base, a};
    // ln a / ln b with both logarithms 8 bits wider: within 2 units of the
    // last place at p bits.
    return correctlyRounded(args, 2, [](mpfr_t r, const mpfr_t* const* v, mpfr_prec_t p) {
        Mp lb(p + 8), la(p + 8);
        mpfr_log(lb.x, *v[0], MPFR_RNDN);
        mpfr_log(la.x, *v[1], MPFR_RNDN);
        mpfr_div(r, la.x, lb.x, MPFR_RNDN);
    });
}

Value fromDouble(double d) {
    if (std::isnan(d)) return Value::posInf();
    if (std::isinf(d)) return Value::infOf(d < 0);
    if (d == 0) return Value{};
    Mp x(64);
    mpfr_set_d(x.x, d, MPFR_RNDN);   // exact
    return fromMpfr(x.x);
}

double toDouble(const Value& v) {
    switch (v.kind) {
    case Kind::Zero: return 0.0;
    case Kind::PosInf: return HUGE_VAL;
    case Kind::NegInf: return -HUGE_VAL;
    case Kind::Finite: break;
    }
    return strtod_l(mpfrText(v).c_str(), nullptr, cLocale());
}

float toFloat(const Value& v) {
    switch (v.kind) {
    case Kind::Zero: return 0.0f;
    case Kind::PosInf: return HUGE_VALF;
    case Kind::NegInf: return -HUGE_VALF;
    case Kind::Finite: break;
    }
    return strtof_l(mpfrText(v).c_str(), nullptr, cLocale());
}

}  // namespace nuv::num
