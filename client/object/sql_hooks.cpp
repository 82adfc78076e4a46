// sql_hooks.cpp - the object area's part in running SQL: catalogue
// statements, REF(alias), object columns and the cells of object and
// reference slots.
#include "object/sql_hooks.h"

#include "object/anydata.h"
#include "object/cache.h"
#include "object/catalogue.h"
#include "object/errors.h"

#include "engine/errors.h"
#include "session/session.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cctype>
#include <map>
#include <mutex>
#include <vector>

namespace nuv::obj {
namespace {

// Lets the statement engine work with objects, from the text of a statement to its parameters and
// result cells. REF(alias) passes through two stages: rewriteRefCalls turns it into a call of
// nuv_ref, and refFunction evaluates that call for a row, so prepareConnection has to register the
// function before SQLite prepares a rewritten text. describeObjectColumn, putObjectCell and
// bindObjectSlot move references and encoded values between SQLite and the application's objects
// through the codec in value.cpp. The table ids that refFunction looks up sit in one mutex-guarded
// cache, which is emptied when the catalogue generation changes.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// b and e are byte offsets into the text, e exclusive. Keywords and numbers count as ident too.
// REF(p) gives REF [0,3) and ( [3,4) at depth 0, p [4,5) at depth 1 and ) [5,6) at depth 0.
struct Word {
    std::size_t b, e;
    int depth;
    bool ident;
};

// Identifiers (plain or quoted) and punctuation outside string literals and
// comments.
std::vector<Word> words(const std::string& s) {
    std::vector<Word> out;
    int depth = 0;
    std::size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '\'') {
            // A doubled quote is stepped over as a pair, so 'it''s' ends at its last quote and not
            // in the middle. An unterminated literal runs to the end of the text, which also ends
            // the outer loop.
            ++i;
            while (i < n && !(s[i] == '\'' && (i + 1 >= n || s[i + 1] != '\''))) i += s[i] == '\'' ? 2 : 1;
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            std::size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        std::size_t b = i;
        if (c == '"') {
            ++i;
            while (i < n && s[i] != '"') ++i;
            ++i;
            // Without a closing quote i ends one past n; the minimum keeps e inside the text for
            // the later substr calls. The quotes stay part of the word.
            out.push_back({b, std::min(i, n), depth, true});
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$')) ++i;
            out.push_back({b, i, depth, true});
            continue;
        }
        // The depth falls before a closing parenthesis is stored and rises after an opening one,
        // so both carry the depth outside them.
        if (c == ')') --depth;
        out.push_back({b, i + 1, depth, false});
        if (c == '(') ++depth;
        ++i;
    }
    return out;
}

// The cache of the REF function: object tables by name, per connection.
struct RefTables {
    // Guards both generation and byName, since statements on different connections may run in
    // different threads.
    std::mutex mutex;
    ub8 generation = 0;
    std::map<std::pair<sqlite3*, std::string>, std::pair<ub4, ub4>> byName;  // -> (table id, type id)
};
RefTables& refTables() {
    static RefTables r;
    return r;
}

// Arguments are the table name and the rowid; the result is the encoded reference as a blob.
void refFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    nuv::session::ClientAccess access;  // called by application statements
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // A NULL rowid, as from the unmatched side of an outer join, gives a NULL reference before the
    // table is looked up.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // Upper case makes all spellings of a name share one cache entry; the catalogue query below
    // ignores case as well.
    std::string name = upper(t ? t : "");
    std::pair<ub4, ub4> ids{0, 0};
    RefTables& r = refTables();
    {
        std::lock_guard lock(r.mutex);
        // Ids from an older catalogue generation may belong to dropped or recreated tables, so the
        // whole cache goes before the lookup.
        if (r.generation != catalogueGeneration()) {
            r.byName.clear();
            r.generation = catalogueGeneration();
        }
        auto it = r.byName.find({db, name});
        if (it != r.byName.end()) ids = it->second;
    }
    // Table id 0 means not found. The query runs without the mutex, so two threads may look up the
    // same name; both then store what they found.
    if (!ids.first) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, type_id FROM nuv_object_tables WHERE name = ?1 COLLATE NOCASE", -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                ids = {static_cast<ub4>(sqlite3_column_int64(st, 0)), static_cast<ub4>(sqlite3_column_int64(st, 1))};
        }
        // Finalizing a null statement does nothing, so a failed prepare also arrives here and ends
        // in the error below.
        sqlite3_finalize(st);
        if (!ids.first) {
            std::string msg = "REF(): " + name + " is not an object table";
            sqlite3_result_error(ctx, msg.c_str(), -1);
            return;
        }
        std::lock_guard lock(r.mutex);
        r.byName[{db, name}] = ids;
    }
    // The cached pair is (table id, type id) while RefKey takes the type id first, hence second
    // before first.
    std::string ref = refEncode(RefKey{RefKey::Object, ids.second, ids.first, sqlite3_value_int64(argv[1])});
    sqlite3_result_blob(ctx, ref.data(), static_cast<int>(ref.size()), SQLITE_TRANSIENT);
}

// Quotes inside the name are doubled, so O'X becomes 'O''X' and stays one literal in the rewritten
// text.
std::string sqlLiteral(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r + "'";
}

std::string unquote(std::string_view w) {
    if (w.size() >= 2 && w.front() == '"') return std::string(w.substr(1, w.size() - 2));
    return std::string(w);
}

}  // namespace

sword runCatalogue(NUVSvcCtx* svc, NUVError* err, const std::string& sql) {
    sqlite3* db = sessionDb(svc);
    // Without a database no record is written on err; only the status tells the caller.
    if (!db) return NUV_INVALID_HANDLE;
    sb4 code = 0;
    std::string why;
    if (!runCatalogueStatement(db, schemaOf(sessionUser(svc)), sql, &code, &why)) return setError(err, code, why);
    return NUV_SUCCESS;
}

sword flushBeforeSql(NUVSvcCtx* svc, NUVError* err) {
    // Looks the state up without creating it, so plain SQL does not give a session an object
    // cache.
    SessionObjects* so = sessionObjectsIfAny(svc);
    return hasDirty(so) ? flushAll(so, err) : NUV_SUCCESS;
}

std::string rewriteRefCalls(const std::string& sql) {
    std::vector<Word> w = words(sql);
    // Compares without regard to case. A quoted word still has its quotes here, so an identifier
    // written "REF" is not taken for the keyword.
    auto is = [&](std::size_t i, const char* kw) {
        return i < w.size() && w[i].ident && upper(std::string_view(sql).substr(w[i].b, w[i].e - w[i].b)) == kw;
    };
    auto text = [&](std::size_t i) { return std::string(std::string_view(sql).substr(w[i].b, w[i].e - w[i].b)); };
    auto punct = [&](std::size_t i, char c) { return i < w.size() && !w[i].ident && sql[w[i].b] == c; };
    std::vector<std::size_t> calls;
    // Only a single identifier between the parentheses matches; REF(a.b) or REF(a, b) stays as
    // written. The bound i + 3 keeps w[i + 2] in range.
    for (std::size_t i = 0; i + 3 < w.size(); ++i)
        if (is(i, "REF") && punct(i + 1, '(') && w[i + 2].ident && punct(i + 3, ')')) calls.push_back(i);
    if (calls.empty()) return sql;
    // Aliases of the FROM clauses: name [AS] alias, separated by commas or
    // joins.
    std::map<std::string, std::string> tables;
    static const char* kStops[] = {"WHERE", "GROUP", "ORDER", "LIMIT", "HAVING", "UNION", "ON", "USING",
                                   "JOIN", "INNER", "LEFT", "CROSS", "NATURAL", "WINDOW", "EXCEPT", "INTERSECT"};
    auto stop = [&](std::size_t i) {
        for (const char* k : kStops)
            if (is(i, k)) return true;
        return false;
    };
    // The FROM and JOIN clauses of subqueries feed the same map as those of the outer query.
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (!(is(i, "FROM") || is(i, "JOIN"))) continue;
        std::size_t k = i + 1;
        while (k < w.size() && w[k].ident && !stop(k)) {
            std::string table = unquote(text(k));
            ++k;
            // For schema.table only the table part is kept, because nuv_ref finds object tables by
            // bare name.
            if (punct(k, '.') && k + 1 < w.size() && w[k + 1].ident) {
                table = unquote(text(k + 1));
                k += 2;
            }
            std::string alias = table;
            if (is(k, "AS")) ++k;
            if (k < w.size() && w[k].ident && !stop(k)) alias = unquote(text(k++));
            // An alias overwrites an earlier entry, but a table's own name is added only if it is
            // still free. In FROM people p, p x the name P keeps meaning people.
            tables[upper(alias)] = table;
            tables.emplace(upper(table), table);
            if (!punct(k, ',')) break;
            ++k;
        }
    }
    std::string out = sql;
    // Working from the last call to the first keeps the word offsets of the earlier calls valid
    // while the text changes length. SELECT REF(p) FROM people p becomes SELECT nuv_ref('people',
    // p.rowid) FROM people p.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        std::size_t i = *it;
        std::string alias = text(i + 2);
        auto t = tables.find(upper(unquote(alias)));
        // A name that no FROM clause introduced is passed on as a table name; refFunction raises
        // the error if it is not an object table.
        std::string table = t == tables.end() ? unquote(alias) : t->second;
        std::string repl = "nuv_ref(" + sqlLiteral(table) + ", " + alias + ".rowid)";
        out.replace(w[i].b, w[i + 3].e - w[i].b, repl);
    }
    return out;
}

void prepareConnection(sqlite3* db) {
    sqlite3_create_function_v2(db, "nuv_ref", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, refFunction, nullptr,
                               nullptr, nullptr);
}

bool describeObjectColumn(NUVSvcCtx* svc, NUVEnv* env, const void* owner, const char* decl, sqlite3_value* first,
                          ObjectColumn* out) {
    sqlite3* db = sessionDb(svc);
    if (!db) return false;
    ub2 tc = 0;
    ub4 id = 0;
    // A declared type decides alone. Only an expression is described by its first value, and a
    // NULL first value leaves it undescribed.
    if (decl) {
        if (!declaredType(db, schemaOf(sessionUser(svc)), decl, &tc, &id)) return false;
    } else if (first && sqlite3_value_type(first) == SQLITE_BLOB) {
        const void* p = sqlite3_value_blob(first);
        auto n = static_cast<std::size_t>(sqlite3_value_bytes(first));
        RefKey k;
        if (refDecode(p, n, &k) && k.kind == RefKey::Object) {
            tc = kTcRef;
            id = k.typeId;
        } else if (looksEncoded(p, n)) {
            Value v;
            std::string why;
            // The whole value is decoded just to learn its type. A corrupted one leaves the column
            // undescribed, and the reason is dropped.
            if (!decode(db, p, n, &v, &why)) return false;
            tc = v.tc;
            id = v.typeId;
        } else {
            return false;
        }
    } else {
        return false;
    }
    TypePtr t = typeById(db, id);
    if (!t) return false;
    out->dtype = tc == kTcRef ? NUV_DTY_REF_ALT : tc;
    out->typeName = t->name;
    if (owner) {
        NUVRef* r = newRef(env, svc, RefKey{RefKey::Type, id, 0, 0}, owner);
        r->describeOwned = true;
        out->typeRef = r;
    }
    return true;
}

int putObjectCell(sqlite3_value* v, ub2 dty, void* slot, bool* isNull, sb4* code, std::string* msg) {
    *isNull = sqlite3_value_type(v) == SQLITE_NULL;
    if (dty == NUV_DTY_REF) {
        NUVRef* r = liveRef(slot);
        if (!r) {
            *code = NUV_ERR_INVALID_ARGUMENT;
            *msg = "a reference column is read into a reference";
            return -1;
        }
        if (*isNull) {
            r->key = RefKey{};
            return 0;
        }
        // refDecode writes the key only on success, so a bad cell leaves the reference as it was.
        if (sqlite3_value_type(v) != SQLITE_BLOB ||
            !refDecode(sqlite3_value_blob(v), static_cast<std::size_t>(sqlite3_value_bytes(v)), &r->key)) {
            *code = kBadObjectValue;
            *msg = "the column does not hold a reference";
            return -1;
        }
        return 0;
    }
    NUVAnyData* ad = liveAnyData(slot);
    if (!ad) {
        *code = NUV_ERR_INVALID_ARGUMENT;
        *msg = "an object column is read into an any-data";
        return -1;
    }
    // Read before the value is replaced: the type the any-data holds now limits what the cell may
    // contain, and 0 accepts every type.
    ub4 want = ad->value.typeId;
    ad->cursor = ad->elemCursor = 0;
    ad->building = false;
    if (*isNull) {
        ad->value.null = true;
        ad->value.items.clear();
        return 0;
    }
    // Decoding into a local keeps a half-read value out of the any-data when the cell is bad.
    Value val;
    std::string why;
    sqlite3* db = sessionDb(ad->svc);
    if (sqlite3_value_type(v) != SQLITE_BLOB ||
        !decode(db, sqlite3_value_blob(v), static_cast<std::size_t>(sqlite3_value_bytes(v)), &val, &why)) {
        *code = kBadObjectValue;
        *msg = why.empty() ? "the column does not hold an object value" : why;
        return -1;
    }
    if (want && val.typeId != want && !isSubtype(db, val.typeId, want)) {
        *code = kBadObjectValue;
        *msg = "the column holds a value of another type";
        return -1;
    }
    ad->value = std::move(val);
    return 0;
}

int bindObjectSlot(sqlite3_stmt* st, int idx, ub2 dty, const void* slot, sb4* code, std::string* msg) {
    if (dty == NUV_DTY_REF) {
        const NUVRef* r = liveRef(slot);
        if (!r) {
            *code = NUV_ERR_INVALID_ARGUMENT;
            *msg = "a reference parameter needs a reference";
            return -1;
        }
        // A reference that points nowhere is sent as SQL NULL and not as an encoded blob.
        if (r->key.kind == RefKey::Null) return sqlite3_bind_null(st, idx);
        std::string b = refEncode(r->key);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because b is gone when this function
        // returns.
        return sqlite3_bind_blob64(st, idx, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    const NUVAnyData* ad = liveAnyData(slot);
    if (!ad) {
        *code = NUV_ERR_INVALID_ARGUMENT;
        *msg = "an object parameter needs an any-data";
        return -1;
    }
    if (ad->building) {
        // A value whose construction failed or was never ended is not sent
        // as if it were whole.
        *code = kBadObjectValue;
        *msg = "the object or collection value of this parameter was not finished";
        return -1;
    }
    if (ad->value.null) return sqlite3_bind_null(st, idx);
    std::string b, why;
    if (!encode(sessionDb(ad->svc), ad->value, &b, &why)) {
        *code = kBadObjectValue;
        *msg = why;
        return -1;
    }
    return sqlite3_bind_blob64(st, idx, b.data(), b.size(), SQLITE_TRANSIENT);
}

}  // namespace nuv::obj
