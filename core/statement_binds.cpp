// statement_binds.cpp - bind records: their creation and release, the bind
// of a position with the library's own buffers or with the application's,
// and the character-set choices of a position.
#include "core/statement_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "core/statement_flags.h"
#include "core/ustring_convert.h"

#include <nuv/nuv.h>

#include <cstring>
#include <utility>

namespace kestiv::vesk {

namespace {

// Each bind position of a statement has a Bind record, which this code creates, connects to client
// buffers and empties again. For library buffers, bind releases the old contents and do_bind
// allocates row arrays and binds them; allocMemForBufPtr can then fill the slots with descriptors
// or objects, relying on the code and buffer do_bind stored. Application buffers go through
// doNUVBind instead. Both routes end in setCharSetAttributes, so a character set or national form
// has to be chosen before the bind it should affect. The record's sqlType decides how its slots
// are released.
constexpr char kUtf16Name[] = "VESKUTF16";
// Leaves out the terminating zero: the array takes 10 bytes, the name 9.
constexpr std::size_t kUtf16NameLength = sizeof(kUtf16Name) - 1;
constexpr ub2 kUtf16Id = NUV_CSID_UTF16;
// Counted in bytes: room for 100 narrow characters, or 50 UTF-16 units in getCharSetUString.
constexpr std::size_t kCharSetNameSize = 100;

// Starting value for new timestamp descriptors. It is parsed with the format below, so the two
// must change together: 13.14 matches ss.ff and +02:00 matches tzh:tzm.
constexpr char kInitialTimestamp[] = "1000-01-01 11:12:13.14+02:00";
constexpr char kInitialTimestampFormat[] = "yyyy-mm-dd hh:mi:ss.ff:tzh:tzm";

// External codes of the slots that hold one descriptor per row, with the
// descriptor type; 0 for other codes.
ub4 descriptorTypeOf(ub2 sqlType) {
    // Allocation and release both ask this switch, so a new descriptor code has to be added here
    // to be handled by either. The 0 does not mean that slots hold plain data: ANYDATA and REF
    // slots also hold pointers, and the callers test for those two themselves.
    switch (sqlType) {
    case NUV_DTY_CLOB_LOC:
    case NUV_DTY_BLOB_LOC: return NUV_DTYPE_LOB;
    case NUV_DTY_BFILE_LOC: return NUV_DTYPE_FILE;
    case NUV_DTY_INTERVAL_YM_DESC: return NUV_DTYPE_INTERVAL_YM;
    case NUV_DTY_INTERVAL_DS_DESC: return NUV_DTYPE_INTERVAL_DS;
    case NUV_DTY_TIMESTAMP_TZ_DESC: return NUV_DTYPE_TIMESTAMP_TZ;
    case NUV_DTY_RDD: return NUV_DTYPE_ROWID;
    default: return 0;
    }
}

// The free tags are handed over when a buffer is allocated in do_bind, not when it is reset.
constexpr char kBufferFreeTag[] = "freeBindBuffers: free bindVar->buffer";
constexpr char kLengthFreeTag[] = "freeBindBuffers: free bindVar->length";
constexpr char kIndFreeTag[] = "freeBindBuffers: free bindVar->ind";
constexpr char kRcFreeTag[] = "freeBindBuffers: free bindVar->rc";

}  // namespace

// ---- the external code of a Type ----------------------------------------

ub2 StatementImpl::getSQLType(Type type) {
    // Indexed by type - 0x8000; 0 marks the kinds a statement rejects.
    static const ub2 kCodes[0x16] = {
        NUV_DTY_CHR,                // TYPE_CHAR
        NUV_DTY_FLT,                // TYPE_DOUBLE
        0,                          // TYPE_BOOL
        0,                          // 0x8003
        NUV_DTY_VNU,                // TYPE_NUMBER
        NUV_DTY_BLOB_LOC,           // TYPE_BLOB
        NUV_DTY_BFILE_LOC,          // TYPE_BFILE
        NUV_DTY_LBI,                // TYPE_BYTES
        NUV_DTY_CLOB_LOC,           // TYPE_CLOB
        NUV_DTY_ANYDATA,            // TYPE_COLLECTION
        0,                          // TYPE_METADATA
        NUV_DTY_ANYDATA,            // TYPE_OBJECT
        0,                          // 0x800c
        NUV_DTY_REF,                // TYPE_REF
        NUV_DTY_CHR,                // TYPE_STRING
        0,                          // 0x800f
        NUV_DTY_ODT,                // TYPE_DATE
        NUV_DTY_INTERVAL_DS_DESC,   // TYPE_INTERVALDS
        NUV_DTY_INTERVAL_YM_DESC,   // TYPE_INTERVALYM
        NUV_DTY_TIMESTAMP_TZ_DESC,  // TYPE_TIMESTAMP
        NUV_DTY_RDD,                // TYPE_ROWID
        NUV_DTY_RSET,               // TYPE_CURSOR
    };
    // As an unsigned number, a negative type becomes very large and fails the upper bound instead
    // of indexing before the table. The value 0x8010 picks entry 16, NUV_DTY_ODT; the last valid
    // one, 0x8015, picks entry 21.
    const unsigned int t = static_cast<unsigned int>(type);
    if (t >= 0x8000 && t <= 0x8015) {
        ub2 code = kCodes[t - 0x8000];
        // A zero entry drops out of the whole if chain and reaches the throw below.
        if (code != 0) return code;
    } else if (type == TYPE_INT || type == TYPE_FLOAT || type == TYPE_BFLOAT ||
               type == TYPE_BDOUBLE || type == TYPE_UINT) {
        // For these types the enumerator's own number serves as the external code, so no table
        // entry is needed.
        return static_cast<ub2>(t);
    }
    throw SQLExceptionCreate(errnum::kTypeNotSupported);
}

// ---- records ------------------------------------------------------------

void StatementImpl::badPosition() { throw SQLExceptionCreate(errnum::kInvalidPosition); }

void StatementImpl::allocBindVars() {
    NUVError* err = conn_->getNUVError();
    // Cleared before the client is asked, so that a failing query leaves no old count behind for
    // the release loop to follow.
    numBindVars_ = 0;
    ub4 count = 0;
    ErrorCheck(NUVAttrGet(stmthp_, NUV_HTYPE_STMT, &count, nullptr, NUV_ATTR_BIND_COUNT, err), err);
    if (count == 0) return;
    // Every field of a fresh record is zero: no buffers, sizes or flags.
    bindVars_ = HeapArray<Bind>(stmthp_, count, "allocBindVars: alloc bindVars_",
                                "freeBindBuffersAndVars: free bindVars_");
    // Set once the array exists: if the allocation throws, the count is still 0 and
    // freeBindBuffersAndVars visits no record.
    numBindVars_ = count;
}

void StatementImpl::freeBindBuffersAndVars() {
    // Every record is released even when one release fails; the first
    // failure is reported once the array is gone.
    FirstFailure failure;
    for (ub4 i = 0; i < numBindVars_; ++i) failure.run([&] { freeBindBuffers(&bindVars_[i]); });
    // The array may go only after the loop, which works inside its records; the count is then
    // zeroed before rethrow can leave the method.
    bindVars_.reset();
    numBindVars_ = 0;
    failure.rethrow();
}

void StatementImpl::freeBindBuffers(Bind* b) {
    // Every object of the record is released even when one release fails;
    // the first failure is reported once the record is empty.
    FirstFailure failure;
    // The row count is not kept in the record. maxIterations_ must therefore still have the value
    // it had when do_bind allocated the buffer: a larger one would read beyond the slots, a
    // smaller one would leave objects unreleased.
    const ub4 rows = maxIterations_;
    if (b->buffer) {
        void** slots = static_cast<void**>(b->buffer);
        const ub4 descriptorType = descriptorTypeOf(b->sqlType);
        const bool lob = b->sqlType == NUV_DTY_CLOB_LOC || b->sqlType == NUV_DTY_BLOB_LOC;
        // For other codes the buffer holds plain row data, and treating it as pointers would
        // release garbage, so the loop below is skipped for them.
        const bool objects = descriptorType != 0 || b->sqlType == NUV_DTY_ANYDATA ||
                             b->sqlType == NUV_DTY_REF;
        for (ub4 r = 0; objects && r < rows; ++r) {
            // The slot is emptied before its object is released, so an object whose release fails
            // is not released a second time later.
            void* object = std::exchange(slots[r], nullptr);
            // Slots that were never filled have to read as null here. For collections, objects and
            // references allocMemForBufPtr fills slot 0 alone.
            if (!object) continue;
            if (descriptorType != 0) {
                if (lob)
                    failure.run([&] {
                        // The temporary LOB is reached through its locator, so this must come
                        // before the descriptor is freed. It runs as a step of its own, so a
                        // failure here does not keep the descriptor from being freed.
                        conn_->freeTemporaryLob(conn_->getEnvironmentImpl(),
                                                static_cast<NUVLobLocator*>(object));
                    });
                failure.run([&] { ErrorCheck(NUVDescriptorFree(object, descriptorType), nullptr); });
            } else if (b->sqlType == NUV_DTY_ANYDATA) {
                // Destroying the value needs the service context, so records must be emptied while
                // the connection is still usable.
                failure.run([&] {
                    ErrorCheck(NUVAnyDataDestroy(conn_->getNUVServiceContext(), conn_->getNUVError(),
                                                 static_cast<NUVAnyData*>(object)),
                               conn_->getNUVError());
                });
            } else {
                failure.run([&] {
                    ErrorCheck(NUVObjectFree(conn_->getNUVEnvironment(), conn_->getNUVError(), object,
                                             NUV_OBJECTFREE_FORCE),
                               conn_->getNUVError());
                });
            }
        }
        if (objects) b->objectCount = 0;
        // For row data this is just a second pointer to the memory owned by b->values, so clearing
        // it is enough. For a cursor it is the statement handle itself, which is freed here.
        void* buffer = std::exchange(b->buffer, nullptr);
        if (b->sqlType == NUV_DTY_RSET)
            failure.run([&] { ErrorCheck(NUVHandleFree(buffer, NUV_HTYPE_STMT), nullptr); });
    }
    // Reset only after the loop above, because the slots lie in this block.
    b->values.reset();
    b->length.reset();
    b->ind.reset();
    b->rc.reset();
    // The flags, csid and sqlType stay as they are, so character-set choices made for the position
    // survive a rebind and are applied again.
    b->elementSize = 0;
    failure.rethrow();
}

// Needs a bindHandle that the client bind call has already filled in. Without an explicit choice
// neither attribute is set, and the client's defaults apply.
void StatementImpl::setCharSetAttributes(Bind* b) {
    NUVError* err = conn_->getNUVError();
    if (b->flags & BINDFLAG_FORM_SET) {
        // FORM_SET records that a choice was made, NCHAR which one. An explicit false therefore
        // still sends CSFORM_DATABASE, while an untouched position sends nothing.
        ub1 form = (b->flags & BINDFLAG_NCHAR) ? CSFORM_NCHAR : CSFORM_DATABASE;
        ErrorCheck(NUVAttrSet(b->bindHandle, NUV_HTYPE_BIND, &form, 1, NUV_ATTR_CHARSET_FORM, err),
                   err);
    }
    if (b->csid != 0) {
        // The attribute is passed by address with its size, so the local's width must match the 2
        // given below, as the one-byte form matches its 1.
        ub2 csid = b->csid;
        ErrorCheck(NUVAttrSet(b->bindHandle, NUV_HTYPE_BIND, &csid, 2, NUV_ATTR_CHARSET_ID, err),
                   err);
    }
}

void StatementImpl::bind(Bind* b, unsigned int position, unsigned int elementSize, ub2 sqlType,
                         NUVType* tdo) {
    // Has to come before do_bind, which overwrites the sqlType that tells how the old slots are
    // released.
    freeBindBuffers(b);
    // A bind that fails half way leaves the position unbound, so that the
    // next setter binds it again instead of writing into buffers the client
    // was never given.
    ScopeGuard unbind([&]() noexcept {
        // The guard runs while another exception is on its way and is noexcept, so an error
        // escaping from the release would end the program. It is dropped, and the original failure
        // reaches the caller.
        dropErrors([&] { freeBindBuffers(b); });
        b->flags &= ~BINDFLAG_BOUND;
    });
    do_bind(b, position, elementSize, sqlType, tdo);
    unbind.dismiss();
}

void StatementImpl::do_bind(Bind* b, unsigned int position, unsigned int elementSize,
                            ub2 sqlType, NUVType* tdo) {
    NUVError* err = conn_->getNUVError();
    const ub4 rows = maxIterations_;
    // The record's code names what its slots hold from here on, so that a
    // failure below still releases them correctly.
    b->flags &= ~(BINDFLAG_BOUND | BINDFLAG_USER_BUFFERS);
    b->sqlType = sqlType;

    // A cursor position holds one statement handle in place of a row array, whatever the number of
    // rows.
    if (sqlType == NUV_DTY_RSET) {
        NUVEnv* env = conn_->getNUVEnvironment();
        ErrorCheckEnv(NUVHandleAlloc(env, &b->buffer, NUV_HTYPE_STMT, 0, nullptr), env);
        ErrorCheck(NUVAttrSet(b->buffer, NUV_HTYPE_STMT, nullptr, 0, NUV_ATTR_STMT_PREPARED, err),
                   err);
    } else if (elementSize != 0 && rows != 0) {
        // With 10 rows and an element size of 22 the block has room for 220 bytes. If either is 0
        // nothing is allocated and the buffer stays null.
        b->values = HeapBlock::allocate(stmthp_, rows, elementSize, "bind: alloc bindVar->buffer",
                                        kBufferFreeTag, true);
        b->buffer = b->values.get();
    }
    b->elementSize = sqlType == NUV_DTY_RSET ? 0 : elementSize;
    if (rows != 0) {
        b->length = HeapBuffer<ub4>::allocate(stmthp_, rows, "bind: alloc bindVar->length",
                                              kLengthFreeTag, true);
        b->ind = HeapBuffer<sb2>::allocate(stmthp_, rows, "bind: alloc bindVar->ind", kIndFreeTag,
                                           true);
        b->rc = HeapBuffer<ub2>::allocate(stmthp_, rows, "bind: alloc bindVar->rc", kRcFreeTag,
                                          true);
    }

    if (sqlType == NUV_DTY_ANYDATA || sqlType == NUV_DTY_REF) {
        // Object types are bound in two steps. This call passes no value or size and yields the
        // bindHandle; the next one needs that handle to attach the type descriptor and the array
        // of object pointers.
        ErrorCheck(NUVBindByPos2(stmthp_, &b->bindHandle, err, position, nullptr, 0, sqlType, b->ind,
                                 nullptr, nullptr, 0, nullptr, 0),
                   err);
        ErrorCheck(NUVBindObject(b->bindHandle, err, tdo, static_cast<void**>(b->buffer), nullptr,
                                 nullptr, nullptr),
                   err);
    } else {
        // For a cursor the client gets the address of the record's own buffer field, not the
        // handle stored in it, so the record must not move while the bind is in use.
        void* value = sqlType == NUV_DTY_RSET ? static_cast<void*>(&b->buffer) : b->buffer;
        ErrorCheck(NUVBindByPos2(stmthp_, &b->bindHandle, err, position, value,
                                 static_cast<sb8>(elementSize), sqlType, b->ind, b->length, b->rc,
                                 0, nullptr, 0),
                   err);
    }
    setCharSetAttributes(b);
    // Set last, so that a throw from any step above leaves the position marked as unbound.
    b->flags |= BINDFLAG_BOUND;
    stateFlags_ |= STATE_BOUND;
}

// Expects do_bind to have run for the record, since it relies on the buffer, indicators and
// sqlType stored there. Collections and objects are chosen by the Type argument, the other kinds
// by the stored code.
void StatementImpl::allocMemForBufPtr(Bind* b, NUVEnv* env, Type type, NUVType* tdo) {
    NUVError* err = conn_->getNUVError();
    const ub4 rows = maxIterations_;
    void** slots = static_cast<void**>(b->buffer);
    if (type == TYPE_COLLECTION || type == TYPE_OBJECT) {
        if (!slots || rows == 0) return;
        // Cleared first, so that a failing conversion leaves a null slot, which freeBindBuffers
        // skips.
        slots[0] = nullptr;
        b->ind[0] = -1;
        sb2 indicator = -1;
        // Converts from an indicator of -1 and no data pointer, so the new object has the type
        // given by tdo but carries no value yet.
        ErrorCheck(NUVAnyDataConvert(
                       conn_->getNUVServiceContext(), err,
                       type == TYPE_COLLECTION ? NUV_TYPECODE_NAMEDCOLLECTION : NUV_TYPECODE_OBJECT,
                       tdo, NUV_DURATION_SESSION, &indicator, nullptr, 0,
                       reinterpret_cast<NUVAnyData**>(&slots[0])),
                   err);
        b->objectCount = 1;
        return;
    }
    if (b->sqlType == NUV_DTY_REF) {
        if (!slots || rows == 0) return;
        ErrorCheck(NUVObjectNew(env, err, conn_->getNUVServiceContext(), NUV_TYPECODE_REF, nullptr,
                                nullptr, NUV_DURATION_SESSION, 0, &slots[0]),
                   err);
        b->objectCount = 1;
        return;
    }
    const ub4 descriptorType = descriptorTypeOf(b->sqlType);
    // Plain row data, and codes without a buffer, need no objects; a count of 0 records that.
    if (descriptorType == 0 || !slots) {
        b->objectCount = 0;
        return;
    }
    b->objectCount = 0;
    for (ub4 r = 0; r < rows; ++r) {
        ErrorCheckEnv(NUVDescriptorAlloc(env, &slots[r], descriptorType, 0, nullptr), env);
        // Counted as soon as the descriptor exists. If allocation fails at row 3 of 5, the count
        // is 3, for rows 0 to 2. A descriptor whose initial text fails to convert is already in
        // its slot, where freeBindBuffers finds it.
        ++b->objectCount;
        if (b->sqlType == NUV_DTY_TIMESTAMP_TZ_DESC) {
            ErrorCheck(NUVDateTimeFromText(
                           env, err, reinterpret_cast<const ntext*>(kInitialTimestamp),
                           sizeof(kInitialTimestamp) - 1,
                           reinterpret_cast<const ntext*>(kInitialTimestampFormat),
                           sizeof(kInitialTimestampFormat) - 1, nullptr, 0,
                           static_cast<NUVDateTime*>(slots[r])),
                       err);
        }
    }
}

// Allocates and releases nothing: the library buffers of the record stay in place, and the
// caller's pointers are passed on without a copy, so they must stay valid as long as the client
// uses the bind.
void StatementImpl::doNUVBind(Bind* b, unsigned int position, void* value, ub2 sqlType,
                              unsigned int maxArrayLength, unsigned int* currentArrayLength,
                              int elementSize, void* lengths, short* ind, unsigned short* rc,
                              NUVType* tdo, bool shortLengths) {
    NUVError* err = conn_->getNUVError();
    if (sqlType == NUV_DTY_ANYDATA || sqlType == NUV_DTY_REF) {
        ErrorCheck(NUVBindByPos2(stmthp_, &b->bindHandle, err, position, nullptr, 0, sqlType, ind,
                                 nullptr, nullptr, maxArrayLength, currentArrayLength, 0),
                   err);
        ErrorCheck(NUVBindObject(b->bindHandle, err, tdo, static_cast<void**>(b->buffer), nullptr,
                                 nullptr, nullptr),
                   err);
    } else if (shortLengths) {
        // The untyped lengths are read as 16-bit values on this path and as 32-bit values on the
        // other, so shortLengths must match the caller's array. Read at the wrong width, two short
        // lengths would merge into one number.
        ErrorCheck(NUVBindByPos(stmthp_, &b->bindHandle, err, position, value, elementSize, sqlType,
                                ind, static_cast<ub2*>(lengths), rc, maxArrayLength,
                                currentArrayLength, 0),
                   err);
    } else {
        ErrorCheck(NUVBindByPos2(stmthp_, &b->bindHandle, err, position, value,
                                 static_cast<sb8>(elementSize), sqlType, ind,
                                 static_cast<ub4*>(lengths), rc, maxArrayLength,
                                 currentArrayLength, 0),
                   err);
    }
    setCharSetAttributes(b);
    // The client now reads the application's buffers for this position: a
    // later typed setter binds the library's buffers again.
    b->flags |= BINDFLAG_USER_BUFFERS;
}

// ---- user buffers ---------------------------------------------------------

void StatementImpl::setDataBuffer(unsigned int position, void* buffer, Type type, int size,
                                  unsigned int* length, short* ind, unsigned short* rc) {
    Bind* b = record(position);
    // The type's number goes to the client as the external code, without passing through
    // getSQLType. The 0 and null that follow mean that this is not an array bind.
    doNUVBind(b, position, buffer, static_cast<ub2>(type), 0, nullptr, size, length, ind, rc,
              nullptr, false);
}

void StatementImpl::setDataBuffer(unsigned int position, void* buffer, Type type, int size,
                                  unsigned short* length, short* ind, unsigned short* rc) {
    Bind* b = record(position);
    // The final true goes with the unsigned short length of this overload.
    doNUVBind(b, position, buffer, static_cast<ub2>(type), 0, nullptr, size, length, ind, rc,
              nullptr, true);
}

void StatementImpl::setDataBufferArray(unsigned int position, void* buffer, Type type,
                                       unsigned int arraySize, unsigned int* arrayLength,
                                       int elementSize, unsigned int* elementLength, short* ind,
                                       unsigned short* rc) {
    Bind* b = record(position);
    // arraySize is the capacity of the array, while arrayLength points to the current number of
    // elements, so the client works on the caller's variable.
    doNUVBind(b, position, buffer, static_cast<ub2>(type), arraySize, arrayLength, elementSize,
              elementLength, ind, rc, nullptr, false);
}

void StatementImpl::setDataBufferArray(unsigned int position, void* buffer, Type type,
                                       unsigned int arraySize, unsigned int* arrayLength,
                                       int elementSize, unsigned short* elementLength, short* ind,
                                       unsigned short* rc) {
    Bind* b = record(position);
    doNUVBind(b, position, buffer, static_cast<ub2>(type), arraySize, arrayLength, elementSize,
              elementLength, ind, rc, nullptr, true);
}

// ---- character sets and national characters -------------------------------

void StatementImpl::do_setCharSet(unsigned int position, const void* name,
                                  unsigned int nameLength, bool utf16) {
    Bind* b = record(position);
    NUVEnv* env = conn_->getNUVEnvironment();
    if (utf16) {
        const UString own = ConvertFromUTF8ToUTF16(kUtf16Name);
        // nameLength counts bytes, so the 9 characters of the library's own name must arrive as
        // 18. Testing the size first also keeps memcmp within both texts.
        if (nameLength == own.size() * 2 && std::memcmp(name, own.data(), nameLength) == 0) {
            b->csid = kUtf16Id;
            return;
        }
        // The caller's text comes with a length and perhaps no terminator, but the lookup gets no
        // length, so a terminated copy is made.
        UString terminated(static_cast<const char16_t*>(name), nameLength / 2);
        ub2 id = NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>(terminated.c_str()));
        // Thrown before the record is changed, so an unknown name leaves the earlier choice in
        // force. Storing 0 would instead mean that no character set was chosen.
        if (id == 0) throw SQLExceptionCreate(NUV_ERR_UNKNOWN_CHARSET_NAME);
        b->csid = id;
        return;
    }
    if (nameLength == kUtf16NameLength && std::memcmp(name, kUtf16Name, nameLength) == 0) {
        b->csid = kUtf16Id;
        return;
    }
    std::string terminated(static_cast<const char*>(name), nameLength);
    ub2 id = NUVNlsCharSetNameToId(env, reinterpret_cast<const ntext*>(terminated.c_str()));
    if (id == 0) throw SQLExceptionCreate(NUV_ERR_UNKNOWN_CHARSET_NAME);
    b->csid = id;
}

void StatementImpl::setCharSet(unsigned int position, const std::string& charSet) {
    do_setCharSet(position, charSet.data(), static_cast<unsigned>(charSet.size()), false);
}

void StatementImpl::setCharSetUString(unsigned int position, const UString& charSet) {
    // The length is passed in bytes: a name of 9 units gives 18.
    do_setCharSet(position, charSet.data(), static_cast<unsigned>(charSet.size() * 2), true);
}

std::string StatementImpl::getCharSet(unsigned int position) const {
    const Bind* b = record(position);
    // With no choice stored for the position, the answer is the connection's client character set.
    if (b->csid == 0) return conn_->getClientCharSet();
    unsigned char name[kCharSetNameSize] = {};
    ErrorCheck(NUVNlsCharSetIdToName(conn_->getNUVEnvironment(), name, sizeof(name), b->csid),
               conn_->getNUVError());
    return TextBeforeZero(name, sizeof(name));
}

UString StatementImpl::getCharSetUString(unsigned int position) const {
    const Bind* b = record(position);
    if (b->csid == 0) return conn_->getClientCharSetUString();
    unsigned char name[kCharSetNameSize] = {};
    ErrorCheck(NUVNlsCharSetIdToName(conn_->getNUVEnvironment(), name, sizeof(name), b->csid),
               conn_->getNUVError());
    // The same 100 bytes are read here as 50 two-byte units, up to the first zero unit.
    return UnitsBeforeZero(name, sizeof(name) / 2);
}

void StatementImpl::setDatabaseNCHARParam(unsigned int position, bool isNCHAR) {
    Bind* b = record(position);
    // Set even when isNCHAR is false, so that the database form is then requested explicitly. The
    // client learns of it at the next bind of the position.
    b->flags |= BINDFLAG_FORM_SET;
    setFlags(b->flags, BINDFLAG_NCHAR, isNCHAR);
}

bool StatementImpl::getDatabaseNCHARParam(unsigned int position) const {
    // False can mean either that the database form was chosen or that no choice was made;
    // FORM_SET, which tells them apart, is not looked at.
    return (record(position)->flags & BINDFLAG_NCHAR) != 0;
}

}  // namespace kestiv::vesk
