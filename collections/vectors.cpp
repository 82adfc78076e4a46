// vectors.cpp - the vector families over statements, result sets and
// AnyData values: the frames around the element loops of kinds.h and every
// public shape.
#include "collections/kinds.h"

#include "core/result_set_impl.h"
#include "core/statement_impl.h"
#include "types/object/map_impl.h"

namespace kestiv::vesk {

namespace {

using collections::Handles;
using collections::handlesOf;

// Each statement path comes through here before it calls stmt->getConnection(), so a null
// statement ends in an SQLException and not in a null dereference. The downcast is unchecked: the
// Statement must really be a StatementImpl.
StatementImpl* implOf(Statement* stmt) {
    if (!stmt) throw SQLExceptionCreate(errnum::kInvalidPosition);
    return static_cast<StatementImpl*>(stmt);
}

// Builds v as the collection of the position's slot for the current
// iteration.  A failure leaves the collection unfinished in the slot: the
// client refuses to send an unfinished value, so the next execution fails
// instead of sending a collection that lacks elements.
template <class T, class... A>
void bindVector(Statement* stmt, unsigned int position, const std::vector<T>& v, void* schema,
                unsigned int schemaLen, void* type, unsigned int typeLen, const A&... writerArgs) {
    // This has to stay ahead of handlesOf, which already dereferences stmt in its argument.
    StatementImpl* impl = implOf(stmt);
    const Handles h = handlesOf(stmt->getConnection(), false);
    NUVType* tdo = nullptr;
    // The result is the address of the any-data pointer inside the statement's bind storage, not
    // the any-data itself. NUVAnyDataBeginCreate writes through that address, so the statement
    // holds the new collection from the start. The same call fills tdo with the collection type
    // that the creation needs.
    NUVAnyData** slot = impl->getBindAnyDataVec(position, schema, schemaLen, type, typeLen, &tdo);
    ErrorCheck(NUVAnyDataBeginCreate(h.svc, h.err, NUV_TYPECODE_NAMEDCOLLECTION, tdo, NUV_DURATION_SESSION, slot),
               h.err);
    // With no elements there is no element call to finish the collection, so the complete flag is
    // set by hand before NUVAnyDataEndCreate. No NULL indicator is set here, whereas
    // writeAttribute turns an empty vector into a NULL collection.
    if (v.empty())
        (void)NUVPAnyDataSetFlag(*slot, NUV_ANYDATA_FLAG_COMPLETE, 0);
    else
        collections::addElements(h, *slot, v, writerArgs...);
    // Reached only when addElements did not throw; an exception there skips this call and leaves
    // the slot unfinished, as described above.
    ErrorCheck(NUVAnyDataEndCreate(h.svc, h.err, *slot), h.err);
}

// The collection of row 0 of a statement position, rewound.
NUVAnyData* parameterCollection(Statement* stmt, unsigned int position) {
    // Doing the null check here lets the callers use stmt->getConnection() afterwards without a
    // check of their own.
    StatementImpl* impl = implOf(stmt);
    sb2 ind = 0;
    // The statement keeps the NULL indicator in an array beside the any-data. It is copied into
    // the any-data below, because the readers receive only the any-data pointer and would
    // otherwise have no view of it. The rewind then lets the same position be read more than once,
    // each time from the first element.
    NUVAnyData* ad = impl->getOutCollection(position, &ind);
    (void)NUVPAnyDataSetInd(ad, ind);
    (void)NUVPAnyDataSetFlag(ad, NUV_ANYDATA_FLAG_REWIND, 1);
    return ad;
}

// The collection of a column at the result set's current row, rewound.
NUVAnyData* columnCollection(ResultSet* rs, unsigned int column) {
    // Covers the callers too: they call rs->getStatement() only after this function has returned.
    if (!rs) throw SQLExceptionCreate(errnum::kInvalidPosition);
    // No indicator is copied here, unlike in parameterCollection: getDefineCollection hands back
    // the any-data alone.
    NUVAnyData* ad = static_cast<ResultSetImpl*>(rs)->getDefineCollection(column);
    (void)NUVPAnyDataSetFlag(ad, NUV_ANYDATA_FLAG_REWIND, 1);
    return ad;
}

template <class T>
void readParameter(Statement* stmt, unsigned int position, std::vector<T>& v) {
    // Fetched in a statement of its own so that the null check on stmt runs before
    // stmt->getConnection() below. Folding both into one call would leave the order of evaluation
    // open.
    NUVAnyData* ad = parameterCollection(stmt, position);
    collections::readElements(handlesOf(stmt->getConnection(), false), ad, v);
}

template <class T>
void readColumn(ResultSet* rs, unsigned int column, std::vector<T>& v) {
    // As in readParameter, this line must come first because it holds the null check for rs.
    NUVAnyData* ad = columnCollection(rs, column);
    collections::readElements(handlesOf(rs->getStatement()->getConnection(), false), ad, v);
}

// The objects of a statement or result-set collection, read into an
// element any-data of the collection's element type (found by describing
// the collection's type); each element is built by the read function of
// its own type.
void readObjectCollection(const Handles& h, NUVAnyData* coll, std::vector<PObject*>& v) {
    // Cleared before anything can throw, so a failure while the type is being looked up leaves v
    // empty and not filled with the objects of an earlier call.
    v.clear();
    ub2 code = 0;
    NUVType* type = nullptr;
    ErrorCheck(NUVAnyDataGetType(h.svc, h.err, coll, &code, &type), h.err);
    NUVType* element = nullptr;
    {
        // The inner block limits the describe handle to the lookup, so it is gone before the
        // possibly long element loop starts.
        collections::DescribeHandle dsc(h.env);
        element = getTDOForCollectionElement(type, dsc.get(), h.err, h.svc, h.env);
    }
    // Must precede the call below, which takes the type code from this descriptor.
    if (!element) throw SQLExceptionCreate(errnum::kTypeNotSupported);
    // The type code comes from the described element type. The AnyData form of getVectorOfPObjects
    // passes a fixed NUV_TYPECODE_OBJECT instead.
    collections::readObjects(h, coll, NUVTypeTypeCode(h.env, h.err, element), element, v);
}

// Reads from wherever the any-data currently stands: there is no rewind and no indicator is set,
// unlike in the statement and result-set readers. Adding a rewind would change which attribute is
// read when several are taken in turn from one any-data.
template <class T>
void readAttribute(const AnyData& any, std::vector<T>& v) {
    const Handles h = handlesOf(any.getConnection(), true);
    collections::readElements(h, any.getNUVAnyData(), v);
}

// An empty vector makes the attribute a NULL collection.
template <class T, class... A>
void writeAttribute(AnyData& any, const std::vector<T>& v, const A&... writerArgs) {
    // Works on an any-data whose creation is already under way. Nothing here begins or ends it, so
    // attributes before and after this one can be written by other calls.
    const Handles h = handlesOf(any.getConnection(), true);
    if (v.empty()) {
        // An indicator of -1 marks the attribute as NULL, which is why neither a type descriptor
        // nor a value is passed with it.
        sb2 ind = -1;
        ErrorCheck(NUVAnyDataAttrSet(h.svc, h.err, any.getNUVAnyData(), NUV_TYPECODE_NAMEDCOLLECTION, nullptr, &ind,
                                     nullptr, 0, 1),
                   h.err);
        // Together with the branch in bindVector, this keeps the rule that addElements is called
        // only with at least one element.
        return;
    }
    collections::addElements(h, any.getNUVAnyData(), v, writerArgs...);
}

// The pointer refers to the string's own storage, so the string must outlive the call that uses
// it. The const_cast is there only because the bind functions take void* names.
void* bytesOf(const std::string& s) { return const_cast<char*>(s.data()); }
void* bytesOf(const UString& s) { return const_cast<char16_t*>(s.data()); }
unsigned int lengthOf(const std::string& s) { return static_cast<unsigned int>(s.size()); }
// Lengths are in bytes, not characters: a UString of 4 units gives 8, while a std::string of 4
// gives 4.
unsigned int lengthOf(const UString& s) { return static_cast<unsigned int>(s.size() * 2); }

}  // namespace

// The three shapes of the statement IN family over the private body: one
// SQL type name goes whole as the type name with an empty schema.
#define KESVESK_VECTOR_NAMED(T, Name, Body)                                                                              \
    void Body(Statement* stmt, unsigned int position, const std::vector<T>& vect, void* schemaName,            \
              unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen) {                          \
        bindVector(stmt, position, vect, schemaName, schemaNameLen, typeName, typeNameLen);                   \
    }                                                                                                          \
    void Name(Statement* stmt, unsigned int position, const std::vector<T>& vect,                        \
                   const std::string& sqltype) {                                                               \
        const std::string schema;                                                                              \
        Body(stmt, position, vect, bytesOf(schema), 0, bytesOf(sqltype), lengthOf(sqltype));                   \
    }                                                                                                          \
    void Name(Statement* stmt, unsigned int position, const std::vector<T>& vect,                        \
                   const std::string& schemaName, const std::string& typeName) {                               \
        Body(stmt, position, vect, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),              \
             lengthOf(typeName));                                                                              \
    }                                                                                                          \
    void Name(Statement* stmt, unsigned int position, const std::vector<T>& vect,                        \
                   const UString& schemaName, const UString& typeName) {                                       \
        Body(stmt, position, vect, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),              \
             lengthOf(typeName));                                                                              \
    }

// Fixes the public name to setVector, where the element type selects the overload. Objects use
// KESVESK_VECTOR_NAMED directly because their public name differs.
#define KESVESK_VECTOR_IN(T, Body) KESVESK_VECTOR_NAMED(T, setVector, Body)

// Each line expands to four definitions: the body that takes raw name pointers with byte lengths,
// and three overloads that forward to it. These are complete functions, so no semicolon follows.
KESVESK_VECTOR_IN(unsigned int, do_setVectorOfUInt)
KESVESK_VECTOR_IN(int, do_setVectorOfInt)
KESVESK_VECTOR_IN(float, do_setVectorOfFloat)
KESVESK_VECTOR_IN(double, do_setVectorOfDouble)
KESVESK_VECTOR_IN(BFloat, do_setVectorOfBFloat)
KESVESK_VECTOR_IN(BDouble, do_setVectorOfBDouble)
KESVESK_VECTOR_IN(Number, do_setVectorOfNumber)
KESVESK_VECTOR_IN(Date, do_setVectorOfDate)
KESVESK_VECTOR_IN(Timestamp, do_setVectorOfTimestamp)
KESVESK_VECTOR_IN(IntervalDS, do_setVectorOfIntervalDS)
KESVESK_VECTOR_IN(IntervalYM, do_setVectorOfIntervalYM)
KESVESK_VECTOR_IN(Bfile, do_setVectorOfBfile)
KESVESK_VECTOR_IN(Clob, do_setVectorOfClob)
KESVESK_VECTOR_IN(Blob, do_setVectorOfBlob)
KESVESK_VECTOR_IN(Bytes, do_setVectorOfBytes)
KESVESK_VECTOR_IN(RefAny, do_setVectorOfRefAny)
KESVESK_VECTOR_NAMED(PObject*, setVectorOfPObjects, do_setVectorOfPObjects)
#undef KESVESK_VECTOR_IN
#undef KESVESK_VECTOR_NAMED

void setVector(Statement* stmt, unsigned int position, const std::vector<std::string>& vect,
               const std::string& sqltype) {
    // String vectors have no separate body and go straight to bindVector. The empty schema is a
    // named local so that the pointer taken from it stays valid during the call.
    const std::string schema;
    bindVector(stmt, position, vect, bytesOf(schema), 0, bytesOf(sqltype), lengthOf(sqltype));
}
void setVector(Statement* stmt, unsigned int position, const std::vector<std::string>& vect,
               const std::string& schemaName, const std::string& typeName) {
    bindVector(stmt, position, vect, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),
               lengthOf(typeName));
}
void setVector(Statement* stmt, unsigned int position, const std::vector<UString>& vect,
               const UString& schemaName, const UString& typeName) {
    bindVector(stmt, position, vect, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),
               lengthOf(typeName));
}
// The element type and the type of the names are independent, since names reach bindVector only as
// a pointer and a byte length.
void setVector(Statement* stmt, unsigned int position, const std::vector<UString>& vect,
               const std::string& schemaName, const std::string& typeName) {
    bindVector(stmt, position, vect, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),
               lengthOf(typeName));
}

// Reading needs no type name, because the collection already carries its type; strings therefore
// fit the same macro as the other element types.
#define KESVESK_VECTOR_OUT(T)                                                                                  \
    void getVector(Statement* stmt, unsigned int position, std::vector<T>& vect) {                            \
        readParameter(stmt, position, vect);                                                                   \
    }                                                                                                          \
    void getVector(ResultSet* rs, unsigned int column, std::vector<T>& vect) { readColumn(rs, column, vect); }

// This list is wider than the AnyData one below: int, unsigned int, float, double and RefAny have
// no AnyData form there.
KESVESK_VECTOR_OUT(int)
KESVESK_VECTOR_OUT(unsigned int)
KESVESK_VECTOR_OUT(float)
KESVESK_VECTOR_OUT(double)
KESVESK_VECTOR_OUT(BFloat)
KESVESK_VECTOR_OUT(BDouble)
KESVESK_VECTOR_OUT(Number)
KESVESK_VECTOR_OUT(Date)
KESVESK_VECTOR_OUT(Timestamp)
KESVESK_VECTOR_OUT(IntervalDS)
KESVESK_VECTOR_OUT(IntervalYM)
KESVESK_VECTOR_OUT(Blob)
KESVESK_VECTOR_OUT(Clob)
KESVESK_VECTOR_OUT(Bfile)
KESVESK_VECTOR_OUT(Bytes)
KESVESK_VECTOR_OUT(std::string)
KESVESK_VECTOR_OUT(UString)
KESVESK_VECTOR_OUT(RefAny)
#undef KESVESK_VECTOR_OUT

#define KESVESK_VECTOR_ANYDATA(T)                                                                        \
    void getVector(const AnyData& any, std::vector<T>& vect) { readAttribute(any, vect); }             \
    void setVector(AnyData& any, const std::vector<T>& vect) { writeAttribute(any, vect); }

KESVESK_VECTOR_ANYDATA(std::string)
KESVESK_VECTOR_ANYDATA(UString)
KESVESK_VECTOR_ANYDATA(Bytes)
KESVESK_VECTOR_ANYDATA(Number)
KESVESK_VECTOR_ANYDATA(Date)
KESVESK_VECTOR_ANYDATA(Timestamp)
KESVESK_VECTOR_ANYDATA(IntervalDS)
KESVESK_VECTOR_ANYDATA(IntervalYM)
KESVESK_VECTOR_ANYDATA(Blob)
KESVESK_VECTOR_ANYDATA(Clob)
KESVESK_VECTOR_ANYDATA(Bfile)
KESVESK_VECTOR_ANYDATA(BFloat)
KESVESK_VECTOR_ANYDATA(BDouble)
#undef KESVESK_VECTOR_ANYDATA

// ---- references and objects ----------------------------------------------

void do_setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                           const std::vector<short>& vecind, void* schemaName, unsigned int schemaNameLen,
                           void* typeName, unsigned int typeNameLen) {
    // Checked before bindVector begins the collection, so a refusal leaves the statement's slot
    // untouched. The indicators then travel as the extra writer argument down to addElements.
    collections::requireIndicators(vect, vecind);
    bindVector(stmt, position, vect, schemaName, schemaNameLen, typeName, typeNameLen, vecind);
}
void setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                        const std::vector<short>& vecind, const std::string& sqltype) {
    const std::string schema;
    do_setVectorOfNUVRefs(stmt, position, vect, vecind, bytesOf(schema), 0, bytesOf(sqltype), lengthOf(sqltype));
}
void setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                        const std::vector<short>& vecind, const std::string& schemaName,
                        const std::string& typeName) {
    do_setVectorOfNUVRefs(stmt, position, vect, vecind, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),
                          lengthOf(typeName));
}
void setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                        const std::vector<short>& vecind, const UString& schemaName, const UString& typeName) {
    do_setVectorOfNUVRefs(stmt, position, vect, vecind, bytesOf(schemaName), lengthOf(schemaName), bytesOf(typeName),
                          lengthOf(typeName));
}

// The getters take no indicator vector, unlike the setters.
void getVectorOfNUVRefs(Statement* stmt, unsigned int position, std::vector<void*>& vect) {
    readParameter(stmt, position, vect);
}
void getVectorOfNUVRefs(ResultSet* rs, unsigned int column, std::vector<void*>& vect) {
    readColumn(rs, column, vect);
}
void getVectorOfNUVRefs(const AnyData& any, std::vector<void*>& vect) { readAttribute(any, vect); }
void setVectorOfNUVRefs(AnyData& any, const std::vector<void*>& vect, const std::vector<short>& vecind) {
    // Must come before writeAttribute, which returns early for an empty vect without looking at
    // vecind.
    collections::requireIndicators(vect, vecind);
    writeAttribute(any, vect, vecind);
}

void getVectorOfPObjects(Statement* stmt, unsigned int position, std::vector<PObject*>& vect) {
    // Fetched first for its null check on stmt, as in readParameter.
    NUVAnyData* ad = parameterCollection(stmt, position);
    readObjectCollection(handlesOf(stmt->getConnection(), false), ad, vect);
}
void getVectorOfPObjects(ResultSet* rs, unsigned int column, std::vector<PObject*>& vect) {
    NUVAnyData* ad = columnCollection(rs, column);
    readObjectCollection(handlesOf(rs->getStatement()->getConnection(), false), ad, vect);
}
// The element type is the one registered with readSQL; each element is
// built by the read function of its own type.
void getVectorOfPObjects(const AnyData& any, std::vector<PObject*>& vect, void* (*readSQL)(void*)) {
    const Handles h = handlesOf(any.getConnection(), true);
    // Emptied before the lookups below, so vect holds no old objects if one of them throws.
    vect.clear();
    MapImpl* map = MapImpl::of(h.conn);
    // readSQL is not called here; it serves as the key that leads to the SQL type name, and the
    // name leads to the type descriptor on this connection. The function must therefore have been
    // registered in this connection's map.
    NUVType* tdo = map->typeDescriptor(h.conn, map->getSQLTypeName(readSQL));
    collections::readObjects(h, any.getNUVAnyData(), NUV_TYPECODE_OBJECT, tdo, vect);
}
// Elements carry no indicators here, and an empty vect writes a NULL collection through
// writeAttribute.
void setVectorOfPObjects(AnyData& any, const std::vector<PObject*>& vect) { writeAttribute(any, vect); }

// ---- where the collections are --------------------------------------------

// Row 0 of a position that holds collections: registered as an OUT
// collection or bound by setVector.  Any other position is refused before
// its slot is read.
NUVAnyData* StatementImpl::getOutCollection(unsigned int position, short* indicator) const {
    const Bind* b = record(position);
    // The type test protects the cast below: only a bind of type NUV_DTY_ANYDATA has a buffer that
    // is an array of any-data pointers.
    if (!b->buffer || b->sqlType != NUV_DTY_ANYDATA) throw SQLExceptionCreate(errnum::kParamTypeMismatch);
    auto* ad = static_cast<NUVAnyData**>(b->buffer)[0];
    // Covers a position of the right type that has no collection yet. The test on ind also guards
    // the read of ind[0], and on a throw the caller's indicator stays unchanged.
    if (!ad || !b->ind) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    *indicator = b->ind[0];
    // The pointer also remains in the bind buffer, so what the caller does to the any-data, such
    // as rewinding it, acts on the statement's own collection.
    return ad;
}

// The any-data of a collection column at the current row; a column that
// the result set did not define as a named type is refused.
NUVAnyData* ResultSetImpl::getDefineCollection(unsigned int column) {
    Define& d = def(column);
    // Runs before getDefineAnyData so that a column of another type is reported as an unsupported
    // conversion and its buffer is never taken for any-data.
    if (!definesAnyData(d.type) || !d.buffer) throw SQLExceptionCreate(NUV_ERR_CONVERSION_NOT_SUPPORTED);
    auto* ad = getDefineAnyData(column);
    // The column has the right type but no any-data at this row; throwing here means
    // columnCollection can set the rewind flag without a null test.
    if (!ad) throw SQLExceptionCreate(errnum::kNoDataForPosition);
    return ad;
}

}  // namespace kestiv::vesk
