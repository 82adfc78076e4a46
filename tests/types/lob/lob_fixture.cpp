/*
 * Builds the table of the large-object tests and moves values between its rows and the test code.
 * A test creates the table first, then fetches a column by row id, locked if it means to write,
 * and reads it back whole through contentOf. Fetched values are returned after their result set
 * and statement are closed.
 */
#include "lob_fixture.h"

#include <nuv/nuvtest.h>

#include <cstring>
#include <type_traits>

namespace kvtest {

void LobTest::TearDown() {
    nuvtest_lob_regions(0);
    ConnectedTest::TearDown();
}

long long LobTest::scalar(const std::string& sql) {
    // The tests count the client's own LOB tables, which application
    // statements cannot reach.
    struct Access {
        // Access is tied to a scope so that it is withdrawn again even when the query throws.
        Access() { nuvtest_client_access(1); }
        ~Access() { nuvtest_client_access(0); }
    } access;
    kv::Statement* s = conn_->createStatement(sql);
    kv::ResultSet* rs = s->executeQuery();
    // No row gives -1, which cannot be mistaken for a count of zero.
    long long v = rs->next() ? rs->getInt(1) : -1;
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    return v;
}

void LobTest::makeTable(int rows) {
    run("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB, c CLOB)");
    for (int i = 1; i <= rows; ++i)
        run("INSERT INTO t VALUES (" + std::to_string(i) + ", EMPTY_BLOB(), EMPTY_CLOB())");
}

namespace {
// A missing row leaves the value null, since v is only assigned after a successful next.
template <class L>
L lobOf(kv::Connection* conn, const std::string& column, int id, bool forUpdate) {
    kv::Statement* s = conn->createStatement("SELECT " + column + " FROM t WHERE id = " + std::to_string(id) +
                                             (forUpdate ? " FOR UPDATE" : ""));
    kv::ResultSet* rs = s->executeQuery();
    L v;
    if (rs->next()) {
        if constexpr (std::is_same_v<L, kv::Blob>) v = rs->getBlob(1);
        else v = rs->getClob(1);
    }
    s->closeResultSet(rs);
    conn->terminateStatement(s);
    return v;
}
}  // namespace

kv::Blob LobTest::blobOf(int id, bool forUpdate) { return lobOf<kv::Blob>(conn_, "b", id, forUpdate); }
kv::Clob LobTest::clobOf(int id, bool forUpdate) { return lobOf<kv::Clob>(conn_, "c", id, forUpdate); }

int LobTest::admin(const std::string& args) { return runAdmin(args); }

std::string contentOf(const kv::Blob& b) {
    std::string s(b.length(), '\0');
    if (!s.empty()) b.read(static_cast<unsigned int>(s.size()), bytes(s), static_cast<unsigned int>(s.size()), 1);
    return s;
}

std::string contentOf(const kv::Clob& c) {
    unsigned int n = c.length();
    // Four bytes are the most a UTF-8 character takes.
    std::string s(n * 4, '\0');
    if (n == 0) return {};
    // The characters asked for are read whole; their bytes are what the
    // text takes.
    kv::Clob copy(c);
    unsigned int got = copy.read(n, bytes(s), static_cast<unsigned int>(s.size()), 1);
    (void)got;
    // The unused tail is still zero, so the text ends at the first zero byte; this holds only for
    // text without zero characters.
    s.resize(std::strlen(s.c_str()));
    return s;
}

}  // namespace kvtest
