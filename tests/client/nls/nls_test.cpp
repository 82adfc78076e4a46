// Language handles, NLS parameter texts and character-set names.
#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the client's language handles, the NLS parameter texts that alter them, and the lookup
// between character-set names and ids. The fixture gives a test its own environment, and the
// language handle and global context fetched from it feed the later calls. Settings are judged by
// their effect: show() formats one fixed number under a handle and the test compares the text.
// Parameter texts go through lxhcnv into a work area and then through lxhlod into a private copy,
// so the environment's own handle stays as it was. The last test creates a UTF-16 environment
// itself instead of using the fixture.
struct NlsFixture : ::testing::Test {
    NUVEnv* env = nullptr;
    void SetUp() override {
        ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, so env may still be null here.
        if (env) {
            EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
        }
    }
    // Formats 1234.5 under a format with the language handle.
    static std::string show(void* lang, const char* fmt) {
        ub1 parsed[NUV_LNXFMT_SIZE];
        EXPECT_EQ(lnxpfl(reinterpret_cast<const ntext*>(fmt), static_cast<ub4>(std::strlen(fmt)), parsed, lang), 0);
        const char* value = "1234.5";
        ub1 empty[NUV_LNXFMT_SIZE];
        // The number is read under an empty format and without a language handle, so the handle
        // being tested influences only the output side.
        lnxpfl(nullptr, 0, empty, nullptr);
        NUVNumber n{};
        lnxfcn(reinterpret_cast<const ntext*>(value), 6, empty, n.bytes, nullptr, nullptr);
        char buf[256];
        sword k = lnxnft(n.bytes, 0, parsed, reinterpret_cast<ntext*>(buf), lang);
        return std::string(buf, static_cast<std::size_t>(k));
    }
};

TEST_F(NlsFixture, EnvironmentLanguageHandle) {
    void* glo = nullptr;
    void* lang = nullptr;
    EXPECT_EQ(NUVPGetNLSLang(env, &glo, &lang), 0);
    ASSERT_NE(glo, nullptr);
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(lang)), "DEFAULT");   // the language comes first
    // Starts at 1 so that the expected 0 can only have come from the handle's bytes.
    ub4 flags = 1;
    std::memcpy(&flags, static_cast<ub1*>(lang) + NUV_LX_LANG_FLAGS_OFFSET, 4);
    EXPECT_EQ(flags, 0u);
    // G, D and L take the group separator, decimal character and currency from the handle; FM
    // drops the padding and the trailing zero, hence .5 and not .50.
    EXPECT_EQ(show(lang, "FM9G999D99L"), "1,234.5$");
    // The same handle on every call; the language follows the environment.
    const char* german = "GERMAN";
    ASSERT_EQ(NUVAttrSet(env, NUV_HTYPE_ENV, const_cast<char*>(german), 6, 424, nullptr), 0);
    void* again = nullptr;
    NUVPGetNLSLang(env, &glo, &again);
    EXPECT_EQ(again, lang);
    EXPECT_EQ(std::string(static_cast<const char*>(lang)), "GERMAN");
    // lxlinit gives the same global context.
    sb4 status = 1;
    EXPECT_EQ(lxlinit(nullptr, 1, &status), glo);
    EXPECT_EQ(status, 0);
    // Starts non-null, so the null check below proves that the failing call cleared it.
    void* none = &status;
    EXPECT_EQ(NUVPGetNLSLang(nullptr, &none, &lang), NUV_INVALID_HANDLE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(NlsFixture, ParameterTextsChangeACopy) {
    void* glo = nullptr;
    void* lang = nullptr;
    NUVPGetNLSLang(env, &glo, &lang);
    alignas(8) ub1 copy[NUV_LX_LANG_SIZE];
    ub1 work[NUV_LX_LANG_SIZE];
    struct Case { const char* text; bool ok; const char* shown; };
    // In NLS_NUMERIC_CHARACTERS the decimal character comes first and the group separator second,
    // so ',.' turns 1,234.5 into 1.234,5. The ISO currency case is accepted, yet L still prints $.
    // Refused are an equal pair, a digit, a single character, an eleven-character currency, an
    // unknown name, an open quote and an empty text.
    const Case cases[] = {
        {"NLS_NUMERIC_CHARACTERS=',.'", true, "1.234,5$"},
        {"nls_currency = 'EUR'  NLS_NUMERIC_CHARACTERS = ', '", true, "1 234,5EUR"},
        {"NLS_ISO_CURRENCY=euro NLS_TERRITORY=france", true, "1,234.5$"},
        {"NLS_NUMERIC_CHARACTERS='..'", false, nullptr},
        {"NLS_NUMERIC_CHARACTERS='1,'", false, nullptr},
        {"NLS_NUMERIC_CHARACTERS=','", false, nullptr},
        {"NLS_CURRENCY='ABCDEFGHIJK'", false, nullptr},
        {"NLS_UNKNOWN='x'", false, nullptr},
        {"NLS_CURRENCY='unclosed", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one case's settings out of the next and gives the memcmp
        // below its baseline.
        std::memcpy(copy, lang, NUV_LX_LANG_SIZE);
        // Non-zero means accepted, unlike the calls here that return 0 for success.
        const sword r = lxhcnv(copy, reinterpret_cast<const ntext*>(c.text), static_cast<ub4>(std::strlen(c.text)),
                               22, work, glo);
        EXPECT_EQ(r != 0, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(copy, lang, NUV_LX_LANG_SIZE), 0) << "a rejected text changes nothing";
            continue;
        }
        EXPECT_EQ(lxhlod(copy, work, glo), 0);
        EXPECT_EQ(show(copy, "FM9G999D99L"), c.shown) << c.text;
    }
    EXPECT_EQ(show(lang, "FM9G999D99L"), "1,234.5$");
    // Language handles by name always exist.
    ub1 named[NUV_LX_LANG_SIZE];
    void* h = lxhLaToId(reinterpret_cast<const ntext*>("french"), 6, named, 1, glo);
    EXPECT_EQ(h, named);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(named)), "FRENCH");
    EXPECT_EQ(show(h, "FM9G999D99"), "1,234.5");
    EXPECT_NE(lxuCvtToCtx(nullptr, glo), nullptr);
    EXPECT_EQ(lxsulen(reinterpret_cast<const ntext*>("abc")), 3);
}

TEST_F(NlsFixture, CharacterSetNames) {
    struct Case { ub2 id; const char* name; };
    const Case cases[] = {{1, "ASCII"}, {2, "ISO-8859-1"}, {3, "UTF-8"}, {1000, "VESKUTF16"}};
    ub1 block[NUV_LX_CTX_SIZE];
    sb4 status = 0;
    void* glo = lxlinit(nullptr, 1, &status);
    EXPECT_EQ(lxinitc(block, glo, 0, 0), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>(c.name)), c.id);
        std::string lower = c.name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>(lower.c_str())), c.id);
        std::u16string wide(lower.begin(), lower.end());
        // Widening char by char is valid UTF-16 because the names are plain ASCII. The fixture's
        // environment was not created as UTF-16, yet it must recognise the wide name.
        EXPECT_EQ(NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>(wide.c_str())), c.id);
        EXPECT_EQ(lxhname2id(79, reinterpret_cast<const ntext*>(lower.c_str()), block), c.id);
        char buf[100];
        ASSERT_EQ(NUVNlsCharSetIdToName(env, reinterpret_cast<ntext*>(buf), sizeof buf, c.id), 0);
        EXPECT_STREQ(buf, c.name);
        // One byte short of the name and its terminator: refused, nothing written past.
        char small[16];
        std::memset(small, 'x', sizeof small);
        // For "ASCII" exact is 6: the call is told 5 bytes, and small[5] must keep its 'x'. The
        // longest name needs 11 bytes, so small has room.
        const ub4 exact = static_cast<ub4>(std::strlen(c.name) + 1);
        EXPECT_EQ(NUVNlsCharSetIdToName(env, reinterpret_cast<ntext*>(small), exact - 1, c.id), -1);
        EXPECT_EQ(small[exact - 1], 'x');
    }
    // An unknown name gives 0, which is none of the ids in the table.
    EXPECT_EQ(NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>("EBCDIC")), 0);
    EXPECT_EQ(lxhname2id(79, reinterpret_cast<const ntext*>("EBCDIC"), block), 0);
    char buf[100];
    EXPECT_EQ(NUVNlsCharSetIdToName(env, reinterpret_cast<ntext*>(buf), sizeof buf, 77), -1);
    EXPECT_EQ(NUVNlsCharSetIdToName(nullptr, reinterpret_cast<ntext*>(buf), sizeof buf, 3), NUV_INVALID_HANDLE);
}

TEST(NlsUtf16Environment, NamesInUtf16) {
    NUVEnv* env = nullptr;
    ASSERT_EQ(NUVEnvNlsCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1000, 1000), 0);
    char16_t buf[50];
    // The size is passed in bytes, 100 here, not as 50 UTF-16 units.
    ASSERT_EQ(NUVNlsCharSetIdToName(env, reinterpret_cast<ntext*>(buf), sizeof buf, 3), 0);
    EXPECT_EQ(std::u16string(buf), u"UTF-8");
    EXPECT_EQ(NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>(u"VeskUtf16")), 1000);
    // A single-byte name must still be recognised in a UTF-16 environment.
    EXPECT_EQ(NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>("ascii")), 1);
    EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
}

}  // namespace
