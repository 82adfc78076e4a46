// statement_fixture.h - a fresh database with one user per test, a
// connection to it, and the helpers the statement tests share.
#pragma once

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuv.h>

#include <functional>
#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;
using kv::UString;

// Rows of a table read straight from the database file: what was committed.
inline long long committedRows(const std::string& db, const std::string& table) {
    return countFrom(db, "\"" + table + "\"");
}

// A database file with user scott and a connection to it as that user.
class StatementTest : public DatabaseTest {
protected:
    StatementTest() : DatabaseTest("kvstmt", "scott", "scott") {}
    void SetUp() override;
    void TearDown() override;

    // Executes one statement text on the connection and terminates it.
    void run(const std::string& sql);
    // Creates a statement; fails the test when the client gives none.
    kv::Statement* make(const std::string& sql);

    kv::Environment* env_ = nullptr;
    kv::Connection* conn_ = nullptr;
};

}  // namespace kvtest
