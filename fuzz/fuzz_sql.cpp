// fuzz_sql - a statement text, and up to eight bind values, run through
// prepare, bind, execute and fetch on a fresh in-memory database holding a
// small table.  Input: SQL text, then bind values, separated by zero bytes.
// Every failure must be an SQLException; the input must leave nothing live.
#include "fuzz_support.h"

#include <cstdint>

using namespace kvfuzz;

namespace {

// Reads every row of a result set with the text getter of each column.
void drain(kv::ResultSet* rs) {
    std::vector<kv::MetaData> cols = rs->getColumnListMetaData();
    for (int rows = 0; rows < 64 && rs->next() == kv::ResultSet::ROW_READY; ++rows) {
        for (unsigned int c = 1; c <= cols.size(); ++c) {
            try {
                (void)rs->getString(c);
            } catch (const kv::SQLException&) {
                // A value that has no text form is refused for that value.
            }
        }
    }
}

void runInput(kv::Connection* conn, const std::vector<std::string>& f) {
    kv::Statement* s = conn->createStatement();
    try {
        s->setSQL(f[0]);
        for (size_t i = 1; i < f.size(); ++i) s->setString(static_cast<unsigned int>(i), f[i]);
        kv::Statement::Status st = s->execute();
        if (st == kv::Statement::RESULT_SET_READY) {
            kv::ResultSet* rs = s->getResultSet();
            try {
                drain(rs);
            } catch (const kv::SQLException&) {
            }
            s->closeResultSet(rs);
        }
    } catch (const kv::SQLException&) {
        // Refused statements are the common case.
    }
    conn->terminateStatement(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    kv::Environment* env = environment();
    Ledger before;
    std::vector<std::string> f = fields(data, size, 9);
    kv::Connection* conn = env->createConnection("", "", "memory:fuzzsql");
    try {
        kv::Statement* setup = conn->createStatement(
            "CREATE TABLE t1(a INTEGER, b VARCHAR2(20), c NUMBER, d DATE, e BINARY_DOUBLE)");
        setup->executeUpdate();
        setup->setSQL("INSERT INTO t1 VALUES (1, 'one', 1.5, NULL, 0.25)");
        setup->executeUpdate();
        setup->setSQL("INSERT INTO t1 VALUES (2, NULL, -7, NULL, NULL)");
        setup->executeUpdate();
        conn->terminateStatement(setup);
        runInput(conn, f);
        conn->rollback();
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "setup failed: %s\n", e.what());
        std::abort();
    }
    env->terminateConnection(conn);
    before.check();
    return 0;
}
