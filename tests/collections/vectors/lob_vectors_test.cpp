// Vectors of large objects and files as collections: Blob, Clob and Bfile
// elements through an IN bind into a table, back through result-set
// columns, OUT parameters and AnyData attributes, with NULL and empty
// elements, empty vectors and NULL collections.  Elements are compared by
// content (or file name): they come back as LOB values of their own.
#include "../../types/object/object_fixture.h"

#include <kestiv/vesk/collections.h>

#include <nuv/nuvtest.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace kv = kestiv::vesk;

unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// What an element holds, as text: "NULL", the content, or the file name.
std::string shown(const kv::Blob& b) {
    if (b.isNull()) return "NULL";
    std::string s(b.length(), '\0');
    if (!s.empty()) b.read(static_cast<unsigned>(s.size()), bytesOf(s), static_cast<unsigned>(s.size()), 1);
    return "[" + s + "]";
}
std::string shown(const kv::Clob& c) {
    if (c.isNull()) return "NULL";
    const unsigned n = c.length();
    std::string s(n * 4 + 1, '\0');
    if (n) kv::Clob(c).read(n, bytesOf(s), static_cast<unsigned>(s.size()), 1);
    s.resize(std::strlen(s.c_str()));
    return "[" + s + "]";
}
std::string shown(const kv::Bfile& f) { return f.isNull() ? "NULL" : f.getDirAlias() + "/" + f.getFileName(); }

template <class T>
std::vector<std::string> shown(const std::vector<T>& v) {
    std::vector<std::string> r;
    for (const T& e : v) r.push_back(shown(e));
    return r;
}

// H_T (b BLOBS_T, c CLOBS_T, f FILES_T): carries the three vectors in and
// out of an AnyData.
class LobHolder : public kv::PObject {
public:
    std::vector<kv::Blob> b;
    std::vector<kv::Clob> c;
    std::vector<kv::Bfile> f;
    LobHolder() = default;
    explicit LobHolder(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) { return objtest::readObject<LobHolder>(ctx); }
    void readObjectAttributes(kv::AnyData& stream) override {
        kv::getVector(stream, b);
        kv::getVector(stream, c);
        kv::getVector(stream, f);
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        kv::setVector(stream, b);
        kv::setVector(stream, c);
        kv::setVector(stream, f);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "SCOTT.H_T"; }
};

class LobVectorTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        if (HasFatalFailure()) return;
        run(conn_, "CREATE TYPE blobs_t AS TABLE OF BLOB");
        run(conn_, "CREATE TYPE clobs_t AS TABLE OF CLOB");
        run(conn_, "CREATE TYPE files_t AS VARRAY(4) OF BFILE");
        run(conn_, "CREATE TABLE t (id INTEGER, b blobs_t, c clobs_t, f files_t)");
        // Elements: a written temporary, a NULL, an empty LOB.
        std::string raw("\x00\x01 raw", 6), text = "\xc3\xa9t\xc3\xa9";
        blobs_ = {kv::Blob(conn_), kv::Blob(), kv::Blob(conn_)};
        blobs_[0].setEmpty();
        blobs_[0].write(6, bytesOf(raw), 6, 1);
        blobs_[2].setEmpty();
        clobs_ = {kv::Clob(conn_), kv::Clob(), kv::Clob(conn_)};
        clobs_[0].setEmpty();
        clobs_[0].write(static_cast<unsigned>(text.size()), bytesOf(text), static_cast<unsigned>(text.size()), 1);
        clobs_[2].setEmpty();
        files_ = {kv::Bfile(conn_), kv::Bfile()};
        files_[0].setName("DOCS", "a.txt");
    }
    void TearDown() override {
        blobs_.clear();
        clobs_.clear();
        files_.clear();
        ObjectTest::TearDown();
    }
    // The three vectors of one row or holder, as text.
    template <class B, class C, class F>
    static std::vector<std::string> all(const B& b, const C& c, const F& f) {
        std::vector<std::string> r = shown(b);
        for (const std::string& s : shown(c)) r.push_back(s);
        for (const std::string& s : shown(f)) r.push_back(s);
        return r;
    }
    std::vector<std::string> sample() const { return all(blobs_, clobs_, files_); }

    std::vector<kv::Blob> blobs_;
    std::vector<kv::Clob> clobs_;
    std::vector<kv::Bfile> files_;
};

TEST_F(LobVectorTest, RoundTripsThroughTablesOutParametersAndAnyData) {
    const std::vector<std::string> want = {"[" + std::string("\x00\x01 raw", 6) + "]", "NULL", "[]",
                                           "[\xc3\xa9t\xc3\xa9]", "NULL", "[]", "DOCS/a.txt", "NULL"};
    ASSERT_EQ(sample(), want);

    // IN: the vectors, empty vectors, NULL collections.
    kv::Statement* s = conn_->createStatement("INSERT INTO t VALUES (:1, :2, :3, :4)");
    s->setInt(1, 1);
    kv::setVector(s, 2, blobs_, "BLOBS_T");
    kv::setVector(s, 3, clobs_, "CLOBS_T");
    kv::setVector(s, 4, files_, "FILES_T");
    s->executeUpdate();
    s->setInt(1, 2);
    kv::setVector(s, 2, std::vector<kv::Blob>{}, "BLOBS_T");
    kv::setVector(s, 3, std::vector<kv::Clob>{}, "CLOBS_T");
    kv::setVector(s, 4, std::vector<kv::Bfile>{}, "FILES_T");
    s->executeUpdate();
    s->setInt(1, 3);
    for (unsigned pos : {2u, 3u, 4u})
        s->setNull(pos, kv::TYPE_COLLECTION, std::string(pos == 2 ? "BLOBS_T" : pos == 3 ? "CLOBS_T" : "FILES_T"),
                   std::string(""));
    s->executeUpdate();
    conn_->terminateStatement(s);
    conn_->commit();
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM t WHERE b IS NULL AND c IS NULL AND f IS NULL"), "1");

    // Result-set columns, read by another connection.
    conn2_ = connect();
    s = conn2_->createStatement("SELECT b, c, f FROM t ORDER BY id");
    kv::ResultSet* rs = s->executeQuery();
    std::vector<kv::Blob> b;
    std::vector<kv::Clob> c;
    std::vector<kv::Bfile> f;
    for (const std::vector<std::string>& row : {want, std::vector<std::string>{}, std::vector<std::string>{}}) {
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        kv::getVector(rs, 1, b);
        kv::getVector(rs, 2, c);
        kv::getVector(rs, 3, f);
        EXPECT_EQ(all(b, c, f), row);
    }
    s->closeResultSet(rs);
    conn2_->terminateStatement(s);

    // OUT: IN collections copied to OUT ones.
    s = conn_->createStatement("BEGIN :1 := :2; :3 := :4; :5 := :6; END;");
    s->registerOutParam(1, kv::TYPE_COLLECTION, 0, "BLOBS_T");
    s->registerOutParam(3, kv::TYPE_COLLECTION, 0, "CLOBS_T");
    s->registerOutParam(5, kv::TYPE_COLLECTION, 0, "FILES_T");
    kv::setVector(s, 2, blobs_, "BLOBS_T");
    kv::setVector(s, 4, clobs_, "CLOBS_T");
    kv::setVector(s, 6, files_, "FILES_T");
    s->execute();
    kv::getVector(s, 1, b);
    kv::getVector(s, 3, c);
    kv::getVector(s, 5, f);
    EXPECT_EQ(all(b, c, f), want);
    // Reading makes each element's temporary for its value alone: none is
    // left once the values are gone.
    const std::size_t live = nuvtest_live_objects();
    {
        std::vector<kv::Blob> again;
        kv::getVector(s, 1, again);
        ASSERT_EQ(again.size(), 3u);
    }
    EXPECT_EQ(nuvtest_live_objects(), live);
    conn_->terminateStatement(s);
    // The elements read are values of their own: writing one changes
    // neither the vector bound nor the other copies.
    std::string w = "W";
    b[0].write(1, bytesOf(w), 1, 1);
    EXPECT_EQ(shown(b[0]), "[W" + std::string("\x01 raw", 5) + "]");
    EXPECT_EQ(sample(), want);

    // AnyData attributes of an object column.
    run(conn_, "CREATE TYPE h_t AS OBJECT (b blobs_t, c clobs_t, f files_t)");
    run(conn_, "CREATE TABLE hs (id INTEGER, h h_t)");
    env_->getMap()->put("SCOTT", "H_T", LobHolder::readSQL, kv::PObject::writeFunction<LobHolder>);
    LobHolder full, none;
    full.b = blobs_;
    full.c = clobs_;
    full.f = files_;
    insertObjects(conn_, "hs", {&full, &none});
    conn_->commit();
    conn2_->commit();   // ends its reading transaction
    s = conn2_->createStatement("SELECT h FROM hs ORDER BY id");
    rs = s->executeQuery();
    for (const std::vector<std::string>& row : {want, std::vector<std::string>{}}) {
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        auto* h = static_cast<LobHolder*>(rs->getObject(1));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(all(h->b, h->c, h->f), row);
        delete h;
    }
    s->closeResultSet(rs);
    conn2_->terminateStatement(s);
}

}  // namespace
