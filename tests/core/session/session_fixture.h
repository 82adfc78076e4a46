// session_fixture.h - fresh databases in a temporary folder, users made with
// nuvadmin at the minimum hashing cost, and ledger checks.
#pragma once

#include "core/connection_impl.h"
#include "core/environment_impl.h"

#include "support/db_fixture.h"

#include <kestiv/vesk/vesk.h>

#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;

// Rows of a table read straight from the database file (committed data).
inline long long countRows(const std::string& db, const std::string& table) {
    return countFrom(db, table);
}

// A database file with user alice (made as "Alice"); also resets the
// session's effective user around each test.
class SessionTest : public DatabaseTest {
protected:
    SessionTest() : DatabaseTest("kvsession", "alice", "Alice") {}
    void SetUp() override;
    void TearDown() override;
};

kv::ConnectionImpl* impl(kv::Connection* c);

// Runs one SQL statement on the connection's session through the client's
// statement entry points (no commit); the status of the execution.
int execute(kv::Connection* c, const std::string& sql);

}  // namespace kvtest
