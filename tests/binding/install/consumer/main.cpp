// An application built against the installed library: connects to a memory
// database and prints the server version.
#include <kestiv/vesk/vesk.h>

#include <cstdio>

int main() {
    namespace kv = kestiv::vesk;
    kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    if (!env) return 1;
    try {
        kv::Connection* conn = env->createConnection("", "", "memory:consumer");
        std::printf("%s\n", conn->getServerVersion().c_str());
        env->terminateConnection(conn);
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "error %d: %s\n", e.getErrorCode(), e.getMessage().c_str());
        kv::Environment::terminateEnvironment(env);
        return 1;
    }
    kv::Environment::terminateEnvironment(env);
    return 0;
}
