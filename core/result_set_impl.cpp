// result_set_impl.cpp - construction, fetching, defines and teardown of a
// result set.  The getters are in result_set_getters.cpp, the column
// settings, user buffers, column streams and metadata in
// result_set_columns.cpp.
#include "core/result_set_impl.h"

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/statement_impl.h"

#include <nuv/nuv.h>

#include <cstring>
#include <limits>
#include <vector>

namespace kestiv::vesk {

namespace {

constexpr ub4 kPtrSize = sizeof(void*);

// Memory of count x size bytes, refused when the product does not fit the
// client's 32-bit sizes (the row count comes from the application).
void* allocArray(void* parent, std::uint64_t count, std::uint64_t size, const char* tag,
                 bool zeroed) {
    std::uint64_t bytes = count * size;
    if (size != 0 && bytes / size != count) throw SQLExceptionCreate(errnum::kOutOfMemory);
    if (bytes > std::numeric_limits<ub4>::max()) throw SQLExceptionCreate(errnum::kOutOfMemory);
    void* p = zeroed ? NUVPHeapAlloc(parent, static_cast<ub4>(bytes), tag)
                     : NUVPHeapAllocUc(parent, static_cast<ub4>(bytes), tag);
    if (!p) throw SQLExceptionCreate(errnum::kOutOfMemory);
    return p;
}

bool isObjectType(ub2 t) {
    return t == NUV_DTY_NTY || t == NUV_DTY_ANYDATA || t == NUV_DTY_NTY_ALT || t == NUV_DTY_NCO ||
           t == NUV_DTY_NCO_ALT;
}
bool isRefType(ub2 t) { return t == NUV_DTY_REF || t == NUV_DTY_REF_ALT; }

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
    if (numCols_ != 0) {
        defineVars_ = static_cast<Define*>(allocArray(stmtHandle_, numCols_, sizeof(Define),
                                                      "allocDefineVars: alloc defineVars_",
                                                      true));
        std::memset(static_cast<void*>(defineVars_), 0, sizeof(Define) * numCols_);
    }
    try {
        if (!(flags_ & RS_NESTED_CURSOR) && stmt_) stmt_->initParamVec(numCols_);
    } catch (...) {
        freeDefines();
        throw;
    }
}

ResultSetImpl::~ResultSetImpl() {
    freeDefines();
    if (intermBuf_) {
        (void)NUVPHeapFree(stmtHandle_, intermBuf_, "~ResultSetImpl: free intermBuf_");
        intermBuf_ = nullptr;
    }
    if (rowidDesc_) {
        (void)NUVDescriptorFree(rowidDesc_, NUV_DTYPE_ROWID);
        rowidDesc_ = nullptr;
    }
}

ConnectionImpl* ResultSetImpl::connection() const { return stmt_->getConnectionImpl(); }
NUVError* ResultSetImpl::err() const { return connection()->getNUVError(); }

ResultSetImpl::Define& ResultSetImpl::def(unsigned int column) const {
    if (column == 0 || column > numCols_) throw SQLExceptionCreate(errnum::kInvalidPosition);
    return defineVars_[column - 1];
}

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
    int st = NUVStmtFetch(stmtHandle_, err(), 0, NUV_FETCH_NEXT, 0);
    ErrorDiscard(st, err());
    status_ = NO_MORE_ROWS;
}

// ---- defines ------------------------------------------------------------

void ResultSetImpl::allocIndicators(Define& d, ub4 rowCount) {
    // rows indicators, rows return codes, rows lengths: 8 bytes a row.
    void* block = allocArray(stmtHandle_, rowCount, 8, "define ind/rc/len", false);
    std::memset(block, 0, static_cast<std::size_t>(rowCount) * 8);
    d.ownInd = static_cast<sb2*>(block);
    d.ind = d.ownInd;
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

    ub2 defType = described;
    NUVType* tdo = nullptr;
    bool objectDefine = false;
    const char* tag = "alloc defineVar->buffer";

    auto pointerSlots = [&](bool zeroedAlloc) {
        d.size = kPtrSize;
        // One slot more than the rows, left null: the client finds the end of
        // a descriptor group by it when the group is freed.
        d.buffer = allocArray(stmtHandle_, static_cast<std::uint64_t>(n) + 1, kPtrSize, tag,
                              zeroedAlloc);
        // Cleared so that a define that fails half-way leaves only null slots
        // for the teardown.
        std::memset(d.buffer, 0, (static_cast<std::size_t>(n) + 1) * kPtrSize);
    };
    auto descriptorArray = [&](void* parent, ub4 descType) {
        pointerSlots(false);
        ErrorCheckEnv(NUVArrayDescriptorAlloc(parent, static_cast<void**>(d.buffer), descType, n,
                                              0, nullptr),
                      static_cast<NUVEnv*>(parent));
        d.slots = n;
    };

    switch (described) {
    case NUV_DTY_REF:
    case NUV_DTY_REF_ALT: {
        defType = NUV_DTY_REF;
        objectDefine = true;
        pointerSlots(true);
        void** slots = static_cast<void**>(d.buffer);
        for (ub4 r = 0; r < n; ++r) {
            ErrorCheck(NUVObjectNew(env, e, svc, NUV_TYPECODE_REF, nullptr, nullptr,
                                    NUV_DURATION_SESSION, 0, &slots[r]),
                       e);
            d.slots = r + 1;
        }
        break;
    }
    case NUV_DTY_NTY:
    case NUV_DTY_ANYDATA:
    case NUV_DTY_NTY_ALT:
    case NUV_DTY_NCO:
    case NUV_DTY_NCO_ALT: {
        defType = NUV_DTY_ANYDATA;
        objectDefine = true;
        NUVRef* ref = nullptr;
        ErrorCheck(NUVAttrGet(param, NUV_DTYPE_PARAM, &ref, nullptr, NUV_ATTR_REF_TDO, e), e);
        try {
            ErrorCheck(NUVObjectPin(env, e, ref, nullptr, NUV_PIN_ANY, NUV_DURATION_SESSION,
                                    NUV_LOCK_NONE, reinterpret_cast<void**>(&tdo)),
                       e);
            ub2 typeCode = NUVTypeTypeCode(env, e, tdo);
            pointerSlots(true);
            void** slots = static_cast<void**>(d.buffer);
            for (ub4 r = 0; r < n; ++r) {
                ErrorCheck(NUVAnyDataBeginCreate(svc, e, typeCode, tdo, NUV_DURATION_SESSION,
                                                 reinterpret_cast<NUVAnyData**>(&slots[r])),
                           e);
                d.slots = r + 1;
            }
        } catch (...) {
            // The type reference goes whatever failed after it was read.
            (void)NUVObjectFree(env, e, ref, NUV_OBJECTFREE_FORCE);
            throw;
        }
        ErrorCheck(NUVObjectFree(env, e, ref, NUV_OBJECTFREE_FORCE), e);
        break;
    }
    case NUV_DTY_CLOB:
    case NUV_DTY_BLOB:
        defType = described == NUV_DTY_CLOB ? NUV_DTY_CLOB_LOC : NUV_DTY_BLOB_LOC;
        d.type = defType;
        descriptorArray(env, NUV_DTYPE_LOB);
        flags_ |= RS_HAS_LOBS;
        break;
    case NUV_DTY_BFILE:
        defType = NUV_DTY_BFILE_LOC;
        d.type = defType;
        descriptorArray(env, NUV_DTYPE_FILE);
        break;
    case NUV_DTY_TIMESTAMP:
    case NUV_DTY_TIMESTAMP_TZ:
    case NUV_DTY_TIMESTAMP_LTZ:
        defType = NUV_DTY_TIMESTAMP_TZ_DESC;
        d.type = defType;
        descriptorArray(NUVPGetEnv(stmtHandle_), NUV_DTYPE_TIMESTAMP_TZ);
        break;
    case NUV_DTY_INTERVAL_YM:
        defType = NUV_DTY_INTERVAL_YM_DESC;
        d.type = defType;
        descriptorArray(NUVPGetEnv(stmtHandle_), NUV_DTYPE_INTERVAL_YM);
        break;
    case NUV_DTY_INTERVAL_DS:
        defType = NUV_DTY_INTERVAL_DS_DESC;
        d.type = defType;
        descriptorArray(NUVPGetEnv(stmtHandle_), NUV_DTYPE_INTERVAL_DS);
        break;
    case NUV_DTY_CURSOR: {
        defType = NUV_DTY_RSET;
        d.type = defType;
        pointerSlots(false);
        void** slots = static_cast<void**>(d.buffer);
        NUVEnv* cenv = NUVPGetEnv(stmtHandle_);
        for (ub4 r = 0; r < n; ++r) {
            ErrorCheckEnv(NUVHandleAlloc(cenv, &slots[r], NUV_HTYPE_STMT, 0, nullptr), cenv);
            d.slots = r + 1;
            ErrorCheck(NUVAttrSet(slots[r], NUV_HTYPE_STMT, nullptr, 0, NUV_ATTR_STMT_PREPARED, e),
                       e);
        }
        break;
    }
    default: {
        ub4 size = d.maxColumnSize != 0 ? d.maxColumnSize : d.size;
        if (size == 0) throw SQLExceptionCreate(errnum::kMaxSizeNotSpecified);
        d.size = size;
        d.buffer = allocArray(stmtHandle_, n, size, tag, false);
        break;
    }
    }

    if (objectDefine) {
        ErrorCheck(NUVDefineByPos(stmtHandle_, &d.defineHandle, e, column, nullptr, 0, defType,
                                  d.ind, nullptr, d.rc, 0),
                   e);
        ErrorCheck(NUVDefineObject(d.defineHandle, e, tdo, static_cast<void**>(d.buffer),
                                   d.length, nullptr, nullptr),
                   e);
    } else {
        ErrorCheck(NUVDefineByPos2(stmtHandle_, &d.defineHandle, e, column, d.buffer,
                                   static_cast<sb8>(d.size), defType, d.ind, d.length, d.rc, 0),
                   e);
    }
    setDefineCharSet(d);
}

void ResultSetImpl::choosePrefetchRows() {
    const sword computed = NUVPCompPrefRows(stmtHandle_);
    ub4 prefetch = computed > 0 ? static_cast<ub4>(computed) : 0;
    if (prefetch == 0 && stmt_) prefetch = stmt_->getSavedFetchRows();
    prefetchRows_ = prefetch;
    if (stmt_) stmt_->setSavedFetchRows(prefetch);
}

ResultSet::Status ResultSetImpl::next(unsigned int numRows) {
    if (!(flags_ & RS_DEFINED)) firstDefines(numRows);
    return do_next(numRows);
}

// Defines every column on the first next.  When a define fails, what this
// call made is given back and the records are as before, so that a later
// next starts again from the application's settings.
void ResultSetImpl::firstDefines(unsigned int numRows) {
    const unsigned int savedFlags = flags_;
    std::vector<bool> own(numCols_, false);
    for (ub4 c = 0; c < numCols_; ++c) own[c] = defineVars_[c].defineHandle == nullptr;
    try {
        choosePrefetchRows();
        if (prefetchRows_ > 1 && numRows == 1 && NUVPIsStmtSelectForUpdate(stmtHandle_) == 0)
            flags_ |= RS_ARRAY_FETCH;
        for (ub4 c = 0; c < numCols_; ++c) {
            Define& d = defineVars_[c];
            if (!d.defineHandle) {
                if (numRows > 1) throw SQLExceptionCreate(errnum::kArrayFetchNeedsBuffers);
                continue;
            }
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
            sharedInd_ = static_cast<sb2*>(
                allocArray(stmtHandle_, perCol, numCols_, "all define ind/rc/len", false));
            std::memset(sharedInd_, 0, static_cast<std::size_t>(perCol * numCols_));
            for (ub4 c = 0; c < numCols_; ++c) {
                Define& d = defineVars_[c];
                d.ind = reinterpret_cast<sb2*>(reinterpret_cast<unsigned char*>(sharedInd_) +
                                               c * perCol);
                d.rc = reinterpret_cast<ub2*>(d.ind + n);
                d.length = reinterpret_cast<ub4*>(d.rc + n);
            }
            for (ub4 c = 0; c < numCols_; ++c) defineColumn(c + 1, defineVars_[c]);
        }
        flags_ |= RS_DEFINED;
    } catch (...) {
        for (ub4 c = 0; c < numCols_; ++c) {
            Define& d = defineVars_[c];
            if (own[c]) {
                freeColumn(d);
                d.defineHandle = nullptr;
                d.ind = nullptr;
                d.rc = nullptr;
                d.length = nullptr;
            } else if (d.ownInd) {
                // A stream column's block is made again with the batch size.
                (void)NUVPHeapFree(stmtHandle_, d.ownInd, "freeDefineVar:ind/rc/length");
                d.ownInd = nullptr;
                d.ind = nullptr;
                d.rc = nullptr;
                d.length = nullptr;
            }
        }
        if (sharedInd_) {
            (void)NUVPHeapFree(stmtHandle_, sharedInd_, "free all");
            sharedInd_ = nullptr;
        }
        flags_ = savedFlags;
        throw;
    }
}

ResultSet::Status ResultSetImpl::do_next(unsigned int numRows) {
    ub4 count = numRows;
    if (numRows != 0 && (flags_ & RS_ARRAY_FETCH)) {
        // A piece of a later row of the batch is pending: the rows up to it
        // are complete, and the row of the piece is served with its piece.
        if (status_ == COLUMN_PIECE_READY && pieceRow_ > currentRow_ && pieceRow_ < prefetchRows_) {
            ++currentRow_;
            return currentRow_ == pieceRow_ ? COLUMN_PIECE_READY : ROW_READY;
        }
        if (currentRow_ + 1 < rowsFetched_) {
            ++currentRow_;
            status_ = ROW_READY;
            return status_;
        }
        count = prefetchRows_;
    }

    if (numRows == 0) {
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
        void** slots = static_cast<void**>(d.buffer);
        for (ub4 r = 0; r < n && r < d.slots; ++r)
            conn->freeTemporaryLob(conn->getEnvironmentImpl(),
                                   static_cast<NUVLobLocator*>(slots[r]));
    }
}

// Gives back what one define record holds: the objects, descriptors or
// handles in its slots, its buffer and its own indicator block.  Errors are
// dropped: this runs in the destructor and on failed defines.
void ResultSetImpl::freeColumn(Define& d) noexcept {
    ConnectionImpl* conn = nullptr;
    NUVError* e = nullptr;
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;
    try {
        conn = connection();
        e = conn->getNUVError();
        env = conn->getNUVEnvironment();
        svc = conn->getNUVServiceContext();
    } catch (...) {
    }
    if (d.buffer) {
        void** slots = static_cast<void**>(d.buffer);
        const ub4 live = d.slots;
        try {
            if (d.type == NUV_DTY_RSET) {
                for (ub4 r = 0; r < live; ++r)
                    if (slots[r]) (void)NUVHandleFree(slots[r], NUV_HTYPE_STMT);
            } else if (isObjectType(d.type)) {
                for (ub4 r = 0; r < live; ++r)
                    if (slots[r])
                        ErrorDiscard(NUVAnyDataDestroy(svc, e, static_cast<NUVAnyData*>(slots[r])),
                                     e);
            } else if (isRefType(d.type)) {
                for (ub4 r = 0; r < live; ++r)
                    if (slots[r])
                        ErrorDiscard(NUVObjectFree(env, e, slots[r], NUV_OBJECTFREE_FORCE), e);
            } else if (d.type == NUV_DTY_CLOB_LOC || d.type == NUV_DTY_BLOB_LOC) {
                if (live) {
                    for (ub4 r = 0; r < live; ++r) {
                        try {
                            if (conn)
                                conn->freeTemporaryLob(conn->getEnvironmentImpl(),
                                                       static_cast<NUVLobLocator*>(slots[r]));
                        } catch (...) {
                        }
                    }
                    (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_LOB);
                }
            } else if (d.type == NUV_DTY_BFILE_LOC) {
                if (live) (void)NUVArrayDescriptorFree(slots, NUV_DTYPE_FILE);
            } else if (d.type == NUV_DTY_TIMESTAMP_TZ_DESC || d.type == NUV_DTY_INTERVAL_YM_DESC ||
                       d.type == NUV_DTY_INTERVAL_DS_DESC) {
                if (live)
                    (void)NUVArrayDescriptorFree(
                        slots, d.type == NUV_DTY_TIMESTAMP_TZ_DESC  ? NUV_DTYPE_TIMESTAMP_TZ
                               : d.type == NUV_DTY_INTERVAL_YM_DESC ? NUV_DTYPE_INTERVAL_YM
                                                                    : NUV_DTYPE_INTERVAL_DS);
            }
        } catch (...) {
        }
        (void)NUVPHeapFree(stmtHandle_, d.buffer, "freeDefineBuffersAndVars: free defineVar->buffer");
        d.buffer = nullptr;
        d.slots = 0;
    }
    if (d.ownInd) {
        (void)NUVPHeapFree(stmtHandle_, d.ownInd, "freeDefineVar:ind/rc/length");
        d.ownInd = nullptr;
    }
}

void ResultSetImpl::freeDefines() noexcept {
    if (!defineVars_) return;
    for (ub4 c = 0; c < numCols_; ++c) freeColumn(defineVars_[c]);
    if (sharedInd_) {
        (void)NUVPHeapFree(stmtHandle_, sharedInd_, "free all");
        sharedInd_ = nullptr;
    }
    (void)NUVPHeapFree(stmtHandle_, defineVars_, "freeDefineBuffersAndVars: free defineVars_");
    defineVars_ = nullptr;
}

NUVAnyData* ResultSetImpl::getDefineAnyData(unsigned int column) {
    Define& d = def(column);
    if (!d.buffer) return nullptr;
    return static_cast<NUVAnyData**>(d.buffer)[row()];
}

}  // namespace kestiv::vesk
