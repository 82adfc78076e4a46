// anydata.h - AnyData, a self-describing value of the client: a value
// that carries its own type code (and, for objects, its type).  It is the
// stream of the application's read and write functions (one attribute per
// call, in the type's order) and a value of its own, read and written
// whole.
#pragma once

#include <kestiv/vesk/bfile.h>
#include <kestiv/vesk/bfloat.h>
#include <kestiv/vesk/blob.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/clob.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/interval.h>
#include <kestiv/vesk/number.h>
#include <kestiv/vesk/ref.h>
#include <kestiv/vesk/ref_counted.h>
#include <kestiv/vesk/timestamp.h>
#include <kestiv/vesk/ustring.h>

struct NUVAnyData;

#include <string>

namespace kestiv::vesk {

class AnyDataImpl;
class Connection;
class PObject;

enum TypeCode {
    TYPECODE_NUMBER = 2,
    TYPECODE_STRING = 9,
    TYPECODE_DATE = 12,
    TYPECODE_RAW = 95,
    TYPECODE_BFLOAT = 100,
    TYPECODE_BDOUBLE = 101,
    TYPECODE_OBJECT = 108,
    TYPECODE_REF = 110,
    TYPECODE_CLOB = 112,
    TYPECODE_BLOB = 113,
    TYPECODE_BFILE = 114,
    TYPECODE_NAMEDCOLLECTION = 122,
    TYPECODE_TIMESTAMP = 188,
    TYPECODE_INTERVALYM = 189,
    TYPECODE_INTERVALDS = 190,
};

// What the library hands to a read function (and the client to a write
// function): the connection, the any-data holding the object's value, the
// object's cache instance (or null) and a reserved word.
struct AnyDataCtx {
    const Connection* conn;
    NUVAnyData* anyData;
    void* instance;
    void* reserved;
};

class KESVESK_API AnyData {
public:
    // Over the any-data of a context (never owned).
    explicit AnyData(void* ctx);
    // A new value holding a NULL number, owned.
    explicit AnyData(const Connection* conn);
    AnyData(const Connection* conn, NUVAnyData* anyData, bool ownsAnyData);
    AnyData(const AnyData& other);
    AnyData& operator=(const AnyData& other);
    ~AnyData();

    NUVAnyData* getNUVAnyData() const;
    const Connection* getConnection() const;
    bool isNull() const;
    void setNull();
    TypeCode getType() const;

    // The next attribute (objects: in the type's order).
    std::string getString() const;
    UString getUString() const;
    Blob getBlob() const;
    Clob getClob() const;
    Bfile getBfile() const;
    BFloat getBFloat() const;
    BDouble getBDouble() const;
    Number getNumber() const;
    Bytes getBytes() const;
    Date getDate() const;
    Timestamp getTimestamp() const;
    IntervalYM getIntervalYM() const;
    IntervalDS getIntervalDS() const;
    RefAny getRef() const;
    PObject* getObject(void* (*readSQL)(void*)) const;

    void setString(const std::string& value);
    void setUString(const UString& value);
    void setBlob(const Blob& value);
    void setClob(const Clob& value);
    void setBfile(const Bfile& value);
    void setBFloat(const BFloat& value);
    void setBDouble(const BDouble& value);
    void setNumber(const Number& value);
    void setBytes(const Bytes& value);
    void setDate(const Date& value);
    void setTimestamp(const Timestamp& value);
    void setIntervalYM(const IntervalYM& value);
    void setIntervalDS(const IntervalDS& value);
    void setRef(const RefAny& value);
    void setObject(const PObject* value);

    // The whole value.
    void setFromString(const std::string& value);
    void setFromBfile(const Bfile& value);
    void setFromBFloat(const BFloat& value);
    void setFromBDouble(const BDouble& value);
    void setFromNumber(const Number& value);
    void setFromBytes(const Bytes& value);
    void setFromDate(const Date& value);
    void setFromTimestamp(const Timestamp& value);
    void setFromIntervalYM(const IntervalYM& value);
    void setFromIntervalDS(const IntervalDS& value);
    void setFromRef(const RefAny& ref, const std::string& typeName, const std::string& schemaName);
    void setFromObject(const PObject* value);

    std::string getAsString() const;
    Bfile getAsBfile() const;
    BFloat getAsBFloat() const;
    BDouble getAsBDouble() const;
    Number getAsNumber() const;
    Bytes getAsBytes() const;
    Date getAsDate() const;
    Timestamp getAsTimestamp() const;
    IntervalYM getAsIntervalYM() const;
    IntervalDS getAsIntervalDS() const;
    RefAny getAsRef() const;
    PObject* getAsObject() const;

private:
    void do_setString(const void* text, unsigned int byteCount);
    ConstPtr<AnyDataImpl> body_;
};

}  // namespace kestiv::vesk
