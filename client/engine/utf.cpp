// utf.cpp - UTF-8 and UTF-16 conversions.
#include <algorithm>
#include "engine/utf.h"

#include <cstring>

namespace nuv {

// Converts text between UTF-8 and UTF-16 one code point at a time, replacing malformed input
// instead of failing. Decoding checks each sequence before accepting it and splits code points
// above 0xFFFF into surrogate pairs; the opposite direction joins pairs and hands each code point
// to encodeUtf8, which does no checking itself. A separate helper turns raw bytes into units
// without converting them.
std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // This default stands for a stray continuation byte, an impossible lead byte or a sequence
        // cut off by the end of the text.
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            n = 2;
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            // A rejected sequence consumes only its lead byte, so a valid character after it is
            // kept: E2 82 41 gives two replacements and then the letter A. The lower bound refuses
            // overlong forms such as C0 80.
            if ((s[i + 1] & 0xC0) != 0x80 || cp < 0x80) cp = 0xFFFD, n = 1;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            n = 3;
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            if ((s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 || cp < 0x800 ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD, n = 1;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            n = 4;
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F);
            if ((s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 ||
                (s[i + 3] & 0xC0) != 0x80 || cp < 0x10000 || cp > 0x10FFFF)
                cp = 0xFFFD, n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s, std::size_t reserve) {
    std::string out;
    out.reserve(std::max(reserve, s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // Reverses that split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // step of i passes over the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        unsigned char bytes[4];
        out.append(reinterpret_cast<const char*>(bytes), encodeUtf8(cp, bytes));
    }
    return out;
}

// Surrogates and values above 0x10FFFF are not refused, so the caller must filter them first.
// U+20AC takes the three-byte form and becomes E2 82 AC.
std::size_t encodeUtf8(char32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

std::u16string unitsFromBytes(const void* bytes, std::size_t len) {
    std::u16string out(len / 2, u'\0');
    // Copying bytes lets the source have any alignment, and the units keep host byte order. A
    // length of 0 or 1 never touches the source.
    if (!out.empty()) std::memcpy(out.data(), bytes, out.size() * 2);
    return out;
}

}  // namespace nuv
