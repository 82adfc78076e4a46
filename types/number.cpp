// number.cpp - Number: every operation goes to the client's core number
// routines; results go to stack temporaries.
//
// Copies, arithmetic and comparisons call their routines through the stubs'
// jump words (KV_STUB_CALL): the same calls, without the stub's own jump.
// The two-operand operators make their copy and assignment calls in one
// body of their own.
//
// The routines that copy (lnxcopy), convert to binary (lnxnur, lnxren) or
// compute in place report through the value alone (an infinity where the
// result is out of range, which the operations test for); their statuses
// answer only null pointers and unsupported widths, which this file never
// passes, so they are not read.  Routines with a status contract (lnxmin,
// lnxsni and the like) go to lnxErrorCheck.
#include <kestiv/vesk/number.h>

#include "binding/stub_words.h"
#include "core/error_check.h"
#include "core/error_numbers.h"

#include <kestiv/vesk/environment.h>

#include <nuv/nuv.h>

#include <cstring>
#include <memory>

namespace kestiv::vesk {

namespace {

// A NUVNumber keeps the count of its value bytes in byte 0 and the value after it, so 21 value
// bytes plus the count fill the 22-byte number.
constexpr unsigned kMaxValueBytes = 21;

// Signed, unsigned and plain char, as the core routines name them.
constexpr ub4 kSigned = 2;
// In this file a sign code always travels with sizeof of the same C type. Code and width together
// tell lnxmin and lnxsni how to read or write the integer, so the two must be changed together.
constexpr ub4 kUnsigned = 0;
// Whether plain char is signed depends on the platform, so it has a code of its own instead of
// borrowing one of the other two.
constexpr ub4 kPlainChar = 1;

// Being noreturn, it may end a switch case or a branch with no break or return after it, which
// lnxErrorCheck relies on.
[[noreturn]] void raise(int number) { throw SQLExceptionCreate(number); }

// The two infinities: 0xFF 0x65 and 0x00.  Both begin with an exponent byte
// of 0x00 or 0xFF, which one test tells (0xFF + 1 and 0x00 + 1 are 0 and 1).
bool isInfinite(const unsigned char* n) {
    // The cast back to unsigned char makes the sum wrap. Zero is stored as 1, 0x80: 0x80 + 1 is
    // 0x81, above 1, so it leaves here. A first byte of 0xFF wraps to 0 and goes on to the full
    // test, which also compares the count in n[0].
    if (static_cast<unsigned char>(n[1] + 1) > 1) return false;
    return (n[0] == 2 && n[1] == 0xFF && n[2] == 0x65) || (n[0] == 1 && n[1] == 0x00);
}
bool isNegativeInfinity(const unsigned char* n) { return n[0] == 1 && n[1] == 0x00; }
// lnxsgn is compared only with -1 in this file, which does not single out zero, so functions that
// must refuse zero as well use this test on the stored form: one value byte, 0x80.
bool isZero(const unsigned char* n) { return n[0] == 1 && n[1] == 0x80; }

// A C number on the stack.
struct Temp {
    // The routines write through p(), then n goes to the Number(const NUVNumber&) constructor.
    // That constructor does not look for an infinity, so a function that must refuse one tests p()
    // before it returns.
    NUVNumber n;
    ub1* p() { return n.bytes; }
};

// The null last argument asks for the counted form, with the length in byte 0, which is the form
// number_ keeps and isInfinite reads.
template <typename T>
void fromInteger(unsigned char* number, T value, ub4 sign) {
    lnxErrorCheck(lnxmin(&value, sizeof(T), sign, number, nullptr));
    if (isInfinite(number)) raise(errnum::kNumberInfinite);
}

// The 0 after number means that its length is in its own byte 0. The width comes from sizeof(T),
// so one body serves every integer type, and a status that lnxErrorCheck knows becomes an
// exception before result is returned.
template <typename T>
T toInteger(const unsigned char* number, ub4 sign) {
    T result{};
    lnxErrorCheck(lnxsni(number, 0, &result, sizeof(T), sign));
    return result;
}

// The environment's language handle, or a copy of it changed by the NLS
// parameter text.
struct Language {
    // Filled from the environment and needed again after construction: the UTF-16 text functions
    // pass it to lxuCvtToCtx together with handle.
    void* global = nullptr;
    // Points either to the environment's own language or into copy below. In the second case it is
    // valid only while this object stays where it is, so a Language must not be copied or moved
    // and must outlive the calls that use handle.
    lxhnd* handle = nullptr;
    alignas(8) unsigned char copy[NUV_LX_LANG_SIZE];

    // nls may be empty, and then the environment's language is used as it is. With utf16 set, nls
    // points to 16-bit units and length counts units, not bytes.
    Language(const Environment* env, const unsigned char* nls, unsigned length, bool utf16) {
        if (!env) raise(errnum::kNumberNoEnvironment);
        void* language = nullptr;
        (void)NUVPGetNLSLang(env->getNUVEnvironment(), &global, &language);
        // The const_cast only meets the parameter type: setNLSparams reads the text and writes its
        // converted form to a buffer of its own.
        handle = setNLSparams(static_cast<lxhnd*>(language), const_cast<unsigned char*>(nls), length,
                              static_cast<lxglo*>(global), reinterpret_cast<lxhnd*>(copy), utf16);
    }
};

// The format parsers report in two places, the returned status and a flag word at the start of the
// parsed format, and both must be good. The word is copied out with memcpy because a byte array
// promises no alignment for a ub4.
void checkFormat(sword status, const unsigned char* parsed) {
    ub4 flags = 0;
    std::memcpy(&flags, parsed, sizeof flags);
    if (status != 0 || !(flags & NUV_LNXFMT_USABLE)) raise(NUV_ERR_NUMBER_FORMAT);
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
const ub2* unitsOf(const UString& s) { return reinterpret_cast<const ub2*>(s.data()); }

}  // namespace

// Turns a routine's status into an exception. No case falls into the next, since raise does not
// return; 0 and any status not listed count as success.
void lnxErrorCheck(int status) {
    switch (status) {
    case -1: raise(NUV_ERR_NUMBER_ARGUMENT);
    case 1: raise(NUV_ERR_NUMBER_OVERFLOW);
    case 2: raise(NUV_ERR_NUMBER_UNDERFLOW);
    case 3: raise(NUV_ERR_INTEGER_SIZE);
    default: return;
    }
}

// Returns the handle to use from here on: lang itself when there is no text, otherwise fill, which
// then holds a changed copy of lang. The shared language of the environment is never written, so
// one call's parameters do not reach another call.
lxhnd* setNLSparams(lxhnd* lang, unsigned char* text, unsigned length, lxglo* global, lxhnd* fill,
                    bool utf16) {
    if (!text || length == 0) return lang;
    if (!lang || !fill) raise(NUV_ERR_INVALID_NLS_PARAMETER);
    // The whole language is copied first, so settings that the text does not mention keep the
    // environment's values.
    std::memcpy(fill, lang, NUV_LX_LANG_SIZE);
    // Holds the converted text for the rest of the function. It is declared outside the if block
    // because text points to it afterwards, in the lxhcnv call.
    unsigned char converted[256];
    if (utf16) {
        sb4 error = 0;
        const sword n = lxgucs2utf(converted, 255, reinterpret_cast<const ub2*>(text), length, &error);
        if (error != 0 || n < 0) raise(NUV_ERR_INVALID_NLS_PARAMETER);
        text = converted;
        // From here on length counts converted bytes, no longer 16-bit units.
        length = static_cast<unsigned>(n);
    }
    // lxhcnv leaves its result here and lxhlod loads it into fill, so the two calls must stay in
    // this order and share the buffer.
    alignas(8) unsigned char work[NUV_LX_LANG_SIZE];
    if (lxhcnv(fill, text, length, 22, work, global) == 0) raise(NUV_ERR_INVALID_NLS_PARAMETER);
    (void)lxhlod(fill, work, global);
    return fill;
}

// -- construction, copy, state --------------------------------------------------

Number::Number() : isNull_(true) {}

// The bytes of a null number carry no meaning, so only the flag is taken over from one.
Number::Number(const Number& other) : isNull_(other.isNull_) {
    if (!other.isNull_) (void)KV_STUB_CALL(lnxcopy)(other.number_, 0, number_, nullptr);
}

// Assigning a null number leaves the old bytes in number_. They cannot be read as a value, because
// the flag is tested before number_ is used.
Number& Number::operator=(const Number& other) {
    isNull_ = other.isNull_;
    if (!other.isNull_) (void)KV_STUB_CALL(lnxcopy)(other.number_, 0, number_, nullptr);
    return *this;
}

Number::~Number() = default;

// The result is never null, and an infinity in source is taken over without an exception.
Number::Number(const NUVNumber& source) : isNull_(false) {
    (void)KV_STUB_CALL(lnxcopy)(source.bytes, 0, number_, nullptr);
}

// Goes through double, so digits beyond the precision of a double are lost before the number is
// built.
Number::Number(long double value) : Number(static_cast<double>(value)) {}

// lnxren takes the binary width from sizeof value, which lets the float constructor use the same
// routine. A value it can only store as an infinity raises kNumberInfinite, and no object comes
// into being.
Number::Number(double value) : isNull_(true) {
    (void)lnxren(&value, sizeof value, number_, nullptr);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    isNull_ = false;
}

Number::Number(float value) : isNull_(true) {
    (void)lnxren(&value, sizeof value, number_, nullptr);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    isNull_ = false;
}

Number::Number(long value) : isNull_(true) { fromInteger(number_, value, kSigned); isNull_ = false; }
Number::Number(int value) : isNull_(true) { fromInteger(number_, value, kSigned); isNull_ = false; }
Number::Number(short value) : isNull_(true) { fromInteger(number_, value, kSigned); isNull_ = false; }
// Uses the same sign code as operator char, so a char outside the ASCII range comes back as the
// same char.
Number::Number(char value) : isNull_(true) { fromInteger(number_, value, kPlainChar); isNull_ = false; }
Number::Number(signed char value) : isNull_(true) {
    fromInteger(number_, value, kSigned);
    isNull_ = false;
}
Number::Number(unsigned long value) : isNull_(true) {
    fromInteger(number_, value, kUnsigned);
    isNull_ = false;
}
Number::Number(unsigned int value) : isNull_(true) {
    fromInteger(number_, value, kUnsigned);
    isNull_ = false;
}
Number::Number(unsigned short value) : isNull_(true) {
    fromInteger(number_, value, kUnsigned);
    isNull_ = false;
}
Number::Number(unsigned char value) : isNull_(true) {
    fromInteger(number_, value, kUnsigned);
    isNull_ = false;
}

bool Number::isNull() const { return isNull_; }
// Only the flag changes; the bytes stay until the next value overwrites them.
void Number::setNull() { isNull_ = true; }

// The guard for members that need a value: it must run before number_ is read, since a null number
// may hold bytes from an earlier value or none at all. toBytes and the comparisons accept nulls
// and test the flag themselves.
void Number::checkNull() const {
    if (isNull_) raise(errnum::kNumberNull);
}

// -- conversions out ------------------------------------------------------------

Number::operator long() const { checkNull(); return toInteger<long>(number_, kSigned); }
Number::operator int() const { checkNull(); return toInteger<int>(number_, kSigned); }
Number::operator short() const { checkNull(); return toInteger<short>(number_, kSigned); }
Number::operator char() const { checkNull(); return toInteger<char>(number_, kPlainChar); }
Number::operator signed char() const { checkNull(); return toInteger<signed char>(number_, kSigned); }
Number::operator unsigned long() const {
    checkNull();
    return toInteger<unsigned long>(number_, kUnsigned);
}
Number::operator unsigned int() const {
    checkNull();
    return toInteger<unsigned int>(number_, kUnsigned);
}
Number::operator unsigned short() const {
    checkNull();
    return toInteger<unsigned short>(number_, kUnsigned);
}
Number::operator unsigned char() const {
    checkNull();
    return toInteger<unsigned char>(number_, kUnsigned);
}

// A double holds about 15 to 17 significant decimal digits, so a longer number comes back rounded.
// No status is read here, unlike in the integer conversions.
Number::operator double() const {
    checkNull();
    double result = 0;
    (void)lnxnur(number_, 0, &result, sizeof result);
    return result;
}

// Has the precision of a double, matching the constructor from long double.
Number::operator long double() const { return static_cast<double>(*this); }

Number::operator float() const {
    checkNull();
    float result = 0;
    (void)lnxnur(number_, 0, &result, sizeof result);
    return result;
}

// Gives the bare value without its count byte, so zero, stored as 1, 0x80, becomes the single byte
// 0x80. A null number gives a Bytes built from a null environment instead of an exception.
Bytes Number::toBytes() const {
    if (isNull_) return Bytes(static_cast<const Environment*>(nullptr));
    unsigned char buffer[NUV_NUMBER_SIZE];
    // Passing a length pointer to lnxcopy selects the bare form: the count goes to length and not
    // into byte 0 of the buffer.
    ub4 length = 0;
    (void)lnxcopy(number_, 0, buffer, &length);
    return Bytes(buffer, length, 0, nullptr);
}

// The reverse of toBytes: takes 1 to 21 bare bytes and puts the count back in front. The size is
// checked and the bytes are fetched before number_ is touched, so an exception up to that point
// leaves the old value in place.
void Number::fromBytes(const Bytes& bytes) {
    if (bytes.isNull()) {
        isNull_ = true;
        return;
    }
    const unsigned int n = bytes.length();
    // The byte form is the bare value: anything else would not fit the
    // 22-byte number.
    if (n == 0 || n > kMaxValueBytes) raise(NUV_ERR_NUMBER_ARGUMENT);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[n]);
    bytes.getBytes(buffer.get(), n, 0, 0);
    (void)lnxcopy(buffer.get(), n, number_, nullptr);
    isNull_ = false;
}

// -- text -----------------------------------------------------------------------

std::string Number::toText(const Environment* env, const std::string& fmt,
                           const std::string& nlsParam) const {
    checkNull();
    Language lang(env, bytesOf(nlsParam), static_cast<unsigned>(nlsParam.size()), false);
    unsigned char parsed[NUV_LNXFMT_SIZE] = {};
    checkFormat(lnxpfl(bytesOf(fmt), static_cast<ub4>(fmt.size()), parsed, lang.handle), parsed);
    // Byte 6 of the parsed format is the longest output the format can produce, at most 255 since
    // it is one byte. It sizes the buffer and bounds the returned length.
    const unsigned max = parsed[6];
    // One element more than max leaves room for the terminator written at buffer[n], even when n
    // equals max. The trailing parentheses zero the array, so buffer[0] can be read even if
    // nothing was written.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[max + 1]());
    sword n = lnxnft(number_, 0, parsed, buffer.get(), lang.handle);
    if (n < 0) n = 0;
    if (static_cast<unsigned>(n) > max) n = static_cast<sword>(max);
    buffer[n] = 0;
    // A leading # is how the formatter marks a number too wide for the format; it is reported as
    // an exception and not returned as text.
    if (buffer[0] == '#') raise(NUV_ERR_NUMBER_DOES_NOT_FIT);
    return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(n));
}

UString Number::toText(const Environment* env, const UString& fmt, const UString& nlsParam) const {
    checkNull();
    Language lang(env, reinterpret_cast<const unsigned char*>(nlsParam.data()),
                  static_cast<unsigned>(nlsParam.size()), true);
    // The Unicode routines work with a context made from the language handle, so this must follow
    // the construction of lang, which settles whether the handle is the environment's or the
    // changed copy.
    void* context = lxuCvtToCtx(lang.handle, lang.global);
    unsigned char parsed[NUV_LNXFMT_SIZE] = {};
    checkFormat(lnxpflu(unitsOf(fmt), static_cast<ub4>(fmt.size()), parsed, context), parsed);
    const unsigned max = parsed[6];
    std::unique_ptr<char16_t[]> buffer(new char16_t[max + 1]());
    sword n = lnxnftu(number_, 0, parsed, reinterpret_cast<ub2*>(buffer.get()), context);
    if (n < 0) n = 0;
    if (static_cast<unsigned>(n) > max) n = static_cast<sword>(max);
    // The test of max keeps buffer[1] inside the array: with max 0 the buffer has a single
    // element.
    if (buffer[0] == u'#' || (max >= 1 && buffer[1] == u'#')) raise(NUV_ERR_NUMBER_DOES_NOT_FIT);
    return UString(buffer.get(), static_cast<std::size_t>(n));
}

// There is no null check, because the number is replaced and not read. lnxfcn answers 0 when the
// text does not match the format, and a null number then stays null, since the flag is cleared
// last.
void Number::fromText(const Environment* env, const std::string& number, const std::string& fmt,
                      const std::string& nlsParam) {
    Language lang(env, bytesOf(nlsParam), static_cast<unsigned>(nlsParam.size()), false);
    unsigned char parsed[NUV_LNXFMT_SIZE] = {};
    checkFormat(lnxpfl(bytesOf(fmt), static_cast<ub4>(fmt.size()), parsed, lang.handle), parsed);
    if (lnxfcn(bytesOf(number), static_cast<ub4>(number.size()), parsed, number_, nullptr,
               lang.handle) == 0)
        raise(NUV_ERR_NUMBER_TEXT);
    isNull_ = false;
}

void Number::fromText(const Environment* env, const UString& number, const UString& fmt,
                      const UString& nlsParam) {
    Language lang(env, reinterpret_cast<const unsigned char*>(nlsParam.data()),
                  static_cast<unsigned>(nlsParam.size()), true);
    void* context = lxuCvtToCtx(lang.handle, lang.global);
    unsigned char parsed[NUV_LNXFMT_SIZE] = {};
    checkFormat(lnxpflu(unitsOf(fmt), static_cast<ub4>(fmt.size()), parsed, context), parsed);
    if (lnxfcnu(unitsOf(number), static_cast<ub4>(number.size()), parsed, number_, nullptr,
                lang.handle) == 0)
        raise(NUV_ERR_NUMBER_TEXT);
    isNull_ = false;
}

// -- arithmetic and functions -------------------------------------------------------

const Number Number::abs() const {
    // An infinity can get into number_ through fromBytes or the NUVNumber constructor, so this
    // function and the negation test their operand; neither makes a finite value infinite.
    checkNull();
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    Temp r;
    (void)lnxabs(number_, 0, r.p(), nullptr);
    return Number(r.n);
}

const Number Number::operator-() {
    checkNull();
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    Temp r;
    (void)lnxneg(number_, 0, r.p(), nullptr);
    return Number(r.n);
}

// Works in place and tests afterwards, so when the exception is raised number_ already holds the
// infinity and not the value from before.
Number& Number::operator++() {
    checkNull();
    (void)KV_STUB_CALL(lnxinc)(number_, 0);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    return *this;
}

const Number Number::operator++(int) {
    checkNull();
    // The copy must be taken before the step, since the prefix form changes this object. If the
    // step throws, the copy is simply dropped.
    Number before(*this);
    ++*this;
    return before;
}

Number& Number::operator--() {
    checkNull();
    (void)KV_STUB_CALL(lnxdec)(number_, 0);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    return *this;
}

const Number Number::operator--(int) {
    checkNull();
    Number before(*this);
    --*this;
    return before;
}

// Both operands are checked before the call, so a null on either side leaves this number as it
// was. lnxsum leaves the sum in its first operand, which is why it takes no separate output as the
// other routines do.
Number& Number::operator+=(const Number& other) {
    checkNull();
    other.checkNull();
    (void)KV_STUB_CALL(lnxsum)(number_, 0, other.number_, 0);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    return *this;
}

Number& Number::operator-=(const Number& other) {
    checkNull();
    other.checkNull();
    (void)KV_STUB_CALL(lnxsub)(number_, 0, other.number_, 0, number_, nullptr);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    return *this;
}

Number& Number::operator*=(const Number& other) {
    checkNull();
    other.checkNull();
    (void)KV_STUB_CALL(lnxmul)(number_, 0, other.number_, 0, number_, nullptr);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    return *this;
}

Number& Number::operator/=(const Number& other) {
    checkNull();
    other.checkNull();
    (void)KV_STUB_CALL(lnxdiv)(number_, 0, other.number_, 0, number_, nullptr);
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    return *this;
}

Number& Number::operator%=(const Number& other) {
    checkNull();
    other.checkNull();
    // Here the left operand is tested before the call, while the other assignment forms test the
    // result after it.
    if (isInfinite(number_)) raise(errnum::kNumberInfinite);
    (void)KV_STUB_CALL(lnxmod)(number_, 0, other.number_, 0, number_, nullptr);
    return *this;
}

// The two-operand operators: the result is a copy of a, then the
// assignment form with b.  Written out rather than as Number r(a); r op= b:
// the copy of a number that is not null is the copy of its C number (the
// same lnxcopy), and the result's null flag is then known instead of read
// back after the call.
#define KV_NUMBER_COMBINED(op, call)                                        \
    Number operator op(const Number& a, const Number& b) {                  \
        if (a.isNull_) raise(errnum::kNumberNull);                          \
        Number r(*reinterpret_cast<const NUVNumber*>(a.number_));           \
        if (b.isNull_) raise(errnum::kNumberNull);                          \
        unsigned char* const x = r.number_;                                 \
        const unsigned char* const y = b.number_;                           \
        (void)(call);                                                       \
        if (isInfinite(x)) raise(errnum::kNumberInfinite);                  \
        return r;                                                           \
    }
// The call expression is written in terms of x and y, the locals of the macro body: x is the
// result's own bytes and already holds a, y is b. With a = 7 and b = 2, x starts as 7 and the
// minus form leaves 5 in it.
KV_NUMBER_COMBINED(+, KV_STUB_CALL(lnxsum)(x, 0, y, 0))
KV_NUMBER_COMBINED(-, KV_STUB_CALL(lnxsub)(x, 0, y, 0, x, nullptr))
KV_NUMBER_COMBINED(*, KV_STUB_CALL(lnxmul)(x, 0, y, 0, x, nullptr))
KV_NUMBER_COMBINED(/, KV_STUB_CALL(lnxdiv)(x, 0, y, 0, x, nullptr))
#undef KV_NUMBER_COMBINED

Number operator%(const Number& a, const Number& b) {
    // A null a gives a null copy, and the assignment form then raises kNumberNull for it, so both
    // operands need no check here.
    Number r(a);
    r %= b;
    return r;
}

// The common body of functions that take a whole-number argument. n goes to the routine unchanged
// and its meaning is the routine's own.
#define KV_NUMBER_SHAPE(name, routine)                  \
    const Number Number::name(int n) const {            \
        checkNull();                                    \
        Temp r;                                         \
        (void)routine(number_, 0, r.p(), nullptr, n);   \
        if (isInfinite(r.p())) raise(errnum::kNumberInfinite);        \
        return Number(r.n);                             \
    }
KV_NUMBER_SHAPE(shift, lnxshift)
KV_NUMBER_SHAPE(intPower, lnxpow)
KV_NUMBER_SHAPE(trunc, lnxtru)
KV_NUMBER_SHAPE(round, lnxrou)
KV_NUMBER_SHAPE(prec, lnxfpr)
#undef KV_NUMBER_SHAPE

const Number Number::ceil() const {
    checkNull();
    // lnxflo is asked for the bare form through the length pointer, and lnxcopy then turns it into
    // the counted form that a Number keeps. The last argument chooses the direction, 1 up and 0
    // down: for -2.5 ceil gives -2 and floor gives -3.
    ub1 bare[NUV_NUMBER_SIZE];
    ub4 length = 0;
    (void)lnxflo(number_, 0, bare, &length, 1);
    Temp r;
    (void)lnxcopy(bare, length, r.p(), nullptr);
    return Number(r.n);
}

const Number Number::floor() const {
    checkNull();
    ub1 bare[NUV_NUMBER_SIZE];
    ub4 length = 0;
    (void)lnxflo(number_, 0, bare, &length, 0);
    Temp r;
    (void)lnxcopy(bare, length, r.p(), nullptr);
    return Number(r.n);
}

const Number Number::squareroot() const {
    checkNull();
    // Only negative values are refused; the root of zero is computed like any other.
    if (lnxsgn(number_, 0) == -1) raise(NUV_ERR_NUMBER_ARGUMENT);
    Temp r;
    (void)lnxsqr(number_, 0, r.p(), nullptr);
    return Number(r.n);
}

#define KV_NUMBER_TRIG(name, kind, checked)                 \
    const Number Number::name() const {                     \
        checkNull();                                        \
        Temp r;                                             \
        (void)lnxqtra(number_, 0, r.p(), nullptr, kind);    \
        if (checked && isInfinite(r.p())) raise(errnum::kNumberInfinite); \
        return Number(r.n);                                 \
    }
// The second argument picks the function inside lnxqtra, the third says whether the result is
// tested. The sine and cosine of a finite number lie between -1 and 1, so they cannot overflow,
// whereas exp can.
KV_NUMBER_TRIG(cos, 0, false)
KV_NUMBER_TRIG(sin, 1, false)
KV_NUMBER_TRIG(tan, 2, true)
KV_NUMBER_TRIG(hypCos, 3, true)
KV_NUMBER_TRIG(hypSin, 4, true)
KV_NUMBER_TRIG(hypTan, 5, true)
KV_NUMBER_TRIG(exp, 6, true)
#undef KV_NUMBER_TRIG

#define KV_NUMBER_ARC(name, kind)                                   \
    const Number Number::name() const {                             \
        checkNull();                                                \
        Temp r;                                                     \
        lnxErrorCheck(lnxqtri(number_, 0, r.p(), nullptr, kind));   \
        return Number(r.n);                                         \
    }
KV_NUMBER_ARC(arcSin, 0)
KV_NUMBER_ARC(arcCos, 1)
KV_NUMBER_ARC(arcTan, 2)
#undef KV_NUMBER_ARC

const Number Number::arcTan2(const Number& x) const {
    // The parameter is the first operand of lnxatn2 and this number the second. The order matters:
    // exchanging the two gives a different angle.
    checkNull();
    x.checkNull();
    Temp r;
    lnxErrorCheck(lnxatn2(x.number_, 0, number_, 0, r.p(), nullptr));
    return Number(r.n);
}

// This number is the base and x the exponent. intPower covers whole exponents given as an int.
const Number Number::power(const Number& x) const {
    checkNull();
    x.checkNull();
    Temp r;
    (void)lnxbex(number_, 0, x.number_, 0, r.p(), nullptr);
    if (isInfinite(r.p())) raise(errnum::kNumberInfinite);
    return Number(r.n);
}

const Number Number::ln() const {
    checkNull();
    // The logarithm exists only above zero. The sign test covers negative values and isZero the
    // remaining case.
    if (lnxsgn(number_, 0) == -1 || isZero(number_)) raise(NUV_ERR_NUMBER_ARGUMENT);
    Temp r;
    (void)lnxln(number_, 0, r.p(), nullptr);
    return Number(r.n);
}

const Number Number::log(const Number& base) const {
    checkNull();
    base.checkNull();
    if (lnxsgn(base.number_, 0) == -1 || isZero(base.number_)) raise(NUV_ERR_NUMBER_ARGUMENT);
    // A negative value has no logarithm, as for ln, and base 1 has none
    // either: both are refused rather than returned as an infinity.
    Temp one;
    // lnxcmp compares two stored numbers, so the 1 has to be turned into one before the base can
    // be compared with it.
    const int unit = 1;
    lnxErrorCheck(lnxmin(&unit, sizeof unit, 2, one.p(), nullptr));
    if (lnxsgn(number_, 0) == -1 || lnxcmp(base.number_, 0, one.p(), 0) == 0)
        raise(NUV_ERR_NUMBER_ARGUMENT);
    Temp r;
    (void)lnxlog(base.number_, 0, number_, 0, r.p(), nullptr);
    // A value of 0 passes the tests above. Its logarithm to a base greater than 1, such as 10, is
    // negative infinity, which is caught here.
    if (isNegativeInfinity(r.p())) raise(errnum::kNumberInfinite);
    return Number(r.n);
}

int Number::sign() const {
    checkNull();
    return lnxsgn(number_, 0);
}

// -- comparisons --------------------------------------------------------------------

namespace {
// Either null flag set: both flags read as bytes and or-ed, one test (bool
// operands would be tested one by one).  The comparisons mark it unlikely,
// so that their common path runs straight on to the client's call.
bool eitherNull(const bool& a, const bool& b) {
    unsigned char x, y;
    std::memcpy(&x, &a, 1);
    std::memcpy(&y, &b, 1);
    return (x | y) != 0;
}
}  // namespace

// A null equals nothing, not even another null. Equality is found by ordering the operands both
// ways: neither may be greater than the other.
bool operator==(const Number& a, const Number& b) {
    if (eitherNull(a.isNull_, b.isNull_)) [[unlikely]] return false;
    if (KV_STUB_CALL(lnxcmp)(a.number_, 0, b.number_, 0) > 0) return false;
    return KV_STUB_CALL(lnxcmp)(b.number_, 0, a.number_, 0) <= 0;
}
// As the plain negation of ==, this is true whenever an operand is null, whereas <, <=, > and >=
// are false then. So !(a < b) does not imply a >= b when nulls may occur.
bool operator!=(const Number& a, const Number& b) { return !(a == b); }
bool operator<(const Number& a, const Number& b) {
    if (eitherNull(a.isNull_, b.isNull_)) [[unlikely]] return false;
    return KV_STUB_CALL(lnxcmp)(a.number_, 0, b.number_, 0) < 0;
}
bool operator<=(const Number& a, const Number& b) {
    if (eitherNull(a.isNull_, b.isNull_)) [[unlikely]] return false;
    return KV_STUB_CALL(lnxcmp)(a.number_, 0, b.number_, 0) <= 0;
}
bool operator>(const Number& a, const Number& b) {
    if (eitherNull(a.isNull_, b.isNull_)) [[unlikely]] return false;
    return KV_STUB_CALL(lnxcmp)(a.number_, 0, b.number_, 0) > 0;
}
bool operator>=(const Number& a, const Number& b) {
    if (eitherNull(a.isNull_, b.isNull_)) [[unlikely]] return false;
    return KV_STUB_CALL(lnxcmp)(a.number_, 0, b.number_, 0) >= 0;
}

}  // namespace kestiv::vesk
