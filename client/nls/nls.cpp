// nls.cpp - language handles, the global NLS context, NLS parameter texts
// and the character-set names of the client.
#include "nls/lang.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "engine/utf.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace nuv::nls {

GlobalContext* globalContext() {
    static GlobalContext g{kGlobalMagic};
    return &g;
}

std::string field(const char* f, std::size_t size) {
    return std::string(f, strnlen(f, size));
}

bool setField(char* f, std::size_t size, std::string_view s) {
    std::memset(f, 0, size);
    const std::size_t n = std::min(size, s.size());
    std::memcpy(f, s.data(), n);
    return n == s.size();
}

namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Byte length of the UTF-8 sequence that starts with c.
std::size_t seqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 0;
}

// Splits s into UTF-8 characters; false on a broken sequence.
bool characters(std::string_view s, std::vector<std::string_view>* out) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = seqLen(static_cast<unsigned char>(s[i]));
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        out->push_back(s.substr(i, n));
        i += n;
    }
    return true;
}

bool applySetting(LangHandle* h, const std::string& name, const std::string& value) {
    if (name == "NLS_NUMERIC_CHARACTERS") {
        std::vector<std::string_view> cs;
        if (!characters(value, &cs) || cs.size() != 2 || cs[0] == cs[1]) return false;
        // Neither may be a digit or a sign; the group character may be a
        // blank, the decimal character not.
        for (auto c : cs) {
            if (c.size() == 1 && (std::isdigit(static_cast<unsigned char>(c[0])) ||
                                  std::strchr("+-<>", c[0])))
                return false;
        }
        if (cs[0] == " ") return false;
        setField(h->decimal, cs[0]);
        setField(h->group, cs[1]);
        return true;
    }
    if (name == "NLS_CURRENCY") {
        std::vector<std::string_view> cs;
        if (value.empty() || !characters(value, &cs) || cs.size() > 10 ||
            value.size() > sizeof h->currency)
            return false;
        setField(h->currency, value);
        return true;
    }
    if (name == "NLS_ISO_CURRENCY") {
        if (value.empty() || value.size() > sizeof h->isoCurrency) return false;
        setField(h->isoCurrency, upper(value));
        return true;
    }
    if (name == "NLS_LANGUAGE" || name == "NLS_TERRITORY") {
        if (value.empty() || value.size() > kNameSize) return false;
        if (name == "NLS_LANGUAGE") setField(h->language, upper(value));
        else setField(h->territory, upper(value));
        return true;
    }
    return false;
}

// NAME = 'value' or NAME = value, settings separated by blanks; '' inside a
// quoted value stands for one quote.
bool applyText(LangHandle* h, std::string_view t) {
    std::size_t i = 0;
    auto blank = [&] { while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i; };
    blank();
    if (i == t.size()) return false;
    while (i < t.size()) {
        std::size_t start = i;
        while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
        if (i == start) return false;
        const std::string name = upper(t.substr(start, i - start));
        blank();
        if (i == t.size() || t[i] != '=') return false;
        ++i;
        blank();
        std::string value;
        if (i < t.size() && t[i] == '\'') {
            ++i;
            bool closed = false;
            while (i < t.size()) {
                if (t[i] == '\'') {
                    if (i + 1 < t.size() && t[i + 1] == '\'') {
                        value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += t[i++];
            }
            if (!closed) return false;
        } else {
            while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) value += t[i++];
        }
        if (!applySetting(h, name, value)) return false;
        blank();
    }
    return true;
}

struct CharSet {
    ub2 id;
    const char* name;
};
constexpr CharSet kCharSets[] = {
    {NUV_CSID_ASCII, "ASCII"},
    {NUV_CSID_ISO8859_1, "ISO-8859-1"},
    {NUV_CSID_UTF8, "UTF-8"},
    {NUV_CSID_UTF16, "VESKUTF16"},
};

ub2 charSetId(std::string_view name) {
    const std::string u = upper(name);
    for (const auto& c : kCharSets)
        if (u == c.name) return c.id;
    return 0;
}

const char* charSetName(ub2 id) {
    for (const auto& c : kCharSets)
        if (c.id == id) return c.name;
    return nullptr;
}

// A character-set name as the library passes it: zero-terminated narrow
// text, or zero-terminated UTF-16 units.  The known names are ASCII, so a
// name whose second byte is zero (and whose first is not) is UTF-16.
std::string nameText(const ntext* name) {
    const char* s = reinterpret_cast<const char*>(name);
    if (s[0] != 0 && s[1] == 0) {
        std::u16string u;
        for (std::size_t i = 0; u.size() < 256; i += 2) {
            char16_t unit = static_cast<char16_t>(static_cast<ub1>(s[i]) | (static_cast<ub1>(s[i + 1]) << 8));
            if (unit == 0) break;
            u.push_back(unit);
        }
        return utf16ToUtf8(u);
    }
    return std::string(s, strnlen(s, 256));
}

}  // namespace

void makeDefault(LangHandle* h, std::string_view language, std::string_view territory) {
    std::memset(h, 0, sizeof *h);
    setField(h->language, language.empty() ? std::string("DEFAULT") : upper(language));
    setField(h->territory, territory.empty() ? std::string("DEFAULT") : upper(territory));
    h->flags = 0;
    h->magic = kLangMagic;
    setField(h->decimal, ".");
    setField(h->group, ",");
    setField(h->currency, "$");
    setField(h->isoCurrency, "USD");
}

const LangHandle* langOrDefault(const void* lang) {
    auto* h = static_cast<const LangHandle*>(lang);
    if (h && h->magic == kLangMagic) return h;
    static const LangHandle def = [] {
        LangHandle d;
        makeDefault(&d);
        return d;
    }();
    return &def;
}

}  // namespace nuv::nls

namespace nuv::impl {

using nuv::nls::LangHandle;

// Applies the NLS settings text (item NUV_LX_ITEM_NLS_PARAMS) to the language
// handle lang.  Returns 1; 0 (the handle unchanged) for another item, a text
// that is not valid or a handle not made by the client.
sword lxhcnv(void* lang, const ntext* params, ub4 len, ub2 item, void* work, void* glo) {
    (void)work;
    (void)glo;
    auto* h = static_cast<LangHandle*>(lang);
    if (!h || h->magic != nls::kLangMagic || item != NUV_LX_ITEM_NLS_PARAMS || (!params && len)) return 0;
    LangHandle copy = *h;
    if (!nls::applyText(&copy, std::string_view(reinterpret_cast<const char*>(params), len))) return 0;
    *h = copy;
    return 1;
}

// Readies the language handle: its flag word cleared.  Returns 0, or -1 for a
// handle not made by the client.
sword lxhlod(void* lang, void* work, void* glo) {
    (void)work;
    (void)glo;
    auto* h = static_cast<LangHandle*>(lang);
    if (!h || h->magic != nls::kLangMagic) return -1;
    h->flags = 0;
    return 0;
}

// A language handle for the language name in work (the built-in settings
// under that name, at most 28 bytes of it); without work the default handle.
// Returns the handle.
void* lxhLaToId(const ntext* name, ub4 len, void* work, ub2 kind, void* glo) {
    (void)kind;
    (void)glo;
    if (!work) return const_cast<LangHandle*>(nls::langOrDefault(nullptr));
    std::string_view n = name ? std::string_view(reinterpret_cast<const char*>(name), len) : std::string_view{};
    if (n.size() > nls::kNameSize) n = n.substr(0, nls::kNameSize);
    nls::makeDefault(static_cast<LangHandle*>(work), n);
    return work;
}

// The process's global NLS context; *status 0.
void* lxlinit(void* ctx, ub4 flags, sb4* status) {
    (void)ctx;
    (void)flags;
    if (status) *status = 0;
    return nls::globalContext();
}

// Initialises the 1024-byte conversion block for the global context glo.
// Returns 0, or -1 when block is null.
sword lxinitc(void* block, void* glo, ub4 flags, ub4 reserved) {
    (void)flags;
    (void)reserved;
    if (!block) return -1;
    std::memset(block, 0, NUV_LX_CTX_SIZE);
    const ub4 magic = nls::kGlobalMagic;
    std::memcpy(block, &magic, sizeof magic);
    std::memcpy(static_cast<ub1*>(block) + 8, &glo, sizeof glo);
    return 0;
}

// The id of the character set named by the zero-terminated name (kind
// NUV_LX_NAME_CHARSET), or 0 for another kind or an unknown name.
ub2 lxhname2id(ub4 kind, const ntext* name, void* block) {
    (void)block;
    if (kind != NUV_LX_NAME_CHARSET || !name) return 0;
    return nls::charSetId(std::string_view(reinterpret_cast<const char*>(name),
                                           strnlen(reinterpret_cast<const char*>(name), 256)));
}

// The byte length of the zero-terminated text s (0 for null).
sword lxsulen(const ntext* s) {
    return s ? static_cast<sword>(std::strlen(reinterpret_cast<const char*>(s))) : 0;
}

// The conversion context of a language handle: the handle itself (the
// default handle for one not made by the client); the UTF-16 number routines
// read its decimal, group and currency settings.
void* lxuCvtToCtx(void* lang, void* glo) {
    (void)glo;
    return const_cast<LangHandle*>(nls::langOrDefault(lang));
}

// The global context and the language handle of env, made on first use from
// the environment's language and territory and following them afterwards.
// Returns 0, or -2 (both outputs null) when env is not an environment.
sword NUVPGetNLSLang(void* envh, void** glo, void** lang) {
    auto* env = nuv::as<NUVEnv>(envh, nuv::Kind::Handle, NUV_HTYPE_ENV);
    if (!env) {
        if (glo) *glo = nullptr;
        if (lang) *lang = nullptr;
        return NUV_INVALID_HANDLE;
    }
    std::lock_guard lock(env->mutex);
    auto name = [&](ub4 attr) {
        auto it = env->attrs.find(attr);
        if (it == env->attrs.end() || it->second.empty()) return std::string();
        return fromEnvText(env, it->second.data(), it->second.size());
    };
    auto* h = reinterpret_cast<LangHandle*>(env->nlsLang);
    if (!env->nlsLangMade) {
        nls::makeDefault(h, name(NUV_ATTR_NLS_LANGUAGE), name(NUV_ATTR_NLS_TERRITORY));
        env->nlsLangMade = true;
    } else {
        // Language and territory follow the environment's attributes.
        const std::string l = name(NUV_ATTR_NLS_LANGUAGE), t = name(NUV_ATTR_NLS_TERRITORY);
        if (!l.empty()) nls::setField(h->language, l);
        if (!t.empty()) nls::setField(h->territory, t);
    }
    if (glo) *glo = nls::globalContext();
    if (lang) *lang = h;
    return NUV_SUCCESS;
}

// The id of the character set named by the zero-terminated name in the
// environment's form, or 0 for an unknown name or an environment that is not
// live.
ub2 NUVNlsCharSetNameToId(void* envh, const ntext* name) {
    if (!nuv::isLive(envh, nuv::Kind::Handle, NUV_HTYPE_ENV) || !name) return 0;
    return nls::charSetId(nls::nameText(name));
}

// The name of character set id into buf, zero-terminated, in the
// environment's form.  Returns 0; -1 on env with 40029 (an unknown id) or
// 40027 (no buffer, or too small); -2 when env is not an environment.
sword NUVNlsCharSetIdToName(void* envh, ntext* buf, ub4 size, ub2 id) {
    auto* env = nuv::as<NUVEnv>(envh, nuv::Kind::Handle, NUV_HTYPE_ENV);
    if (!env) return NUV_INVALID_HANDLE;
    const char* n = nls::charSetName(id);
    if (!n) return nuv::setError(env, nuv::kUnknownCharacterSet, "unknown character set id " + std::to_string(id));
    if (!buf) return nuv::setError(env, NUV_ERR_INVALID_ARGUMENT, "no buffer for the character set name");
    const std::string text = toEnvText(env, n);
    const std::size_t term = env->utf16() ? 2 : 1;
    if (text.size() + term > size)
        return nuv::setError(env, NUV_ERR_INVALID_ARGUMENT, "buffer too small for the character set name");
    std::memcpy(buf, text.data(), text.size());
    std::memset(buf + text.size(), 0, term);
    return NUV_SUCCESS;
}

}  // namespace nuv::impl
