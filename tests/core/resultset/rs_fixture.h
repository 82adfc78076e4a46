// rs_fixture.h - a fresh database file without users per test, one
// connection to it, and the helpers the result-set tests share.
#pragma once

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;

// The number of the SQLException fn throws; 0 when it throws none.
int errorOf(const std::function<void()>& fn);

class ResultSetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Executes one statement on the connection.
    void run(const std::string& sql);
    // A table t(i INTEGER, s VARCHAR(20), d BINARY_DOUBLE) of rows 1..n:
    // i = k, s = "row k", d = k / 4.
    void makeRows(int n);
    // The NUVStmtFetch calls that body makes.
    static std::size_t fetchCallsDuring(const std::function<void()>& body);

    std::string dir_;
    std::string db_;
    kv::Environment* env_ = nullptr;
    kv::Connection* conn_ = nullptr;
};

// Nothing the client has made is left.
::testing::AssertionResult ledgerEmpty();

}  // namespace kvtest
