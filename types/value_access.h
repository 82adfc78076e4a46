// value_access.h - how the library's own code builds values from their C
// forms and reads them back (statements, result sets, any-data values,
// describe results and the vector readers).
#pragma once

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/number.h>

#include <nuv/nuv_types.h>

namespace kestiv::vesk::detail {

struct ValueAccess {
    // A Number from a C number in the prefixed form.
    static Number number(const NUVNumber& source) { return Number(source); }
    // The C number held by a Number (prefixed form; not significant when
    // the number is null).
    static const NUVNumber* cNumber(const Number& n) {
        return reinterpret_cast<const NUVNumber*>(n.raw());
    }
    // A Bytes holding a copy of a C raw value.
    static Bytes bytes(NUVEnv* envh, NUVRaw* raw) { return Bytes(envh, raw); }
};

}  // namespace kestiv::vesk::detail
