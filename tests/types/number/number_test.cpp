// Number: null values, native conversions, arithmetic and functions with
// their error numbers, comparisons, byte and text forms.
#include "support/sql_error.h"
#include "types/value_access.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;
using kv::Number;

using kvtest::errorOf;

// Gives each test an environment of its own, which the text conversions need, and short helpers to
// go from text to Number and back.
struct NumberTest : ::testing::Test {
    kv::Environment* env = nullptr;
    void SetUp() override {
        env = kv::Environment::createEnvironment();
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { kv::Environment::terminateEnvironment(env); }

    Number num(const std::string& text) {
        Number n;
        n.fromText(env, text, "");
        return n;
    }
    std::string str(const Number& n) { return n.toText(env, ""); }
    // Builds an infinity from its byte form, because the constructors refuse infinite doubles and
    // arithmetic throws when its result is infinite.
    Number infinite(bool negative = false) {
        unsigned char pos[] = {0xFF, 0x65}, neg[] = {0x00};
        Number n;
        n.fromBytes(negative ? kv::Bytes(neg, 1) : kv::Bytes(pos, 2));
        return n;
    }
};

TEST_F(NumberTest, NullNumbers) {
    Number a;
    EXPECT_TRUE(a.isNull());
    Number b(a), c(5);
    // Assigning a null number must also wipe the 5 that c held.
    c = a;
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(c.isNull());
    const Number five(5);
    // The null stands on the left, on the right, as the object and as an argument. The last entry
    // also passes a null environment, and 32152 shows that the null number is noticed first.
    const std::function<void()> ops[] = {
        [&] { (void)(a + five); },  [&] { (void)(five - a); },  [&] { (void)(a * five); },
        [&] { (void)(five / a); },  [&] { (void)(a % five); },  [&] { ++a; },
        [&] { a--; },               [&] { (void)a.abs(); },     [&] { (void)-a; },
        [&] { (void)a.round(1); },  [&] { (void)a.floor(); },   [&] { (void)a.ln(); },
        [&] { (void)five.log(a); }, [&] { (void)five.power(a); }, [&] { (void)five.arcTan2(a); },
        [&] { (void)a.sign(); },    [&] { (void)static_cast<int>(a); },
        [&] { (void)static_cast<double>(a); }, [&] { (void)a.toText(nullptr, "999"); },
    };
    for (const auto& op : ops) EXPECT_EQ(errorOf(op), 32152);
    // Comparisons with a null operand: only != holds, also for two nulls.
    for (const Number* x : {static_cast<const Number*>(&a), &five}) {
        EXPECT_FALSE(*x == a);
        EXPECT_FALSE(a < *x);
        EXPECT_FALSE(a <= *x);
        EXPECT_FALSE(*x > a);
        EXPECT_FALSE(*x >= a);
        EXPECT_TRUE(a != *x);
    }
    // setNull keeps nothing observable; a null Bytes makes a null number.
    Number d(7);
    d.setNull();
    EXPECT_TRUE(d.isNull());
    EXPECT_TRUE(a.toBytes().isNull());
    Number e(3);
    // A null Bytes is accepted and replaces the 3 by null, unlike the empty but non-null Bytes
    // that the ByteForm test expects to be refused.
    e.fromBytes(kv::Bytes(static_cast<const kv::Environment*>(nullptr)));
    EXPECT_TRUE(e.isNull());
}

TEST_F(NumberTest, NativeIntegersBothWays) {
    // The extremes of each type are used, where a wrong size or sign would show first.
    EXPECT_EQ(static_cast<long>(Number(std::numeric_limits<long>::min())), std::numeric_limits<long>::min());
    EXPECT_EQ(static_cast<unsigned long>(Number(std::numeric_limits<unsigned long>::max())),
              std::numeric_limits<unsigned long>::max());
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(static_cast<int>(Number(-2147483647 - 1)), -2147483647 - 1);
    EXPECT_EQ(static_cast<unsigned int>(Number(4294967295u)), 4294967295u);
    EXPECT_EQ(static_cast<short>(Number(static_cast<short>(-32768))), -32768);
    EXPECT_EQ(static_cast<unsigned short>(Number(static_cast<unsigned short>(65535))), 65535);
    EXPECT_EQ(static_cast<signed char>(Number(static_cast<signed char>(-128))), -128);
    EXPECT_EQ(static_cast<unsigned char>(Number(static_cast<unsigned char>(255))), 255);
    EXPECT_EQ(static_cast<char>(Number('A')), 'A');
    EXPECT_EQ(str(Number(12345)), "12345");
    EXPECT_EQ(static_cast<int>(num("-7.9")), -7);   // truncated
    // Statuses of the conversion: overflow, underflow.
    EXPECT_EQ(errorOf([&] { (void)static_cast<unsigned char>(Number(256)); }), 22053);
    // A negative value for an unsigned type counts as overflow and does not wrap around.
    EXPECT_EQ(errorOf([&] { (void)static_cast<unsigned int>(Number(-1)); }), 22053);
    EXPECT_EQ(errorOf([&] { (void)static_cast<int>(num("1e10")); }), 22053);
    // A fraction below 1 is refused as underflow and not cut to 0, although -7.9 above is simply
    // truncated to -7.
    EXPECT_EQ(errorOf([&] { (void)static_cast<int>(num("0.25")); }), 22054);
    EXPECT_EQ(errorOf([&] { (void)static_cast<int>(infinite()); }), 22053);
}

TEST_F(NumberTest, PlainAndSignedCharPassDifferentSignFlags) {
    // Records the client calls made by f alone, finds the first one to the named routine and
    // returns one of its arguments, counted from 0. The journal is cleared first so that earlier
    // calls cannot be found instead.
    auto signFlagOf = [](const std::function<void()>& f, const char* routine, std::size_t arg) {
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        f();
        nuvtest_journal_enable(0);
        long at = nuvtest_journal_find(routine, 0);
        EXPECT_GE(at, 0);
        const char* name = nullptr;
        std::size_t n = 0;
        const ub8* args = nullptr;
        nuvtest_journal_entry(static_cast<std::size_t>(at), &name, &n, &args);
        return args[arg];
    };
    // Created before recording starts, so only the conversions appear in the journal.
    Number n(65);
    // The three character types have to reach the routine with distinct flags: 1 for plain char, 2
    // for signed and 0 for unsigned. Plain char is a type of its own in C++, whatever its sign on
    // the platform.
    EXPECT_EQ(signFlagOf([&] { (void)static_cast<char>(n); }, "lnxsni", 4), 1u);
    EXPECT_EQ(signFlagOf([&] { (void)static_cast<signed char>(n); }, "lnxsni", 4), 2u);
    EXPECT_EQ(signFlagOf([&] { (void)static_cast<unsigned char>(n); }, "lnxsni", 4), 0u);
    // The same flags apply in the other direction, where lnxmin takes them as its third argument.
    EXPECT_EQ(signFlagOf([&] { Number x('a'); }, "lnxmin", 2), 1u);
    EXPECT_EQ(signFlagOf([&] { Number x(static_cast<signed char>('a')); }, "lnxmin", 2), 2u);
    EXPECT_EQ(signFlagOf([&] { (void)static_cast<long>(n); }, "lnxsni", 3), 8u);   // long is 8 bytes
}

// The client calls of the operators: a two-operand operator copies a
// (lnxcopy) and then calls the routine of its assignment form on the copy;
// a null a makes neither call, a null b only the copy.  A comparison makes
// one lnxcmp call, == a second one only after a first answer of at most 0.
TEST_F(NumberTest, OperatorsMakeTheirClientCalls) {
    using Calls = std::vector<std::string>;
    // Returns the names of the lnx routines that f calls, in order. The exception is swallowed
    // because operands that are null throw, and the calls made before the throw are exactly what
    // the test wants to see.
    auto callsOf = [](const std::function<void()>& f) {
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        try {
            f();
        } catch (const kv::SQLException&) {
        }
        nuvtest_journal_enable(0);
        Calls names;
        for (std::size_t i = 0; i < nuvtest_journal_count(); ++i) {
            const char* name = nullptr;
            std::size_t n = 0;
            const ub8* args = nullptr;
            nuvtest_journal_entry(i, &name, &n, &args);
            // Calls to other client routines are left out, so they cannot disturb the comparison.
            if (std::strncmp(name, "lnx", 3) == 0) names.emplace_back(name);
        }
        return names;
    };
    // Built outside the recorded calls, so that making the operands adds no names to the lists.
    const Number five(5), three(3), none;
    struct Row {
        const char* routine;
        Number (*op)(const Number&, const Number&);
    };
    // The lambdas capture nothing and therefore convert to the plain function pointer of Row.
    const Row rows[] = {
        {"lnxsum", [](const Number& a, const Number& b) { return a + b; }},
        {"lnxsub", [](const Number& a, const Number& b) { return a - b; }},
        {"lnxmul", [](const Number& a, const Number& b) { return a * b; }},
        {"lnxdiv", [](const Number& a, const Number& b) { return a / b; }},
        {"lnxmod", [](const Number& a, const Number& b) { return a % b; }},
    };
    for (const Row& r : rows) {
        // The order matters as well as the names: the copy must come first, since the routine then
        // works on the copy and leaves the operand alone.
        EXPECT_EQ(callsOf([&] { (void)r.op(five, three); }), (Calls{"lnxcopy", r.routine})) << r.routine;
        EXPECT_EQ(callsOf([&] { (void)r.op(none, three); }), Calls{}) << r.routine;
        // The left operand is already copied when the null right one is noticed, so one call
        // remains in the journal.
        EXPECT_EQ(callsOf([&] { (void)r.op(five, none); }), Calls{"lnxcopy"}) << r.routine;
    }
    EXPECT_EQ(callsOf([&] { (void)(five < three); }), Calls{"lnxcmp"});
    EXPECT_EQ(callsOf([&] { (void)(five >= three); }), Calls{"lnxcmp"});
    EXPECT_EQ(callsOf([&] { (void)(five == five); }), (Calls{"lnxcmp", "lnxcmp"}));
    EXPECT_EQ(callsOf([&] { (void)(five == three); }), Calls{"lnxcmp"});
    EXPECT_EQ(callsOf([&] { (void)(none < three); }), Calls{});
    EXPECT_EQ(callsOf([&] { (void)(five != none); }), Calls{});
}

TEST_F(NumberTest, BinaryFloatingPoint) {
    // The double nearest to 0.1 is slightly larger than 0.1, and the number keeps that value to 40
    // digits instead of tidying it.
    EXPECT_EQ(str(Number(0.1)), ".1000000000000000055511151231257827021182");
    EXPECT_EQ(str(Number(0.5f)), ".5");
    EXPECT_EQ(str(Number(static_cast<long double>(2.25))), "2.25");
    // Coming from text the value is exactly one tenth, and converting it must give the nearest
    // double, the same one the compiler picks for the literal.
    EXPECT_EQ(static_cast<double>(num("0.1")), 0.1);
    EXPECT_EQ(static_cast<float>(num("0.1")), 0.1f);
    EXPECT_EQ(static_cast<long double>(num("-2.5")), -2.5L);
    // Neither infinities nor NaN can enter through a constructor.
    for (double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_EQ(errorOf([&] { Number x(bad); }), 32157);
    // The way out is open, however: an infinite number becomes an infinite double, while the
    // conversion to int reports overflow.
    EXPECT_EQ(static_cast<double>(infinite(true)), -HUGE_VAL);
}

TEST_F(NumberTest, ArithmeticAndItsInfinities) {
    // Results carry 40 digits and the last one is rounded, which is why two thirds ends in 7.
    EXPECT_EQ(str(Number(1) / Number(3)), ".3333333333333333333333333333333333333333");
    EXPECT_EQ(str(Number(2) / Number(3)), ".6666666666666666666666666666666666666667");
    // The second operand is 1e125 less 1e87, so the difference is exactly 1e87. The operands agree
    // in none of their digits, which tests borrowing across the full length.
    EXPECT_EQ(str(num("1e125") - num("99999999999999999999999999999999999999e87")), "1" + std::string(87, '0'));
    EXPECT_EQ(str(num("1.5") * Number(4) + Number(1) - Number(2)), "5");
    EXPECT_EQ(str(Number(17) % Number(5)), "2");
    // The remainder takes the sign of the dividend: -17 is -3 times 5, less 2.
    EXPECT_EQ(str(Number(-17) % Number(5)), "-2");
    Number a(10);
    // The value runs 15, 12, 24 and then 3, each step changing a in place.
    a += Number(5);
    a -= Number(3);
    a *= Number(2);
    a /= Number(8);
    EXPECT_EQ(str(a), "3");
    a %= Number(2);
    EXPECT_EQ(str(a), "1");
    EXPECT_EQ(str(++a), "2");
    // The postfix forms return the old value: a++ gives 2 and leaves 3, a-- gives 3 and leaves 2,
    // and --a then gives 1.
    EXPECT_EQ(str(a++), "2");
    EXPECT_EQ(str(a), "3");
    EXPECT_EQ(str(a--), "3");
    EXPECT_EQ(str(--a), "1");
    EXPECT_EQ(str(-a), "-1");
    EXPECT_EQ(str(num("-2.5").abs()), "2.5");

    // Infinite results and operands.
    EXPECT_EQ(errorOf([&] { (void)(Number(1) / Number(0)); }), 32157);
    Number big = num("1e100");
    // The assignment form works on its operand directly, so big has already been overwritten when
    // the exception arrives; a caller cannot count on the old value.
    EXPECT_EQ(errorOf([&] { big *= big; }), 32157);
    EXPECT_EQ(big.toBytes().byteAt(0), 0xFF);   // the operand holds the infinite value
    Number inf = infinite();
    EXPECT_EQ(errorOf([&] { (void)(inf % Number(2)); }), 32157);
    EXPECT_EQ(errorOf([&] { inf %= Number(2); }), 32157);
    EXPECT_EQ(errorOf([&] { (void)inf.abs(); }), 32157);
    EXPECT_EQ(errorOf([&] { (void)-inf; }), 32157);
    EXPECT_EQ(errorOf([&] { (void)(inf + Number(1)); }), 32157);
    // Both results are finite in mathematics, 1e200 and 1e130, but too large for a number, and so
    // they are treated like an infinity.
    EXPECT_EQ(errorOf([&] { (void)num("1e100").intPower(2); }), 32157);
    EXPECT_EQ(errorOf([&] { (void)num("1e100").shift(30); }), 32157);
}

TEST_F(NumberTest, FunctionsAndTheirRefusals) {
    EXPECT_EQ(str(Number(2).squareroot()), "1.41421356237309504880168872420969807857");
    // The functions return new numbers, so calls can be chained and their results compared as
    // text.
    EXPECT_EQ(str(Number(1000).log(Number(10))), "3");
    EXPECT_EQ(str(Number(1).exp().ln()), "1");
    EXPECT_EQ(str(Number(2).power(Number(10))), "1024");
    EXPECT_EQ(str(Number(2).intPower(-2)), ".25");
    EXPECT_EQ(str(Number(0).sin()), "0");
    EXPECT_EQ(str(Number(0).cos()), "1");
    EXPECT_EQ(str(Number(0).hypCos()), "1");
    EXPECT_EQ(str(Number(0).hypTan()), "0");
    EXPECT_EQ(str(Number(0).tan()), "0");
    EXPECT_EQ(str(Number(0).hypSin()), "0");
    // Twice the arc sine of 1 and four times its arc tangent are both pi, so their difference has
    // to vanish to the last digit.
    EXPECT_EQ(str(Number(1).arcSin() * Number(2) - Number(1).arcTan() * Number(4)), "0");
    EXPECT_EQ(str(Number(1).arcCos()), "0");
    EXPECT_EQ(str(Number(1).arcTan2(Number(1)) - Number(1).arcTan()), "0");
    // For negative values ceil moves toward zero and floor away from it.
    EXPECT_EQ(str(num("-1.5").ceil()), "-1");
    EXPECT_EQ(str(num("-1.5").floor()), "-2");
    EXPECT_EQ(str(num("1.2345").round(2)), "1.23");
    // A half is rounded away from zero, also below zero.
    EXPECT_EQ(str(num("-1.235").round(2)), "-1.24");
    EXPECT_EQ(str(num("1.2399").trunc(2)), "1.23");
    // prec counts significant digits from the left, whereas round and trunc count decimals.
    EXPECT_EQ(str(num("123456").prec(2)), "120000");
    // Shifting moves the decimal point, here two places, which multiplies by 100.
    EXPECT_EQ(str(num("1.5").shift(2)), "150");
    EXPECT_EQ(Number(-4).sign(), -1);
    EXPECT_EQ(Number(0).sign(), 0);
    EXPECT_EQ(Number(9).sign(), 1);

    // Two codes are told apart in this block: 22060 for arguments a function does not accept,
    // 32157 for results that come out infinite.
    EXPECT_EQ(errorOf([&] { (void)Number(-1).squareroot(); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(0).ln(); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(-3).ln(); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(5).log(Number(0)); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(0).log(Number(0)); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(5).log(Number(-2)); }), 22060);
    // With a good base, the logarithm of zero is reported as an infinite result, while ln of zero
    // above is refused as an argument.
    EXPECT_EQ(errorOf([&] { (void)Number(0).log(Number(10)); }), 32157);
    // No logarithm of a negative value, none to base 1: refused, not an
    // infinity.
    EXPECT_EQ(errorOf([&] { (void)Number(-5).log(Number(10)); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(5).log(Number(1)); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(1).log(Number(1)); }), 22060);
    EXPECT_EQ(str(num("0.5").log(Number(2))), "-1");
    EXPECT_EQ(errorOf([&] { (void)Number(2).arcSin(); }), 22060);
    EXPECT_EQ(errorOf([&] { (void)Number(0).arcTan2(Number(0)); }), 22060);
    // The result would be near 1e173, beyond the largest number.
    EXPECT_EQ(errorOf([&] { (void)Number(400).exp(); }), 32157);
    EXPECT_EQ(errorOf([&] { (void)Number(-8).power(num("0.5")); }), 32157);
}

TEST_F(NumberTest, Comparisons) {
    // Listed in ascending order, so the positions i and j give the expected answer for all six
    // operators. The values cover both signs, zero, very small and very large sizes, and a pair
    // that differs only in the seventh decimal.
    const char* ordered[] = {"-1e100", "-2", "-1.5", "0", "1e-100", "1", "1.0000001", "1e100"};
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            Number a = num(ordered[i]), b = num(ordered[j]);
            EXPECT_EQ(a == b, i == j);
            EXPECT_EQ(a != b, i != j);
            EXPECT_EQ(a < b, i < j);
            EXPECT_EQ(a <= b, i <= j);
            EXPECT_EQ(a > b, i > j);
            EXPECT_EQ(a >= b, i >= j);
        }
    }
    // Trailing zeros in the text do not matter, nor does coming from a double.
    EXPECT_TRUE(num("2.50") == Number(2.5));
}

TEST_F(NumberTest, ByteForm) {
    // Zero, both signs, a fraction, a full 40 digits and a large exponent each go to bytes and
    // back without loss.
    for (const char* t : {"0", "1", "-1", "123.456", "-1234567890123456789012345678901234567891", "1e125"}) {
        Number x = num(t);
        kv::Bytes b = x.toBytes();
        Number y;
        y.fromBytes(b);
        EXPECT_FALSE(y.isNull());
        EXPECT_TRUE(x == y) << t;
    }
    EXPECT_EQ(Number(1).toBytes().length(), 2u);
    // Only 1 to 21 bytes are a byte form.
    unsigned char many[22] = {0xC1, 2};
    Number z(5);
    EXPECT_EQ(errorOf([&] { z.fromBytes(kv::Bytes(many, 22)); }), 22060);
    // This Bytes is empty but not null, so it is refused for its length.
    EXPECT_EQ(errorOf([&] { z.fromBytes(kv::Bytes(env)); }), 22060);
    // Both refusals must come before the target is touched.
    EXPECT_EQ(str(z), "5");
    // The library's own code builds numbers from C numbers.
    NUVNumber c{};
    // The first byte gives the length of what follows, here two bytes.
    c.bytes[0] = 2;
    c.bytes[1] = 0xC1;
    c.bytes[2] = 8;
    Number fromC = kv::detail::ValueAccess::number(c);
    EXPECT_EQ(static_cast<int>(fromC), 7);
    // Compares the length byte and the two bytes it announces, so the C form must come back
    // exactly as it went in.
    EXPECT_EQ(std::memcmp(kv::detail::ValueAccess::cNumber(fromC), c.bytes, 3), 0);
}

TEST_F(NumberTest, TextWithFormatsAndNlsParameters) {
    Number n;
    n.fromText(env, "1234", "9999");
    EXPECT_FALSE(n.isNull());
    EXPECT_TRUE(n == Number(1234));
    // G and D stand for the group and decimal separators. The leading space is the place kept for
    // a minus sign.
    EXPECT_EQ(num("1234.5").toText(env, "9G999D99"), " 1,234.50");
    // The parameter names the decimal character first and the group separator second, so the same
    // format now gives 1.234,50.
    EXPECT_EQ(num("1234.5").toText(env, "9G999D99", "NLS_NUMERIC_CHARACTERS=',.'"), " 1.234,50");
    // FM removes the padding and L is replaced by the currency text, with the sign in front of it.
    EXPECT_EQ(num("-5").toText(env, "FML999", "NLS_CURRENCY='EUR'"), "-EUR5");
    Number m;
    m.fromText(env, "1.234,5", "9G999D9", "NLS_NUMERIC_CHARACTERS=',.'");
    EXPECT_EQ(str(m), "1234.5");
    // The environment's own handle is not changed by a parameter text.
    EXPECT_EQ(num("1.5").toText(env, "9D9"), " 1.5");

    // 1234 needs four digits and the format has two; the call fails and does not return a
    // shortened number.
    EXPECT_EQ(errorOf([&] { (void)n.toText(env, "99"); }), 22065);
    EXPECT_EQ(errorOf([&] { (void)n.toText(env, "9Q9"); }), 22061);
    EXPECT_EQ(errorOf([&] { n.fromText(env, "12x", "999"); }), 22062);
    EXPECT_EQ(errorOf([&] { (void)n.toText(env, "999", "NLS_BOGUS='x'"); }), 22064);
    // With a number that is not null, the missing environment is what gets reported.
    EXPECT_EQ(errorOf([&] { (void)n.toText(nullptr, "999"); }), 32153);
    EXPECT_EQ(errorOf([&] { n.fromText(nullptr, "1", "9"); }), 32153);
    EXPECT_EQ(str(n), "1234");   // unchanged by the failures

    // UString forms.
    const kv::UString nls = u"NLS_NUMERIC_CHARACTERS=',.'";
    EXPECT_EQ(num("1234.5").toText(env, kv::UString(u"FM9G999D99"), nls), u"1.234,5");
    // Without a decimal place in the format the value is rounded, so 1234.5 becomes 1235.
    EXPECT_EQ(num("1234.5").toText(env, kv::UString(u"9999"), kv::UString()), u" 1235");
    Number w;
    w.fromText(env, kv::UString(u"-12,5"), kv::UString(u"99D9"), nls);
    EXPECT_EQ(str(w), "-12.5");
    EXPECT_EQ(errorOf([&] { (void)Number(123).toText(env, kv::UString(u"9"), kv::UString()); }), 22065);
    EXPECT_EQ(errorOf([&] { (void)w.toText(env, kv::UString(u"999"), kv::UString(u"NLS_X=1")); }), 22064);
    EXPECT_EQ(errorOf([&] { w.fromText(env, kv::UString(u"abc"), kv::UString(u"999"), kv::UString()); }), 22062);
}

TEST(NumberErrors, StatusMappingAndNlsHelper) {
    // Only -1, 1, 2 and 3 raise an error. The expected 0 for the other statuses means that nothing
    // is thrown, also for unknown ones such as 4 and -2.
    const std::pair<int, int> table[] = {{-1, 22060}, {1, 22053}, {2, 22054}, {3, 22057}, {0, 0}, {4, 0}, {-2, 0}};
    for (auto [status, code] : table) EXPECT_EQ(errorOf([&] { kv::lnxErrorCheck(status); }), code) << status;
    // A made-up address will do, because without parameter text the helper is expected to hand
    // back the same handle, and the test only compares it.
    auto* lang = reinterpret_cast<lxhnd*>(0x1234);
    EXPECT_EQ(kv::setNLSparams(lang, nullptr, 0, nullptr, nullptr, false), lang);
}

}  // namespace
