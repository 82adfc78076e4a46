// numfmt.cpp - number formats: parsing a format model (lnxpfl), numbers as
// text under it (lnxnft) and text as numbers (lnxfcn), with their UTF-16
// twins.  The accepted models are described in client/docs/numbers.md.
#include "engine/impl.h"
#include "engine/utf.h"
#include "nls/lang.h"
#include "number/numcore.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace num = nuv::num;
using nuv::nls::LangHandle;
using num::Value;

// The parsed format: NUV_LNXFMT_SIZE bytes, filled by lnxpfl.
struct ParsedFormat {
    // A rejected format is zeroed as a whole, which leaves kind equal to kModel; the kUsable bit
    // is what tells a parsed format from a cleared one.
    ub4 flags;        //  0: kUsable and the element flags below
    ub1 kind;         //  4: one of Kind
    ub1 wide;         //  5: 1 when parsed by lnxpflu (lengths in units)
    ub1 maxLen;       //  6: longest text the format produces
    ub1 intDigits;    //  7: digit positions left of the point (X count for hex)
    ub1 fracDigits;   //  8: digit positions right of the point
    ub1 zeroFrom;     //  9: integer positions (from the point) printed as 0 when empty
    ub1 fracKeep;     // 10: fraction positions kept under FM (up to the last '0')
    ub1 groups;       // 11: count of group characters
    ub1 pad[4];       // 12
    // In "9,999" the comma has one digit to its left and three to its right, so bit 3 is set. At
    // most 62 integer digits are accepted, which keeps the shift inside the word.
    ub8 groupMask;    // 16: bit r: a group character with r digits to its right
    ub1 reserved[NUV_LNXFMT_SIZE - 24];
};
// lnxpfl and the other entry points cast the caller's byte array to this struct and clear
// NUV_LNXFMT_SIZE bytes of it, so the two sizes must stay equal.
static_assert(sizeof(ParsedFormat) == NUV_LNXFMT_SIZE, "parsed format size");

// The sign elements kSLead, kSTrail, kMI and kPR exclude one another, as do kLLead with kLTrail
// and kGroupG with kGroupComma; parseFormat enforces this.
enum Flag : ub4 {
    kFM = 0x1, kEEEE = 0x2, kSLead = 0x4, kSTrail = 0x8, kMI = 0x10, kPR = 0x20,
    kUsable = NUV_LNXFMT_USABLE,
    kDollar = 0x100, kLLead = 0x200, kLTrail = 0x400, kPoint = 0x800, kPointD = 0x1000,
    kGroupG = 0x2000, kHexLower = 0x4000, kGroupComma = 0x8000,
};
enum Kind : ub1 { kModel = 0, kPlain = 1, kTM = 2, kTME = 3, kHex = 4 };

constexpr int kPlainMax = 172;   // sign, 127 zeros or digits, 40 digits, a point
// Plain text longer than this many bytes is written in scientific form by formatNumber.
constexpr int kTMMax = 64;
// A sign, 40 digits, an exponent such as "E-128" and up to 4 bytes for the point: 1 + 40 + 5 + 4 =
// 50.
constexpr int kTMEMax = 50;

// Parses a UTF-8 format text; false rejects it.
bool parseFormat(std::string_view text, ParsedFormat* f) {
    // Fields that a format does not mention keep this zero, and flags and groupMask are built up
    // with OR, so the clearing has to come first.
    std::memset(f, 0, sizeof *f);
    std::string s;
    // Elements are matched on an upper-case copy, so "fm99" equals "FM99". The caller's text is
    // left as it was because the hex branch still needs its case.
    for (char c : text) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t i = 0;
    // The bound keeps the digit and group counts below within the one-byte fields of the parsed
    // form.
    if (s.size() > 255) return false;
    if (s.empty()) {
        f->kind = kPlain;
        f->maxLen = kPlainMax;
        f->flags = kUsable;
        return true;
    }
    if (s.compare(0, 2, "FM") == 0) {
        f->flags |= kFM;
        i = 2;
    }
    // TM, TME and X formats are recognised on the text after FM. The element loop further down
    // goes on from i in the full string instead.
    const std::string rest = s.substr(i);
    if (rest == "TM" || rest == "TM9" || rest == "TME") {
        f->kind = rest == "TME" ? kTME : kTM;
        f->maxLen = rest == "TME" ? kTMEMax : kTMMax;
        f->flags |= kUsable;
        return true;
    }
    // One X anywhere commits the text to hex, so a mixture such as "9X" is rejected here and does
    // not reach the model elements.
    if (!rest.empty() && (rest.find('X') != std::string::npos)) {
        // Hex: optional leading zeros, then X's only.
        std::size_t k = 0;
        int zeros = 0;
        while (k < rest.size() && rest[k] == '0') { ++zeros; ++k; }
        int xs = 0;
        while (k < rest.size() && rest[k] == 'X') { ++xs; ++k; }
        if (k != rest.size() || xs == 0 || zeros + xs > 64) return false;
        f->kind = kHex;
        f->intDigits = static_cast<ub1>(zeros + xs);
        // For hex this serves as a yes/no mark: a single leading 0 pads the whole width, so 255
        // under "0XXX" gives "00FF".
        f->zeroFrom = zeros ? f->intDigits : 0;
        // One lower-case x in the original text turns all the letter digits to lower case.
        if (text.find('x') != std::string_view::npos) f->flags |= kHexLower;
        f->maxLen = f->intDigits;
        f->flags |= kUsable;
        return true;
    }
    f->kind = kModel;
    bool seenDigit = false, seenPoint = false, ended = false;
    // zeroLeft is the number of integer digits before the first '0', or -1 when there is none.
    // fracKeep is the position of the last '0' after the point: 2 for "9.909".
    int intDigits = 0, fracDigits = 0, zeroLeft = -1, fracKeep = 0;
    // Groups are noted by the digits to their left, since the number to their right is unknown
    // until the scan is over.
    std::vector<int> groupsLeft;
    // The position after any FM, so that S in "FMS99" still counts as leading.
    const std::size_t start = i;
    while (i < s.size()) {
        if (ended) {
            // Only a trailing sign element may follow EEEE or L.
        }
        const char c = s[i];
        auto atEnd = [&](std::size_t n) { return i + n == s.size(); };
        if (c == '9' || c == '0') {
            if (ended) return false;
            if (seenPoint) {
                ++fracDigits;
                if (c == '0') fracKeep = fracDigits;
            } else {
                if (c == '0' && zeroLeft < 0) zeroLeft = intDigits;
                ++intDigits;
            }
            seenDigit = true;
            ++i;
        } else if (c == '.' || c == 'D') {
            if (seenPoint || ended) return false;
            // The literal pair '.' and ',' and the language pair D and G cannot be mixed:
            // "9G999.99" and "9,999D99" are both refused.
            if ((c == '.' && (f->flags & kGroupG)) || (c == 'D' && (f->flags & kGroupComma))) return false;
            seenPoint = true;
            f->flags |= kPoint | (c == 'D' ? ub4{kPointD} : ub4{0});
            ++i;
        } else if (c == ',' || c == 'G') {
            // A group character needs a digit somewhere before it and must stand left of the
            // point, so each count stored in groupsLeft is at least 1.
            if (seenPoint || !seenDigit || ended) return false;
            if (c == ',' && ((f->flags & kGroupG) || (f->flags & kPointD))) return false;
            if (c == 'G' && (f->flags & kGroupComma)) return false;
            f->flags |= c == 'G' ? kGroupG : kGroupComma;
            groupsLeft.push_back(intDigits);
            ++i;
        } else if (c == '$') {
            if ((f->flags & kDollar) || ended) return false;
            f->flags |= kDollar;
            ++i;
        } else if (c == 'L') {
            if (f->flags & (kLLead | kLTrail)) return false;
            // The same letter is a prefix or a suffix depending on whether a digit has been seen.
            // The suffix form closes the digit part, so "99L9" is refused.
            if (seenDigit) {
                f->flags |= kLTrail;
                ended = true;
            } else {
                f->flags |= kLLead;
            }
            ++i;
        } else if (c == 'S') {
            if (f->flags & (kSLead | kSTrail | kMI | kPR)) return false;
            // S is accepted as the first element, where it asks for a leading sign, or as the last
            // one after some digit; anywhere else rejects the format.
            if (i == start) f->flags |= kSLead;
            else if (atEnd(1) && seenDigit) f->flags |= kSTrail;
            else return false;
            ++i;
        } else if (s.compare(i, 2, "MI") == 0) {
            if (!atEnd(2) || !seenDigit || (f->flags & (kSLead | kSTrail | kPR))) return false;
            f->flags |= kMI;
            i += 2;
        } else if (s.compare(i, 2, "PR") == 0) {
            if (!atEnd(2) || !seenDigit || (f->flags & (kSLead | kSTrail | kMI))) return false;
            f->flags |= kPR;
            i += 2;
        } else if (s.compare(i, 4, "EEEE") == 0) {
            if (!seenDigit || (f->flags & kEEEE) || ended) return false;
            f->flags |= kEEEE;
            ended = true;
            i += 4;
        } else {
            return false;
        }
    }
    // A format of signs and currency alone has no digit position and is refused. The limit of 62
    // also bounds the shift that builds groupMask.
    if (intDigits + fracDigits == 0 || intDigits > 62) return false;
    // Scientific notation has exactly one digit before the point, which leaves no place for a
    // group.
    if ((f->flags & kEEEE) && (intDigits != 1 || !groupsLeft.empty())) return false;
    f->intDigits = static_cast<ub1>(intDigits);
    f->fracDigits = static_cast<ub1>(fracDigits);
    // Counts from the first '0' to the point: "9099" has zeroLeft 1 and four digits, so the last 3
    // positions print even when empty.
    f->zeroFrom = static_cast<ub1>(zeroLeft < 0 ? 0 : intDigits - zeroLeft);
    f->fracKeep = static_cast<ub1>(fracKeep);
    f->groups = static_cast<ub1>(groupsLeft.size());
    // Turns digits on the left into digits on the right: "99,999" has five digits and a stored 2,
    // which sets bit 3.
    for (int g : groupsLeft) f->groupMask |= ub8{1} << (intDigits - g);
    // This is a bound in bytes, not in places. A point or group character taken from the language
    // may need 4 bytes, the currency is given 12, and an exponent can take 5, as in "E+125".
    int max = (f->flags & kPR) ? 2 : 1;
    if (f->flags & kDollar) max += 1;
    if (f->flags & (kLLead | kLTrail)) max += 12;
    max += intDigits + fracDigits + 4 * static_cast<int>(groupsLeft.size());
    if (f->flags & kPoint) max += 4;
    if (f->flags & kEEEE) max += 5;
    // maxLen is a single byte, and lnxnft relies on it as the limit of what it writes, so a longer
    // format must be refused rather than cut.
    if (max > 255) return false;
    f->maxLen = static_cast<ub1>(max);
    f->flags |= kUsable;
    return true;
}

std::string decimalChar(const ParsedFormat& f, const LangHandle* h) {
    return (f.flags & kPointD) ? nuv::nls::field(h->decimal) : std::string(".");
}
std::string groupChar(const ParsedFormat& f, const LangHandle* h) {
    return (f.flags & kGroupG) ? nuv::nls::field(h->group) : std::string(",");
}

// The exponent has at least two digits: 5 gives "E+05", -12 gives "E-12" and 125 gives "E+125".
std::string exponentText(int e) {
    std::string s = e < 0 ? "E-" : "E+";
    const int a = e < 0 ? -e : e;
    if (a < 10) s += '0';
    s += std::to_string(a);
    return s;
}

// Scientific text with every significant digit: "d.dddE+XX".
std::string scientific(const Value& v, const std::string& point) {
    if (v.zero()) return "0" + exponentText(0);
    ub1 dd[40];
    int e10 = 0;
    const int k = num::toDecimal(v, dd, &e10);
    std::string s = v.neg ? "-" : "";
    s += static_cast<char>('0' + dd[0]);
    if (k > 1) {
        s += point;
        for (int i = 1; i < k; ++i) s += static_cast<char>('0' + dd[i]);
    }
    return s + exponentText(e10);
}

// At least one '#' is returned, so a zero width still shows that the value did not fit.
std::string hashes(std::size_t n) { return std::string(std::max<std::size_t>(n, 1), '#'); }

std::string formatHex(const Value& v, const ParsedFormat& f) {
    const std::size_t width = f.intDigits;
    if (!v.finite() && !v.zero()) return hashes(width);
    Value r = num::round(v, 0);
    // The sign is tested after rounding, so -0.4 becomes zero and prints as 0, while -1 fills the
    // width with '#'.
    if (r.finite() && r.neg) return hashes(width);
    std::vector<int> dec;
    if (r.finite()) {
        ub1 dd[40];
        int e10 = 0;
        const int k = num::toDecimal(r, dd, &e10);
        // Lays out the integer's digits down to the units place, with zeros for places past the k
        // digits that toDecimal returned.
        for (int i = 0; i <= e10; ++i) dec.push_back(i < k ? dd[i] : 0);
    }
    std::string hex;
    const char* digits = (f.flags & kHexLower) ? "0123456789abcdef" : "0123456789ABCDEF";
    // Long division by 16, one hex digit a pass, lowest first. For 255 the first pass gives
    // quotient 15 and remainder 15, the second quotient 0 and remainder 15, hence "FF".
    while (!dec.empty()) {
        std::vector<int> q;
        int rem = 0;
        for (int d : dec) {
            const int cur = rem * 10 + d;
            // Leading zeros of the quotient are dropped; that is what finally leaves q empty and
            // ends the loop.
            if (!q.empty() || cur / 16) q.push_back(cur / 16);
            rem = cur % 16;
        }
        hex.insert(hex.begin(), digits[rem]);
        dec.swap(q);
    }
    if (hex.empty()) hex = "0";
    if (hex.size() > width) return hashes(width);
    // Zero padding is tested before FM, so a format with a leading 0 keeps its full width even
    // under FM.
    if (f.zeroFrom) return std::string(width - hex.size(), '0') + hex;
    if (f.flags & kFM) return hex;
    return std::string(width - hex.size(), ' ') + hex;
}

std::string formatModel(const Value& v, const ParsedFormat& f, const LangHandle* h) {
    const bool fm = (f.flags & kFM) != 0;
    const std::string point = decimalChar(f, h);
    const std::string group = groupChar(f, h);
    const std::string currency = nuv::nls::field(h->currency);
    // The fixed width: one place for every element of the format.
    std::size_t width = ((f.flags & kPR) ? 2 : 1) + f.intDigits + f.groups + f.fracDigits;
    if (f.flags & kDollar) width += 1;
    if (f.flags & (kLLead | kLTrail)) width += currency.size();
    if (f.flags & kPoint) width += 1;
    // Here the exponent counts as E, a sign and two digits. This width sets the number of '#'
    // characters, whereas maxLen leaves room for a third exponent digit.
    if (f.flags & kEEEE) width += 4;
    if (!v.finite() && !v.zero()) return hashes(width);

    std::string body;
    bool negative = false;
    if (f.flags & kEEEE) {
        // Rounding comes before the digits are split, so a carry moves the exponent: 9.96 under
        // "9.9EEEE" becomes 10 and prints as "1.0E+01".
        Value r = num::roundSignificant(v, 1 + f.fracDigits);
        // The zeroed digits, with k = 1 and exponent 0, let a zero value go through the same path
        // and print "0" and "E+00".
        ub1 dd[40] = {};
        int e10 = 0, k = 1;
        if (r.finite()) k = num::toDecimal(r, dd, &e10);
        else if (!r.zero()) return hashes(width);
        negative = r.finite() && r.neg;
        body += static_cast<char>('0' + dd[0]);
        std::string frac;
        for (int p = 1; p <= f.fracDigits; ++p) frac += static_cast<char>('0' + (p < k ? dd[p] : 0));
        // FM strips trailing zeros of the fraction, but not those in positions up to the format's
        // last '0' after the point.
        if (fm) {
            std::size_t keep = frac.size();
            while (keep > static_cast<std::size_t>(f.fracKeep) && frac[keep - 1] == '0') --keep;
            frac.resize(keep);
        }
        if (f.flags & kPoint) body += point + frac;
        body += exponentText(e10);
    } else {
        Value r = num::round(v, f.fracDigits);
        ub1 dd[40] = {};
        int e10 = -1, k = 0;
        if (r.finite()) k = num::toDecimal(r, dd, &e10);
        else if (!r.zero()) return hashes(width);
        negative = r.finite() && r.neg;
        // A value below 1 has a negative e10 and needs no integer position: 0.05 has e10 = -2,
        // which gives 0 here.
        const int needed = r.finite() ? std::max(e10 + 1, 0) : 0;
        if (needed > f.intDigits) return hashes(width);
        // For 7 under "9099" one position is needed but zeroFrom is 3, so "007" is printed and the
        // first position stays blank.
        int printed = std::max<int>(needed, f.zeroFrom);
        if (printed == 0 && f.fracDigits == 0) printed = 1;   // "0" for a zero integer part
        std::string lead;   // blanks for the empty positions
        // p counts positions from the point, 1 being the units. The digit of 10^(p-1) is dd[e10 -
        // (p-1)]; for 123, e10 is 2 and p = 3 takes dd[0]. Indexes outside 0..k-1 are padding
        // zeros.
        for (int p = f.intDigits; p >= 1; --p) {
            const bool groupAfter = p > 1 && (f.groupMask >> (p - 1)) & 1;
            if (p > printed) {
                lead += ' ';
                // A group character next to an empty position becomes a blank too, which keeps the
                // text at constant width: 12 under "9,999" gets three blanks here and one more for
                // the sign.
                if (groupAfter) lead += ' ';
                continue;
            }
            const int idx = e10 - (p - 1);
            body += static_cast<char>('0' + ((idx >= 0 && idx < k) ? dd[idx] : 0));
            if (groupAfter) body += group;
        }
        // The loop handles groups with at least one digit to their right; bit 0 has none and is
        // added here.
        if ((f.groupMask & 1) && printed > 0) body += group;   // a group right before the point
        std::string frac;
        for (int q = 1; q <= f.fracDigits; ++q) {
            // For 0.05, with e10 = -2, position 1 gives index -1 and a '0', and position 2 gives
            // index 0 and the 5.
            const int idx = e10 + q;
            frac += static_cast<char>('0' + ((idx >= 0 && idx < k) ? dd[idx] : 0));
        }
        if (fm) {
            std::size_t keep = frac.size();
            while (keep > static_cast<std::size_t>(f.fracKeep) && frac[keep - 1] == '0') --keep;
            frac.resize(keep);
        }
        if (f.flags & kPoint) body += point + frac;
        // The blanks have to stand before the sign and currency: -12 under "9999" becomes "  -12",
        // not "-  12".
        if (!fm) body = lead + "\x01" + body;   // \x01 marks where the prefix goes
    }
    std::string prefix, suffix;
    if (f.flags & kSLead) prefix += negative ? '-' : '+';
    else if (f.flags & kPR) {
        // Without FM, a value that is not negative gets blanks in place of the brackets, so
        // columns of mixed signs line up. The plain leading sign and MI below do the same.
        if (negative) { prefix += '<'; suffix += '>'; }
        else if (!fm) { prefix += ' '; suffix += ' '; }
    } else if (!(f.flags & (kSTrail | kMI))) {
        if (negative) prefix += '-';
        else if (!fm) prefix += ' ';
    }
    if (f.flags & kDollar) prefix += '$';
    if (f.flags & kLLead) prefix += currency;
    // The currency goes inside the closing '>' and before a trailing sign. parseModel removes them
    // in the opposite order.
    if (f.flags & kLTrail) suffix = currency + suffix;
    if (f.flags & kSTrail) suffix += negative ? '-' : '+';
    if (f.flags & kMI) {
        if (negative) suffix += '-';
        else if (!fm) suffix += ' ';
    }
    const std::size_t mark = body.find('\x01');
    std::string out;
    if (mark != std::string::npos) out = body.substr(0, mark) + prefix + body.substr(mark + 1) + suffix;
    else out = prefix + body + suffix;
    // width counts places, while this test is in bytes, so multi-byte language characters are
    // covered by maxLen. The smaller of the two keeps the '#' text within the bound as well.
    if (out.size() > f.maxLen) return hashes(std::min<std::size_t>(width, f.maxLen));
    return out;
}

std::string formatNumber(const Value& v, const ParsedFormat& f, const LangHandle* h) {
    switch (f.kind) {
    case kPlain: return num::plainText(v, nuv::nls::field(h->decimal));
    case kTM: {
        // Zero is not finite in the sense of Value, so it leaves here together with the
        // infinities.
        if (!v.finite()) return num::plainText(v);
        std::string s = num::plainText(v, nuv::nls::field(h->decimal));
        if (s.size() > kTMMax) s = scientific(v, nuv::nls::field(h->decimal));
        return s;
    }
    case kTME:
        // Zero goes on to scientific, which writes it as "0E+00"; infinities have no digits to
        // give.
        if (!v.finite() && !v.zero()) return num::plainText(v);
        return scientific(v, nuv::nls::field(h->decimal));
    case kHex: return formatHex(v, f);
    default: return formatModel(v, f, h);
    }
}

// -- text to number ----------------------------------------------------------

struct Scanner {
    // Views the caller's text without copying it, so that text must outlive the scanner and the
    // digit runs taken from it.
    std::string_view t;
    std::size_t i = 0;
    // Moves past s when the text continues with it. An empty s does not match, so a language
    // without a group or currency string cannot count as having been read.
    bool eat(std::string_view s) {
        if (!s.empty() && t.substr(i, s.size()) == s) {
            i += s.size();
            return true;
        }
        return false;
    }
    bool digit() const { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }
    bool done() const { return i == t.size(); }
};

std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Builds the value of integer digits, fraction digits and a decimal exponent.
// Only the first 44 significant digits can reach the rounding digit (as in
// fromDecimal); the rest only count for the exponent.
Value buildValue(bool negative, std::string_view intPart, std::string_view frac, long exp10) {
    constexpr std::size_t kKept = 44;
    ub1 dd[kKept];
    std::size_t lead = 0, kept = 0;
    bool significant = false;
    for (std::string_view part : {intPart, frac}) {
        for (char c : part) {
            const ub1 d = static_cast<ub1>(c - '0');
            if (!significant) {
                if (d == 0) {
                    // Zeros are counted across both parts until the first other digit, so the
                    // zeros just after the point also lower the exponent.
                    ++lead;
                    continue;
                }
                significant = true;
            }
            if (kept < kKept) dd[kept++] = d;
        }
    }
    if (!significant) return Value{};
    // The exponent of the first significant digit: "0.0012" has one integer digit and three
    // leading zeros, so 1 - 1 - 3 = -3, that is 1.2 × 10^-3.
    const long e10 = static_cast<long>(intPart.size()) - 1 - static_cast<long>(lead) + exp10;
    // Far outside the number range the answer is already settled, and returning here keeps the
    // cast to int below from losing a large exponent. fromDecimal checks the range for the rest.
    if (e10 > 1000) return Value::infOf(negative);
    if (e10 < -1000) return Value{};
    return num::fromDecimal(negative, static_cast<int>(e10), dd, static_cast<int>(kept));
}

// The run of digits at the scanner, taken as a view of the text.
bool scanDigits(Scanner& s, std::string_view* out) {
    const std::size_t start = s.i;
    while (s.digit()) ++s.i;
    *out = s.t.substr(start, s.i - start);
    return s.i > start;
}

bool scanExponent(Scanner& s, long* e) {
    // The scanner is not moved back when digits are missing after the E; callers reject the whole
    // text on false.
    if (!(s.eat("E") || s.eat("e"))) return false;
    bool neg = false;
    if (s.eat("-")) neg = true;
    else s.eat("+");
    std::string_view d;
    if (!scanDigits(s, &d)) return false;
    // The exponent's value counts, not its digits: leading zeros are
    // dropped and a value too large for any number saturates, which still
    // makes an infinity or a zero of the whole text.
    const std::size_t lead = std::min(d.find_first_not_of('0'), d.size());
    const long kSaturated = 100000000;
    long value = 0;
    // Nine digits fit even a 32-bit long, so the loop below cannot overflow; longer exponents skip
    // it.
    if (d.size() - lead > 9) {
        value = kSaturated;
    } else {
        for (char c : d.substr(lead)) value = value * 10 + (c - '0');
        value = std::min(value, kSaturated);
    }
    *e = neg ? -value : value;
    return true;
}

bool parsePlain(std::string_view text, const std::string& point, Value* out) {
    Scanner s{trim(text)};
    bool negative = false;
    if (s.eat("-")) negative = true;
    else s.eat("+");
    // The word is tested after the sign and must be all that is left, so "-Infinity" is read while
    // "Infinity1" is not.
    if (equalsNoCase(s.t.substr(s.i), "Infinity")) {
        *out = Value::infOf(negative);
        return true;
    }
    std::string_view ip, fp;
    scanDigits(s, &ip);
    // Accepts the language's decimal character and a plain '.' as well. Either side of the point
    // may be empty, but not both: "5." and ".5" are numbers, "." is not.
    if (s.eat(point) || (point != "." && s.eat("."))) scanDigits(s, &fp);
    if (ip.empty() && fp.empty()) return false;
    long e = 0;
    if (!s.done()) {
        if (!scanExponent(s, &e) || !s.done()) return false;
    }
    *out = buildValue(negative, ip, fp, e);
    return true;
}

bool parseHex(std::string_view text, const ParsedFormat& f, Value* out) {
    std::string_view t = trim(text);
    // The length is checked on the trimmed text against the number of positions, and leading zeros
    // count towards it.
    if (t.empty() || t.size() > f.intDigits) return false;
    Value v;
    const Value sixteen = num::fromUnsigned(16, false);
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Adds one hex digit at a time: "FF" gives 15, then 15 × 16 + 15 = 255. Values too long
        // for 20 base-100 digits are rounded by mul and add on the way.
        v = num::add(num::mul(v, sixteen), num::fromUnsigned(static_cast<unsigned>(d), false));
    }
    *out = v;
    return true;
}

bool parseModel(std::string_view text, const ParsedFormat& f, const LangHandle* h, Value* out) {
    std::string_view t = trim(text);
    bool negative = false;
    if (f.flags & kPR) {
        // The brackets are optional; under PR a text without them is read as not negative.
        if (t.size() >= 2 && t.front() == '<' && t.back() == '>') {
            negative = true;
            t = trim(t.substr(1, t.size() - 2));
        }
    }
    if (f.flags & kSTrail) {
        // S demands an explicit sign, while MI below accepts its absence as positive.
        if (t.empty() || (t.back() != '+' && t.back() != '-')) return false;
        negative = t.back() == '-';
        t.remove_suffix(1);
    } else if (f.flags & kMI) {
        if (!t.empty() && t.back() == '-') {
            negative = true;
            t.remove_suffix(1);
        }
    }
    const std::string currency = nuv::nls::field(h->currency);
    // The currency stands before a trailing sign, so it can be found at the end of the text only
    // after that sign has been removed. It may be absent.
    if ((f.flags & kLTrail) && !currency.empty() && t.size() >= currency.size() &&
        t.substr(t.size() - currency.size()) == currency)
        t.remove_suffix(currency.size());
    Scanner s{trim(t)};
    if (f.flags & kSLead) {
        if (s.eat("-")) negative = true;
        else if (!s.eat("+")) return false;
    } else if (!(f.flags & (kPR | kSTrail | kMI))) {
        // A leading sign is optional when the format has no sign element. With PR, a trailing S or
        // MI it is not consumed here, and the text then fails at the digits.
        if (s.eat("-")) negative = true;
        else s.eat("+");
    }
    if (f.flags & kDollar) s.eat("$");
    if (f.flags & kLLead) s.eat(currency);
    const std::string point = decimalChar(f, h);
    const std::string group = groupChar(f, h);
    std::string ip;
    std::string_view fp;
    bool lastWasDigit = false;
    while (!s.done()) {
        if (s.digit()) {
            ip += s.t[s.i++];
            lastWasDigit = true;
        } else if (f.groups && lastWasDigit && s.eat(group)) {
            lastWasDigit = false;
            // A group character must stand between two digits, so "1,,2" and "1," fail. Its
            // position is not compared with groupMask.
            if (!s.digit()) return false;
        } else {
            break;
        }
    }
    // Without a point in the format a decimal character stays unread, and the check for leftover
    // text rejects it.
    if ((f.flags & kPoint) && s.eat(point)) scanDigits(s, &fp);
    long e = 0;
    if (f.flags & kEEEE) {
        if (!scanExponent(s, &e)) return false;
    }
    if (!s.done()) return false;
    if (ip.empty() && fp.empty()) return false;
    std::size_t lead = 0;
    while (lead < ip.size() && ip[lead] == '0') ++lead;
    if (!(f.flags & kEEEE)) {
        // Leading integer zeros are free, so "0012" fits "99". Fraction digits count as written:
        // "1.50" is refused under "9.9", not rounded.
        if (ip.size() - lead > f.intDigits || fp.size() > f.fracDigits) return false;
    }
    *out = buildValue(negative, ip, fp, e);
    return true;
}

bool parseNumber(std::string_view text, const ParsedFormat& f, const LangHandle* h, Value* out) {
    if (!(f.flags & kUsable)) return false;
    switch (f.kind) {
    case kPlain:
    case kTM:
    case kTME: return parsePlain(text, nuv::nls::field(h->decimal), out);
    case kHex: return parseHex(text, f, out);
    default: return parseModel(text, f, h, out);
    }
}

std::string_view narrow(const ntext* p, ub4 len) {
    return p ? std::string_view(reinterpret_cast<const char*>(p), len) : std::string_view{};
}

std::string fromUnits(const ub2* p, ub4 units) {
    if (!p || units == 0) return {};
    return nuv::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), units));
}

}  // namespace

namespace nuv::impl {

// Parses the narrow number format fmt (9 0 . , D G S MI PR $ L EEEE FM X
// TM; empty: the shortest exact text) into the 64-byte parsed form.
// Returns 0; 1 when the format is not valid (parsed then zeroed); -1 for a
// missing argument.
sword lnxpfl(const ntext* fmt, ub4 len, ub1* parsed, void* lang) {
    (void)lang;
    if (!parsed || (!fmt && len)) return -1;
    auto* f = reinterpret_cast<ParsedFormat*>(parsed);
    if (!parseFormat(narrow(fmt, len), f)) {
        // Clears what a partial parse left behind, kUsable included, so that later calls with this
        // form return 0.
        std::memset(parsed, 0, NUV_LNXFMT_SIZE);
        return 1;
    }
    return 0;
}

// lnxpfl for a UTF-16 format of units units; the parsed form formats into
// UTF-16.
sword lnxpflu(const ub2* fmt, ub4 units, ub1* parsed, void* cvtctx) {
    (void)cvtctx;
    if (!parsed || (!fmt && units)) return -1;
    auto* f = reinterpret_cast<ParsedFormat*>(parsed);
    if (!parseFormat(fromUnits(fmt, units), f)) {
        std::memset(parsed, 0, NUV_LNXFMT_SIZE);
        return 1;
    }
    // Set after parsing, because parseFormat clears the whole struct first.
    f->wide = 1;
    return 0;
}

// Formats the number (operand form as the number routines) by the parsed
// format into buf, with the decimal, group and currency characters of the
// language handle lang.  Returns the bytes written ('#' to the format's
// width when the value does not fit), or 0 for a missing argument or a
// parsed form that is not usable.
sword lnxnft(const ub1* number, ub4 len, const ub1* parsed, ntext* buf, void* lang) {
    if (!number || !parsed || !buf) return 0;
    const auto* f = reinterpret_cast<const ParsedFormat*>(parsed);
    if (!(f->flags & kUsable)) return 0;
    Value v;
    // The result of decode can be ignored, since a malformed number comes back as positive
    // infinity and is formatted as one.
    num::decode(number, len, v);
    std::string s = formatNumber(v, *f, nls::langOrDefault(lang));
    // The plain, TM and TME texts are not checked against maxLen inside formatNumber; this cap
    // makes maxLen bytes enough for buf. No terminating zero is written.
    if (s.size() > f->maxLen) s = hashes(f->maxLen);
    std::memcpy(buf, s.data(), s.size());
    return static_cast<sword>(s.size());
}

// lnxnft into UTF-16 units; returns the units written.
sword lnxnftu(const ub1* number, ub4 len, const ub1* parsed, ub2* buf, void* cvtctx) {
    if (!number || !parsed || !buf) return 0;
    const auto* f = reinterpret_cast<const ParsedFormat*>(parsed);
    if (!(f->flags & kUsable)) return 0;
    Value v;
    num::decode(number, len, v);
    std::u16string u = utf8ToUtf16(formatNumber(v, *f, nls::langOrDefault(cvtctx)));
    // The limit is applied again after the conversion, now counting UTF-16 units, so buf needs
    // room for maxLen units.
    if (u.size() > f->maxLen) u = std::u16string(f->maxLen, u'#');
    std::memcpy(buf, u.data(), u.size() * 2);
    return static_cast<sword>(u.size());
}

// Reads the narrow text txt by the parsed format into the number (the form
// numlen asks for).  Returns 1 when the text matches, else 0.
sword lnxfcn(const ntext* txt, ub4 len, const ub1* parsed, ub1* number, ub4* numlen, void* lang) {
    if (!parsed || !number || (!txt && len)) return 0;
    Value v;
    if (!parseNumber(narrow(txt, len), *reinterpret_cast<const ParsedFormat*>(parsed),
                     nls::langOrDefault(lang), &v))
        return 0;
    // The number is written only after the whole text has matched; on failure the caller's buffer
    // keeps its contents.
    num::encode(v, number, numlen);
    return 1;
}

// lnxfcn for UTF-16 text of units units.
sword lnxfcnu(const ub2* txt, ub4 units, const ub1* parsed, ub1* number, ub4* numlen, void* lang) {
    if (!parsed || !number || (!txt && units)) return 0;
    Value v;
    // The converted text is a temporary that lives until the call returns. That is long enough,
    // because the digits are copied into v before then.
    if (!parseNumber(fromUnits(txt, units), *reinterpret_cast<const ParsedFormat*>(parsed),
                     nls::langOrDefault(lang), &v))
        return 0;
    num::encode(v, number, numlen);
    return 1;
}

}  // namespace nuv::impl
