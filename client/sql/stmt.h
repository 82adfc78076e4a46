// stmt.h - statement, bind, define and describe handles and parameter
// descriptors of the statement engine (handle types 4, 5, 6, 7 and
// descriptor type 53).
#pragma once

#include "sql/sqltext.h"

#include <nuv/nuv_types.h>

#include <map>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What bind and define positions share: the statement, the position, the
// application's row arrays and the position's character set.
struct NUVArrayPosition {
    NUVStmt* stmt = nullptr;
    ub4 pos = 0;
    ub1* valuep = nullptr;
    sb8 valuesz = 0;
    ub2 dty = 0;
    sb2* ind = nullptr;
    void* len = nullptr;     // value lengths: given for a bind, returned for a define
    bool len16 = false;      // ub2 lengths (the ...ByPos calls) or ub4 (the ...ByPos2 calls)
    ub2* rc = nullptr;
    ub4 mode = 0;            // NUV_DATA_AT_EXEC: data at execution (bind) or stream column (define)
    ub1 csform = NUV_CSFRM_IMPLICIT;
    ub2 csid = 0;
    void** objSlots = nullptr;
};

// A bind position (handle type 5).
struct NUVBind : NUVArrayPosition {
    ub4 maxarr = 0;
    ub4* curelep = nullptr;
    // Data at execution: the pieces of the current row's input, assembled,
    // or the current row's output value handed out piece by piece.
    std::string piece;
    bool pieceStarted = false;
    bool pieceDone = false;
    bool pieceNull = false;
    bool outReady = false;        // an output value waits to be handed out
    std::size_t outOffset = 0;
    void* outBuf = nullptr;       // given by NUVStmtSetPieceInfo
    ub4* outAlenp = nullptr;
    ub1 outPiece = 0;
    sb2* outInd = nullptr;
    ub2* outRc = nullptr;
};

// A define position (handle type 6).
struct NUVDefine : NUVArrayPosition {
    ub4* objSizes = nullptr;
};

// A parameter descriptor (type 53): a column of a query, a column or an
// object of a describe, or a list of them.  Attributes are kept as their
// bytes: scalars are written with their width, texts as pointer and length,
// pointers (lists, parameters) as the pointer.
struct NUVParam {
    struct Attr {
        enum Kind { Scalar, Text, Pointer } kind = Scalar;
        std::string bytes;
        void* ptr = nullptr;
    };
    std::map<ub4, Attr> attrs;
    std::vector<NUVParam*> elems;  // list parameters: the elements
    ub4 firstPos = 1;              // position of elems[0]
};

// A describe handle (type 7): the top parameter of the last describe.
struct NUVDescribe {
    NUVParam* top = nullptr;
};

namespace nuv::sql {

struct ColInfo {
    bool rowid = false;      // the column is a row id (ROWID pseudo-column)
    ub4 objectId = 0;        // table of the row id
    ub2 dtype = NUV_DTY_CHR; // described type code
};

// The state of an execution that stopped for a piece of a bind given at
// execution (status 99) and resumes with the next NUVStmtExecute.
struct ExecState {
    bool active = false;
    ub4 iters = 0;
    ub4 mode = 0;
    ub4 row = 0;
    std::size_t pieceBind = 0;  // index into binds of the bind asked for
    bool rowDone = false;       // the current row ran; its outputs go out
    std::size_t outBind = 0;    // index into binds of the output handed out
    bool outActive = false;     // binds[outBind] has announced its value
    bool savepoint = false;
    bool truncated = false;
};

// The state of a fetch that stopped for a piece of a stream column.
struct FetchPiece {
    bool active = false;
    ub4 nrows = 0;
    ub4 row = 0;                // row index within the fetch call
    std::size_t def = 0;        // index into defines
    std::string value;
    std::size_t offset = 0;
    bool isNull = false;
    bool started = false;       // the application has been told of the value
    void* buf = nullptr;
    ub4* alenp = nullptr;
    ub1 piece = 0;
    sb2* ind = nullptr;
    ub2* rc = nullptr;
    bool truncated = false;
};

// What the execution of a compiled step needs of it, read once when it is
// compiled: the parameters it uses (SQLite's indices, which are the
// positions) and whether its changes count as rows processed.
struct StepInfo {
    std::vector<int> params;
    bool counts = false;
};

// One define of a fetch call, decided once for all its rows.
struct PlanEntry {
    NUVDefine* d;
    int col;         // the column, which is the define's position - 1
    ub1 kind;        // how the define takes its column (fetch.cpp)
};

}  // namespace nuv::sql

struct NUVStmt {
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;        // session of the last execute / prepare
    sqlite3* db = nullptr;           // connection the steps are compiled on
    std::string text;                // statement text as given (cache key)
    std::string key;                 // cache tag
    bool prepared = false;
    bool cached = false;             // released into the session's cache
    bool fromCache = false;          // made by NUVStmtPrepare2
    nuv::sql::ParsedSql parsed;
    std::vector<sqlite3_stmt*> compiled;   // one per step; null for OPEN
    std::vector<nuv::sql::StepInfo> stepInfo;  // by step, filled with compiled
    int hidden = 0;                  // hidden last columns of compiled[0] (row id)
    std::vector<NUVBind*> binds;     // by position - 1
    std::vector<NUVDefine*> defines; // by position - 1
    // Query state.
    sqlite3_stmt* cursor = nullptr;
    bool executed = false;
    bool rowPending = false;         // the row under the cursor is not delivered
    bool done = false;
    std::vector<NUVParam*> columns;
    std::vector<nuv::sql::ColInfo> colInfo;
    int rowidColumn = -1;            // the ROWID column of the select list
    std::string descSignature;
    ub4 descGeneration = 0;
    ub4 descSeen = 0;
    // Counts.
    ub8 rows = 0;
    std::vector<ub8> rowCounts;
    ub4 batchErrors = 0;
    ub4 fetched = 0;
    ub4 prefetchRows = 1;
    ub4 prefetchMemory = 0;
    sb8 lastRowid = 0;               // engine row id of the last row delivered
    bool hasRowid = false;
    bool wantRowid = false;          // keep the row id of every row delivered
    bool rowidOnCursor = false;      // the last row delivered is still under the cursor
    nuv::sql::ExecState ex;
    nuv::sql::FetchPiece fp;
    // SAVEPOINT and RELEASE of the execution's own savepoint, compiled on db
    // when first run (finalized with the steps).
    sqlite3_stmt* savepointSteps[2] = {nullptr, nullptr};
    std::vector<nuv::sql::PlanEntry> plan;   // reused by every fetch call
    bool planValid = false;          // plan matches the defines and describe
    bool planFast = false;           // every entry of plan is of a fast kind
};
