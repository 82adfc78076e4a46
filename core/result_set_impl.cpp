// result_set_impl.cpp - construction, fetching, defines and teardown of a
// result set.  The getters are in result_set_getters.cpp, the column
// settings, user buffers, column streams and metadata in
// result_set_columns.cpp.
#include "core/result_set_impl.h"
#include "core/rs_stream_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "core/statement_impl.h"

#include <nuv/nuv.h>

#include <cstring>
#include <vector>

namespace kestiv::vesk {

namespace {

constexpr ub4 kPtrSize = sizeof(void*);

constexpr char kBufferFreeTag[] = "freeDefineBuffersAndVars: free defineVar->buffer";
constexpr char kIndFreeTag[] = "freeDefineVar:ind/rc/length";
constexpr char kSharedIndFreeTag[] = "free all";

// What the rows of a column's define hold.
enum class SlotKind : unsigned char {
    Plain,        // the values themselves, rows x element size bytes
    Reference,    // one new reference object per row (object define)
    AnyData,      // one any-data per row on the column's pinned type (object define)
    Descriptors,  // one descriptor per row, allocated as a group
    Cursor,       // one child statement handle per row
};

// How a described column type is defined: the define type, what the rows
// hold, and whether the record's type becomes the define type.  Described
// types that are not in the table are defined with their own code into
// plain rows.
struct DefineRule {
    ub2 described;
    ub2 defineType;
    SlotKind slots;
    ub4 descriptorType;     // Descriptors: the type of each row's descriptor
    bool onStatementEnv;    // the rows' descriptors or handles hang on the statement's environment
    bool typeIsDefineType;  // the record's type becomes defineType
    bool hasLobs;           // the result set then holds large-object locators
};

constexpr DefineRule kDefineRules[] = {
    {NUV_DTY_REF, NUV_DTY_REF, SlotKind::Reference, 0, false, false, false},
    {NUV_DTY_REF_ALT, NUV_DTY_REF, SlotKind::Reference, 0, false, false, false},
    {NUV_DTY_NTY, NUV_DTY_ANYDATA, SlotKind::AnyData, 0, false, false, false},
    {NUV_DTY_ANYDATA, NUV_DTY_ANYDATA, SlotKind::AnyData, 0, false, false, false},
    {NUV_DTY_NTY_ALT, NUV_DTY_ANYDATA, SlotKind::AnyData, 0, false, false, false},
    {NUV_DTY_NCO, NUV_DTY_ANYDATA, SlotKind::AnyData, 0, false, false, false},
    {NUV_DTY_NCO_ALT, NUV_DTY_ANYDATA, SlotKind::AnyData, 0, false, false, false},
    {NUV_DTY_CLOB, NUV_DTY_CLOB_LOC, SlotKind::Descriptors, NUV_DTYPE_LOB, false, true, true},
    {NUV_DTY_BLOB, NUV_DTY_BLOB_LOC, SlotKind::Descriptors, NUV_DTYPE_LOB, false, true, true},
    {NUV_DTY_BFILE, NUV_DTY_BFILE_LOC, SlotKind::Descriptors, NUV_DTYPE_FILE, false, true, false},
    {NUV_DTY_TIMESTAMP, NUV_DTY_TIMESTAMP_TZ_DESC, SlotKind::Descriptors, NUV_DTYPE_TIMESTAMP_TZ, true,
     true, false},
    {NUV_DTY_TIMESTAMP_TZ, NUV_DTY_TIMESTAMP_TZ_DESC, SlotKind::Descriptors, NUV_DTYPE_TIMESTAMP_TZ,
     true, true, false},
    {NUV_DTY_TIMESTAMP_LTZ, NUV_DTY_TIMESTAMP_TZ_DESC, SlotKind::Descriptors, NUV_DTYPE_TIMESTAMP_TZ,
     true, true, false},
    {NUV_DTY_INTERVAL_YM, NUV_DTY_INTERVAL_YM_DESC, SlotKind::Descriptors, NUV_DTYPE_INTERVAL_YM, true,
     true, false},
    {NUV_DTY_INTERVAL_DS, NUV_DTY_INTERVAL_DS_DESC, SlotKind::Descriptors, NUV_DTYPE_INTERVAL_DS, true,
     true, false},
    {NUV_DTY_CURSOR, NUV_DTY_RSET, SlotKind::Cursor, 0, true, true, false},
};

DefineRule defineRuleFor(ub2 described) {
    for (const DefineRule& r : kDefineRules)
        if (r.described == described) return r;
    return DefineRule{described, described, SlotKind::Plain, 0, false, false, false};
}

bool isObjectType(ub2 t) { return defineRuleFor(t).slots == SlotKind::AnyData; }
bool isRefType(ub2 t) { return defineRuleFor(t).slots == SlotKind::Reference; }

}  // namespace

ResultSetImpl::ResultSetImpl(StatementImpl* stmt, NUVStmt* handle, unsigned int flags)
    : HeapAlloc<ResultSet>(stmt ? stmt->getHeap() : nullptr),
      stmt_(stmt),
      stmtHandle_(handle),
      status_(ROW_READY),
      flags_(flags) {
    ub4 cols = 0;
    ErrorCheck(NUVAttrGet(stmtHandle_, NUV_HTYPE_STMT, &cols, nullptr, NUV_ATTR_PARAM_COUNT, err()),
               err());
    numCols_ = cols;
    // A failure below releases the records through the members' owners.
    if (numCols_ != 0)
        defineVars_ = HeapArray<Define>(stmtHandle_, numCols_, "allocDefineVars: alloc defineVars_",
                                        "freeDefineBuffersAndVars: free defineVars_");
    if (!(flags_ & RS_NESTED_CURSOR) && stmt_) stmt_->initParamVec(numCols_);
}

// The members give back the columns, their blocks and objects, the scratch
// buffer and the row-id descriptor.
ResultSetImpl::~ResultSetImpl() { streams_.deleteRemaining<RsStreamImpl>(); }

ConnectionImpl* ResultSetImpl::connection() const { return stmt_->getConnectionImpl(); }
NUVError* ResultSetImpl::err() const { return connection()->getNUVError(); }

void ResultSetImpl::badColumn() { throw SQLExceptionCreate(errnum::kInvalidPosition); }

Statement* ResultSetImpl::getStatement() const { return stmt_; }

unsigned int ResultSetImpl::getNumArrayRows() const {
    ub4 rows = 0;
    ErrorCheck(
        NUVAttrGet(stmtHandle_, NUV_HTYPE_STMT, &rows, nullptr, NUV_ATTR_ROWS_FETCHED, err()),
        err());
    return rows;
}

void ResultSetImpl::cancel() {
    if (status_ == NO_MORE_ROWS) return;
    batchClean_ = false;
    int st = NUVStmtFetch(stmtHandle_, err(), 0, NUV_FETCH_NEXT, 0);
    ErrorDiscard(st, err());
    status_ = NO_MORE_ROWS;
}

// ---- defines ------------------------------------------------------------

void ResultSetImpl::allocIndicators(Define& d, ub4 rowCount) {
    // rows indicators, rows return codes, rows lengths: 8 bytes a row.
    d.ownInd = HeapBlock::allocate(stmtHandle_, rowCount, 8, "define ind/rc/len", kIndFreeTag, false);
    std::memset(d.ownInd.get(), 0, static_cast<std::size_t>(rowCount) * 8);
    d.ind = d.ownInd.as<sb2>();
    d.rc = reinterpret_cast<ub2*>(d.ind + rowCount);
    d.length = reinterpret_cast<ub4*>(d.rc + rowCount);
}

void ResultSetImpl::setDefineCharSet(Define& d) {
    if (d.flags & DEF_FORM_SET) {
        ub1 form = (d.flags & DEF_NCHAR) ? NUV_CSFRM_NCHAR : NUV_CSFRM_IMPLICIT;
        ErrorCheck(
            NUVAttrSet(d.defineHandle, NUV_HTYPE_DEFINE, &form, 1, NUV_ATTR_CHARSET_FORM, err()),
            err());
    }
    if (d.csid != 0) {
        ub2 csid = d.csid;
        ErrorCheck(
            NUVAttrSet(d.defineHandle, NUV_HTYPE_DEFINE, &csid, 2, NUV_ATTR_CHARSET_ID, err()),
            err());
    }
}

void ResultSetImpl::defineColumn(unsigned int column, Define& d) {
    ConnectionImpl* conn = connection();
    NUVError* e = err();
    NUVEnv* env = conn->getNUVEnvironment();
    NUVSvcCtx* svc = conn->getNUVServiceContext();
    const ub4 n = rows();

    NUVParam* param = nullptr;
    if (flags_ & RS_NESTED_CURSOR) {
        ErrorCheck(
            NUVParamGet(stmtHandle_, NUV_HTYPE_STMT, e, reinterpret_cast<void**>(&param), column),
            e);
    } else {
        param = stmt_->getNUVParam(column);
    }
    ub2 described = 0;
    ub2 dsize = 0;
    ErrorCheck(NUVAttrGet(param, NUV_DTYPE_PARAM, &described, nullptr, NUV_ATTR_DATA_TYPE, e), e);
    ErrorCheck(NUVAttrGet(param, NUV_DTYPE_PARAM, &dsize, nullptr, NUV_ATTR_DATA_SIZE, e), e);
    d.type = described;
    d.size = dsize;

    const DefineRule rule = defineRuleFor(described);
    const ub2 defType = rule.defineType;
    if (rule.typeIsDefineType) d.type = defType;
    NUVEnv* slotEnv = rule.onStatementEnv ? NUVPGetEnv(stmtHandle_) : env;
    NUVType* tdo = nullptr;
    const bool objectDefine = rule.slots == SlotKind::Reference || rule.slots == SlotKind::AnyData;
    const char* tag = "alloc defineVar->buffer";

    auto pointerSlots = [&](bool zeroedAlloc) {
        d.size = kPtrSize;
        // One slot more than the rows, left null: the client finds the end of
        // a descriptor group by it when the group is freed.
        d.buffer.adopt(HeapBlock::allocate(stmtHandle_, static_cast<std::uint64_t>(n) + 1, kPtrSize,
                                           tag, kBufferFreeTag, zeroedAlloc),
                       d.type, conn);
        // Cleared so that a define that fails half-way leaves only null slots
        // for the teardown.
        std::memset(d.buffer.get(), 0, (static_cast<std::size_t>(n) + 1) * kPtrSize);
    };

    switch (rule.slots) {
    case SlotKind::Reference: {
        pointerSlots(true);
        void** slots = d.buffer.slots();
        for (ub4 r = 0; r < n; ++r) {
            ErrorCheck(NUVObjectNew(env, e, svc, NUV_TYPECODE_REF, nullptr, nullptr,
                                    NUV_DURATION_SESSION, 0, &slots[r]),
                       e);
            d.buffer.setLive(r + 1);
        }
        break;
    }
    case SlotKind::AnyData: {
        NUVRef* ref = nullptr;
        ErrorCheck(NUVAttrGet(param, NUV_DTYPE_PARAM, &ref, nullptr, NUV_ATTR_REF_TDO, e), e);
        // The type reference goes whatever fails after it was read.
        ScopeGuard freeRef([&]() noexcept { (void)NUVObjectFree(env, e, ref, NUV_OBJECTFREE_FORCE); });
        ErrorCheck(NUVObjectPin(env, e, ref, nullptr, NUV_PIN_ANY, NUV_DURATION_SESSION,
                                NUV_LOCK_NONE, reinterpret_cast<void**>(&tdo)),
                   e);
        ub2 typeCode = NUVTypeTypeCode(env, e, tdo);
        pointerSlots(true);
        void** slots = d.buffer.slots();
        for (ub4 r = 0; r < n; ++r) {
            ErrorCheck(NUVAnyDataBeginCreate(svc, e, typeCode, tdo, NUV_DURATION_SESSION,
                                             reinterpret_cast<NUVAnyData**>(&slots[r])),
                       e);
            d.buffer.setLive(r + 1);
        }
        freeRef.dismiss();
        ErrorCheck(NUVObjectFree(env, e, ref, NUV_OBJECTFREE_FORCE), e);
        break;
    }
    case SlotKind::Descriptors:
        pointerSlots(false);
        ErrorCheckEnv(NUVArrayDescriptorAlloc(slotEnv, d.buffer.slots(), rule.descriptorType, n, 0,
                                              nullptr),
                      slotEnv);
        d.buffer.setLive(n);
        if (rule.hasLobs) flags_ |= RS_HAS_LOBS;
        break;
    case SlotKind::Cursor: {
        pointerSlots(false);
        void** slots = d.buffer.slots();
        for (ub4 r = 0; r < n; ++r) {
            ErrorCheckEnv(NUVHandleAlloc(slotEnv, &slots[r], NUV_HTYPE_STMT, 0, nullptr), slotEnv);
            d.buffer.setLive(r + 1);
            ErrorCheck(NUVAttrSet(slots[r], NUV_HTYPE_STMT, nullptr, 0, NUV_ATTR_STMT_PREPARED, e),
                       e);
        }
        break;
    }
    case SlotKind::Plain: {
        ub4 size = d.maxColumnSize != 0 ? d.maxColumnSize : d.size;
        if (size == 0) throw SQLExceptionCreate(errnum::kMaxSizeNotSpecified);
        d.size = size;
        d.buffer.adopt(HeapBlock::allocate(stmtHandle_, n, size, tag, kBufferFreeTag, false), d.type,
                       conn);
        break;
    }
    }

    if (objectDefine) {
        ErrorCheck(NUVDefineByPos(stmtHandle_, &d.defineHandle, e, column, nullptr, 0, defType,
                                  d.ind, nullptr, d.rc, 0),
                   e);
        ErrorCheck(NUVDefineObject(d.defineHandle, e, tdo, d.buffer.slots(),
                                   d.length, nullptr, nullptr),
                   e);
    } else {
        ErrorCheck(NUVDefineByPos2(stmtHandle_, &d.defineHandle, e, column, d.buffer.get(),
                                   static_cast<sb8>(d.size), defType, d.ind, d.length, d.rc, 0),
                   e);
    }
    setDefineCharSet(d);
}

void ResultSetImpl::choosePrefetchRows() {
    if (stmt_) {
        batchRows_ = stmt_->prefetchRows(stmtHandle_);
    } else {
        const sword computed = NUVPCompPrefRows(stmtHandle_);
        batchRows_ = computed > 0 ? static_cast<ub4>(computed) : 0;
    }
}

ResultSet::Status ResultSetImpl::next(unsigned int numRows) {
    // The usual step: the next row of the batch in hand.
    if (numRows == 1 && (flags_ & (RS_DEFINED | RS_ARRAY_FETCH)) == (RS_DEFINED | RS_ARRAY_FETCH) &&
        status_ == ROW_READY && currentRow_ + 1 < rowsFetched_) {
        ++currentRow_;
        return ROW_READY;
    }
    if (!(flags_ & RS_DEFINED)) firstDefines(numRows);
    else if (numRows > 1 && !(flags_ & RS_ARRAY_FETCH)) requireApplicationBuffers();
    return do_next(numRows);
}

// Rows beyond the first of a fetch go only into the application's arrays:
// a column on the result set's own buffers, or a stream column's
// indicators, hold one row outside batches and would be written past.
void ResultSetImpl::requireApplicationBuffers() const {
    for (ub4 c = 0; c < numCols_; ++c)
        if (!(defineVars_[c].flags & DEF_USER_BUFFER))
            throw SQLExceptionCreate(errnum::kArrayFetchNeedsBuffers);
}

// Defines every column on the first next.  When a define fails, what this
// call made is given back and the records are as before, so that a later
// next starts again from the application's settings.
void ResultSetImpl::firstDefines(unsigned int numRows) {
    const unsigned int savedFlags = flags_;
    std::vector<bool> own(numCols_, false);
    for (ub4 c = 0; c < numCols_; ++c) own[c] = defineVars_[c].defineHandle == nullptr;
    ScopeGuard undo([&]() noexcept {
        for (ub4 c = 0; c < numCols_; ++c) {
            Define& d = defineVars_[c];
            if (!own[c] && !d.ownInd) continue;
            if (own[c]) {
                d.buffer.reset();
                d.defineHandle = nullptr;
            }
            // A stream column's block is made again with the batch size.
            d.ownInd.reset();
            d.ind = nullptr;
            d.rc = nullptr;
            d.length = nullptr;
        }
        sharedInd_.reset();
        flags_ = savedFlags;
    });
    choosePrefetchRows();
    if (batchRows_ > 1 && numRows == 1 && NUVPIsStmtSelectForUpdate(stmtHandle_) == 0)
        flags_ |= RS_ARRAY_FETCH;
    if (numRows > 1) requireApplicationBuffers();
    for (ub4 c = 0; c < numCols_; ++c) {
        Define& d = defineVars_[c];
        if (!d.defineHandle) continue;
        if (d.flags & DEF_STREAM) {
            flags_ |= RS_OWN_INDICATORS;
        } else {
            // Defined on the application's buffers: no batches.
            flags_ &= ~RS_ARRAY_FETCH;
            flags_ |= RS_OWN_INDICATORS;
        }
    }
    const ub4 n = rows();
    for (ub4 c = 0; c < numCols_; ++c) {
        Define& d = defineVars_[c];
        // Stream columns get their block once the batch size is known.
        if ((d.flags & DEF_STREAM) && !d.ownInd) allocIndicators(d, n);
    }
    if (flags_ & RS_OWN_INDICATORS) {
        for (ub4 c = 0; c < numCols_; ++c) {
            Define& d = defineVars_[c];
            if (d.defineHandle) continue;
            allocIndicators(d, n);
            defineColumn(c + 1, d);
        }
    } else if (numCols_ != 0) {
        const std::uint64_t perCol = static_cast<std::uint64_t>(n) * 8;
        sharedInd_ = HeapBlock::allocate(stmtHandle_, perCol, numCols_, "all define ind/rc/len",
                                         kSharedIndFreeTag, false);
        std::memset(sharedInd_.get(), 0, static_cast<std::size_t>(perCol * numCols_));
        for (ub4 c = 0; c < numCols_; ++c) {
            Define& d = defineVars_[c];
            d.ind = reinterpret_cast<sb2*>(sharedInd_.as<unsigned char>() + c * perCol);
            d.rc = reinterpret_cast<ub2*>(d.ind + n);
            d.length = reinterpret_cast<ub4*>(d.rc + n);
        }
        for (ub4 c = 0; c < numCols_; ++c) defineColumn(c + 1, defineVars_[c]);
    }
    flags_ |= RS_DEFINED;
    undo.dismiss();
}

ResultSet::Status ResultSetImpl::do_next(unsigned int numRows) {
    ub4 count = numRows;
    // Once the rows have ended (a cancel or next(0) among them), the rest
    // of the batch in hand is not served either.
    if (numRows != 0 && (flags_ & RS_ARRAY_FETCH) && status_ != NO_MORE_ROWS) {
        // A piece of a later row of the batch is pending: the rows up to it
        // are complete, and the row of the piece is served with its piece.
        if (status_ == COLUMN_PIECE_READY && pieceRow_ > currentRow_ && pieceRow_ < batchRows_) {
            ++currentRow_;
            return currentRow_ == pieceRow_ ? COLUMN_PIECE_READY : ROW_READY;
        }
        if (currentRow_ + 1 < rowsFetched_) {
            ++currentRow_;
            status_ = ROW_READY;
            return status_;
        }
        count = batchRows_;
    }

    if (numRows == 0) {
        batchClean_ = false;
        int st = NUVStmtFetch(stmtHandle_, err(), 0, NUV_FETCH_NEXT, 0);
        if (st == 0 || st == 1) {
            ErrorDiscard(st, err());
            status_ = NO_MORE_ROWS;
        } else {
            ErrorCheck(st, err());
        }
        return status_;
    }
    if (flags_ & RS_LAST_BATCH) {
        batchClean_ = false;
        status_ = NO_MORE_ROWS;
        return status_;
    }
    if (status_ == NO_MORE_ROWS) return status_;
    return fetch(count);
}

ResultSet::Status ResultSetImpl::fetch(ub4 count) {
    NUVError* e = err();
    if (!(flags_ & RS_FETCHED)) {
        flags_ |= RS_FETCHED;
        if (flags_ & RS_ARRAY_FETCH) {
            ub4 zero = 0;
            ErrorCheck(NUVAttrSet(stmtHandle_, NUV_HTYPE_STMT, &zero, 4, NUV_ATTR_PREFETCH_ROWS, e),
                       e);
            ErrorCheck(
                NUVAttrSet(stmtHandle_, NUV_HTYPE_STMT, &zero, 4, NUV_ATTR_PREFETCH_MEMORY, e), e);
        }
    } else if (flags_ & RS_HAS_LOBS) {
        freeTemporaryLobs();
    }
    batchClean_ = false;
    int st = NUVStmtFetch(stmtHandle_, e, count, NUV_FETCH_NEXT, 0);
    if (flags_ & RS_ARRAY_FETCH) currentRow_ = 0;
    ub4 fetched = 0;
    ErrorCheck(NUVAttrGet(stmtHandle_, NUV_HTYPE_STMT, &fetched, nullptr, NUV_ATTR_ROWS_FETCHED, e),
               e);
    rowsFetched_ = fetched;
    // The count of the fetch in progress: a piece read resumes it with the
    // same count.
    pieceRows_ = count;
    afterPiece(st);
    // The return codes of the batch are read once here rather than by
    // every getter (a batch stopped at a piece keeps the checks).
    batchClean_ = status_ == ROW_READY && codesClean();
    return status_;
}

// Asks the client which define's piece is pending and for which row, and
// returns the piece it is due (first, next or last).
ub1 ResultSetImpl::notePendingPiece() {
    NUVError* e = err();
    void* h = nullptr;
    ub4 htype = 0, index = 0, prow = 0;
    ub1 direction = 0, piece = 0;
    ErrorCheck(NUVStmtGetPieceInfo(stmtHandle_, e, &h, &htype, &direction, &prow, &index, &piece),
               e);
    pieceDefine_ = static_cast<NUVDefine*>(h);
    pieceRow_ = prow;
    return piece;
}

// The status of a fetch, first or resumed after a piece.
void ResultSetImpl::afterPiece(int st) {
    NUVError* e = err();
    switch (st) {
    case NUV_SUCCESS:
    case NUV_SUCCESS_WITH_INFO:
        ErrorDiscard(st, e);
        status_ = ROW_READY;
        break;
    case NUV_NO_DATA:
        ErrorDiscard(st, e);
        if (rowsFetched_ == 0) {
            status_ = NO_MORE_ROWS;
        } else {
            // The batch ended the rows, but its rows are still to be read.
            status_ = ROW_READY;
            flags_ |= RS_LAST_BATCH;
        }
        break;
    case NUV_NEED_DATA:
        ErrorDiscard(st, e);
        (void)notePendingPiece();
        status_ = COLUMN_PIECE_READY;
        break;
    default: ErrorCheck(st, e); break;
    }
}

void ResultSetImpl::freeTemporaryLobs() {
    ConnectionImpl* conn = connection();
    const ub4 n = rows();
    for (ub4 c = 0; c < numCols_; ++c) {
        Define& d = defineVars_[c];
        if ((d.type != NUV_DTY_CLOB_LOC && d.type != NUV_DTY_BLOB_LOC) || !d.buffer) continue;
        void** slots = d.buffer.slots();
        for (ub4 r = 0; r < n && r < d.buffer.live(); ++r)
            conn->freeTemporaryLob(conn->getEnvironmentImpl(),
                                   static_cast<NUVLobLocator*>(slots[r]));
    }
}

// ---- column buffers ---------------------------------------------------------

void ResultSetImpl::ColumnBuffer::adopt(HeapBlock block, ub2 kind, ConnectionImpl* conn) noexcept {
    reset();
    block_ = std::move(block);
    kind_ = kind;
    conn_ = conn;
}

void ResultSetImpl::ColumnBuffer::reset() noexcept {
    if (block_) releaseObjects();
    block_.reset();
    live_ = 0;
}

// The objects, descriptors or handles in the first live_ slots.
void ResultSetImpl::ColumnBuffer::releaseObjects() noexcept {
    void** slots = block_.as<void*>();
    const ub4 live = live_;
    live_ = 0;
    if (live == 0) return;
    if (kind_ == NUV_DTY_RSET) {
        for (ub4 r = 0; r < live; ++r)
            if (slots[r]) (void)NUVHandleFree(slots[r], NUV_HTYPE_STMT);
    } else if (isObjectType(kind_)) {
        NUVError* e = conn_->getNUVError();
        NUVSvcCtx* svc = conn_->getNUVServiceContext();
        for (ub4 r = 0; r < live; ++r)
            if (slots[r])
                dropErrors([&] {
                    ErrorDiscard(NUVAnyDataDestroy(svc, e, static_cast<NUVAnyData*>(slots[r])), e);
                });
    } else if (isRefType(kind_)) {
        NUVError* e = conn_->getNUVError();
        NUVEnv* env = conn_->getNUVEnvironment();
        for (ub4 r = 0; r < live; ++r)
            if (slots[r])
                dropErrors([&] {
                    ErrorDiscard(NUVObjectFree(env, e, slots[r], NUV_OBJECTFREE_FORCE), e);
                });
    } else if (kind_ == NUV_DTY_CLOB_LOC || kind_ == NUV_DTY_BLOB_LOC) {
        for (ub4 r = 0; r < live; ++r)
            dropErrors([&] {
                conn_->freeTemporaryLob(conn_->getEnvironmentImpl(),
                                        static_cast<NUVLobLocator*>(slots[r]));
            });
        (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_LOB);
    } else if (kind_ == NUV_DTY_BFILE_LOC) {
        (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_FILE);
    } else if (kind_ == NUV_DTY_TIMESTAMP_TZ_DESC) {
        (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_TIMESTAMP_TZ);
    } else if (kind_ == NUV_DTY_INTERVAL_YM_DESC) {
        (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_INTERVAL_YM);
    } else if (kind_ == NUV_DTY_INTERVAL_DS_DESC) {
        (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_INTERVAL_DS);
    }
}

bool ResultSetImpl::definesAnyData(ub2 type) { return isObjectType(type); }

NUVAnyData* ResultSetImpl::getDefineAnyData(unsigned int column) {
    Define& d = def(column);
    if (!d.buffer) return nullptr;
    return static_cast<NUVAnyData*>(d.buffer.slots()[row()]);
}

}  // namespace kestiv::vesk
