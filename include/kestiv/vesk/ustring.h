// ustring.h - the library's wide string.
#pragma once

#include <string>

namespace kestiv::vesk {

// UTF-16 text in host order, one char16_t per 16-bit unit.  Lengths that
// the library passes to the client for such text are in bytes (units * 2).
using UString = std::basic_string<char16_t>;

}  // namespace kestiv::vesk
