// describe_query.cpp - the column describe of a query: each select-list
// column becomes a parameter descriptor (type 53) with the type its
// declared type (or, for an expression, its first value) is described as.
// Also the parameter descriptors themselves and NUVParamGet on statements
// and lists.
#include "sql/engine.h"
#include "sql/values.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "object/sql_hooks.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <new>
#include <strings.h>

namespace nuv::sql {
namespace {

std::string upperOf(const char* s) {
    std::string r = s ? s : "";
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

void freeParam(void* p) { delete static_cast<NUVParam*>(p); }

// NUVParamGet on a statement: the column descriptor of the select list.
sword stmtParamGet(const void* h, NUVError* err, void** param, ub4 pos) {
    auto* s = static_cast<NUVStmt*>(const_cast<void*>(h));
    if (!param) return NUV_INVALID_HANDLE;
    if (s->columns.empty() && !s->executed && s->db && !s->compiled.empty() && s->compiled[0] &&
        s->parsed.type == NUV_STMT_SELECT && !s->parsed.block) {
        // Described from the declared types before any execute.
        s->cursor = s->compiled[0];
        buildDescribe(s);
        s->cursor = nullptr;
    }
    if (pos == 0 || pos > s->columns.size())
        return setError(err, NUV_ERR_INVALID_ARGUMENT,
                        "column " + std::to_string(pos) + " is not in the select list");
    *param = s->columns[pos - 1];
    s->descSeen = s->descGeneration;
    return NUV_SUCCESS;
}

// NUVParamGet on a list parameter (type 53): its element.
sword listParamGet(const void* h, NUVError* err, void** param, ub4 pos) {
    auto* p = static_cast<const NUVParam*>(h);
    if (!param) return NUV_INVALID_HANDLE;
    if (pos < p->firstPos || pos - p->firstPos >= p->elems.size())
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "position " + std::to_string(pos) + " is not in the list");
    *param = p->elems[pos - p->firstPos];
    return NUV_SUCCESS;
}

struct Registrar {
    Registrar() {
        registerParamGetter(NUV_HTYPE_STMT, stmtParamGet);
        registerParamGetter(NUV_DTYPE_PARAM, listParamGet);
    }
} g_registrar;

}  // namespace

TypeDesc describeDeclType(const char* decl, int storageClass) {
    TypeDesc t;
    if (!decl || !*decl) {
        switch (storageClass) {
        case SQLITE_INTEGER: t.dtype = NUV_DTY_NUM; t.size = 22; t.name = "NUMBER"; break;
        // A real keeps its binary range: NUMBER would bound it to 1e126.
        case SQLITE_FLOAT: t.dtype = NUV_DTY_IBDOUBLE; t.size = 8; t.name = "BINARY_DOUBLE"; break;
        case SQLITE_BLOB: t.dtype = NUV_DTY_BIN; t.size = 2000; t.name = "RAW"; break;
        default: t.dtype = NUV_DTY_CHR; t.size = 4000; t.name = "VARCHAR2"; break;
        }
        return t;
    }
    std::string u = upperOf(decl);
    std::string base = describedTypeName(decl);
    int a = -1, b = -1;
    std::size_t paren = u.find('(');
    if (paren != std::string::npos) {
        const char* p = u.c_str() + paren + 1;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p) {
            a = static_cast<int>(v);
            while (*end == ' ') ++end;
            if (*end == ',') {
                const char* q = end + 1;
                long w = std::strtol(q, &end, 10);
                if (end != q) b = static_cast<int>(w);
            }
        }
    }
    t.name = base;
    auto is = [&](const char* n) { return base == n; };
    auto has = [&](const char* n) { return base.find(n) != std::string::npos; };
    if (is("NUMBER") || is("NUMERIC") || is("DECIMAL")) {
        t.dtype = NUV_DTY_NUM; t.size = 22;
        t.precision = static_cast<sb2>(a < 0 ? 0 : a);
        t.scale = static_cast<sb1>(a < 0 ? -127 : (b < 0 ? 0 : b));
    } else if (is("INTEGER") || is("INT") || is("SMALLINT") || is("BIGINT") || is("TINYINT")) {
        t.dtype = NUV_DTY_NUM; t.size = 22; t.precision = 38; t.scale = 0;
    } else if (is("BINARY_FLOAT")) {
        t.dtype = NUV_DTY_IBFLOAT; t.size = 4;
    } else if (is("BINARY_DOUBLE") || is("DOUBLE") || is("DOUBLE PRECISION") || is("REAL") ||
               is("FLOAT")) {
        // SQLite keeps these as doubles (REAL affinity): described so, no
        // value is bounded to a decimal range on its way out.
        t.dtype = NUV_DTY_IBDOUBLE; t.size = 8;
    } else if (is("NCHAR")) {
        t.dtype = NUV_DTY_AFC; t.size = static_cast<ub2>(a < 0 ? 1 : a); t.form = NUV_CSFRM_NCHAR;
    } else if (is("CHAR") || is("CHARACTER")) {
        t.dtype = NUV_DTY_AFC; t.size = static_cast<ub2>(a < 0 ? 1 : a);
    } else if (is("NVARCHAR2") || is("NVARCHAR")) {
        t.dtype = NUV_DTY_CHR; t.size = static_cast<ub2>(a < 0 ? 4000 : a); t.form = NUV_CSFRM_NCHAR;
    } else if (is("VARCHAR2") || is("VARCHAR") || is("TEXT") || is("CHARACTER VARYING")) {
        t.dtype = NUV_DTY_CHR; t.size = static_cast<ub2>(a < 0 ? 4000 : a);
    } else if (is("LONG RAW")) {
        t.dtype = NUV_DTY_LBI; t.size = 0;
    } else if (is("LONG")) {
        t.dtype = NUV_DTY_LNG; t.size = 0;
    } else if (is("RAW")) {
        t.dtype = NUV_DTY_BIN; t.size = static_cast<ub2>(a < 0 ? 2000 : a);
    } else if (is("CLOB") || is("NCLOB")) {
        t.dtype = NUV_DTY_CLOB; t.size = 8; if (is("NCLOB")) t.form = NUV_CSFRM_NCHAR;
    } else if (is("BLOB")) {
        t.dtype = NUV_DTY_BLOB; t.size = 8;
    } else if (is("BFILE")) {
        t.dtype = NUV_DTY_BFILE; t.size = 8;
    } else if (is("DATE")) {
        t.dtype = NUV_DTY_DAT; t.size = 7;
    } else if (has("TIMESTAMP")) {
        if (has("LOCAL")) { t.dtype = NUV_DTY_TIMESTAMP_LTZ; t.size = 11; }
        else if (has("ZONE")) { t.dtype = NUV_DTY_TIMESTAMP_TZ; t.size = 13; }
        else { t.dtype = NUV_DTY_TIMESTAMP; t.size = 11; }
        t.scale = static_cast<sb1>(a < 0 ? 6 : a);
    } else if (has("INTERVAL") && has("YEAR")) {
        t.dtype = NUV_DTY_INTERVAL_YM; t.size = 5;
    } else if (has("INTERVAL")) {
        t.dtype = NUV_DTY_INTERVAL_DS; t.size = 11;
    } else if (is("ROWID")) {
        t.dtype = NUV_DTY_UROWID; t.size = static_cast<ub2>(kRowidBytes);
    } else if (has("INT")) {
        t.dtype = NUV_DTY_NUM; t.size = 22; t.precision = 38;
    } else if (has("CHAR") || has("CLOB") || has("TEXT")) {
        t.dtype = NUV_DTY_CHR; t.size = static_cast<ub2>(a < 0 ? 4000 : a);
    } else if (has("REAL") || has("FLOA") || has("DOUB")) {
        t.dtype = NUV_DTY_IBDOUBLE; t.size = 8;
    } else if (has("BLOB")) {
        t.dtype = NUV_DTY_BIN; t.size = 2000;
    } else {
        t.dtype = NUV_DTY_NUM; t.size = 22;
    }
    return t;
}

std::string describeDate() {
    NUVDate d{1970, 1, 1, 0, 0, 0, 0};
    ub1 b[7];
    dateTo7(d, b);
    return std::string(reinterpret_cast<const char*>(b), 7);
}

void fillColumnParam(NUVParam* p, NUVEnv* env, const std::string& name, const TypeDesc& t, bool nullable) {
    // The attributes every parameter has.
    paramSet<ub4>(p, NUV_ATTR_OBJ_ID, 0);
    paramText(p, NUV_ATTR_OBJ_NAME, toEnvText(env, name));
    paramText(p, NUV_ATTR_OBJ_SCHEMA, toEnvText(env, ""));
    paramText(p, NUV_ATTR_TIMESTAMP, describeDate());
    paramSet<ub1>(p, NUV_ATTR_PTYPE, NUV_PTYPE_COL);
    paramSet<ub2>(p, NUV_ATTR_DATA_SIZE, t.size);
    paramSet<ub2>(p, NUV_ATTR_DATA_TYPE, t.dtype);
    paramText(p, NUV_ATTR_NAME, toEnvText(env, name));
    paramSet<sb2>(p, NUV_ATTR_PRECISION, t.precision);
    paramSet<sb1>(p, NUV_ATTR_SCALE, t.scale);
    paramSet<ub1>(p, NUV_ATTR_IS_NULL, nullable ? 1 : 0);
    paramText(p, NUV_ATTR_TYPE_NAME, toEnvText(env, t.name));
    paramText(p, NUV_ATTR_SCHEMA_NAME, toEnvText(env, ""));
    bool chars = t.dtype == NUV_DTY_CHR || t.dtype == NUV_DTY_AFC || t.dtype == NUV_DTY_LNG || t.dtype == NUV_DTY_CLOB;
    paramSet<ub2>(p, NUV_ATTR_CHARSET_ID, chars ? (env && env->utf16() ? env->csid : static_cast<ub2>(NUV_CSID_UTF8)) : 0);
    paramSet<ub1>(p, NUV_ATTR_CHARSET_FORM, chars ? t.form : 0);
    paramSet<ub4>(p, NUV_ATTR_CHAR_LENGTH, chars ? t.size : 0);
    paramSet<ub2>(p, NUV_ATTR_COL_PROPERTIES, 0);
    paramSet<ub1>(p, NUV_ATTR_COL_GENERATED, 0);
    paramSet<ub1>(p, NUV_ATTR_COL_INVISIBLE, 0);
    paramPtr(p, NUV_ATTR_REF_TDO, nullptr);
}

void buildDescribe(NUVStmt* s) {
    sqlite3_stmt* st = s->cursor;
    if (!st) return;
    int n = visibleColumns(s, st);
    std::vector<TypeDesc> types(static_cast<std::size_t>(n));
    std::vector<ColInfo> info(static_cast<std::size_t>(n));
    std::vector<std::string> names(static_cast<std::size_t>(n));
    std::vector<bool> nullable(static_cast<std::size_t>(n), true);
    std::vector<bool> objectCol(static_cast<std::size_t>(n), false);
    std::string sig;
    for (int c = 0; c < n; ++c) {
        const char* nm = sqlite3_column_name(st, c);
        names[c] = upperOf(nm);
        const char* decl = sqlite3_column_decltype(st, c);
        const char* table = sqlite3_column_table_name(st, c);
        const char* origin = sqlite3_column_origin_name(st, c);
        int storage = s->rowPending ? sqlite3_column_type(st, c) : 0;
        TypeDesc t = describeDeclType(decl, storage);
        nuv::obj::ObjectColumn oc;
        if (nuv::obj::describeObjectColumn(s->svc, s->env, nullptr, decl,
                                           s->rowPending ? sqlite3_column_value(st, c) : nullptr, &oc)) {
            // An object, collection or REF column of the type catalogue.
            t = TypeDesc{};
            t.dtype = oc.dtype;
            t.size = sizeof(void*);
            t.name = oc.typeName;
            objectCol[c] = true;
        }
        // The row id itself, as its origin says: a column merely named so
        // (SELECT a AS rowid) is the column it is.
        if (table && origin && strcasecmp(origin, "rowid") == 0) {
            t = TypeDesc{};
            t.dtype = NUV_DTY_UROWID;
            t.size = static_cast<ub2>(kRowidBytes);
            t.name = "ROWID";
            info[c].rowid = true;
            info[c].objectId = tableObjectId(table);
        }
        if (table && origin && s->db) {
            int notnull = 0, pk = 0, autoinc = 0;
            const char* dt = nullptr;
            const char* coll = nullptr;
            if (sqlite3_table_column_metadata(s->db, sqlite3_column_database_name(st, c), table, origin, &dt,
                                              &coll, &notnull, &pk, &autoinc) == SQLITE_OK)
                nullable[c] = notnull == 0;
        }
        info[c].dtype = t.dtype;
        types[c] = t;
        sig += names[c] + '\x01' + std::to_string(t.dtype) + '\x01' + std::to_string(t.size) + '\x01' + t.name + '\x02';
    }
    if (sqlite3_column_count(st) > n) {
        // The hidden row id of the query's table.
        ColInfo h;
        h.rowid = true;
        h.objectId = tableObjectId(sqlite3_column_table_name(st, n));
        h.dtype = NUV_DTY_UROWID;
        info.push_back(h);
    }
    s->colInfo = info;
    s->planValid = false;
    s->rowidColumn = -1;
    for (std::size_t c = 0; c < info.size(); ++c)
        if (info[c].rowid) {
            s->rowidColumn = static_cast<int>(c);
            break;
        }
    if (sig == s->descSignature && s->columns.size() == static_cast<std::size_t>(n)) return;
    for (NUVParam* p : s->columns) releaseTree(p);
    s->columns.clear();
    for (int c = 0; c < n; ++c) {
        NUVParam* p = newParam(s->env, s);
        if (!p) break;
        fillColumnParam(p, s->env, names[c], types[c], nullable[c]);
        nuv::obj::ObjectColumn oc;
        if (objectCol[c] &&
            nuv::obj::describeObjectColumn(s->svc, s->env, p, sqlite3_column_decltype(st, c),
                                           s->rowPending ? sqlite3_column_value(st, c) : nullptr, &oc))
            paramPtr(p, NUV_ATTR_REF_TDO, oc.typeRef);
        s->columns.push_back(p);
    }
    s->descSignature = sig;
    ++s->descGeneration;
}

NUVParam* newParam(NUVEnv* env, const void* owner) {
    auto* p = new (std::nothrow) NUVParam;
    if (!p) return nullptr;
    registerObject(p, Kind::Descriptor, NUV_DTYPE_PARAM, env, owner, freeParam);
    return p;
}
void paramScalar(NUVParam* p, ub4 attr, const void* v, std::size_t n) {
    NUVParam::Attr a;
    a.kind = NUVParam::Attr::Scalar;
    a.bytes.assign(static_cast<const char*>(v), n);
    p->attrs[attr] = std::move(a);
}
void paramText(NUVParam* p, ub4 attr, const std::string& t) {
    NUVParam::Attr a;
    a.kind = NUVParam::Attr::Text;
    a.bytes = t;
    p->attrs[attr] = std::move(a);
}
void paramPtr(NUVParam* p, ub4 attr, void* ptr) {
    NUVParam::Attr a;
    a.kind = NUVParam::Attr::Pointer;
    a.ptr = ptr;
    p->attrs[attr] = std::move(a);
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// 1 when the select list of stmt changed since the last NUVParamGet on it,
// else 0.
sword NUVPIsDescRebuilt(NUVStmt* stmt) {
    NUVStmt* s = liveStmt(stmt);
    return (s && s->descSeen != s->descGeneration) ? 1 : 0;
}

}  // namespace nuv::impl
