// statement_impl.cpp - construction, prepare, teardown, settings, the
// column descriptors of the statement's query, and execution.
#include "core/statement_impl.h"
#include "core/stmt_stream_impl.h"

#include "core/connection_impl.h"
#include "core/error_check.h"
#include "core/error_numbers.h"
#include "core/scope_guard.h"
#include "core/result_set_impl.h"
#include "core/statement_flags.h"

#include <nuv/nuv.h>

#include <cstring>
#include <memory>
#include <new>

namespace kestiv::vesk {

namespace {

// A text pointer the client can read even when the text is empty.
const ntext* textOf(const void* p) {
    static const ntext empty[1] = {0};
    return p ? static_cast<const ntext*>(p) : empty;
}

}  // namespace

// ---- construction and teardown ------------------------------------------

StatementImpl::StatementImpl(ConnectionImpl* conn, const std::string& sql, const std::string& tag)
    : HeapAlloc<Statement>(conn->getHeap()), conn_(conn) {
    construct(sql.data(), static_cast<unsigned>(sql.size()), tag.data(),
              static_cast<unsigned>(tag.size()));
}

StatementImpl::StatementImpl(ConnectionImpl* conn, const UString& sql, const UString& tag)
    : HeapAlloc<Statement>(conn->getHeap()), conn_(conn) {
    construct(sql.data(), static_cast<unsigned>(sql.size() * 2), tag.data(),
              static_cast<unsigned>(tag.size() * 2));
}

void StatementImpl::construct(const void* sql, unsigned int sqlLength, const void* tag,
                              unsigned int tagLength) {
    NUVEnv* env = NUVPGetEnv(conn_->getNUVSession());
    lastPrefetchRows_ = 0;
    if (conn_->getStmtCacheSize() != 0) {
        cachingEnabled_ = true;
        stateFlags_ |= STATE_CACHE_MODE;
    } else {
        ErrorCheckEnv(NUVHandleAlloc(env, reinterpret_cast<void**>(&stmthp_), NUV_HTYPE_STMT, 0,
                                     nullptr),
                      env);
    }
    // The creator frees the object when this fails; what the statement made
    // goes here.  In cache mode a handle that a failed prepare left behind
    // was already given back, or never handed out.
    ScopeGuard undo([&]() noexcept {
        if (bindVars_) dropErrors([&] { freeBindBuffersAndVars(); });
        if (stmthp_) {
            if (stateFlags_ & STATE_CACHE_MODE) {
                // A prepare that succeeded before a later step failed: the
                // cache's handle goes back to it.
                dropErrors([&] {
                    ErrorDiscard(NUVStmtRelease(stmthp_, conn_->getNUVError(), nullptr, 0, 0),
                                 conn_->getNUVError());
                });
            } else {
                (void)NUVHandleFree(stmthp_, NUV_HTYPE_STMT);
            }
        }
        stmthp_ = nullptr;
        sql_.reset();
    });
    if (sqlLength == 0 && tagLength == 0) {
        initialiseState();
    } else {
        do_setSQL(sql, sqlLength, tag, tagLength);
    }
    undo.dismiss();
}

StatementImpl::~StatementImpl() = default;

void StatementImpl::destroy(const std::string& tag) {
    do_destroy(tag.data(), static_cast<unsigned>(tag.size()));
}

void StatementImpl::destroy(const UString& tag) {
    do_destroy(tag.data(), static_cast<unsigned>(tag.size() * 2));
}

void StatementImpl::do_destroy(const void* tag, unsigned int tagLength) {
    // Result sets and streams never closed live on the statement's memory
    // and hold its client objects: they go first, with the statement.
    resultSets_.deleteRemaining<ResultSetImpl>();
    streams_.deleteRemaining<StmtStreamImpl>();
    if (bindVars_) freeBindBuffersAndVars();
    sql_.reset();
    sqlLen_ = 0;
    if (!(stateFlags_ & STATE_CACHE_MODE)) {
        // The handle takes its descriptors and bind handles with it.
        if (stmthp_) (void)NUVHandleFree(stmthp_, NUV_HTYPE_STMT);
        stmthp_ = nullptr;
        paramVec_.clear();
        return;
    }
    if (status_ == NOT_PREPARED || !stmthp_) {
        // Never prepared, or the last prepare failed: nothing to give back.
        paramVec_.clear();
        return;
    }
    // The handle goes back even when the cache size cannot be read (then it
    // leaves the cache); the first failure is reported afterwards.
    FirstFailure failure;
    ub4 mode = NUV_STRLS_CACHE_DELETE;
    failure.run([&] {
        mode = (conn_->getStmtCacheSize() != 0 && !cachingEnabled_) ? NUV_STRLS_CACHE_DELETE : 0;
    });
    failure.run([&] { freeParamDescriptors(); });
    NUVStmt* handle = stmthp_;
    // Whatever the release answers, the handle is no longer the statement's.
    stmthp_ = nullptr;
    status_ = NOT_PREPARED;
    failure.run([&] {
        ErrorCheck(NUVStmtRelease(handle, conn_->getNUVError(), tagLength ? textOf(tag) : nullptr,
                                  tagLength, mode),
                   conn_->getNUVError());
    });
    failure.rethrow();
}

void StatementImpl::initialiseState() {
    stateFlags_ &= ~STATE_BOUND;
    status_ = NOT_PREPARED;
    currentIteration_ = 0;
    if (bindVars_) freeBindBuffersAndVars();
    maxIterations_ = 1;
    sql_.reset();
    sqlLen_ = 0;
    numBindVars_ = 0;
}

// ---- prepare --------------------------------------------------------------

void StatementImpl::setSQL(const std::string& sql) {
    do_setSQL(sql.data(), static_cast<unsigned>(sql.size()), nullptr, 0);
}

void StatementImpl::setSQLUString(const UString& sql) {
    do_setSQL(sql.data(), static_cast<unsigned>(sql.size() * 2), nullptr, 0);
}

std::string StatementImpl::getSQL() const {
    if (!sql_) return std::string();
    return std::string(reinterpret_cast<const char*>(sql_.get()), sqlLen_);
}

UString StatementImpl::getSQLUString() const {
    if (!sql_) return UString();
    UString result(sqlLen_ / 2, u'\0');
    std::memcpy(result.data(), sql_.get(), (sqlLen_ / 2) * 2);
    return result;
}

void StatementImpl::do_setSQL(const void* sql, unsigned int sqlLength, const void* tag,
                              unsigned int tagLength) {
    NUVError* err = conn_->getNUVError();
    initialiseState();
    if (sqlLength) {
        sql_.reset(new (std::nothrow) unsigned char[sqlLength]);
        if (!sql_) throw SQLExceptionCreate(errnum::kOutOfMemory);
        std::memcpy(sql_.get(), sql, sqlLength);
    }
    sqlLen_ = sqlLength;

    freeParamDescriptors();

    if (stateFlags_ & STATE_CACHE_MODE) {
        if (stmthp_) {
            // The old handle goes back first; it is not ours any more even
            // when the release fails, so a later teardown cannot give it
            // back a second time.
            NUVStmt* old = stmthp_;
            stmthp_ = nullptr;
            ErrorCheck(NUVStmtRelease(old, err, nullptr, 0, 0), err);
        }
        sword status = NUVStmtPrepare2(
            conn_->getNUVServiceContext(), &stmthp_, err, textOf(sql_.get()), sqlLen_,
            tagLength ? textOf(tag) : nullptr, tagLength, NUV_SYNTAX_NATIVE, 0);
        if (status != NUV_SUCCESS && status != NUV_SUCCESS_WITH_INFO) {
            // A failed prepare hands out no statement.
            stmthp_ = nullptr;
        }
        ErrorCheck(status, err);
    } else {
        ErrorCheck(NUVStmtPrepare(stmthp_, err, textOf(sql_.get()), sqlLen_, NUV_SYNTAX_NATIVE, 0),
                   err);
    }

    allocBindVars();
    ErrorCheck(NUVAttrSet(stmthp_, NUV_HTYPE_STMT, nullptr, 0, NUV_ATTR_STMT_PREPARED, err), err);
    stmtType_ = 0;
    ErrorCheck(NUVAttrGet(stmthp_, NUV_HTYPE_STMT, &stmtType_, nullptr, NUV_ATTR_STMT_TYPE, err),
               err);
    status_ = PREPARED;
}

// ---- column descriptors of the statement's query -------------------------

void StatementImpl::freeParamDescriptors() {
    // Every descriptor is freed even when one free fails; the first
    // failure is reported afterwards.
    int firstFailure = NUV_SUCCESS;
    for (NUVParam* p : paramVec_) {
        if (!p) continue;
        sword s = NUVDescriptorFree(p, NUV_DTYPE_PARAM);
        if (s != NUV_SUCCESS && firstFailure == NUV_SUCCESS) firstFailure = s;
    }
    paramVec_.clear();
    ErrorCheck(firstFailure, nullptr);
}

void StatementImpl::clearParamVec() { freeParamDescriptors(); }

void StatementImpl::initParamVec(unsigned int count) {
    if (!paramVec_.empty() && NUVPIsDescRebuilt(stmthp_) == 0) return;
    // Descriptors of an earlier describe are released before new ones
    // take their places.
    freeParamDescriptors();
    paramVec_.assign(count, nullptr);
    NUVError* err = conn_->getNUVError();
    for (unsigned int position = 1; position <= count; ++position) {
        void* descriptor = nullptr;
        ErrorCheck(NUVParamGet(stmthp_, NUV_HTYPE_STMT, err, &descriptor, position), err);
        paramVec_[position - 1] = static_cast<NUVParam*>(descriptor);
    }
}

// ---- settings -------------------------------------------------------------

unsigned int StatementImpl::prefetchRows(NUVStmt* handle) {
    const sword computed = NUVPCompPrefRows(handle);
    if (computed > 0) lastPrefetchRows_ = static_cast<ub4>(computed);
    return lastPrefetchRows_;
}

void StatementImpl::setPrefetchRowCount(unsigned int rows) {
    lastPrefetchRows_ = 0;
    ub4 value = rows;
    ErrorCheck(NUVAttrSet(stmthp_, NUV_HTYPE_STMT, &value, 0, NUV_ATTR_PREFETCH_ROWS,
                          conn_->getNUVError()),
               conn_->getNUVError());
}

void StatementImpl::setPrefetchMemorySize(unsigned int bytes) {
    lastPrefetchRows_ = 0;
    ub4 value = bytes;
    ErrorCheck(NUVAttrSet(stmthp_, NUV_HTYPE_STMT, &value, 0, NUV_ATTR_PREFETCH_MEMORY,
                          conn_->getNUVError()),
               conn_->getNUVError());
}

void StatementImpl::setAutoCommit(bool autoCommit) {
    setFlags(execMode_, NUV_EXEC_COMMIT_ON_SUCCESS, autoCommit);
}

bool StatementImpl::getAutoCommit() const { return (execMode_ & NUV_EXEC_COMMIT_ON_SUCCESS) != 0; }

void StatementImpl::setMaxParamSize(unsigned int position, unsigned int size) {
    record(position)->maxParamSize = size;
}

unsigned int StatementImpl::getMaxParamSize(unsigned int position) const {
    return record(position)->maxParamSize;
}

Connection* StatementImpl::getConnection() const { return conn_; }

void StatementImpl::setBatchErrorMode(bool batchErrorMode) {
    setFlags(execMode_, NUV_EXEC_BATCH_ERRORS, batchErrorMode);
}

bool StatementImpl::getBatchErrorMode() const { return (execMode_ & NUV_EXEC_BATCH_ERRORS) != 0; }

void StatementImpl::setRowCountsOption(bool enable) {
    setFlags(execMode_, NUV_EXEC_RETURN_ROW_COUNT_ARRAY, enable);
}

bool StatementImpl::getRowCountsOption() const {
    return (execMode_ & NUV_EXEC_RETURN_ROW_COUNT_ARRAY) != 0;
}

// ---- iterations -----------------------------------------------------------

void StatementImpl::setMaxIterations(unsigned int maxIterations) {
    if (stateFlags_ & STATE_BOUND) throw SQLExceptionCreate(errnum::kWrongBindState);
    // Every bind record holds maxIterations_ rows and the setters write row
    // currentIteration_: a statement needs at least one row.
    if (maxIterations == 0) throw SQLExceptionCreate(errnum::kWrongBindState);
    maxIterations_ = maxIterations;
}

void StatementImpl::addIteration() {
    if (currentIteration_ + 1 >= maxIterations_) throw SQLExceptionCreate(errnum::kMaxIterationsReached);
    ++currentIteration_;
}

// Whether some position's latest bind is the library's own buffers (which
// hold maxIterations_ rows).
bool StatementImpl::libraryBuffersBound() const {
    for (ub4 i = 0; i < numBindVars_; ++i) {
        const Bind& b = bindVars_[i];
        if ((b.flags & BINDFLAG_BOUND) && !(b.flags & BINDFLAG_USER_BUFFERS)) return true;
    }
    return false;
}

// ---- execution ------------------------------------------------------------

unsigned int StatementImpl::iterationCount() const {
    return stmtType_ == NUV_STMT_SELECT ? 0 : currentIteration_ + 1;
}

Statement::Status StatementImpl::doNUVExecute() {
    if (status_ == NOT_PREPARED) throw SQLExceptionCreate(NUV_ERR_NOT_PREPARED);
    NUVError* err = conn_->getNUVError();
    sword status = NUVStmtExecute(conn_->getNUVServiceContext(), stmthp_, err, execIterations_, 0,
                                  nullptr, nullptr, execMode_);
    if (status == NUV_SUCCESS || status == NUV_SUCCESS_WITH_INFO) {
        if (stmtType_ == NUV_STMT_SELECT) {
            status_ = RESULT_SET_READY;
        } else {
            status_ = UPDATE_COUNT_READY;
            currentIteration_ = 0;
            if ((execMode_ & NUV_EXEC_BATCH_ERRORS) && status == NUV_SUCCESS_WITH_INFO) {
                ub4 failed = 0;
                ErrorCheck(NUVAttrGet(stmthp_, NUV_HTYPE_STMT, &failed, nullptr,
                                      NUV_ATTR_BATCH_ERRORS, err),
                           err);
                if (failed != 0) throw BatchSQLExceptionCreate(err);
            }
        }
        ErrorDiscard(status, err);
    } else if (status == NUV_NEED_DATA) {
        ErrorDiscard(status, err);
        ub4 handleType = 0;
        ub1 direction = 0;
        ub4 index = 0;
        ub1 piece = 0;
        ErrorCheck(NUVStmtGetPieceInfo(stmthp_, err, &pieceHandle_, &handleType, &direction,
                                       &pieceIteration_, &index, &piece),
                   err);
        status_ = direction == NUV_PARAM_IN ? INPUT_PIECE_NEEDED : OUTPUT_PIECE_READY;
    } else {
        ErrorCheck(status, err);
    }
    return status_;
}

Statement::Status StatementImpl::do_execute() {
    execIterations_ = iterationCount();
    return doNUVExecute();
}

Statement::Status StatementImpl::execute(const std::string& sql) {
    if (!sql.empty()) setSQL(sql);
    return do_execute();
}

Statement::Status StatementImpl::execute(const UString& sql) {
    if (!sql.empty()) setSQLUString(sql);
    return do_execute();
}

Statement::Status StatementImpl::executeArrayUpdate(unsigned int rows) {
    // The library's buffers hold maxIterations_ rows; the client must not
    // be asked for more of them.
    if (rows > maxIterations_ && libraryBuffersBound()) throw SQLExceptionCreate(errnum::kMaxIterationsReached);
    execIterations_ = rows;
    return doNUVExecute();
}

unsigned int StatementImpl::executeUpdate(const std::string& sql) {
    execute(sql);
    return getUpdateCount();
}

unsigned int StatementImpl::executeUpdate(const UString& sql) {
    execute(sql);
    return getUpdateCount();
}

unsigned int StatementImpl::getUpdateCount() const {
    ub4 count = 0;
    ErrorCheck(NUVAttrGet(stmthp_, NUV_HTYPE_STMT, &count, nullptr, NUV_ATTR_ROW_COUNT,
                          conn_->getNUVError()),
               conn_->getNUVError());
    return count;
}

std::uint64_t StatementImpl::getUb8RowCount() const {
    ub8 count = 0;
    ErrorCheck(NUVAttrGet(stmthp_, NUV_HTYPE_STMT, &count, nullptr, NUV_ATTR_UB8_ROW_COUNT,
                          conn_->getNUVError()),
               conn_->getNUVError());
    return count;
}

std::vector<std::uint64_t> StatementImpl::getDMLRowCounts() const {
    ub8* counts = nullptr;
    ub4 entries = 0;
    ErrorCheck(NUVAttrGet(stmthp_, NUV_HTYPE_STMT, &counts, &entries, NUV_ATTR_DML_ROW_COUNTS,
                          conn_->getNUVError()),
               conn_->getNUVError());
    if (!counts) return {};
    return std::vector<std::uint64_t>(counts, counts + entries);
}

// ---- result sets ----------------------------------------------------------

ResultSet* StatementImpl::getResultSet() {
    void* heap = getHeap();
    return resultSets_.add(
        [&] { return new (heap, "StatementImpl::getResultSet") ResultSetImpl(this, stmthp_, 0); });
}

void StatementImpl::closeResultSet(ResultSet* resultSet) {
    if (!resultSet) return;
    resultSets_.take(resultSet);
    // The result set and its blocks go whatever the cancelling fetch
    // reports; its failure reaches the caller once they are freed.
    std::unique_ptr<ResultSet> owned(resultSet);
    static_cast<ResultSetImpl*>(resultSet)->cancel();
}

ResultSet* StatementImpl::executeQuery(const std::string& sql) {
    execute(sql);
    return getResultSet();
}

ResultSet* StatementImpl::executeQuery(const UString& sql) {
    execute(sql);
    return getResultSet();
}

}  // namespace kestiv::vesk
