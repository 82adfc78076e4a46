// numfunc.h - functions of numbers that are not exact in decimal (logarithms,
// powers, roots, trigonometric and hyperbolic functions) and the
// conversions to and from binary floating point.  They are computed with
// MPFR at a precision well beyond the form's and then rounded half away from
// zero to 20 base-100 digits from a truncated expansion, which makes that
// last rounding exact.
#pragma once

#include "number/numcore.h"

namespace nuv::num {

enum class Fn { Cos, Sin, Tan, Cosh, Sinh, Tanh, Exp, Ln, Sqrt, Asin, Acos, Atan };

// A NaN of the function (sqrt or ln of a negative, asin of 2, ...) is
// returned as positive infinity.
Value apply(Fn fn, const Value& a);
Value atan2(const Value& y, const Value& x);
Value powInt(const Value& a, long n);
Value pow(const Value& a, const Value& x);
Value log(const Value& base, const Value& a);

// The exact binary value rounded to the form; infinities map to the
// infinity forms and NaN to positive infinity.
Value fromDouble(double d);
// Correctly rounded conversions to binary.
double toDouble(const Value& v);
float toFloat(const Value& v);

}  // namespace nuv::num
