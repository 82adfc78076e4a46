// session_fixture.h - fresh databases in a temporary folder, users made with
// nuvadmin at the minimum hashing cost, and ledger checks.
#pragma once

#include "core/connection_impl.h"
#include "core/environment_impl.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;

// Runs `nuvadmin create-user --cost=min db user` with the password on its
// standard input; returns its exit status.
int createUser(const std::string& db, const std::string& user, const std::string& password);
// Rows of a table read straight from the database file (committed data).
long long countRows(const std::string& db, const std::string& table);

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A database file with one user; the password is random per test.
    std::string dir_;
    std::string db_;
    std::string user_ = "alice";
    std::string password_;
};

// Everything the client has made is gone.
::testing::AssertionResult ledgerEmpty();

kv::ConnectionImpl* impl(kv::Connection* c);

// Runs one SQL statement on the connection's session through the client's
// statement entry points (no commit); the status of the execution.
int execute(kv::Connection* c, const std::string& sql);

}  // namespace kvtest
