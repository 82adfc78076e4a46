// demo - connects to a database of the embedded client, shows the server's
// version, commits one row and rolls another back, and terminates cleanly.
//
//   demo DATABASE USER       (the password comes from KESVESK_DEMO_PASSWORD)
#include <kestiv/vesk/vesk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv = kestiv::vesk;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo DATABASE USER  (password in KESVESK_DEMO_PASSWORD)\n");
        return 2;
    }
    const char* password = std::getenv("KESVESK_DEMO_PASSWORD");
    if (!password) {
        std::fprintf(stderr, "demo: set KESVESK_DEMO_PASSWORD to the user's password\n");
        return 2;
    }
    kv::Environment* env = nullptr;
    kv::Connection* conn = nullptr;
    try {
        env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
        if (!env) {
            std::fprintf(stderr, "demo: the client library could not be used\n");
            return 1;
        }
        conn = env->createConnection(argv[2], password, argv[1]);
        std::printf("connected to %s as %s\n", argv[1], argv[2]);
        std::printf("server version: %s\n", conn->getServerVersion().c_str());
        std::printf("client character set: %s\n", conn->getClientCharSet().c_str());
        // One row committed, one rolled back: the table keeps the first.
        kv::Statement* stmt = conn->createStatement("CREATE TABLE IF NOT EXISTS demo(x INTEGER)");
        stmt->executeUpdate();
        stmt->setSQL("INSERT INTO demo VALUES (1)");
        stmt->executeUpdate();
        conn->commit();
        std::printf("inserted a row and committed\n");
        stmt->executeUpdate();
        conn->rollback();
        std::printf("inserted another row and rolled back\n");
        stmt->setSQL("SELECT count(*) FROM demo");
        kv::ResultSet* rs = stmt->executeQuery();
        if (rs->next() == kv::ResultSet::ROW_READY)
            std::printf("rows in demo: %d\n", rs->getInt(1));
        stmt->closeResultSet(rs);
        conn->terminateStatement(stmt);
        env->terminateConnection(conn);
        conn = nullptr;
        kv::Environment::terminateEnvironment(env);
        std::printf("terminated\n");
        return 0;
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "demo: error %d: %s\n", e.getErrorCode(), e.getMessage().c_str());
        if (env) {
            if (conn) {
                try {
                    env->terminateConnection(conn);
                } catch (const kv::SQLException&) {
                }
            }
            kv::Environment::terminateEnvironment(env);
        }
        return 1;
    }
}
