// format.cpp - tokenising, formatting and parsing of date format models.
#include "datetime/format.h"

#include "datetime/zones.h"
#include "engine/errors.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace nuv::dt {
namespace {

// Splits a date format model into tokens, then walks them either to write a moment as text or to
// read text into a moment. Checking, formatting and parsing share one tokeniser, so they accept
// the same elements, and a new element needs a case in both walks. Formatting appends to the
// output token by token. Parsing moves one cursor through the text and sets aside the 12-hour
// value, the day of the year and the numeric zone offset until the walk ends, because they depend
// on elements that may come in any order. The complete set of fields is checked last.
enum class El {
    Literal, Fill, Year4, Year2, Month2, MonthAbbr, MonthName, Day2, DayOfYear, DayAbbr,
    DayName, Hour, Hour12, Hour24, Minute, Second, Fraction, Meridian, TzHour, TzMinute,
    TzRegion
};

// The tokeniser fills letterCase for each word it finds in its table, but only month names, day
// names and the meridian read it.
struct Token {
    El el;
    int arg = 0;          // Fraction: digits (0 = the caller's precision)
    int letterCase = 0;   // names: 0 lower, 1 capitalised, 2 upper
    std::string text;     // Literal
};

// Lower case is required, since startsNoCase folds only the text it is given. The index plus one
// is the month number, and the first three letters serve as the abbreviation.
constexpr const char* kMonths[] = {"january", "february", "march",     "april",
                                   "may",     "june",     "july",      "august",
                                   "september", "october", "november", "december"};
// The order is tied to the number weekday() returns, which indexes this table directly, and to
// weekdayFromName, where 0 is Sunday.
constexpr const char* kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                 "thursday", "friday", "saturday"};

// The cast matters because std::tolower is undefined for a negative char, such as a byte of a
// UTF-8 sequence where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The word must already be lower case, and at must not exceed s.size(): the subtraction is
// unsigned and would wrap to a huge length.
bool startsNoCase(std::string_view s, std::size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(s[at + i]) != word[i]) return false;
    return true;
}

// The index of the name among names[0..count) that s spells at i, every
// full name tried before the three-letter abbreviations; i moves past it.
// -1 when none matches.
int matchName(std::string_view s, std::size_t& i, const char* const* names, int count) {
    // Full names go first so that "march" is consumed whole. Taking "mar" first would leave "ch"
    // behind to fail against the next token.
    for (int n = 0; n < count; ++n) {
        if (startsNoCase(s, i, names[n])) {
            i += std::string_view(names[n]).size();
            return n;
        }
    }
    for (int n = 0; n < count; ++n) {
        if (startsNoCase(s, i, std::string_view(names[n]).substr(0, 3))) {
            i += 3;
            return n;
        }
    }
    return -1;
}

// Judges by the first two letters of the element: "MONTH" gives 2, "Month" gives 1, and "month" or
// "mONTH" gives 0. The position must lie inside s.
int caseOf(std::string_view s, std::size_t at) {
    bool u0 = std::isupper(static_cast<unsigned char>(s[at])) != 0;
    bool u1 = at + 1 < s.size() && std::isupper(static_cast<unsigned char>(s[at + 1])) != 0;
    return u0 ? (u1 ? 2 : 1) : 0;
}

// Appends to out and returns false at the first piece it does not know, leaving the tokens found
// so far in out. An empty model is valid and yields no tokens.
bool tokenize(std::string_view f, std::vector<Token>& out) {
    struct Word {
        std::string_view w;
        El el;
    };
    // Longest first where one element begins another.
    static constexpr Word kWords[] = {
        {"month", El::MonthName}, {"mon", El::MonthAbbr}, {"mm", El::Month2},
        {"mi", El::Minute},       {"yyyy", El::Year4},    {"yy", El::Year2},
        {"ddd", El::DayOfYear},   {"dd", El::Day2},       {"day", El::DayName},
        {"dy", El::DayAbbr},      {"hh24", El::Hour24},   {"hh12", El::Hour12},
        {"hh", El::Hour},         {"ss", El::Second},     {"am", El::Meridian},
        {"pm", El::Meridian},     {"tzh", El::TzHour},    {"tzm", El::TzMinute},
        {"tzr", El::TzRegion},    {"fm", El::Fill},
    };
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {
            // A quoted literal runs to the next quote and cannot contain one itself. Without a
            // closing quote the model is invalid, while "" yields an empty literal.
            std::size_t j = f.find('"', i + 1);
            if (j == std::string_view::npos) return false;
            out.push_back({El::Literal, 0, 0, std::string(f.substr(i + 1, j - i - 1))});
            i = j + 1;
            continue;
        }
        if (c == '-' || c == '/' || c == ':' || c == '.' || c == ',' || c == ';' || c == ' ') {
            out.push_back({El::Literal, 0, 0, std::string(1, c)});
            ++i;
            continue;
        }
        // Handled apart from the table because a digit count may follow: "ff3" gives 3 digits and
        // a bare "ff" gives 0. In "ff0" the zero is not taken as a count, so it is met as an
        // unknown character and the model fails.
        if (startsNoCase(f, i, "ff")) {
            int digits = 0;
            std::size_t len = 2;
            if (i + 2 < f.size() && f[i + 2] >= '1' && f[i + 2] <= '9') {
                digits = f[i + 2] - '0';
                len = 3;
            }
            out.push_back({El::Fraction, digits, 0, {}});
            i += len;
            continue;
        }
        bool found = false;
        // The first match wins, so the table order decides: "dddd" becomes "ddd" plus a lone "d",
        // which matches nothing and makes the model invalid.
        for (const Word& w : kWords) {
            if (startsNoCase(f, i, w.w)) {
                out.push_back({w.el, 0, caseOf(f, i), {}});
                i += w.w.size();
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool needsZone(El e) { return e == El::TzHour || e == El::TzMinute || e == El::TzRegion; }

// Only raises letters, so the name must come in lower case for 0 and 1 to come out right.
std::string cased(std::string_view name, int letterCase) {
    std::string s(name);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (letterCase == 2 || (letterCase == 1 && i == 0))
            s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

// A month or day name in a token's letter case: its first three letters, or
// the whole name, padded to nine letters when fill is on.
void appendName(std::string& out, std::string_view name, bool abbreviated, int letterCase,
                bool fill) {
    if (abbreviated) {
        out += cased(name.substr(0, 3), letterCase);
        return;
    }
    std::string n = cased(name, letterCase);
    // "september" and "wednesday" are the longest names at nine letters, so the resize pads but
    // does not cut.
    if (fill) n.resize(9, ' ');
    out += n;
}

// The width is a minimum, not a limit: 7 at width 2 gives "07", or "7" with fill off, and a longer
// number is written whole. Callers pass magnitudes and write any sign themselves.
void number(std::string& out, long v, int width, bool fill) {
    char buf[32];
    if (fill) std::snprintf(buf, sizeof buf, "%0*ld", width, v);
    else std::snprintf(buf, sizeof buf, "%ld", v);
    out += buf;
}

// Scans the complete list because the meridian usually follows the hour it affects, so "hh" cannot
// be understood from the tokens before it.
bool hasMeridian(const std::vector<Token>& t) {
    for (const Token& k : t)
        if (k.el == El::Meridian) return true;
    return false;
}

}  // namespace

sb4 checkFormat(std::string_view fmt, bool withZone) {
    std::vector<Token> t;
    if (!tokenize(fmt, t)) return NUV_ERR_FORMAT_INVALID;
    if (!withZone)
        for (const Token& k : t)
            if (needsZone(k.el)) return NUV_ERR_FORMAT_INVALID;
    return 0;
}

// The moment's month must be 1 to 12, as it indexes the name table. An invalid model leaves out
// untouched, but a zone element on a moment without a zone returns after part of the text has been
// written.
sb4 formatMoment(const Moment& m, std::string_view fmt, unsigned fsprec, std::string& out) {
    std::vector<Token> toks;
    if (!tokenize(fmt, toks)) return NUV_ERR_FORMAT_INVALID;
    const bool twelve = hasMeridian(toks);
    const std::int64_t days = daysFromCivil(m.year, m.month, m.day);
    bool fill = true;   // "fm" switches padding off, and on again
    out.clear();
    for (const Token& k : toks) {
        switch (k.el) {
        case El::Literal: out += k.text; break;
        case El::Fill: fill = !fill; break;
        case El::Year4:
            // The sign is written apart so that the zero padding covers the digits alone: year -44
            // gives "-0044".
            if (m.year < 0) out += '-';
            number(out, m.year < 0 ? -m.year : m.year, 4, fill);
            break;
        case El::Year2: number(out, (m.year < 0 ? -m.year : m.year) % 100, 2, fill); break;
        case El::Month2: number(out, m.month, 2, fill); break;
        case El::MonthAbbr:
        case El::MonthName:
            appendName(out, kMonths[m.month - 1], k.el == El::MonthAbbr, k.letterCase, fill);
            break;
        case El::Day2: number(out, m.day, 2, fill); break;
        case El::DayOfYear: number(out, dayOfYear(m.year, m.month, m.day), 3, fill); break;
        case El::DayAbbr:
        case El::DayName:
            appendName(out, kDays[weekday(days)], k.el == El::DayAbbr, k.letterCase, fill);
            break;
        case El::Hour:
        case El::Hour12:
        case El::Hour24: {
            unsigned h = m.hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1. A bare "hh" follows this rule
            // only when the model has a meridian.
            if (k.el == El::Hour12 || (k.el == El::Hour && twelve)) h = h % 12 == 0 ? 12 : h % 12;
            number(out, h, 2, fill);
            break;
        }
        case El::Minute: number(out, m.minute, 2, fill); break;
        case El::Second: number(out, m.second, 2, fill); break;
        case El::Fraction: {
            // An explicit count in the model wins over fsprec, and 6 applies when both are 0. The
            // cap at 9 keeps the append within the nine digits printed below.
            unsigned digits = k.arg ? static_cast<unsigned>(k.arg) : (fsprec ? fsprec : 6);
            if (digits > 9) digits = 9;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%09u", m.nanos);
            // Digits are cut, not rounded: 129999999 nanoseconds with "ff2" gives "12". Fill has
            // no effect here, so trailing zeros stay.
            out.append(buf, digits);
            break;
        }
        case El::Meridian: out += cased(m.hour < 12 ? "am" : "pm", k.letterCase); break;
        case El::TzHour:
        case El::TzMinute:
        case El::TzRegion: {
            if (!m.hasZone) return NUV_ERR_FORMAT_INVALID;
            // Hour and minute are split from the magnitude, and only the hour element writes the
            // sign: -90 minutes gives "-01" and "30".
            int a = m.zoneMinutes < 0 ? -m.zoneMinutes : m.zoneMinutes;
            if (k.el == El::TzHour) {
                out += m.zoneMinutes < 0 ? '-' : '+';
                number(out, a / 60, 2, fill);
            } else if (k.el == El::TzMinute) {
                number(out, a % 60, 2, fill);
            } else {
                out += m.region ? regionName(m.region) : offsetText(m.zoneMinutes);
            }
            break;
        }
        }
    }
    return 0;
}

// Resets m once the model is known to be valid, then fills it as it goes, so after an error m may
// hold a mix of parsed and default fields.
sb4 parseMoment(std::string_view s, std::string_view fmt, bool withZone, Moment& m) {
    std::vector<Token> toks;
    if (!tokenize(fmt, toks)) return NUV_ERR_FORMAT_INVALID;
    const bool twelve = hasMeridian(toks);
    {
        // The default year and month are taken in UTC, so near a month's end they can differ from
        // the local calendar.
        std::time_t now = std::time(nullptr);
        std::tm tmv{};
        gmtime_r(&now, &tmv);
        m = Moment{};
        m.year = tmv.tm_year + 1900;
        m.month = static_cast<unsigned>(tmv.tm_mon + 1);
    }
    std::size_t i = 0;
    int pm = -1;             // -1 not given, 0 am, 1 pm
    int hour12 = -1;
    int doy = -1;
    int tzSign = 1, tzHour = 0, tzMinute = 0;
    bool tzNumeric = false;
    // Reads at most maxw digits and needs at least one. The limit lets fields stand without
    // separators: "20240131" splits under "yyyymmdd" into 2024, 01 and 31.
    auto digits = [&](int maxw, long& v) {
        std::size_t s0 = i;
        v = 0;
        while (i < s.size() && i - s0 < static_cast<std::size_t>(maxw) &&
               std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        return i > s0;
    };
    bool fill = true;
    // Full names are padded to nine letters unless "fm" is on.
    auto skipPad = [&] {
        while (i < s.size() && s[i] == ' ') ++i;
    };
    // Walks by index because a literal has to look at the token after it.
    for (std::size_t t = 0; t < toks.size(); ++t) {
        const Token& k = toks[t];
        if (k.el == El::Fill) {
            fill = !fill;
            continue;
        }
        if (k.el == El::Literal) {
            // A blank in the model matches any number of blanks, including none.
            if (k.text == " ") {
                while (i < s.size() && s[i] == ' ') ++i;
                continue;
            }
            // Separators left over after the text has ended are not a mismatch. "2024-05-01"
            // therefore fits the default date format, and the time stays at midnight.
            if (i >= s.size()) continue;
            // A separator before the zone hour may be replaced by its sign.
            if (t + 1 < toks.size() && toks[t + 1].el == El::TzHour && (s[i] == '+' || s[i] == '-') &&
                k.text.size() == 1)
                continue;
            if (s.compare(i, k.text.size(), k.text) != 0) {
                // Letters in a literal match without regard to case.
                if (!startsNoCase(s, i, [&] {
                        // The literal is lowered first because startsNoCase folds only the text
                        // side.
                        std::string l;
                        for (char c : k.text) l += lower(c);
                        return l;
                    }()))
                    return kDateFormatMismatch;
            }
            i += k.text.size();
            continue;
        }
        if (i >= s.size()) break;   // the rest of the fields keep their defaults
        long v = 0;
        switch (k.el) {
        case El::Year4: {
            bool neg = false;
            if (s[i] == '-' || s[i] == '+') neg = s[i++] == '-';
            if (!digits(4, v)) return kDateFormatMismatch;
            m.year = static_cast<int>(neg ? -v : v);
            // There is no year 0 between -1 and 1, so it is refused as soon as it is read.
            if (m.year == 0) return NUV_ERR_BAD_YEAR;
            break;
        }
        case El::Year2:
            if (!digits(2, v)) return kDateFormatMismatch;
            // Two digits fall in 2000 to 2099: "99" is 2099, not 1999.
            m.year = 2000 + static_cast<int>(v);
            break;
        case El::Month2:
            if (!digits(2, v)) return kDateFormatMismatch;
            m.month = static_cast<unsigned>(v);
            break;
        case El::MonthAbbr:
        case El::MonthName: {
            const int found = matchName(s, i, kMonths, 12);
            if (found < 0) return kDateFormatMismatch;
            m.month = static_cast<unsigned>(found + 1);
            if (k.el == El::MonthName && fill) skipPad();
            break;
        }
        case El::Day2:
            if (!digits(2, v)) return kDateFormatMismatch;
            m.day = static_cast<unsigned>(v);
            break;
        case El::DayOfYear:
            if (!digits(3, v)) return kDateFormatMismatch;
            doy = static_cast<int>(v);
            break;
        case El::DayAbbr:
        case El::DayName: {
            // The day name must be a real one, but it is not compared with the date and sets no
            // field.
            if (matchName(s, i, kDays, 7) < 0) return kDateFormatMismatch;
            if (k.el == El::DayName && fill) skipPad();
            break;
        }
        case El::Hour:
        case El::Hour12:
        case El::Hour24:
            if (!digits(2, v)) return kDateFormatMismatch;
            if (k.el == El::Hour12 || (k.el == El::Hour && twelve)) {
                // The range is tested before the conversion after the loop, whose remainder by 12
                // would turn 13 into a valid 1.
                if (v < 1 || v > 12) return NUV_ERR_BAD_HOUR;
                hour12 = static_cast<int>(v);
            } else {
                m.hour = static_cast<unsigned>(v);
            }
            break;
        case El::Minute:
            if (!digits(2, v)) return kDateFormatMismatch;
            m.minute = static_cast<unsigned>(v);
            break;
        case El::Second:
            if (!digits(2, v)) return kDateFormatMismatch;
            m.second = static_cast<unsigned>(v);
            break;
        case El::Fraction: {
            std::size_t s0 = i;
            if (!digits(k.arg ? k.arg : 9, v)) return kDateFormatMismatch;
            // Scales by the number of digits read, leading zeros included: "25" becomes 250000000
            // and "05" becomes 50000000.
            for (std::size_t n = i - s0; n < 9; ++n) v *= 10;
            m.nanos = static_cast<ub4>(v);
            break;
        }
        case El::Meridian:
            // Either spelling is accepted, whichever of "am" and "pm" the model names.
            if (startsNoCase(s, i, "am") || startsNoCase(s, i, "pm")) {
                pm = lower(s[i]) == 'p';
                i += 2;
            } else if (startsNoCase(s, i, "a.m.") || startsNoCase(s, i, "p.m.")) {
                pm = lower(s[i]) == 'p';
                i += 4;
            } else {
                return kDateFormatMismatch;
            }
            break;
        case El::TzHour:
            if (!withZone) return NUV_ERR_FORMAT_INVALID;
            tzSign = 1;
            if (s[i] == '+' || s[i] == '-') tzSign = s[i++] == '-' ? -1 : 1;
            if (!digits(2, v)) return kDateFormatMismatch;
            tzHour = static_cast<int>(v);
            tzNumeric = true;
            break;
        case El::TzMinute:
            if (!withZone) return NUV_ERR_FORMAT_INVALID;
            if (!digits(2, v)) return kDateFormatMismatch;
            tzMinute = static_cast<int>(v);
            tzNumeric = true;
            break;
        case El::TzRegion: {
            if (!withZone) return NUV_ERR_FORMAT_INVALID;
            // The region name runs to the next blank or the end of the text, so a literal placed
            // right after it, other than a blank, would be read as part of the name.
            std::size_t s0 = i;
            while (i < s.size() && s[i] != ' ') ++i;
            Zone z;
            if (sb4 c = parseZone(s.substr(s0, i - s0), z)) return c;
            m.hasZone = true;
            m.region = z.region;
            m.zoneMinutes = z.minutes;
            break;
        }
        default: break;
        }
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) return kDateFormatMismatch;
    // Done here because the meridian may stand before or after the hour. 12 am becomes 0, 12 pm
    // becomes 12 and 3 pm becomes 15; without a meridian the hour counts as am.
    if (hour12 >= 0) m.hour = static_cast<unsigned>(hour12 % 12 + (pm == 1 ? 12 : 0));
    // A numeric offset replaces a region read from the same text, wherever the two stood. The sign
    // covers the minutes too: "-03:30" gives -210.
    if (tzNumeric) {
        if (!validOffset(tzSign, tzHour, tzMinute)) return NUV_ERR_BAD_TIME_ZONE;
        m.hasZone = true;
        m.region = 0;
        m.zoneMinutes = tzSign * (tzHour * 60 + tzMinute);
    }
    if (doy >= 0) {
        // The year is checked now because the day count below uses it before checkFields has seen
        // it.
        if (m.year < kMinYear || m.year > kMaxYear) return NUV_ERR_BAD_YEAR;
        int len = isLeapAstro(astroYear(m.year)) ? 366 : 365;
        if (doy < 1 || doy > len) return NUV_ERR_BAD_DAY;
        // The day of the year overrides any month and day in the text: day 60 is 29 February in a
        // leap year and 1 March otherwise.
        civilFromDays(daysFromCivil(m.year, 1, 1) + doy - 1, m.year, m.month, m.day);
    }
    // The day limit depends on month and year, so this check has to wait until the fields are
    // final.
    return checkFields(m.year, m.month, m.day, m.hour, m.minute, m.second);
}

// Ignores trailing blanks and, unlike matchName, needs the entire name to match: "mon" and
// "Monday" give 1, while "mond" and an empty name give -1.
int weekdayFromName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (int n = 0; n < 7; ++n) {
        std::string_view full = kDays[n];
        if (name.size() == full.size() && startsNoCase(name, 0, full)) return n;
        if (name.size() == 3 && startsNoCase(name, 0, full.substr(0, 3))) return n;
    }
    return -1;
}

}  // namespace nuv::dt
