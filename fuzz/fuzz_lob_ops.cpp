// fuzz_lob_ops - LOB operations at arbitrary offsets and amounts, checked
// against a string that models the LOB.  Input: one byte that picks the LOB
// (a BLOB or a CLOB; a temporary, or a table's LOB selected FOR UPDATE),
// then operations of 8 bytes each: writes, reads, trims, appends and copies
// from a second (temporary) LOB, writes to that one, commits and rollbacks.
// CLOBs are written with characters of one to four UTF-8 bytes.  Offsets and
// amounts reach past the chunks of both kinds.  After every operation the
// LOB's length must be the model's; after a refused one (an SQLException)
// its content must be unchanged; at the end its whole content must be the
// model's, and the input must leave nothing live.
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

using namespace kvfuzz;

namespace {

kv::Environment* g_env = nullptr;

[[noreturn]] void fault(const char* what, size_t op) { modelFault("LOB", what, op); }

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// What sets the two kinds apart.  The model holds units: bytes for a BLOB;
// for a CLOB one byte per character, the index of the character in kChars
// (0, the space, is what a write past the end pads with).  A CLOB's units
// are written and read as UTF-8 of one to four bytes a character.
const char* const kChars[] = {" ", "a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
constexpr unsigned kCharCount = sizeof kChars / sizeof kChars[0];

template <class L>
constexpr bool kIsClob = std::is_same_v<L, kv::Clob>;

template <class L>
std::string encode(const std::string& units) {
    if constexpr (!kIsClob<L>) {
        return units;
    } else {
        std::string out;
        for (char u : units) out += kChars[static_cast<unsigned char>(u)];
        return out;
    }
}

// The units of text read from a CLOB, up to its first zero byte.
std::string decode(const std::string& text) {
    std::string units;
    for (size_t at = 0; at < text.size() && text[at] != '\0';) {
        unsigned k = 0;
        while (k < kCharCount && text.compare(at, std::strlen(kChars[k]), kChars[k]) != 0) ++k;
        if (k == kCharCount) fault("a CLOB read gave a character never written", 0);
        units.push_back(static_cast<char>(k));
        at += std::strlen(kChars[k]);
    }
    return units;
}

// amount units from offset, as the model's units.
template <class L>
std::string readUnits(const L& lob, unsigned int amount, unsigned int offset) {
    std::string out(kIsClob<L> ? 4 * static_cast<size_t>(amount) : amount, '\0');
    const unsigned int got = lob.read(amount, bytes(out), static_cast<unsigned int>(out.size()), offset);
    if constexpr (kIsClob<L>) {
        return decode(out);
    } else {
        out.resize(got);
        return out;
    }
}

template <class L>
std::string contentOf(const L& lob) {
    const unsigned int n = lob.length();
    return n ? readUnits(lob, n, 1) : std::string();
}

// A LOB and the units it must hold; for a table's LOB also what the last
// commit left.
template <class L>
struct Modelled {
    L lob;
    std::string model;
    std::string committed;
};

// An offset or amount from 3 input bytes, spread over the first chunks and
// a little past them.
unsigned int span(const uint8_t* p) {
    const unsigned int v = (p[0] << 16) | (p[1] << 8) | p[2];
    return v % 70000u;
}

// units put at offset (1-based) of a model, padding past its end.
void place(std::string& model, unsigned int offset, const std::string& units, char pad) {
    if (model.size() < offset - 1) model.resize(offset - 1, pad);
    model.replace(offset - 1, std::min(units.size(), model.size() - (offset - 1)), units);
}

template <class L>
void write(Modelled<L>& m, unsigned int offset, unsigned int amount, uint8_t fill) {
    const std::string units(amount, static_cast<char>(kIsClob<L> ? fill % kCharCount : fill));
    std::string data = encode<L>(units);
    const unsigned int put = m.lob.write(amount, bytes(data), static_cast<unsigned int>(data.size()), offset);
    if (put != amount) fault("a write put less than it was given", 0);
    place(m.model, offset, units, 0);
}

template <class L>
void read(const Modelled<L>& m, unsigned int offset, unsigned int amount) {
    const std::string got = readUnits(m.lob, amount, offset);
    const size_t from = offset - 1;
    const std::string want = from >= m.model.size() ? std::string() : m.model.substr(from, amount);
    if (got != want) fault("a read gave other content", 0);
}

template <class L>
void copy(Modelled<L>& dst, const Modelled<L>& src, unsigned int amount, unsigned int dstOffset,
          unsigned int srcOffset) {
    dst.lob.copy(src.lob, amount, dstOffset, srcOffset);
    const size_t from = srcOffset - 1;
    const std::string part = from >= src.model.size() ? std::string() : src.model.substr(from, amount);
    if (!part.empty()) place(dst.model, dstOffset, part, 0);
}

// The table row's LOB, selected FOR UPDATE so that the session may write
// it in its transaction.
template <class L>
L rowLob(kv::Connection* c) {
    kv::Statement* s = c->createStatement(std::string("SELECT ") + (kIsClob<L> ? "c" : "b") +
                                          " FROM t WHERE id = 1 FOR UPDATE");
    kv::ResultSet* rs = s->executeQuery();
    L lob;
    if (rs->next() == kv::ResultSet::ROW_READY) {
        if constexpr (kIsClob<L>) lob = rs->getClob(1);
        else lob = rs->getBlob(1);
    }
    s->closeResultSet(rs);
    c->terminateStatement(s);
    return lob;
}

template <class L>
void runOps(kv::Connection* c, Modelled<L>& a, Modelled<L>& b, bool permanent, const uint8_t* p, size_t n) {
    size_t index = 0;
    for (size_t at = 0; at + 8 <= n; at += 8, ++index) {
        const uint8_t* op = p + at;
        const unsigned int x = span(op + 1), y = span(op + 4);
        const unsigned int offset = x % 50000u + (op[7] & 1);   // offset 0 now and then
        const std::string before = a.model;
        const std::string beforeB = b.model;
        try {
            switch (op[0] % 9) {
            case 0: write(a, offset, y % 20000u + 1, op[7]); break;
            case 1: read(a, offset, y % 20000u + 1); break;
            case 2:
                a.lob.trim(x);
                if (x > a.model.size()) fault("a trim above the length was allowed", index);
                a.model.resize(x);
                break;
            case 3:
                a.lob.append(b.lob);
                a.model += b.model;
                break;
            case 4: copy(a, b, y + 1, offset, x % 40000u + 1); break;
            case 5: copy(a, a, y % 20000u + 1, offset, x % 40000u + 1); break;
            case 6: write(b, offset % 40000u, y % 20000u + 1, op[7]); break;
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
                    a.lob = rowLob<L>(c);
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

// One input's operations on a LOB of kind L and a temporary source.
template <class L>
void runInput(kv::Connection* c, bool permanent, const uint8_t* p, size_t n) {
    Modelled<L> a, b;
    b.lob = L(c);
    b.lob.setEmpty();
    if (permanent) {
        a.lob = rowLob<L>(c);
    } else {
        a.lob = L(c);
        a.lob.setEmpty();
    }
    runOps(c, a, b, permanent, p, n);
}

void makeTable(kv::Connection* c) { exec(c, "CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB, c CLOB)"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 + 8 * 64) return 0;
    g_env = keptDatabase(kv::Environment::DEFAULT, "memory:fuzzlob", makeTable);
    Ledger before;
    kv::Connection* c = g_env->createConnection("", "", "memory:fuzzlob");
    const bool permanent = data[0] & 1;
    try {
        if (permanent) {
            exec(c, "INSERT INTO t VALUES (1, EMPTY_BLOB(), EMPTY_CLOB())");
            c->commit();
        }
        if (data[0] & 2)
            runInput<kv::Clob>(c, permanent, data + 1, size - 1);
        else
            runInput<kv::Blob>(c, permanent, data + 1, size - 1);
        exec(c, "DELETE FROM t");
        c->commit();
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "unexpected failure: %s\n", e.what());
        std::abort();
    }
    g_env->terminateConnection(c);
    before.check();
    return 0;
}
