// lang.h - the language handle and the global NLS context of the client.
//
// The language handle is a plain record of NUV_LX_LANG_SIZE (540) bytes
// without pointers, so that callers may copy it with memcpy and change the
// copy.  Texts are UTF-8, zero-padded within their fields (a field may be
// full, without a terminating zero).  The flag word at byte 28 is kept
// clear: its bit NUV_LX_LANG_USE_SULEN would make the library measure
// version texts with lxsulen.
//
// The client has one built-in language and territory, both named
// "DEFAULT": decimal character '.', group character ',', currency "$",
// ISO currency "USD".  Other language and territory names are stored and
// reported back, not translated.
#pragma once

#include <nuv/nuv_types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace nuv::nls {

constexpr ub4 kLangMagic = 0x4C414E47u;   // "LANG"
constexpr std::size_t kNameSize = 28;

struct LangHandle {
    char language[kNameSize];     //   0: language name (the record starts with it)
    ub4 flags;                    //  28: flag word, kept clear
    char territory[kNameSize];    //  32: territory name
    ub4 magic;                    //  60: kLangMagic in a handle made by the client
    char decimal[4];              //  64: decimal character
    char group[4];                //  68: group character
    char currency[12];            //  72: local currency symbol
    char isoCurrency[12];         //  84: ISO currency name
    ub1 reserved[NUV_LX_LANG_SIZE - 96];   //  96: free for the date and time settings
};
static_assert(sizeof(LangHandle) == NUV_LX_LANG_SIZE, "the language handle is 540 bytes");
static_assert(offsetof(LangHandle, flags) == NUV_LX_LANG_FLAGS_OFFSET, "flag word at byte 28");
static_assert(offsetof(LangHandle, reserved) == 96, "settings of the numbers end at byte 96");

// The global NLS context (lxglo): one per process.
struct GlobalContext {
    ub4 magic;
};
constexpr ub4 kGlobalMagic = 0x474C4F42u;  // "GLOB"
GlobalContext* globalContext();

// A handle with the built-in settings under the given names (empty names
// give "DEFAULT").
void makeDefault(LangHandle* h, std::string_view language = {}, std::string_view territory = {});
// The handle itself when it was made by the client, otherwise a handle with
// the built-in settings.  Never null.
const LangHandle* langOrDefault(const void* lang);

// A text field as a string (stops at the first zero or the field's end).
std::string field(const char* f, std::size_t size);
template <std::size_t N>
std::string field(const char (&f)[N]) { return field(f, N); }
// Stores s, truncated to the field and zero-padded; false when it had to be
// truncated.
bool setField(char* f, std::size_t size, std::string_view s);
template <std::size_t N>
bool setField(char (&f)[N], std::string_view s) { return setField(f, N, s); }

}  // namespace nuv::nls
