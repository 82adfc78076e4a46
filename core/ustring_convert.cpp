// ustring_convert.cpp - UTF-8 and UTF-16 conversions of the library.
#include "core/ustring_convert.h"

#include <nuv/nuv.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestiv::vesk {

namespace {
constexpr std::size_t kFixedUnits = 2048;   // 4096 bytes
constexpr std::size_t kMaxUnits = 0x7FFFFFFF / 2;
}  // namespace

UString ConvertFromUTF8ToUTF16(const std::string& text) {
    // A UTF-8 text of n bytes has at most n UTF-16 units, so a buffer of the
    // text's byte length never cuts it.
    std::size_t capacity = std::max(kFixedUnits, text.size());
    if (capacity > kMaxUnits) capacity = kMaxUnits;
    ub2 fixed[kFixedUnits];
    std::vector<ub2> large;
    ub2* buffer = fixed;
    if (capacity > kFixedUnits) {
        large.resize(capacity);
        buffer = large.data();
    }
    sb4 status = 0;
    sword units = lxgutf2ucs(buffer, static_cast<ub4>(capacity * 2),
                             reinterpret_cast<const ub1*>(text.data()),
                             static_cast<ub4>(std::min(text.size(), capacity)), &status);
    // The status word is not examined; a negative count (no client) or one
    // beyond the buffer is never taken at face value.
    if (units <= 0) return UString();
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(units), capacity);
    return UString(reinterpret_cast<const char16_t*>(buffer), n);
}

void ConvertFromUTF16ToUTF8(const UString& text, unsigned char* dest) {
    for (std::size_t i = 0; i < text.size(); ++i)
        dest[i] = static_cast<unsigned char>(text[i] & 0xFF);
}

std::size_t ConvertUnitsToUTF8(const char16_t* units, std::size_t maxUnits,
                               unsigned char* dest, std::size_t destSize) {
    if (!dest || destSize == 0) return 0;
    dest[0] = 0;
    if (!units) return 0;
    std::size_t n = 0;
    while (n < maxUnits && units[n] != 0) ++n;
    if (n == 0) return 0;
    sb4 error = 0;
    sword written = lxgucs2utf(dest, static_cast<ub4>(destSize - 1),
                               reinterpret_cast<const ub2*>(units), static_cast<ub4>(n), &error);
    std::size_t len = written > 0 ? std::min<std::size_t>(written, destSize - 1) : 0;
    dest[len] = 0;
    return len;
}

std::string TextBeforeZero(const unsigned char* bytes, std::size_t size) {
    const void* end = std::memchr(bytes, 0, size);
    std::size_t n = end ? static_cast<const unsigned char*>(end) - bytes : size;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

UString UnitsBeforeZero(const unsigned char* bytes, std::size_t maxUnits) {
    UString result;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * i, 2);
        if (unit == 0) break;
        result.push_back(unit);
    }
    return result;
}

}  // namespace kestiv::vesk
