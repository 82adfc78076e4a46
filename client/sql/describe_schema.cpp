// describe_schema.cpp - NUVDescribeAny over SQLite's schema: tables and
// views of the session's database or of an attached one (their columns), a
// schema (its tables and views) and the database (its schemas).
#include "sql/engine.h"
#include "sql/values.h"

#include "object/sql_hooks.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cctype>
#include <new>
#include <vector>

namespace nuv::sql {
namespace {

void freeDescribe(void* p) { delete static_cast<NUVDescribe*>(p); }

sword makeDescribe(const void* parent, NUVEnv* env, void** out) {
    auto* d = new (std::nothrow) NUVDescribe;
    if (!d) return NUV_ERROR;
    registerObject(d, Kind::Handle, NUV_HTYPE_DESCRIBE, env, parent, freeDescribe);
    *out = d;
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() { registerHandleType(NUV_HTYPE_DESCRIBE, makeDescribe); }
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


void commonAttrs(NUVParam* p, NUVEnv* env, ub4 id, const std::string& name, const std::string& schema, ub1 kind) {
    paramSet<ub4>(p, NUV_ATTR_OBJ_ID, id);
    paramText(p, NUV_ATTR_OBJ_NAME, toEnvText(env, name));
    paramText(p, NUV_ATTR_OBJ_SCHEMA, toEnvText(env, schema));
    paramSet<ub1>(p, NUV_ATTR_PTYPE, kind);
    paramText(p, NUV_ATTR_TIMESTAMP, describeDate());
}

// Describes schema objects of one session's database.  Names reach SQLite
// only as bound values.
struct Describer {
    sqlite3* db;
    NUVEnv* env;
    std::string user;
    NUVSvcCtx* svc;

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
            // Object, collection and REF columns: described as their type
            // of the catalogue, with its reference.
            nuv::obj::ObjectColumn oc;
            if (ct && *ct && dbName == "main" && nuv::obj::describeObjectColumn(svc, env, c, ct, nullptr, &oc)) {
                t = TypeDesc{};
                t.dtype = oc.dtype;
                t.size = sizeof(void*);
                t.name = oc.typeName;
            }
            fillColumnParam(c, env, upper(cn ? cn : ""), t, !notnull);
            if (oc.typeRef) paramPtr(c, NUV_ATTR_REF_TDO, oc.typeRef);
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
        // An object table names its type (attribute 110).
        void* typeRef = dbName == "main" ? nuv::obj::objectTableTypeRef(svc, top, realName) : nullptr;
        paramPtr(top, NUV_ATTR_REF_TDO, typeRef);
        paramSet<ub1>(top, NUV_ATTR_IS_TEMPORARY, 0);
        paramSet<ub1>(top, NUV_ATTR_IS_TYPED, typeRef ? 1 : 0);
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

// Describes an object into dsc, dropping its earlier describe.  By name
// (objtype NUV_OTYPE_NAME: obj is objlen bytes in the environment's form):
// kind NUV_PTYPE_DATABASE the database, NUV_PTYPE_SCHEMA (or kind 0 and a
// schema name) a schema, NUV_PTYPE_TYPE a type of the catalogue, otherwise a
// table or view (kind 0: a type when no table or view has the name),
// optionally schema-qualified.  objtype NUV_OTYPE_REF (obj a reference) and
// NUV_OTYPE_PTR (obj a type descriptor) describe a type.  Attribute 124 of
// dsc then gives the top parameter.  Returns 0; -1 on err with 3148 (another
// objtype), 40002 (no such object, or not of the kind asked for), 40014 (the
// type of a reference or descriptor is gone) or an SQLite record; -2 when
// dsc is not a describe handle or svc has no session.
sword NUVDescribeAny(NUVSvcCtx* svc, NUVError* err, void* obj, ub4 objlen, ub1 objtype, ub1, ub1 kind,
                     NUVDescribe* dsc) {
    auto* d = nuv::as<NUVDescribe>(dsc, nuv::Kind::Handle, NUV_HTYPE_DESCRIBE);
    sqlite3* db = sessionDb(svc);
    if (!d || !db) return NUV_INVALID_HANDLE;
    if (objtype != NUV_OTYPE_NAME && objtype != NUV_OTYPE_REF && objtype != NUV_OTYPE_PTR)
        return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED,
                        "objects are described by name, by reference or by type descriptor");
    if (objtype != NUV_OTYPE_NAME && kind != NUV_PTYPE_TYPE && kind != NUV_PTYPE_UNKNOWN)
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "a reference or a type descriptor describes a type (kind 6)");
    NUVEnv* env = nuv::envOf(dsc);
    std::string full = objtype == NUV_OTYPE_NAME ? fromEnvText(env, obj, objlen) : std::string();
    int rc = sessionBegin(svc);
    if (rc != SQLITE_OK) return sqlError(err, db, rc);
    Describer dsb{db, env, sessionUser(svc), svc};
    // The earlier describe goes only after the object was read: a type
    // reference given to describe may be one of the earlier tree's.
    auto dropEarlier = [&] {
        if (d->top) nuv::releaseTree(d->top);
        d->top = nullptr;
    };
    NUVParam* top = nullptr;
    sword st = NUV_SUCCESS;
    // Types first when a type is asked for, or a reference or descriptor
    // is given; a name of any kind that is no table or view may name one.
    const bool typeFirst = objtype != NUV_OTYPE_NAME || kind == NUV_PTYPE_TYPE;
    if (typeFirst || kind == NUV_PTYPE_UNKNOWN) {
        std::string schema, name, dbName, realName, type;
        splitName(full, &schema, &name);
        if (typeFirst || !dsb.find(schema, name, &dbName, &realName, &type)) {
            int found = nuv::obj::describeType(svc, err, env, d, objtype, obj, full, &top);
            if (found <= 0 || typeFirst) dropEarlier();
            if (found < 0) return found;
            if (found == 0) {
                d->top = top;
                return NUV_SUCCESS;
            }
            if (typeFirst) return setError(err, kObjectDoesNotExist, "type " + full + " does not exist");
        }
    }
    dropEarlier();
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

}  // namespace nuv::impl
