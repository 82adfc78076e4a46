// collection.cpp - collection values element by element (the any-data
// collection calls) and collections in SQL (TABLE(expr) in a FROM clause).
//
// A collection is a Value of kind 122 whose items are its elements.  The
// calls work on the any-data's own value when it is a collection, or on
// the collection attribute at the cursor of an object: there AddElem with
// `last` moves to the next attribute, and GetElem moves on after it has
// reported the end.  An empty collection (no items, not NULL) and a NULL
// collection stay apart everywhere.
#include "object/collection.h"

#include "object/anydata.h"
#include "object/catalogue.h"
#include "object/errors.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cctype>
#include <string_view>

namespace nuv::obj {
namespace {

// Counted in bytes. NUVAnyDataCollAddElem applies it twice, to the length the caller passes and to
// the text after conversion.
constexpr ub4 kMaxTextElement = 65535;

// The collection a call works on: the any-data's own value, or the
// collection attribute at the cursor of an object.  *attr is set for the
// latter.  False with *why when there is none.
struct Target {
    Value* coll = nullptr;        // null: an object attribute not set yet (reading: NULL)
    const Attr* attr = nullptr;   // the attribute of an object, or null
    // attr points into this type's attribute list, so the type is held beside it for as long as
    // the Target is used. Both stay empty when the any-data is itself the collection.
    TypePtr objectType;
};

// With building set, success means t->coll is not null, because a missing attribute is created.
// When reading, success can still leave t->coll null, and the caller has to test for it.
bool targetOf(NUVAnyData* a, bool building, Target* t, std::string* why) {
    sqlite3* db = sessionDb(a->svc);
    if (a->value.tc == kTcCollection) {
        t->coll = &a->value;
        return true;
    }
    if (a->value.tc != kTcObject) {
        *why = std::string("elements belong to a collection, not to a ") + typeCodeName(a->value.tc) + " value";
        return false;
    }
    t->objectType = typeById(db, a->value.typeId);
    if (!t->objectType) {
        *why = "the object's type no longer exists";
        return false;
    }
    const auto& attrs = t->objectType->attrs;
    // The cursor equals the attribute count once every attribute has been passed, so this is the
    // normal end of an object as well as the bounds check for the index below.
    if (a->cursor >= attrs.size()) {
        *why = "no attribute left in type " + t->objectType->name;
        return false;
    }
    t->attr = &attrs[a->cursor];
    if (t->attr->tc != kTcCollection) {
        *why = "attribute " + t->attr->name + " of type " + t->objectType->name + " is " + typeCodeName(t->attr->tc) +
               ", not a collection";
        return false;
    }
    if (building) {
        if (a->cursor >= a->value.items.size()) {
            Value v;
            v.tc = kTcCollection;
            v.typeId = t->attr->typeId;
            // Pads the attributes before the cursor with default values so that the new collection
            // lands at its own index. With the cursor at 2 and no items yet, the list grows to 2
            // and the push fills index 2.
            a->value.items.resize(a->cursor);
            a->value.items.push_back(std::move(v));
        }
        a->value.null = false;
        Value& c = a->value.items[a->cursor];
        // Building on a NULL collection turns it into an empty one that is not NULL.
        if (c.null && c.items.empty()) c.null = false;
        t->coll = &c;
    } else if (!a->value.null && a->cursor < a->value.items.size()) {
        t->coll = &a->value.items[a->cursor];
    }
    return true;
}

// Element kinds a read may ask for besides the element's own kind.
bool readable(ub2 asked, ub2 held) {
    if (asked == held) return true;
    // Conversion to text goes one way: a number or date can be read as text, but a text element
    // only as text.
    if (asked == kTcText) return held == kTcNumber || held == kTcDate;
    if (asked == kTcNumber) return held == kTcFloat || held == kTcDouble;
    if (asked == kTcFloat || asked == kTcDouble) return held == kTcNumber || held == kTcFloat || held == kTcDouble;
    return false;
}

// The live any-data of a call and the collection it works on; 0, or the
// status to return.
sword open(NUVError* err, NUVAnyData* ad, bool building, NUVAnyData** a, Target* t) {
    // The error handle is checked first because the later failures are reported through it. A bad
    // error handle or any-data gives only the status, with no message.
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    *a = liveAnyData(ad);
    if (!*a) return NUV_INVALID_HANDLE;
    std::string why;
    if (!targetOf(*a, building, t, &why)) return setError(err, kBadObjectValue, why);
    return NUV_SUCCESS;
}

}  // namespace
}  // namespace nuv::obj

namespace nuv::impl {

using namespace nuv::obj;

sword NUVAnyDataCollAddElem(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub2 etc, NUVType* etdo, sb2* ind,
                            void* value, ub4 len, ub4 isany, ub4 last) {
    (void)svc;
    NUVAnyData* a = nullptr;
    Target t;
    if (sword st = open(err, ad, true, &a, &t); st != NUV_SUCCESS) return st;
    std::string why;
    TypePtr ct = typeById(sessionDb(a->svc), t.coll->typeId);
    if (!ct || ct->code != kTcCollection) return setError(err, kTypeNotFound, "the collection's type no longer exists");
    const Attr& el = ct->elem;
    if (etc != el.tc)
        return setError(err, kBadObjectValue,
                        "collection type " + ct->name + " holds " + typeCodeName(el.tc) + " elements, not " +
                            typeCodeName(etc));
    // Refuses an oversized text before any of it is converted. Exactly 65535 bytes is still
    // accepted.
    if (etc == kTcText && len > kMaxTextElement)
        return setError(err, kBadObjectValue,
                        "a text element of " + std::to_string(len) + " bytes is over the limit of 65535 bytes");
    // An indicator of -1 marks a NULL element, which needs no any-data behind it.
    if ((etc == kTcObject || etc == kTcCollection) && !isany && !(ind && *ind == -1))
        return setError(err, kBadObjectValue, "an object element is passed as an any-data");
    // Tested before the element is added: with a bound of 3, the third element is accepted and the
    // fourth refused. Nested tables have no bound here.
    if (ct->collKind == kCollVarray && t.coll->items.size() >= ct->collMax)
        return setError(err, kBadObjectValue,
                        "VARRAY type " + ct->name + " holds at most " + std::to_string(ct->collMax) + " elements");
    Value v;
    // Converts into a local value, so a failure here or in the checks below appends nothing. The
    // message counts elements from 1, hence size() + 1.
    if (!fromCForm(a, etc, etdo, ind, value, len, false, &v, &why))
        return setError(err, kBadObjectValue, "element " + std::to_string(t.coll->items.size() + 1) + ": " + why);
    // The limit holds for the bytes that are stored, whose number need not equal len after
    // conversion.
    if (v.tc == kTcText && v.bytes.size() > kMaxTextElement)
        return setError(err, kBadObjectValue, "a text element is over the limit of 65535 bytes");
    // A value that brings no type of its own takes the declared element type and so passes the
    // next check. One that does bring a type must be that type or a subtype of it.
    if (!v.typeId) v.typeId = el.typeId;
    if ((etc == kTcObject || etc == kTcCollection) && !v.null && v.typeId != el.typeId &&
        !isSubtype(sessionDb(a->svc), v.typeId, el.typeId))
        return setError(err, kBadObjectValue, "collection type " + ct->name + " does not take that object type");
    t.coll->null = false;
    t.coll->items.push_back(std::move(v));
    // Has an effect only for an attribute of an object; a collection that is the any-data's own
    // value has no next attribute to move to.
    if (last && t.attr) {
        ++a->cursor;
        a->elemCursor = 0;
    }
    return NUV_SUCCESS;
}

sword NUVAnyDataCollGetElem(NUVSvcCtx* svc, NUVError* err, NUVAnyData* ad, ub2 etc, NUVType*, sb2* ind,
                            void* valuearg, ub4* len, ub4 isany) {
    (void)svc;
    NUVAnyData* a = nullptr;
    Target t;
    if (sword st = open(err, ad, false, &a, &t); st != NUV_SUCCESS) return st;
    std::string why;
    // An unset attribute, a NULL collection and an exhausted one all end the read here. The
    // element cursor returns to 0, so after the end of a two-element collection that is the
    // any-data's own value, the next call reads element 1 again.
    if (!t.coll || t.coll->null || a->elemCursor >= t.coll->items.size()) {
        if (t.attr) ++a->cursor;
        a->elemCursor = 0;
        return NUV_NO_DATA;
    }
    const Value& e = t.coll->items[a->elemCursor];
    if (etc == kTcObject || etc == kTcCollection) {
        if (e.tc != etc) return setError(err, kBadObjectValue, std::string("the elements are ") + typeCodeName(e.tc) +
                                                                   ", not " + typeCodeName(etc));
        NUVAnyData* out = isany ? liveAnyData(valuearg) : nullptr;
        if (!out) return setError(err, kBadObjectValue, "an object element is read into an any-data");
        // The receiving any-data gets the element as its value with both cursors at the start, so
        // a nested object or collection can be read through it from the beginning.
        out->value = e;
        out->building = false;
        out->cursor = 0;
        out->elemCursor = 0;
        if (ind) *ind = e.null ? -1 : 0;
        if (len) *len = 0;
        ++a->elemCursor;
        return NUV_SUCCESS;
    }
    if (!readable(etc, e.tc))
        return setError(err, kBadObjectValue,
                        std::string("the elements are ") + typeCodeName(e.tc) + ", not " + typeCodeName(etc));
    if (!toCForm(a, e, etc, ind, valuearg, len, false, &why)) return setError(err, kBadObjectValue, why);
    // Moves on only after a successful conversion. A read refused for its kind leaves the cursor
    // in place, and the same element can be asked for again as another kind.
    ++a->elemCursor;
    return NUV_SUCCESS;
}

}  // namespace nuv::impl

// ---- TABLE(expr) ----------------------------------------------------------

namespace nuv::obj {
namespace {

// The unnesting table: one row per element, the element in COLUMN_VALUE;
// the collection is its hidden argument (a serialised collection, or NULL
// for no rows).
struct UnnestTable {
    // Must stay the first member: SQLite is given a pointer to base, and the callbacks cast that
    // pointer back to the whole struct. The same holds for UnnestCursor.
    sqlite3_vtab base{};
    sqlite3* db = nullptr;
};

struct UnnestCursor {
    sqlite3_vtab_cursor base{};
    Value coll;
    // Zero-based index of the current element in coll.
    std::size_t at = 0;
};

int unnestConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    // The column order matters: unnestBestIndex looks for column 1, the hidden argument, and
    // unnestColumn answers column 0. SQLite turns nuv_unnest(x) into the constraint nuv_coll = x.
    int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(COLUMN_VALUE, nuv_coll HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* t = new UnnestTable;
    t->db = db;
    *out = &t->base;
    return SQLITE_OK;
}

int unnestDisconnect(sqlite3_vtab* v) {
    delete reinterpret_cast<UnnestTable*>(v);
    return SQLITE_OK;
}

int unnestBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn == 1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            // The collection depends on a table that this join order has not read yet.
            // SQLITE_CONSTRAINT rejects just this plan, and SQLite tries another order.
            if (!c.usable) return SQLITE_CONSTRAINT;
            // An argvIndex of 1 delivers the collection to unnestFilter as argv[0].
            info->aConstraintUsage[i].argvIndex = 1;
            // Tells SQLite not to check the equality again. unnestColumn gives no value for the
            // hidden column, so a second check would compare with NULL and drop the rows.
            info->aConstraintUsage[i].omit = 1;
            // The element count is unknown while the statement is planned, so cost and rows are
            // fixed estimates.
            info->estimatedCost = 1000;
            info->estimatedRows = 1000;
            return SQLITE_OK;
        }
    }
    // Without its collection the table has no rows to give.
    info->estimatedCost = 1e12;
    // No argvIndex was set, so unnestFilter would run with argc 0 and give an empty scan. The huge
    // cost steers the planner to any other plan.
    return SQLITE_OK;
}

int unnestOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new UnnestCursor)->base;
    return SQLITE_OK;
}

int unnestClose(sqlite3_vtab_cursor* c) {
    delete reinterpret_cast<UnnestCursor*>(c);
    return SQLITE_OK;
}

// SQLite releases zErrMsg with sqlite3_free, so the text has to come from sqlite3_mprintf. The
// "%s" keeps percent signs in the message from being read as formats.
int fail(sqlite3_vtab* v, const std::string& why) {
    sqlite3_free(v->zErrMsg);
    v->zErrMsg = sqlite3_mprintf("%s", why.c_str());
    return SQLITE_ERROR;
}

// Filter and Column run inside application statements; reading a value
// looks its types up in the catalogue, the client's own tables.
int unnestFilter(sqlite3_vtab_cursor* cur, int, const char*, int argc, sqlite3_value** argv) {
    nuv::session::ClientAccess access;
    auto* c = reinterpret_cast<UnnestCursor*>(cur);
    auto* t = reinterpret_cast<UnnestTable*>(cur->pVtab);
    // In a join, SQLite filters the same cursor again for each outer row, so the previous
    // collection and position must be cleared before any early return.
    c->coll = Value{};
    c->at = 0;
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
    const void* p = sqlite3_value_blob(argv[0]);
    auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    std::string why;
    // A value that is neither NULL nor an encoded blob, such as a number or plain text, fails the
    // statement instead of giving no rows.
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || !looksEncoded(p, n))
        return fail(cur->pVtab, "TABLE() needs a collection value");
    if (!decode(t->db, p, n, &c->coll, &why)) return fail(cur->pVtab, why);
    // An encoded object decodes without error too, so the kind can be checked only after decoding.
    if (c->coll.tc != kTcCollection) return fail(cur->pVtab, "TABLE() needs a collection value, not an object");
    return SQLITE_OK;
}

int unnestNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<UnnestCursor*>(cur)->at;
    return SQLITE_OK;
}

int unnestEof(sqlite3_vtab_cursor* cur) {
    auto* c = reinterpret_cast<UnnestCursor*>(cur);
    // SQLite asks this after unnestFilter and after each unnestNext, and reads columns only while
    // it is false. That keeps the index in unnestColumn within the items.
    return c->coll.null || c->at >= c->coll.items.size();
}

int unnestColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
    nuv::session::ClientAccess access;
    auto* c = reinterpret_cast<UnnestCursor*>(cur);
    // Column 1 is left without a result, which SQLite reads as NULL.
    if (col != 0) return SQLITE_OK;
    std::string why;
    int rc = resultStorage(reinterpret_cast<UnnestTable*>(cur->pVtab)->db, ctx, c->coll.items[c->at], &why);
    if (rc != SQLITE_OK) sqlite3_result_error(ctx, why.c_str(), -1);
    return rc;
}

// Rowids count from 1 in element order, so the element at index 0 has rowid 1.
int unnestRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<UnnestCursor*>(cur)->at + 1);
    return SQLITE_OK;
}

sqlite3_module unnestModule() {
    // Callbacks not assigned below stay null. Without xUpdate the table is read-only.
    sqlite3_module m{};
    m.xConnect = unnestConnect;  // no xCreate: the table exists on every connection as it is
    m.xBestIndex = unnestBestIndex;
    m.xDisconnect = unnestDisconnect;
    m.xOpen = unnestOpen;
    m.xClose = unnestClose;
    m.xFilter = unnestFilter;
    m.xNext = unnestNext;
    m.xEof = unnestEof;
    m.xColumn = unnestColumn;
    m.xRowid = unnestRowid;
    return m;
}

// SQLite keeps the pointer to the module rather than a copy, so it needs static storage.
const sqlite3_module kUnnestModule = unnestModule();

// Finds the end of the run of letters, digits, '_' and '$' that starts at i. Without such a run it
// returns false and sets *end to i.
bool identAt(const std::string& s, std::size_t i, std::size_t* end) {
    std::size_t e = i;
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_' || s[e] == '$')) ++e;
    *end = e;
    return e > i;
}

}  // namespace

// Makes one pass that copies quoted text and comments unchanged and takes words whole, so the
// letters TABLE inside my_table or table2 are never matched.
std::string rewriteTableCalls(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        // A doubled quote belongs to the text: in 'a''b' the scan steps over the pair and stops at
        // the last quote. Text that is never closed is copied to the end of the statement.
        if (c == '\'' || c == '"') {
            std::size_t e = i + 1;
            while (e < n && !(sql[e] == c && (e + 1 >= n || sql[e + 1] != c))) e += sql[e] == c ? 2 : 1;
            e = std::min(e + 1, n);
            out.append(sql, i, e - i);
            i = e;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The newline is not part of the copied comment; the next turn of the loop copies it
            // as an ordinary character.
            std::size_t e = sql.find('\n', i);
            e = e == std::string::npos ? n : e;
            out.append(sql, i, e - i);
            i = e;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t e = sql.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            out.append(sql, i, e - i);
            i = e;
            continue;
        }
        std::size_t e;
        if (identAt(sql, i, &e)) {
            std::string_view w(sql.data() + i, e - i);
            std::size_t k = e;
            while (k < n && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
            // Only a word directly followed by a parenthesis, with or without white space between,
            // can match. In CREATE TABLE t(a) the word t comes next, so the statement stays as it
            // is.
            bool table = w.size() == 5 && k < n && sql[k] == '(';
            for (std::size_t j = 0; table && j < 5; ++j)
                table = std::toupper(static_cast<unsigned char>(w[j])) == "TABLE"[j];
            out.append(table ? "nuv_unnest" : std::string(w));
            // Continues after the word, not at the parenthesis, so the white space and the
            // argument are copied by later turns and a TABLE( inside the argument is rewritten
            // too.
            i = e;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// The module needs no client data, since unnestConnect receives the connection as an argument, and
// no destructor, since kUnnestModule is static.
void prepareUnnest(sqlite3* db) { sqlite3_create_module_v2(db, "nuv_unnest", &kUnnestModule, nullptr, nullptr); }

}  // namespace nuv::obj
