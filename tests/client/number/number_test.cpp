// The core number routines: the 22-byte form, exact arithmetic, functions,
// native conversions, byte order and formats.
#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Parses s under the default format, which a null text of length 0 selects. The two routines
// report success in opposite ways: lnxpfl answers 0, lnxfcn answers non-zero. Failures are
// recorded with EXPECT because the helper has to return a value, so a caller goes on with whatever
// n then holds.
NUVNumber num(const std::string& s) {
    ub1 fmt[NUV_LNXFMT_SIZE];
    EXPECT_EQ(lnxpfl(nullptr, 0, fmt, nullptr), 0);
    NUVNumber n{};
    EXPECT_NE(lnxfcn(reinterpret_cast<const ntext*>(s.data()), static_cast<ub4>(s.size()), fmt, n.bytes,
                     nullptr, nullptr), 0)
        << s;
    return n;
}

// The inverse of num: writes the number under the default format. The text is cut to the count
// lnxnft returns, so nothing here relies on a terminating zero in buf.
std::string text(const NUVNumber& n) {
    ub1 fmt[NUV_LNXFMT_SIZE];
    EXPECT_EQ(lnxpfl(nullptr, 0, fmt, nullptr), 0);
    char buf[256];
    sword k = lnxnft(n.bytes, 0, fmt, reinterpret_cast<ntext*>(buf), nullptr);
    return std::string(buf, static_cast<std::size_t>(k));
}

// Drops the length byte and returns the bytes it counts, so stale bytes past the length never
// enter a comparison. Two pointers in the braces select the range constructor. The length must be
// at most 21, or the range leaves the 22-byte array.
std::vector<ub1> bytesOf(const NUVNumber& n) { return {n.bytes + 1, n.bytes + 1 + n.bytes[0]}; }

// Applies one arithmetic routine to prefixed operands. A length of 0 marks an operand as prefixed,
// and a null length pointer asks for a prefixed result.
NUVNumber binop(char op, const NUVNumber& a, const NUVNumber& b) {
    // lnxsum adds into its first operand, so r has to start as a copy of a. The other routines
    // overwrite r. An operator outside the switch would give back a unchanged.
    NUVNumber r = a;
    switch (op) {
    case '+': lnxsum(r.bytes, 0, b.bytes, 0); break;
    case '-': lnxsub(a.bytes, 0, b.bytes, 0, r.bytes, nullptr); break;
    case '*': lnxmul(a.bytes, 0, b.bytes, 0, r.bytes, nullptr); break;
    case '/': lnxdiv(a.bytes, 0, b.bytes, 0, r.bytes, nullptr); break;
    case '%': lnxmod(a.bytes, 0, b.bytes, 0, r.bytes, nullptr); break;
    }
    return r;
}

// Pins the bytes. The first byte is the exponent, 0xC1 for a number whose leading base-100 digit
// is the units. A positive digit d is stored as d + 1, so 1 becomes 0x02. A negative number has
// the complement of the exponent byte, 255 - 0xC1 = 0x3E, stores d as 101 - d, so 1 becomes 0x64,
// and ends with 0x66.
TEST(NumberForm, SentinelsAndEncoding) {
    NUVNumber zero = num("0"), one = num("1"), minusOne = num("-1");
    EXPECT_EQ(bytesOf(zero), (std::vector<ub1>{0x80}));
    EXPECT_EQ(bytesOf(one), (std::vector<ub1>{0xC1, 0x02}));
    EXPECT_EQ(bytesOf(minusOne), (std::vector<ub1>{0x3E, 0x64, 0x66}));
    // Division by zero answers with an infinity whose sign follows the dividend: 0xFF 0x65 is the
    // positive one, a single 0x00 the negative one. Zero over zero has no sign to follow and gives
    // the positive one.
    EXPECT_EQ(bytesOf(binop('/', one, zero)), (std::vector<ub1>{0xFF, 0x65}));
    EXPECT_EQ(bytesOf(binop('/', minusOne, zero)), (std::vector<ub1>{0x00}));
    EXPECT_EQ(bytesOf(binop('/', zero, zero)), (std::vector<ub1>{0xFF, 0x65}));
    // 20 negative digits carry no terminator and fill all 21 bytes.
    NUVNumber full = num("-1234567890123456789012345678901234567891");
    // One exponent byte and 20 digit bytes make 21, which leaves no room for the 0x66 that ends
    // shorter negative numbers.
    EXPECT_EQ(full.bytes[0], 21);
    // Overflow of the range gives infinity, underflow zero.
    NUVNumber big = num("1e63");
    // 1e63 squared is 1e126, or 100 to the power 63. Its exponent byte would be 0xC1 + 63 = 256,
    // one more than a byte holds.
    EXPECT_EQ(bytesOf(binop('*', big, big)), (std::vector<ub1>{0xFF, 0x65}));
    EXPECT_EQ(bytesOf(binop('*', big, num("-1e63"))), (std::vector<ub1>{0x00}));
    NUVNumber tiny = num("1e-70");
    // 1e-140 would need the exponent byte 0xC1 - 70 = 0x7B. That lies below 0x80, the byte of
    // zero, so the product becomes zero.
    EXPECT_EQ(bytesOf(binop('*', tiny, tiny)), (std::vector<ub1>{0x80}));
    // Bare and prefixed forms convert both ways.
    ub1 bare[22];
    ub4 len = 0;
    // The source length and the result length pointer choose the forms independently. Length 0
    // reads a prefixed source, and a non-null pointer asks for a bare result and receives its
    // length.
    EXPECT_EQ(lnxcopy(full.bytes, 0, bare, &len), 0);
    EXPECT_EQ(len, 21u);
    NUVNumber back{};
    lnxcopy(bare, len, back.bytes, nullptr);
    // All 22 bytes can be compared here because this number fills the form. With a shorter one the
    // bytes past the length would take part too.
    EXPECT_EQ(std::memcmp(back.bytes, full.bytes, 22), 0);
    // A source that is no number (none, a length of 0 or above 21) copies
    // as +infinity in the form asked for, with -1; bare to bare is a copy.
    NUVNumber zeroLength = full, longPrefixed = full;
    // The digits stay those of a good number, so the length byte alone makes these two invalid.
    // The values 0 and 22 lie directly outside the accepted range of 1 to 21.
    zeroLength.bytes[0] = 0;
    longPrefixed.bytes[0] = 22;
    // A pointer with the length argument that goes with it; length 0 means that the first byte at
    // the pointer is the count.
    struct Source {
        const ub1* bytes;
        ub4 length;
    };
    // Covers a null pointer, both bad prefixes and a bare length of 22. The array bare has 22
    // bytes, so even that length names existing storage.
    for (const Source& src : {Source{nullptr, 0}, Source{zeroLength.bytes, 0}, Source{longPrefixed.bytes, 0},
                              Source{bare, 22}}) {
        NUVNumber prefixed{};
        EXPECT_EQ(lnxcopy(src.bytes, src.length, prefixed.bytes, nullptr), -1);
        // Three bytes are compared, so the length byte 2 is checked together with the two bytes of
        // infinity.
        EXPECT_EQ((std::vector<ub1>(prefixed.bytes, prefixed.bytes + 3)), (std::vector<ub1>{2, 0xFF, 0x65}));
        ub1 out[22] = {};
        ub4 outLength = 0;
        EXPECT_EQ(lnxcopy(src.bytes, src.length, out, &outLength), -1);
        EXPECT_EQ(outLength, 2u);
        EXPECT_EQ((std::vector<ub1>(out, out + 2)), (std::vector<ub1>{0xFF, 0x65}));
    }
    ub1 copied[22] = {};
    ub4 copiedLength = 0;
    // A non-zero source length together with a length pointer is the bare to bare case, the one
    // combination not yet tried with a good number.
    EXPECT_EQ(lnxcopy(bare, len, copied, &copiedLength), 0);
    EXPECT_EQ(copiedLength, len);
    EXPECT_EQ(std::memcmp(copied, bare, len), 0);
    // A null destination is refused even though the source is good.
    EXPECT_EQ(lnxcopy(full.bytes, 0, nullptr, nullptr), -1);
}

// Results keep 20 base-100 digits, which is 40 decimal digits when the leading pair is full and 39
// when it holds a single digit. Thus 1/3 has 40 threes, while a value starting with a lone units
// digit stops at the 38th decimal.
TEST(NumberArithmetic, KnownDecimalResults) {
    // The wanted strings are in the style of text(): no zero before the point and no trailing
    // zeros after it, so .3 and not 0.30.
    struct Case { const char* a; char op; const char* b; const char* want; };
    // In the '%' rows the remainder takes the sign of the dividend: -10 % 3 is -1 and 10 % -3 is
    // 1. A zero divisor gives the dividend back. 1e100 % 7 is 4, since 10 leaves 3, powers of 3
    // repeat modulo 7 every 6 steps, 100 leaves 4 modulo 6, and 3^4 = 81 leaves 4.
    const Case cases[] = {
        {"1", '/', "3", ".3333333333333333333333333333333333333333"},
        {"2", '/', "3", ".6666666666666666666666666666666666666667"},
        {"-2", '/', "3", "-.6666666666666666666666666666666666666667"},
        {"1", '/', "7", ".1428571428571428571428571428571428571429"},
        {"1e125", '/', "3", "33333333333333333333333333333333333333300000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"2e-125", '/', "3", ".00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000666666666666666666666666666666666666667"},
        {"12345678901234567890123456789012345678", '*', "1e87", "12345678901234567890123456789012345678000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"98765432109876543210987654321098765432.1", '*', "1.5", "148148148164814814816481481481648148148"},
        {"123456789", '*', "987654321", "121932631112635269"},
        {"99999999999999999999999999999999999999", '+', "1", "100000000000000000000000000000000000000"},
        {"1e125", '+', "1", "100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"1.00000000000000000000000000000000000001", '-', "1", ".00000000000000000000000000000000000001"},
        // 40 digits after a leading single digit exceed the form: the input rounds to 1.
        {"1.000000000000000000000000000000000000001", '-', "1", "0"},
        {".1234567890123456789012345678901234567891", '-', ".123456789012345678901234567890123456789", ".0000000000000000000000000000000000000001"},
        {"1", '-', "1e-50", "1"},
        {"0.1", '+', "0.2", ".3"},
        {"-5", '+', "3", "-2"},
        {"10", '%', "3", "1"},
        {"-10", '%', "3", "-1"},
        {"10", '%', "-3", "1"},
        {"5.5", '%', "2", "1.5"},
        {"1e100", '%', "7", "4"},
        {"7", '%', "0", "7"},
        {"0.3", '%', "0.1", "0"},
    };
    // Both operands pass through num, so an input longer than the form is rounded before the
    // operation sees it. EXPECT lets the remaining rows run after a mismatch, and the message
    // names the failing one.
    for (const auto& c : cases)
        EXPECT_EQ(text(binop(c.op, num(c.a), num(c.b))), c.want) << c.a << ' ' << c.op << ' ' << c.b;
}

// Operands of random lengths, signs and scales, each already in the form;
// the results were computed exactly in decimal and rounded half away from
// zero to 20 base-100 digits.
TEST(NumberArithmetic, RandomOperandsAgainstExactDecimal) {
    struct Case { const char* a; char op; const char* b; const char* want; };
    // Some rows set operands so far apart that the smaller one vanishes. Near the end 1 minus a
    // tiny negative number is wanted as 1, because 20 base-100 digits that start at the units
    // reach down to 1e-38 and no further.
    const Case cases[] = {
        {"-26018159083016613186000000000000", '-', "-909960308246281000000000000000000", "883942149163264386814000000000000"},
        {"-99351810000000000000000000000000", '*', ".0078657975432319", "-781481223013642514739000000000"},
        {"491186252760189555979711471040000", '/', "46507.529170342366712768426846", "10561435137977975537963953180.1500100981"},
        {"-2122330792440260000000000000", '*', ".0000000000000000000005289078666617603137215901092815901396", "-1122517.45178014114011141739985003101351"},
        {".0000000000000000571177774121547280385280841485253888539", '/', "33875004743957551313735379000000000000", ".00000000000000000000000000000000000000000000000000000168613341441208514290493989651902869584"},
        {"11637265167612220297.299", '*', "-.00000000000000000000000028820018263304348395486", "-.0000033538619466549972805174436567296591255"},
        {"-.00000000098682828807290222791805888718", '+', "-1870000000000000000000000000000", "-1870000000000000000000000000000"},
        {".0059898347887838483726167513613", '/', "-.0000000000005242731672", "-11425026424.2473486875350262276402079423"},
        {"-65635515058.7706589481131144024264", '*', "-.0000000000000000000000000000000000975140261401419314170586492083124", ".00000000000000000000000640038333116264141459299277041292138033"},
        {".00000000000000000000000000083478245040008838737", '*', "-786843353265020146.201684934", "-.000000000656843022519595905266205877857002056021"},
        {"-.000000000000000000000000000000000004558530435205617483380141269", '+', "431982965724920868280000", "431982965724920868280000"},
        {"31002516780083740718818174143337761740", '+', ".0000001925449920707", "31002516780083740718818174143337761740"},
        {"-.0007484777183417", '*', "-.746331912845298415377602077642656", ".00055861280725204545959008217992056061227"},
        {"500", '/', "-30445166000000000000000000000000000", "-.0000000000000000000000000000000164229684278942673526562476289339332228"},
        {".0000000000000041042346853560688", '-', "-.00006792", ".0000679200000041042346853560688"},
        {"7654444634700000000000000000000", '/', "22138783000000000", "345748211846152.51886248670489249567151"},
        {"-283312.5815354930666836450749", '-', "-.00000000000000000000000000000000000831436676402067970168773132281718", "-283312.5815354930666836450749"},
        {"-.0000000904248611148936", '*', "84745378383064003761436.53705656304813", "-7663089070417668.900023778446226047678853"},
        {".0000000000000000000000000000000003734419792376", '*', "-6030926002", "-.0000000000000000000000022522009428223859760752"},
        {".01253287", '/', "-.00000000000000005572101415618365461073587", "-224921785609840.006175816668801096647307"},
        {"6300000000000000000000000000000000000000", '+', ".00000000000000000000000000000000607", "6300000000000000000000000000000000000000"},
        {"-.000000000003195545904544091", '+', ".00000000000000000000646727204293557591836236107885", "-.00000000000319554589807681895706442408163763892115"},
        {"-4913100000000", '-', "-2326793814.4494544373233249351", "-4910773206185.5505455626766750649"},
        {"-.000000000000000000000000000000000000831701073750431039931582794019953", '+', ".00000000000000000340930565", ".00000000000000000340930564999999999916829892624956896007"},
        {"-.0000007871616828126", '*', "-.000000000000000000000000000004604956605366306261", ".0000000000000000000000000000000000036248453907591396000565514696886"},
        {"2200826199582254282116734207500000000", '/', "-1.92396937293068265123308", "-1143898770191882005662350927712503299.57"},
        {"-.0000000000000000000000004649366578720097737972761125651788", '*', "8.10862019132742315942", "-.00000000000000000000000376999477170926857501256488126982129657"},
        {"-.000000000000000000000000000248739498355032624562418057889", '+', "65465925517329048449500324966850273000", "65465925517329048449500324966850273000"},
        {".000000000000000000000000000954", '+', "-.000000000000000000000000000000000003694923597220327112464008599798732", ".000000000000000000000000000953999996305076402779672887535991400201"},
        {"23201098.32638986928414078", '/', "17.2314301540486844318024332536", "1346440.66795225095773358267247799642461"},
        {".00000000000000077800639436991922001192520002010195", '+', "-.000000000000000000000000000000000000016133310014712134556405440559874906", ".000000000000000778006394369919220011909066710087237865"},
        {"7089.3194260834005717279", '+', "4924337211781551661605344688.26372", "4924337211781551661605351777.583146083401"},
        {".00000000000000000000095827852774932573834492", '/', "-.000000000000000000000000000985235341213622446431", "-972639.2138642823714791077379698325955705"},
        {".0000000006638470249603699639321765416", '+', "467709682.5", "467709682.500000000663847024960369963932"},
        {".00000000000000000000483", '/', "851978378058.5", ".000000000000000000000000000000005669157955635764103388205703914929594987"},
        {"2681950446600.1", '/', "941346836732213783256740000000", ".00000000000000000284905663029602137635298853748897180278"},
        {".0000000000000000000000000000003464627045345776915246", '+', "-2859003144919232752360000000", "-2859003144919232752360000000"},
        {"-43738171814632.7780772737289025797475", '*', ".0000000000000000000000000000000000025009", "-.000000000000000000000109384793891215114693453868612461690523"},
        {"-8772036000000000000000000000000000000000", '*', "-557883400000000", "4893773268602400000000000000000000000000000000000000000"},
        {".00000000000000000000000000000000044576584853715354291068689064100379", '/', ".00000000000000000000000009692913072120610524844260506990798", ".000000004598884207672246465090691807343931351376"},
        {"99999999999999999999999999999999999999", '-', "-1", "100000000000000000000000000000000000000"},
        {"1", '-', "-.0000000000000000000000000000000000000001", "1"},
        {"123456789012345678901234567890123456789", '-', "123456789012345678901234567890123456788", "1"},

    };
    // The operands need no rounding on the way in, so a mismatch here points at the operation or
    // at the conversion to text, not at lost input digits.
    for (const auto& c : cases)
        EXPECT_EQ(text(binop(c.op, num(c.a), num(c.b))), c.want) << c.a << ' ' << c.op << ' ' << c.b;
}

// Products whose base-10^8 columns carry across every limb (digits of 99
// and 98), operands of lengths that are not whole limbs, and a product whose
// 21st base-100 digit is exactly 50.
TEST(NumberArithmetic, ProductsCarryingAcrossLimbs) {
    struct Case { const char* a; const char* b; const char* want; };
    // The first row squares a run of n nines: (10^n - 1)^2 = 10^2n - 2*10^n + 1. The exact product
    // is nines, an 8, zeros and a final 1, and that 1 lies beyond the digits kept.
    const Case cases[] = {
        {"9999999999999999999999999999999999999999", "9999999999999999999999999999999999999999",
         "99999999999999999999999999999999999999980000000000000000000000000000000000000000"},
        {"-99.99985099990001999901990199999998989999", "-99.99000199995050019901019899999901009999", "9998.985301474755026778535195490204475206"},
        {"-99990199.010050999901015099999901509901", "-.0099985001980099", "999752.0246010442294705969626490250962156"},
        {"-.0000009999999901", "-99999901990198.995098990199", "99999901.0001999653960201475199970299"},
        {"-99", "-99.99989899509900010100009999509901980101", "9899.9900005148010099990098995148029603"},
        {"999999.98505099995", ".00009901500098995098509999", "99.0149995097757303504626742427002350005"},
        {"-.000000009999019998999900999950999898009899", "-9901999900.980001995098995098999999", "99.01029503999407934957935595445247000076"},
        {"-9950990000000000000000", "-.0000000000000000000000990199", ".985346034701"},
        {"1.00000000000000000005", "1.0000000000000000001", "1.00000000000000000015000000000000000001"},
        {"-99.999999999999999999", "1.01", "-100.99999999999999999899"},
    };
    // The row with the exact half is 1 + 5e-20 times 1 + 1e-19. The cross term 5e-39 is half of
    // the last place, 1e-38, so the wanted result ends in 01 and not in 00.
    for (const auto& c : cases)
        EXPECT_EQ(text(binop('*', num(c.a), num(c.b))), c.want) << c.a << " * " << c.b;
}

// A prefixed number is read as whole words of its 22 bytes: whatever lies
// past its length changes no result and no order, and a bad digit code
// inside it is refused as in the bare form.
TEST(NumberArithmetic, BytesPastTheLengthAreIgnored) {
    // The values starting with 1.0000000000000001 share their leading bytes. The first one ends
    // where the longer ones go on, so bytes behind its length sit exactly where the others have
    // digits, and the two longer ones differ in their last digit alone, 10 against 20.
    const char* values[] = {"12345.6789", "-.000123456789012345", "98765432109876543210.5", "-42",
                            ".5", "-7654321.123456789", "1.0000000000000001", "1.00000000000000010000001",
                            "1.00000000000000010000002", "-1.00000000000000010000001"};
    // Takes the number by value and overwrites the bytes from the first one past the length up to
    // index 21. The length byte and the digits stay as they were.
    auto withGarbage = [](NUVNumber n, ub1 fill) {
        for (int i = 1 + n.bytes[0]; i < 22; ++i) n.bytes[i] = fill;
        return n;
    };
    for (const char* a : values) {
        for (const char* b : values) {
            const NUVNumber x = num(a), y = num(b);
            // The two tails get opposite fills, the lowest and the highest byte. Even a value
            // compared with itself would come out unequal if a tail took part.
            const NUVNumber gx = withGarbage(x, 0x00), gy = withGarbage(y, 0xFF);
            NUVNumber d{};
            // The sign of the difference of the clean operands is the reference for the order, so
            // no table of expected orders is needed.
            lnxsub(x.bytes, 0, y.bytes, 0, d.bytes, nullptr);
            EXPECT_EQ(lnxcmp(gx.bytes, 0, gy.bytes, 0), lnxsgn(d.bytes, 0)) << a << " vs " << b;
            // Swapping the operands has to negate the answer, which also puts the 0xFF tail on the
            // left.
            EXPECT_EQ(lnxcmp(gy.bytes, 0, gx.bytes, 0), -lnxsgn(d.bytes, 0)) << b << " vs " << a;
            // The results are compared through bytesOf, so what a routine leaves past the length
            // of its own result is not fixed here.
            for (char op : {'+', '-', '*'})
                EXPECT_EQ(bytesOf(binop(op, gx, gy)), bytesOf(binop(op, x, y))) << a << ' ' << op << ' ' << b;
        }
    }
    // Positive digit codes run from 0x01 to 0x64, so 0x00 and 0x66 are out of range, and a leading
    // 0x01 is a zero digit. For negative numbers 0x01 would mean the digit 100 and a leading 0x65
    // the digit zero. The last two put a digit behind 0x7F and behind 0x80, the byte that stands
    // for zero by itself.
    const std::vector<std::vector<ub1>> malformed = {
        {0xC1, 0x02, 0x00}, {0xC1, 0x02, 0x66}, {0xC1, 0x01, 0x02}, {0x3E, 0x64, 0x01, 0x66},
        {0x3E, 0x65, 0x64, 0x66}, {0x7F, 0x02}, {0x80, 0x02}};
    const NUVNumber one = num("1");
    for (const auto& m : malformed) {
        // The empty number has length 0, so the fill covers bytes 1 to 21. The value 0x33 is a
        // proper code for the digit 50 under either sign, so a refusal has to come from the bytes
        // inside the length.
        NUVNumber prefixed = withGarbage(NUVNumber{}, 0x33);
        // The length is set after the fill. Set earlier, it would make withGarbage start behind
        // the digits.
        prefixed.bytes[0] = static_cast<ub1>(m.size());
        std::memcpy(prefixed.bytes + 1, m.data(), m.size());
        NUVNumber fromPrefixed{}, fromBare{};
        lnxmul(prefixed.bytes, 0, one.bytes, 0, fromPrefixed.bytes, nullptr);
        lnxmul(m.data(), static_cast<ub4>(m.size()), one.bytes, 0, fromBare.bytes, nullptr);
        // A refused operand shows as positive infinity in the result, and the prefixed and the
        // bare reading must agree on that. The first byte is cast to int so that the message
        // prints a number and not a character.
        EXPECT_EQ(bytesOf(fromPrefixed), (std::vector<ub1>{0xFF, 0x65})) << int(m[0]) << ' ' << m.size();
        EXPECT_EQ(bytesOf(fromBare), (std::vector<ub1>{0xFF, 0x65})) << int(m[0]) << ' ' << m.size();
    }
}

// Results may share storage with operands: the product below reads both factors from the buffer it
// writes. The steps build on one another, so an early failure shifts the later values.
TEST(NumberArithmetic, AliasedResultsAndSteps) {
    NUVNumber a = num("2.5");
    lnxmul(a.bytes, 0, a.bytes, 0, a.bytes, nullptr);
    EXPECT_EQ(text(a), "6.25");
    // lnxinc and lnxdec take no result argument and change the number in place: 6.25 becomes 7.25,
    // and two decrements lead to 5.25.
    lnxinc(a.bytes, 0);
    EXPECT_EQ(text(a), "7.25");
    lnxdec(a.bytes, 0);
    lnxdec(a.bytes, 0);
    EXPECT_EQ(text(a), "5.25");
    NUVNumber r{};
    lnxneg(a.bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), "-5.25");
    // Source and result are the same buffer again, this time for a sign change that also alters
    // how the digits are coded.
    lnxabs(r.bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), "5.25");
    EXPECT_EQ(lnxsgn(num("-3").bytes, 0), -1);
    EXPECT_EQ(lnxsgn(num("0").bytes, 0), 0);
    EXPECT_EQ(lnxsgn(num("1e-100").bytes, 0), 1);
}

// The letter picks the routine: r rounds and t truncates at n decimal places, s multiplies by
// 10^n, p keeps n significant digits, f is the floor and c the ceiling. A negative n for r and t
// works left of the point, so 1250 at -2 becomes 1300. Halves round away from zero: 2.5 gives 3
// and -2.5 gives -3.
TEST(NumberArithmetic, DecimalPlaces) {
    struct Case { const char* a; char op; int n; const char* want; };
    // For p the digits count from the first non-zero one, so -0.000123456 with n = 3 keeps 123.
    // The ceiling of -0.5 is a plain 0 with no sign. The rows for f and c carry n = 0, which their
    // branch does not use.
    const Case cases[] = {
        {"2.5", 'r', 0, "3"},       {"-2.5", 'r', 0, "-3"},     {"1.235", 'r', 2, "1.24"},
        {"1.2345", 'r', 2, "1.23"}, {"1250", 'r', -2, "1300"},  {"0.04", 'r', -1, "0"},
        {"9.99", 'r', 1, "10"},     {"-1.99", 't', 0, "-1"},    {"1234.5678", 't', -2, "1200"},
        {"1.5", 's', 3, "1500"},    {"1.5", 's', -3, ".0015"},  {"123456", 'p', 2, "120000"},
        {"-0.000123456", 'p', 3, "-.000123"}, {"-1.5", 'f', 0, "-2"}, {"-1.5", 'c', 0, "-1"},
        {"1.1", 'c', 0, "2"},       {"7", 'f', 0, "7"},         {"-0.5", 'c', 0, "0"},
    };
    for (const auto& c : cases) {
        NUVNumber a = num(c.a), r{};
        ub1 bare[22];
        ub4 len = 0;
        switch (c.op) {
        case 'r': lnxrou(a.bytes, 0, r.bytes, nullptr, c.n); break;
        case 't': lnxtru(a.bytes, 0, r.bytes, nullptr, c.n); break;
        case 's': lnxshift(a.bytes, 0, r.bytes, nullptr, c.n); break;
        case 'p': lnxfpr(a.bytes, 0, r.bytes, nullptr, c.n); break;
        case 'f':
        case 'c':
            // The last argument chooses the ceiling when it is 1 and the floor when it is 0. The
            // result is requested in the bare form and then copied back with its length, because
            // text() needs the prefixed form.
            lnxflo(a.bytes, 0, bare, &len, c.op == 'c' ? 1 : 0);
            lnxcopy(bare, len, r.bytes, nullptr);
            break;
        }
        EXPECT_EQ(text(r), c.want) << c.a << ' ' << c.op << ' ' << c.n;
    }
}

TEST(NumberFunctions, KnownValues) {
    // lnxqtra and lnxpow share this signature, but the last argument differs in meaning: for
    // lnxqtra it selects the function, for lnxpow it is the integer exponent. The rows show 0 as
    // cosine, 1 as sine, 5 as hyperbolic tangent and 6 as the exponential.
    auto unary = [](sword (*fn)(const ub1*, ub4, ub1*, ub4*, sb4), const char* a, int k) {
        NUVNumber r{};
        fn(num(a).bytes, 0, r.bytes, nullptr, k);
        return text(r);
    };
    NUVNumber r{};
    lnxsqr(num("2").bytes, 0, r.bytes, nullptr);
    // The units digit fills a base-100 place alone, so 38 decimals follow it. The logarithm of 2
    // below has no units digit and shows 40.
    EXPECT_EQ(text(r), "1.41421356237309504880168872420969807857");
    lnxsqr(num("1.44").bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), "1.2");
    lnxln(num("2").bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), ".6931471805599453094172321214581765680755");
    lnxln(num("0").bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(r.bytes[0], 1);
    EXPECT_EQ(r.bytes[1], 0x00);   // negative infinity
    EXPECT_EQ(unary(lnxqtra, "1", 6), "2.71828182845904523536028747135266249776");
    EXPECT_EQ(unary(lnxqtra, "1", 1), ".8414709848078965066525023216302989996226");
    // Reducing 1e40 by multiples of pi uses up about 40 digits before any digit of the result
    // appears, so pi has to be carried to far more places than the form holds.
    EXPECT_EQ(unary(lnxqtra, "1e40", 0), "-.8218988919070239214448025364432557517345");
    EXPECT_EQ(unary(lnxqtra, "0.5", 5), ".4621171572600097585023184836436725487303");
    EXPECT_EQ(unary(lnxqtra, "0", 0), "1");
    // e^400 is about 10^173, past the largest exponent, so the result is infinity.
    EXPECT_EQ(unary(lnxqtra, "400", 6), "Infinity");
    EXPECT_EQ(unary(lnxpow, "2", 10), "1024");
    EXPECT_EQ(unary(lnxpow, "2", -2), ".25");
    EXPECT_EQ(unary(lnxpow, "1.1", 2), "1.21");
    // The base comes first and the number second: the logarithm of 1000 to base 10 is 3.
    lnxlog(num("10").bytes, 0, num("1000").bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), "3");
    lnxbex(num("2").bytes, 0, num("0.5").bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), "1.41421356237309504880168872420969807857");
    // A negative base with a fractional exponent has no real result and answers with positive
    // infinity.
    lnxbex(num("-8").bytes, 0, num("0.5").bytes, 0, r.bytes, nullptr);
    EXPECT_EQ(text(r), "Infinity");
    // The wanted value is the arc tangent of 1/2, so the second operand is the numerator and the
    // first the denominator. Swapping the arguments would give the arc tangent of 2.
    EXPECT_EQ(lnxatn2(num("2").bytes, 0, num("1").bytes, 0, r.bytes, nullptr), 0);
    EXPECT_EQ(text(r), ".4636476090008061162142562314612144020285");
    // With both operands zero there is no angle, and the status reports it.
    EXPECT_EQ(lnxatn2(num("0").bytes, 0, num("0").bytes, 0, r.bytes, nullptr), -1);
    // 2 lies outside the range of sine and cosine, so the inverse is refused. Selector 1 applied
    // to 1 gives 0, as the arc cosine does, so selectors here do not match those of lnxqtra, where
    // 1 is the sine.
    EXPECT_EQ(lnxqtri(num("2").bytes, 0, r.bytes, nullptr, 0), -1);
    EXPECT_EQ(lnxqtri(num("1").bytes, 0, r.bytes, nullptr, 1), 0);
    EXPECT_EQ(text(r), "0");
}

// Ill-conditioned operands (near a multiple of pi/2, near 1, a base near 1
// with a large exponent) and exact ties of integer powers: every result is
// the exact value rounded half away from zero to the form.
TEST(NumberFunctions, CorrectlyRoundedWhereIllConditioned) {
    // Writes in scientific form, because these results lie between about 1e-105 and 1e38. Every
    // significant digit stays visible without long runs of zeros.
    auto sci = [](const NUVNumber& n) {
        ub1 fmt[NUV_LNXFMT_SIZE];
        EXPECT_EQ(lnxpfl(reinterpret_cast<const ntext*>("TME"), 3, fmt, nullptr), 0);
        char buf[256];
        const sword k = lnxnft(n.bytes, 0, fmt, reinterpret_cast<ntext*>(buf), nullptr);
        return std::string(buf, static_cast<std::size_t>(k));
    };
    struct Case {
        const char* op;
        const char* a;
        const char* b;
        const char* expected;
    };
    // The three angles lie next to 7*pi/2, 3*pi and 15*pi/2, so the results consist of digits of
    // pi beyond those in the operand. For ln, with x = 7e-38, the value is x - x^2/2, which is
    // 7e-38 less 2.45e-75 and so ends in 76. For the power, 0.00025^29 is 5^58 times 10^-145. 5^58
    // has 41 digits ending in 5, an exact tie that rounds up to a final 3.
    const Case cases[] = {
        {"cos", "10.99557428756427633461925184147826009469", "", "-9.28978128703734123060730773574220017315E-41"},
        {"sin", "9.42477796076937971538793014983850865259", "", "1.508198125317462924833776923449218858627E-39"},
        {"tan", "23.56194490192344928846982537459627163148", "", "-8.13335655253863999580091328391441755813E+38"},
        {"ln", "1.00000000000000000000000000000000000007", "", "6.99999999999999999999999999999999999976E-38"},
        {"log", "1.00000000000000000000000000000000000002", "10", "8.685889638065036553022578378332101645801E-39"},
        {"power", "1.00000000000000000000000000000000000002", "599225468030303785250015842340703056956",
         "1.602530425070434258709552471198593767456E+05"},
        {"intPower", "0.00025", "29", "3.469446951953614188823848962783813476563E-105"},
        {"power", "0.00025", "29", "3.469446951953614188823848962783813476563E-105"},
        {"power", "-0.00025", "29", "-3.469446951953614188823848962783813476563E-105"},
        // Powers of ten with exponents far past the range.
        {"power", "1e125", "100000000000000000", "Infinity"},
        {"power", "1e-125", "100000000000000000", "0E+00"},
        {"power", "-1e125", "99999999999999999", "-Infinity"},
    };
    for (const Case& c : cases) {
        const NUVNumber a = num(c.a);
        NUVNumber r{};
        const std::string op = c.op;
        // A selector per function; a row whose op matches none of these names would leave r empty
        // and fail the comparison.
        if (op == "cos") lnxqtra(a.bytes, 0, r.bytes, nullptr, 0);
        if (op == "sin") lnxqtra(a.bytes, 0, r.bytes, nullptr, 1);
        if (op == "tan") lnxqtra(a.bytes, 0, r.bytes, nullptr, 2);
        if (op == "ln") lnxln(a.bytes, 0, r.bytes, nullptr);
        // The table lists the number first and the base second, while lnxlog takes the base first,
        // hence the swap.
        if (op == "log") lnxlog(num(c.b).bytes, 0, a.bytes, 0, r.bytes, nullptr);
        if (op == "power") lnxbex(a.bytes, 0, num(c.b).bytes, 0, r.bytes, nullptr);
        // The same power is computed by two routines, lnxbex with a number as exponent and lnxpow
        // with a native integer. std::stoi throws unless the text of b fits an int, so intPower
        // rows need a small exponent.
        if (op == "intPower") lnxpow(a.bytes, 0, r.bytes, nullptr, std::stoi(c.b));
        EXPECT_EQ(sci(r), c.expected) << c.op << "(" << c.a << ", " << c.b << ")";
    }
}

// In both directions size is the width in bytes and sign chooses the reading: 0 is unsigned, 2 is
// signed, and 0x4002 is signed with rounding to the nearest when a number becomes an integer.
TEST(NumberConversions, NativeIntegers) {
    struct In { long long v; ub4 size; ub4 sign; const char* want; };
    // The source is a long long of which the first size bytes are read, so the low bytes must come
    // first in memory. The byte 0xC8 appears twice: signed it is -56, unsigned it is 200. Likewise
    // -1 read as four unsigned bytes is 4294967295.
    const In ins[] = {
        {std::numeric_limits<long long>::min(), 8, 2, "-9223372036854775808"},
        {std::numeric_limits<int>::min(), 4, 2, "-2147483648"},
        {-1, 4, 0, "4294967295"},
        {-1, 8, 0, "18446744073709551615"},
        {-56, 1, 2, "-56"},
        {200, 1, 0, "200"},
        {-2, 2, 0x4002, "-2"},
    };
    for (const auto& c : ins) {
        NUVNumber n{};
        EXPECT_EQ(lnxmin(&c.v, c.size, c.sign, n.bytes, nullptr), 0);
        EXPECT_EQ(text(n), c.want) << c.v;
    }
    long long v = 1;
    NUVNumber n{};
    // A width of 3 and a sign code of 7 are both unsupported, and both answer 3.
    EXPECT_EQ(lnxmin(&v, 3, 2, n.bytes, nullptr), 3);
    EXPECT_EQ(lnxmin(&v, 4, 7, n.bytes, nullptr), 3);

    // The status st is 0 for a converted value, 1 when it does not fit, 2 when a non-zero value
    // became 0, and 3 for an unsupported width.
    struct Out { const char* n; ub4 size; ub4 sign; sword st; long long want; };
    // Without the 0x4000 bit the fraction is cut: -7.9 gives -7. With it halves go away from zero:
    // 2.5 gives 3 and -2.5 gives -3. Status 2 can occur in both modes, as 0.4 is cut or rounded to
    // 0. For unsigned targets -1 does not fit, but -0.4 becomes 0 with status 2.
    const Out outs[] = {
        {"2147483647", 4, 2, 0, 2147483647},  {"2147483648", 4, 2, 1, 0},
        {"-2147483648", 4, 2, 0, -2147483648LL}, {"-2147483649", 4, 2, 1, 0},
        {"4294967295", 4, 0, 0, 4294967295LL}, {"-1", 4, 0, 1, 0},
        {"-0.4", 4, 0, 2, 0},                 {"0.4", 4, 2, 2, 0},
        {"-7.9", 4, 2, 0, -7},                {"2.5", 4, 0x4002, 0, 3},
        {"-2.5", 4, 0x4002, 0, -3},           {"0.4", 4, 0x4002, 2, 0},
        {"127", 1, 1, 0, 127},                {"128", 1, 1, 1, 0},
        {"255", 1, 0, 0, 255},                {"-9223372036854775808", 8, 2, 0, std::numeric_limits<long long>::min()},
        {"1e20", 8, 0, 1, 0},                 {"5", 3, 2, 3, 0},
        // Both sides of 10^18, whole hundreds and rounding into a new place.
        {"999999999999999999", 8, 2, 0, 999999999999999999LL},
        {"1000000000000000000", 8, 2, 0, 1000000000000000000LL},
        {"-999999999999999999.5", 8, 0x4002, 0, -1000000000000000000LL},
        {"-999999999999999999.5", 8, 2, 0, -999999999999999999LL},
        {"123456789012.99", 8, 0x4002, 0, 123456789013LL},
        {"1e16", 8, 2, 0, 10000000000000000LL}, {"-300", 2, 2, 0, -300},
        {"65536", 2, 0, 1, 0},                {"-129", 1, 2, 1, 0},
    };
    for (const auto& c : outs) {
        long long got = 0;
        EXPECT_EQ(lnxsni(num(c.n).bytes, 0, &got, c.size, c.sign), c.st) << c.n;
        // For the other statuses no output value is specified by the table, so got is compared
        // just for 0 and 2.
        if (c.st == 0 || c.st == 2) {
            long long want = c.want;
            long long masked = 0;
            // Just the first size bytes are compared, both sides on a zeroed background. For -7 in
            // four bytes want is sign-extended to eight bytes but got has zeros above the written
            // part; after the copies both hold 0xFFFFFFF9.
            std::memcpy(&masked, &want, c.size);
            long long gotMasked = 0;
            std::memcpy(&gotMasked, &got, c.size);
            EXPECT_EQ(gotMasked, masked) << c.n;
        }
    }
    NUVNumber inf{};
    lnxdiv(num("1").bytes, 0, num("0").bytes, 0, inf.bytes, nullptr);
    long long got = 0;
    // Infinity counts as a value that does not fit, not as a malformed number.
    EXPECT_EQ(lnxsni(inf.bytes, 0, &got, 8, 2), 1);

    // Bare forms: a well-formed one converts; a digit out of range or a
    // leading zero digit is no number.
    const ub1 bare12[] = {0xC1, 0x0D};               // 12
    const ub1 negative7[] = {0x3E, 0x5E, 0x66};      // -7
    EXPECT_EQ(lnxsni(bare12, 2, &got, 8, 2), 0);
    EXPECT_EQ(got, 12);
    EXPECT_EQ(lnxsni(negative7, 3, &got, 8, 2), 0);
    EXPECT_EQ(got, -7);
    const ub1 badDigit[] = {0xC1, 0x00};
    const ub1 leadingZero[] = {0xC2, 0x01, 0x02};
    const ub1 badNegative[] = {0x3D, 0x66, 0x05, 0x66};
    // The initializer list reduces the arrays to pointers, which loses their sizes. The length is
    // therefore found again by comparing addresses, and a new array needs its own branch there.
    for (const ub1* bad : {badDigit, leadingZero, badNegative}) {
        // 77 is a marker: a refused number must leave the output untouched, and a status check
        // alone would not show a stray write.
        got = 77;
        const ub4 len = bad == badDigit ? 2 : bad == leadingZero ? 3 : 4;
        EXPECT_EQ(lnxsni(bad, len, &got, 8, 2), -1) << len;
        EXPECT_EQ(got, 77);
    }
}

// The size argument tells the routines whether the pointer leads to a double (8) or a float (4).
TEST(NumberConversions, BinaryFloatingPoint) {
    NUVNumber n{};
    double d = 0.1;
    lnxren(&d, 8, n.bytes, nullptr);
    // The double nearest to 0.1 has a longer exact expansion than the form holds, so it appears
    // rounded to 40 digits. The float's expansion below is short enough to appear in full.
    EXPECT_EQ(text(n), ".1000000000000000055511151231257827021182");
    float f = 0.1f;
    lnxren(&f, 4, n.bytes, nullptr);
    EXPECT_EQ(text(n), ".100000001490116119384765625");
    const double specials[] = {HUGE_VAL, -HUGE_VAL, std::nan("")};
    const std::vector<ub1> forms[] = {{0xFF, 0x65}, {0x00}, {0xFF, 0x65}};
    // NaN has no encoding of its own and becomes positive infinity, so it cannot be recognised
    // after a round trip.
    for (int i = 0; i < 3; ++i) {
        lnxren(&specials[i], 8, n.bytes, nullptr);
        EXPECT_EQ(bytesOf(n), forms[i]);
    }
    // Decimal to binary is correctly rounded.
    const char* texts[] = {"0.1", "1e-128", "123456789012345678901234567890", "-2.5", "9.99e125",
                           "0.3333333333333333333333333333333333333333"};
    for (const char* t : texts) {
        double back = 0;
        lnxnur(num(t).bytes, 0, &back, 8);
        // The C library's reading of the same text is the reference, and equality is exact, with
        // no tolerance.
        EXPECT_EQ(back, std::strtod(t, nullptr)) << t;
        float fb = 0;
        lnxnur(num(t).bytes, 0, &fb, 4);
        // The float is checked against strtof and not against a narrowed double, since rounding
        // twice can differ from rounding once. It also covers the edges: 1e-128 is below the float
        // range and 9.99e125 above it.
        EXPECT_EQ(fb, std::strtof(t, nullptr)) << t;
    }
    double back = 0;
    lnxnur(num("-1e63").bytes, 0, &back, 8);
    EXPECT_EQ(back, -1e63);
}

// Numbers can be ordered by comparing their bytes as unsigned values. The test proves this next to
// lnxcmp for every pair in the list, in both directions and against itself.
TEST(NumberOrder, BytesOrderAsValues) {
    // Listed in increasing order.
    const char* sorted[] = {"-1e125", "-12345678901234567890123456789012345678.9", "-100", "-99.99",
                            "-1.01", "-1", "-0.99999999999999999999999999999999999999",
                            "-1e-100", "0", "1e-128", ".0001", ".5", "1", "1.00000000000000000000000000000000000001",
                            "1.01", "99", "100", "1e125"};
    std::vector<NUVNumber> v;
    NUVNumber ninf{}, pinf{};
    // The infinities are produced by division because they bound the list: 0x00 is below every
    // other first byte, and 0xFF 0x65 is above 1e125, which is 0xFF 0x0B.
    lnxdiv(num("-1").bytes, 0, num("0").bytes, 0, ninf.bytes, nullptr);
    lnxdiv(num("1").bytes, 0, num("0").bytes, 0, pinf.bytes, nullptr);
    v.push_back(ninf);
    for (const char* s : sorted) v.push_back(num(s));
    v.push_back(pinf);
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            // The position in the vector is the expected order, so a new value must be inserted in
            // its sorted place and must not repeat another.
            const sword want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(lnxcmp(v[i].bytes, 0, v[j].bytes, 0), want) << i << ' ' << j;
            const auto a = bytesOf(v[i]), b = bytesOf(v[j]);
            // This is what the closing 0x66 of negative numbers is for. -1 is 3E 64 66 and -1.01
            // is 3E 64 64 66; the 0x66 makes -1 the greater. Without it -1 would be a prefix of
            // -1.01 and sort below it.
            const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
            EXPECT_EQ(less, i < j) << i << ' ' << j;
        }
    }
    // Bare operands compare like prefixed ones.
    EXPECT_EQ(lnxcmp(v[3].bytes + 1, v[3].bytes[0], v[4].bytes, 0), -1);
}

// Operands that are no number answer -1 in either place, whatever their
// other bytes would order as: a null pointer, a prefixed length of 0 or
// above 21 (an exponent byte above the other one's, below it or equal).
TEST(NumberOrder, OperandsThatAreNoNumberAnswerMinusOne) {
    // Changes the length byte of a copy and leaves the exponent and digits, so the remaining bytes
    // still look like a number that could be ordered.
    auto withLength = [](NUVNumber n, ub1 length) {
        n.bytes[0] = length;
        return n;
    };
    const NUVNumber small = num("-1e100"), one = num("1"), big = num("1e100");
    // The bad operands are larger than, equal to and smaller than the good ones by their exponent
    // byte. A comparison that looked at the exponent before the length would answer 1 for some of
    // them.
    const NUVNumber bad[] = {withLength(big, 0), withLength(big, 22), withLength(big, 255),
                             withLength(one, 0), withLength(small, 22)};
    for (const NUVNumber& x : bad) {
        for (const NUVNumber& y : {small, one, big}) {
            // -1 is also the answer for less than, so a caller cannot tell a refusal from an order
            // by one call. Asking both ways round and getting -1 twice is what identifies it.
            EXPECT_EQ(lnxcmp(x.bytes, 0, y.bytes, 0), -1) << int(x.bytes[0]) << ' ' << int(y.bytes[1]);
            EXPECT_EQ(lnxcmp(y.bytes, 0, x.bytes, 0), -1) << int(x.bytes[0]) << ' ' << int(y.bytes[1]);
            EXPECT_EQ(lnxcmp(x.bytes, 0, y.bytes + 1, y.bytes[0]), -1) << int(x.bytes[0]);
        }
        // A bad operand does not even equal itself, so a shortcut on equal pointers or equal bytes
        // would break this.
        EXPECT_EQ(lnxcmp(x.bytes, 0, x.bytes, 0), -1) << int(x.bytes[0]);
    }
    EXPECT_EQ(lnxcmp(nullptr, 0, one.bytes, 0), -1);
    EXPECT_EQ(lnxcmp(one.bytes, 0, nullptr, 0), -1);
    EXPECT_EQ(lnxcmp(one.bytes, 0, one.bytes, 0), 0);
}

// The routines that cannot throw are reached without the shim's handlers;
// the journal and injected faults still see each call, and a failure of the
// test hooks themselves (an exhausted free store) still stops at the entry
// point with the routine's failure value.
TEST(NumberEntryPoints, RoutinesWithoutHandlersKeepJournalAndFaults) {
    // One routine with its expected answers. The lambdas capture nothing, so they convert to the
    // plain function pointer, and all take the same arguments whether or not the routine uses
    // them.
    struct Row {
        const char* name;
        sword normal;    // what the call answers when it runs
        sword failure;   // what it answers when the free store is exhausted
        sword (*call)(const NUVNumber& a, const NUVNumber& b, NUVNumber* r);
    };
    // The failure value depends on the routine: -1 for the comparison and the sign, 0 for the
    // others. For those three, 0 is also the normal answer, so the unchanged result bytes are what
    // shows that they did not run.
    const Row rows[] = {
        {"lnxcmp", 1, -1, [](const NUVNumber& a, const NUVNumber& b, NUVNumber*) { return lnxcmp(a.bytes, 0, b.bytes, 0); }},
        {"lnxsgn", 1, -1, [](const NUVNumber& a, const NUVNumber&, NUVNumber*) { return lnxsgn(a.bytes, 0); }},
        {"lnxsum", 0, 0, [](const NUVNumber&, const NUVNumber& b, NUVNumber* r) { return lnxsum(r->bytes, 0, b.bytes, 0); }},
        {"lnxcopy", 0, 0, [](const NUVNumber& a, const NUVNumber&, NUVNumber* r) { return lnxcopy(a.bytes, 0, r->bytes, nullptr); }},
        {"lnxmul", 0, 0, [](const NUVNumber& a, const NUVNumber& b, NUVNumber* r) { return lnxmul(a.bytes, 0, b.bytes, 0, r->bytes, nullptr); }},
    };
    const NUVNumber a = num("7.5"), b = num("2"), seed = num("-3");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // lnxsum adds into r, so every run has to begin from the same seed: -3 + 2 gives -1 each
        // time.
        NUVNumber r = seed;
        nuvtest_journal_clear();
        // The journal is on for this one call, and cleared before it, so the count of exactly 1
        // does not depend on other rows or on the helper conversions.
        nuvtest_journal_enable(1);
        EXPECT_EQ(row.call(a, b, &r), row.normal);
        nuvtest_journal_enable(0);
        ASSERT_EQ(nuvtest_journal_calls(row.name), 1u);
        const char* name = nullptr;
        std::size_t n = 0;
        const ub8* args = nullptr;
        // The search result is cast to an unsigned index, which is valid because the count was
        // asserted first.
        ASSERT_EQ(nuvtest_journal_entry(static_cast<std::size_t>(nuvtest_journal_find(row.name, 0)), &name, &n, &args), 1);
        ASSERT_GE(n, 2u);
        EXPECT_EQ(args[1], 0u);   // the prefixed form
        const NUVNumber answered = r;

        // An injected status: the routine does not run.
        r = seed;
        // 5 is an answer that none of these calls gives by itself here, so it must come from the
        // injected fault. The seed left in r confirms that the routine was skipped.
        nuvtest_fault_next(row.name, 5, 0);
        EXPECT_EQ(row.call(a, b, &r), 5);
        EXPECT_EQ(bytesOf(r), bytesOf(seed));
        // The hooks meet an exhausted free store: the failure value, no throw.
        nuvtest_fault_next(row.name, NUVTEST_BAD_ALLOC, 0);
        EXPECT_EQ(row.call(a, b, &r), row.failure);
        EXPECT_EQ(bytesOf(r), bytesOf(seed));
        nuvtest_fault_clear();
        // And the next call runs again.
        EXPECT_EQ(row.call(a, b, &r), row.normal);
        EXPECT_EQ(bytesOf(r), bytesOf(answered));
    }
}

// Parses a format once and keeps it for writing with show and reading with read. The status is
// stored in st and not checked here, because some tests build formats that must be refused; check
// it before using the parsed bytes.
struct Fmt {
    ub1 parsed[NUV_LNXFMT_SIZE];
    explicit Fmt(const std::string& f, void* lang = nullptr) {
        st = lnxpfl(reinterpret_cast<const ntext*>(f.data()), static_cast<ub4>(f.size()), parsed, lang);
    }
    sword st;
    std::string show(const char* value, void* lang = nullptr) const {
        char buf[256];
        const sword n = lnxnft(num(value).bytes, 0, parsed, reinterpret_cast<ntext*>(buf), lang);
        // Byte 6 of the parsed format is an upper bound for the length of the text. As a single
        // byte it cannot exceed 255, which the buffer of 256 covers.
        EXPECT_LE(n, parsed[6]);
        return std::string(buf, static_cast<std::size_t>(n));
    }
    // Turns the non-zero success answer of lnxfcn into a bool and leaves the judgement to the
    // caller, since refusals are tested as well.
    bool read(const std::string& text, NUVNumber* out, void* lang = nullptr) const {
        return lnxfcn(reinterpret_cast<const ntext*>(text.data()), static_cast<ub4>(text.size()), parsed,
                      out->bytes, nullptr, lang) != 0;
    }
};

// A plain model reserves one column for the sign, so 999 writes 5 in four columns. FM removes the
// padding, a value with too many integer digits fills the width with #, and hexadecimal models
// have no sign column and refuse -1 in the same way.
TEST(NumberFormats, TextUnderModels) {
    struct Case { const char* fmt; const char* value; const char* want; };
    // -0.001 under 99.99 loses its minus because it rounds to zero. FM also drops the trailing
    // zero of 1,234.50. The case of the X letters decides the case of the digits, and a leading 0
    // in the model asks for zero padding.
    const Case cases[] = {
        {"999", "5", "   5"},           {"999", "-5", "  -5"},        {"FM999", "-5", "-5"},
        {"999", "0", "   0"},           {"999", "1234", "####"},      {"0000", "12", " 0012"},
        {"9,999.99", "1234.5", " 1,234.50"}, {"FM9,999.99", "1234.5", "1,234.5"},
        {"9,999", "5", "     5"},       {"99.99", "-0.001", "   .00"}, {"990.99", "0.5", "   0.50"},
        {"S999", "5", "  +5"},          {"999S", "-5", "  5-"},       {"999MI", "-5", "  5-"},
        {"999MI", "5", "  5 "},         {"999PR", "-5", "  <5>"},     {"$999", "5", "   $5"},
        {"L999", "5", "   $5"},         {"9.99EEEE", "12345", " 1.23E+04"},
        {"9.9EEEE", "-0.000123", "-1.2E-04"}, {"9EEEE", "1e125", " 1E+125"},
        {"XX", "255", "FF"},            {"xxxx", "255", "  ff"},      {"0XXX", "255", "00FF"},
        {"XX", "256", "##"},            {"XX", "-1", "##"},           {"TM", "0.5", ".5"},
        {"TM9", "-12.5", "-12.5"},      {"TME", "1234", "1.234E+03"}, {"", "-12.5", "-12.5"},
        {"", "1e-5", ".00001"},         {"FMTM", "100", "100"},       {"999.99", "1e126", "#######"},
    };
    for (const auto& c : cases) {
        Fmt f(c.fmt);
        ASSERT_EQ(f.st, 0) << c.fmt;
        ub4 flags = 0;
        // The first four bytes of the parsed format are the flags. They are copied out because a
        // byte array need not be aligned for a ub4.
        std::memcpy(&flags, f.parsed, 4);
        EXPECT_TRUE(flags & NUV_LNXFMT_USABLE);
        EXPECT_EQ(f.show(c.value), c.want) << c.fmt << " / " << c.value;
    }
    // TM falls back to the scientific form past 64 characters.
    EXPECT_EQ(Fmt("TM").show("1e100"), "1E+100");
    // Among the refused models are a second decimal point, a sign in the middle, a leading group
    // separator, the local symbols G and D mixed with the plain point and comma, more than one
    // digit before an exponent, and a digit place of the wrong kind after X.
    for (const char* bad : {"9.9.9", "abc", "99S9", ",99", "9G9.9", "99EEEE", "MI999", "X9", "9,9D9"}) {
        Fmt f(bad);
        EXPECT_NE(f.st, 0) << bad;
    }
}

// Reading is more lenient than writing in places: surrounding blanks, absent group separators and
// fewer digits than the model has are accepted, and hexadecimal digits may be in either case.
TEST(NumberFormats, TextToNumber) {
    struct Case { const char* fmt; const char* text; const char* want; };
    // The TM row has 44 digits; the first 40 are kept and the last four become zeros. In the last
    // row a 5 follows the kept nines, and the carry runs through all of them into a new leading
    // digit.
    const Case ok[] = {
        {"9,999.99", "1,234.50", "1234.5"}, {"9,999.99", " 12.5 ", "12.5"}, {"999MI", "5-", "-5"},
        {"999PR", "<5>", "-5"},             {"S999", "+12", "12"},          {"XX", "ff", "255"},
        {"$999", "$12", "12"},              {"9.99EEEE", "1.5E+03", "1500"}, {"", "1e5", "100000"},
        {"", "-.5", "-.5"},                 {"TM", "12345678901234567890123456789012345678901234", "12345678901234567890123456789012345678900000"},
        {"9999", "0012", "12"},             {"", "-Infinity", "-Infinity"},
        // The exponent's value counts, not its digits.
        {"", "1E+0000005", "100000"},       {"", "1E-0000005", ".00001"},
        {"", "1E+000000000000000000012", "1000000000000"}, {"", "1e99999999999", "Infinity"},
        {"", "1e-99999999999", "0"},
        // Leading zeros on both sides of the point, and digits past the
        // 40th that decide the rounding or only count for the scale.
        {"", "000.00012345", ".00012345"},
        {"", "000000000000000000000000000000000000000000000000001.5", "1.5"},
        {"", "1234567890123456789012345678901234567890123456789", "1234567890123456789012345678901234567890000000000"},
        {"", "0.00012345678901234567890123456789012345678905", ".000123456789012345678901234567890123456789"},
        {"", "9999999999999999999999999999999999999999500000", "10000000000000000000000000000000000000000000000"},
    };
    for (const auto& c : ok) {
        NUVNumber n{};
        // ASSERT ends the test at a refused text, since comparing an unset number would only add a
        // misleading second failure.
        ASSERT_TRUE(Fmt(c.fmt).read(c.text, &n)) << c.fmt << " / " << c.text;
        EXPECT_EQ(text(n), c.want) << c.fmt << " / " << c.text;
    }
    // Refused are more digits than the model has on either side of the point, a missing sign under
    // S, a doubled separator, an empty text and trailing letters. The want column is unused here.
    const Case bad[] = {{"999", "1234", ""}, {"", "abc", ""}, {"99.9", "1.25", ""}, {"S999", "12", ""},
                        {"9,999", "1,,234", ""}, {"", "", ""}, {"XX", "fff", ""}, {"999", "12a", ""}};
    for (const auto& c : bad) {
        NUVNumber n{};
        EXPECT_FALSE(Fmt(c.fmt).read(c.text, &n)) << c.fmt << " / " << c.text;
    }
}

// The UTF-16 routines follow the same conventions as the byte ones, and the lengths passed and
// returned count 16-bit units, not bytes.
TEST(NumberFormats, Utf16Twins) {
    const std::u16string fmt = u"FM9G999D99";
    ub1 parsed[NUV_LNXFMT_SIZE];
    ASSERT_EQ(lnxpflu(reinterpret_cast<const ub2*>(fmt.data()), static_cast<ub4>(fmt.size()), parsed, nullptr), 0);
    ub2 buf[256];
    // The format parsed by lnxpflu serves both the writing here and the reading below. Without a
    // language handle G and D stand for the comma and the point.
    const sword n = lnxnftu(num("1234.5").bytes, 0, parsed, buf, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf), static_cast<std::size_t>(n)), u"1,234.5");
    const std::u16string txt = u"9,876.25";
    NUVNumber out{};
    EXPECT_NE(lnxfcnu(reinterpret_cast<const ub2*>(txt.data()), static_cast<ub4>(txt.size()), parsed, out.bytes,
                      nullptr, nullptr), 0);
    EXPECT_EQ(text(out), "9876.25");
}

}  // namespace

namespace {

// These calls report through an error handle: the return value says that something failed, and the
// code is then fetched from the handle.
TEST(NumberObjectRuntime, IntegerAndRealConversions) {
    NUVEnv* env = nullptr;
    NUVError* err = nullptr;
    // Setup uses ASSERT because every later call depends on these handles.
    ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), NUV_HTYPE_ERROR, 0, nullptr), 0);
    NUVNumber n{};
    int imin = std::numeric_limits<int>::min();
    ASSERT_EQ(NUVNumberFromInt(err, &imin, 4, 2, &n), 0);
    EXPECT_EQ(text(n), "-2147483648");
    unsigned umax = std::numeric_limits<unsigned>::max();
    ASSERT_EQ(NUVNumberFromInt(err, &umax, 4, 0, &n), 0);
    EXPECT_EQ(text(n), "4294967295");
    unsigned back = 0;
    EXPECT_EQ(NUVNumberToInt(err, &n, 4, 0, &back), 0);
    EXPECT_EQ(back, umax);
    int i = 0;
    // 4294967295 was stored from an unsigned and exceeds the largest int, 2147483647. The failure
    // also leaves a record in err, which is read next, before another call can use the handle.
    EXPECT_EQ(NUVNumberToInt(err, &n, 4, 2, &i), -1);   // out of range for int
    sb4 code = 0;
    char buf[256];
    // Record 1 is the first one, and sizeof buf gives the routine the limit for the message text.
    ASSERT_EQ(NUVErrorGet(err, 1, nullptr, &code, reinterpret_cast<ntext*>(buf), sizeof buf, NUV_HTYPE_ERROR), 0);
    EXPECT_EQ(code, 1455);
    NUVNumber frac = num("-7.9");
    EXPECT_EQ(NUVNumberToInt(err, &frac, 4, 2, &i), 0);
    EXPECT_EQ(i, -7);   // truncated
    double d = 0.1;
    ASSERT_EQ(NUVNumberFromReal(err, &d, 8, &n), 0);
    double dback = 0;
    ASSERT_EQ(NUVNumberToReal(err, &n, 8, &dback), 0);
    // The form keeps about 40 digits, while 17 are enough to identify a double, so the way there
    // and back returns the same value exactly.
    EXPECT_EQ(dback, 0.1);
    float fback = 0;
    ASSERT_EQ(NUVNumberToReal(err, &n, 4, &fback), 0);
    EXPECT_EQ(fback, 0.1f);
    // Widths that match no native type are refused, 2 for a real and 3 for an integer.
    EXPECT_EQ(NUVNumberToReal(err, &n, 2, &fback), -1);
    EXPECT_EQ(NUVNumberFromInt(err, &i, 3, 2, &n), -1);
    // Without an error handle there is nowhere to leave a record, so the answer is a distinct
    // status and not -1.
    EXPECT_EQ(NUVNumberToInt(nullptr, &n, 4, 2, &i), NUV_INVALID_HANDLE);
    EXPECT_EQ(NUVHandleFree(env, NUV_HTYPE_ENV), 0);
}

}  // namespace
