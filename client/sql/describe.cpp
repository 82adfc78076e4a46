// describe.cpp - row-id descriptors, the describe handle and NUVDescribeAny
// over SQLite's schema, and the conversions of the result-set getters.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// A binary row id (descriptor type 54).
struct NUVRowid {
    ub1 len = 0;
    ub1 bytes[NUV_ROWID_MAX_BYTES] = {};
};

// A describe handle (type 7): the top parameter of the last describe.
struct NUVDescribe {
    NUVParam* top = nullptr;
};

namespace nuv::sql {
namespace {

void freeRowid(void* p) { delete static_cast<NUVRowid*>(p); }
void freeDescribe(void* p) { delete static_cast<NUVDescribe*>(p); }

sword makeRowid(NUVEnv* env, void** out) {
    auto* r = new (std::nothrow) NUVRowid;
    if (!r) return NUV_ERROR;
    registerObject(r, Kind::Descriptor, NUV_DTYPE_ROWID, env, env, freeRowid);
    *out = r;
    return NUV_SUCCESS;
}

sword makeDescribe(const void* parent, NUVEnv* env, void** out) {
    auto* d = new (std::nothrow) NUVDescribe;
    if (!d) return NUV_ERROR;
    registerObject(d, Kind::Handle, NUV_HTYPE_DESCRIBE, env, parent, freeDescribe);
    *out = d;
    return NUV_SUCCESS;
}

sword describeAttrGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* d = static_cast<const NUVDescribe*>(h);
    if (attr == NUV_ATTR_PARAM) {
        if (!d->top) return setError(err, kObjectDoesNotExist, "nothing has been described");
        if (out) *static_cast<void**>(out) = d->top;
        if (sizep) *sizep = sizeof(void*);
        return NUV_SUCCESS;
    }
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a describe handle");
}

sword describeAttrSet(void*, void*, ub4, ub4 attr, NUVError* err) {
    // 250: describe follows synonyms and uses the session user as the
    // default schema; there is nothing to change for SQLite's schema.
    if (attr == NUV_ATTR_DESC_PUBLIC) return NUV_SUCCESS;
    return setError(err, kInvalidAttribute, "attribute " + std::to_string(attr) + " is not valid for a describe handle");
}

struct Registrar {
    Registrar() {
        registerDescriptorType(NUV_DTYPE_ROWID, makeRowid);
        registerHandleType(NUV_HTYPE_DESCRIBE, makeDescribe);
        registerAttrHandlers(NUV_HTYPE_DESCRIBE, describeAttrGet, describeAttrSet);
    }
} g_registrar;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Names given to a describe: unquoted parts compare without letter case;
// a quoted part keeps its case.  "schema.name" names the object of that
// schema (the session's database schema "main" is the default).
void splitName(const std::string& full, std::string* schema, std::string* name) {
    std::vector<std::string> parts;
    std::string cur;
    bool q = false;
    for (char c : full) {
        if (c == '"') { q = !q; continue; }
        if (c == '.' && !q) { parts.push_back(cur); cur.clear(); continue; }
        cur.push_back(c);
    }
    parts.push_back(cur);
    *name = parts.back();
    *schema = parts.size() > 1 ? parts[parts.size() - 2] : "";
}


// Dates of describes: SQLite keeps no creation times; describes report
// 1970-01-01 00:00:00.
std::string epochDate() {
    NUVDate d{1970, 1, 1, 0, 0, 0, 0};
    ub1 b[7];
    dateTo7(d, b);
    return std::string(reinterpret_cast<const char*>(b), 7);
}

void commonAttrs(NUVParam* p, NUVEnv* env, ub4 id, const std::string& name, const std::string& schema, ub1 kind) {
    paramSet<ub4>(p, NUV_ATTR_OBJ_ID, id);
    paramText(p, NUV_ATTR_OBJ_NAME, toEnvText(env, name));
    paramText(p, NUV_ATTR_OBJ_SCHEMA, toEnvText(env, schema));
    paramSet<ub1>(p, NUV_ATTR_PTYPE, kind);
    paramText(p, NUV_ATTR_TIMESTAMP, epochDate());
}

// Describes schema objects of one session's database.  Names reach SQLite
// only as bound values.
struct Describer {
    sqlite3* db;
    NUVEnv* env;
    std::string user;

    std::string schemaName(const std::string& dbName) const {
        return upper(dbName == "main" ? (user.empty() ? std::string("MAIN") : user) : dbName);
    }

    // The attached databases ("main" first).
    std::vector<std::string> databases() const {
        std::vector<std::string> out;
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_database_list ORDER BY seq", -1, &q, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(q) == SQLITE_ROW) {
            std::string n = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            if (n != "temp") out.push_back(n);
        }
        sqlite3_finalize(q);
        return out;
    }

    // The database of a schema name: the session user or MAIN for "main",
    // else an attached database of that name; empty when none.
    std::string schemaDb(const std::string& name) const {
        std::string l = lower(name);
        if (l.empty() || l == "main" || l == lower(user)) return "main";
        for (const std::string& d : databases())
            if (lower(d) == l) return d;
        return {};
    }
    bool isSchema(const std::string& name) const {
        return name.find('.') == std::string::npos && !schemaDb(name).empty() && !lower(name).empty() &&
               !findIn("main", name, nullptr, nullptr);
    }

    bool findIn(const std::string& dbName, const std::string& name, std::string* realName, std::string* type) const {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT s.type, s.name FROM pragma_table_list AS s WHERE s.schema = ?1 "
                               "AND lower(s.name) = lower(?2) AND s.type IN ('table','view')",
                               -1, &q, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(q, 1, dbName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        bool found = sqlite3_step(q) == SQLITE_ROW;
        if (found) {
            if (type) *type = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            if (realName) *realName = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
        }
        sqlite3_finalize(q);
        return found;
    }

    bool find(const std::string& schema, const std::string& name, std::string* dbName, std::string* realName,
              std::string* type) const {
        // "schema.name": the schema is the session user or an attached
        // database; a bare name is looked up in the session's database.
        *dbName = schema.empty() ? "main" : schemaDb(schema);
        if (dbName->empty()) return false;
        return findIn(*dbName, name, realName, type);
    }

    sword object(const void* owner, const std::string& dbName, const std::string& realName, ub1 objKind,
                 NUVParam** out, NUVError* err) const {
        NUVParam* top = newParam(env, owner);
        if (!top) return setError(err, kOutOfMemory);
        *out = top;
        commonAttrs(top, env, tableObjectId(realName.c_str()), upper(realName), schemaName(dbName), objKind);
        sqlite3_stmt* cols = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\" FROM pragma_table_xinfo(?1, ?2) WHERE hidden = 0",
                                    -1, &cols, nullptr);
        if (rc != SQLITE_OK) return sqlError(err, db, rc);
        sqlite3_bind_text(cols, 1, realName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(cols, 2, dbName.c_str(), -1, SQLITE_TRANSIENT);
        NUVParam* list = newParam(env, top);
        if (!list) {
            sqlite3_finalize(cols);
            return setError(err, kOutOfMemory);
        }
        paramSet<ub1>(list, NUV_ATTR_PTYPE, NUV_PTYPE_UNKNOWN);
        paramSet<ub2>(list, NUV_ATTR_LTYPE, NUV_LTYPE_COLUMNS);  // positions 1..n
        list->firstPos = 1;
        while ((rc = sqlite3_step(cols)) == SQLITE_ROW) {
            auto* cn = reinterpret_cast<const char*>(sqlite3_column_text(cols, 0));
            auto* ct = reinterpret_cast<const char*>(sqlite3_column_text(cols, 1));
            bool notnull = sqlite3_column_int(cols, 2) != 0;
            NUVParam* c = newParam(env, list);
            if (!c) break;
            TypeDesc t = describeDeclType(ct && *ct ? ct : nullptr, 0);
            fillColumnParam(c, env, upper(cn ? cn : ""), t, !notnull);
            // Described objects carry the precision as ub1.
            paramSet<ub1>(c, NUV_ATTR_PRECISION, static_cast<ub1>(t.precision));
            list->elems.push_back(c);
        }
        sqlite3_finalize(cols);
        if (rc != SQLITE_DONE) return sqlError(err, db, rc);
        paramSet<ub2>(list, NUV_ATTR_LIST_COUNT, static_cast<ub2>(list->elems.size()));
        paramSet<ub4>(top, NUV_ATTR_OBJID, 0);
        paramSet<ub2>(top, NUV_ATTR_NUM_COLS, static_cast<ub2>(list->elems.size()));
        paramPtr(top, NUV_ATTR_LIST_COLUMNS, list);
        paramPtr(top, NUV_ATTR_REF_TDO, nullptr);
        paramSet<ub1>(top, NUV_ATTR_IS_TEMPORARY, 0);
        paramSet<ub1>(top, NUV_ATTR_IS_TYPED, 0);
        paramSet<ub2>(top, NUV_ATTR_DURATION, 0);
        if (objKind == NUV_PTYPE_TABLE) {
            paramSet<ub4>(top, NUV_ATTR_COLUMN_PROPERTIES, 0);
            paramSet<sb4>(top, NUV_ATTR_TABLESPACE, 0);
            paramSet<ub1>(top, NUV_ATTR_CLUSTERED, 0);
            paramSet<ub1>(top, NUV_ATTR_PARTITIONED, 0);
            paramSet<ub1>(top, NUV_ATTR_INDEX_ONLY, 0);
            paramSet<ub1>(top, NUV_ATTR_IS_INVISIBLE, 0);
            paramText(top, NUV_ATTR_LAST_DDL_TEXT, toEnvText(env, ""));
            paramSet<ub4>(top, NUV_ATTR_LAST_DDL_FLAGS, 0);
        }
        return NUV_SUCCESS;
    }

    // A schema: its tables and views (attribute 261, list type 10,
    // positions 0..n-1).
    sword schema(const void* owner, const std::string& dbName, NUVParam** out, NUVError* err) const {
        NUVParam* top = newParam(env, owner);
        if (!top) return setError(err, kOutOfMemory);
        *out = top;
        commonAttrs(top, env, 0, schemaName(dbName), schemaName(dbName), NUV_PTYPE_SCHEMA);
        NUVParam* list = newParam(env, top);
        if (!list) return setError(err, kOutOfMemory);
        paramSet<ub1>(list, NUV_ATTR_PTYPE, NUV_PTYPE_UNKNOWN);
        paramSet<ub2>(list, NUV_ATTR_LTYPE, NUV_LTYPE_SCH_OBJ);
        list->firstPos = 0;
        sqlite3_stmt* q = nullptr;
        int rc = sqlite3_prepare_v2(db,
                                    "SELECT name, type FROM pragma_table_list WHERE schema = ?1 AND type IN "
                                    "('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                                    -1, &q, nullptr);
        if (rc != SQLITE_OK) return sqlError(err, db, rc);
        sqlite3_bind_text(q, 1, dbName.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::pair<std::string, std::string>> objects;
        while (sqlite3_step(q) == SQLITE_ROW)
            objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
        sqlite3_finalize(q);
        for (const auto& [name, type] : objects) {
            NUVParam* o = nullptr;
            sword st = object(list, dbName, name, type == "view" ? NUV_PTYPE_VIEW : NUV_PTYPE_TABLE, &o, err);
            if (st != NUV_SUCCESS) return st;
            list->elems.push_back(o);
        }
        paramSet<ub2>(list, NUV_ATTR_LIST_COUNT, static_cast<ub2>(list->elems.size()));
        paramPtr(top, NUV_ATTR_LIST_OBJECTS, list);
        return NUV_SUCCESS;
    }

    // The database: its schemas (attribute 263, list type 11, 1..n).
    sword database(const void* owner, NUVParam** out, NUVError* err) const {
        NUVParam* top = newParam(env, owner);
        if (!top) return setError(err, kOutOfMemory);
        *out = top;
        commonAttrs(top, env, 0, "MAIN", schemaName("main"), NUV_PTYPE_DATABASE);
        paramText(top, NUV_ATTR_VERSION, toEnvText(env, std::string("SQLite ") + sqlite3_libversion()));
        paramSet<ub2>(top, NUV_ATTR_CHARSET_ID, env && env->utf16() ? env->csid : static_cast<ub2>(NUV_CSID_UTF8));
        paramSet<ub2>(top, NUV_ATTR_NCHARSET_ID, env ? env->ncsid : static_cast<ub2>(NUV_CSID_UTF8));
        NUVParam* list = newParam(env, top);
        if (!list) return setError(err, kOutOfMemory);
        paramSet<ub1>(list, NUV_ATTR_PTYPE, NUV_PTYPE_UNKNOWN);
        paramSet<ub2>(list, NUV_ATTR_LTYPE, NUV_LTYPE_DB_SCH);
        list->firstPos = 1;
        for (const std::string& dbName : databases()) {
            NUVParam* sc = newParam(env, list);
            if (!sc) return setError(err, kOutOfMemory);
            commonAttrs(sc, env, 0, schemaName(dbName), schemaName(dbName), NUV_PTYPE_SCHEMA);
            list->elems.push_back(sc);
        }
        paramSet<ub2>(list, NUV_ATTR_LIST_COUNT, static_cast<ub2>(list->elems.size()));
        paramPtr(top, NUV_ATTR_LIST_SCHEMAS, list);
        paramSet<ub4>(top, NUV_ATTR_MAX_PROC_LEN, 0);
        paramSet<ub4>(top, NUV_ATTR_MAX_COLUMN_LEN, 128);
        for (ub4 a2 = NUV_ATTR_CURSOR_COMMIT_BEHAVIOR; a2 <= NUV_ATTR_LOCKING_MODE; ++a2) paramSet<ub1>(top, a2, 0);
        return NUV_SUCCESS;
    }
};
}  // namespace
}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

sword NUVDescribeAny(NUVSvcCtx* svc, NUVError* err, void* obj, ub4 objlen, ub1 objtype, ub1, ub1 kind,
                     NUVDescribe* dsc) {
    auto* d = nuv::as<NUVDescribe>(dsc, nuv::Kind::Handle, NUV_HTYPE_DESCRIBE);
    sqlite3* db = sessionDb(svc);
    if (!d || !db) return NUV_INVALID_HANDLE;
    if (objtype != NUV_OTYPE_NAME)
        return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED, "only objects named by text can be described by this engine");
    NUVEnv* env = nuv::envOf(dsc);
    std::string full = fromEnvText(env, obj, objlen);
    int rc = sessionBegin(svc);
    if (rc != SQLITE_OK) return sqlError(err, db, rc);
    Describer dsb{db, env, sessionUser(svc)};
    if (d->top) {
        nuv::releaseTree(d->top);
        d->top = nullptr;
    }
    NUVParam* top = nullptr;
    sword st = NUV_SUCCESS;
    if (kind == NUV_PTYPE_DATABASE) {
        st = dsb.database(d, &top, err);
    } else if (kind == NUV_PTYPE_SCHEMA || (kind == NUV_PTYPE_UNKNOWN && dsb.isSchema(full))) {
        std::string dbName = dsb.schemaDb(full);
        if (dbName.empty()) return setError(err, kObjectDoesNotExist, "schema " + full + " does not exist");
        st = dsb.schema(d, dbName, &top, err);
    } else {
        std::string schema, name;
        splitName(full, &schema, &name);
        std::string dbName, realName, type;
        if (!dsb.find(schema, name, &dbName, &realName, &type))
            return setError(err, kObjectDoesNotExist, "object " + full + " does not exist");
        ub1 objKind = type == "view" ? NUV_PTYPE_VIEW : NUV_PTYPE_TABLE;
        if (kind != NUV_PTYPE_UNKNOWN && kind != NUV_PTYPE_TABLE && kind != NUV_PTYPE_VIEW)
            return setError(err, kObjectDoesNotExist, "object " + full + " is not of the kind asked for");
        st = dsb.object(d, dbName, realName, objKind, &top, err);
    }
    if (st != NUV_SUCCESS) {
        if (top) nuv::releaseTree(top);
        return st;
    }
    d->top = top;
    return NUV_SUCCESS;
}

sword NUVPConvertUb1ToRowid(const ub1* bytes, ub4 len, NUVRowid* rowid) {
    auto* r = nuv::as<NUVRowid>(rowid, nuv::Kind::Descriptor, NUV_DTYPE_ROWID);
    if (!r) return NUV_INVALID_HANDLE;
    ub4 n = std::min<ub4>(len, NUV_ROWID_MAX_BYTES);
    r->len = static_cast<ub1>(n);
    if (bytes && n) std::memcpy(r->bytes, bytes, n);
    return NUV_SUCCESS;
}

sword NUVPConvertRowidToUb1(NUVRowid* rowid, ub1** bytesp, ub4* lenp) {
    auto* r = nuv::as<NUVRowid>(rowid, nuv::Kind::Descriptor, NUV_DTYPE_ROWID);
    if (!r) return NUV_INVALID_HANDLE;
    if (bytesp) *bytesp = r->bytes;
    if (lenp) *lenp = r->len;
    return NUV_SUCCESS;
}

sword NUVPGetInternalRowid(NUVRowid* rowid, ub1** scratchp, ub2* lenp) {
    auto* r = nuv::as<NUVRowid>(rowid, nuv::Kind::Descriptor, NUV_DTYPE_ROWID);
    if (!r || !scratchp || !*scratchp) return NUV_ERR_INVALID_ARGUMENT;
    std::memcpy(*scratchp, r->bytes, r->len);
    if (lenp) *lenp = r->len;
    return 0;
}

ub2 NUVPGetRidCharLen() { return static_cast<ub2>(kRowidChars); }

sword NUVPDefConvVESK(ub2 srctype, ub2 dsttype, ub2, void* src, ub4 srclen, void* dst, ub4 dstsize, ub4* outlen,
                      NUVStmt* stmt, NUVDefine* def, ub4*, ub4) {
    if (!src || !dst) return NUV_ERR_INVALID_ARGUMENT;
    NUVEnv* env = stmt ? nuv::envOf(stmt) : nullptr;
    bool utf16 = (def && nuv::as<NUVDefine>(def, nuv::Kind::Handle, NUV_HTYPE_DEFINE) &&
                  def->csid == NUV_CSID_UTF16) ||
                 (env && env->utf16() && !(def && def->csid && def->csid != NUV_CSID_UTF16));
    auto* s = static_cast<const ub1*>(src);
    auto* o = static_cast<ub1*>(dst);
    auto srcText = [&]() -> std::string { return fromEnvText(utf16 ? env : nullptr, s, srclen); };
    auto putText = [&](const std::string& utf8) -> sword {
        std::string t = utf16 ? toEnvText(env, utf8) : utf8;
        std::size_t n = std::min<std::size_t>(t.size(), dstsize);
        std::memcpy(o, t.data(), n);
        if (outlen) *outlen = static_cast<ub4>(n);
        return 0;
    };
    bool textSrc = srctype == NUV_DTY_CHR || srctype == NUV_DTY_LNG || srctype == NUV_DTY_AFC;
    switch (dsttype) {
    case NUV_DTY_CHR: case NUV_DTY_LNG: case NUV_DTY_AFC:
        switch (srctype) {
        case NUV_DTY_NUM: return putText(numberToText(s, srclen));
        case NUV_DTY_DAT: { NUVDate d; dateFrom7(s, &d); return putText(dateToText(d)); }
        case NUV_DTY_BIN: case NUV_DTY_LBI: case NUV_DTY_UROWID: return putText(toHex(s, srclen));
        case NUV_DTY_IBFLOAT: {
            char b[40];
            std::snprintf(b, sizeof b, "%.9g", static_cast<double>(floatFromSortable(s)));
            return putText(b);
        }
        case NUV_DTY_IBDOUBLE: {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", doubleFromSortable(s));
            return putText(b);
        }
        case NUV_DTY_RID: return putText(std::string(reinterpret_cast<const char*>(s), srclen));
        default: break;
        }
        break;
    case NUV_DTY_NUM: {
        ub1 bare[kNumberBare + 1];
        std::size_t n = 0;
        if (textSrc) {
            n = numberFromText(srcText(), bare);
            if (!n) return kInvalidNumberText;
        } else if (srctype == NUV_DTY_IBFLOAT) {
            n = numberFromDouble(floatFromSortable(s), bare);
        } else if (srctype == NUV_DTY_IBDOUBLE) {
            n = numberFromDouble(doubleFromSortable(s), bare);
        } else {
            break;
        }
        std::memcpy(o, bare, std::min<std::size_t>(n, dstsize));
        if (outlen) *outlen = static_cast<ub4>(n);
        return 0;
    }
    case NUV_DTY_DAT: {
        NUVDate d;
        if (textSrc) {
            if (!dateFromText(srcText(), &d)) return kDateFormatMismatch;
        } else if (srctype == NUV_DTY_TIMESTAMP_TZ_DESC || srctype == NUV_DTY_TIMESTAMP || srctype == NUV_DTY_TIMESTAMP_TZ || srctype == NUV_DTY_TIMESTAMP_LTZ) {
            // The date part of a timestamp record.
            const ub1* r = srctype == NUV_DTY_TIMESTAMP_TZ_DESC ? static_cast<const ub1*>(*static_cast<void* const*>(src)) : s;
            if (srctype != NUV_DTY_TIMESTAMP_TZ_DESC) r = s;
            if (!r) return NUV_ERR_INVALID_ARGUMENT;
            d = NUVDate{};
            std::memcpy(&d.year, r, 2);
            d.month = r[2]; d.day = r[3]; d.hour = r[4]; d.minute = r[5]; d.second = r[6];
        } else {
            break;
        }
        dateTo7(d, o);
        if (outlen) *outlen = 7;
        return 0;
    }
    case NUV_DTY_BIN: case NUV_DTY_UROWID: {
        if (!textSrc) break;
        std::string bytes;
        if (!fromHex(srcText(), &bytes)) return NUV_ERR_INVALID_ARGUMENT;
        std::size_t n = std::min<std::size_t>(bytes.size(), dstsize);
        std::memcpy(o, bytes.data(), n);
        if (outlen) *outlen = static_cast<ub4>(n);
        return 0;
    }
    case NUV_DTY_IBFLOAT: case NUV_DTY_IBDOUBLE: {
        double v;
        if (srctype == NUV_DTY_NUM) {
            v = numberToDouble(s, srclen);
        } else if (textSrc) {
            ub1 bare[kNumberBare + 1];
            std::size_t n = numberFromText(srcText(), bare);
            if (!n) return kInvalidNumberText;
            v = numberToDouble(bare, n);
        } else {
            break;
        }
        if (dsttype == NUV_DTY_IBFLOAT) sortableFloat(static_cast<float>(v), o);
        else sortableDouble(v, o);
        if (outlen) *outlen = dsttype == NUV_DTY_IBFLOAT ? 4 : 8;
        return 0;
    }
    case NUV_DTY_TIMESTAMP_TZ: {
        ub1 rec[NUV_LDI_DATETIME_SIZE];
        if (srctype == NUV_DTY_DAT) {
            NUVDate d;
            dateFrom7(s, &d);
            if (!timestampRecordFromText(dateToText(d) + " +00:00", rec)) return kDateFormatMismatch;
        } else if (textSrc) {
            if (!timestampRecordFromText(srcText(), rec)) return kDateFormatMismatch;
        } else {
            break;
        }
        std::memcpy(o, rec, NUV_LDI_DATETIME_SIZE);
        if (outlen) *outlen = NUV_LDI_DATETIME_SIZE;
        return 0;
    }
    case NUV_DTY_INTERVAL_YM_DESC: case NUV_DTY_INTERVAL_DS_DESC: {
        if (!textSrc) break;
        void* iv = *static_cast<void**>(dst);
        if (!iv) return NUV_ERR_INVALID_ARGUMENT;
        if (!intervalRecordFromText(srcText(), static_cast<ub1*>(iv), dsttype)) return NUV_ERR_INTERVAL_OUT_OF_RANGE;
        if (outlen) *outlen = 8;
        return 0;
    }
    default: break;
    }
    return NUV_ERR_CONVERSION_NOT_SUPPORTED;
}

}  // namespace nuv::impl
