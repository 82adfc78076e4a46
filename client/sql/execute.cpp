// execute.cpp - NUVStmtExecute: a query is stepped to its first row and
// described; any other statement runs its steps for each iteration inside
// a savepoint (or one savepoint per row in batch-error mode), counting the
// rows it changes and writing the values of its out binds.
#include "lob/lob.h"
#include "sql/bind_plan.h"
#include "sql/engine.h"
#include "aq/aq.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/impl.h"
#include "session/session.h"
#include "session/session_api.h"
#include "object/sql_hooks.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace nuv::sql {
namespace {

// Writes column col of st into row `row` of out bind b.  Returns 0, 1 when
// truncated, -1 with a record.
int writeOut(NUVStmt* s, NUVBind* b, ub4 row, sqlite3_stmt* st, int col, NUVError* err) {
    if (b->mode == NUV_DATA_AT_EXEC) {
        // A stream out value: kept whole and handed out in pieces after
        // the row ran.
        keepOutValue(s, b, st, col);
        return 0;
    }
    bool ptrKind = b->dty == NUV_DTY_RDD || b->dty == NUV_DTY_TIMESTAMP_TZ_DESC ||
                   b->dty == NUV_DTY_INTERVAL_YM_DESC || b->dty == NUV_DTY_INTERVAL_DS_DESC ||
                   b->dty == NUV_DTY_ANYDATA || b->dty == NUV_DTY_REF ||
                   isLocatorType(b->dty);
    Dest d = destAt(b, row, ptrKind, utf16For(s->env, b->csid), nullptr);
    // A LOB returned by a change (RETURNING) can be written.
    d.svc = s->svc;
    d.lobWritable = s->parsed.type == NUV_STMT_INSERT || s->parsed.type == NUV_STMT_UPDATE ||
                    s->parsed.type == NUV_STMT_DELETE;
    ub4 outLen = 0, orig = 0;
    bool isNull = false;
    sb4 code = 0;
    std::string msg;
    sqlite3_value* v = sqlite3_column_value(st, col);
    int r = (d.p || sqlite3_value_type(v) == SQLITE_NULL)
                ? putColumn(v, col, d, &outLen, &orig, &isNull, &code, &msg)
                : (code = NUV_ERR_INVALID_ARGUMENT, msg = "no buffer for the out value", -1);
    if (r < 0) {
        setError(err, code, msg);
        return -1;
    }
    setOutcome(b, row, r, isNull, outLen, orig);
    return r;
}

void writeNullOut(NUVStmt* s, NUVBind* b, ub4 row) {
    if (b->mode == NUV_DATA_AT_EXEC) {
        keepOutValue(s, b, nullptr, 0);
        return;
    }
    setOutcome(b, row, 0, true, 0, 0);
}

// True when a step of the statement may write (its compiled form is not
// read-only, or the step is run by another area of the client).
bool writes(const NUVStmt* s) {
    for (std::size_t k = 0; k < s->parsed.steps.size(); ++k) {
        const Step& step = s->parsed.steps[k];
        if (step.kind == Step::Catalogue) return true;
        sqlite3_stmt* st = k < s->compiled.size() ? s->compiled[k] : nullptr;
        if (st && !sqlite3_stmt_readonly(st)) return true;
    }
    return false;
}

// Sessions whose transaction holds savepoints of the application's own: a
// restart would drop them.  Forgotten when the transaction or session ends.
std::mutex g_savepointMutex;
std::set<const NUVSvcCtx*>& withSavepoints() {
    static auto* s = new std::set<const NUVSvcCtx*>;
    return *s;
}
void forgetSavepoints(NUVSvcCtx* svc) {
    std::lock_guard lock(g_savepointMutex);
    withSavepoints().erase(svc);
}
bool holdsSavepoints(const NUVSvcCtx* svc) {
    std::lock_guard lock(g_savepointMutex);
    return withSavepoints().count(svc) != 0;
}
struct SavepointHooks {
    SavepointHooks() {
        onTransactionEnd(forgetSavepoints);
        onSessionEnd(forgetSavepoints);
    }
} g_savepointHooks;

// True when the session's transaction may be restarted before a statement:
// it is open, it has written nothing, and no other statement of the session
// is in the middle of its rows (a restart would end their reading).
bool mayRestartTransaction(const NUVSvcCtx* svc, sqlite3* db) {
    if (sqlite3_get_autocommit(db) || holdsSavepoints(svc)) return false;
    if (sqlite3_txn_state(db, nullptr) == SQLITE_TXN_WRITE) return false;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) return false;
    return true;
}
bool mayRestartTransaction(const NUVStmt* s, sqlite3* db) {
    return !s->parsed.savepoint && !s->parsed.outsideTransaction && mayRestartTransaction(s->svc, db);
}

// Makes the child statement of an OPEN step an executed query.
bool openCursor(NUVStmt* s, const Step& step, ub4 row, NUVError* err) {
    NUVBind* target = s->binds[step.target - 1];
    if (!target || target->dty != NUV_DTY_RSET || !target->valuep) {
        setError(err, NUV_ERR_INVALID_ARGUMENT, "OPEN needs a cursor bind (type 116)");
        return false;
    }
    NUVStmt* child = liveStmt(reinterpret_cast<NUVStmt**>(target->valuep)[row]);
    if (!child) {
        setError(err, NUV_ERR_INVALID_ARGUMENT, "the cursor bind holds no statement handle");
        return false;
    }
    clearStatement(child);
    child->parsed.type = NUV_STMT_SELECT;
    Step q;
    q.sql = step.sql;
    child->parsed.steps.push_back(q);
    child->prepared = true;
    child->text = step.sql;
    child->svc = s->svc;
    if (!compile(child, s->db, err)) return false;
    sqlite3_stmt* st = child->compiled[0];
    // The query's placeholders are the outer statement's positions.
    sqlite3_reset(st);
    if (!bindParams(s, st, child->stepInfo[0].params, row, err)) return false;
    child->cursor = st;
    int rc = nuv::session::stepApplicationSql(st);
    if (rc == SQLITE_ROW) child->rowPending = true;
    else if (rc == SQLITE_DONE) child->done = true;
    else {
        sqlError(err, s->db, rc);
        sqlite3_reset(st);
        child->cursor = nullptr;
        return false;
    }
    child->executed = true;
    buildDescribe(child);
    if (target->ind) target->ind[row] = 0;
    setLenAt(target->len, target->len16, row, 8);
    return true;
}

// Runs every step of the statement for one iteration; changes counts the
// rows processed.  reset false: every step was reset after it last ran
// (each iteration leaves its steps so).
bool runRow(NUVStmt* s, ub4 row, NUVError* err, ub8* changes, bool* truncated, bool reset) {
    for (std::size_t k = 0; k < s->parsed.steps.size(); ++k) {
        const Step& step = s->parsed.steps[k];
        if (step.kind == Step::Open) {
            if (!openCursor(s, step, row, err)) return false;
            continue;
        }
        if (step.kind == Step::Catalogue) {
            if (nuv::obj::runCatalogue(s->svc, err, step.sql) != NUV_SUCCESS) return false;
            continue;
        }
        sqlite3_stmt* st = s->compiled[k];
        if (!bindAll(s, k, row, err, reset)) return false;
        int rc = nuv::session::stepApplicationSql(st);
        if (step.kind == Step::Assign) {
            NUVBind* t = s->binds[step.target - 1];
            if (rc == SQLITE_ROW) {
                if (t) {
                    int w = writeOut(s, t, row, st, 0, err);
                    if (w < 0) { sqlite3_reset(st); return false; }
                    if (w == 1) *truncated = true;
                }
            } else if (rc == SQLITE_DONE) {
                if (t) writeNullOut(s, t, row);
            } else {
                sqlError(err, s->db, rc);
                sqlite3_reset(st);
                return false;
            }
            sqlite3_reset(st);
            continue;
        }
        bool first = true;
        while (rc == SQLITE_ROW) {
            if (first && !step.returningInto.empty()) {
                int cols = sqlite3_column_count(st);
                for (std::size_t j = 0; j < step.returningInto.size(); ++j) {
                    NUVBind* t = s->binds[step.returningInto[j] - 1];
                    if (!t) continue;
                    if (static_cast<int>(j) >= cols) { writeNullOut(s, t, row); continue; }
                    int w = writeOut(s, t, row, st, static_cast<int>(j), err);
                    if (w < 0) { sqlite3_reset(st); return false; }
                    if (w == 1) *truncated = true;
                }
            }
            first = false;
            rc = nuv::session::stepApplicationSql(st);
        }
        if (rc != SQLITE_DONE) {
            sqlError(err, s->db, rc);
            sqlite3_reset(st);
            return false;
        }
        if (first)
            for (ub4 p : step.returningInto)
                if (NUVBind* t = s->binds[p - 1]) writeNullOut(s, t, row);
        if (s->stepInfo[k].counts) *changes += static_cast<ub8>(sqlite3_changes64(s->db));
        sqlite3_reset(st);
    }
    return true;
}

// The steps of an execution with their parameters, planned once for all
// its rows.
struct PlannedStep {
    sqlite3_stmt* st;
    std::size_t begin, end;  // its parameters in RowPlan::params
    bool counts;
    const PlannedParam* first;  // begin and end in params, once all are planned
    const PlannedParam* last;
};
struct RowPlan {
    std::vector<PlannedParam> params;
    std::vector<PlannedStep> steps;
};

// Plans the steps of s when every one is a compiled plain statement without
// RETURNING ... INTO targets whose parameters planParams takes; false
// otherwise (runRow then runs the rows).
bool planRows(const NUVStmt* s, RowPlan* plan) {
    const std::size_t steps = s->parsed.steps.size();
    if (s->compiled.size() < steps || s->stepInfo.size() < steps) return false;
    for (std::size_t k = 0; k < steps; ++k) {
        const Step& step = s->parsed.steps[k];
        if (step.kind != Step::Plain || !step.returningInto.empty() || !s->compiled[k]) return false;
        const std::size_t begin = plan->params.size();
        if (!planParams(s, k, &plan->params)) return false;
        plan->steps.push_back(
            PlannedStep{s->compiled[k], begin, plan->params.size(), s->stepInfo[k].counts, nullptr, nullptr});
    }
    for (PlannedStep& k : plan->steps) {
        k.first = plan->params.data() + k.begin;
        k.last = plan->params.data() + k.end;
    }
    return true;
}

// runRow for rows [first, last) of a planned statement: each row binds,
// steps and resets each step, and hands the rows it changed to done.  reset
// false: every step was reset after it last ran.  The steps run inside an
// ApplicationSql (planned binds run no SQL).  False with a record when a row
// failed; the rows before it were handed to done.
template <class Done>
[[gnu::noinline]] bool runPlannedRows(NUVStmt* s, const RowPlan& plan, ub4 first, ub4 last, bool reset, NUVError* err,
                    Done done) {
    nuv::session::ApplicationSql application;
    const PlannedStep* const steps = plan.steps.data();
    const PlannedStep* const stepsEnd = steps + plan.steps.size();
    if (reset)
        for (const PlannedStep* k = steps; k != stepsEnd; ++k) sqlite3_reset(k->st);
    for (ub4 row = first; row < last; ++row) {
        ub8 changes = 0;
        for (const PlannedStep* k = steps; k != stepsEnd; ++k) {
            sqlite3_stmt* const st = k->st;
            for (const PlannedParam* p = k->first; p != k->last; ++p) {
                int rc = bindPlanned(s, st, *p, row, err);
                if (rc != SQLITE_OK) [[unlikely]] {
                    if (rc != -1) sqlError(err, s->db, rc);
                    return false;
                }
            }
            int rc = sqlite3_step(st);
            while (rc == SQLITE_ROW) rc = sqlite3_step(st);
            if (rc != SQLITE_DONE) [[unlikely]] {
                sqlError(err, s->db, rc);
                sqlite3_reset(st);
                return false;
            }
            if (k->counts) changes += static_cast<ub8>(sqlite3_changes64(s->db));
            sqlite3_reset(st);
        }
        done(changes);
    }
    return true;
}

// The execution's own savepoint: begun (SAVEPOINT) before its first row
// and released after its last, by statements kept on s for its connection
// db (text run once each when s is compiled on another).  False with a
// record.
enum SavepointStep { kBeginSavepoint, kReleaseSavepoint };
bool runSavepointStep(NUVStmt* s, sqlite3* db, SavepointStep which, NUVError* err) {
    static const char* const kText[] = {"SAVEPOINT nuv_exec", "RELEASE nuv_exec"};
    if (s->db != db) return execSql(db, kText[which], err);
    sqlite3_stmt*& st = s->savepointSteps[which];
    if (!st) {
        int rc = sqlite3_prepare_v3(db, kText[which], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlError(err, db, rc);
            return false;
        }
    }
    int rc = sqlite3_step(st);
    bool ok = rc == SQLITE_DONE;
    if (!ok) sqlError(err, db, rc);
    sqlite3_reset(st);
    return ok;
}

// A row failed outside batch-error mode: the whole call is undone.
sword failExecution(NUVStmt* s) {
    if (s->ex.savepoint) {
        sqlite3_exec(s->db, "ROLLBACK TO nuv_exec", nullptr, nullptr, nullptr);
        sqlite3_exec(s->db, "RELEASE nuv_exec", nullptr, nullptr, nullptr);
    }
    s->rows = 0;
    s->rowCounts.clear();
    s->ex = ExecState{};
    return NUV_ERROR;
}

sword finishExec(NUVStmt* s, NUVSvcCtx* svc, NUVError* err, sword status) {
    bool ok = status == NUV_SUCCESS || status == NUV_SUCCESS_WITH_INFO;
    ub2 t = s->parsed.type;
    if (ok && (t == NUV_STMT_CREATE || t == NUV_STMT_ALTER || t == NUV_STMT_DROP)) nuv::lob::afterSchemaChange(s->db);
    if ((s->ex.mode & NUV_EXEC_COMMIT_ON_SUCCESS) && (status == NUV_SUCCESS || status == NUV_SUCCESS_WITH_INFO)) {
        int rc = sessionCommit(svc);
        if (rc != SQLITE_OK) {
            s->ex = ExecState{};
            return commitFailed(err, svc, rc, sqlError);
        }
    }
    s->ex = ExecState{};
    return status;
}

// The iterations of a statement that is not a plain query, from the saved
// execution state (so that a stop for a piece resumes where it was).
sword runIterations(NUVStmt* s, NUVSvcCtx* svc, NUVError* err) {
    ExecState& ex = s->ex;
    bool batch = (ex.mode & NUV_EXEC_BATCH_ERRORS) != 0;
    RecordSet* rs = recordsOf(err);
    // The steps are reset before the first row of this call; each row that
    // ran leaves them reset for the next.
    bool stepsReset = false;
    // Without a bind given at execution no row has pieces to ask for or
    // hand out.
    const bool streams = std::any_of(s->binds.begin(), s->binds.end(),
                                     [](const NUVBind* b) { return b && b->mode == NUV_DATA_AT_EXEC; });
    // Without streams the binds are read once for all rows.
    RowPlan plan;
    const bool planned = !streams && planRows(s, &plan);
    if (planned && !batch) {
        // Each row only binds, steps and resets.
        ub8 total = 0;
        std::vector<ub8>& counts = s->rowCounts;
        bool ok = runPlannedRows(s, plan, ex.row, ex.iters, !stepsReset, err, [&](ub8 changes) {
            total += changes;
            counts.push_back(changes);
        });
        if (!ok) return failExecution(s);
        s->rows += total;
        ex.row = ex.iters;
    }
    auto run = [&](ub8* changes) {
        if (!planned) return runRow(s, ex.row, err, changes, &ex.truncated, !stepsReset);
        return runPlannedRows(s, plan, ex.row, ex.row + 1, !stepsReset, err, [&](ub8 c) { *changes = c; });
    };
    for (; ex.row < ex.iters; ++ex.row) {
        if (!ex.rowDone) {
            // Data at execution: the pieces of every input stream first.
            if (streams) {
                sword pieces = askInputPieces(s, err);
                if (pieces != NUV_SUCCESS) return pieces;
            }
            ub8 changes = 0;
            bool ok;
            if (batch) {
                if (!execSql(s->db, "SAVEPOINT nuv_row", err)) return finishExec(s, svc, err, NUV_ERROR);
                ok = run(&changes);
                stepsReset = ok;
                if (!ok) {
                    ErrorRecord rec = (rs && !rs->records.empty()) ? rs->records[0] : ErrorRecord{kSqlError, "", 0};
                    sqlite3_exec(s->db, "ROLLBACK TO nuv_row", nullptr, nullptr, nullptr);
                    if (rs) rs->batchRows.push_back(RecordSet::Row{ex.row, rec});
                    ++s->batchErrors;
                    changes = 0;
                }
                sqlite3_exec(s->db, "RELEASE nuv_row", nullptr, nullptr, nullptr);
            } else {
                ok = run(&changes);
                stepsReset = ok;
                if (!ok) return failExecution(s);
            }
            s->rows += changes;
            s->rowCounts.push_back(changes);
            ex.rowDone = true;
            ex.outBind = 0;
            ex.outActive = false;
        }
        if (!streams) {
            ex.rowDone = false;
            continue;
        }
        // Stream out values of the row, one piece per resumed execute.
        sword pieces = handOutOutputPieces(s, err);
        if (pieces != NUV_SUCCESS) return pieces;
        endRowPieces(s);
    }
    if (ex.savepoint) runSavepointStep(s, s->db, kReleaseSavepoint, nullptr);
    if (s->parsed.block && s->rows == 0) s->rows = ex.iters;
    if (s->batchErrors > 0)
        return finishExec(s, svc, err,
                          setInfo(err, NUV_ERR_ARRAY_ERRORS,
                                  std::to_string(s->batchErrors) + " rows of the array execution failed"));
    if (ex.truncated) return finishExec(s, svc, err, setInfo(err, NUV_ERR_TRUNCATED));
    return finishExec(s, svc, err, NUV_SUCCESS);
}

}  // namespace

bool execSql(sqlite3* db, const char* sql, NUVError* err) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlError(err, db, rc);
        return false;
    }
    return true;
}

int restartForWrite(NUVSvcCtx* svc, sqlite3* db) {
    if (!mayRestartTransaction(svc, db)) return SQLITE_OK;
    int rc = sqlite3_exec(db, "ROLLBACK; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // The session stays in a transaction, as its next statement expects.
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db)) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    return rc;
}

}  // namespace nuv::sql

namespace nuv::impl {

using namespace nuv::sql;

// Executes stmt on the session of svc.  A query (iters 0) is stepped to its
// first row, which stays for the first fetch, and described; iters n > 0
// with defines also fetches the first n rows.  Any other statement runs rows
// 0..iters-1 of every bind; one failing row undoes the whole call unless
// mode has NUV_EXEC_BATCH_ERRORS, where each failed row is kept on err
// (attribute 73, row records) and the others stay applied.
// NUV_EXEC_COMMIT_ON_SUCCESS commits after success.  A resumed call after a
// piece continues the stopped execution.  Returns 0; 1 with 1406 (an out
// value truncated) or 40009 (rows failed in batch mode); 99 with 40011 when a
// piece is needed or ready; -1 with the failure's record; -2 when stmt is not
// live or cached, svc has no session or err is not an error handle.
sword NUVStmtExecute(NUVSvcCtx* svc, NUVStmt* stmt, NUVError* err, ub4 iters, ub4, const void*, void*,
                     ub4 mode) {
    NUVStmt* s = liveStmt(stmt);
    if (!s || s->cached) return NUV_INVALID_HANDLE;
    sqlite3* db = sessionDb(svc);
    if (!db) return NUV_INVALID_HANDLE;
    if (!nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (s->ex.active) {
        // Resumption after a piece: same iterations, same mode.
        return runIterations(s, svc, err);
    }
    if (RecordSet* rs = recordsOf(err)) {
        rs->batchRows.clear();
        rs->rowOffset = 0;
    }
    s->batchErrors = 0;
    if (!s->prepared || s->parsed.steps.empty()) return setError(err, kSqlError, "no statement to execute (empty text)");
    s->svc = svc;
    // The session's marked objects are written before its SQL runs (not
    // before a rollback, which would undo them).
    if (s->parsed.txn != 3)
        if (sword st = nuv::obj::flushBeforeSql(svc, err); st != NUV_SUCCESS) return st;
    bool queueStatement = false;
    sword queueStatus = nuv::aq::runQueueDdl(svc, err, nuv::aq::queueStatementText(s->env, s->parsed.type, s->text),
                                             &queueStatement);
    if (queueStatement) {
        resetResults(s);
        s->rows = 0;
        s->rowCounts.clear();
        return queueStatus;
    }
    if (s->parsed.txn) {
        // Transaction statements act on the session's transaction.
        resetResults(s);
        s->rows = 0;
        s->rowCounts.clear();
        int trc = s->parsed.txn == 1 ? sessionBegin(svc) : s->parsed.txn == 2 ? sessionCommit(svc) : sessionRollback(svc);
        if (trc != SQLITE_OK) return s->parsed.txn == 2 ? commitFailed(err, svc, trc, sqlError) : sqlError(err, db, trc);
        return NUV_SUCCESS;
    }
    if (s->parsed.steps.size() == 1 && nuv::lob::isDirectoryStatement(s->parsed.steps[0].sql)) {
        // Directories of external files are the client's own statements.
        resetResults(s);
        s->rows = 0;
        s->rowCounts.clear();
        sword st = nuv::lob::runDirectoryStatement(svc, s->parsed.steps[0].sql, err);
        if (st == NUV_SUCCESS && (mode & NUV_EXEC_COMMIT_ON_SUCCESS)) {
            if (int rc = sessionCommit(svc); rc != SQLITE_OK) return commitFailed(err, svc, rc, sqlError);
        }
        return st;
    }
    if (!compile(s, db, err)) return NUV_ERROR;
    resetResults(s);
    s->rows = 0;
    s->rowCounts.clear();
    // VACUUM runs outside any transaction (within one SQLite refuses it);
    // everything else is part of the session's transaction.
    int rc = s->parsed.outsideTransaction ? SQLITE_OK : sessionBegin(svc);
    if (rc != SQLITE_OK) return sqlError(err, db, rc);
    bool query = s->parsed.type == NUV_STMT_SELECT && !s->parsed.block;
    const bool writing = s->parsed.forUpdate || writes(s);
    if ((writing || sqlite3_txn_state(db, nullptr) == SQLITE_TXN_READ) &&
        mayRestartTransaction(s, db)) {
        // Every statement reads what is committed when it runs.  A
        // transaction that has only read holds the snapshot of its first
        // read, so it is restarted before the next statement: it then sees
        // what other sessions committed since (and does not hold back the
        // log's checkpoint for as long as the session stays open).
        //
        // A statement that writes (or FOR UPDATE, which takes the write
        // lock) restarts the transaction as an immediate one, which waits
        // for the write lock as long as the session's busy timeout allows.
        // A deferred one that has read could not become a writer while
        // another session writes (SQLite refuses at once rather than wait),
        // so a read followed by a write would fail under concurrent
        // writers.  Nothing was written, so the restart loses nothing.
        rc = sqlite3_exec(db, writing ? "ROLLBACK; BEGIN IMMEDIATE" : "ROLLBACK; BEGIN", nullptr,
                          nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sword st = sqlError(err, db, rc);
            if (sqlite3_get_autocommit(db)) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            return st;
        }
    }
    if (query) {
        if (s->parsed.forUpdate) s->wantRowid = true;
        sqlite3_stmt* st = s->compiled[0];
        if (!bindAll(s, 0, 0, err, true)) return NUV_ERROR;
        s->cursor = st;
        // Step the first row now so that engine errors surface here; it is
        // kept for the first fetch.
        rc = nuv::session::stepApplicationSql(st);
        if (rc == SQLITE_ROW) {
            s->rowPending = true;
        } else if (rc == SQLITE_DONE) {
            s->done = true;
        } else {
            sqlError(err, db, rc);
            sqlite3_reset(st);
            s->cursor = nullptr;
            return NUV_ERROR;
        }
        s->executed = true;
        buildDescribe(s);
        sword status = NUV_SUCCESS;
        if (iters > 0 && !s->defines.empty()) {
            status = fetchRows(s, err, iters, 0, false);
            if (status == NUV_NO_DATA) status = NUV_SUCCESS;
        }
        if ((mode & NUV_EXEC_COMMIT_ON_SUCCESS) && (status == NUV_SUCCESS || status == NUV_SUCCESS_WITH_INFO)) {
            // The open cursor keeps reading its snapshot after the commit.
            rc = sessionCommit(svc);
            if (rc != SQLITE_OK) return commitFailed(err, svc, rc, sqlError);
        }
        return status;
    }
    s->ex = ExecState{};
    s->ex.active = true;
    s->ex.iters = iters == 0 ? 1 : iters;
    s->ex.mode = mode;
    s->rowCounts.reserve(s->ex.iters);
    // The application's own savepoint statements and VACUUM run as given: a
    // savepoint of the client's around them would take theirs with it.
    bool unwrapped = s->parsed.savepoint || s->parsed.outsideTransaction;
    if (s->parsed.savepoint) {
        std::lock_guard lock(g_savepointMutex);
        withSavepoints().insert(svc);
    }
    if (unwrapped) s->ex.mode &= ~static_cast<ub4>(NUV_EXEC_BATCH_ERRORS);
    if (!(s->ex.mode & NUV_EXEC_BATCH_ERRORS) && !unwrapped) {
        if (!runSavepointStep(s, db, kBeginSavepoint, err)) {
            s->ex = ExecState{};
            return NUV_ERROR;
        }
        s->ex.savepoint = true;
    }
    if (s->parsed.outsideTransaction) {
        // VACUUM copies every table, the client's own among them: that copy
        // is the engine's work, not the application reading them.
        nuv::session::ClientAccess access;
        return runIterations(s, svc, err);
    }
    return runIterations(s, svc, err);
}

}  // namespace nuv::impl
