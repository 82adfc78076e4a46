// fuzz_stmt_ops - the write side of statements, checked against a model of
// the table.  Input: a sequence of operations, each read from the bytes
// that follow it: single-row inserts, updates and deletes with the typed
// setters; array inserts and updates through the library's buffers (with
// maximum sizes that some values exceed, batch-error mode, row counts,
// executeArrayUpdate of fewer or more rows than were set); array inserts
// through the application's buffers (lengths, indicators, values at and
// over the columns' declared lengths); values written through parameter
// streams in pieces of arbitrary sizes, or left half written, for one row
// or for each row of an array; commits and rollbacks.  The model is a map from key to the stored form of each cell
// and a copy of what the last commit left.  After every operation the
// whole table must be the model; a refused operation (an SQLException)
// must change nothing the model keeps; update counts, per-row counts and
// the failed rows of a batch must be the model's.  Every failure must be an
// SQLException; the input must leave nothing live.
#include "fuzz_support.h"

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/number.h>
#include <kestiv/vesk/stream.h>
#include <nuv/nuv_codes.h>
#include <nuv/nuv_types.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace kvfuzz;

namespace {

kv::Environment* g_env = nullptr;
size_t g_op = 0;

[[noreturn]] void fault(const std::string& what) { modelFault("statement operations", what, g_op); }

// The table's columns after the key, in the order of the statements'
// positions 2..7, with their declared limits (0: none).
enum Col { N, S, R, D, LC, LR, kCols };
const char* const kNames[kCols] = {"n", "s", "r", "d", "lc", "lr"};
constexpr unsigned kVarcharMax = 12, kRawMax = 10;
constexpr unsigned kKeys = 16;

void makeTable(kv::Connection* c) {
    exec(c, "CREATE TABLE t (k INTEGER PRIMARY KEY, n NUMBER, s VARCHAR2(12), r RAW(10), "
            "d DATE, lc LONG, lr LONG RAW)");
}

// A row as the check query reads it: each cell in the form SQL's quote()
// gives it (NULL, a quoted text, X'..' for bytes).
using Row = std::array<std::string, kCols>;
using Table = std::map<int, Row>;

Row nullRow() {
    Row r;
    r.fill("NULL");
    return r;
}

std::string quoteText(const std::string& s) {
    std::string out = "'";
    for (char ch : s) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

std::string quoteBytes(const std::string& b) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char ch : b) {
        out += kHex[ch >> 4];
        out += kHex[ch & 15];
    }
    return out + "'";
}

bool isText(Col c) { return c == S || c == LC; }
bool isBytes(Col c) { return c == R || c == LR; }
unsigned limitOf(Col c) { return c == S ? kVarcharMax : c == R ? kRawMax : 0; }

// Values.  Text is drawn from letters, digits, a blank and a quote (no
// zero byte); bytes from every value.
std::string text(Input& in, unsigned length) {
    static const char kAlphabet[] = "abcXYZ019 '";
    std::string s(length, ' ');
    const unsigned seed = in.u8();
    for (unsigned i = 0; i < length; ++i) s[i] = kAlphabet[(seed + i * (seed | 1)) % (sizeof kAlphabet - 1)];
    return s;
}

std::string bytes(Input& in, unsigned length) {
    std::string s(length, '\0');
    const unsigned seed = in.u8();
    for (unsigned i = 0; i < length; ++i) s[i] = static_cast<char>(seed * 31 + i * 7 + (i >> 2));
    return s;
}

// A length around a column's limit, or a short one for the long columns.
unsigned lengthFor(Input& in, Col c) {
    const unsigned limit = limitOf(c);
    const unsigned v = in.u8();
    if (limit) return v % (limit + 4);
    return v % 64;
}

// A decimal number m * 10^-scale and its stored text (no exponent, no
// trailing zeros of the fraction).
std::string canonical(long m, unsigned scale) {
    if (m == 0) return "0";
    std::string digits = std::to_string(m < 0 ? -m : m);
    while (scale > 0 && digits.back() == '0') {
        digits.pop_back();
        --scale;
    }
    if (scale > 0) {
        if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, ".");
    }
    return (m < 0 ? "-" : "") + digits;
}

// One value for a column, with the setter that binds it and the cell it
// must store.  kind picks the setter: for a column of a fixed kind a typed
// value or its null, for text and bytes the value or a null.
struct Value {
    Col col;
    unsigned kind;      // the setter, below
    bool null = false;
    long m = 0;         // N
    unsigned scale = 0; // N
    int ymd[6] = {};    // D
    std::string data;   // S, R, LC, LR
    std::string cell;   // the stored form
};

// Setter kinds: 0 the typed setter, 1 setNull with the column's type, 2 a
// second setter (setInt for N, a null value of the type for the others).
// forced, when not negative, is the setter kind.
Value valueFor(Input& in, Col c, int forced = -1) {
    Value v;
    v.col = c;
    const unsigned choice = in.u8();
    v.kind = forced >= 0 ? static_cast<unsigned>(forced) : choice % 3;
    v.null = v.kind == 1 || (v.kind == 2 && c != N);
    if (c == N) {
        v.m = static_cast<long>(in.u16()) - 32768;
        if (v.kind == 0) v.m = v.m * 1000 + static_cast<long>(in.u8());
        v.scale = v.kind == 0 ? in.u8() % 6 : 0;
    } else if (c == D) {
        v.ymd[0] = 1900 + static_cast<int>(in.u8());
        v.ymd[1] = 1 + static_cast<int>(in.u8() % 12);
        v.ymd[2] = 1 + static_cast<int>(in.u8() % 28);
        const unsigned t = in.u16();
        v.ymd[3] = static_cast<int>(t % 24);
        v.ymd[4] = static_cast<int>(t / 24 % 60);
        v.ymd[5] = static_cast<int>(t / 7 % 60);
    } else {
        const unsigned length = lengthFor(in, c);
        v.data = isText(c) ? text(in, length) : bytes(in, length);
    }
    if (v.null) {
        v.cell = "NULL";
    } else if (c == N) {
        v.cell = quoteText(canonical(v.m, v.scale));
    } else if (c == D) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.ymd[0], v.ymd[1], v.ymd[2],
                      v.ymd[3], v.ymd[4], v.ymd[5]);
        v.cell = quoteText(buf);
    } else {
        v.cell = isText(c) ? quoteText(v.data) : quoteBytes(v.data);
    }
    return v;
}

// Whether the column refuses the value (longer than its declared length).
bool tooLong(const Value& v) {
    const unsigned limit = limitOf(v.col);
    return limit && !v.null && v.data.size() > limit;
}

kv::Type typeOf(Col c) {
    switch (c) {
    case N: return kv::TYPE_NUMBER;
    case D: return kv::TYPE_DATE;
    case S:
    case LC: return kv::TYPE_STRING;
    default: return kv::TYPE_BYTES;
    }
}

kv::Bytes toBytes(const std::string& s) {
    return kv::Bytes(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                     static_cast<unsigned int>(s.size()));
}

void set(kv::Statement* s, unsigned position, const Value& v) {
    if (v.kind == 1) {
        s->setNull(position, typeOf(v.col));
        return;
    }
    switch (v.col) {
    case N:
        if (v.kind == 2) s->setInt(position, static_cast<int>(v.m));
        else s->setNumber(position, kv::Number(v.m).shift(-static_cast<int>(v.scale)));
        break;
    case D:
        if (v.kind == 2) s->setDate(position, kv::Date());
        else s->setDate(position, kv::Date(g_env, v.ymd[0], v.ymd[1], v.ymd[2], v.ymd[3], v.ymd[4], v.ymd[5]));
        break;
    case S:
    case LC:
        if (v.kind == 2) s->setNull(position, kv::TYPE_STRING);
        else s->setString(position, v.data);
        break;
    default:
        if (v.kind == 2) s->setBytes(position, kv::Bytes());
        else s->setBytes(position, toBytes(v.data));
        break;
    }
}

// ---- the session's statements and the check --------------------------------

struct Session {
    kv::Connection* c;
    Table rows, committed;
    std::map<std::string, kv::Statement*> statements;
    std::map<std::string, bool> fresh;  // whether a statement may be bound again as it is
    // The code the number position of a single-row statement is bound
    // with (0: unbound): a bound position takes no setter of another kind.
    std::map<std::string, unsigned> numberCode;

    // The statement of a text: reused as it stands when its last use left
    // it with one row and no pending piece, prepared again otherwise.
    kv::Statement* statement(const std::string& sql, bool reuse) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            kv::Statement* s = c->createStatement(sql);
            statements[sql] = s;
            fresh[sql] = true;
            numberCode[sql] = 0;
            return s;
        }
        if (!reuse || !fresh[sql]) {
            it->second->setSQL(sql);
            numberCode[sql] = 0;
        }
        fresh[sql] = true;
        return it->second;
    }

    // Whether binding v to the number position of sql is refused as a
    // setter of another kind than the position's; the position's code
    // after it otherwise.
    bool numberKindRefused(const std::string& sql, const Value& v) {
        const unsigned need = v.kind == 0 ? 6 : v.kind == 2 ? 3 : 0;
        unsigned& code = numberCode[sql];
        if (code && need && code != need) {
            fresh[sql] = false;
            return true;
        }
        if (!code) code = need ? need : 6;
        return false;
    }

    void release() {
        for (auto& [sql, s] : statements) c->terminateStatement(s);
        statements.clear();
    }

    // Reads the whole table and compares every cell with the model.
    void check(const char* after) {
        kv::Statement* s = statement(
            "SELECT k, quote(n), quote(s), quote(r), quote(d), quote(lc), quote(lr) FROM t ORDER BY k", true);
        kv::ResultSet* rs = s->executeQuery();
        Table got;
        try {
            while (rs->next() == kv::ResultSet::ROW_READY) {
                Row r;
                for (unsigned i = 0; i < kCols; ++i) r[i] = rs->getString(i + 2);
                got[rs->getInt(1)] = r;
            }
        } catch (...) {
            s->closeResultSet(rs);
            throw;
        }
        s->closeResultSet(rs);
        if (got == rows) return;
        std::string what = std::string("after ") + after + ": the table is not the model\n";
        for (const Table* t : {&rows, &got}) {
            what += t == &rows ? " model:\n" : " table:\n";
            for (const auto& [k, r] : *t) {
                what += "  " + std::to_string(k);
                for (const std::string& cell : r) what += " " + cell;
                what += "\n";
            }
        }
        fault(what);
    }

    void expectCount(kv::Statement* s, unsigned want, const char* what) {
        const unsigned got = s->getUpdateCount();
        if (got != want)
            fault(std::string(what) + ": update count " + std::to_string(got) + ", the model's " +
                  std::to_string(want));
    }

    void ended(bool autoCommit) {
        if (autoCommit) committed = rows;
    }

    // A single-row execution in batch-error mode whose row the table
    // refuses: the failure is the row's, the execution succeeds with it
    // (and commits in auto-commit mode).
    void rowFailed(const kv::BatchSQLException& e, bool expected, bool autoCommit, const char* what) {
        if (!expected) fault(std::string("a batch failure was raised by a single-row ") + what + ": " + e.what());
        if (e.getFailedRowCount() != 1 || e.getRowNum(0) != 0)
            fault(std::string("a single-row ") + what + " reported other failed rows");
        ended(autoCommit);
    }
};

const std::string kInsertAll = "INSERT INTO t (k, n, s, r, d, lc, lr) VALUES (:1, :2, :3, :4, :5, :6, :7)";

// ---- single rows ------------------------------------------------------------

void insertOne(Session& m, Input& in) {
    const int key = static_cast<int>(in.u8() % kKeys);
    const unsigned flags = in.u8();
    const bool reuse = flags & 1, autoCommit = flags & 2, batchErrors = flags & 4;
    std::array<Value, kCols> values;
    for (unsigned i = 0; i < kCols; ++i) values[i] = valueFor(in, static_cast<Col>(i));
    bool refused = m.rows.count(key) != 0;
    Row row;
    for (unsigned i = 0; i < kCols; ++i) {
        refused |= tooLong(values[i]);
        row[i] = values[i].cell;
    }
    kv::Statement* s = m.statement(kInsertAll, reuse);
    s->setAutoCommit(autoCommit);
    s->setBatchErrorMode(batchErrors);
    const bool wrongKind = m.numberKindRefused(kInsertAll, values[N]);
    refused |= wrongKind;
    try {
        s->setInt(1, key);
        for (unsigned i = 0; i < kCols; ++i) set(s, i + 2, values[i]);
        const unsigned count = s->executeUpdate();
        if (refused) fault("an insert the table refuses was taken");
        if (count != 1) fault("an insert counted " + std::to_string(count));
        m.expectCount(s, 1, "insert");
        m.rows[key] = row;
        m.ended(autoCommit);
    } catch (const kv::BatchSQLException& e) {
        m.rowFailed(e, batchErrors && refused && !wrongKind, autoCommit, "insert");
    } catch (const kv::SQLException& e) {
        if (!refused || (batchErrors && !wrongKind)) fault(std::string("an insert was refused: ") + e.what());
    }
}

// UPDATE of one column over a range of keys; a too long value is refused
// only when some row matches.
void updateRange(Session& m, Input& in) {
    const Col c = static_cast<Col>(in.u8() % kCols);
    const int lo = static_cast<int>(in.u8() % kKeys), hi = lo + static_cast<int>(in.u8() % 4);
    const unsigned flags = in.u8();
    const bool reuse = flags & 1, autoCommit = flags & 2, batchErrors = flags & 4;
    const Value v = valueFor(in, c);
    unsigned matched = 0;
    for (const auto& [k, r] : m.rows) matched += k >= lo && k <= hi;
    const std::string sql = std::string("UPDATE t SET ") + kNames[c] + " = :1 WHERE k BETWEEN :2 AND :3";
    kv::Statement* s = m.statement(sql, reuse);
    s->setAutoCommit(autoCommit);
    s->setBatchErrorMode(batchErrors);
    const bool wrongKind = c == N && m.numberKindRefused(sql, v);
    const bool refused = (matched && tooLong(v)) || wrongKind;
    try {
        set(s, 1, v);
        s->setInt(2, lo);
        s->setInt(3, hi);
        const unsigned count = s->executeUpdate();
        if (refused) fault("an update the table refuses was taken");
        if (count != matched) fault("an update counted " + std::to_string(count));
        for (auto& [k, r] : m.rows)
            if (k >= lo && k <= hi) r[c] = v.cell;
        m.ended(autoCommit);
    } catch (const kv::BatchSQLException& e) {
        m.rowFailed(e, batchErrors && refused && !wrongKind, autoCommit, "update");
    } catch (const kv::SQLException& e) {
        if (!refused || (batchErrors && !wrongKind)) fault(std::string("an update was refused: ") + e.what());
    }
}

void deleteRange(Session& m, Input& in) {
    const int lo = static_cast<int>(in.u8() % kKeys), hi = lo + static_cast<int>(in.u8() % 4);
    const bool reuse = in.bit(), autoCommit = in.bit();
    kv::Statement* s = m.statement("DELETE FROM t WHERE k BETWEEN :1 AND :2", reuse);
    s->setAutoCommit(autoCommit);
    unsigned matched = 0;
    for (auto it = m.rows.begin(); it != m.rows.end();) {
        if (it->first >= lo && it->first <= hi) {
            it = m.rows.erase(it);
            ++matched;
        } else {
            ++it;
        }
    }
    try {
        s->setInt(1, lo);
        s->setInt(2, hi);
        const unsigned count = s->executeUpdate();
        if (count != matched) fault("a delete counted " + std::to_string(count));
        m.ended(autoCommit);
    } catch (const kv::SQLException& e) {
        fault(std::string("a delete was refused: ") + e.what());
    }
}

// ---- arrays through the library's buffers -------------------------------------

// The rows of an array execution applied in order to a copy of the model:
// a row the table refuses is left out and recorded.
struct Applied {
    Table rows;
    std::vector<unsigned> failed;
    std::vector<std::uint64_t> counts;
    unsigned total = 0;
};

// Array INSERT (all columns) or UPDATE (s and n by key) of up to six rows.
void arrayDml(Session& m, Input& in, bool update) {
    const unsigned rows = 1 + in.u8() % 6;
    const unsigned flags = in.u8();
    const bool batchErrors = flags & 1, rowCounts = flags & 2, whole = flags & 4, oneMore = (flags & 0x38) == 0x38;
    const unsigned runRows = whole ? rows : oneMore ? rows + 1 : in.u8() % (rows + 1);
    // The client runs a statement that is not a query given 0 rows once.
    const unsigned applied = runRows ? runRows : 1;
    // The maximum sizes of the text and byte positions: some values exceed
    // them, and their setters are refused.
    unsigned maxSize[kCols] = {};
    for (Col c : {S, R, LC, LR}) maxSize[c] = 1 + in.u8() % 16;
    // One setter kind per position and array: a position keeps its kind.
    unsigned kindOf[kCols];
    for (unsigned i = 0; i < kCols; ++i) kindOf[i] = in.u8() % 3;
    const std::vector<Col> cols = update ? std::vector<Col>{S, N} : std::vector<Col>{N, S, R, D, LC, LR};
    const std::string sql = update ? "UPDATE t SET s = :1, n = :2 WHERE k = :3" : kInsertAll;
    const unsigned keyPosition = update ? 3 : 1;

    kv::Statement* s = m.statement(sql, false);
    m.fresh[sql] = false;
    s->setAutoCommit(false);
    s->setBatchErrorMode(batchErrors);
    s->setRowCountsOption(rowCounts);
    s->setMaxIterations(rows);
    for (unsigned p = 0; p < cols.size(); ++p)
        if (maxSize[cols[p]]) s->setMaxParamSize(update ? p + 1 : p + 2, maxSize[cols[p]]);

    Applied a{m.rows, {}, {}, 0};
    for (unsigned row = 0; row < rows; ++row) {
        const int key = static_cast<int>(in.u8() % kKeys);
        s->setInt(keyPosition, key);
        Row cells = nullRow();
        bool refused = false;
        for (unsigned p = 0; p < cols.size(); ++p) {
            const Col c = cols[p];
            const unsigned position = update ? p + 1 : p + 2;
            Value v = valueFor(in, c, static_cast<int>(kindOf[c]));
            // With one row a text or raw position is bound anew to fit.
            const bool overSlot = rows > 1 && !v.null && maxSize[c] && v.data.size() > maxSize[c];
            try {
                set(s, position, v);
                if (overSlot) fault("a value longer than its position's maximum size was taken");
            } catch (const kv::SQLException& e) {
                if (!overSlot) fault(std::string("an array setter was refused: ") + e.what());
                // The row's position is set again, to a null.
                s->setNull(position, typeOf(c));
                v.null = true;
                v.cell = "NULL";
            }
            refused |= tooLong(v);
            cells[c] = v.cell;
        }
        if (row < applied && row < rows) {
            if (update) {
                auto it = a.rows.find(key);
                if (it != a.rows.end() && refused) {
                    a.failed.push_back(row);
                    a.counts.push_back(0);
                } else if (it != a.rows.end()) {
                    it->second[S] = cells[S];
                    it->second[N] = cells[N];
                    a.counts.push_back(1);
                    ++a.total;
                } else {
                    a.counts.push_back(0);
                }
            } else if (refused || a.rows.count(key)) {
                a.failed.push_back(row);
                a.counts.push_back(0);
            } else {
                a.rows[key] = cells;
                a.counts.push_back(1);
                ++a.total;
            }
        }
        if (row + 1 < rows) s->addIteration();
    }
    // More rows than the library's buffers hold are refused before the
    // execution; without batch-error mode one failed row fails them all.
    const bool refusedAll = runRows > rows || (!a.failed.empty() && !batchErrors);
    try {
        if (whole) s->execute();
        else s->executeArrayUpdate(runRows);
        if (refusedAll) fault("an array execution that fails was taken");
        if (!a.failed.empty()) fault("an array execution with failed rows raised nothing");
        m.expectCount(s, a.total, "array");
        if (rowCounts && s->getDMLRowCounts() != a.counts) fault("the per-row counts are not the model's");
        m.rows = a.rows;
    } catch (const kv::BatchSQLException& e) {
        if (!batchErrors || a.failed.empty()) fault(std::string("a batch failure was raised: ") + e.what());
        if (e.getFailedRowCount() != a.failed.size())
            fault("the batch reported " + std::to_string(e.getFailedRowCount()) + " failed rows, the model " +
                  std::to_string(a.failed.size()));
        for (unsigned i = 0; i < a.failed.size(); ++i)
            if (e.getRowNum(i) != a.failed[i]) fault("the batch reported another failed row");
        m.expectCount(s, a.total, "array with failed rows");
        m.rows = a.rows;
    } catch (const kv::SQLException& e) {
        if (!refusedAll) fault(std::string("an array execution was refused: ") + e.what());
    }
}

// ---- arrays through the application's buffers ----------------------------------

// An array INSERT of k, s, r, n and d from buffers of the application's: s
// as characters and r as bytes in elements of a chosen size, with lengths
// of two or four bytes, indicators (or none), and return codes; n as
// integers, d as date records.
void userBuffers(Session& m, Input& in) {
    const unsigned rows = 1 + in.u8() % 6;
    const unsigned flags = in.u8();
    const bool shortLengths = flags & 1, indicators = flags & 2, setIterations = flags & 4;
    const unsigned runRows = (flags & 8) ? rows : in.u8() % (rows + 1);
    const unsigned applied = runRows ? runRows : 1;  // as for arrays above
    const unsigned sSize = 1 + in.u8() % 16, rSize = 1 + in.u8() % 16;

    std::vector<int> keys(rows), numbers(rows);
    std::vector<NUVDate> dates(rows);
    std::vector<unsigned int> dateLengths(rows, sizeof(NUVDate));
    std::vector<short> dInd(rows, 0);
    std::vector<char> texts(rows * sSize), raws(rows * rSize);
    std::vector<unsigned int> keyLengths(rows, 4), numberLengths(rows, 4), sLengths(rows), rLengths(rows);
    std::vector<unsigned short> sShort(rows), rShort(rows);
    std::vector<short> sInd(rows, 0), rInd(rows, 0), nInd(rows, 0);
    std::vector<unsigned short> rcs(4 * rows, 0);

    Table after = m.rows;
    bool refused = false;
    unsigned total = 0;
    for (unsigned row = 0; row < rows; ++row) {
        keys[row] = static_cast<int>(in.u8() % kKeys);
        numbers[row] = static_cast<int>(in.u16()) - 32768;
        const unsigned sl = in.u8() % (sSize + 1), rl = in.u8() % (rSize + 1);
        const std::string sv = text(in, sl), rv = bytes(in, rl);
        std::memcpy(texts.data() + row * sSize, sv.data(), sl);
        std::memcpy(raws.data() + row * rSize, rv.data(), rl);
        sLengths[row] = sShort[row] = static_cast<unsigned short>(sl);
        rLengths[row] = rShort[row] = static_cast<unsigned short>(rl);
        const unsigned nulls = indicators ? in.u8() : 0;
        if (nulls & 1) sInd[row] = -1;
        if (nulls & 2) rInd[row] = -1;
        if (nulls & 4) nInd[row] = -1;
        if (nulls & 8) dInd[row] = -1;
        const Value d = valueFor(in, D, 0);
        dates[row] = NUVDate{static_cast<sb2>(d.ymd[0]), static_cast<ub1>(d.ymd[1]), static_cast<ub1>(d.ymd[2]),
                             static_cast<ub1>(d.ymd[3]), static_cast<ub1>(d.ymd[4]), static_cast<ub1>(d.ymd[5]), 0};
        if (row >= applied) continue;
        Row cells = nullRow();
        cells[N] = nInd[row] ? "NULL" : quoteText(std::to_string(numbers[row]));
        cells[S] = sInd[row] ? "NULL" : quoteText(sv);
        cells[R] = rInd[row] ? "NULL" : quoteBytes(rv);
        cells[D] = dInd[row] ? "NULL" : d.cell;
        if (after.count(keys[row]) || (!sInd[row] && sl > kVarcharMax) || (!rInd[row] && rl > kRawMax))
            refused = true;
        after[keys[row]] = cells;
        ++total;
    }

    const std::string sql = "INSERT INTO t (k, s, r, n, d) VALUES (:1, :2, :3, :4, :5)";
    kv::Statement* s = m.statement(sql, false);
    m.fresh[sql] = false;
    s->setAutoCommit(false);
    s->setBatchErrorMode(false);
    try {
        if (setIterations) s->setMaxIterations(rows);
        s->setDataBuffer(1, keys.data(), kv::TYPE_INT, sizeof(int), keyLengths.data());
        if (shortLengths) {
            s->setDataBuffer(2, texts.data(), static_cast<kv::Type>(1), static_cast<int>(sSize), sShort.data(),
                             indicators ? sInd.data() : nullptr, rcs.data());
            s->setDataBuffer(3, raws.data(), static_cast<kv::Type>(23), static_cast<int>(rSize), rShort.data(),
                             indicators ? rInd.data() : nullptr, rcs.data() + rows);
        } else {
            s->setDataBuffer(2, texts.data(), static_cast<kv::Type>(1), static_cast<int>(sSize), sLengths.data(),
                             indicators ? sInd.data() : nullptr, rcs.data());
            s->setDataBuffer(3, raws.data(), static_cast<kv::Type>(23), static_cast<int>(rSize), rLengths.data(),
                             indicators ? rInd.data() : nullptr, rcs.data() + rows);
        }
        s->setDataBuffer(4, numbers.data(), kv::TYPE_INT, sizeof(int), numberLengths.data(),
                         indicators ? nInd.data() : nullptr, rcs.data() + 2 * rows);
        s->setDataBuffer(5, dates.data(), static_cast<kv::Type>(NUV_DTY_ODT), sizeof(NUVDate), dateLengths.data(),
                         indicators ? dInd.data() : nullptr, rcs.data() + 3 * rows);
        s->executeArrayUpdate(runRows);
        if (refused) fault("an array of the application's buffers that fails was taken");
        m.expectCount(s, total, "array of the application's buffers");
        m.rows = after;
    } catch (const kv::SQLException& e) {
        if (!refused) fault(std::string("an array of the application's buffers was refused: ") + e.what());
    }
    // The statement must not read these buffers again: it is prepared anew
    // at its next use.
}

// PL/SQL-style arrays of one value: the client supports none, so the
// execution is refused and nothing may change.
void valueArray(Session& m, Input& in) {
    const unsigned rows = 1 + in.u8() % 4;
    std::vector<int> keys(rows);
    std::vector<unsigned int> lengths(rows, 4);
    for (unsigned row = 0; row < rows; ++row) keys[row] = static_cast<int>(in.u8() % kKeys);
    unsigned int current = rows;
    const std::string sql = "INSERT INTO t (k) VALUES (:1)";
    kv::Statement* s = m.statement(sql, false);
    m.fresh[sql] = false;
    s->setAutoCommit(false);
    try {
        s->setDataBufferArray(1, keys.data(), kv::TYPE_INT, rows, &current, sizeof(int), lengths.data());
        s->executeUpdate();
        fault("an array of one value was taken");
    } catch (const kv::SQLException&) {
    }
}

// ---- streams ----------------------------------------------------------------

// One value of s, r, lc or lr written through a parameter stream in pieces,
// by an INSERT of a new row or an UPDATE of a range; now and then the
// stream is left before its last piece, which must change nothing.
void streamed(Session& m, Input& in) {
    static const Col kStreamCols[] = {S, R, LC, LR};
    const Col c = kStreamCols[in.u8() % 4];
    const unsigned flags = in.u8();
    const bool update = flags & 1, abandon = (flags & 6) == 6, reuse = flags & 8, sizeIsTotal = flags & 16;
    const unsigned total = limitOf(c) ? in.u8() % (limitOf(c) + 4) : in.u16() % 1500;
    const std::string value = isText(c) ? text(in, total) : bytes(in, total);
    const int lo = static_cast<int>(in.u8() % kKeys), hi = update ? lo + static_cast<int>(in.u8() % 4) : lo;
    const unsigned size = sizeIsTotal ? total : in.u16() % 2000;
    const std::string cell = isText(c) ? quoteText(value) : quoteBytes(value);
    const bool over = limitOf(c) && total > limitOf(c);

    unsigned matched = 0;
    for (const auto& [k, r] : m.rows) matched += k >= lo && k <= hi;
    const bool refused = update ? (matched && over) : (matched || over);

    const std::string sql = update ? std::string("UPDATE t SET ") + kNames[c] + " = :1 WHERE k BETWEEN :2 AND :3"
                                   : std::string("INSERT INTO t (") + kNames[c] + ", k) VALUES (:1, :2)";
    kv::Statement* s = m.statement(sql, reuse);
    s->setAutoCommit(false);
    s->setBatchErrorMode(false);
    const unsigned position = 1;
    kv::Stream* stream = nullptr;
    bool finished = false;
    try {
        s->setInt(2, lo);
        if (update) s->setInt(3, hi);
        if (isText(c)) s->setCharacterStreamMode(position, size);
        else s->setBinaryStreamMode(position, size);
        if (s->execute() != kv::Statement::INPUT_PIECE_NEEDED) fault("a stream execution asked for no piece");
        stream = s->getStream(position);
        if (stream->status() != kv::Stream::WRITE_READY) fault("a stream waiting for a piece is not ready");
        size_t at = 0;
        for (;;) {
            const unsigned piece = in.u8() * 4 + in.u8() % 4;
            if (at + piece >= value.size() || !in.more()) break;
            if (abandon && in.u8() % 4 == 0) break;
            stream->writeBuffer(const_cast<char*>(value.data() + at), piece);
            at += piece;
            if (s->status() != kv::Statement::INPUT_PIECE_NEEDED) fault("a piece ended the execution");
        }
        if (!abandon) {
            stream->writeLastBuffer(const_cast<char*>(value.data() + at), static_cast<unsigned>(value.size() - at));
            finished = true;
            if (s->status() != kv::Statement::UPDATE_COUNT_READY) fault("the last piece left the execution waiting");
            if (refused) fault("a streamed value the table refuses was taken");
            m.expectCount(s, update ? matched : 1, "stream");
            if (update) {
                for (auto& [k, r] : m.rows)
                    if (k >= lo && k <= hi) r[c] = cell;
            } else {
                Row row = nullRow();
                row[c] = cell;
                m.rows[lo] = row;
            }
        }
    } catch (const kv::SQLException& e) {
        if (!refused) fault(std::string("a streamed value was refused: ") + e.what());
        finished = true;
    }
    s->closeStream(stream);
    // A statement left waiting for a piece, or failed in one, is prepared
    // anew at its next use.
    if (!finished || abandon) m.fresh[sql] = false;
}

// An array INSERT of keys with a value of lc or lr per row through one
// parameter stream: the execution asks for each row's pieces in turn.  One
// failed row (a key already there) fails them all.
void streamedArray(Session& m, Input& in) {
    const Col c = in.bit() ? LC : LR;
    const unsigned rows = 1 + in.u8() % 4;
    const std::string sql = std::string("INSERT INTO t (") + kNames[c] + ", k) VALUES (:1, :2)";
    kv::Statement* s = m.statement(sql, false);
    m.fresh[sql] = false;
    s->setAutoCommit(false);
    s->setBatchErrorMode(false);
    std::vector<int> keys(rows);
    std::vector<std::string> values(rows);
    Table after = m.rows;
    bool refused = false;
    for (unsigned row = 0; row < rows; ++row) {
        keys[row] = static_cast<int>(in.u8() % kKeys);
        const unsigned length = in.u16() % 600;
        values[row] = isText(c) ? text(in, length) : bytes(in, length);
        refused |= after.count(keys[row]) != 0;
        Row cells = nullRow();
        cells[c] = isText(c) ? quoteText(values[row]) : quoteBytes(values[row]);
        after[keys[row]] = cells;
    }
    kv::Stream* stream = nullptr;
    try {
        s->setMaxIterations(rows);
        if (isText(c)) s->setCharacterStreamMode(1, 600);
        else s->setBinaryStreamMode(1, 600);
        for (unsigned row = 0; row < rows; ++row) {
            s->setInt(2, keys[row]);
            if (row + 1 < rows) s->addIteration();
        }
        kv::Statement::Status status = s->execute();
        stream = s->getStream(1);
        for (unsigned row = 0; row < rows; ++row) {
            if (status != kv::Statement::INPUT_PIECE_NEEDED) fault("a stream array asked for fewer rows' pieces");
            if (s->getCurrentStreamIteration() != row) fault("a stream array asked for another row's pieces");
            const std::string& v = values[row];
            size_t at = 0;
            for (unsigned piece = 1 + in.u8() * 3; at + piece < v.size(); at += piece) {
                stream->writeBuffer(const_cast<char*>(v.data() + at), piece);
                if (s->status() != kv::Statement::INPUT_PIECE_NEEDED) fault("a piece ended a stream array");
            }
            stream->writeLastBuffer(const_cast<char*>(v.data() + at), static_cast<unsigned>(v.size() - at));
            status = s->status();
        }
        if (status != kv::Statement::UPDATE_COUNT_READY) fault("a stream array still waits after its last row");
        if (refused) fault("a stream array the table refuses was taken");
        m.expectCount(s, rows, "stream array");
        m.rows = after;
    } catch (const kv::SQLException& e) {
        if (!refused) fault(std::string("a stream array was refused: ") + e.what());
    }
    s->closeStream(stream);
}

// ---- the input ---------------------------------------------------------------

void run(Session& m, Input& in) {
    for (g_op = 0; in.more() && g_op < 48; ++g_op) {
        const unsigned op = in.u8() % 13;
        const char* name = "";
        switch (op) {
        case 0:
        case 1: insertOne(m, in); name = "insert"; break;
        case 2: updateRange(m, in); name = "update"; break;
        case 3: deleteRange(m, in); name = "delete"; break;
        case 4: arrayDml(m, in, false); name = "array insert"; break;
        case 5: arrayDml(m, in, true); name = "array update"; break;
        case 6: userBuffers(m, in); name = "application's buffers"; break;
        case 7: valueArray(m, in); name = "array of one value"; break;
        case 8:
        case 9: streamed(m, in); name = "stream"; break;
        case 10:
            m.c->commit();
            m.committed = m.rows;
            name = "commit";
            break;
        case 12: streamedArray(m, in); name = "stream array"; break;
        case 11:
            m.c->rollback();
            m.rows = m.committed;
            name = "rollback";
            break;
        }
        m.check(name);
    }
    m.c->rollback();
    m.rows = m.committed;
    m.check("the last rollback");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    g_env = keptDatabase(kv::Environment::DEFAULT, "memory:fuzzstmt", makeTable);
    Ledger before;
    kv::Connection* c = g_env->createConnection("", "", "memory:fuzzstmt");
    Session m{c, {}, {}, {}, {}};
    Input in{data, size};
    try {
        m.check("the start");
        run(m, in);
        m.release();
        exec(c, "DELETE FROM t");
        c->commit();
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "unexpected failure: %s (operation %zu)\n", e.what(), g_op);
        std::abort();
    }
    g_env->terminateConnection(c);
    before.check();
    return 0;
}
