// numfunc.cpp - logarithms, powers, roots, trigonometric and hyperbolic
// functions through MPFR, and the binary floating-point conversions.
#include "number/numfunc.h"

#include <mpfr.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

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

// Precision that keeps the absolute error of a converted operand far below
// one, so that the argument reduction of the periodic functions is sound
// for the largest values.
mpfr_prec_t inputPrec(const Value& v) {
    if (!v.finite() || v.exp <= 0) return kWork;
    return kWork + static_cast<mpfr_prec_t>(v.exp) * 7;
}

void toMpfr(const Value& v, mpfr_t x) {
    switch (v.kind) {
    case Kind::Zero: mpfr_set_zero(x, 1); return;
    case Kind::PosInf: mpfr_set_inf(x, 1); return;
    case Kind::NegInf: mpfr_set_inf(x, -1); return;
    case Kind::Finite: break;
    }
    mpfr_set_str(x, mpfrText(v).c_str(), 10, MPFR_RNDN);
}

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

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

Value apply(Fn fn, const Value& a) {
    Mp x(inputPrec(a));
    Mp r;
    toMpfr(a, x.x);
    switch (fn) {
    case Fn::Cos: mpfr_cos(r.x, x.x, MPFR_RNDN); break;
    case Fn::Sin: mpfr_sin(r.x, x.x, MPFR_RNDN); break;
    case Fn::Tan: mpfr_tan(r.x, x.x, MPFR_RNDN); break;
    case Fn::Cosh: mpfr_cosh(r.x, x.x, MPFR_RNDN); break;
    case Fn::Sinh: mpfr_sinh(r.x, x.x, MPFR_RNDN); break;
    case Fn::Tanh: mpfr_tanh(r.x, x.x, MPFR_RNDN); break;
    case Fn::Exp: mpfr_exp(r.x, x.x, MPFR_RNDN); break;
    case Fn::Ln: mpfr_log(r.x, x.x, MPFR_RNDN); break;
    case Fn::Sqrt: mpfr_sqrt(r.x, x.x, MPFR_RNDN); break;
    case Fn::Asin: mpfr_asin(r.x, x.x, MPFR_RNDN); break;
    case Fn::Acos: mpfr_acos(r.x, x.x, MPFR_RNDN); break;
    case Fn::Atan: mpfr_atan(r.x, x.x, MPFR_RNDN); break;
    }
    return fromMpfr(r.x);
}

Value atan2(const Value& y, const Value& x) {
    Mp my(inputPrec(y)), mx(inputPrec(x)), r;
    toMpfr(y, my.x);
    toMpfr(x, mx.x);
    mpfr_atan2(r.x, my.x, mx.x, MPFR_RNDN);
    return fromMpfr(r.x);
}

Value powInt(const Value& a, long n) {
    Mp x(inputPrec(a)), r;
    toMpfr(a, x.x);
    mpfr_pow_si(r.x, x.x, n, MPFR_RNDN);
    return fromMpfr(r.x);
}

Value pow(const Value& a, const Value& x) {
    if (a.finite() && a.neg && !isInteger(x)) return Value::posInf();
    Mp ma(inputPrec(a)), mx(inputPrec(x)), r;
    toMpfr(a, ma.x);
    toMpfr(x, mx.x);
    mpfr_pow(r.x, ma.x, mx.x, MPFR_RNDN);
    return fromMpfr(r.x);
}

Value log(const Value& base, const Value& a) {
    if (a.zero()) return Value::negInf();
    Mp mb(inputPrec(base)), ma(inputPrec(a)), lb(kWork + 64), la(kWork + 64), r;
    toMpfr(base, mb.x);
    toMpfr(a, ma.x);
    mpfr_log(lb.x, mb.x, MPFR_RNDN);
    mpfr_log(la.x, ma.x, MPFR_RNDN);
    mpfr_div(r.x, la.x, lb.x, MPFR_RNDN);
    return fromMpfr(r.x);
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
