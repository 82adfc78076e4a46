// interval_number.cpp - IntervalDS and IntervalYM times or divided by a
// Number: the number's 22-byte form goes to the client's core routines.
#include "types/interval_access.h"

#include "types/value_access.h"

#include <kestiv/vesk/number.h>

#include <cstring>

namespace kestiv::vesk {

template <typename I>
I& IntervalAccess::scale(I& v, const Number& n, bool multiply) {
    if (!v.descriptor_) dt::raise(32145);
    if (n.isNull()) dt::raise(32152);
    // The number's own bytes are copied: the routine gets a value of this
    // operation, whatever it does with it.
    NUVNumber num;
    std::memcpy(&num, detail::ValueAccess::cNumber(n), sizeof num);
    void* t = NUVPGetLdiIntervalFromKpd(v.descriptor_);
    dt::checkCore(multiply ? LdiInterMultiply(t, &num, 0, t) : LdiInterDivide(t, &num, 0, t));
    return v;
}


IntervalDS& IntervalDS::operator*=(const Number& n) { return IntervalAccess::scale(*this, n, true); }
IntervalDS& IntervalDS::operator/=(const Number& n) { return IntervalAccess::scale(*this, n, false); }
IntervalYM& IntervalYM::operator*=(const Number& n) { return IntervalAccess::scale(*this, n, true); }
IntervalYM& IntervalYM::operator/=(const Number& n) { return IntervalAccess::scale(*this, n, false); }

const IntervalDS operator*(const IntervalDS& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalDS& r) { r *= n; });
}
const IntervalDS operator/(const IntervalDS& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalDS& r) { r /= n; });
}
const IntervalYM operator*(const IntervalYM& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalYM& r) { r *= n; });
}
const IntervalYM operator/(const IntervalYM& a, const Number& n) {
    return IntervalAccess::binary(a, [&](IntervalYM& r) { r /= n; });
}

}  // namespace kestiv::vesk
