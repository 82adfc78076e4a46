// collections.h - whole std::vectors as named collections: statement IN
// parameters, statement OUT parameters, result-set columns and collection
// attributes of AnyData values.
//
// A collection parameter is bound with setVector after the statement is
// prepared (once per iteration row in an array execution) and sent by the
// next execution; an empty vector sends an empty collection.  The readers
// clear the vector and append one entry per element, NULL elements as the
// kind's null entry (0 for the plain numbers, a null value for the value
// classes, an empty string).  The collection type is named by one SQL type
// name (sent whole as the type name), by schema and type name, or by both
// in UTF-16.
#pragma once

#include <kestiv/vesk/anydata.h>
#include <kestiv/vesk/bfile.h>
#include <kestiv/vesk/bfloat.h>
#include <kestiv/vesk/blob.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/clob.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/interval.h>
#include <kestiv/vesk/number.h>
#include <kestiv/vesk/pobject.h>
#include <kestiv/vesk/ref.h>
#include <kestiv/vesk/result_set.h>
#include <kestiv/vesk/statement.h>
#include <kestiv/vesk/timestamp.h>
#include <kestiv/vesk/ustring.h>

#include <string>
#include <vector>

struct NUVType;
struct NUVDescribe;
struct NUVError;
struct NUVSvcCtx;
struct NUVEnv;

namespace kestiv::vesk {

// The statement IN family of one element kind T: three public shapes over
// the private body that takes the names as bytes.
#define KESVESK_VECTOR_NAMED(T, Name, Body)                                                                          \
    KESVESK_API void Name(Statement* stmt, unsigned int position, const std::vector<T>& vect,          \
                               const std::string& sqltype);                                                 \
    KESVESK_API void Name(Statement* stmt, unsigned int position, const std::vector<T>& vect,          \
                               const std::string& schemaName, const std::string& typeName);                 \
    KESVESK_API void Name(Statement* stmt, unsigned int position, const std::vector<T>& vect,          \
                               const UString& schemaName, const UString& typeName);                         \
    KESVESK_API void Body(Statement* stmt, unsigned int position, const std::vector<T>& vect, void* schemaName, \
                          unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen);

#define KESVESK_VECTOR_IN(T, Body) KESVESK_VECTOR_NAMED(T, setVector, Body)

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
// References: a RefAny that holds none, or whose reference is NULL, goes
// as a NULL element.
KESVESK_VECTOR_IN(RefAny, do_setVectorOfRefAny)
// Objects: each one writes itself as an element of its own SQL type
// (registered in the type map; a subtype of the element type keeps its own
// attributes); a null pointer or a NULL object goes as a NULL element.
KESVESK_VECTOR_NAMED(PObject*, setVectorOfPObjects, do_setVectorOfPObjects)
#undef KESVESK_VECTOR_IN
#undef KESVESK_VECTOR_NAMED

// Bare C references with an indicator per reference (-1: NULL element):
// the indicator vector must be at least as long as the vector of
// references (32186 otherwise, before anything is bound).
KESVESK_API void setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                                    const std::vector<short>& vecind, const std::string& sqltype);
KESVESK_API void setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                                    const std::vector<short>& vecind, const std::string& schemaName,
                                    const std::string& typeName);
KESVESK_API void setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                                    const std::vector<short>& vecind, const UString& schemaName,
                                    const UString& typeName);
KESVESK_API void do_setVectorOfNUVRefs(Statement* stmt, unsigned int position, const std::vector<void*>& vect,
                                       const std::vector<short>& vecind, void* schemaName,
                                       unsigned int schemaNameLen, void* typeName, unsigned int typeNameLen);

// Texts: elements of at most 65,535 bytes (UString: 32,767 units).
KESVESK_API void setVector(Statement* stmt, unsigned int position, const std::vector<std::string>& vect,
                           const std::string& sqltype);
KESVESK_API void setVector(Statement* stmt, unsigned int position, const std::vector<std::string>& vect,
                           const std::string& schemaName, const std::string& typeName);
KESVESK_API void setVector(Statement* stmt, unsigned int position, const std::vector<UString>& vect,
                           const UString& schemaName, const UString& typeName);
KESVESK_API void setVector(Statement* stmt, unsigned int position, const std::vector<UString>& vect,
                           const std::string& schemaName, const std::string& typeName);

// The statement OUT family (row 0 of a position registered as a
// collection or bound by setVector) and the result-set family (the
// current row).
#define KESVESK_VECTOR_OUT(T)                                                                        \
    KESVESK_API void getVector(Statement* stmt, unsigned int position, std::vector<T>& vect);      \
    KESVESK_API void getVector(ResultSet* rs, unsigned int column, std::vector<T>& vect);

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

// Bare C references: each non-NULL element is a new reference object the
// caller owns (free it with NUVObjectFree); a NULL element is a null
// pointer.  A failed read frees what it made and leaves the vector empty.
// These readers, and the object readers, clear the vector first: the
// pointers it held are dropped, not freed or deleted.
KESVESK_API void getVectorOfNUVRefs(Statement* stmt, unsigned int position, std::vector<void*>& vect);
KESVESK_API void getVectorOfNUVRefs(ResultSet* rs, unsigned int column, std::vector<void*>& vect);

// Objects: each element is built by the read function registered for its
// own type, so elements of a subtype come back as their own class (NULL
// elements too: the read function sees a NULL AnyData); the objects are
// the caller's, also those read before a failure.
KESVESK_API void getVectorOfPObjects(Statement* stmt, unsigned int position, std::vector<PObject*>& vect);
KESVESK_API void getVectorOfPObjects(ResultSet* rs, unsigned int column, std::vector<PObject*>& vect);

// The collection attribute at the current position of an AnyData: read, or
// written into one being built (an empty vector writes a NULL collection).
#define KESVESK_VECTOR_ANYDATA(T)                                                    \
    KESVESK_API void getVector(const AnyData& any, std::vector<T>& vect);          \
    KESVESK_API void setVector(AnyData& any, const std::vector<T>& vect);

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

KESVESK_API void getVectorOfNUVRefs(const AnyData& any, std::vector<void*>& vect);
KESVESK_API void setVectorOfNUVRefs(AnyData& any, const std::vector<void*>& vect, const std::vector<short>& vecind);
// readSQL names the element type (the function registered for it).
KESVESK_API void getVectorOfPObjects(const AnyData& any, std::vector<PObject*>& vect, void* (*readSQL)(void*));
KESVESK_API void setVectorOfPObjects(AnyData& any, const std::vector<PObject*>& vect);

// The element type of a collection type, by describing it into dsc (the
// caller's describe handle): the descriptor of an object or collection
// element's type pinned for the session, null for an element of a built-in
// kind.
KESVESK_API NUVType* getTDOForCollectionElement(NUVType* collectionType, NUVDescribe* dsc, NUVError* err,
                                                NUVSvcCtx* svc, NUVEnv* env);

// The element of the collection attribute at the current position of an
// object any-data: its type code and, for an object or collection
// element, its type's descriptor.
struct AnyCollElem {
    unsigned short typeCode;
    NUVType* elementType;
};
KESVESK_API AnyCollElem getTDOForCollectionElement(NUVAnyData* anyData, NUVDescribe* dsc, NUVError* err,
                                                   NUVSvcCtx* svc, NUVEnv* env);

}  // namespace kestiv::vesk
