// lob_fixture.h - a database with one user, a connection to it, and the
// helpers of the large-object tests.
#pragma once

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/vesk.h>

#include <string>

namespace kvtest {

namespace kv = kestiv::vesk;

class LobTest : public ConnectedTest {
protected:
    LobTest() : ConnectedTest("kvlob", "scott", "scott") {}
    void TearDown() override;

    // The single integer a query gives.
    long long scalar(const std::string& sql);
    // The table t(id, b BLOB, c CLOB) with rows 1..n of empty LOBs.
    void makeTable(int rows = 1);
    // Column 1 of `SELECT b|c FROM t WHERE id = id` (FOR UPDATE when
    // forUpdate), as a value of its own.
    kv::Blob blobOf(int id, bool forUpdate);
    kv::Clob clobOf(int id, bool forUpdate);
    // Runs nuvadmin with the arguments; its exit status.
    int admin(const std::string& args);
};

// Bytes as a string, and a string's bytes for the value classes.
inline unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
// The whole content of a LOB read in one call.
std::string contentOf(const kv::Blob& b);
std::string contentOf(const kv::Clob& c);

}  // namespace kvtest
