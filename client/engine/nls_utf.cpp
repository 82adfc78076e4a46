// nls_utf.cpp - the NLS library's UTF-8 and UTF-16 conversion routines.
#include "engine/impl.h"
#include "engine/utf.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nuv::impl {

// Converts srclen bytes of UTF-8 into UTF-16 units at dst, never more than
// dstbytes / 2 and never splitting a surrogate pair.  Returns the units
// written; *status 1 when dst or src is missing, else 0.
sword lxgutf2ucs(ub2* dst, ub4 dstbytes, const ub1* src, ub4 srclen, sb4* status) {
    if (status) *status = 0;
    if (!dst || (!src && srclen)) {
        if (status) *status = 1;
        return 0;
    }
    std::u16string u = nuv::utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(src), srclen));
    std::size_t units = std::min<std::size_t>(u.size(), dstbytes / 2);
    // Never split a surrogate pair at the end of the buffer.
    if (units > 0 && units < u.size() && u[units - 1] >= 0xD800 && u[units - 1] <= 0xDBFF)
        --units;
    std::memcpy(dst, u.data(), units * 2);
    return static_cast<sword>(units);
}

// Converts units of UTF-16 into UTF-8 at dst.  Returns the bytes written (at
// most size, never ending inside a sequence); *error 1 when the text did not
// fit or an argument is missing, else 0.
sword lxgucs2utf(ub1* dst, ub4 size, const ub2* src, ub4 units, sb4* error) {
    if (error) *error = 0;
    if (!dst || (!src && units)) {
        if (error) *error = 1;
        return 0;
    }
    std::string s = nuv::utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(src), units));
    std::size_t n = s.size();
    if (n > size) {
        if (error) *error = 1;
        n = size;
        // Do not end inside a multi-byte sequence.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, s.data(), n);
    return static_cast<sword>(n);
}

}  // namespace nuv::impl
