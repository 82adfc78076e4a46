// utf.h - UTF-8 and UTF-16 conversions of the client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuv {

// UTF-8 to UTF-16 (host order); invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
// reserve: the capacity to start with; a text that must leave no copies
// behind (a password) reserves its largest size, 3 bytes a unit, so that the
// result never moves while it grows.
std::string utf16ToUtf8(std::u16string_view s, std::size_t reserve = 0);
// The UTF-8 form of one code point, written to out (room for 4 bytes);
// returns its length in bytes.
std::size_t encodeUtf8(char32_t cp, unsigned char* out);
// UTF-16 units read from bytes (len in bytes; an odd last byte is dropped).
std::u16string unitsFromBytes(const void* bytes, std::size_t len);

}  // namespace nuv
