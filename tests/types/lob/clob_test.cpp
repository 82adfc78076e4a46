// Clob values: text counted in characters, stored as UTF-8, read and
// written at character offsets in UTF-8 and UTF-16.
#include "lob_fixture.h"

namespace kvtest {
namespace {

using ClobText = LobTest;

// Characters of one, two, three and four bytes.
const std::string kText = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z

TEST_F(ClobText, MultiByteCharactersAtCharacterOffsetsInUtf8) {
    makeTable();
    // A table's CLOB, and a temporary that an empty value becomes on its
    // first write.
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "temporary" : "table's CLOB");
        kv::Clob c = clobOf(1, true);
        if (temporary) {
            c = kv::Clob(conn_);
            c.setEmpty();
        }
        std::string t = kText;
        EXPECT_EQ(c.write(5, bytes(t), static_cast<unsigned>(t.size()), 1), 5u);
        EXPECT_EQ(c.length(), 5u);
        struct Case {
            unsigned offset, amount;
            std::string want;
        } cases[] = {
            {1, 1, "a"}, {2, 1, "\xC3\xA9"}, {3, 2, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
            {5, 1, "z"}, {2, 4, kText.substr(1)},
        };
        for (const Case& k : cases) {
            std::string buf(16, '\0');
            EXPECT_EQ(c.read(k.amount, bytes(buf), 16, k.offset), k.amount) << k.offset;
            EXPECT_EQ(buf.substr(0, k.want.size()), k.want) << k.offset;
        }
        // Overwriting one character with a longer one keeps the count.
        std::string e = "\xF0\x9F\x98\x80";
        c.write(1, bytes(e), 4, 1);
        EXPECT_EQ(c.length(), 5u);
        EXPECT_EQ(contentOf(c), e + kText.substr(1));
        // Past the end: spaces pad.
        std::string q = "q";
        c.write(1, bytes(q), 1, 8);
        EXPECT_EQ(contentOf(c), e + kText.substr(1) + "  q");
        c.trim(2);
        EXPECT_EQ(contentOf(c), e + "\xC3\xA9");
        // A buffer too small for the characters asked for.
        std::string small(3, '\0');
        EXPECT_EQ(errorOf([&] { c.read(2, bytes(small), 3, 1); }), 32116);
        // Text that is not UTF-8 is refused.
        std::string bad = "\xC3(";
        EXPECT_EQ(errorOf([&] { c.write(2, bytes(bad), 2, 1); }), 40027);
        EXPECT_EQ(contentOf(c), e + "\xC3\xA9");
    }
}

TEST_F(ClobText, Utf16ReadsAndWritesWithTheUtf16CharacterSet) {
    makeTable();
    kv::Clob c = clobOf(1, true);
    c.setCharSetId("VESKUTF16");
    EXPECT_EQ(c.getCharSetId(), "VESKUTF16");
    std::u16string u = u"a\u00E9\u20AC\U0001F600z";
    EXPECT_EQ(c.write(5, reinterpret_cast<unsigned short*>(u.data()), static_cast<unsigned>(u.size() * 2), 1), 5u);
    EXPECT_EQ(c.length(), 5u);
    std::u16string buf(8, u'\0');
    EXPECT_EQ(c.read(2, reinterpret_cast<unsigned short*>(buf.data()), 16, 3), 2u);
    EXPECT_EQ(buf.substr(0, 3), u"\u20AC\U0001F600");
    // An odd buffer size cannot hold UTF-16.
    EXPECT_EQ(errorOf([&] { c.read(1, reinterpret_cast<unsigned short*>(buf.data()), 7, 1); }), 40027);
    // The same text read as UTF-8 by another value.
    EXPECT_EQ(contentOf(clobOf(1, false)), kText);
    EXPECT_EQ(errorOf([&] { c.setCharSetId("NO-SUCH-SET"); }), 12715);
}

TEST_F(ClobText, CopiesAppendsAndCharacterSetsOfValues) {
    makeTable(2);
    kv::Clob a = clobOf(1, true), b = clobOf(2, true);
    std::string t = kText;
    a.write(5, bytes(t), static_cast<unsigned>(t.size()), 1);
    b.append(a);
    b.copy(a, 2, 6, 2);   // é € after the end of b
    EXPECT_EQ(contentOf(b), kText + "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(b.length(), 7u);
    kv::Clob null;
    null.setCharSetForm(kv::CSFORM_NCHAR);
    kv::Clob copy(null);
    EXPECT_EQ(copy.getCharSetForm(), kv::CSFORM_NCHAR);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(a.getCharSetId(), "UTF-8");
}

}  // namespace
}  // namespace kvtest
