// ustring_convert.h - moving text between std::string and UString.
#pragma once

#include <kestiv/vesk/ustring.h>

#include <cstddef>
#include <string>

namespace kestiv::vesk {

// UTF-8 text to UTF-16 through the client's NLS routine.  The whole text is
// converted (UTF-16 never needs more units than UTF-8 has bytes); a failed
// conversion gives an empty result.
UString ConvertFromUTF8ToUTF16(const std::string& text);

// Writes the low byte of each unit of text into dest, one byte per unit, no
// terminator: dest must have room for text.size() bytes.  This is a byte
// narrowing, exact for text below U+0100, and callers size their buffers by
// the unit count.
void ConvertFromUTF16ToUTF8(const UString& text, unsigned char* dest);

// UTF-16 units (at most maxUnits, ending early at a zero unit) to UTF-8
// through the client's NLS routine, written zero-terminated into dest of
// destSize bytes; a text that does not fit is cut at a character boundary.
// Returns the bytes written before the terminator.
std::size_t ConvertUnitsToUTF8(const char16_t* units, std::size_t maxUnits,
                               unsigned char* dest, std::size_t destSize);

// The text of a byte buffer before its first zero byte, never read past
// size bytes.
std::string TextBeforeZero(const unsigned char* bytes, std::size_t size);

// The UTF-16 units of a byte buffer before its first zero unit, at most
// maxUnits of them.
UString UnitsBeforeZero(const unsigned char* bytes, std::size_t maxUnits);

}  // namespace kestiv::vesk
