// statement_fixture.h - a fresh database with one user per test and a
// connection to it as that user, for the statement tests.
#pragma once

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuv.h>

#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;
using kv::UString;

// Rows of a table read straight from the database file: what was committed.
inline long long committedRows(const std::string& db, const std::string& table) {
    return countFrom(db, "\"" + table + "\"");
}

// A database file with user scott and a connection to it as that user.
class StatementTest : public ConnectedTest {
protected:
    StatementTest() : ConnectedTest("kvstmt", "scott", "scott") {}
};

}  // namespace kvtest
