// element_type.cpp - the element type of a collection type, found by
// describing the collection's type, for the object members of the vector
// families and for applications.
#include "collections/kinds.h"

namespace kestiv::vesk {

namespace {

// One attribute of a describe parameter.
template <class V>
V attrOf(const void* param, ub4 paramType, ub4 attr, NUVError* err) {
    V v{};
    ErrorCheck(NUVAttrGet(param, paramType, &v, nullptr, attr, err), err);
    return v;
}

// The element parameter of the collection type described by (obj, objtype)
// into dsc.
void* elementOf(NUVSvcCtx* svc, NUVError* err, void* obj, ub1 objtype, NUVDescribe* dsc) {
    ErrorCheck(NUVDescribeAny(svc, err, obj, 0, objtype, 0, NUV_PTYPE_TYPE, dsc), err);
    void* top = attrOf<void*>(dsc, NUV_HTYPE_DESCRIBE, NUV_ATTR_PARAM, err);
    return attrOf<void*>(top, NUV_DTYPE_PARAM, NUV_ATTR_COLLECTION_ELEMENT, err);
}

// The descriptor of the type a describe reference names (pinned for the
// session); none for an element of a built-in kind.
NUVType* typeOfRef(NUVEnv* env, NUVError* err, void* ref) {
    NUVType* t = nullptr;
    if (ref) ErrorCheck(NUVTypeByRef(env, err, static_cast<NUVRef*>(ref), NUV_DURATION_SESSION, 1, &t), err);
    return t;
}

}  // namespace

NUVType* getTDOForCollectionElement(NUVType* collectionType, NUVDescribe* dsc, NUVError* err, NUVSvcCtx* svc,
                                    NUVEnv* env) {
    void* element = elementOf(svc, err, collectionType, NUV_OTYPE_PTR, dsc);
    return typeOfRef(env, err, attrOf<void*>(element, NUV_DTYPE_PARAM, NUV_ATTR_REF_TDO, err));
}

// The collection attribute at the any-data's current position: the type
// reference of that attribute is described in a handle of this call, since
// describing into dsc again would release the parameter that holds it.
AnyCollElem getTDOForCollectionElement(NUVAnyData* anyData, NUVDescribe* dsc, NUVError* err, NUVSvcCtx* svc,
                                       NUVEnv* env) {
    ub2 code = 0;
    NUVType* objectType = nullptr;
    ErrorCheck(NUVAnyDataGetType(svc, err, anyData, &code, &objectType), err);
    ErrorCheck(NUVDescribeAny(svc, err, objectType, 0, NUV_OTYPE_PTR, 0, NUV_PTYPE_TYPE, dsc), err);
    void* top = attrOf<void*>(dsc, NUV_HTYPE_DESCRIBE, NUV_ATTR_PARAM, err);
    void* list = attrOf<void*>(top, NUV_DTYPE_PARAM, NUV_ATTR_LIST_TYPE_ATTRS, err);
    ub4 position = 0;
    ErrorCheck(NUVAnyDataGetCurrAttrNum(svc, err, anyData, &position), err);
    void* attribute = nullptr;
    ErrorCheck(NUVParamGet(list, NUV_DTYPE_PARAM, err, &attribute, position), err);
    void* collectionRef = attrOf<void*>(attribute, NUV_DTYPE_PARAM, NUV_ATTR_REF_TDO, err);
    collections::DescribeHandle own(env);
    void* element = elementOf(svc, err, collectionRef, NUV_OTYPE_REF, own.get());
    AnyCollElem out{};
    out.typeCode = attrOf<ub2>(element, NUV_DTYPE_PARAM, NUV_ATTR_TYPECODE, err);
    out.elementType = typeOfRef(env, err, attrOf<void*>(element, NUV_DTYPE_PARAM, NUV_ATTR_REF_TDO, err));
    return out;
}

}  // namespace kestiv::vesk
