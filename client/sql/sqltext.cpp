// sqltext.cpp - reading statement texts: placeholders, statement types and
// the client's SQL extensions.
#include "sql/sqltext.h"
#include "object/collection.h"
#include "object/sql_hooks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace nuv::sql {
namespace {

bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Copies a quoted run or comment starting at i into out (when given) and
// returns the index after it; returns i when s[i] starts none.
std::size_t skipQuoted(std::string_view s, std::size_t i, std::string* out) {
    std::size_t n = s.size(), start = i;
    char c = s[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
        char close = c == '[' ? ']' : c;
        ++i;
        while (i < n) {
            if (s[i] == close) {
                if (close != ']' && i + 1 < n && s[i + 1] == close) { i += 2; continue; }
                ++i;
                break;
            }
            ++i;
        }
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        i += 2;
        while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) ++i;
        i = std::min(n, i + 2);
    } else {
        return i;
    }
    if (out) out->append(s.substr(start, i - start));
    return i;
}

// Words and single punctuation of a text outside quotes and comments, with
// their parenthesis depth.
struct Tok {
    std::size_t b, e;
    int depth;
    bool word;
};

std::vector<Tok> lex(std::string_view s) {
    std::vector<Tok> toks;
    int depth = 0;
    std::size_t i = 0, n = s.size();
    while (i < n) {
        std::size_t j = skipQuoted(s, i, nullptr);
        if (j != i) {
            // Comments separate tokens and are no token themselves, so that
            // a statement is read by its words whatever comments it holds.
            bool comment = s[i] == '-' || s[i] == '/';
            if (!comment) toks.push_back({i, j, depth, false});
            i = j;
            continue;
        }
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (identChar(c) || c == '?') {
            std::size_t b = i++;
            while (i < n && identChar(s[i])) ++i;
            toks.push_back({b, i, depth, true});
            continue;
        }
        if (c == ')') --depth;
        toks.push_back({i, i + 1, depth, false});
        if (c == '(') ++depth;
        ++i;
    }
    return toks;
}

bool isWord(std::string_view s, const Tok& t, const char* w) {
    if (!t.word) return false;
    std::string_view v = s.substr(t.b, t.e - t.b);
    std::size_t n = std::char_traits<char>::length(w);
    if (v.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(v[i])) != w[i]) return false;
    return true;
}

// ?N -> N (0 when the token is not a rewritten placeholder).
ub4 placeholderPos(std::string_view s, const Tok& t) {
    if (!t.word || s[t.b] != '?' || t.e - t.b < 2) return 0;
    ub4 v = 0;
    for (std::size_t i = t.b + 1; i < t.e; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
        if (v > (UINT32_MAX - 9) / 10) return 0;  // no position is that large
        v = v * 10 + static_cast<ub4>(s[i] - '0');
    }
    return v;
}

std::string rewritePlaceholders(std::string_view s, std::vector<std::string>* names) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0, n = s.size();
    while (i < n) {
        std::size_t j = skipQuoted(s, i, &out);
        if (j != i) { i = j; continue; }
        char c = s[i];
        if (c == ':' && i + 1 < n && s[i + 1] != '=' && identChar(s[i + 1]) &&
            (i == 0 || (s[i - 1] != ':' && !identChar(s[i - 1])))) {
            std::size_t b = ++i;
            while (i < n && identChar(s[i])) ++i;
            std::string name = upper(s.substr(b, i - b));
            auto it = std::find(names->begin(), names->end(), name);
            std::size_t pos = static_cast<std::size_t>(it - names->begin()) + 1;
            if (it == names->end()) names->push_back(name);
            out += "?" + std::to_string(pos);
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Strips `INTO ?a, ?b` after a top-level RETURNING; records the targets.
std::string stripReturningInto(const std::string& s, std::vector<ub4>* targets, std::string* error) {
    std::vector<Tok> t = lex(s);
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k].depth != 0 || !isWord(s, t[k], "RETURNING")) continue;
        for (std::size_t m = k + 1; m < t.size(); ++m) {
            if (t[m].depth != 0 || !isWord(s, t[m], "INTO")) continue;
            std::size_t q = m + 1;
            while (q < t.size()) {
                ub4 p = placeholderPos(s, t[q]);
                if (!p) break;
                targets->push_back(p);
                ++q;
                if (q < t.size() && s[t[q].b] == ',') ++q;
                else break;
            }
            if (targets->empty() || q != t.size()) {
                *error = "RETURNING ... INTO needs a list of bind targets at the end of the statement";
                return s;
            }
            return trim(std::string_view(s).substr(0, t[m].b));
        }
        return s;  // RETURNING without INTO: rows come back as a query would
    }
    return s;
}

struct Edit {
    std::size_t b, e;
    std::string text;
};

// A text or raw column with a declared length, VARCHAR2(n) and its kin, gets
// a named check of that length, so that a longer value is refused on insert
// and update (and what a fetch reads is what was stored): bytes of the
// stored text, or characters with VARCHAR2(n CHAR).  The name carries the
// column and the length for the refusal's message ("nuv_len:COLUMN:n").
bool addLengthCheck(const std::string& s, const std::vector<Tok>& t, std::size_t first,
                    std::size_t ty, std::size_t last, std::vector<Edit>* edits) {
    static const char* kSized[] = {"VARCHAR2", "VARCHAR", "NVARCHAR2", "NVARCHAR", "CHAR",
                                   "NCHAR", "CHARACTER", "RAW"};
    bool sized = false;
    for (const char* w : kSized) sized = sized || isWord(s, t[ty], w);
    if (!sized || ty + 2 >= last || s[t[ty + 1].b] != '(' || !t[ty + 2].word) return false;
    std::string n(std::string_view(s).substr(t[ty + 2].b, t[ty + 2].e - t[ty + 2].b));
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    bool chars = ty + 3 < last && isWord(s, t[ty + 3], "CHAR");
    // The column's name, plain and quoted.
    std::string raw(std::string_view(s).substr(t[first].b, t[first].e - t[first].b));
    std::string plain = raw;
    if (!t[first].word && raw.size() >= 2) plain = raw.substr(1, raw.size() - 2);
    std::string quoted = "\"";
    for (char c : plain) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    std::string name = "nuv_len:" + upper(plain) + ":" + n;
    std::string nameQuoted = "\"";
    for (char c : name) nameQuoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    nameQuoted += '"';
    std::string measure = chars ? "length(" + quoted + ")" : "length(CAST(" + quoted + " AS BLOB))";
    std::size_t at = t[last - 1].e;
    edits->push_back({at, at, " CONSTRAINT " + nameQuoted + " CHECK (" + measure + " <= " + n + ")"});
    return true;
}

// The CREATE TABLE / ALTER TABLE ADD column rewrite of column types.
// `NUMBER(p,s)` becomes `NUMBER TEXT(p,s) COLLATE NUVNUM`, which gives the
// column TEXT affinity (values kept exactly as canonical decimal text) and
// numeric ordering; `LONG` becomes `LONG TEXT`, text kept as given.
// Timestamp and interval types, whose precisions sit in the middle of the
// name and whose TO is a keyword of SQLite, become one
// type name with the precisions at the end: `INTERVAL DAY(3) TO SECOND(2)`
// is `INTERVAL DAY TO_SECOND(3,2)`, `TIMESTAMP(6) WITH TIME ZONE` is
// `TIMESTAMP WITH TIME ZONE(6)`.
void rewriteColumnTypes(std::string* sql) {
    const std::string& s = *sql;
    std::vector<Tok> t = lex(s);
    if (t.empty()) return;
    std::vector<Edit> edits;
    auto considerColumn = [&](std::size_t first, std::size_t last) {
        // first: column name token; last: one past the definition.
        if (first >= last || !t[first].word) return;
        static const char* kConstraints[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
        for (const char* w : kConstraints)
            if (isWord(s, t[first], w)) return;
        std::size_t ty = first + 1;
        if (ty >= last) return;
        if (isWord(s, t[ty], "NUMBER") || isWord(s, t[ty], "NUMERIC") || isWord(s, t[ty], "DECIMAL")) {
            std::size_t after = t[ty].e;
            std::size_t m = ty + 1;
            if (m < last && s[t[m].b] == '(') {
                int d = t[m].depth;
                while (m < last && !(s[t[m].b] == ')' && t[m].depth == d)) ++m;
                if (m < last) after = t[m].e;
            }
            edits.push_back({after, after, " COLLATE NUVNUM"});
            edits.push_back({t[ty].e, t[ty].e, " TEXT"});
            return;
        }
        if (isWord(s, t[ty], "LONG")) {
            // `LONG` alone would have NUMERIC affinity, which turns a text
            // that looks like a number (" 9", "007", "1e3") into a number;
            // `LONG TEXT` keeps every value as the text it was.  `LONG RAW`
            // holds bytes, which no affinity changes.
            if (ty + 1 < last && isWord(s, t[ty + 1], "RAW")) return;
            edits.push_back({t[ty].e, t[ty].e, " TEXT"});
            return;
        }
        if (addLengthCheck(s, t, first, ty, last, &edits)) return;
        if (!isWord(s, t[ty], "TIMESTAMP") && !isWord(s, t[ty], "INTERVAL")) return;
        static const char* kStops[] = {"NOT", "NULL", "PRIMARY", "DEFAULT", "CONSTRAINT", "UNIQUE", "CHECK",
                                       "REFERENCES", "COLLATE", "GENERATED", "AS"};
        std::vector<std::string> words, precisions;
        std::size_t m = ty, end = t[ty].e;
        for (; m < last; ++m) {
            const Tok& k = t[m];
            if (k.word) {
                bool stop = false;
                for (const char* w : kStops) stop = stop || isWord(s, k, w);
                if (stop) break;
                std::string w = upper(std::string_view(s).substr(k.b, k.e - k.b));
                words.push_back(w == "TO" ? "TO_" : w);
                end = k.e;
            } else if (s[k.b] == '(') {
                std::size_t q = m + 1;
                for (; q < last && s[t[q].b] != ')'; ++q)
                    if (t[q].word) precisions.push_back(std::string(std::string_view(s).substr(t[q].b, t[q].e - t[q].b)));
                m = q;
                if (q < last) end = t[q].e;
            } else {
                break;
            }
        }
        std::string text;
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (w && !(words[w - 1] == "TO_")) text += ' ';
            text += words[w];
        }
        if (!precisions.empty()) {
            text += '(';
            for (std::size_t p2 = 0; p2 < precisions.size(); ++p2) text += (p2 ? "," : "") + precisions[p2];
            text += ')';
        }
        edits.push_back({t[ty].b, end, text});
    };
    if (isWord(s, t[0], "CREATE")) {
        std::size_t k = 1;
        while (k < t.size() && (isWord(s, t[k], "TEMP") || isWord(s, t[k], "TEMPORARY"))) ++k;
        if (k >= t.size() || !isWord(s, t[k], "TABLE")) return;
        std::size_t open = k;
        while (open < t.size() && !(t[open].depth == 0 && s[t[open].b] == '(')) {
            if (isWord(s, t[open], "AS")) return;
            ++open;
        }
        if (open >= t.size()) return;
        std::size_t start = open + 1;
        for (std::size_t m = start; m < t.size(); ++m) {
            bool endItem = (t[m].depth == 1 && s[t[m].b] == ',') || (t[m].depth == 0 && s[t[m].b] == ')');
            if (!endItem) continue;
            considerColumn(start, m);
            start = m + 1;
            if (s[t[m].b] == ')') break;
        }
    } else if (isWord(s, t[0], "ALTER")) {
        std::size_t k = 1;
        while (k < t.size() && !isWord(s, t[k], "ADD")) ++k;
        if (k >= t.size()) return;
        ++k;
        if (k < t.size() && isWord(s, t[k], "COLUMN")) ++k;
        considerColumn(k, t.size());
    }
    // Edit from the end backwards so earlier offsets stay valid.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.b > y.b; });
    for (const Edit& e : edits) sql->replace(e.b, e.e - e.b, e.text);
}

// A query of the form SELECT <list> FROM <table> [[AS] alias] [WHERE ...]
// [ORDER BY ...] [LIMIT ...] gets `, <table or alias>.rowid` at the end of
// its select list, so that every row delivered knows its row id.  Other
// forms (DISTINCT, joins, grouping, aggregates, compound queries,
// subqueries in FROM) are left alone.
std::string hiddenRowidText(const std::string& s) {
    std::vector<Tok> t = lex(s);
    if (t.size() < 4 || !isWord(s, t[0], "SELECT")) return {};
    if (isWord(s, t[1], "DISTINCT") || isWord(s, t[1], "ALL")) return {};
    static const char* kAggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "TOTAL", "GROUP_CONCAT", "STRING_AGG"};
    std::size_t from = 0;
    for (std::size_t k = 1; k < t.size(); ++k) {
        if (t[k].depth != 0) continue;
        if (isWord(s, t[k], "FROM")) { from = k; break; }
        for (const char* a : kAggregates)
            if (isWord(s, t[k], a) && k + 1 < t.size() && s[t[k + 1].b] == '(') return {};
    }
    if (from == 0 || from + 1 >= t.size() || !t[from + 1].word) return {};
    std::size_t k = from + 1;
    std::string qualifier = s.substr(t[k].b, t[k].e - t[k].b);
    ++k;
    if (k + 1 < t.size() && s[t[k].b] == '.' && t[k + 1].word) {  // schema.table
        qualifier = s.substr(t[from + 1].b, t[k + 1].e - t[from + 1].b);
        k += 2;
    }
    static const char* kAllowed[] = {"WHERE", "ORDER", "LIMIT"};
    auto allowedAt = [&](std::size_t i) {
        for (const char* w : kAllowed)
            if (isWord(s, t[i], w)) return true;
        return false;
    };
    if (k < t.size() && !allowedAt(k)) {
        // An alias: [AS] name.
        if (isWord(s, t[k], "AS")) ++k;
        if (k >= t.size() || !t[k].word || allowedAt(k)) return {};
        static const char* kNotAlias[] = {"JOIN", "NATURAL", "LEFT", "RIGHT", "INNER", "CROSS", "FULL",
                                          "GROUP", "HAVING", "UNION", "INTERSECT", "EXCEPT", "WINDOW",
                                          "INDEXED", "NOT", "ON", "USING"};
        for (const char* w : kNotAlias)
            if (isWord(s, t[k], w)) return {};
        qualifier = s.substr(t[k].b, t[k].e - t[k].b);
        ++k;
    }
    for (std::size_t i = k; i < t.size(); ++i) {
        if (t[i].depth != 0) continue;
        static const char* kStop[] = {"GROUP", "HAVING", "UNION", "INTERSECT", "EXCEPT", "WINDOW", "JOIN"};
        for (const char* w : kStop)
            if (isWord(s, t[i], w)) return {};
        if (s[t[i].b] == ',') return {};
    }
    if (k < t.size() && !allowedAt(k)) return {};
    // ORDER BY 2 counts the select list: a hidden column would be counted.
    for (std::size_t i = k; i + 1 < t.size(); ++i) {
        if (t[i].depth != 0 || !std::isdigit(static_cast<unsigned char>(s[t[i + 1].b]))) continue;
        if (isWord(s, t[i], "BY") || s[t[i].b] == ',') return {};
    }
    std::string out = s;
    out.insert(t[from].b, ", " + qualifier + ".rowid ");
    return out;
}

ub2 typeOfFirstWord(const std::string& w) {
    if (w == "SELECT" || w == "WITH" || w == "VALUES" || w == "EXPLAIN") return NUV_STMT_SELECT;
    if (w == "UPDATE") return NUV_STMT_UPDATE;
    if (w == "DELETE") return NUV_STMT_DELETE;
    if (w == "INSERT" || w == "REPLACE") return NUV_STMT_INSERT;
    if (w == "CREATE") return NUV_STMT_CREATE;
    if (w == "DROP") return NUV_STMT_DROP;
    if (w == "ALTER") return NUV_STMT_ALTER;
    if (w == "BEGIN" || w == "DECLARE" || w == "CALL" || w == "OPEN") return NUV_STMT_BLOCK;
    return NUV_STMT_OTHER;
}

// True for ALTER TABLE ... RENAME TO a name of the client's own tables
// (nuv_...): the renamed table would stand in for one the client has not
// made yet, with rows the application chose.
bool renamesToInternalName(std::string_view s, const std::vector<Tok>& t) {
    if (t.empty() || !isWord(s, t[0], "ALTER")) return false;
    for (std::size_t k = 1; k + 2 < t.size(); ++k) {
        if (!isWord(s, t[k], "RENAME") || !isWord(s, t[k + 1], "TO")) continue;
        std::string_view name = s.substr(t[k + 2].b, t[k + 2].e - t[k + 2].b);
        if (!t[k + 2].word && name.size() >= 2) name = name.substr(1, name.size() - 2);
        std::string head = upper(name.substr(0, 4));
        return head == "NUV_" && upper(name) != "NUV_UNNEST";
    }
    return false;
}

bool parseStep(const std::string& text, Step* step, std::string* error) {
    std::vector<Tok> t = lex(text);
    if (t.empty()) return false;
    if (renamesToInternalName(text, t)) {
        *error = "a table cannot be renamed to a name of the client's own tables (nuv_...)";
        return false;
    }
    ub4 p = placeholderPos(text, t[0]);
    if (p && t.size() >= 3 && text[t[1].b] == ':' && text[t[2].b] == '=' && t[2].b == t[1].e) {
        step->kind = Step::Assign;
        step->target = p;
        step->sql = nuv::obj::rewriteTableCalls("SELECT " + trim(std::string_view(text).substr(t[2].e)));
        return true;
    }
    if (isWord(text, t[0], "OPEN")) {
        if (t.size() < 4 || !placeholderPos(text, t[1]) || !isWord(text, t[2], "FOR")) {
            *error = "OPEN needs a cursor bind and FOR: OPEN :c FOR SELECT ...";
            return false;
        }
        step->kind = Step::Open;
        step->target = placeholderPos(text, t[1]);
        step->sql = nuv::obj::rewriteTableCalls(trim(std::string_view(text).substr(t[3].b)));
        return true;
    }
    step->kind = Step::Plain;
    step->sql = nuv::obj::rewriteTableCalls(stripReturningInto(text, &step->returningInto, error));
    return error->empty();
}

// The kind of the statement a WITH clause leads to: its first top-level
// SELECT, VALUES, INSERT, REPLACE, UPDATE or DELETE.
ub2 typeAfterWith(const std::string& s, const std::vector<Tok>& t) {
    static const char* kMain[] = {"SELECT", "VALUES", "INSERT", "REPLACE", "UPDATE", "DELETE"};
    for (std::size_t k = 1; k < t.size(); ++k) {
        if (t[k].depth != 0) continue;
        for (const char* w : kMain)
            if (isWord(s, t[k], w)) return typeOfFirstWord(w);
    }
    return NUV_STMT_SELECT;
}

// A top-level RETURNING clause (with or without INTO).
bool hasReturning(const std::string& s, const std::vector<Tok>& t) {
    for (const Tok& k : t)
        if (k.depth == 0 && isWord(s, k, "RETURNING")) return true;
    return false;
}

// Drops trailing semicolons and comments: SQLite takes one statement, and
// what follows its last word is no second one.
void dropTail(std::string* s) {
    std::vector<Tok> t = lex(*s);
    std::size_t n = t.size();
    while (n > 0 && (*s)[t[n - 1].b] == ';' && !t[n - 1].word && t[n - 1].e == t[n - 1].b + 1) --n;
    s->resize(n == 0 ? 0 : t[n - 1].e);
}

}  // namespace

ParsedSql parseSql(std::string_view text) {
    ParsedSql r;
    std::string s = trim(rewritePlaceholders(text, &r.names));
    std::vector<Tok> t = lex(s);
    r.out.assign(r.names.size(), false);
    if (t.empty()) {
        r.error = "the statement text is empty";
        return r;
    }
    std::string first = upper(std::string_view(s).substr(t[0].b, t[0].e - t[0].b));
    r.type = typeOfFirstWord(first);
    if (first == "WITH") r.type = typeAfterWith(s, t);
    if (first == "PRAGMA" && pragmaGivesRows(s)) r.type = NUV_STMT_SELECT;
    // Savepoints are the application's own, inside the session's
    // transaction; VACUUM runs outside any transaction.
    if (first == "SAVEPOINT" || first == "RELEASE" ||
        (first == "ROLLBACK" && std::any_of(t.begin(), t.end(), [&](const Tok& k) { return isWord(s, k, "TO"); })))
        r.savepoint = true;
    if (first == "VACUUM") r.outsideTransaction = true;
    if ((r.type == NUV_STMT_CREATE || r.type == NUV_STMT_DROP) && nuv::obj::isCatalogueStatement(s)) {
        while (!s.empty() && (s.back() == ';' || std::isspace(static_cast<unsigned char>(s.back())))) s.pop_back();
        Step st;
        st.kind = Step::Catalogue;
        st.sql = s;
        r.steps.push_back(std::move(st));
        return r;
    }
    bool txnBegin = first == "BEGIN" &&
                    (t.size() == 1 || isWord(s, t[1], "TRANSACTION") || isWord(s, t[1], "DEFERRED") ||
                     isWord(s, t[1], "IMMEDIATE") || isWord(s, t[1], "EXCLUSIVE") || s[t[1].b] == ';');
    if (txnBegin) r.txn = 1;
    if (first == "COMMIT" || (first == "END" && (t.size() == 1 || isWord(s, t[1], "TRANSACTION") || s[t[1].b] == ';')))
        r.txn = 2;
    if (first == "ROLLBACK") {
        bool to = false;
        for (const Tok& k : t) to = to || isWord(s, k, "TO");
        if (!to) r.txn = 3;
    }
    if ((first == "BEGIN" || first == "DECLARE") && !txnBegin) {
        r.block = true;
        // BEGIN <elements separated by ;> END [;]
        std::size_t endTok = t.size();
        while (endTok > 0 && !isWord(s, t[endTok - 1], "END")) --endTok;
        std::size_t beginTok = 0;
        while (beginTok < t.size() && !isWord(s, t[beginTok], "BEGIN")) ++beginTok;
        if (endTok == 0 || beginTok >= endTok - 1 + 1) {
            r.error = "a block needs BEGIN ... END;";
            return r;
        }
        std::size_t bodyB = t[beginTok].e, bodyE = t[endTok - 1].b;
        std::size_t start = bodyB;
        for (std::size_t k = beginTok + 1; k < endTok - 1 + 1; ++k) {
            if (k == endTok - 1 || (t[k].depth == 0 && s[t[k].b] == ';')) {
                std::size_t stop = k == endTok - 1 ? bodyE : t[k].b;
                std::string el = trim(std::string_view(s).substr(start, stop - start));
                start = t[k].e;
                if (el.empty() || upper(el) == "NULL") continue;
                Step st;
                if (!parseStep(el, &st, &r.error)) {
                    if (r.error.empty()) r.error = "unreadable block element: " + el;
                    return r;
                }
                r.steps.push_back(std::move(st));
            }
        }
    } else {
        // A plain statement: trailing semicolons and comments are dropped.
        dropTail(&s);
        if (r.type == NUV_STMT_SELECT) {
            std::vector<Tok> q = lex(s);
            for (std::size_t k = 0; k + 1 < q.size(); ++k) {
                if (q[k].depth == 0 && isWord(s, q[k], "FOR") && isWord(s, q[k + 1], "UPDATE")) {
                    r.forUpdate = true;
                    s = trim(std::string_view(s).substr(0, q[k].b));
                    break;
                }
            }
        }
        if (r.type == NUV_STMT_CREATE || r.type == NUV_STMT_ALTER) rewriteColumnTypes(&s);
        Step st;
        if (!parseStep(s, &st, &r.error)) {
            if (r.error.empty()) r.error = "the statement text is empty";
            return r;
        }
        // A change whose RETURNING rows are not written into binds gives
        // them back as a query does.
        if ((r.type == NUV_STMT_INSERT || r.type == NUV_STMT_UPDATE || r.type == NUV_STMT_DELETE) &&
            st.kind == Step::Plain && st.returningInto.empty() && hasReturning(st.sql, lex(st.sql)))
            r.type = NUV_STMT_SELECT;
        if (r.type == NUV_STMT_SELECT) {
            st.sql = nuv::obj::rewriteRefCalls(st.sql);
            st.withRowid = hiddenRowidText(st.sql);
        }
        r.steps.push_back(std::move(st));
    }
    // Every target that an execution writes to is one of the statement's
    // own positions: a ?N past them names no bind.
    auto refuseTarget = [&](ub4 p) {
        if (p >= 1 && p <= r.out.size()) {
            r.out[p - 1] = true;
            return false;
        }
        r.error = "the target ?" + std::to_string(p) + " is not a placeholder of the statement (it has " +
                  std::to_string(r.out.size()) + ")";
        return true;
    };
    for (const Step& st : r.steps) {
        if (st.kind != Step::Plain && st.kind != Step::Catalogue && refuseTarget(st.target)) return r;
        for (ub4 p : st.returningInto)
            if (refuseTarget(p)) return r;
    }
    return r;
}

std::string describedTypeName(std::string_view decl) {
    std::string u = upper(decl);
    std::size_t paren = u.find('(');
    std::string base = trim(paren == std::string::npos ? u : u.substr(0, paren));
    if (base.size() > 5 && base.compare(base.size() - 5, 5, " TEXT") == 0) {
        std::string b2 = trim(base.substr(0, base.size() - 5));
        if (b2 == "NUMBER" || b2 == "NUMERIC" || b2 == "DECIMAL" || b2 == "LONG") base = b2;
    }
    return base;
}

}  // namespace nuv::sql
