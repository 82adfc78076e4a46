// The number routines' ways that work on the digit codes of the 22-byte
// form against the general way (decode, exact arithmetic, encode): every
// answer they give must be the general way's bytes, and when they decline
// they write nothing.
#include "number/numdigits.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace num = nuv::num;
using Form = std::vector<ub1>;   // the 22 bytes of a prefixed number

Form prefixed(const num::Value& v, ub1 fill) {
    Form f(NUV_NUMBER_SIZE, fill);
    num::encode(v, f.data(), nullptr);
    return f;
}

// The length byte and the value bytes: what the form means.
Form significant(const Form& f) { return Form(f.begin(), f.begin() + 1 + f[0]); }

num::Value value(bool negative, int exp, const std::vector<ub1>& digits) {
    std::vector<ub1> d = digits;
    return num::fromDigits(negative, exp, d.data(), static_cast<int>(d.size()));
}

std::string show(const Form& f) {
    std::string s;
    for (int i = 0; i <= f[0] && i < NUV_NUMBER_SIZE; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", f[i]);
        s += b;
    }
    return s;
}

// Checks one sum both ways; tells whether the digit way answered.
bool checkSum(const Form& a, const Form& b, bool subtract) {
    num::Value va, vb;
    num::decode(a.data(), 0, va);
    num::decode(b.data(), 0, vb);
    const Form general = prefixed(subtract ? num::sub(va, vb) : num::add(va, vb), 0x5A);
    Form fast(NUV_NUMBER_SIZE, 0x5A);
    const bool taken = num::sumPrefixed(a.data(), b.data(), subtract, fast.data());
    if (taken) {
        // All 22 bytes: the places past the length too are those of encode.
        EXPECT_EQ(fast, general) << show(a) << (subtract ? "- " : "+ ") << show(b) << "gave " << show(fast);
    } else {
        EXPECT_EQ(fast, Form(NUV_NUMBER_SIZE, 0x5A)) << "declined but wrote: " << show(a) << show(b);
    }
    // The result may be the first or the second operand itself.
    Form inA = a, inB = b;
    if (num::sumPrefixed(inA.data(), b.data(), subtract, inA.data())) {
        EXPECT_EQ(significant(inA), significant(general)) << show(a) << show(b);
    }
    if (num::sumPrefixed(a.data(), inB.data(), subtract, inB.data())) {
        EXPECT_EQ(significant(inB), significant(general)) << show(a) << show(b);
    }
    // x + x and x - x with one buffer for both operands and the result.
    if (a == b) {
        Form both = a;
        if (num::sumPrefixed(both.data(), both.data(), subtract, both.data())) {
            EXPECT_EQ(significant(both), significant(general)) << show(a) << (subtract ? "- itself" : "+ itself");
        }
    }
    return taken;
}

const std::vector<ub1> kNines(20, 99);

struct Operand { bool neg; int exp; std::vector<ub1> digits; };
const std::vector<Operand> kEdges = {
    {false, 0, {1}},
    {true, 0, {1}},
    {false, 0, {99}},
    {false, 9, kNines},                                   // 20 digits of 99
    {true, 9, kNines},                                    // 20 negative digits: no terminator
    {true, 9, std::vector<ub1>(kNines.begin(), kNines.begin() + 19)},
    {false, -1, {50}},
    {true, -1, {50}},
    {false, 62, {99, 99}},                                // the top of the range
    {true, 62, {99, 99}},
    {false, 62, {1}},
    {false, -64, {1}},                                    // the bottom of the range
    {true, -64, {2}},
    {false, -63, {1, 1}},
    {false, 3, {1}},                                      // 1000000
    {false, -2, {1, 23, 45, 67, 89, 1, 23, 45}},
    {true, 3, {7, 65, 43, 21, 12, 34, 56, 78, 90}},
    {false, 9, {98, 76, 54, 32, 10, 98, 76, 54, 32, 10, 50}},
    {false, 10, {1}},                                     // spans of 20 and 21 places with 9 .. -9
    {false, -9, {1}},
    {false, -10, {1}},
    {true, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
};

TEST(NumberDigitSums, EdgesAgainstTheGeneralWay) {
    const auto& ops = kEdges;
    int taken = 0, total = 0;
    for (const Operand& x : ops) {
        for (const Operand& y : ops) {
            for (bool subtract : {false, true}) {
                taken += checkSum(prefixed(value(x.neg, x.exp, x.digits), 0x00),
                                  prefixed(value(y.neg, y.exp, y.digits), 0xFF), subtract);
                ++total;
            }
        }
        for (bool subtract : {false, true}) {
            const Form f = prefixed(value(x.neg, x.exp, x.digits), 0x00);
            checkSum(f, f, subtract);
        }
    }
    // Most pairs are within 20 places of each other and in range.
    EXPECT_GT(taken, total / 3);
}

// Forms the general way reads in its own manner: zero, infinities, digits
// past the length, a trailing zero digit, a negative number without its
// terminator, and forms that are no number (they decode as +infinity), among
// them lengths of 0 and above 21.
std::vector<Form> unusualForms() {
    const std::vector<Form> bare = {
        {0x80}, {0x00}, {0xFF, 0x65},
        {0xC1, 0x02, 0x01},                 // 1.00: a trailing zero digit
        {0x3E, 0x64},                       // -1 without the terminator
        {0x3E, 0x64, 0x65, 0x66},           // -1.00
        {0xC1, 0x02, 0x00}, {0xC1, 0x02, 0x66}, {0xC1, 0x01, 0x02}, {0x3E, 0x64, 0x01, 0x66},
        {0x3E, 0x65, 0x64, 0x66}, {0x7F, 0x02}, {0x80, 0x02}, {0x3E, 0x66}, {0xC1, 0x65},
        {0xC1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
         0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15},   // 20 digits
    };
    std::vector<Form> forms;
    for (const Form& b : bare) {
        Form f(NUV_NUMBER_SIZE, 0x33);
        f[0] = static_cast<ub1>(b.size());
        std::memcpy(f.data() + 1, b.data(), b.size());
        forms.push_back(f);
    }
    forms.push_back(prefixed(value(false, 0, {12, 34}), 0x66));
    forms.push_back(prefixed(value(true, 0, {12, 34}), 0x00));
    // Lengths of no number: none, and one past the 21 value bytes.
    for (ub1 length : {0, 22, 255}) {
        Form f = prefixed(value(false, 0, {12, 34}), 0x02);
        f[0] = length;
        forms.push_back(f);
    }
    return forms;
}

TEST(NumberDigitSums, UnusualFormsAgainstTheGeneralWay) {
    const std::vector<Form> forms = unusualForms();
    for (const Form& a : forms)
        for (const Form& b : forms)
            for (bool subtract : {false, true}) checkSum(a, b, subtract);
}

// The product from the digit codes against the general way: when it
// answers, all 22 bytes are encode's; when it declines it writes nothing.
// The result may be either operand itself, or both.
bool checkProduct(const Form& a, const Form& b) {
    num::Value va, vb;
    num::decode(a.data(), 0, va);
    num::decode(b.data(), 0, vb);
    const Form general = prefixed(num::mul(va, vb), 0x5A);
    Form fast(NUV_NUMBER_SIZE, 0x5A);
    const bool taken = num::mulPrefixed(a.data(), b.data(), fast.data());
    EXPECT_EQ(fast, taken ? general : Form(NUV_NUMBER_SIZE, 0x5A))
        << (taken ? "" : "declined but wrote: ") << show(a) << "* " << show(b) << "gave " << show(fast);
    Form inA = a, inB = b;
    if (num::mulPrefixed(inA.data(), b.data(), inA.data())) {
        EXPECT_EQ(significant(inA), significant(general)) << show(a) << "* " << show(b);
    }
    if (num::mulPrefixed(a.data(), inB.data(), inB.data())) {
        EXPECT_EQ(significant(inB), significant(general)) << show(a) << "* " << show(b);
    }
    if (a == b) {
        Form both = a;
        if (num::mulPrefixed(both.data(), both.data(), both.data())) {
            EXPECT_EQ(significant(both), significant(general)) << show(a) << "squared";
        }
    }
    return taken;
}

TEST(NumberDigitProducts, EdgesAndUnusualFormsAgainstTheGeneralWay) {
    for (const Operand& x : kEdges) {
        const Form fx = prefixed(value(x.neg, x.exp, x.digits), 0x00);
        for (const Operand& y : kEdges) {
            // Every finite non-zero pair is taken, in range or not.
            EXPECT_TRUE(checkProduct(fx, prefixed(value(y.neg, y.exp, y.digits), 0xFF))) << show(fx);
        }
        checkProduct(fx, fx);
    }
    const std::vector<Form> forms = unusualForms();
    for (const Form& a : forms)
        for (const Form& b : forms) checkProduct(a, b);
}

// Random operands: lengths 1 to 20, signs, exponents mostly near each other
// (so that most sums are exact and the digit way answers), digits drawn
// towards 0 and 99 at times so that carries and borrows run far.
TEST(NumberDigitSums, SeededSweepAgainstTheGeneralWay) {
    std::mt19937 rng(20261229);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto operand = [&](int exp) {
        const int n = uniform(1, 20);
        const int style = uniform(0, 3);
        std::vector<ub1> d(static_cast<std::size_t>(n));
        for (auto& x : d) {
            const int r = uniform(0, 99);
            x = static_cast<ub1>(style == 0 ? r : style == 1 ? (r < 70 ? 99 : r) : style == 2 ? (r < 70 ? 0 : r) : (r < 50 ? 99 : 0));
        }
        d.front() = static_cast<ub1>(d.front() == 0 ? uniform(1, 99) : d.front());
        return value(uniform(0, 1) == 1, exp, d);
    };
    int taken = 0;
    const int rounds = 200000;
    for (int i = 0; i < rounds; ++i) {
        const int e = uniform(0, 9) == 0 ? uniform(-64, 62) : uniform(-6, 6);
        const int f = uniform(0, 9) == 0 ? uniform(-64, 62) : e + uniform(-12, 12);
        const num::Value x = operand(e);
        const num::Value y = operand(std::max(-64, std::min(62, f)));
        if (!x.finite() || !y.finite()) continue;
        taken += checkSum(prefixed(x, static_cast<ub1>(uniform(0, 255))),
                          prefixed(y, static_cast<ub1>(uniform(0, 255))), uniform(0, 1) == 1);
        if (HasFailure()) break;
    }
    EXPECT_GT(taken, rounds / 4);
}

}  // namespace

// Products and quotients against exact integer arithmetic: the digit
// strings as integers (GMP), the exact product, or the quotient of the
// dividend scaled to at least 22 significant digits, truncated; then the
// one rounding the general way applies to any digit string (fromDigits).
namespace exact {

struct Big {
    mpz_t z;
    Big() { mpz_init(z); }
    ~Big() { mpz_clear(z); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
};

void fromPlaces(const num::Value& v, Big& out) {
    mpz_set_ui(out.z, 0);
    for (int i = 0; i < v.n; ++i) {
        mpz_mul_ui(out.z, out.z, 100);
        mpz_add_ui(out.z, out.z, v.d[i]);
    }
}

// The value of the integer x times 100^lowExp, rounded as every result is.
num::Value rounded(bool negative, const Big& x, int lowExp) {
    std::vector<ub1> rev;
    Big t;
    mpz_set(t.z, x.z);
    while (mpz_sgn(t.z) != 0) rev.push_back(static_cast<ub1>(mpz_fdiv_q_ui(t.z, t.z, 100)));
    std::vector<ub1> d(rev.rbegin(), rev.rend());
    if (d.empty()) return num::Value{};
    return num::fromDigits(negative, lowExp + static_cast<int>(d.size()) - 1, d.data(), static_cast<int>(d.size()));
}

num::Value product(const num::Value& a, const num::Value& b) {
    Big x, y;
    fromPlaces(a, x);
    fromPlaces(b, y);
    mpz_mul(x.z, x.z, y.z);
    return rounded(a.neg != b.neg, x, (a.exp - a.n + 1) + (b.exp - b.n + 1));
}

num::Value quotient(const num::Value& a, const num::Value& b) {
    const int s = b.n - a.n + 22;
    Big x, y;
    fromPlaces(a, x);
    fromPlaces(b, y);
    Big scale;
    mpz_ui_pow_ui(scale.z, 100, static_cast<unsigned long>(s));
    mpz_mul(x.z, x.z, scale.z);
    mpz_fdiv_q(x.z, x.z, y.z);
    return rounded(a.neg != b.neg, x, (a.exp - a.n + 1) - s - (b.exp - b.n + 1));
}

}  // namespace exact

TEST(NumberProductsAndQuotients, SeededSweepAgainstExactIntegers) {
    std::mt19937 rng(1229);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto operand = [&]() {
        const int n = uniform(1, 20);
        const int style = uniform(0, 2);
        std::vector<ub1> d(static_cast<std::size_t>(n));
        for (auto& x : d) {
            const int r = uniform(0, 99);
            x = static_cast<ub1>(style == 0 ? r : style == 1 ? (r < 60 ? 99 : r) : (r < 60 ? 0 : r));
        }
        if (d.front() == 0) d.front() = static_cast<ub1>(uniform(1, 99));
        const int e = uniform(0, 4) == 0 ? uniform(-64, 62) : uniform(-10, 10);
        return value(uniform(0, 1) == 1, e, d);
    };
    const std::vector<std::pair<num::Value, num::Value>> fixed = {
        {value(false, 0, {1}), value(false, 0, {3})},
        {value(false, 0, {2}), value(true, 0, {3})},
        {value(false, 0, {1}), value(false, 0, {8})},
        {value(false, 9, kNines), value(false, 9, kNines)},
        {value(false, 0, {1}), value(false, 9, kNines)},
        {value(true, 9, kNines), value(false, 0, {99})},
        {value(false, -64, {1}), value(false, 62, {99})},        // below the range: zero
        {value(false, 62, {99}), value(false, -64, {1})},        // above it: infinity
        // 111 * 9009...9009 = 100^21 - 1: twenty 99s round up to 1 at the next exponent.
        {value(true, 1, {1, 11}), value(false, 19, {90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9})},
        {value(false, 1, {1, 11}), value(false, 61, {90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9})},
        {value(false, 0, {1, 11}), value(false, 61, {90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9, 0, 90, 9})},
        {value(false, 0, {99, 99, 99, 99, 99, 99}), value(true, 0, {99, 99, 99, 99, 99, 99})},   // three limbs each, no loops
        // Twelve and thirteen digits (the fixed products and the loops),
        // zero digits inside, twenty digits, the ends of the range.
        {value(false, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), value(true, 5, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {value(true, -3, {99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), value(true, 2, {50})},
        {value(true, 62, kNines), value(true, -64, kNines)},
        {value(false, 31, {10}), value(false, 31, {10})},            // 10 * 10 at 100^62: the top place
        {value(false, -32, {1}), value(false, -32, {1})},            // 100^-64 exactly
        {value(true, -32, {99}), value(false, -33, {1})},
    };
    auto check = [](const num::Value& a, const num::Value& b) {
        const num::Value p = exact::product(a, b);
        EXPECT_EQ(significant(prefixed(num::mul(a, b), 0)), significant(prefixed(p, 0)))
            << show(prefixed(a, 0)) << "* " << show(prefixed(b, 0));
        // The way from the digit codes answers for every finite non-zero
        // pair, whatever lies past the operands' lengths, with all 22 bytes
        // of encode.
        const Form fa = prefixed(a, 0xFF), fb = prefixed(b, 0x00);
        Form fast(NUV_NUMBER_SIZE, 0x5A);
        EXPECT_TRUE(num::mulPrefixed(fa.data(), fb.data(), fast.data())) << show(fa) << "* " << show(fb);
        EXPECT_EQ(fast, prefixed(p, 0x5A)) << show(fa) << "* " << show(fb) << "gave " << show(fast);
        EXPECT_EQ(significant(prefixed(num::div(a, b), 0)), significant(prefixed(exact::quotient(a, b), 0)))
            << show(prefixed(a, 0)) << "/ " << show(prefixed(b, 0));
    };
    for (const auto& [a, b] : fixed) check(a, b);
    for (int i = 0; i < 50000 && !HasFailure(); ++i) {
        const num::Value a = operand(), b = operand();
        if (a.finite() && b.finite()) check(a, b);
    }
}

// lnxsni's digit-code way (integerFromCodes) against its general way
// (numberToInt): when it answers, the general way must give status 0 and
// the same bytes; when it declines it writes nothing.  Every number is
// tried prefixed and bare, at every size and sign flag.
namespace {

constexpr ub4 kSizes[] = {1, 2, 4, 8};
constexpr ub4 kSigns[] = {0, 1, 2, 0x4000, 0x4002, 3};

// Checks one form (prefixed when len is 0) at every size and sign; tells
// how many of them the digit way answered.
int checkInteger(const ub1* form, ub4 len, const std::string& what) {
    int taken = 0;
    for (ub4 size : kSizes) {
        for (ub4 sign : kSigns) {
            ub1 general[8], fast[8];
            std::memset(general, 0x5A, 8);
            std::memset(fast, 0x5A, 8);
            const sword st = num::numberToInt(form, len, general, size, sign);
            if (num::integerFromCodes(form, len, fast, size, sign)) {
                ++taken;
                EXPECT_EQ(st, 0) << what << " size " << size << " sign " << sign;
                EXPECT_EQ(0, std::memcmp(fast, general, 8)) << what << " size " << size << " sign " << sign;
            } else {
                const ub1 untouched[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                EXPECT_EQ(0, std::memcmp(fast, untouched, 8)) << "declined but wrote: " << what;
            }
        }
    }
    return taken;
}

int checkBothForms(const Form& f) {
    const std::string what = show(f);
    return checkInteger(f.data(), 0, what) + checkInteger(f.data() + 1, f[0], "bare " + what);
}

Form integerForm(unsigned long long mag, bool negative) { return prefixed(num::fromUnsigned(mag, negative), 0x5A); }

TEST(NumberDigitIntegers, EdgesAgainstTheGeneralWay) {
    struct Case {
        unsigned long long mag;
        bool negative;
        bool common;   // the digit way must answer at size 8, signed
    };
    constexpr unsigned long long p100[] = {1ull, 100ull, 10000ull, 1000000ull, 100000000ull,
                                           10000000000ull, 1000000000000ull, 100000000000000ull,
                                           10000000000000000ull, 1000000000000000000ull};
    std::vector<Case> cases = {
        {0, false, false}, {1, false, true}, {1, true, true}, {99, false, true}, {99, true, true},
        {100, false, true}, {100, true, true}, {101, true, true}, {127, false, true}, {128, true, true},
        {129, true, true}, {255, false, true}, {256, false, true}, {32767, false, true},
        {32768, true, true}, {32769, true, true}, {65535, false, true}, {65536, false, true},
        {2147483647ull, false, true}, {2147483648ull, false, true}, {2147483648ull, true, true},
        {2147483649ull, true, true}, {4294967295ull, false, true}, {4294967296ull, false, true},
        {1200, false, true}, {5000000, true, true}, {7000000000ull, true, true},
        {120000000000000000ull, false, true}, {999999999999999999ull, true, true},
        // From 100^9 up the general way answers.
        {1000000000000000000ull, false, false}, {9223372036854775807ull, false, false},
        {9223372036854775808ull, true, false}, {9223372036854775808ull, false, false},
        {9223372036854775809ull, true, false}, {18446744073709551615ull, false, false},
    };
    for (int k = 1; k < 10; ++k) {
        cases.push_back({p100[k], false, k < 9});
        cases.push_back({p100[k] - 1, true, true});
        cases.push_back({p100[k] + 1, false, k < 9});
    }
    for (const Case& c : cases) {
        const Form f = integerForm(c.mag, c.negative);
        checkBothForms(f);
        ub8 out = 0;
        EXPECT_EQ(num::integerFromCodes(f.data(), 0, &out, 8, 2), c.common) << show(f);
    }
}

// Forms the digit way must leave to the general way, each read prefixed
// and bare: fractions (truncated, or rounded with 0x4000), zero,
// infinities, and forms that are not well formed.
TEST(NumberDigitIntegers, OtherFormsAgainstTheGeneralWay) {
    const std::vector<Form> forms = {
        prefixed(value(false, 0, {1, 50}), 0x5A),        // 1.5
        prefixed(value(true, 0, {2, 50}), 0x5A),         // -2.5
        prefixed(value(false, -1, {50}), 0x5A),          // 0.5
        prefixed(value(true, -1, {49}), 0x5A),           // -0.49
        prefixed(value(false, 3, {12, 34, 56, 78, 90}), 0x5A),
        prefixed(value(false, 12, {5}), 0x5A),           // 5 * 100^12
        prefixed(num::Value::posInf(), 0x5A),
        prefixed(num::Value::negInf(), 0x5A),
        {1, 0x80},                                       // zero
        {2, 0xC1, 0x01},                                 // leading zero digit
        {3, 0xC2, 0x0B, 0x01},                           // trailing zero digit: 1000
        {4, 0x3D, 0x5B, 0x65, 0x66},                     // negative, trailing zero digit
        {3, 0x3D, 0x5B, 0x5B},                           // negative without terminator
        {2, 0xC1, 0x66},                                 // code out of range
        {3, 0x3E, 0x66, 0x66},                           // negative code out of range
        {2, 0x7F, 0x02},                                 // no exponent
        {0},                                             // no bytes
        {22, 0xC1, 2},                                   // too long
    };
    for (Form f : forms) {
        f.resize(NUV_NUMBER_SIZE, 0x5A);
        checkInteger(f.data(), 0, show(f));
        if (f[0] >= 1 && f[0] <= 21) checkInteger(f.data() + 1, f[0], "bare " + show(f));
    }
    ub8 out = 0;
    EXPECT_FALSE(num::integerFromCodes(nullptr, 0, &out, 8, 2));
    const Form one = integerForm(1, false);
    EXPECT_FALSE(num::integerFromCodes(one.data(), 0, nullptr, 8, 2));
    EXPECT_FALSE(num::integerFromCodes(one.data(), 0, &out, 3, 2));
}

// Integers of every width up to 64 bits, either sign, with runs of zero
// digits at times (so that trailing zero pairs and short forms occur).
TEST(NumberDigitIntegers, SeededSweepAgainstTheGeneralWay) {
    std::mt19937_64 rng(20261229);
    int taken = 0;
    const int rounds = 20000;
    for (int i = 0; i < rounds; ++i) {
        const unsigned bits = static_cast<unsigned>(rng() % 65);
        unsigned long long mag = bits == 0 ? 0 : rng() >> (64 - bits);
        if (rng() % 4 == 0) {
            const unsigned long long pow = std::vector<unsigned long long>{100, 10000, 1000000}[rng() % 3];
            mag = mag / pow * pow;
        }
        taken += checkBothForms(integerForm(mag, rng() % 2 == 1));
        if (HasFailure()) break;
    }
    EXPECT_GT(taken, rounds);
}

}  // namespace
