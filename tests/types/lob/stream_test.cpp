// LOB streams: pieces of odd sizes both ways, the stream's states and its
// refusals.
#include "lob_fixture.h"

#include <vector>

namespace kvtest {
namespace {

using LobStream = LobTest;

// Bytes that depend on their position: i * 131 alone would repeat every 256 bytes, and the shifted
// term changes the run every 512, so lost or swapped pieces show up.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return s;
}

TEST_F(LobStream, PiecesOfOddSizesWriteAndReadTheWholeValue) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    const std::string data = pattern(100000);
    kv::Stream* w = b.getStream(1, 0);
    EXPECT_EQ(w->status(), kv::Stream::INACTIVE);
    std::size_t at = 0;
    // These pieces make 36870 bytes, which leaves 63130 for the last buffer.
    for (unsigned piece : {1u, 4093u, 32769u, 7u}) {
        w->writeBuffer(const_cast<char*>(data.data() + at), piece);
        EXPECT_EQ(w->status(), kv::Stream::WRITE_READY);
        at += piece;
    }
    w->writeLastBuffer(const_cast<char*>(data.data() + at), static_cast<unsigned>(data.size() - at));
    EXPECT_EQ(w->status(), kv::Stream::INACTIVE);
    EXPECT_EQ(errorOf([&] { w->writeBuffer(const_cast<char*>("x"), 1); }), 32139);
    // Being finished is not enough: the value refuses a second stream until the first has been
    // handed to closeStream.
    EXPECT_EQ(errorOf([&] { b.getStream(); }), 32133);
    b.closeStream(w);
    EXPECT_EQ(b.length(), data.size());

    kv::Stream* r = b.getStream(1, 0);
    std::string got;
    char buf[9999];
    int n;
    while ((n = r->readBuffer(buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        // The status is checked only while data is outstanding, because the final piece may
        // already finish the stream.
        if (got.size() < data.size()) {
            EXPECT_EQ(r->status(), kv::Stream::READ_READY);
        }
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(r->readBuffer(buf, sizeof buf), -1);   // finished: no further call
    EXPECT_EQ(r->status(), kv::Stream::INACTIVE);
    EXPECT_EQ(errorOf([&] { r->readLastBuffer(buf, 1); }), 32156);
    EXPECT_EQ(errorOf([&] { r->writeBuffer(buf, 1); }), 32139);
    b.closeStream(r);
    EXPECT_TRUE(got == data);

    // A part from an offset.
    r = b.getStream(50001, 300);
    // The amount given to getStream limits the read, not the much larger buffer. Offset 50001
    // counts from 1 and so matches index 50000 of the string.
    n = r->readBuffer(buf, sizeof buf);
    EXPECT_EQ(n, 300);
    EXPECT_EQ(std::string(buf, 300), data.substr(50000, 300));
    b.closeStream(r);
}

TEST_F(LobStream, NoDataFromTheClientFinishesAReadingStream) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    kv::Stream* r = b.getStream();
    char buf[8];
    // Makes the next NUVLobRead report no data; the stream has to treat that as its end and not as
    // an error, and the read after it must give -1 as well.
    nuvtest_fault_next("NUVLobRead", NUV_NO_DATA, 0);
    EXPECT_EQ(r->readBuffer(buf, sizeof buf), -1);
    EXPECT_EQ(r->status(), kv::Stream::INACTIVE);
    EXPECT_EQ(r->readBuffer(buf, sizeof buf), -1);
    b.closeStream(r);
}

TEST_F(LobStream, AStreamOfAReleasedValueIsDetachedUntilClosed) {
    makeTable();
    kv::Blob b = blobOf(1, true);
    kv::Stream* s = b.getStream();
    // Releasing the value cuts the stream off, but the value still remembers it. Until closeStream
    // is called, a new stream and an assignment are both refused, even after setEmpty has made the
    // value usable again.
    b.setNull();
    EXPECT_EQ(errorOf([&] { s->status(); }), 32136);
    char c = 'x';
    EXPECT_EQ(errorOf([&] { s->writeBuffer(&c, 1); }), 32136);
    b.setEmpty(conn_);
    EXPECT_EQ(errorOf([&] { b.getStream(); }), 32133);
    kv::Blob other = blobOf(1, false);
    EXPECT_EQ(errorOf([&] { b = other; }), 32134);
    b.closeStream(s);
    kv::Stream* again = b.getStream();
    ASSERT_NE(again, nullptr);
    b.closeStream(again);
    b.closeStream(nullptr);   // clears the record, deletes nothing
    // A copy never takes the stream.
    kv::Stream* s2 = b.getStream();
    // While b has a stream open, the copy can open its own, which shows that the record of an open
    // stream is not copied.
    kv::Blob copy(b);
    kv::Stream* s3 = copy.getStream();
    copy.closeStream(s3);
    b.closeStream(s2);
}

TEST_F(LobStream, ClobStreamsMoveWholeCharacters) {
    makeTable();
    kv::Clob c = clobOf(1, true);
    // Pieces that cut two- and four-byte characters in half.
    const std::string text = "a\xC3\xA9z\xF0\x9F\x98\x80" "end";
    kv::Stream* w = c.getStream();
    // The first piece ends after one byte of the two-byte character and the second after two bytes
    // of the four-byte one. The stream must hold such a remainder until the next piece completes
    // it.
    w->writeBuffer(const_cast<char*>(text.data()), 2);
    w->writeBuffer(const_cast<char*>(text.data() + 2), 4);
    w->writeLastBuffer(const_cast<char*>(text.data() + 6), static_cast<unsigned>(text.size() - 6));
    c.closeStream(w);
    EXPECT_EQ(c.length(), 7u);
    // For a Clob the offset counts characters, so 2 skips only the a.
    kv::Stream* r = c.getStream(2, 0);
    std::string got;
    char buf[4];
    int n;
    // A piece never holds half a character: "éz" (3 bytes), then the
    // four-byte one, then "end".
    std::vector<int> pieces;
    while ((n = r->readBuffer(buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        pieces.push_back(n);
    }
    c.closeStream(r);
    EXPECT_EQ(got, text.substr(1));
    EXPECT_EQ(pieces, (std::vector<int>{3, 4, 3}));
    // A buffer that cannot hold the next character is refused.
    r = c.getStream(4, 0);
    // Character 4 takes four bytes and the buffer has three; returning nothing would look like the
    // end, so an error is expected.
    EXPECT_EQ(errorOf([&] { r->readBuffer(buf, 3); }), 40027);
    c.closeStream(r);
}

}  // namespace
}  // namespace kvtest
