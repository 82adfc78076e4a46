// rs_fixture.h - a memory database without users per test, one connection
// to it, and the helpers the result-set tests share.
#pragma once

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;

class ResultSetTest : public ConnectedTest {
protected:
    ResultSetTest() : ConnectedTest("kv_rs_") {}

    // A table t(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE) of rows 1..n:
    // i = k, s = "row k", d = k / 4.
    void makeRows(int n) {
        run("CREATE TABLE t(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE)");
        kv::Statement* s = conn_->createStatement("INSERT INTO t VALUES (:1, :2, :3)");
        for (int k = 1; k <= n; ++k) {
            s->setInt(1, k);
            s->setString(2, "row " + std::to_string(k));
            s->setDouble(3, k / 4.0);
            s->executeUpdate();
        }
        conn_->terminateStatement(s);
        conn_->commit();
    }
    // The NUVStmtFetch calls that body makes.
    static std::size_t fetchCallsDuring(const std::function<void()>& body) {
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
        body();
        nuvtest_journal_enable(0);
        return nuvtest_journal_calls("NUVStmtFetch");
    }
};

}  // namespace kvtest
