// fuzz_support.h - what the fuzz targets share: one environment for the whole
// run, the input split at zero bytes into its fields, and the check that an
// input left nothing live in the client.
#pragma once

#include <kestiv/vesk/vesk.h>
#include <nuv/nuvtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvfuzz {

namespace kv = kestiv::vesk;

// The process's environment, made on first use and kept until exit (the
// ledger check counts what an input leaves beyond it).
inline kv::Environment* environment() {
    static kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
    return env;
}

// The input's fields: the text up to each zero byte, at most `most` of them
// (the last one takes the rest, zero bytes included).
inline std::vector<std::string> fields(const unsigned char* data, size_t size, size_t most) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() + 1 < most) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    out.push_back(cur);
    return out;
}

// The input read from the front; past its end every byte read is zero.
struct Input {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool more() const { return at < n; }
    unsigned u8() { return at < n ? p[at++] : 0; }
    unsigned u16() { return u8() << 8 | u8(); }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | u8();
        return v;
    }
    bool bit() { return u8() & 1; }
};

// Ends the run where what a target drives differs from the target's model:
// what differs, and the number of the operation that showed it.
[[noreturn]] inline void modelFault(const char* subject, const std::string& what, size_t op) {
    std::fprintf(stderr, "%s differs from its model: %s (operation %zu)\n", subject, what.c_str(), op);
    std::abort();
}

// Runs one statement; the statement is given back also when it throws.
inline void exec(kv::Connection* c, const std::string& sql) {
    kv::Statement* s = c->createStatement(sql);
    try {
        s->execute();
    } catch (...) {
        c->terminateStatement(s);
        throw;
    }
    c->terminateStatement(s);
}

// The environment of a memory database held open for the whole run by a
// connection of its own, made on first use by `make`.  Each input then
// works on a connection of its own, so that what a session keeps for its
// life (the types it pinned, its temporary LOBs) is gone at the input's
// end, while the database stays.
inline kv::Environment* keptDatabase(kv::Environment::Mode mode, const char* name,
                                     void (*make)(kv::Connection*)) {
    static kv::Environment* env = [&] {
        kv::Environment* e = kv::Environment::createEnvironment(mode);
        kv::Connection* keeper = e->createConnection("", "", name);
        try {
            make(keeper);
            keeper->commit();
        } catch (const kv::SQLException& x) {
            std::fprintf(stderr, "setup failed: %s\n", x.what());
            std::abort();
        }
        return e;
    }();
    return env;
}

// What the client holds live; an input must end with the same counts it
// started with, or the run stops with the ledger's report.
struct Ledger {
    size_t handles = nuvtest_live_handles(0);
    size_t descriptors = nuvtest_live_descriptors(0);
    size_t objects = nuvtest_live_objects();
    size_t blocks = nuvtest_live_heap_blocks();

    void check() const {
        if (nuvtest_live_handles(0) == handles && nuvtest_live_descriptors(0) == descriptors &&
            nuvtest_live_objects() == objects && nuvtest_live_heap_blocks() == blocks)
            return;
        char buf[4096];
        nuvtest_ledger_report(buf, sizeof buf);
        std::fprintf(stderr, "input left client objects live:\n%s\n", buf);
        std::abort();
    }
};

}  // namespace kvfuzz
