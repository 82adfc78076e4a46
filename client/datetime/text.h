// text.h - text arguments of the date and time entry points.
//
// Texts arrive in the environment's form (UTF-16 in a UTF-16 environment)
// and some also in the other form; the routines work on UTF-8 inside.
#pragma once

#include "engine/env.h"
#include "engine/utf.h"

#include <string>
#include <string_view>

namespace nuv::dt {

inline std::string decode(const void* p, std::size_t len, bool utf16) {
    if (!p || len == 0) return {};
    if (!utf16) return std::string(static_cast<const char*>(p), len);
    return utf16ToUtf8(unitsFromBytes(p, len));
}

inline std::string encode(std::string_view utf8, bool utf16) {
    if (!utf16) return std::string(utf8);
    std::u16string u = utf8ToUtf16(utf8);
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

inline std::u16string toUnits(std::string_view utf8) { return utf8ToUtf16(utf8); }
inline std::string fromUnits(const ub2* p, std::size_t units) {
    if (!p || units == 0) return {};
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), units));
}

}  // namespace nuv::dt
