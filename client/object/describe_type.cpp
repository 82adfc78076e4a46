// describe_type.cpp - NUVDescribeAny of the catalogue's types: an object
// type with its attribute list, a collection type with its element.
//
// The parameter tree of a type (kind 6):
//   110 a type reference to the type itself, 216 its type code (108, 122),
//   217 the collection kind (NUV_TYPECODE_VARRAY / _TABLE, 0 for objects),
//   218 the type's version as text, 227 the element (kind 13, collections),
//   228 the attribute count and 229 the attribute list (kind 12 entries at
//   positions 1..n, list type 6, inherited attributes first), 231 an empty
//   method list, 279 final, 258-260 the supertype.
// Each attribute or element carries 216 its type code, 2 its described
// type (as a column of that declared type would be described; 111 for
// references), 1/5/6 size, precision and scale, 8/9 the type's name and
// schema for named kinds, and 110 a type reference for objects,
// collections and references (the referenced type).  An element also
// carries 234, the varray bound (0 for nested tables).
#include "object/cache.h"
#include "object/catalogue.h"
#include "object/session_objects.h"
#include "object/sql_hooks.h"

#include "engine/env.h"
#include "engine/errors.h"
#include "engine/handles.h"
#include "session/session_api.h"
#include "sql/engine.h"
#include "sql/stmt.h"

#include <string>

namespace nuv::obj {
namespace {

using nuv::sql::newParam;
using nuv::sql::paramPtr;
using nuv::sql::paramSet;
using nuv::sql::paramText;

// A type reference owned by a describe's parameter: the describe frees it.
NUVRef* describedTypeRef(SessionObjects* so, ub4 typeId, const void* owner) {
    NUVRef* r = newRef(so->env, so->svc, RefKey{RefKey::Type, typeId, 0, 0}, owner);
    r->describeOwned = true;
    return r;
}

bool outOfMemory(NUVError* err) {
    setError(err, kOutOfMemory);
    return false;
}

struct TypeDescriber {
    SessionObjects* so;
    NUVEnv* env;

    std::string text(const std::string& utf8) const { return toEnvText(env, utf8); }

    // A type reference owned by the parameter p: the describe frees it.
    void typeRef(NUVParam* p, ub4 typeId) const { paramPtr(p, NUV_ATTR_REF_TDO, describedTypeRef(so, typeId, p)); }

    void common(NUVParam* p, ub4 id, const std::string& name, const std::string& schema, ub1 kind) const {
        paramSet<ub4>(p, NUV_ATTR_OBJ_ID, id);
        paramText(p, NUV_ATTR_OBJ_NAME, text(name));
        paramText(p, NUV_ATTR_OBJ_SCHEMA, text(schema));
        paramSet<ub1>(p, NUV_ATTR_PTYPE, kind);
        paramText(p, NUV_ATTR_TIMESTAMP, nuv::sql::describeDate());
    }

    // An attribute (kind 12) or a collection element (kind 13).
    bool item(NUVParam* p, const Attr& a, ub1 kind, ub4 bound, NUVError* err) const {
        common(p, 0, a.name, "", kind);
        paramSet<ub2>(p, NUV_ATTR_TYPECODE, a.tc);
        paramText(p, NUV_ATTR_NAME, text(a.name));
        nuv::sql::TypeDesc d;
        std::string typeSchema;
        paramPtr(p, NUV_ATTR_REF_TDO, nullptr);
        if (a.tc == kTcObject || a.tc == kTcCollection || a.tc == kTcRef) {
            TypePtr t = typeById(so->db, a.typeId);
            if (!t) {
                setError(err, kTypeNotFound, "type " + a.decl + " of " + (a.name.empty() ? "the element" : a.name) +
                                                 " no longer exists");
                return false;
            }
            d.dtype = a.tc == kTcRef ? static_cast<ub2>(NUV_DTY_REF_ALT) : a.tc;
            d.size = sizeof(void*);
            d.name = t->name;
            typeSchema = t->schema;
            typeRef(p, t->id);
        } else {
            d = nuv::sql::describeDeclType(a.decl.c_str(), 0);
        }
        bool chars = d.dtype == NUV_DTY_CHR || d.dtype == NUV_DTY_AFC || d.dtype == NUV_DTY_LNG ||
                     d.dtype == NUV_DTY_CLOB;
        paramSet<ub2>(p, NUV_ATTR_DATA_TYPE, d.dtype);
        paramSet<ub2>(p, NUV_ATTR_DATA_SIZE, d.size);
        paramSet<ub2>(p, NUV_ATTR_COL_PROPERTIES, 0);
        paramSet<ub1>(p, NUV_ATTR_PRECISION, static_cast<ub1>(d.precision));
        paramSet<sb1>(p, NUV_ATTR_SCALE, d.scale);
        paramText(p, NUV_ATTR_TYPE_NAME, text(d.name));
        paramText(p, NUV_ATTR_SCHEMA_NAME, text(typeSchema));
        paramSet<ub2>(p, NUV_ATTR_CHARSET_ID,
                      chars ? (env && env->utf16() ? env->csid : static_cast<ub2>(NUV_CSID_UTF8)) : 0);
        paramSet<ub1>(p, NUV_ATTR_CHARSET_FORM, chars ? d.form : 0);
        paramSet<ub1>(p, NUV_ATTR_CHAR_USED, 0);
        paramSet<ub1>(p, NUV_ATTR_CHAR_SIZE, 0);
        if (kind == NUV_PTYPE_COLL) paramSet<ub4>(p, NUV_ATTR_NUM_ELEMS, bound);
        return true;
    }

    NUVParam* list(NUVParam* owner, ub2 listType) const {
        NUVParam* l = newParam(env, owner);
        if (!l) return nullptr;
        paramSet<ub1>(l, NUV_ATTR_PTYPE, NUV_PTYPE_UNKNOWN);
        paramSet<ub2>(l, NUV_ATTR_LTYPE, listType);
        paramSet<ub2>(l, NUV_ATTR_LIST_COUNT, 0);
        l->firstPos = 1;
        return l;
    }

    bool type(const void* owner, const TypePtr& t, NUVParam** out, NUVError* err) const {
        NUVParam* top = newParam(env, owner);
        if (!top) return outOfMemory(err);
        *out = top;
        common(top, t->id, t->name, t->schema, NUV_PTYPE_TYPE);
        typeRef(top, t->id);
        const bool coll = t->code == kTcCollection;
        paramSet<ub2>(top, NUV_ATTR_TYPECODE, t->code);
        paramSet<ub2>(top, NUV_ATTR_COLLECTION_TYPECODE,
                      !coll ? 0 : t->collKind == kCollVarray ? NUV_TYPECODE_VARRAY : NUV_TYPECODE_TABLE);
        paramText(top, NUV_ATTR_VERSION, text(std::to_string(t->version)));
        bool lob = false, file = false, nested = false;
        for (const Attr& a : t->attrs) {
            lob = lob || a.tc == kTcClob || a.tc == kTcBlob;
            file = file || a.tc == kTcBfile;
            if (a.tc == kTcCollection) {
                TypePtr at = typeById(so->db, a.typeId);
                nested = nested || (at && at->collKind == kCollTable);
            }
        }
        paramSet<ub1>(top, NUV_ATTR_IS_INCOMPLETE_TYPE, 0);
        paramSet<ub1>(top, NUV_ATTR_IS_SYSTEM_TYPE, 0);
        paramSet<ub1>(top, NUV_ATTR_IS_PREDEFINED_TYPE, 0);
        paramSet<ub1>(top, NUV_ATTR_IS_TRANSIENT_TYPE, 0);
        paramSet<ub1>(top, NUV_ATTR_IS_SYSGEN_TYPE, 0);
        paramSet<ub1>(top, NUV_ATTR_HAS_NESTED_TABLE, nested ? 1 : 0);
        paramSet<ub1>(top, NUV_ATTR_HAS_LOB, lob ? 1 : 0);
        paramSet<ub1>(top, NUV_ATTR_HAS_FILE, file ? 1 : 0);
        paramPtr(top, NUV_ATTR_COLLECTION_ELEMENT, nullptr);
        if (coll) {
            NUVParam* e = newParam(env, top);
            if (!e) return outOfMemory(err);
            if (!item(e, t->elem, NUV_PTYPE_COLL, t->collKind == kCollVarray ? t->collMax : 0, err)) return false;
            paramPtr(top, NUV_ATTR_COLLECTION_ELEMENT, e);
        }
        NUVParam* attrs = list(top, NUV_LTYPE_TYPE_ATTRS);
        NUVParam* methods = list(top, NUV_LTYPE_TYPE_METHODS);
        if (!attrs || !methods) return outOfMemory(err);
        for (const Attr& a : t->attrs) {
            NUVParam* ap = newParam(env, attrs);
            if (!ap) return outOfMemory(err);
            if (!item(ap, a, NUV_PTYPE_TYPE_ATTR, 0, err)) return false;
            paramSet<ub2>(ap, NUV_ATTR_POSITION_IN_LIST, static_cast<ub2>(attrs->elems.size() + 1));
            attrs->elems.push_back(ap);
        }
        paramSet<ub2>(attrs, NUV_ATTR_LIST_COUNT, static_cast<ub2>(attrs->elems.size()));
        paramSet<ub2>(top, NUV_ATTR_NUM_TYPE_ATTRS, static_cast<ub2>(attrs->elems.size()));
        paramPtr(top, NUV_ATTR_LIST_TYPE_ATTRS, attrs);
        paramSet<ub2>(top, NUV_ATTR_NUM_TYPE_METHODS, 0);
        paramPtr(top, NUV_ATTR_LIST_TYPE_METHODS, methods);
        paramPtr(top, NUV_ATTR_MAP_METHOD, nullptr);
        paramPtr(top, NUV_ATTR_ORDER_METHOD, nullptr);
        paramSet<ub1>(top, NUV_ATTR_IS_INVOKER_RIGHTS, 0);
        paramText(top, NUV_ATTR_NAME, text(t->name));
        paramText(top, NUV_ATTR_SCHEMA_NAME, text(t->schema));
        paramSet<ub1>(top, NUV_ATTR_IS_FINAL_TYPE, t->final ? 1 : 0);
        paramSet<ub1>(top, NUV_ATTR_IS_INSTANTIABLE_TYPE, 1);
        TypePtr super = t->super ? typeById(so->db, t->super) : nullptr;
        paramSet<ub1>(top, NUV_ATTR_IS_SUBTYPE, super ? 1 : 0);
        paramText(top, NUV_ATTR_SUPERTYPE_SCHEMA, text(super ? super->schema : ""));
        paramText(top, NUV_ATTR_SUPERTYPE_NAME, text(super ? super->name : ""));
        return true;
    }
};

}  // namespace

int describeType(NUVSvcCtx* svc, NUVError* err, NUVEnv* env, const void* owner, ub1 objtype, const void* obj,
                 const std::string& name, NUVParam** out) {
    *out = nullptr;
    SessionObjects* so = sessionObjects(svc);
    if (!so) return NUV_INVALID_HANDLE;
    TypePtr t;
    switch (objtype) {
    case NUV_OTYPE_NAME: {
        std::string schema, typeName, why;
        splitQualified(name, &schema, &typeName);
        if (typeName.empty()) return 1;
        t = typeByName(so->db, so->schema, schema, typeName, &why);
        if (!t) return 1;
        break;
    }
    case NUV_OTYPE_REF: {
        // A type reference describes its type; a reference to an object
        // describes the object's type.
        const NUVRef* r = liveRef(obj);
        if (!r) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the object to describe is not a reference");
        if (r->key.kind == RefKey::Null) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the reference to describe is null");
        t = typeById(so->db, r->key.typeId);
        if (!t) return setError(err, kTypeNotFound, "the type of the reference no longer exists");
        break;
    }
    case NUV_OTYPE_PTR: {
        const NUVType* tdo = liveType(obj);
        if (!tdo) return setError(err, NUV_ERR_INVALID_ARGUMENT, "the object to describe is not a type descriptor");
        // A descriptor pinned before a type statement describes the type
        // as the catalogue holds it now.
        t = typeById(so->db, tdo->info->id);
        if (!t) return setError(err, kTypeNotFound, "type " + tdo->info->name + " no longer exists");
        break;
    }
    default:
        return setError(err, NUV_ERR_FEATURE_NOT_SUPPORTED,
                        "objects are described by name, by reference or by type descriptor");
    }
    if (t->code != kTcObject && t->code != kTcCollection)
        return setError(err, kObjectDoesNotExist, "built-in type " + t->name + " cannot be described");
    TypeDescriber d{so, env};
    NUVParam* top = nullptr;
    if (!d.type(owner, t, &top, err)) {
        if (top) releaseTree(top);
        return NUV_ERROR;
    }
    *out = top;
    return NUV_SUCCESS;
}

void* objectTableTypeRef(NUVSvcCtx* svc, const void* owner, const std::string& table) {
    SessionObjects* so = sessionObjects(svc);
    ObjectTable ot;
    if (!so || !objectTableByName(so->db, so->schema, table, &ot)) return nullptr;
    return describedTypeRef(so, ot.typeId, owner);
}

}  // namespace nuv::obj
