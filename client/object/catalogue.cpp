// catalogue.cpp - the type catalogue: its tables, its statements and the
// lookups of types and object tables.
#include "object/catalogue.h"

#include "object/errors.h"
#include "session/session.h"
#include "sql/sqltext.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

namespace nuv::obj {
namespace {

// ---- a small reader of catalogue statements -------------------------------

struct Tok {
    // Quoted is kept apart from Word so that a quoted name is never taken for a keyword:
    // Parser::at and eat compare Word tokens only.
    enum Kind { Word, Quoted, Punct, Number } kind;
    std::string text;      // words upper-cased for comparison; quoted without quotes
    std::string raw;       // as written
    // Byte offsets into the lexed text, e one past the last byte. typeSpec and createObjectTable
    // use them to copy declarations and constraints exactly as written.
    std::size_t b = 0, e = 0;
};

std::string upper(std::string_view s) {
    std::string r(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes from 0x80 up would give where char is signed.
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Splits a statement into tokens, leaving out white space and comments. It fails only on a quoted
// name that is not closed. Single quotes get no special treatment: they come out as Punct tokens,
// with the text between them lexed like any other.
bool lexStatement(std::string_view s, std::vector<Tok>* out, std::string* why) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            std::size_t e = s.find("*/", i + 2);
            // A comment that is never closed runs to the end of the text and is no error.
            i = e == std::string_view::npos ? n : e + 2;
            continue;
        }
        Tok t;
        t.b = i;
        if (c == '"') {
            std::string v;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == '"') {
                    // A doubled quote stands for one quote inside the name: "a""b" yields a"b. The
                    // test must come before the closing case, or the name would end at the first
                    // of the two.
                    if (i + 1 < n && s[i + 1] == '"') { v += '"'; i += 2; continue; }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            if (!closed) {
                *why = "a quoted name is not closed";
                return false;
            }
            t.kind = Tok::Quoted;
            t.text = v;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80)) {
            // Bytes with the high bit set count as letters, so a UTF-8 character in a name is
            // never split between tokens. Digits, $ and # may follow the first character but not
            // start a word.
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$' ||
                             s[i] == '#' || (s[i] & 0x80)))
                ++i;
            t.kind = Tok::Word;
            t.text = upper(s.substr(t.b, i - t.b));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            // Digits only: 12.5 becomes Number, Punct, Number. That is enough here, since
            // declarations are copied from the source text by offset and not put together from
            // tokens.
            t.kind = Tok::Number;
            t.text = std::string(s.substr(t.b, i - t.b));
        } else {
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            ++i;
        }
        t.e = i;
        t.raw = std::string(s.substr(t.b, t.e - t.b));
        out->push_back(std::move(t));
    }
    while (!out->empty() && out->back().kind == Tok::Punct && out->back().text == ";") out->pop_back();
    // Closing semicolons have been removed by now, so Parser::end() is true right after the last
    // real token. A semicolon in the middle stays and is met as unexpected text.
    return true;
}

// A cursor over the tokens. at and punct look without moving and are false past the end; eat and
// eatPunct move only on a match, so they can be tried one after another. src must be the very text
// the tokens were lexed from, and must outlive the parser, which holds only a view of it.
struct Parser {
    std::string_view src;
    std::vector<Tok> t;
    std::size_t k = 0;
    bool at(const char* w) const { return k < t.size() && t[k].kind == Tok::Word && t[k].text == w; }
    bool punct(const char* p) const { return k < t.size() && t[k].kind == Tok::Punct && t[k].text == p; }
    bool eat(const char* w) {
        if (!at(w)) return false;
        ++k;
        return true;
    }
    bool eatPunct(const char* p) {
        if (!punct(p)) return false;
        ++k;
        return true;
    }
    bool end() const { return k >= t.size(); }
    // Unquoted names arrive upper-cased and quoted ones with their letter case kept. An empty
    // quoted name is consumed but still reported as a failure.
    bool name(std::string* out) {
        if (k >= t.size()) return false;
        if (t[k].kind == Tok::Word) *out = t[k].text;
        else if (t[k].kind == Tok::Quoted) *out = t[k].text;
        else return false;
        ++k;
        return !out->empty();
    }
    // [schema .] name
    bool qname(std::string* schema, std::string* nm) {
        // The first name is read before it is known whether it is the schema or the name itself;
        // the dot decides. A failure after the dot leaves the cursor moved, so callers give up
        // instead of trying another reading.
        std::string a;
        if (!name(&a)) return false;
        if (eatPunct(".")) {
            *schema = a;
            return name(nm);
        }
        schema->clear();
        *nm = a;
        return true;
    }
};

// ---- the catalogue tables --------------------------------------------------

std::atomic<ub8> g_generation{1};

// The types loaded so far, for all connections of the process. The key holds the connection
// because type ids are unique only within one database. The mutex guards both the map and its
// generation.
struct CacheState {
    std::mutex mutex;
    // Starts below g_generation, which begins at 1, so the first lookup brings the two into step.
    ub8 generation = 0;
    std::map<std::pair<sqlite3*, ub4>, TypePtr> byId;
};
CacheState& cache() {
    static CacheState c;
    return c;
}

// Makes all cached types stale at once without touching the map; typeById empties it on its next
// lookup. Every change to the catalogue tables has to end with this call.
void bumpGeneration() { g_generation.fetch_add(1); }

// Returns only the result code; callers that report a failure read the text from sqlite3_errmsg.
int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Lookups ask this first, so a database that never had a type is answered with "not found" and
// gets no tables merely by being read.
bool catalogueExists(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type='table' AND name='nuv_types'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        found = true;
    sqlite3_finalize(st);
    return found;
}

// Can be run again at no harm, and is called just before the first write of a statement.
// nuv_type_attrs holds only a type's own attributes, counted from 1; inherited ones are found
// through the super column.
int ensureCatalogue(sqlite3* db) {
    return exec(db,
                "CREATE TABLE IF NOT EXISTS nuv_types(id INTEGER PRIMARY KEY, schema TEXT NOT NULL, "
                "name TEXT NOT NULL, code INTEGER NOT NULL, version INTEGER NOT NULL, final INTEGER NOT NULL, "
                "super INTEGER, coll_kind INTEGER, coll_max INTEGER, elem_tc INTEGER, elem_type INTEGER, "
                "elem_decl TEXT, UNIQUE(schema, name));"
                "CREATE TABLE IF NOT EXISTS nuv_type_attrs(type_id INTEGER NOT NULL, pos INTEGER NOT NULL, "
                "name TEXT NOT NULL, tc INTEGER NOT NULL, attr_type INTEGER, decl TEXT NOT NULL, "
                "PRIMARY KEY(type_id, pos));"
                "CREATE TABLE IF NOT EXISTS nuv_object_tables(id INTEGER PRIMARY KEY, schema TEXT NOT NULL, "
                "name TEXT NOT NULL, type_id INTEGER NOT NULL, UNIQUE(schema, name));");
}

// A prepared statement that finalises itself.
// One statement of the catalogue's own; it reaches the catalogue tables
// also when the lookup runs inside an application statement (a value
// decoded by TABLE(), a subtype check).
struct Query {
    // Declared first on purpose: members are built in order and destroyed in reverse after the
    // destructor's body, so this one is in place before the prepare and until after the finalize.
    nuv::session::ClientAccess access;
    sqlite3_stmt* st = nullptr;
    // The result of the prepare, later of the latest step. After a write, success is SQLITE_DONE,
    // not SQLITE_OK.
    int rc = SQLITE_OK;
    Query(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Query() { sqlite3_finalize(st); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    void text(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed.
        sqlite3_bind_text64(st, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void integer(int i, sb8 v) { sqlite3_bind_int64(st, i, v); }
    std::string col(int i) const {
        // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8
        // form. NULL reads as an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
    }
    // NULL reads as 0, which is how a type without a supertype comes back with super 0.
    sb8 num(int i) const { return sqlite3_column_int64(st, i); }
    // Also runs the writing statements: for those false is the normal outcome, and rc tells
    // success from failure.
    bool row() { return (rc = sqlite3_step(st)) == SQLITE_ROW; }
};

// Builds a TypeInfo from the catalogue, bypassing the cache: first the type's row, then the
// supertype by recursion, then its own attributes. The depth limit ends the recursion if the super
// columns form a circle. A type whose supertype cannot be loaded is not loaded either.
TypePtr loadType(sqlite3* db, ub4 id, int depth) {
    if (depth > 32 || !catalogueExists(db)) return nullptr;
    auto info = std::make_shared<TypeInfo>();
    ub4 super = 0;
    {
        Query q(db,
                "SELECT schema, name, code, version, final, super, coll_kind, coll_max, elem_tc, elem_type, "
                "elem_decl FROM nuv_types WHERE id = ?1");
        if (q.rc != SQLITE_OK) return nullptr;
        q.integer(1, id);
        if (!q.row()) return nullptr;
        info->id = id;
        info->schema = q.col(0);
        info->name = q.col(1);
        info->code = static_cast<ub2>(q.num(2));
        info->version = static_cast<ub4>(q.num(3));
        info->final = q.num(4) != 0;
        super = static_cast<ub4>(q.num(5));
        info->super = super;
        info->collKind = static_cast<ub1>(q.num(6));
        info->collMax = static_cast<ub4>(q.num(7));
        info->elem.tc = static_cast<ub2>(q.num(8));
        info->elem.typeId = static_cast<ub4>(q.num(9));
        info->elem.decl = q.col(10);
        info->elem.name = "COLUMN_VALUE";
    }
    if (super) {
        TypePtr s = loadType(db, super, depth + 1);
        if (!s) return nullptr;
        // The supertype's list already holds what it inherited itself, so one copy brings in the
        // whole chain. Inherited attributes thus come first, an order createType relies on when it
        // stores only the rest.
        info->attrs = s->attrs;
    }
    Query q(db, "SELECT name, tc, attr_type, decl FROM nuv_type_attrs WHERE type_id = ?1 ORDER BY pos");
    if (q.rc != SQLITE_OK) return nullptr;
    q.integer(1, id);
    while (q.row()) {
        Attr a;
        a.name = q.col(0);
        a.tc = static_cast<ub2>(q.num(1));
        a.typeId = static_cast<ub4>(q.num(2));
        a.decl = q.col(3);
        info->attrs.push_back(std::move(a));
    }
    return info;
}

// The two types that have no row in the catalogue. They are made once and shared by all
// connections; for other ids the result is null and typeById goes on to the tables.
TypePtr builtin(ub4 id) {
    static const TypePtr raw = [] {
        auto t = std::make_shared<TypeInfo>();
        t->id = kRawTypeId;
        t->schema = "SYS";
        t->name = "RAW";
        t->code = kTcRaw;
        return TypePtr(t);
    }();
    static const TypePtr any = [] {
        auto t = std::make_shared<TypeInfo>();
        t->id = kAnyDataTypeId;
        t->schema = "SYS";
        t->name = "ANYDATA";
        t->code = kTcAnyData;
        return TypePtr(t);
    }();
    return id == kRawTypeId ? raw : id == kAnyDataTypeId ? any : nullptr;
}

// Compares names exactly, letter case included; typeByName does the retry in upper case. 0 means
// not found, as SQLite numbers the rows of an empty table from 1.
ub4 findTypeId(sqlite3* db, const std::string& schema, const std::string& name) {
    if (!catalogueExists(db)) return 0;
    Query q(db, "SELECT id FROM nuv_types WHERE schema = ?1 AND name = ?2");
    if (q.rc != SQLITE_OK) return 0;
    q.text(1, schema);
    q.text(2, name);
    return q.row() ? static_cast<ub4>(q.num(0)) : 0;
}

// ---- attribute type specifications ----------------------------------------

bool scalarKeyword(const std::string& w, ub2* tc) {
    static const std::map<std::string, ub2> kinds = {
        {"NUMBER", kTcNumber}, {"NUMERIC", kTcNumber}, {"DECIMAL", kTcNumber}, {"DEC", kTcNumber},
        {"INTEGER", kTcNumber}, {"INT", kTcNumber}, {"SMALLINT", kTcNumber}, {"FLOAT", kTcNumber},
        {"BINARY_FLOAT", kTcFloat}, {"BINARY_DOUBLE", kTcDouble}, {"DOUBLE", kTcDouble}, {"REAL", kTcDouble},
        {"VARCHAR2", kTcText}, {"VARCHAR", kTcText}, {"CHAR", kTcText}, {"NCHAR", kTcText},
        {"NVARCHAR2", kTcText}, {"TEXT", kTcText}, {"CHARACTER", kTcText}, {"STRING", kTcText},
        {"RAW", kTcRaw}, {"DATE", kTcDate}, {"TIMESTAMP", kTcTimestamp}, {"CLOB", kTcClob},
        {"NCLOB", kTcClob}, {"BLOB", kTcBlob}, {"BFILE", kTcBfile},
    };
    auto it = kinds.find(w);
    // tc is left as it was, and typeSpec goes on to read the word as the name of a type.
    if (it == kinds.end()) return false;
    *tc = it->second;
    return true;
}

// Reads the type of an attribute or element from tokens [from, to).
bool typeSpec(sqlite3* db, std::string_view defSchema, const Parser& p, std::size_t from, std::size_t to,
              Attr* a, std::string* why) {
    if (from >= to) {
        *why = "an attribute needs a type";
        return false;
    }
    const Tok& first = p.t[from];
    // The declaration is kept as written, so VARCHAR2(20) keeps its length, which tc alone does
    // not carry. For object tables this text becomes the column's type.
    a->decl = std::string(p.src.substr(first.b, p.t[to - 1].e - first.b));
    if (first.kind == Tok::Word && first.text == "INTERVAL") {
        // The kind follows from the closing field: MONTH in YEAR TO MONTH, SECOND in DAY TO
        // SECOND. Finding both words or neither is refused.
        bool ym = false, ds = false;
        for (std::size_t i = from; i < to; ++i) {
            if (p.t[i].kind != Tok::Word) continue;
            ym = ym || p.t[i].text == "MONTH";
            ds = ds || p.t[i].text == "SECOND";
        }
        if (ym == ds) {
            *why = "an interval attribute is YEAR TO MONTH or DAY TO SECOND";
            return false;
        }
        a->tc = ym ? kTcIntervalYM : kTcIntervalDS;
        return true;
    }
    // Only an unquoted word can be a scalar, so a quoted "DATE" falls through to the type lookup.
    if (first.kind == Tok::Word && scalarKeyword(first.text, &a->tc)) {
        if (first.text == "LONG") a->tc = 0;
        return true;
    }
    std::size_t k = from;
    bool ref = first.kind == Tok::Word && first.text == "REF";
    if (ref) ++k;
    // A parser of its own over the remaining tokens makes end() mean the end of this attribute and
    // not of the statement. The offsets stay valid because src is the same text.
    Parser sub{p.src, std::vector<Tok>(p.t.begin() + static_cast<long>(k), p.t.begin() + static_cast<long>(to))};
    std::string schema, name;
    if (!sub.qname(&schema, &name) || !sub.end()) {
        *why = "the type " + a->decl + " is not known";
        return false;
    }
    // The type named must already be in the catalogue, also behind REF.
    TypePtr t = typeByName(db, defSchema, schema, name, why);
    if (!t) return false;
    if (ref && t->code != kTcObject) {
        *why = "REF needs an object type, and " + t->name + " is not one";
        return false;
    }
    a->tc = ref ? ub2{kTcRef} : t->code;
    a->typeId = t->id;
    // The written name gives way to the resolved one, in quotes, so that reading the declaration
    // again finds the same letter case.
    a->decl = ref ? "REF " + quoteIdent(t->name) : quoteIdent(t->name);
    return true;
}

// Attribute list "( name type, ... )" starting at p.k.
bool attrList(sqlite3* db, std::string_view defSchema, Parser& p, std::vector<Attr>* out, std::string* why) {
    if (!p.eatPunct("(")) {
        *why = "the attribute list must be in parentheses";
        return false;
    }
    while (true) {
        Attr a;
        if (!p.name(&a.name)) {
            *why = "an attribute name is missing";
            return false;
        }
        std::size_t from = p.k;
        // Only a comma or parenthesis at depth 0 ends the attribute. In (a NUMBER(10,2), b DATE)
        // the comma in 10,2 is at depth 1 and is passed over; the one after it ends a.
        int depth = 0;
        while (!p.end()) {
            if (p.punct("(")) ++depth;
            else if (p.punct(")")) {
                if (depth == 0) break;
                --depth;
            } else if (p.punct(",") && depth == 0) {
                break;
            }
            ++p.k;
        }
        // The type's tokens run from just after the name up to p.k, which stands on the comma or
        // closing parenthesis. If nothing lies between, typeSpec reports the missing type.
        if (!typeSpec(db, defSchema, p, from, p.k, &a, why)) return false;
        for (const Attr& o : *out)
            if (o.name == a.name) {
                *why = "attribute " + a.name + " is declared twice";
                return false;
            }
        out->push_back(std::move(a));
        // After a comma another attribute is required, so a trailing comma ends in "an attribute
        // name is missing".
        if (p.eatPunct(",")) continue;
        if (p.eatPunct(")")) return true;
        *why = "the attribute list is not closed";
        return false;
    }
}

// ---- statements -------------------------------------------------------------

struct Failure {
    sb4 code;
    std::string text;
};

bool fail(sb4* code, std::string* why, sb4 c, std::string text) {
    *code = c;
    *why = std::move(text);
    // False, so that callers can write "return fail(...)". The text is taken by value, which
    // copies a message from sqlite3_errmsg before the caller's statements are finalised.
    return false;
}

// The users of a type: other types, object tables, columns of tables.
std::string typeUser(sqlite3* db, const TypeInfo& t) {
    {
        // A type's references to itself do not count, or a type with a REF to itself could never
        // be replaced or dropped.
        Query q(db,
                "SELECT name FROM nuv_types WHERE super = ?1 OR elem_type = ?1 UNION "
                "SELECT t.name FROM nuv_type_attrs a JOIN nuv_types t ON t.id = a.type_id "
                "WHERE a.attr_type = ?1 AND a.type_id <> ?1");
        q.integer(1, t.id);
        if (q.row()) return "type " + q.col(0);
    }
    {
        // The join with sqlite_schema passes over rows left behind by tables that plain SQL has
        // since dropped.
        Query q(db,
                "SELECT o.name FROM nuv_object_tables o JOIN sqlite_schema m ON m.name = o.name "
                "AND m.type = 'table' WHERE o.type_id = ?1");
        q.integer(1, t.id);
        if (q.row()) return "object table " + q.col(0);
    }
    // Reads every column declaration of every table outside the client's own. The underscore is
    // escaped because LIKE would otherwise take it for any single character.
    Query q(db,
            "SELECT m.name, p.name, p.type FROM sqlite_schema m, pragma_table_info(m.name) p "
            "WHERE m.type = 'table' AND m.name NOT LIKE 'nuv\\_%' ESCAPE '\\'");
    while (q.row()) {
        ub2 tc;
        ub4 id;
        std::string decl = q.col(2);
        // The declaration is resolved to a type id rather than compared as text, so quoting,
        // letter case and REF make no difference. Scalar columns are turned away before any
        // lookup.
        if (declaredType(db, t.schema, decl, &tc, &id) && id == t.id) return "column " + q.col(0) + "." + q.col(1);
    }
    // Empty means that nothing uses the type.
    return {};
}

// Reads and checks the whole statement first and writes only from ensureCatalogue on, so a
// statement refused for its syntax leaves the catalogue alone.
bool createType(sqlite3* db, std::string_view defSchema, Parser& p, bool replace, sb4* code, std::string* why) {
    std::string schema, name;
    if (!p.qname(&schema, &name)) return fail(code, why, kSqlError, "CREATE TYPE needs a type name");
    if (schema.empty()) schema = std::string(defSchema);
    if (name.size() > 128 || schema.size() > 128)
        return fail(code, why, kSqlError, "a type name is at most 128 bytes");
    // Accepted without effect: a type in use is still refused further down.
    p.eat("FORCE");
    TypeInfo t;
    t.schema = schema;
    t.name = name;
    std::string err;
    if (p.eat("UNDER")) {
        std::string ss, sn;
        if (!p.qname(&ss, &sn)) return fail(code, why, kSqlError, "UNDER needs a supertype name");
        TypePtr sup = typeByName(db, defSchema, ss, sn, &err);
        if (!sup) return fail(code, why, kTypeNotFound, err);
        if (sup->code != kTcObject) return fail(code, why, kSqlError, sup->name + " is not an object type");
        // Only a type declared NOT FINAL can be extended, as types are FINAL by default.
        if (sup->final) return fail(code, why, kSqlError, "type " + sup->name + " is FINAL and cannot have subtypes");
        t.super = sup->id;
        t.attrs = sup->attrs;
        // Own attributes are read into a separate list because attrList finds duplicates only
        // within the list it fills; clashes with inherited names are looked for afterwards.
        std::vector<Attr> own;
        if (!attrList(db, defSchema, p, &own, &err)) return fail(code, why, kSqlError, err);
        for (const Attr& a : own)
            for (const Attr& b : t.attrs)
                if (a.name == b.name) return fail(code, why, kSqlError, "attribute " + a.name + " is inherited");
        t.attrs.insert(t.attrs.end(), own.begin(), own.end());
    } else {
        if (!p.eat("AS") && !p.eat("IS")) return fail(code, why, kSqlError, "CREATE TYPE needs AS OBJECT, AS TABLE OF, AS VARRAY(n) OF or UNDER");
        if (p.eat("OBJECT")) {
            if (!attrList(db, defSchema, p, &t.attrs, &err)) return fail(code, why, kSqlError, err);
        } else {
            bool table = p.eat("TABLE");
            if (!table) {
                bool varray = p.eat("VARRAY") || (p.eat("VARYING") && p.eat("ARRAY"));
                if (!varray) return fail(code, why, kSqlError, "CREATE TYPE needs AS OBJECT, AS TABLE OF or AS VARRAY(n) OF");
                if (!p.eatPunct("(") || p.end() || p.t[p.k].kind != Tok::Number)
                    return fail(code, why, kSqlError, "VARRAY needs its bound: VARRAY(n)");
                // Cutting the digits to 12 keeps stoull from throwing on a huge number.
                // 9999999999999 becomes 999999999999, still above 2147483647 and refused below.
                unsigned long long bound = std::stoull(p.t[p.k].text.substr(0, 12));
                ++p.k;
                if (!p.eatPunct(")") || bound == 0 || bound > 0x7FFFFFFFull)
                    return fail(code, why, kSqlError, "the bound of a VARRAY is 1 to 2147483647");
                t.collKind = kCollVarray;
                t.collMax = static_cast<ub4>(bound);
            } else {
                t.collKind = kCollTable;
            }
            if (!p.eat("OF")) return fail(code, why, kSqlError, "a collection type needs OF and its element type");
            // The element type reaches to the first NOT or FINAL or to the end: in TABLE OF
            // VARCHAR2(20) NOT FINAL it is VARCHAR2(20), and the loop over the closing clauses
            // reads the rest.
            std::size_t from = p.k, to = p.k;
            while (to < p.t.size() && !(p.t[to].kind == Tok::Word && (p.t[to].text == "NOT" || p.t[to].text == "FINAL")))
                ++to;
            if (!typeSpec(db, defSchema, p, from, to, &t.elem, &err)) return fail(code, why, kSqlError, err);
            p.k = to;
            // Set for collections alone; object types and subtypes keep the code a new TypeInfo
            // starts with.
            t.code = kTcCollection;
        }
    }
    bool notFinal = false;
    // Takes the closing clauses in any order and number. Whatever it does not know stops the loop
    // and is named in the error below.
    while (!p.end()) {
        if (p.eat("NOT")) {
            if (p.eat("FINAL")) notFinal = true;
            else if (!p.eat("INSTANTIABLE")) break;
        } else if (p.eat("FINAL") || p.eat("INSTANTIABLE")) {
        } else {
            break;
        }
    }
    if (!p.end()) return fail(code, why, kSqlError, "unexpected text after the type: " + p.t[p.k].raw);
    if (t.code == kTcObject && t.attrs.empty()) return fail(code, why, kSqlError, "an object type needs attributes");
    for (const Attr& a : t.attrs)
        if (a.tc == 0) return fail(code, why, kSqlError, "attribute " + a.name + " has a type objects cannot hold");
    t.final = !notFinal;
    if (t.code == kTcCollection && notFinal) return fail(code, why, kSqlError, "a collection type is FINAL");

    int rc = ensureCatalogue(db);
    if (rc != SQLITE_OK) return fail(code, why, kSqlError, sqlite3_errmsg(db));
    ub4 existing = findTypeId(db, schema, name);
    ub4 version = 1;
    // Replacing keeps the row and its id and raises the version by one.
    if (existing) {
        if (!replace) return fail(code, why, kSqlError, "type " + name + " already exists");
        TypePtr old = loadType(db, existing, 0);
        if (old) {
            // Replacement would change the layout under existing tables and dependent types, so it
            // is allowed only while nothing uses the type.
            std::string user = typeUser(db, *old);
            if (!user.empty()) return fail(code, why, kTypeInUse, "type " + name + " is used by " + user);
            version = old->version + 1;
        }
        // The old attributes must go first: the new ones are numbered from 1 again and would
        // collide on the primary key (type_id, pos).
        Query del(db, "DELETE FROM nuv_type_attrs WHERE type_id = ?1");
        del.integer(1, existing);
        del.row();
    }
    {
        // Both statements give parameters 3 to 11 the same meaning, so one set of binds serves
        // both. 1 and 2 belong to the insert alone, 12 to the update alone.
        Query q(db, existing
                        ? "UPDATE nuv_types SET code=?3, version=?4, final=?5, super=?6, coll_kind=?7, coll_max=?8, "
                          "elem_tc=?9, elem_type=?10, elem_decl=?11 WHERE id=?12"
                        : "INSERT INTO nuv_types(schema, name, code, version, final, super, coll_kind, coll_max, "
                          "elem_tc, elem_type, elem_decl) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        if (q.rc != SQLITE_OK) return fail(code, why, kSqlError, sqlite3_errmsg(db));
        if (!existing) {
            q.text(1, schema);
            q.text(2, name);
        }
        q.integer(3, t.code);
        q.integer(4, version);
        q.integer(5, t.final ? 1 : 0);
        // Left unbound the parameter is NULL, which also clears the supertype of a type that had
        // one before being replaced.
        if (t.super) q.integer(6, t.super);
        q.integer(7, t.collKind);
        q.integer(8, t.collMax);
        q.integer(9, t.elem.tc);
        q.integer(10, t.elem.typeId);
        q.text(11, t.elem.decl);
        if (existing) q.integer(12, existing);
        q.row();
        if (q.rc != SQLITE_DONE) return fail(code, why, kSqlError, sqlite3_errmsg(db));
    }
    // Must be read before the attributes are inserted, since each of those inserts changes the
    // last rowid.
    ub4 id = existing ? existing : static_cast<ub4>(sqlite3_last_insert_rowid(db));
    std::size_t inherited = 0;
    if (t.super) {
        TypePtr sup = typeById(db, t.super);
        inherited = sup ? sup->attrs.size() : 0;
    }
    // Stores only what follows the inherited attributes, numbered from 1. With two inherited and
    // one own, the loop starts at index 2 and stores that attribute at position 1.
    for (std::size_t i = inherited; i < t.attrs.size(); ++i) {
        const Attr& a = t.attrs[i];
        Query q(db, "INSERT INTO nuv_type_attrs(type_id, pos, name, tc, attr_type, decl) VALUES(?1,?2,?3,?4,?5,?6)");
        q.integer(1, id);
        q.integer(2, static_cast<sb8>(i - inherited + 1));
        q.text(3, a.name);
        q.integer(4, a.tc);
        q.integer(5, a.typeId);
        q.text(6, a.decl);
        q.row();
        if (q.rc != SQLITE_DONE) return fail(code, why, kSqlError, sqlite3_errmsg(db));
    }
    // Comes last, so that a type cached while its rows were still being written is dropped.
    bumpGeneration();
    return true;
}

// Removes a type that nothing uses, with its attributes. FORCE and VALIDATE are accepted but do
// not lift the check for users.
bool dropType(sqlite3* db, std::string_view defSchema, Parser& p, sb4* code, std::string* why) {
    std::string schema, name, err;
    if (!p.qname(&schema, &name)) return fail(code, why, kSqlError, "DROP TYPE needs a type name");
    p.eat("FORCE");
    p.eat("VALIDATE");
    if (!p.end()) return fail(code, why, kSqlError, "unexpected text after the type: " + p.t[p.k].raw);
    TypePtr t = typeByName(db, defSchema, schema, name, &err);
    if (!t) return fail(code, why, kTypeNotFound, err);
    // Built-in types are found by name like others but have no row to delete.
    if (t->id == kRawTypeId || t->id == kAnyDataTypeId) return fail(code, why, kSqlError, "built-in types cannot be dropped");
    std::string user = typeUser(db, *t);
    if (!user.empty()) return fail(code, why, kTypeInUse, "type " + t->name + " is used by " + user);
    Query a(db, "DELETE FROM nuv_type_attrs WHERE type_id = ?1");
    a.integer(1, t->id);
    a.row();
    Query b(db, "DELETE FROM nuv_types WHERE id = ?1");
    b.integer(1, t->id);
    b.row();
    // Can only meet rows of tables that no longer exist, as typeUser has already refused a type
    // with a live object table.
    Query c(db, "DELETE FROM nuv_object_tables WHERE type_id = ?1");
    c.integer(1, t->id);
    c.row();
    if (b.rc != SQLITE_DONE) return fail(code, why, kSqlError, sqlite3_errmsg(db));
    bumpGeneration();
    return true;
}

// Makes an ordinary table with one column for each attribute, inherited ones included, and records
// it as an object table. For a type with attributes X NUMBER and Y DATE, CREATE TABLE T OF P
// becomes CREATE TABLE "T" ("X" NUMBER, "Y" DATE).
bool createObjectTable(sqlite3* db, std::string_view defSchema, Parser& p, std::size_t nameAt, sb4* code,
                       std::string* why) {
    p.k = nameAt;
    std::string tschema, tname, schema, name, err;
    if (!p.qname(&tschema, &tname) || !p.eat("OF") || !p.qname(&schema, &name))
        return fail(code, why, kSqlError, "CREATE TABLE name OF type");
    if (!tschema.empty() && tschema != defSchema)
        return fail(code, why, kSqlError, "object tables are made in the session's own schema");
    TypePtr t = typeByName(db, defSchema, schema, name, &err);
    if (!t) return fail(code, why, kTypeNotFound, err);
    if (t->code != kTcObject) return fail(code, why, kSqlError, t->name + " is not an object type");
    // Constraints after the type are kept as table constraints.
    std::string extra;
    if (!p.end()) {
        if (!p.punct("(")) return fail(code, why, kSqlError, "unexpected text after the type: " + p.t[p.k].raw);
        // Takes the text between the first parenthesis and the last token, which must be the
        // closing one. It is copied by offset, so string literals and spacing in the constraints
        // survive.
        std::size_t b = p.t[p.k].b + 1, e = p.t.back().b;
        if (!(p.t.back().kind == Tok::Punct && p.t.back().text == ")"))
            return fail(code, why, kSqlError, "the constraint list is not closed");
        extra = std::string(p.src.substr(b, e - b));
    }
    std::string ddl = "CREATE TABLE " + quoteIdent(tname) + " (";
    for (std::size_t i = 0; i < t->attrs.size(); ++i) {
        if (i) ddl += ", ";
        ddl += quoteIdent(t->attrs[i].name) + " " + t->attrs[i].decl;
    }
    if (!extra.empty()) ddl += ", " + extra;
    ddl += ")";
    // The client's column-type rules apply as to any CREATE TABLE.
    sql::ParsedSql parsed = sql::parseSql(ddl);
    // Exactly one step is required because only steps[0] is run below.
    if (!parsed.error.empty() || parsed.steps.size() != 1)
        return fail(code, why, kSqlError, parsed.error.empty() ? "cannot make the table" : parsed.error);
    int rc = ensureCatalogue(db);
    if (rc == SQLITE_OK) {
        // The table's name and constraints are the application's text: it
        // cannot name or reach the client's own tables.
        nuv::session::ApplicationSql application;
        // The enclosing block ends the application scope before the catalogue statements that
        // follow.
        rc = exec(db, parsed.steps[0].sql.c_str());
    }
    // SQLITE_AUTH is SQLite's code for a refusal by the authorizer, so it is reported as a missing
    // privilege and not as a plain SQL error.
    if (rc == SQLITE_AUTH)
        return fail(code, why, kInsufficientPrivileges, nuv::session::internalTablesRefusal(sqlite3_errmsg(db)));
    if (rc != SQLITE_OK) return fail(code, why, kSqlError, sqlite3_errmsg(db));
    {
        // If a table of this name was dropped by plain SQL, its row is still here and
        // UNIQUE(schema, name) would refuse the new one. The new row also gets its own id and
        // type.
        Query del(db, "DELETE FROM nuv_object_tables WHERE schema = ?1 AND name = ?2");
        del.text(1, std::string(defSchema));
        del.text(2, tname);
        del.row();
    }
    Query q(db, "INSERT INTO nuv_object_tables(schema, name, type_id) VALUES(?1, ?2, ?3)");
    q.text(1, std::string(defSchema));
    q.text(2, tname);
    q.integer(3, t->id);
    q.row();
    if (q.rc != SQLITE_DONE) return fail(code, why, kSqlError, sqlite3_errmsg(db));
    bumpGeneration();
    return true;
}

}  // namespace

// Brings a name as written to its catalogue form, by the same rule as the lexer: unquoted names
// are upper-cased, quoted ones lose their quotes and keep their case. The size test stops a lone
// quote from counting as both ends.
std::string normaliseName(std::string_view word) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
        std::string r;
        for (std::size_t i = 1; i + 1 < word.size(); ++i) {
            r += word[i];
            // Skips the second of two quotes: "a""b" gives a"b. The bound i + 2 keeps the closing
            // quote from being taken as half of a pair.
            if (word[i] == '"' && i + 2 < word.size() && word[i + 1] == '"') ++i;
        }
        return r;
    }
    return upper(word);
}

void splitQualified(std::string_view text, std::string* schema, std::string* name) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A doubled quote flips the flag twice and so changes nothing. "A.B".C splits at the
        // second dot, into schema A.B and name C.
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == '.' && !quoted) {
            *schema = normaliseName(text.substr(0, i));
            *name = normaliseName(text.substr(i + 1));
            return;
        }
    }
    schema->clear();
    *name = normaliseName(text);
}

// The reverse of normaliseName for quoted names: a"b becomes "a""b". It keeps names from types and
// statements whole when they are placed in SQL text.
std::string quoteIdent(std::string_view name) {
    std::string r = "\"";
    for (char c : name) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// One counter for the whole process: it moves on a change through any connection and on each
// forgotten connection.
ub8 catalogueGeneration() { return g_generation.load(); }

// A null user gives the empty schema.
std::string schemaOf(const char* user) { return upper(user ? user : ""); }

// Looks among the built-in types, then in the cache, then in the tables. The lock is not held
// while the tables are read, so two threads may load the same type at once; the later store wins.
// Types already handed out stay valid when the map is cleared, because callers share ownership of
// them.
TypePtr typeById(sqlite3* db, ub4 id) {
    if (TypePtr b = builtin(id)) return b;
    CacheState& c = cache();
    {
        std::lock_guard lock(c.mutex);
        ub8 g = g_generation.load();
        if (c.generation != g) {
            c.byId.clear();
            c.generation = g;
        }
        auto it = c.byId.find({db, id});
        if (it != c.byId.end()) return it->second;
    }
    TypePtr t = loadType(db, id, 0);
    // A failed lookup is not remembered, so it is tried again next time.
    if (t) {
        std::lock_guard lock(c.mutex);
        c.byId[{db, id}] = t;
    }
    return t;
}

// Finds a type by the name as given, then in upper case, then by splitting a single "S.T". Trying
// the exact spelling first lets a type created with a quoted mixed-case name win over its
// upper-case namesake.
TypePtr typeByName(sqlite3* db, std::string_view defaultSchema, std::string_view schema, std::string_view name,
                   std::string* why) {
    std::string s(schema.empty() ? defaultSchema : schema), n(name);
    if (upper(s) == "SYS" && upper(n) == "RAW") return builtin(kRawTypeId);
    if (upper(s) == "SYS" && upper(n) == "ANYDATA") return builtin(kAnyDataTypeId);
    ub4 id = findTypeId(db, s, n);
    if (!id && (upper(s) != s || upper(n) != n)) id = findTypeId(db, upper(s), upper(n));
    // Only when no schema was given; a dot in a name that came with its schema is part of the
    // name.
    if (!id && schema.empty()) {
        // "S.T" given as one name with no schema.
        std::size_t dot = n.find('.');
        if (dot != std::string::npos) {
            std::string s2 = n.substr(0, dot), n2 = n.substr(dot + 1);
            id = findTypeId(db, s2, n2);
            if (!id) id = findTypeId(db, upper(s2), upper(n2));
        }
    }
    TypePtr t = id ? typeById(db, id) : nullptr;
    // why may be null, as declaredType passes it, and is written only on failure.
    if (!t && why) *why = "type " + (s.empty() ? n : s + "." + n) + " does not exist";
    return t;
}

// Every cache keyed by connection starts again: a later connection may get
// the same address.
void forgetConnection(sqlite3*) { bumpGeneration(); }

// Climbs from sub through its supertypes. A type counts as its own subtype, and id 0 is a subtype
// of nothing. The depth limit ends the climb if the chain is circular.
bool isSubtype(sqlite3* db, ub4 sub, ub4 super) {
    for (int depth = 0; sub && depth < 64; ++depth) {
        if (sub == super) return true;
        TypePtr t = typeById(db, sub);
        if (!t) return false;
        sub = t->super;
    }
    return false;
}

// The join answers only for tables that still exist, as dropping one by plain SQL leaves its row
// behind. out is written only on success.
bool objectTableById(sqlite3* db, ub4 id, ObjectTable* out) {
    if (!catalogueExists(db)) return false;
    Query q(db,
            "SELECT o.schema, o.name, o.type_id FROM nuv_object_tables o JOIN sqlite_schema m ON m.name = o.name "
            "AND m.type = 'table' WHERE o.id = ?1");
    q.integer(1, id);
    if (!q.row()) return false;
    out->id = id;
    out->schema = q.col(0);
    out->name = q.col(1);
    out->typeId = static_cast<ub4>(q.num(2));
    return true;
}

bool objectTableByName(sqlite3* db, std::string_view defaultSchema, std::string_view name, ObjectTable* out) {
    if (!catalogueExists(db)) return false;
    // Accepts the name as given or in upper case. The comparison in ORDER BY is 1 for the exact
    // spelling, so DESC puts that one first when both exist.
    Query q(db,
            "SELECT o.id, o.schema, o.name, o.type_id FROM nuv_object_tables o JOIN sqlite_schema m "
            "ON m.name = o.name AND m.type = 'table' WHERE o.schema = ?1 AND (o.name = ?2 OR o.name = ?3) "
            "ORDER BY o.name = ?2 DESC");
    q.text(1, std::string(defaultSchema));
    q.text(2, std::string(name));
    q.text(3, upper(name));
    if (!q.row()) {
        // Tables made by plain SQL keep the letter case of their CREATE.
        Query r(db,
                "SELECT o.id, o.schema, o.name, o.type_id FROM nuv_object_tables o JOIN sqlite_schema m "
                "ON m.name = o.name AND m.type = 'table' WHERE o.schema = ?1 AND o.name = ?2 COLLATE NOCASE");
        r.text(1, std::string(defaultSchema));
        r.text(2, std::string(name));
        if (!r.row()) return false;
        out->id = static_cast<ub4>(r.num(0));
        out->schema = r.col(1);
        out->name = r.col(2);
        out->typeId = static_cast<ub4>(r.num(3));
        return true;
    }
    out->id = static_cast<ub4>(q.num(0));
    out->schema = q.col(1);
    out->name = q.col(2);
    out->typeId = static_cast<ub4>(q.num(3));
    return true;
}

// Tells whether a column declaration names an object or collection type, or a REF to an object
// type. False is the ordinary answer for other columns, and tc and typeId are then left untouched.
bool declaredType(sqlite3* db, std::string_view defaultSchema, std::string_view decl, ub2* tc, ub4* typeId) {
    std::vector<Tok> t;
    std::string why;
    if (!lexStatement(decl, &t, &why) || t.empty()) return false;
    ub2 scalar;
    // Scalars are settled before any database access, so a user type called DATE cannot capture
    // ordinary DATE columns.
    if (t[0].kind == Tok::Word && (scalarKeyword(t[0].text, &scalar) || t[0].text == "INTERVAL")) return false;
    Parser p{decl, std::move(t)};
    bool ref = p.eat("REF");
    std::string schema, name;
    if (!p.qname(&schema, &name) || !p.end()) return false;
    TypePtr ty = typeByName(db, defaultSchema, schema, name, nullptr);
    if (!ty || (ty->code != kTcObject && ty->code != kTcCollection)) return false;
    if (ref && ty->code != kTcObject) return false;
    *tc = ref ? ub2{kTcRef} : ty->code;
    *typeId = ty->id;
    return true;
}

// Decides from the tokens alone, without the database, whether a statement belongs to
// runCatalogueStatement. The shortest such statement, DROP TYPE T, has three tokens.
bool isCatalogueStatement(std::string_view sql) {
    std::vector<Tok> t;
    std::string why;
    if (!lexStatement(sql, &t, &why) || t.size() < 3) return false;
    auto w = [&](std::size_t i, const char* s) { return i < t.size() && t[i].kind == Tok::Word && t[i].text == s; };
    if (w(0, "DROP")) return w(1, "TYPE");
    if (!w(0, "CREATE")) return false;
    std::size_t k = 1;
    if (w(1, "OR") && w(2, "REPLACE")) k = 3;
    if (w(k, "TYPE")) return true;
    // OR REPLACE, which moves k to 3, goes with TYPE only.
    if (k != 1 || !w(1, "TABLE")) return false;
    // CREATE TABLE [schema.]name OF type
    k = 2;
    // With a schema the name lies two tokens further on: in CREATE TABLE S.T OF P, k moves from 2
    // to 4 and OF is looked for at 5. An ordinary CREATE TABLE T (...) has a parenthesis there and
    // is not taken.
    if (k + 2 < t.size() && t[k + 1].kind == Tok::Punct && t[k + 1].text == ".") k += 2;
    return w(k + 1, "OF");
}

// Expects a statement that isCatalogueStatement has accepted, which is why the results of eating
// DROP, TYPE, CREATE and TABLE are not checked here.
bool runCatalogueStatement(sqlite3* db, std::string_view schema, std::string_view sql, sb4* code,
                           std::string* why) {
    Parser p{sql, {}};
    if (!lexStatement(sql, &p.t, why)) {
        *code = kSqlError;
        return false;
    }
    if (p.eat("DROP")) {
        p.eat("TYPE");
        return dropType(db, schema, p, code, why);
    }
    p.eat("CREATE");
    bool replace = false;
    if (p.eat("OR")) replace = p.eat("REPLACE");
    if (p.eat("TYPE")) return createType(db, schema, p, replace, code, why);
    p.eat("TABLE");
    return createObjectTable(db, schema, p, p.k, code, why);
}

}  // namespace nuv::obj
