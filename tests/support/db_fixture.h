// db_fixture.h - a fresh temporary folder per test holding a database file
// with one user made by nuvadmin at the minimum hashing cost, the client's
// test controls reset around each test, and the ledger check.
#pragma once

#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

// Runs `nuvadmin create-user --cost=min db user` with the password on its
// standard input; returns its exit status.
int createUser(const std::string& db, const std::string& user, const std::string& password);

// The count of a `SELECT count(*) FROM <from>` read straight from the
// database file (committed data); -1 when the file or query fails.
long long countFrom(const std::string& db, const std::string& from);

// Everything the client has made is gone.
::testing::AssertionResult ledgerEmpty();

class DatabaseTest : public ::testing::Test {
protected:
    // dirPrefix names the temporary folder; the user is created as
    // createdAs (the name given to nuvadmin) and logged in as user.
    DatabaseTest(std::string dirPrefix, std::string user, std::string createdAs);

    void SetUp() override;
    void TearDown() override;

    // Clears fault injection and the journal.
    static void resetClientControls();
    // Removes the temporary folder and everything in it.
    void removeFolder();

    std::string dir_;
    std::string db_;
    std::string user_;
    std::string password_;  // random per test

private:
    std::string dirPrefix_;
    std::string createdAs_;
};

}  // namespace kvtest
