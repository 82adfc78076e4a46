// pool_fixture.h - a database file with user alice, an environment for
// pools, and small helpers: one-value queries, statements, nuvadmin.
#pragma once

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>

#include <string>
#include <vector>

namespace kvtest {

namespace kv = kestiv::vesk;

// The first column of the first row of a query, as an int.
int queryInt(kv::Connection* c, const std::string& sql);
// Runs one statement (no commit).
void run(kv::Connection* c, const std::string& sql);
// Runs nuvadmin with the arguments (each quoted); its exit status.
int nuvadmin(const std::vector<std::string>& args, const std::string& input = "");

class PoolTest : public DatabaseTest {
protected:
    PoolTest() : DatabaseTest("kvpool", "alice", "alice") {}
    void SetUp() override;
    void TearDown() override;
    // Counts of a pool, as one comparable record.
    struct Counts {
        unsigned busy, open;
        bool operator==(const Counts&) const = default;
    };
    template <class Pool>
    static Counts counts(const Pool* p) {
        return {p->getBusyConnections(), p->getOpenConnections()};
    }
    kv::Environment* env_ = nullptr;
};

}  // namespace kvtest
