// Text between std::string and UString.
#include "core/ustring_convert.h"
#include "support/client_fixture.h"

#include <cstring>

namespace {

using namespace kestiv::vesk;

TEST(UStringConvert, FromUtf8) {
    struct Case {
        std::string in;
        UString out;
    };
    const Case cases[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertFromUTF8ToUTF16(c.in), c.out) << c.in;
}

// Text beyond the 2048-unit fixed buffer is converted whole, not cut.
TEST(UStringConvert, LongTextIsNotCut) {
    std::string in(5000, 'a');
    in += "\xC3\xA9";
    UString out = ConvertFromUTF8ToUTF16(in);
    ASSERT_EQ(out.size(), 5001u);
    EXPECT_EQ(out.back(), u'\u00E9');
    EXPECT_EQ(ConvertFromUTF8ToUTF16(std::string(2048, 'b')).size(), 2048u);
}

TEST(UStringConvert, ToNarrowKeepsTheLowByteOfEachUnit) {
    unsigned char out[4];
    std::memset(out, 0xEE, sizeof out);
    ConvertFromUTF16ToUTF8(UString{0x0041, 0x0142}, out);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0x42);
    EXPECT_EQ(out[2], 0xEE);   // no terminator
    ConvertFromUTF16ToUTF8(UString(), out);
    EXPECT_EQ(out[0], 0x41);
}

TEST(UStringConvert, UnitsToUtf8IsBoundedAndTerminated) {
    const char16_t units[] = u"\u00E9t\u00E9";
    unsigned char out[16];
    EXPECT_EQ(ConvertUnitsToUTF8(units, 3, out, sizeof out), 5u);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "\xC3\xA9t\xC3\xA9");
    // Two bytes of room: the first character is not split.
    unsigned char small[3];
    EXPECT_EQ(ConvertUnitsToUTF8(units, 3, small, sizeof small), 2u);
    EXPECT_STREQ(reinterpret_cast<char*>(small), "\xC3\xA9");
    // The scan stops at maxUnits even without a zero unit.
    const char16_t noZero[2] = {u'a', u'b'};
    EXPECT_EQ(ConvertUnitsToUTF8(noZero, 1, out, sizeof out), 1u);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "a");
}

}  // namespace
