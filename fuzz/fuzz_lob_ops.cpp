// fuzz_lob_ops - BLOB operations at arbitrary offsets and amounts, checked
// against a plain byte string that models the LOB.  Input: one byte that
// picks the LOB (a temporary, or a table's BLOB selected FOR UPDATE), then
// operations of 8 bytes each: writes, reads, trims, appends and copies from
// a second (temporary) LOB, writes to that one, commits and rollbacks.
// Offsets and amounts reach past the 32 KiB chunks.  After every operation
// the LOB's length must be the model's; after a refused one (an
// SQLException) its content must be unchanged; at the end its whole content
// must be the model's, and the input must leave nothing live.
#include "fuzz_support.h"

#include <cstdint>
#include <string>

using namespace kvfuzz;

namespace {

kv::Environment* g_env = nullptr;

[[noreturn]] void fault(const char* what, size_t op) {
    std::fprintf(stderr, "LOB differs from its model: %s (operation %zu)\n", what, op);
    std::abort();
}

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

std::string contentOf(const kv::Blob& b) {
    std::string s(b.length(), '\0');
    if (!s.empty()) {
        unsigned int got = b.read(static_cast<unsigned int>(s.size()), bytes(s),
                                  static_cast<unsigned int>(s.size()), 1);
        s.resize(got);
    }
    return s;
}

// A LOB and the bytes it must hold; for a table's LOB also what the last
// commit left.
struct Modelled {
    kv::Blob lob;
    std::string model;
    std::string committed;
};

// An offset or amount from 3 input bytes, spread over the first chunks and
// a little past them.
unsigned int span(const uint8_t* p) {
    const unsigned int v = (p[0] << 16) | (p[1] << 8) | p[2];
    return v % 100000u;
}

void write(Modelled& m, unsigned int offset, unsigned int amount, uint8_t fill) {
    std::string data(amount, static_cast<char>(fill));
    const unsigned int put = m.lob.write(amount, bytes(data), amount, offset);
    if (put != amount) fault("a write put fewer bytes than it was given", 0);
    if (m.model.size() < offset - 1) m.model.resize(offset - 1, '\0');
    m.model.replace(offset - 1, std::min<size_t>(amount, m.model.size() - (offset - 1)), data);
}

void read(const Modelled& m, unsigned int offset, unsigned int amount) {
    std::string out(amount, '\0');
    const unsigned int got = m.lob.read(amount, bytes(out), amount, offset);
    const size_t from = offset - 1;
    const size_t want = from >= m.model.size() ? 0 : std::min<size_t>(amount, m.model.size() - from);
    if (got != want) fault("a read gave another amount", 0);
    if (out.compare(0, got, m.model, from, got) != 0) fault("a read gave other bytes", 0);
}

void copy(Modelled& dst, const Modelled& src, unsigned int amount, unsigned int dstOffset,
          unsigned int srcOffset) {
    dst.lob.copy(src.lob, amount, dstOffset, srcOffset);
    const size_t from = srcOffset - 1;
    const std::string part = from >= src.model.size() ? std::string() : src.model.substr(from, amount);
    if (part.empty()) return;
    if (dst.model.size() < dstOffset - 1) dst.model.resize(dstOffset - 1, '\0');
    dst.model.replace(dstOffset - 1, std::min(part.size(), dst.model.size() - (dstOffset - 1)), part);
}

// The table row's LOB, selected FOR UPDATE so that the session may write
// it in its transaction.
kv::Blob rowLob(kv::Connection* c) {
    kv::Statement* s = c->createStatement("SELECT b FROM t WHERE id = 1 FOR UPDATE");
    kv::ResultSet* rs = s->executeQuery();
    kv::Blob b;
    if (rs->next() == kv::ResultSet::ROW_READY) b = rs->getBlob(1);
    s->closeResultSet(rs);
    c->terminateStatement(s);
    return b;
}

void runOps(kv::Connection* c, Modelled& a, Modelled& b, bool permanent, const uint8_t* p, size_t n) {
    size_t index = 0;
    for (size_t at = 0; at + 8 <= n; at += 8, ++index) {
        const uint8_t* op = p + at;
        const unsigned int x = span(op + 1), y = span(op + 4);
        const unsigned int offset = x % 80000u + (op[7] & 1);   // offset 0 now and then
        const std::string before = a.model;
        const std::string beforeB = b.model;
        try {
            switch (op[0] % 9) {
            case 0: write(a, offset, y % 40000u + 1, op[7]); break;
            case 1: read(a, offset, y % 40000u + 1); break;
            case 2:
                a.lob.trim(x);
                if (x > a.model.size()) fault("a trim above the length was allowed", index);
                a.model.resize(x);
                break;
            case 3:
                a.lob.append(b.lob);
                a.model += b.model;
                break;
            case 4: copy(a, b, y + 1, offset, x % 50000u + 1); break;
            case 5: copy(a, a, y % 40000u + 1, offset, x % 50000u + 1); break;
            case 6: write(b, offset % 50000u, y % 40000u + 1, op[7]); break;
            case 7:
            case 8:
                // The transaction ends; the row's LOB is selected again for
                // the next one.
                if (permanent) {
                    if (op[0] % 9 == 7) {
                        c->commit();
                        a.committed = a.model;
                    } else {
                        c->rollback();
                        a.model = a.committed;
                    }
                    a.lob = rowLob(c);
                }
                break;
            }
        } catch (const kv::SQLException&) {
            // Refused: nothing may have changed.
            a.model = before;
            b.model = beforeB;
            if (contentOf(a.lob) != a.model || contentOf(b.lob) != b.model)
                fault("a refused operation changed the LOB", index);
        }
        if (a.lob.length() != a.model.size()) fault("the length is another", index);
    }
    if (contentOf(a.lob) != a.model) fault("the content is another at the end", index);
    if (contentOf(b.lob) != b.model) fault("the source's content is another at the end", index);
}

// The memory database with the table, made on first use and held open for
// the run by a connection of its own; each input works on a connection of
// its own.
void makeDatabase() {
    static kv::Connection* keeper = [] {
        g_env = kv::Environment::createEnvironment(kv::Environment::DEFAULT);
        kv::Connection* c = g_env->createConnection("", "", "memory:fuzzlob");
        kv::Statement* s = c->createStatement("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)");
        s->executeUpdate();
        c->terminateStatement(s);
        c->commit();
        return c;
    }();
    (void)keeper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 + 8 * 64) return 0;
    makeDatabase();
    Ledger before;
    kv::Connection* c = g_env->createConnection("", "", "memory:fuzzlob");
    const bool permanent = data[0] & 1;
    try {
        Modelled a, b;
        b.lob = kv::Blob(c);
        b.lob.setEmpty();
        if (permanent) {
            kv::Statement* s = c->createStatement("INSERT INTO t VALUES (1, EMPTY_BLOB())");
            s->executeUpdate();
            c->terminateStatement(s);
            c->commit();
            a.lob = rowLob(c);
        } else {
            a.lob = kv::Blob(c);
            a.lob.setEmpty();
        }
        runOps(c, a, b, permanent, data + 1, size - 1);
        a.lob.setNull();
        b.lob.setNull();
        kv::Statement* s = c->createStatement("DELETE FROM t");
        s->executeUpdate();
        c->terminateStatement(s);
        c->commit();
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "unexpected failure: %s\n", e.what());
        std::abort();
    }
    g_env->terminateConnection(c);
    before.check();
    return 0;
}
