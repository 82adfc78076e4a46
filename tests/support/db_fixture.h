// db_fixture.h - the database test base: a fresh temporary folder per test,
// a database (a file with one user made by nuvadmin at the minimum hashing
// cost, or a memory database without users), the client's test controls
// reset around each test; ConnectedTest adds a library environment and
// connection and the strict ledger check.
#pragma once

#include "support/ledger.h"
#include "support/temp_folder.h"

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;

// Runs `nuvadmin create-user --cost=min db user` with the password on its
// standard input; returns its exit status.
int createUser(const std::string& db, const std::string& user, const std::string& password);

// Runs nuvadmin with the arguments (words quoted as the shell takes
// them), its output dropped; returns its exit status.
int runAdmin(const std::string& args);

// The count of a `SELECT count(*) FROM <from>` read straight from the
// database file (committed data); -1 when the file or query fails.
long long countFrom(const std::string& db, const std::string& from);

class DatabaseTest : public ::testing::Test {
protected:
    // The file test.db in the folder, with a user created as createdAs (the
    // name given to nuvadmin) and logged in as user with a random password.
    DatabaseTest(std::string dirPrefix, std::string user, std::string createdAs);
    // A memory database of this process only, without users (user and
    // password are empty).
    explicit DatabaseTest(std::string dirPrefix);

    void SetUp() override;
    void TearDown() override;

    // Clears fault injection and the journal; commits flush to disk again.
    static void resetClientControls();
    // Removes the temporary folder and everything in it.
    void removeFolder();

    std::string dir_;       // the temporary folder
    std::string db_;        // the connect string of the database
    std::string user_;
    std::string password_;

private:
    TempFolder folder_;
    std::string dirPrefix_;
    std::string createdAs_;
    bool memory_ = false;
};

// A DatabaseTest with an environment and a connection made by the library;
// tear-down terminates both and checks that the ledger is empty.
class ConnectedTest : public DatabaseTest {
protected:
    using DatabaseTest::DatabaseTest;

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
