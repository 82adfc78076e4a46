// LOBs through statements and result sets (binds, out parameters,
// getters), the array reads and writes, deduplicated regions, and SQL's
// own functions on LOB columns.
#include "lob_fixture.h"

#include <kestiv/vesk/lob_vectors.h>

#include <nuv/nuvtest.h>

namespace kvtest {
namespace {

using LobBinds = LobTest;

// A locator got from a statement or a result set must stay usable after its source is closed, so
// both halves of the test use one after terminateStatement.
TEST_F(LobBinds, ReturningIntoGivesAWritableLobAndGettersCopyTheLocator) {
    makeTable();
    kv::Statement* s = conn_->createStatement("INSERT INTO t (id, b, c) VALUES (2, EMPTY_BLOB(), NULL) RETURNING b, c INTO :1, :2");
    s->registerOutParam(1, kv::TYPE_BLOB);
    s->registerOutParam(2, kv::TYPE_CLOB);
    s->executeUpdate();
    kv::Blob b = s->getBlob(1);
    EXPECT_TRUE(s->getClob(2).isNull());
    // Asking an out parameter for the wrong LOB type gives 32141, while the result set getters
    // below give 1460 for the same mistake.
    EXPECT_EQ(errorOf([&] { s->getClob(1); }), 32141);
    conn_->terminateStatement(s);
    std::string v = "returned";
    b.write(8, bytes(v), 8, 1);   // the copy outlives the statement
    // Reads through a newly selected locator, which shows that the write reached the row and not
    // just the copy b.
    EXPECT_EQ(contentOf(blobOf(2, false)), "returned");

    s = conn_->createStatement("SELECT id, b, c FROM t ORDER BY id");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_TRUE(rs->next());
    // The BLOB that makeTable puts in row 1 is empty but not null.
    EXPECT_EQ(rs->getBlob(2).length(), 0u);
    EXPECT_EQ(errorOf([&] { rs->getClob(2); }), 1460);
    EXPECT_EQ(errorOf([&] { rs->getBfile(2); }), 1460);
    ASSERT_TRUE(rs->next());
    kv::Blob two = rs->getBlob(2);
    EXPECT_TRUE(rs->getClob(3).isNull());
    EXPECT_FALSE(rs->next());
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    EXPECT_EQ(contentOf(two), "returned");
}

TEST_F(LobBinds, BindsOfNullEmptyAndRowLobsIntoInsertsAndUpdates) {
    makeTable();
    kv::Blob src = blobOf(1, true);
    std::string v = "row one";
    src.write(7, bytes(v), 7, 1);
    kv::Blob empty(conn_);
    // Makes a LOB that is empty, not null: bound into row 3 it gives a column of length 0, whereas
    // the default kv::Clob() binds as NULL.
    empty.setEmpty();
    kv::Statement* s = conn_->createStatement("INSERT INTO t (id, b, c) VALUES (:1, :2, :3)");
    s->setInt(1, 2);
    s->setBlob(2, src);
    s->setClob(3, kv::Clob());
    s->executeUpdate();
    s->setInt(1, 3);
    s->setBlob(2, empty);
    s->setClob(3, kv::Clob());
    s->executeUpdate();
    conn_->terminateStatement(s);
    EXPECT_EQ(contentOf(blobOf(2, false)), "row one");
    EXPECT_FALSE(blobOf(3, false).isNull());
    EXPECT_EQ(blobOf(3, false).length(), 0u);
    // Rows 2 and 3, which were bound with null Clobs.
    EXPECT_EQ(scalar("SELECT count(*) FROM t WHERE c IS NULL"), 2);
    // SQL reads of LOB columns.
    EXPECT_EQ(scalar("SELECT LOB_LENGTH(b) FROM t WHERE id = 2"), 7);
    // The amount comes before the offset: 3 bytes from byte 5 of "row one" are "one".
    kv::Statement* q = conn_->createStatement("SELECT LOB_SUBSTR(b, 3, 5) FROM t WHERE id = 2");
    kv::ResultSet* rs = q->executeQuery();
    ASSERT_TRUE(rs->next());
    kv::Bytes part = rs->getBytes(1);
    q->closeResultSet(rs);
    conn_->terminateStatement(q);
    ASSERT_EQ(part.length(), 3u);
    EXPECT_EQ(part.byteAt(0), 'o');
}

TEST_F(LobBinds, ArrayReadsAndWritesSkipNullEntries) {
    makeTable(2);
    std::vector<kv::Blob> blobs = {blobOf(1, true), kv::Blob(), blobOf(2, true)};
    std::string one = "first", three = "third!";
    unsigned char* bufs[] = {bytes(one), nullptr, bytes(three)};
    // The amounts go in as requests and come back as what was done, so the null entry's 9 turns
    // into 0. Its buffer may be nullptr.
    std::uint64_t amounts[] = {5, 9, 6}, offsets[] = {1, 1, 1}, lens[] = {5, 0, 6};
    kv::writeVectorOfBlobs(conn_, blobs, amounts, offsets, bufs, lens);
    EXPECT_EQ(amounts[0], 5u);
    EXPECT_EQ(amounts[1], 0u);
    EXPECT_EQ(amounts[2], 6u);
    std::string r1(8, '\0'), r3(8, '\0');
    unsigned char* rbufs[] = {bytes(r1), nullptr, bytes(r3)};
    // Asking for 8 bytes of "first" gives 5, and 3 bytes from offset 2 of "third!" give "hir".
    std::uint64_t ramounts[] = {8, 8, 3}, roffsets[] = {1, 1, 2}, rlens[] = {8, 0, 8};
    kv::readVectorOfBlobs(conn_, blobs, ramounts, roffsets, rbufs, rlens);
    EXPECT_EQ(ramounts[0], 5u);
    EXPECT_EQ(r1.substr(0, 5), "first");
    EXPECT_EQ(ramounts[2], 3u);
    EXPECT_EQ(r3.substr(0, 3), "hir");
    // Clobs count characters and the bytes they take.
    std::vector<kv::Clob> clobs = {clobOf(1, true), kv::Clob()};
    // Two letters of two bytes each around a plain t: 3 characters in 5 bytes, so a mix-up of the
    // two counts shows.
    std::string t = "\xC3\xA9t\xC3\xA9";
    unsigned char* cbufs[] = {bytes(t), nullptr};
    std::uint64_t cb[] = {5, 0}, cc[] = {3, 0}, co[] = {1, 1}, cl[] = {5, 0};
    kv::writeVectorOfClobs(conn_, clobs, cb, cc, co, cbufs, cl);
    EXPECT_EQ(cc[0], 3u);
    std::string back(8, '\0');
    unsigned char* rb[] = {bytes(back), nullptr};
    // With the byte amount at 0 the character amount decides. Two characters from character 2 are
    // the t and the last letter, 1 + 2 = 3 bytes.
    std::uint64_t rbytes[] = {0, 0}, rchars[] = {2, 0}, ro[] = {2, 1}, rl[] = {8, 0};
    kv::readVectorOfClobs(conn_, clobs, rbytes, rchars, ro, rb, rl);
    EXPECT_EQ(rchars[0], 2u);
    EXPECT_EQ(rbytes[0], 3u);
    EXPECT_EQ(back.substr(0, 3), "t\xC3\xA9");
    // An amount of 0 reads all there is, counted both ways.
    rbytes[0] = 0;
    // The last call left its results in both arrays, so both counts must be cleared again to ask
    // for everything.
    rchars[0] = 0;
    ro[0] = 1;
    kv::readVectorOfClobs(conn_, clobs, rbytes, rchars, ro, rb, rl);
    EXPECT_EQ(rchars[0], 3u);
    EXPECT_EQ(rbytes[0], 5u);
    std::vector<kv::Clob> none;
    // An empty vector is accepted and must not throw.
    kv::readVectorOfClobs(conn_, none, rbytes, rchars, ro, rb, rl);
    // A failing element throws.
    std::vector<kv::Blob> readOnly = {blobOf(1, false)};
    // The locator was fetched with false and cannot be written. The arrays are longer than the
    // vector; its size sets how many entries count.
    EXPECT_EQ(errorOf([&] { kv::writeVectorOfBlobs(conn_, readOnly, amounts, offsets, bufs, lens); }),
              NUV_ERR_LOB_READ_ONLY);
}

TEST_F(LobBinds, DeduplicatedRegionsAreAppendedWithTheirPrimaries) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    // Starts with one default region to show that results are added behind what the vector already
    // holds.
    std::vector<kv::LobRegion<kv::Blob>> regions(1);
    b.getDeduplicateRegions(regions);
    EXPECT_EQ(regions.size(), 1u);   // the engine stores nothing twice
    nuvtest_lob_regions(3);
    b.getDeduplicateRegions(regions);
    // The one default entry plus three reported regions. Of the reported ones, the first and third
    // have a primary and the second has none.
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].primary, nullptr);
    ASSERT_NE(regions[1].primary, nullptr);
    EXPECT_TRUE(*regions[1].primary == b);
    EXPECT_EQ(regions[2].primary, nullptr);
    EXPECT_NE(regions[3].primary, nullptr);
    EXPECT_EQ(regions[2].offset, 11u);
    EXPECT_EQ(regions[3].mimeType, "application/x-region-2");
    // Copies own primaries of their own.
    std::vector<kv::LobRegion<kv::Blob>> copy = regions;
    // The copy must hold another pointer, because clearing regions would otherwise leave
    // copy[1].primary dangling in the check that follows.
    EXPECT_NE(copy[1].primary, regions[1].primary);
    regions.clear();
    EXPECT_TRUE(*copy[1].primary == b);
    // A failure empties the vector.
    nuvtest_fault_next("NUVLobGetDeduplicateRegions", -1, 40027);
    // The vector held four entries before this call; the failure drops those as well.
    EXPECT_NE(errorOf([&] { b.getDeduplicateRegions(copy); }), 0);
    EXPECT_TRUE(copy.empty());
    // So does a descriptor that cannot be made, whatever the status says.
    copy.resize(2);
    nuvtest_fault_next("NUVDescriptorAlloc", -2, 0);
    // The descriptor is needed before the LOB is asked, so this failure comes earlier and leaves
    // the two entries in place.
    EXPECT_EQ(errorOf([&] { b.getDeduplicateRegions(copy); }), 32107);
    EXPECT_EQ(copy.size(), 2u);   // nothing was asked of the LOB yet
    kv::Clob c = clobOf(1, false);
    std::vector<kv::LobRegion<kv::Clob>> cr;
    c.getDeduplicateRegions(cr);
    // The setting of three regions still holds, and this vector started out empty, so nothing
    // comes in front of them.
    EXPECT_EQ(cr.size(), 3u);
}

}  // namespace
}  // namespace kvtest
