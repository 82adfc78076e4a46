// anydata.cpp - AnyData and its body: attribute-wise access for read and
// write functions, and whole-value conversions.
#include <kestiv/vesk/anydata.h>

#include <kestiv/vesk/environment.h>
#include <kestiv/vesk/pobject.h>

#include "core/error_numbers.h"
#include "core/heap_alloc.h"
#include "types/object/map_impl.h"
#include "types/object/object_access.h"
#include "types/value_access.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kestiv::vesk {

// Wraps a client any-data handle so that read and write functions can move an object's attributes
// one after another, and so that a whole value can be converted to or from a C++ type. The body
// holds the connection, the handle, whether the destructor destroys it, and the indicator left by
// the last attribute read. Attribute access runs through attrSet and attrGet, which take no
// position, so the order of calls decides which attribute is meant; whole values go through
// convert and access. Nested objects get an any-data of their own, on which the object's attribute
// writer or a read function is run.
class AnyDataImpl : public HeapAlloc<RefCounted> {
public:
    AnyDataImpl(void* heap, const Connection* conn, NUVAnyData* anyData, bool owns)
        : HeapAlloc<RefCounted>(heap), conn_(conn), anyData_(anyData), ownsAnyData_(owns) {
        // Skipped for the connection-only constructor, which makes the body first and lets the
        // client fill in the handle afterwards. The status is dropped, so a failure here does not
        // stop construction.
        if (anyData_) (void)NUVPAnyDataSetUCIOptMode(anyData_);
    }
    // A borrowed handle is left to its owner. ErrorCheck reports a failed destroy by throwing,
    // which must not leave a destructor, so the exception ends here.
    ~AnyDataImpl() override {
        if (ownsAnyData_ && anyData_) {
            try {
                ErrorCheck(NUVAnyDataDestroy(svc(), err(), anyData_), err());
            } catch (...) {
            }
        }
    }

    NUVSvcCtx* svc() const { return implOf(conn_)->getNUVServiceContext(); }
    NUVError* err() const { return implOf(conn_)->getNUVError(); }
    NUVEnv* env() const { return implOf(conn_)->getNUVEnvironment(); }
    Environment* environment() const { return implOf(conn_)->getEnvironmentImpl(); }
    void check(sword status) const { ErrorCheck(status, err()); }

    // Not owned. The connection must outlive the body, because the destructor still asks it for
    // the service context and error handle.
    const Connection* conn_;
    // Not fixed for the body's lifetime: convert and setFromObject pass its address to the client,
    // which may store another handle here.
    NUVAnyData* anyData_;
    // Written by attrGet and getObject, and tested by the getters right after the call: -1 means
    // the attribute was NULL. The start value -2 is not taken for NULL by those tests.
    sb2 attrInd_ = -2;
    bool ownsAnyData_;
};

namespace {

using VA = detail::ValueAccess;

// Uses the connection's heap. The caller has to store the result in body_ at once, since nothing
// else holds the new body.
AnyDataImpl* makeBody(const Connection* conn, NUVAnyData* anyData, bool owns) {
    void* heap = implOf(conn)->getHeap();
    AnyDataImpl* body = new (heap, "AnyData::AnyData") AnyDataImpl(heap, conn, anyData, owns);
    if (!body) throw SQLExceptionCreate(errnum::kOutOfMemory);
    return body;
}

// A C value created for one call (string, raw or reference) and freed with
// it; an error of the free is dropped when another error is on its way.
class TempObject {
public:
    // Keeps a reference to the body, which must outlive this object. The session duration would
    // let the value live on after the call, so freeing it is up to this class.
    TempObject(const AnyDataImpl& b, ub2 typeCode) : b_(b), typeCode_(typeCode) {
        b.check(NUVObjectNew(b.env(), b.err(), b.svc(), typeCode, nullptr, nullptr, NUV_DURATION_SESSION,
                             NUV_OBJECT_VALUE, &object_));
    }
    // Catches the paths that leave before free(), such as a throwing check or the returns in
    // getRef. After free() the pointer is null and nothing happens here.
    ~TempObject() {
        if (object_) {
            try {
                ErrorDiscard(NUVObjectFree(b_.env(), b_.err(), object_, flags()), b_.err());
            } catch (...) {
            }
        }
    }
    // Two copies would free the same client object twice.
    TempObject(const TempObject&) = delete;
    TempObject& operator=(const TempObject&) = delete;
    void* get() const { return object_; }
    // For calls that fill or replace the pointer, such as the raw assign and the attribute reads.
    // Whatever it holds afterwards is what gets freed.
    void** address() { return &object_; }
    // Frees now, with the status checked.
    void free() {
        // Cleared before the checked free: if check throws, the destructor finds null and does not
        // free the object a second time.
        void* o = object_;
        object_ = nullptr;
        b_.check(NUVObjectFree(b_.env(), b_.err(), o, flags()));
    }

private:
    // References need the force flag, strings and raws the value flag. Both ways of freeing take
    // their flags from here, so they cannot differ.
    ub2 flags() const { return typeCode_ == NUV_TYPECODE_REF ? NUV_OBJECTFREE_FORCE : NUV_OBJECTFREE_VALUE; }
    const AnyDataImpl& b_;
    ub2 typeCode_;
    void* object_ = nullptr;
};

// A descriptor allocated for one getter; adopted by the value it builds.
class TempDescriptor {
public:
    // The allocation takes no error handle, so a failure is reported through the environment.
    TempDescriptor(NUVEnv* env, ub4 type) : type_(type) {
        ErrorCheckEnv(NUVDescriptorAlloc(env, &d_, type, 0, nullptr), env);
    }
    // Reached with a descriptor still held when the value was NULL or the read threw.
    ~TempDescriptor() {
        if (d_) (void)NUVDescriptorFree(d_, type_);
    }
    TempDescriptor(const TempDescriptor&) = delete;
    TempDescriptor& operator=(const TempDescriptor&) = delete;
    void* get() const { return d_; }
    void** address() { return &d_; }
    // Ownership passes to the caller; with d_ cleared, the destructor leaves alone what a value
    // object now holds.
    void* release() {
        void* d = d_;
        d_ = nullptr;
        return d;
    }

private:
    ub4 type_;
    void* d_ = nullptr;
};

// Resolving a name may add to the connection's descriptor cache, hence the const_cast on a
// connection the body knows as const.
NUVType* descriptorFor(const AnyDataImpl& b, const SchemaType& st) {
    return MapImpl::of(b.conn_)->typeDescriptor(const_cast<ConnectionImpl*>(implOf(b.conn_)), st);
}

// The byte count of a text up to its first zero byte.
unsigned int textLength(const std::string& s) {
    // c_str() ends in a zero byte, so the scan stops at s.size() at the latest. The five bytes a,
    // b, 0, c, d give 2; a text that starts with a zero byte gives 0, which setFromString stores
    // as NULL.
    std::size_t n = std::strlen(s.c_str());
    return static_cast<unsigned>(n < s.size() ? n : s.size());
}

}  // namespace

// The object names its own schema and type, and the type map turns the names into a descriptor,
// from the connection's cache if it is there. On a cache miss an object type without a
// registration throws kTypeNotInMap.
NUVType* objectDescriptor(const Connection* conn, const PObject* object) {
    void* schema = nullptr;
    void* type = nullptr;
    unsigned int schemaLen = 0, typeLen = 0;
    const_cast<PObject*>(object)->getObjectTypeName(implOf(conn)->getEnvironmentImpl(), &schema, schemaLen, &type,
                                                    typeLen);
    return MapImpl::of(conn)->typeDescriptor(const_cast<ConnectionImpl*>(implOf(conn)),
                                             SchemaType{schema, schemaLen, type, typeLen});
}

// Expects an element already opened with NUVAnyDataBeginCreate, as setObject does. The attributes
// are written between the count call and the end call. If the object's writer throws, the end call
// is not reached and the element still belongs to the caller.
void writeObjectValue(const Connection* conn, NUVAnyData* element, PObject* object) {
    const ConnectionImpl* c = implOf(conn);
    // Borrows the element, so that the end of stream does not destroy what the caller goes on to
    // use.
    AnyData stream(conn, element, false);
    (void)NUVPAnyDataAttrCountSet(c->getNUVServiceContext(), element);
    // The object calls the attribute setters on stream. No setter names a position, so its calls
    // have to follow the attribute order of the SQL type.
    object->writeObjectAttributes(stream);
    (void)NUVPAnyDataSetFlag(element, NUV_ANYDATA_FLAG_COMPLETE, 0);
    ErrorCheck(NUVAnyDataEndCreate(c->getNUVServiceContext(), c->getNUVError(), element), c->getNUVError());
}

// ---- the handle ------------------------------------------------------------------------

AnyData::AnyData(void* ctx) {
    // Takes the untyped context that a read function is called with; getObject and getAsObject
    // build one. The handle is tested before the connection, so a context lacking both reports
    // kAnyDataNull. The new body borrows the handle.
    if (!ctx) throw SQLExceptionCreate(errnum::kContextNull);
    const auto* c = static_cast<const AnyDataCtx*>(ctx);
    if (!c->anyData) throw SQLExceptionCreate(errnum::kAnyDataNull);
    if (!c->conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    body_ = makeBody(c->conn, c->anyData, false);
}

// Starts out as a NULL NUMBER: the body begins with a null handle, and the convert call with
// indicator -1 puts one in its place, which the body owns.
AnyData::AnyData(const Connection* conn) {
    if (!conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    AnyDataImpl* b = makeBody(conn, nullptr, true);
    // Stored before the client call, so that a throwing check releases the body along with this
    // member.
    body_ = b;
    sb2 ind = -1;
    b->check(NUVAnyDataConvert(b->svc(), b->err(), NUV_TYPECODE_NUMBER, nullptr, NUV_DURATION_SESSION, &ind, nullptr,
                               0, &b->anyData_));
}

// With ownsAnyData true the handle is destroyed together with the body. Otherwise the caller must
// keep it alive as long as this AnyData or a copy is in use. If the constructor throws, the handle
// stays with the caller.
AnyData::AnyData(const Connection* conn, NUVAnyData* anyData, bool ownsAnyData) {
    if (!conn) throw SQLExceptionCreate(errnum::kConnectionNotValid);
    if (!anyData) throw SQLExceptionCreate(errnum::kAnyDataNull);
    body_ = makeBody(conn, anyData, ownsAnyData);
}

// Copies share one body, and with it the handle and the attribute indicator. A value converted
// through one copy is seen through the others.
AnyData::AnyData(const AnyData& other) = default;
AnyData& AnyData::operator=(const AnyData& other) = default;
AnyData::~AnyData() = default;

// Ownership stays with the body, and a later setFrom call may put another handle in place, so the
// result should not be kept across one.
NUVAnyData* AnyData::getNUVAnyData() const { return body_->anyData_; }
const Connection* AnyData::getConnection() const { return body_->conn_; }

bool AnyData::isNull() const {
    const AnyDataImpl& b = *body_;
    nuvbool flag = 0;
    b.check(NUVAnyDataIsNull(b.svc(), b.err(), b.anyData_, &flag));
    return flag == 1;
}

// Makes the whole value NULL. To write a single NULL attribute, pass a null value to one of the
// attribute setters instead.
void AnyData::setNull() {
    const AnyDataImpl& b = *body_;
    sb2 ind = -1;
    b.check(NUVPAnyDataSetNull(b.svc(), b.err(), b.anyData_, &ind));
}

// Refuses a NULL value with kValueNull before asking for its type. ownType, used by the
// whole-value getters, has no such test.
TypeCode AnyData::getType() const {
    const AnyDataImpl& b = *body_;
    if (isNull()) throw SQLExceptionCreate(errnum::kValueNull);
    ub2 code = 0;
    NUVType* type = nullptr;
    b.check(NUVAnyDataGetType(b.svc(), b.err(), b.anyData_, &code, &type));
    return static_cast<TypeCode>(code);
}

// ---- attribute-wise: setters --------------------------------------------------------------

namespace {
// An indicator of 0 marks a value and -1 a NULL. The length is in bytes and matters for text; the
// callers with other types pass 0.
void attrSet(const AnyDataImpl& b, ub2 code, sb2 ind, void* value, ub4 length) {
    b.check(NUVAnyDataAttrSet(b.svc(), b.err(), b.anyData_, code, nullptr, &ind, value, length, 0));
}
}  // namespace

// The indicator is 0 even for an empty text, so no NULL is flagged here. setFromString differs: it
// turns an empty text into NULL.
void AnyData::do_setString(const void* text, unsigned int byteCount) {
    attrSet(*body_, NUV_TYPECODE_VARCHAR, 0, const_cast<void*>(text), byteCount);
}

// Passes the full size, so zero bytes inside the string go out with it, whereas setFromString
// stops at the first one.
void AnyData::setString(const std::string& value) { do_setString(value.data(), static_cast<unsigned>(value.size())); }

void AnyData::setUString(const UString& value) {
    // Two bytes for each UTF-16 unit: a string of 3 units is sent with a length of 6.
    do_setString(value.data(), static_cast<unsigned>(value.size() * 2));
}

namespace {
// A LOB or file attribute: the value's locator, null for a null value.
template <class L>
void lobSet(const AnyDataImpl& b, ub2 code, const L& value) {
    attrSet(b, code, value.isNull() ? -1 : 0, value.isNull() ? nullptr : VA::locator(value), 0);
}
}  // namespace

void AnyData::setBlob(const Blob& value) { lobSet(*body_, NUV_TYPECODE_BLOB, value); }
void AnyData::setClob(const Clob& value) { lobSet(*body_, NUV_TYPECODE_CLOB, value); }
void AnyData::setBfile(const Bfile& value) { lobSet(*body_, NUV_TYPECODE_BFILE, value); }

void AnyData::setBFloat(const BFloat& value) {
    // The client call wants a non-const pointer, so it gets the address of a local copy. That
    // address is passed for a NULL as well; the indicator tells the two apart.
    BFloat v = value;
    attrSet(*body_, NUV_TYPECODE_BFLOAT, value.isNull ? -1 : 0, &v.value, 0);
}

void AnyData::setBDouble(const BDouble& value) {
    BDouble v = value;
    attrSet(*body_, NUV_TYPECODE_BDOUBLE, value.isNull ? -1 : 0, &v.value, 0);
}

void AnyData::setNumber(const Number& value) {
    // Zeroed so that a NULL still passes a defined buffer; the C number is read from the value
    // only when there is one.
    NUVNumber n{};
    if (!value.isNull()) n = *VA::cNumber(value);
    attrSet(*body_, NUV_TYPECODE_NUMBER, value.isNull() ? -1 : 0, &n, 0);
}

void AnyData::setDate(const Date& value) {
    NUVDate d{};
    // A null Date is not asked for its fields; the zeroed d goes out with indicator -1.
    if (!value.isNull()) d = VA::cDate(value);
    attrSet(*body_, NUV_TYPECODE_DATE, value.isNull() ? -1 : 0, &d, 0);
}

void AnyData::setTimestamp(const Timestamp& value) {
    // Sent under the time-zone type code. getTimestamp reads with the same code and a matching
    // descriptor type, so a change has to cover both.
    attrSet(*body_, NUV_TYPECODE_TIMESTAMP_TZ, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::descriptor(value), 0);
}

void AnyData::setIntervalYM(const IntervalYM& value) {
    attrSet(*body_, NUV_TYPECODE_INTERVAL_YM, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::descriptor(value), 0);
}

void AnyData::setIntervalDS(const IntervalDS& value) {
    attrSet(*body_, NUV_TYPECODE_INTERVAL_DS, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::descriptor(value), 0);
}

void AnyData::setRef(const RefAny& value) {
    attrSet(*body_, NUV_TYPECODE_REF, value.isNull() ? -1 : 0, value.isNull() ? nullptr : value.getRef(), 0);
}

// The client wants a raw object of its own, so the bytes pass through a buffer into raw. For a
// null or empty value the assign is skipped, and the indicator keeps the two apart: -1 for null, 0
// for empty.
void AnyData::setBytes(const Bytes& value) {
    const AnyDataImpl& b = *body_;
    TempObject raw(b, NUV_TYPECODE_RAW);
    const unsigned int length = value.isNull() ? 0 : value.length();
    if (length) {
        std::vector<unsigned char> buffer(length);
        value.getBytes(buffer.data(), length);
        b.check(NUVRawAssignBytes(b.env(), b.err(), buffer.data(), length, reinterpret_cast<NUVRaw**>(raw.address())));
    }
    attrSet(b, NUV_TYPECODE_RAW, value.isNull() ? -1 : 0, raw.get(), 0);
    // Freed by hand so that a failing free is reported; if an earlier line throws, the destructor
    // frees it quietly.
    raw.free();
}

// Three cases: a null pointer writes NULL without a descriptor, a null object writes NULL with the
// descriptor of its type, and a real object is built in an any-data of its own and then set as one
// attribute.
void AnyData::setObject(const PObject* value) {
    const AnyDataImpl& b = *body_;
    if (!value) {
        sb2 ind = -1;
        b.check(NUVAnyDataAttrSet(b.svc(), b.err(), b.anyData_, NUV_TYPECODE_OBJECT, nullptr, &ind, nullptr, 0, 1));
        return;
    }
    // Resolved before the null test, so a type the map cannot resolve throws even when the object
    // is null.
    NUVType* tdo = objectDescriptor(b.conn_, value);
    sb2 ind = -1;
    if (value->isNull()) {
        b.check(NUVAnyDataAttrSet(b.svc(), b.err(), b.anyData_, NUV_TYPECODE_OBJECT, tdo, &ind,
                                  const_cast<PObject*>(value), 0, 1));
        return;
    }
    NUVAnyData* element = nullptr;
    // The element is finished before the outer any-data is touched, so an attribute writer that
    // throws adds nothing to the outer value.
    b.check(NUVAnyDataBeginCreate(b.svc(), b.err(), NUV_TYPECODE_OBJECT, tdo, NUV_DURATION_SESSION, &element));
    // The temporary handle owns the element: it goes with the handle, also
    // when writing the attributes throws.
    AnyData owner(b.conn_, element, true);
    // An attribute that is itself an object may come back to setObject on the new stream, which
    // gives one any-data for each level of nesting.
    writeObjectValue(b.conn_, element, const_cast<PObject*>(value));
    // It still holds the -1 of the null case, which would mark the finished element as NULL.
    ind = 0;
    b.check(NUVAnyDataAttrSet(b.svc(), b.err(), b.anyData_, NUV_TYPECODE_OBJECT, tdo, &ind, element, 0, 1));
}

// ---- attribute-wise: getters ------------------------------------------------------------

namespace {
// The next attribute into the destination value designates.
void attrGet(const AnyDataImpl& b, ub2 code, void* valueArg, ub4* length) {
    // Getters are const, yet the indicator lives in the shared body, hence the cast. The next read
    // overwrites it, so it has to be tested before another attribute is fetched.
    auto& ind = const_cast<AnyDataImpl&>(b).attrInd_;
    b.check(NUVAnyDataAttrGet(b.svc(), b.err(), b.anyData_, code, nullptr, &ind, valueArg, length, 0));
}
}  // namespace

// The read yields a pointer and a byte count, and the string copies the bytes. NULL and an empty
// text both come back as an empty string.
std::string AnyData::getString() const {
    const AnyDataImpl& b = *body_;
    const char* text = nullptr;
    ub4 length = 0;
    attrGet(b, NUV_TYPECODE_VARCHAR, &text, &length);
    if (b.attrInd_ == -1 || !text) return {};
    return std::string(text, length);
}

UString AnyData::getUString() const {
    const AnyDataImpl& b = *body_;
    const char16_t* text = nullptr;
    ub4 length = 0;
    attrGet(b, NUV_TYPECODE_VARCHAR, &text, &length);
    if (b.attrInd_ == -1 || !text) return {};
    // The length counts bytes, so 10 bytes make 5 UTF-16 units.
    return UString(text, length / 2);
}

BFloat AnyData::getBFloat() const {
    BFloat r;
    // attrGet takes the address of a pointer to the destination, hence this extra variable: &dest
    // is passed, and the float lands in r.value.
    float* dest = &r.value;
    ub4 length = 0;
    attrGet(*body_, NUV_TYPECODE_BFLOAT, &dest, &length);
    // Built afresh so that a NULL carries a defined 0 and the null flag, whatever the call left in
    // r.
    if (body_->attrInd_ == -1) return BFloat{0.0f, true};
    return r;
}

BDouble AnyData::getBDouble() const {
    BDouble r;
    double* dest = &r.value;
    ub4 length = 0;
    attrGet(*body_, NUV_TYPECODE_BDOUBLE, &dest, &length);
    if (body_->attrInd_ == -1) return BDouble{0.0, true};
    return r;
}

Number AnyData::getNumber() const {
    NUVNumber n{};
    NUVNumber* dest = &n;
    ub4 length = 0;
    attrGet(*body_, NUV_TYPECODE_NUMBER, &dest, &length);
    // n is still a buffer of zeros or leftovers for a NULL, so it is not converted; a
    // default-constructed Number is returned.
    if (body_->attrInd_ == -1) return Number();
    return VA::number(n);
}

Date AnyData::getDate() const {
    NUVDate d{};
    NUVDate* dest = &d;
    ub4 length = 0;
    attrGet(*body_, NUV_TYPECODE_DATE, &dest, &length);
    if (body_->attrInd_ == -1) return Date();
    return VA::date(body_->environment(), d);
}

namespace {
// The current attribute read into a new descriptor of type dtype (type code
// tc); null, the descriptor freed, when the attribute is NULL.
void* descriptorAttr(const AnyDataImpl& b, ub4 dtype, ub2 tc) {
    // Held by d during the read, so a throwing attrGet frees it. For a value, release() hands it
    // over, and the caller must give it an owner at once.
    TempDescriptor d(b.env(), dtype);
    ub4 length = 0;
    attrGet(b, tc, d.address(), &length);
    return b.attrInd_ == -1 ? nullptr : d.release();
}
}  // namespace

namespace {
// A LOB or file attribute into a new locator that the value adopts.
template <class L>
L lobAttr(const AnyDataImpl& b, ub4 dtype, ub2 code) {
    void* d = descriptorAttr(b, dtype, code);
    return d ? VA::lob<L>(b.conn_, static_cast<NUVLobLocator*>(d), false) : L();
}
}  // namespace

// BLOB and CLOB share the LOB descriptor type and differ in the type code; a BFILE needs the file
// descriptor type as well as its own code.
Blob AnyData::getBlob() const { return lobAttr<Blob>(*body_, NUV_DTYPE_LOB, NUV_TYPECODE_BLOB); }
Clob AnyData::getClob() const { return lobAttr<Clob>(*body_, NUV_DTYPE_LOB, NUV_TYPECODE_CLOB); }
Bfile AnyData::getBfile() const { return lobAttr<Bfile>(*body_, NUV_DTYPE_FILE, NUV_TYPECODE_BFILE); }

Timestamp AnyData::getTimestamp() const {
    const AnyDataImpl& b = *body_;
    void* d = descriptorAttr(b, NUV_DTYPE_TIMESTAMP_TZ, NUV_TYPECODE_TIMESTAMP_TZ);
    // A null d means the attribute was NULL. Otherwise the Timestamp takes over the descriptor,
    // which is therefore not freed here.
    return d ? VA::timestamp(b.environment(), static_cast<NUVDateTime*>(d), false) : Timestamp();
}

IntervalYM AnyData::getIntervalYM() const {
    const AnyDataImpl& b = *body_;
    void* d = descriptorAttr(b, NUV_DTYPE_INTERVAL_YM, NUV_TYPECODE_INTERVAL_YM);
    // Intervals are built with the client's environment handle, whereas Timestamp and Date take
    // the library's Environment object.
    return d ? VA::interval<IntervalYM>(b.env(), static_cast<NUVInterval*>(d), false) : IntervalYM();
}

IntervalDS AnyData::getIntervalDS() const {
    const AnyDataImpl& b = *body_;
    void* d = descriptorAttr(b, NUV_DTYPE_INTERVAL_DS, NUV_TYPECODE_INTERVAL_DS);
    return d ? VA::interval<IntervalDS>(b.env(), static_cast<NUVInterval*>(d), false) : IntervalDS();
}

// The order matters: the result is built while raw is still alive, and raw is freed afterwards
// with its status checked.
Bytes AnyData::getBytes() const {
    const AnyDataImpl& b = *body_;
    TempObject raw(b, NUV_TYPECODE_RAW);
    ub4 length = 0;
    attrGet(b, NUV_TYPECODE_RAW, raw.address(), &length);
    Bytes result;
    if (b.attrInd_ != -1) result = VA::bytes(b.env(), static_cast<NUVRaw*>(raw.get()));
    raw.free();
    return result;
}

RefAny AnyData::getRef() const {
    const AnyDataImpl& b = *body_;
    // The value takes a copy of its own, so the temporary reference goes
    // with this call instead of lasting the session.
    TempObject ref(b, NUV_TYPECODE_REF);
    ub4 length = 0;
    attrGet(b, NUV_TYPECODE_REF, ref.address(), &length);
    // Both returns leave the free to the destructor of ref, which runs after the result has been
    // built and drops its own errors.
    if (b.attrInd_ == -1) return RefAny();
    return RefAny(b.conn_, static_cast<NUVRef*>(ref.get()));
}

// The function readSQL serves twice: its address finds the SQL type name in the map, and then it
// is called to build the object from the nested any-data. An unregistered function throws
// kTypeNotInMap, and a NULL attribute gives a null pointer.
PObject* AnyData::getObject(void* (*readSQL)(void*)) const {
    const AnyDataImpl& b = *body_;
    ub2 code = 0;
    NUVType* type = nullptr;
    b.check(NUVAnyDataGetType(b.svc(), b.err(), b.anyData_, &code, &type));
    SchemaType st = MapImpl::of(b.conn_)->getSQLTypeName(readSQL);
    NUVType* tdo = descriptorFor(b, st);
    NUVAnyData* element = nullptr;
    b.check(NUVAnyDataBeginCreate(b.svc(), b.err(), NUV_TYPECODE_OBJECT, tdo, NUV_DURATION_SESSION, &element));
    // Destroys the any-data created above on each way out, including the NULL return and an
    // exception from readSQL.
    struct Element {
        const AnyDataImpl& b;
        NUVAnyData* ad;
        ~Element() { (void)NUVAnyDataDestroy(b.svc(), b.err(), ad); }
    } guard{b, element};
    ub4 length = 0;
    auto& ind = const_cast<AnyDataImpl&>(b).attrInd_;
    b.check(NUVAnyDataAttrGet(b.svc(), b.err(), b.anyData_, NUV_TYPECODE_OBJECT, tdo, &ind, &element, &length, 1));
    if (ind == -1) return nullptr;
    // Lives on the stack and borrows the element, so an AnyData that readSQL makes from it must
    // not be kept after the call.
    AnyDataCtx ctx{b.conn_, element, nullptr, nullptr};
    return static_cast<PObject*>(readSQL(&ctx));
}

// ---- whole values --------------------------------------------------------------------------

namespace {
// Replaces the whole value. The client gets the address of anyData_ and may store a new handle
// there, which is why the body must be mutable. The descriptor is needed for references; the other
// callers pass null.
void convert(AnyDataImpl& b, ub2 code, NUVType* tdo, sb2 ind, void* value) {
    b.check(NUVAnyDataConvert(b.svc(), b.err(), code, tdo, NUV_DURATION_SESSION, &ind, value, 0, &b.anyData_));
}
// The handle body reaches its body as const, but the setFrom methods have to change the handle
// inside. Each AnyData that shares the body sees the change.
AnyDataImpl& mutableBody(const ConstPtr<AnyDataImpl>& p) { return const_cast<AnyDataImpl&>(*p); }

// The whole value read as code into the destination valueArg designates;
// the indicator.
sb2 access(const AnyDataImpl& b, ub2 code, NUVType* tdo, void* valueArg) {
    // Kept local and returned, so reading a whole value leaves the attribute indicator in the body
    // as it was.
    sb2 ind = 0;
    ub4 length = 0;
    b.check(NUVAnyDataAccess(b.svc(), b.err(), b.anyData_, code, tdo, &ind, valueArg, &length));
    return ind;
}
}  // namespace

// Stores the text up to its first zero byte. If that leaves nothing, the value becomes NULL, so an
// empty string cannot be told from NULL afterwards.
void AnyData::setFromString(const std::string& value) {
    AnyDataImpl& b = mutableBody(body_);
    TempObject str(b, NUV_TYPECODE_VARCHAR);
    const unsigned int length = textLength(value);
    b.check(NUVStringAssignText(b.env(), b.err(), reinterpret_cast<const ntext*>(value.data()), length,
                                reinterpret_cast<NUVString**>(str.address())));
    convert(b, NUV_TYPECODE_VARCHAR, nullptr, length == 0 ? -1 : 0, str.get());
    str.free();
}

void AnyData::setFromBfile(const Bfile& value) {
    convert(mutableBody(body_), NUV_TYPECODE_BFILE, nullptr, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::locator(value));
}

void AnyData::setFromBFloat(const BFloat& value) {
    // As in setBFloat, the copy provides a writable address without casting away the caller's
    // const.
    BFloat v = value;
    convert(mutableBody(body_), NUV_TYPECODE_BFLOAT, nullptr, value.isNull ? -1 : 0, &v.value);
}

void AnyData::setFromBDouble(const BDouble& value) {
    BDouble v = value;
    convert(mutableBody(body_), NUV_TYPECODE_BDOUBLE, nullptr, value.isNull ? -1 : 0, &v.value);
}

void AnyData::setFromNumber(const Number& value) {
    NUVNumber n{};
    // A null Number is not asked for its C form; the zeroed n goes along with indicator -1.
    if (!value.isNull()) n = *VA::cNumber(value);
    convert(mutableBody(body_), NUV_TYPECODE_NUMBER, nullptr, value.isNull() ? -1 : 0, &n);
}

void AnyData::setFromDate(const Date& value) {
    NUVDate d{};
    if (!value.isNull()) d = VA::cDate(value);
    convert(mutableBody(body_), NUV_TYPECODE_DATE, nullptr, value.isNull() ? -1 : 0, &d);
}

void AnyData::setFromTimestamp(const Timestamp& value) {
    // Stored with a time zone, the type under which getAsTimestamp asks for it again.
    convert(mutableBody(body_), NUV_TYPECODE_TIMESTAMP_TZ, nullptr, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::descriptor(value));
}

void AnyData::setFromIntervalYM(const IntervalYM& value) {
    convert(mutableBody(body_), NUV_TYPECODE_INTERVAL_YM, nullptr, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::descriptor(value));
}

void AnyData::setFromIntervalDS(const IntervalDS& value) {
    convert(mutableBody(body_), NUV_TYPECODE_INTERVAL_DS, nullptr, value.isNull() ? -1 : 0,
            value.isNull() ? nullptr : VA::descriptor(value));
}

// Bytes that are empty but not null are converted with indicator 0 and a raw that was not
// assigned, so they do not become NULL the way an empty string does in setFromString.
void AnyData::setFromBytes(const Bytes& value) {
    AnyDataImpl& b = mutableBody(body_);
    TempObject raw(b, NUV_TYPECODE_RAW);
    const unsigned int length = value.isNull() ? 0 : value.length();
    if (length) {
        std::vector<unsigned char> buffer(length);
        value.getBytes(buffer.data(), length);
        b.check(NUVRawAssignBytes(b.env(), b.err(), buffer.data(), length, reinterpret_cast<NUVRaw**>(raw.address())));
    }
    convert(b, NUV_TYPECODE_RAW, nullptr, value.isNull() ? -1 : 0, raw.get());
    raw.free();
}

// The caller has to name the type the reference points to, since the client needs its descriptor.
// The names are resolved even for a null reference, so an unknown type throws in that case too.
void AnyData::setFromRef(const RefAny& ref, const std::string& typeName, const std::string& schemaName) {
    AnyDataImpl& b = mutableBody(body_);
    NUVType* tdo = descriptorFor(b, SchemaType{schemaName.data(), static_cast<unsigned>(schemaName.size()),
                                               typeName.data(), static_cast<unsigned>(typeName.size())});
    convert(b, NUV_TYPECODE_REF, tdo, ref.isNull() ? -1 : 0, ref.isNull() ? nullptr : ref.getRef());
}

// A null pointer and a null object both make the value NULL, but the object's type is resolved
// first, so an unknown type throws. A real object is built directly in the body's own any-data,
// not in a separate element as in setObject.
void AnyData::setFromObject(const PObject* value) {
    AnyDataImpl& b = mutableBody(body_);
    sb2 ind = -1;
    if (!value) {
        b.check(NUVPAnyDataSetNull(b.svc(), b.err(), b.anyData_, &ind));
        return;
    }
    NUVType* tdo = objectDescriptor(b.conn_, value);
    if (value->isNull()) {
        b.check(NUVPAnyDataSetNull(b.svc(), b.err(), b.anyData_, &ind));
        return;
    }
    b.check(NUVAnyDataBeginCreate(b.svc(), b.err(), NUV_TYPECODE_OBJECT, tdo, NUV_DURATION_SESSION, &b.anyData_));
    (void)NUVPAnyDataAttrCountSet(b.svc(), b.anyData_);
    // A second body over the same handle, borrowing it, so the end of temp does not destroy the
    // value being built.
    AnyData temp(b.conn_, b.anyData_, false);
    const_cast<PObject*>(value)->writeObjectAttributes(temp);
    b.check(NUVAnyDataEndCreate(b.svc(), b.err(), b.anyData_));
}

std::string AnyData::getAsString() const {
    const AnyDataImpl& b = *body_;
    TempObject str(b, NUV_TYPECODE_VARCHAR);
    std::string result;
    // For NULL the result stays empty, so the caller cannot tell it from an empty text; isNull
    // can.
    if (access(b, NUV_TYPECODE_VARCHAR, nullptr, str.address()) != -1) {
        const ntext* text = NUVStringPtr(b.env(), static_cast<NUVString*>(str.get()));
        // The length is the string's own: the client keeps a zero after it.
        if (text) result = reinterpret_cast<const char*>(text);
    }
    str.free();
    return result;
}

Bfile AnyData::getAsBfile() const {
    const AnyDataImpl& b = *body_;
    TempDescriptor d(b.env(), NUV_DTYPE_FILE);
    // On NULL the descriptor is still owned by d and freed on return; it is released below when
    // the Bfile adopts it.
    if (access(b, NUV_TYPECODE_BFILE, nullptr, d.address()) == -1) return Bfile();
    return VA::lob<Bfile>(b.conn_, static_cast<NUVLobLocator*>(d.release()), false);
}

BFloat AnyData::getAsBFloat() const {
    BFloat r;
    // The same double step as in getBFloat: access gets the address of dest, which leads to
    // r.value.
    float* dest = &r.value;
    if (access(*body_, NUV_TYPECODE_BFLOAT, nullptr, &dest) == -1) return BFloat{0.0f, true};
    return r;
}

BDouble AnyData::getAsBDouble() const {
    BDouble r;
    double* dest = &r.value;
    if (access(*body_, NUV_TYPECODE_BDOUBLE, nullptr, &dest) == -1) return BDouble{0.0, true};
    return r;
}

Number AnyData::getAsNumber() const {
    NUVNumber n{};
    NUVNumber* dest = &n;
    // Returns before n is converted, so a NULL does not pass for the number in the buffer.
    if (access(*body_, NUV_TYPECODE_NUMBER, nullptr, &dest) == -1) return Number();
    return VA::number(n);
}

Date AnyData::getAsDate() const {
    NUVDate d{};
    NUVDate* dest = &d;
    if (access(*body_, NUV_TYPECODE_DATE, nullptr, &dest) == -1) return Date();
    return VA::date(body_->environment(), d);
}

Timestamp AnyData::getAsTimestamp() const {
    const AnyDataImpl& b = *body_;
    TempDescriptor d(b.env(), NUV_DTYPE_TIMESTAMP_TZ);
    if (access(b, NUV_TYPECODE_TIMESTAMP_TZ, nullptr, d.address()) == -1) return Timestamp();
    return VA::timestamp(b.environment(), static_cast<NUVDateTime*>(d.release()), false);
}

Bytes AnyData::getAsBytes() const {
    const AnyDataImpl& b = *body_;
    // Without a handle there is nothing to ask the client for, so empty Bytes are returned before
    // a temporary raw is made.
    if (!b.anyData_) return Bytes();
    TempObject raw(b, NUV_TYPECODE_RAW);
    Bytes result;
    if (access(b, NUV_TYPECODE_RAW, nullptr, raw.address()) != -1)
        result = VA::bytes(b.env(), static_cast<NUVRaw*>(raw.get()));
    raw.free();
    return result;
}

namespace {
// The value's own type code and descriptor.
ub2 ownType(const AnyDataImpl& b, NUVType** tdo) {
    // Makes no test for NULL, unlike getType, and hands back the descriptor, which access needs
    // for references and intervals.
    ub2 code = 0;
    b.check(NUVAnyDataGetType(b.svc(), b.err(), b.anyData_, &code, tdo));
    return code;
}
}  // namespace

namespace {
// The whole value as an interval of the kind of descriptor dtype.
template <class Interval>
Interval asInterval(const AnyDataImpl& b, ub4 dtype) {
    TempDescriptor d(b.env(), dtype);
    NUVType* type = nullptr;
    // The value is read under the type it reports for itself, while dtype decides which descriptor
    // receives it. The two have to agree, so the caller must pick the method that fits the stored
    // interval.
    const ub2 code = ownType(b, &type);
    if (access(b, code, type, d.address()) == -1) return Interval();
    return VA::interval<Interval>(b.env(), static_cast<NUVInterval*>(d.release()), false);
}
}  // namespace

IntervalYM AnyData::getAsIntervalYM() const {
    return asInterval<IntervalYM>(*body_, NUV_DTYPE_INTERVAL_YM);
}

IntervalDS AnyData::getAsIntervalDS() const {
    return asInterval<IntervalDS>(*body_, NUV_DTYPE_INTERVAL_DS);
}

// Reads with the value's own code and descriptor. The result is built while ref is alive, and
// ref's destructor then frees the temporary.
RefAny AnyData::getAsRef() const {
    const AnyDataImpl& b = *body_;
    TempObject ref(b, NUV_TYPECODE_REF);
    NUVType* type = nullptr;
    const ub2 code = ownType(b, &type);
    RefAny result;
    if (access(b, code, type, ref.address()) != -1) result = RefAny(b.conn_, static_cast<NUVRef*>(ref.get()));
    return result;
}

// Here the value picks the read function, where getObject has it passed in: the schema and type
// names of its descriptor are looked up in the type map. A type without a registration throws
// kTypeNotInMap.
PObject* AnyData::getAsObject() const {
    const AnyDataImpl& b = *body_;
    NUVType* type = nullptr;
    (void)ownType(b, &type);
    ub4 nameLength = 0, schemaLength = 0;
    ntext* name = NUVTypeName(b.env(), b.err(), type, &nameLength);
    ntext* schema = NUVTypeSchema(b.env(), b.err(), type, &schemaLength);
    void* read = nullptr;
    // The names come from the catalogue and become part of a key, so a type has to be registered
    // under the same spelling to be found.
    MapImpl::of(b.conn_)->getReadSQL(schema, schemaLength, name, nameLength, &read);
    (void)NUVPAnyDataSetFlag(b.anyData_, NUV_ANYDATA_FLAG_REWIND, 1);
    AnyDataCtx ctx{b.conn_, b.anyData_, nullptr, nullptr};
    // The map keeps functions as plain void pointers, so the signature given to put is restored by
    // this cast; the compiler cannot check that it fits. The context is valid during the call and
    // lends out this value's handle.
    return static_cast<PObject*>(reinterpret_cast<void* (*)(void*)>(read)(&ctx));
}

}  // namespace kestiv::vesk
