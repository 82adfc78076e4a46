// Blob and Clob values on rows and as temporaries: reading and writing at
// offsets, locks, transactions, freeing, errors of bad input.
#include "lob_fixture.h"

#include <nuv/nuvtest.h>

#include <functional>
#include <vector>

namespace kvtest {
namespace {

using Lob = LobTest;

// Offsets count from 1 throughout. Fetching with the second argument true runs SELECT ... FOR
// UPDATE, which is what makes the value writable in this transaction.
TEST_F(Lob, RowBlobIsWrittenAtOffsetsThroughForUpdateAndReadBack) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    ASSERT_FALSE(b.isNull());
    EXPECT_TRUE(b.isInitialized());
    EXPECT_EQ(b.length(), 0u);
    std::string hello = "hello world";
    EXPECT_EQ(b.write(11, bytes(hello), 11, 1), 11u);
    std::string xy = "XY";
    b.write(2, bytes(xy), 2, 7);      // overwrite inside
    b.write(2, bytes(xy), 2, 15);     // past the end: zero bytes pad
    EXPECT_EQ(b.length(), 16u);
    // Offset 7 is the w, so the first overwrite gives hello XYrld, still 11 bytes. The write at 15
    // leaves bytes 12 to 14 as zeros and ends at byte 16. The length 16 has to be given, since a
    // string made from the bare literal would stop at its first zero byte.
    EXPECT_EQ(contentOf(b), std::string("hello XYrld\0\0\0XY", 16));
    std::string part(4, '\0');
    EXPECT_EQ(b.read(4, bytes(part), 4, 3), 4u);
    EXPECT_EQ(part, "llo ");
    b.trim(5);
    EXPECT_EQ(contentOf(b), "hello");
    // The second fetch comes after the commit, so it checks stored content and not only what this
    // locator wrote.
    conn_->commit();
    // Another fetch of the row sees the committed content.
    EXPECT_EQ(contentOf(blobOf(1, false)), "hello");
    EXPECT_GT(b.getChunkSize(), 0u);
}

// The count runs over the chunks of every LOB in the database. It can be compared with plain
// numbers because the row's empty CLOB contributes none.
TEST_F(Lob, ContentCrossesChunksAndOnlyTheChunksConcernedChange) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    const unsigned chunk = b.getChunkSize();
    std::string big(chunk * 3 + 123, '\0');
    // The i / 251 term keeps the bytes from repeating every 256, so that a chunk stored or read in
    // the wrong place cannot compare equal by accident.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    b.write(static_cast<unsigned>(big.size()), bytes(big), static_cast<unsigned>(big.size()), 1);
    std::string across(10, 'z');
    // Starting at byte chunk - 4, five bytes fall into the first chunk and five into the second.
    b.write(10, bytes(across), 10, chunk - 4);  // over a chunk boundary
    // The string counts from 0 and the LOB from 1, hence chunk - 5 here for the offset chunk - 4
    // above.
    big.replace(chunk - 5, 10, across);
    EXPECT_EQ(contentOf(b), big);
    EXPECT_EQ(scalar("SELECT count(*) FROM nuv_lob_chunk"), 4);
    b.trim(chunk + 1);
    // chunk + 1 bytes need one full chunk and a second one for the single last byte; the other two
    // must be freed by the trim itself.
    EXPECT_EQ(scalar("SELECT count(*) FROM nuv_lob_chunk"), 2);
    EXPECT_EQ(contentOf(b), big.substr(0, chunk + 1));
}

// Each way of changing the LOB is tried through an unlocked locator: a write, a trim and opening
// it for writing. All three give the same error, and the final read proves that none took effect
// before it was refused.
TEST_F(Lob, LobFetchedWithoutLockIsReadOnlyAndStaysUnchanged) {
    makeTable();
    {
        kv::Blob w = blobOf(1, true);
        std::string v = "abc";
        w.write(3, bytes(v), 3, 1);
    }
    // Ends the transaction of the locked fetch, so that the next fetch without FOR UPDATE starts
    // without a lock of its own.
    conn_->commit();
    kv::Blob r = blobOf(1, false);
    std::string v = "zzz";
    EXPECT_EQ(errorOf([&] { r.write(3, bytes(v), 3, 1); }), NUV_ERR_LOB_READ_ONLY);
    EXPECT_EQ(errorOf([&] { r.trim(0); }), NUV_ERR_LOB_READ_ONLY);
    EXPECT_EQ(errorOf([&] { r.open(kv::LOB_READWRITE); }), NUV_ERR_LOB_READ_ONLY);
    EXPECT_EQ(contentOf(r), "abc");
}

// The first transaction commits a value; the second both overwrites part of it and lengthens it,
// so the rollback has to restore the bytes as well as the length.
TEST_F(Lob, RollbackUndoesTheWritesOfTheTransaction) {
    makeTable();
    {
        kv::Blob b = blobOf(1, true);
        std::string v = "kept";
        b.write(4, bytes(v), 4, 1);
    }
    conn_->commit();
    {
        kv::Blob b = blobOf(1, true);
        std::string v = "gone for good";
        // 13 bytes from offset 3 end at byte 15, replacing the last two bytes of kept and adding
        // eleven.
        b.write(13, bytes(v), 13, 3);
        EXPECT_EQ(b.length(), 15u);
    }
    conn_->rollback();
    EXPECT_EQ(contentOf(blobOf(1, false)), "kept");
}

// Chunks are counted right after each statement, with no commit in between, so they have to be
// freed by the statement that drops the LOB.
TEST_F(Lob, DeleteAndUpdateFreeTheChunksOfTheLobsTheyReplace) {
    makeTable(2);
    for (int id : {1, 2}) {
        kv::Blob b = blobOf(id, true);
        // Both rows get the same number of bytes, which is what allows the total to be halved
        // below.
        std::string v(40000, static_cast<char>('a' + id));
        b.write(40000, bytes(v), 40000, 1);
    }
    conn_->commit();
    // Derived from the total so that the test does not depend on the chunk size. The assertion
    // that follows keeps a count of zero from making the later comparisons pass without meaning.
    const long long perLob = scalar("SELECT count(*) FROM nuv_lob_chunk") / 2;
    ASSERT_GT(perLob, 0);
    run("DELETE FROM t WHERE id = 1");
    EXPECT_EQ(scalar("SELECT count(*) FROM nuv_lob_chunk"), perLob);
    // The new empty BLOB has a header but no chunks, so the count falls to zero although row 2
    // still holds a value.
    run("UPDATE t SET b = EMPTY_BLOB() WHERE id = 2");
    EXPECT_EQ(scalar("SELECT count(*) FROM nuv_lob_chunk"), 0);
    // Two LOB headers left: the CLOB and the new empty BLOB of row 2.
    EXPECT_EQ(scalar("SELECT count(*) FROM nuv_lob"), 2);
    run("DROP TABLE t");
    EXPECT_EQ(scalar("SELECT count(*) FROM nuv_lob"), 0);
}

// Two ways of storing an existing value are covered, a subquery and a bound parameter. In both,
// one side is changed afterwards to show that the other does not share its content.
TEST_F(Lob, StoringAnotherRowsLobOrATemporaryCopiesIt) {
    makeTable(2);
    {
        kv::Blob b = blobOf(1, true);
        std::string v = "source";
        b.write(6, bytes(v), 6, 1);
    }
    // Runs before any commit, so the copy has to take the content written earlier in the same
    // transaction.
    run("UPDATE t SET b = (SELECT b FROM t WHERE id = 1) WHERE id = 2");
    {
        // Changing the first byte of row 2 would also turn row 1 into Source if the two rows
        // shared one LOB.
        kv::Blob two = blobOf(2, true);
        std::string v = "S";
        two.write(1, bytes(v), 1, 1);
    }
    EXPECT_EQ(contentOf(blobOf(1, false)), "source");
    EXPECT_EQ(contentOf(blobOf(2, false)), "Source");
    // A bound temporary.
    kv::Blob temp(conn_);
    temp.setEmpty();
    std::string v = "temporary";
    temp.write(9, bytes(v), 9, 1);
    kv::Statement* s = conn_->createStatement("INSERT INTO t (id, b) VALUES (3, :1)");
    s->setBlob(1, temp);
    s->executeUpdate();
    conn_->terminateStatement(s);
    // Emptying the temporary after the insert must leave row 3 with the nine bytes it was given.
    temp.trim(0);
    EXPECT_EQ(contentOf(blobOf(3, false)), "temporary");
    EXPECT_FALSE(blobOf(3, false) == blobOf(1, false));
    // Two separate fetches of one row compare equal, even though only one of them asked for the
    // lock.
    EXPECT_TRUE(blobOf(1, false) == blobOf(1, true));
}

TEST_F(Lob, OperationsOnANullValueRefuse) {
    kv::Blob b;
    kv::Clob c;
    unsigned char buf[4];
    // Each entry pairs a label with a call, so that one loop checks them all and a failure names
    // the operation.
    std::vector<std::pair<const char*, std::function<void()>>> blobOps = {
        {"read", [&] { b.read(1, buf, 4, 1); }},      {"write", [&] { b.write(1, buf, 4, 1); }},
        {"length", [&] { b.length(); }},              {"trim", [&] { b.trim(0); }},
        {"open", [&] { b.open(); }},                  {"isOpen", [&] { b.isOpen(); }},
        {"isInitialized", [&] { b.isInitialized(); }}, {"getStream", [&] { b.getStream(); }},
        {"getContentType", [&] { b.getContentType(); }},
        {"getOptions", [&] { b.getOptions(kv::LOB_OPT_COMPRESS); }},
        {"regions", [&] { std::vector<kv::LobRegion<kv::Blob>> r; b.getDeduplicateRegions(r); }},
        {"clob read", [&] { c.read(1, buf, 4, 1); }}, {"clob charset", [&] { c.getCharSetId(); }},
        {"clob setEmpty", [&] { c.setEmpty(); }},
    };
    // Setting a null Clob to empty without passing a connection is the exception: it gives 32110,
    // the code that building a Blob from nullptr gives further down.
    for (auto& [name, op] : blobOps)
        EXPECT_EQ(errorOf(op), std::string(name) == "clob setEmpty" ? 32110 : 32114) << name;
    // A null value equals nothing, not even another null one, so == is false and != is true here.
    EXPECT_FALSE(b == kv::Blob());
    EXPECT_TRUE(b != kv::Blob());
    EXPECT_EQ(errorOf([&] { kv::Blob x(nullptr); }), 32110);
    // A null source.
    makeTable();
    kv::Blob row = blobOf(1, true);
    // Here the target is a good, locked LOB and only the source is null; the codes differ from
    // those of a null target and also between append and copy.
    EXPECT_EQ(errorOf([&] { row.append(b); }), 32117);
    EXPECT_EQ(errorOf([&] { row.copy(kv::Bfile(), 1); }), 32121);
}

TEST_F(Lob, BadAmountsOffsetsAndBuffersLeaveTheLobUnchanged) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    std::string v = "0123456789";
    b.write(10, bytes(v), 10, 1);
    unsigned char buf[16];
    // Every case holds a label, the call and its expected code. All run against the same ten-byte
    // LOB, whose content is compared once after the loop, so a refused write or trim that still
    // changed something would show there.
    struct Case {
        const char* what;
        std::function<void()> op;
        int code;
    } cases[] = {
        {"read amount 0", [&] { b.read(0, buf, 16, 1); }, 32161},
        {"buffer smaller than the amount", [&] { b.read(8, buf, 4, 1); }, 32116},
        {"write buffer smaller", [&] { b.write(8, buf, 4, 1); }, 32116},
        {"read offset 0", [&] { b.read(4, buf, 16, 0); }, 40022},
        {"read past the end", [&] { b.read(4, buf, 16, 12); }, 40022},
        {"write offset 0", [&] { b.write(4, buf, 16, 0); }, 40022},
        {"write past 4 GiB - 1", [&] { b.write(4, buf, 16, 0xFFFFFFFEu); }, 40022},
        {"trim longer", [&] { b.trim(11); }, 40022},
        {"close not open", [&] { b.close(); }, 40023},
    };
    for (auto& c : cases) EXPECT_EQ(errorOf(c.op), c.code) << c.what;
    EXPECT_EQ(contentOf(b), "0123456789");
    // Reading from just past the end is the end of the data.
    EXPECT_EQ(b.read(4, buf, 16, 11), 0u);
}

// A value built with a connection is in a middle state: not null, yet without a LOB to read.
// Calling setEmpty gives it one, of length 0, with no table involved.
TEST_F(Lob, UninitialisedLocatorRefusesReads) {
    kv::Blob b(conn_);
    EXPECT_FALSE(b.isNull());
    EXPECT_FALSE(b.isInitialized());
    unsigned char buf[4];
    EXPECT_EQ(errorOf([&] { b.read(1, buf, 4, 1); }), NUV_ERR_LOB_NOT_INITIALISED);
    EXPECT_EQ(errorOf([&] { b.length(); }), NUV_ERR_LOB_NOT_INITIALISED);
    b.setEmpty();
    EXPECT_TRUE(b.isInitialized());
    EXPECT_EQ(b.length(), 0u);
}

TEST_F(Lob, TemporariesAreCountedAndGoWithTheirLastCopy) {
    {
        kv::Blob t(conn_);
        t.setEmpty();
        std::string v = "tmp";
        t.write(3, bytes(v), 3, 1);
        EXPECT_EQ(nuvtest_live_objects(), 1u);
        // The copy shares the temporary, so the live count stays at 1 and the content survives the
        // release of the source.
        kv::Blob copy(t);
        t.setNull();   // frees the source's count only
        EXPECT_EQ(nuvtest_live_objects(), 1u);
        EXPECT_EQ(contentOf(copy), "tmp");
        kv::Blob other(conn_);
        // Sharing works through assignment as well: once copy is released, other is the last
        // holder and still reads tmp.
        other = copy;
        copy.setNull();
        EXPECT_EQ(contentOf(other), "tmp");
    }
    EXPECT_EQ(nuvtest_live_objects(), 0u);
    // One left alive goes with its session.
    kv::Blob* kept = new kv::Blob(conn_);
    kept->setEmpty();
    std::string v = "x";
    kept->write(1, bytes(v), 1, 1);
    kv::Blob leak(*kept);
    delete kept;
    EXPECT_EQ(nuvtest_live_objects(), 1u);
}

TEST_F(Lob, AppendCopyAndLoadingWithinAndAcrossLobs) {
    makeTable(2);
    kv::Blob a = blobOf(1, true), b = blobOf(2, true);
    std::string v = "abcdef", w = "XYZ";
    a.write(6, bytes(v), 6, 1);
    b.write(3, bytes(w), 3, 1);
    a.append(b);
    EXPECT_EQ(contentOf(a), "abcdefXYZ");
    // The arguments are the amount, the offset in the target and the offset in the source. The
    // target grows from three bytes to five.
    b.copy(a, 4, 2, 3);               // "cdef" at offset 2
    EXPECT_EQ(contentOf(b), "Xcdef");
    // Bytes 1 to 6 move to 3 to 8. Copying byte by byte from the front would reread bytes already
    // replaced and give ababababZ, so the source must be preserved while it is written over.
    a.copy(a, 6, 3, 1);               // overlapping, forward
    EXPECT_EQ(contentOf(a), "ababcdefZ");
    // Bytes 5 to 7 are cde and land on 1 to 3; everything from byte 4 on stays.
    a.copy(a, 3, 1, 5);               // overlapping, backward
    EXPECT_EQ(contentOf(a), "cdebcdefZ");
}

TEST_F(Lob, OpenStateOptionsAndContentType) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    kv::Blob same = blobOf(1, false);
    EXPECT_FALSE(b.isOpen());
    b.open(kv::LOB_READWRITE);
    EXPECT_TRUE(same.isOpen());   // the LOB is open, whatever locator asks
    // A second open is refused even in another mode, with the code that closing an unopened LOB
    // also gives.
    EXPECT_EQ(errorOf([&] { b.open(kv::LOB_READONLY); }), 40023);
    b.close();
    EXPECT_FALSE(b.isOpen());
    EXPECT_EQ(b.getOptions(kv::LOB_OPT_COMPRESS), kv::LOB_COMPRESS_OFF);
    b.setOptions(kv::LOB_OPT_COMPRESS, kv::LOB_COMPRESS_ON);
    EXPECT_EQ(b.getOptions(kv::LOB_OPT_COMPRESS), kv::LOB_COMPRESS_ON);
    // Switching compression on must not touch the other option.
    EXPECT_EQ(b.getOptions(kv::LOB_OPT_DEDUPLICATE), kv::LOB_DEDUPLICATE_OFF);
    EXPECT_EQ(errorOf([&] { b.setOptions(static_cast<kv::LobOptionType>(3), kv::LOB_COMPRESS_ON); }), 40027);
    EXPECT_EQ(b.getContentType(), "");
    b.setContentType("image/png");
    EXPECT_EQ(b.getContentType(), "image/png");
    std::string longest(128, 't');
    b.setContentType(longest);
    EXPECT_EQ(b.getContentType(), longest);
    // 128 characters are the limit; at 129 the call is refused and the earlier type stays in
    // place.
    EXPECT_EQ(errorOf([&] { b.setContentType(longest + "t"); }), 40027);
    EXPECT_EQ(b.getContentType(), longest);
    b.setContentType("");
    EXPECT_EQ(b.getContentType(), "");
}

}  // namespace
}  // namespace kvtest
