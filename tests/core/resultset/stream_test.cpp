// Long values moved piece by piece: a parameter written through a statement
// stream and a column read through a result-set stream, for text and raw
// values of several megabytes.
#include "rs_fixture.h"
#include "support/client_fixture.h"

#include <vector>

namespace kvtest {
namespace {

using RS = kv::ResultSet;

std::string bigText(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

std::string bigRaw(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return s;
}

class StreamTest : public ResultSetTest {
protected:
    // Inserts value (id k) through a stream of the given mode, piece by piece.
    void writeStreamed(int k, const std::string& value, bool binary, std::size_t piece) {
        kv::Statement* s = conn_->createStatement("INSERT INTO big VALUES (:1, :2)");
        s->setInt(1, k);
        if (binary) s->setBinaryStreamMode(2, static_cast<unsigned>(value.size()));
        else s->setCharacterStreamMode(2, static_cast<unsigned>(value.size()));
        kv::Statement::Status st = s->execute();
        ASSERT_EQ(st, kv::Statement::INPUT_PIECE_NEEDED);
        kv::Stream* stream = s->getStream(2);
        EXPECT_EQ(stream->status(), kv::Stream::WRITE_READY);
        // A read on a stream that waits for input moves nothing.
        char probe[4];
        EXPECT_EQ(stream->readBuffer(probe, sizeof probe), -1);
        std::size_t off = 0;
        while (value.size() - off > piece) {
            stream->writeBuffer(const_cast<char*>(value.data() + off), static_cast<unsigned>(piece));
            off += piece;
            ASSERT_EQ(s->status(), kv::Statement::INPUT_PIECE_NEEDED);
        }
        stream->writeLastBuffer(const_cast<char*>(value.data() + off),
                                static_cast<unsigned>(value.size() - off));
        EXPECT_EQ(s->status(), kv::Statement::UPDATE_COUNT_READY);
        EXPECT_EQ(stream->status(), kv::Stream::INACTIVE);
        s->closeStream(stream);
        s->closeStream(nullptr);
        conn_->terminateStatement(s);
    }

    // Reads column 2 of row k through a column stream in pieces of piece bytes.
    std::string readStreamed(int k, bool binary, std::size_t piece, unsigned prefetch = 1) {
        kv::Statement* s = conn_->createStatement("SELECT id, v FROM big WHERE id = :1");
        s->setInt(1, k);
        s->setPrefetchRowCount(prefetch);
        RS* rs = s->executeQuery();
        if (binary) rs->setBinaryStreamMode(2, 0);
        else rs->setCharacterStreamMode(2, 0);
        std::string out;
        RS::Status st = rs->next();
        EXPECT_EQ(st, RS::COLUMN_PIECE_READY);
        kv::Stream* stream = rs->getStream(2);
        EXPECT_EQ(stream->status(), kv::Stream::READ_READY);
        EXPECT_EQ(rs->getCurrentStreamColumn(), 2u);
        EXPECT_EQ(errorOf([&] { stream->writeBuffer(nullptr, 0); }), 32140);
        std::vector<char> buf(piece);
        for (;;) {
            int n = stream->readBuffer(buf.data(), static_cast<unsigned>(buf.size()));
            if (n < 0) break;
            out.append(buf.data(), static_cast<std::size_t>(n));
            if (rs->status() != RS::COLUMN_PIECE_READY) break;
        }
        EXPECT_EQ(rs->status(), RS::ROW_READY);
        EXPECT_EQ(stream->status(), kv::Stream::INACTIVE);
        EXPECT_EQ(stream->readBuffer(buf.data(), 8), -1);
        EXPECT_EQ(rs->getInt(1), k);
        EXPECT_FALSE(rs->isNull(2));
        rs->closeStream(stream);
        EXPECT_EQ(rs->next(), RS::NO_MORE_ROWS);
        s->closeResultSet(rs);
        conn_->terminateStatement(s);
        return out;
    }
};

TEST_F(StreamTest, MegabyteTextThroughParameterAndColumnStreams) {
    run("CREATE TABLE big(id INTEGER, v LONG)");
    const std::string text = bigText(3u << 20);
    writeStreamed(1, text, false, 65536);
    std::string back = readStreamed(1, false, 100000);
    ASSERT_EQ(back.size(), text.size());
    EXPECT_TRUE(back == text);
}

TEST_F(StreamTest, MegabyteRawThroughParameterAndColumnStreams) {
    run("CREATE TABLE big(id INTEGER, v LONG RAW)");
    const std::string raw = bigRaw((2u << 20) + 12345);
    writeStreamed(7, raw, true, 1u << 20);
    std::string back = readStreamed(7, true, 4096);
    ASSERT_EQ(back.size(), raw.size());
    EXPECT_TRUE(back == raw);
}

// A stream column in a batch: every row's value is read through the stream
// while the batch is stepped through, and the other columns of each row
// keep their own values.
TEST_F(StreamTest, StreamColumnInBatches) {
    run("CREATE TABLE big(id INTEGER, v LONG)");
    std::vector<std::string> values;
    for (int k = 1; k <= 5; ++k) {
        values.push_back(bigText(1000 * k + k));
        writeStreamed(k, values.back(), false, 700);
    }
    run("INSERT INTO big VALUES (6, NULL)");
    values.push_back("");
    kv::Statement* s = conn_->createStatement("SELECT id, v FROM big ORDER BY id");
    s->setPrefetchRowCount(4);
    RS* rs = s->executeQuery();
    rs->setCharacterStreamMode(2, 0);
    int k = 0;
    std::vector<char> buf(512);
    for (RS::Status st = rs->next(); st != RS::NO_MORE_ROWS; st = rs->next()) {
        ++k;
        ASSERT_LE(k, 6);
        std::string got;
        if (st == RS::COLUMN_PIECE_READY) {
            kv::Stream* stream = rs->getStream(2);
            EXPECT_EQ(rs->getCurrentStreamRow(), static_cast<unsigned>((k - 1) % 4));
            for (;;) {
                int n = stream->readBuffer(buf.data(), static_cast<unsigned>(buf.size()));
                if (n < 0) break;
                got.append(buf.data(), static_cast<std::size_t>(n));
                if (rs->status() != RS::COLUMN_PIECE_READY ||
                    rs->getCurrentStreamRow() != static_cast<unsigned>((k - 1) % 4))
                    break;
            }
            rs->closeStream(stream);
        }
        // The last row is complete although its batch ended the rows; before
        // it, the batch has gone on to the next row's piece.
        if (k == 4 || k == 6) {
            EXPECT_EQ(rs->status(), RS::ROW_READY) << "row " << k;
        } else {
            EXPECT_EQ(rs->status(), RS::COLUMN_PIECE_READY);
            EXPECT_EQ(rs->getCurrentStreamRow(), static_cast<unsigned>(k % 4));
        }
        EXPECT_EQ(rs->getInt(1), k);
        EXPECT_EQ(rs->isNull(2), k == 6) << "row " << k;
        EXPECT_EQ(got, values[static_cast<std::size_t>(k - 1)]) << "row " << k;
    }
    EXPECT_EQ(k, 6);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// Two streamed parameters: a stream whose parameter is not the pending one
// is inactive and moves nothing.
TEST_F(StreamTest, OnlyThePendingParametersStreamMoves) {
    run("CREATE TABLE two(a LONG, b LONG RAW)");
    kv::Statement* s = conn_->createStatement("INSERT INTO two VALUES (:1, :2)");
    s->setCharacterStreamMode(1, 5);
    s->setBinaryStreamMode(2, 3);
    ASSERT_EQ(s->execute(), kv::Statement::INPUT_PIECE_NEEDED);
    kv::Stream* a = s->getStream(1);
    kv::Stream* b = s->getStream(2);
    const unsigned pending = s->getCurrentStreamParam();
    kv::Stream* first = pending == 1 ? a : b;
    kv::Stream* second = pending == 1 ? b : a;
    EXPECT_EQ(first->status(), kv::Stream::WRITE_READY);
    EXPECT_EQ(second->status(), kv::Stream::INACTIVE);
    // A piece for the other parameter is refused and moves nothing, the last
    // piece as well as a next one.
    char wrong[] = "zzz";
    EXPECT_EQ(errorOf([&] { second->writeBuffer(wrong, 3); }), 32132);
    EXPECT_EQ(errorOf([&] { second->writeLastBuffer(wrong, 3); }), 32132);
    EXPECT_EQ(s->getCurrentStreamParam(), pending);
    EXPECT_EQ(first->status(), kv::Stream::WRITE_READY);
    char av[] = "hello", bv[] = "\x01\x02\x03";
    first->writeLastBuffer(pending == 1 ? av : bv, pending == 1 ? 5 : 3);
    ASSERT_EQ(s->status(), kv::Statement::INPUT_PIECE_NEEDED);
    EXPECT_EQ(second->status(), kv::Stream::WRITE_READY);
    second->writeLastBuffer(pending == 1 ? bv : av, pending == 1 ? 3 : 5);
    EXPECT_EQ(s->status(), kv::Statement::UPDATE_COUNT_READY);
    // Nothing waits for a piece any more: a write is refused.
    EXPECT_EQ(errorOf([&] { first->writeBuffer(wrong, 3); }), 32132);
    EXPECT_EQ(errorOf([&] { first->writeLastBuffer(wrong, 3); }), 32132);
    s->closeStream(a);
    s->closeStream(b);
    conn_->terminateStatement(s);
    kv::Statement* q = conn_->createStatement("SELECT a, b FROM two");
    q->executeQuery();
    RS* rs = q->getResultSet();
    rs->setMaxColumnSize(1, 10);
    rs->setMaxColumnSize(2, 10);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    EXPECT_EQ(rs->getString(1), "hello");
    EXPECT_EQ(rs->getBytes(2).length(), 3u);
    q->closeResultSet(rs);
    conn_->terminateStatement(q);
}

TEST_F(StreamTest, ColumnStreamWithoutPieceIsInactive) {
    run("CREATE TABLE big(id INTEGER, v LONG)");
    run("INSERT INTO big VALUES (1, 'x')");
    kv::Statement* s = conn_->createStatement("SELECT id, v FROM big");
    RS* rs = s->executeQuery();
    rs->setMaxColumnSize(2, 10);
    ASSERT_EQ(rs->next(), RS::ROW_READY);
    kv::Stream* stream = rs->getStream(1);
    EXPECT_EQ(stream->status(), kv::Stream::INACTIVE);
    char buf[8];
    EXPECT_EQ(stream->readBuffer(buf, sizeof buf), -1);
    rs->closeStream(stream);
    rs->closeStream(nullptr);
    EXPECT_EQ(errorOf([&] { (void)rs->getStream(3); }), 32109);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}


// Two stream columns in one row: the stream of the column whose piece is
// not pending reads nothing, and the other column's data stays with it.
TEST_F(StreamTest, OnlyThePendingColumnsStreamReads) {
    run("CREATE TABLE two(a LONG, b LONG)");
    run("INSERT INTO two VALUES ('first value', 'second value')");
    kv::Statement* s = conn_->createStatement("SELECT a, b FROM two");
    RS* rs = s->executeQuery();
    rs->setCharacterStreamMode(1, 0);
    rs->setCharacterStreamMode(2, 0);
    ASSERT_EQ(rs->next(), RS::COLUMN_PIECE_READY);
    ASSERT_EQ(rs->getCurrentStreamColumn(), 1u);
    kv::Stream* a = rs->getStream(1);
    kv::Stream* b = rs->getStream(2);
    EXPECT_EQ(b->status(), kv::Stream::INACTIVE);
    char buf[64];
    EXPECT_EQ(b->readBuffer(buf, sizeof buf), -1);
    int n = a->readBuffer(buf, sizeof buf);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "first value");
    // Column 1 may need a final empty read before column 2 is due.
    while (rs->status() == RS::COLUMN_PIECE_READY && rs->getCurrentStreamColumn() == 1)
        ASSERT_GE(a->readBuffer(buf, sizeof buf), 0);
    ASSERT_EQ(rs->status(), RS::COLUMN_PIECE_READY);
    EXPECT_EQ(a->status(), kv::Stream::INACTIVE);
    EXPECT_EQ(a->readBuffer(buf, sizeof buf), -1);
    n = b->readLastBuffer(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "second value");
    EXPECT_EQ(rs->status(), RS::ROW_READY);
    rs->closeStream(a);
    rs->closeStream(b);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

// Stream mode on a position that was bound before: the arrays of the old
// bind go back to the heap (the ledger of the fixture checks it).
TEST_F(StreamTest, StreamModeAfterAnOrdinaryBind) {
    run("CREATE TABLE big(id INTEGER, v LONG)");
    kv::Statement* s = conn_->createStatement("INSERT INTO big VALUES (:1, :2)");
    s->setInt(1, 1);
    s->setString(2, "short");
    const std::size_t before = nuvtest_live_heap_blocks();
    nuvtest_journal_clear();
    nuvtest_journal_enable(1);
    s->setCharacterStreamMode(2, 4);
    nuvtest_journal_enable(0);
    // The old indicator and return-code arrays are freed and the new ones
    // take their place: as many blocks as before.
    std::vector<std::string> freed;
    for (long i = nuvtest_journal_find("NUVPHeapFree", 0); i >= 0; i = nuvtest_journal_find("NUVPHeapFree", i + 1))
        freed.push_back(reinterpret_cast<const char*>(journalArgs(i)[2]));
    EXPECT_EQ(freed, (std::vector<std::string>{"freeBindBuffers: free bindVar->ind",
                                               "freeBindBuffers: free bindVar->rc"}));
    EXPECT_EQ(nuvtest_live_heap_blocks(), before);
    ASSERT_EQ(s->execute(), kv::Statement::INPUT_PIECE_NEEDED);
    kv::Stream* stream = s->getStream(2);
    char v[] = "long";
    stream->writeLastBuffer(v, 4);
    EXPECT_EQ(s->status(), kv::Statement::UPDATE_COUNT_READY);
    s->closeStream(stream);
    conn_->terminateStatement(s);
    EXPECT_EQ(readStreamed(1, false, 16), "long");
}


// A setter after stream mode binds the position again: the execution takes
// the setter's value and asks for no piece.
TEST_F(StreamTest, SetterAfterStreamModeBindsAgain) {
    run("CREATE TABLE big(id INTEGER, v LONG)");
    kv::Statement* s = conn_->createStatement("INSERT INTO big VALUES (:1, :2)");
    s->setInt(1, 3);
    s->setString(2, "first");
    s->setCharacterStreamMode(2, 10);
    s->setString(2, "plain");
    s->setCharacterStreamMode(1, 10);
    s->setInt(1, 3);
    EXPECT_EQ(s->execute(), kv::Statement::UPDATE_COUNT_READY);
    conn_->terminateStatement(s);
    EXPECT_EQ(readStreamed(3, false, 16), "plain");
}

}  // namespace
}  // namespace kvtest
