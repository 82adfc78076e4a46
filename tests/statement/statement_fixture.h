// statement_fixture.h - a fresh database with one user per test, a
// connection to it, and the helpers the statement tests share.
#pragma once

#include <kestiv/vesk/vesk.h>
#include <nuv/nuv.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;
using kv::UString;

// Rows of a table read straight from the database file: what was committed.
long long committedRows(const std::string& db, const std::string& table);

// Runs fn and returns the number of the SQLException it throws (0 when it
// throws none).
int errorOf(const std::function<void()>& fn);

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Executes one statement text on the connection and terminates it.
    void run(const std::string& sql);
    // Creates a statement; fails the test when the client gives none.
    kv::Statement* make(const std::string& sql);

    std::string dir_;
    std::string db_;
    std::string user_ = "scott";
    std::string password_;
    kv::Environment* env_ = nullptr;
    kv::Connection* conn_ = nullptr;
};

// Nothing the client has made is left.
::testing::AssertionResult ledgerEmpty();

}  // namespace kvtest
