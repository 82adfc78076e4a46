// Large-object attributes of objects: an application type with CLOB, BLOB
// and BFILE attributes through an object table (the row keeps LOBs of its
// own, read and written through the attributes' locators from another
// connection), through an object column (the value carries the contents),
// and AnyData's LOB members and whole-value file form.
#include "object_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace objtest {
namespace {

unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

std::string contentOf(const kv::Blob& b) {
    std::string s(b.length(), '\0');
    if (!s.empty()) b.read(static_cast<unsigned>(s.size()), bytesOf(s), static_cast<unsigned>(s.size()), 1);
    return s;
}

std::string contentOf(const kv::Clob& c) {
    const unsigned n = c.length();
    if (n == 0) return {};
    std::string s(n * 4, '\0');
    kv::Clob copy(c);
    copy.read(n, bytesOf(s), static_cast<unsigned>(s.size()), 1);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// DOC_T (title VARCHAR2(30), body CLOB, data BLOB, att BFILE).
class Doc : public kv::PObject {
public:
    std::string title;
    kv::Clob body;
    kv::Blob data;
    kv::Bfile att;

    Doc() = default;
    explicit Doc(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) { return readObject<Doc>(ctx); }
    void readObjectAttributes(kv::AnyData& stream) override {
        title = stream.getString();
        body = stream.getClob();
        data = stream.getBlob();
        att = stream.getBfile();
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        stream.setString(title);
        stream.setClob(body);
        stream.setBlob(data);
        stream.setBfile(att);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "SCOTT.DOC_T"; }
};

const std::string kText = "caf\xc3\xa9 and \xe2\x82\xac";   // 10 characters, 14 bytes
const std::string kBytes = std::string("\x00\x01\xff raw", 7);

class LobAttributeTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        if (HasFatalFailure()) return;
        run(conn_, "CREATE TYPE doc_t AS OBJECT (title VARCHAR2(30), body CLOB, data BLOB, att BFILE)");
        run(conn_, "CREATE TABLE docs OF doc_t");
        conn_->commit();
        env_->getMap()->put("SCOTT", "DOC_T", Doc::readSQL, kv::PObject::writeFunction<Doc>);
        std::filesystem::create_directories(dir_ + "/files/sub");
        std::ofstream(dir_ + "/files/sub/a.txt") << "file content";
        ASSERT_EQ(kvtest::runAdmin("directory-manager '" + db_ + "' scott"), 0);
        run(conn_, "CREATE DIRECTORY docs_dir AS '" + dir_ + "/files'");
        conn_->commit();
    }
    // Temporary LOBs of c holding the sample contents, and a file name.
    void fill(kv::Connection* c, Doc* d, const std::string& title) {
        d->title = title;
        d->body = kv::Clob(c);
        d->body.setEmpty();
        std::string t = kText;
        d->body.write(static_cast<unsigned>(t.size()), bytesOf(t), static_cast<unsigned>(t.size()), 1);
        d->data = kv::Blob(c);
        d->data.setEmpty();
        std::string b = kBytes;
        d->data.write(static_cast<unsigned>(b.size()), bytesOf(b), static_cast<unsigned>(b.size()), 1);
        d->att = kv::Bfile(c);
        d->att.setName("DOCS_DIR", "sub/a.txt");   // the file that SetUp writes
    }
    kv::Ref<Doc> refTo(kv::Connection* c, const std::string& title) {
        kv::Statement* s = c->createStatement("SELECT REF(d) FROM docs d WHERE d.title = :1");
        s->setString(1, title);
        kv::ResultSet* rs = s->executeQuery();
        EXPECT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        kv::Ref<Doc> r(rs->getRef(1));
        s->closeResultSet(rs);
        c->terminateStatement(s);
        return r;
    }
    static void expectSample(const Doc& d, const std::string& where) {
        EXPECT_EQ(contentOf(d.body), kText) << where;
        EXPECT_EQ(d.body.length(), 10u) << where;
        EXPECT_EQ(contentOf(d.data), kBytes) << where;
        EXPECT_EQ(d.att.getDirAlias(), "DOCS_DIR") << where;
        EXPECT_EQ(d.att.getFileName(), "sub/a.txt") << where;
    }
};

TEST_F(LobAttributeTest, AnObjectTableRowKeepsItsLobsAndAnotherSessionReadsAndWritesThem) {
    Doc* full = new (conn_, "DOCS", "DOC_T") Doc();
    fill(conn_, full, "full");
    Doc* empty = new (conn_, "DOCS", "DOC_T") Doc();
    empty->title = "none";   // NULL LOB attributes
    conn_->commit();
    // The attribute columns are LOB columns of their own.
    EXPECT_EQ(value(conn_, "SELECT LOB_LENGTH(body) FROM docs WHERE title = 'full'"), "10");
    EXPECT_EQ(value(conn_, "SELECT LOB_LENGTH(data) FROM docs WHERE title = 'full'"), "7");

    conn2_ = connect();
    {
        kv::Ref<Doc> r = refTo(conn2_, "full");
        expectSample(*r, "pinned by the other session");
        std::string file(12, '\0');
        EXPECT_EQ(r->att.read(12, bytesOf(file), 12, 1), 12u);
        EXPECT_EQ(file, "file content");
        // The attributes' locators are the row's LOBs: writes land in the
        // row with the session's commit.
        std::string more = "!!";
        r->data.write(2, bytesOf(more), 2, r->data.length() + 1);
        r->body.trim(4);
        EXPECT_EQ(value(conn2_, "SELECT LOB_LENGTH(data) FROM docs WHERE title = 'full'"), "9");
        // Writing the object back keeps its LOBs.
        r->title = "full2";
        r->markModified();
        conn2_->commit();

        kv::Ref<Doc> n = refTo(conn2_, "none");
        EXPECT_TRUE(n->body.isNull());
        EXPECT_TRUE(n->data.isNull());
        EXPECT_TRUE(n->att.isNull());

        conn_->commit();   // ends the first session's reading transaction
        kv::Statement* s = conn_->createStatement("SELECT body, data FROM docs WHERE title = 'full2'");
        kv::ResultSet* rs = s->executeQuery();
        ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
        EXPECT_EQ(contentOf(rs->getClob(1)), "caf\xc3\xa9");
        EXPECT_EQ(contentOf(rs->getBlob(2)), kBytes + "!!");
        s->closeResultSet(rs);
        conn_->terminateStatement(s);

        // A LOB attribute set from another row's LOB is copied into the
        // new row, which keeps it when the first row goes.
        Doc* copy = new (conn2_, "DOCS", "DOC_T") Doc();
        copy->title = "copy";
        copy->data = r->data;
        conn2_->commit();
        run(conn2_, "DELETE FROM docs WHERE title = 'full2'");
        conn2_->commit();
    }
    conn_->commit();
    EXPECT_EQ(value(conn_, "SELECT LOB_LENGTH(data) FROM docs WHERE title = 'copy'"), "9");
    EXPECT_EQ(kvtest::countFrom(db_, "nuv_lob"), 1) << "the deleted row's LOBs are freed, the copy stays";
}

TEST_F(LobAttributeTest, AnObjectColumnCarriesTheContentsToAnotherSession) {
    run(conn_, "CREATE TABLE shelf (id INTEGER, d doc_t)");
    run(conn_, "CREATE TABLE src (b BLOB)");
    run(conn_, "INSERT INTO src VALUES (EMPTY_BLOB())");
    // A LOB of a column row: its content goes into the value, which then
    // stands alone when that row goes.
    kv::Statement* s = conn_->createStatement("SELECT b FROM src FOR UPDATE");
    kv::ResultSet* rs = s->executeQuery();
    ASSERT_EQ(rs->next(), kv::ResultSet::ROW_READY);
    kv::Blob row = rs->getBlob(1);
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
    std::string b = "from a row";
    row.write(10, bytesOf(b), 10, 1);
    Doc full, none, fromRow;
    fill(conn_, &full, "full");
    none.title = "none";
    fromRow.title = "row";
    fromRow.data = row;
    insertObjects(conn_, "shelf", {&full, &none, &fromRow});
    run(conn_, "DELETE FROM src");
    conn_->commit();

    conn2_ = connect();
    auto docAt = [&](int id) {
        kv::Statement* q = conn2_->createStatement("SELECT d FROM shelf WHERE id = :1");
        q->setInt(1, id);
        kv::ResultSet* r = q->executeQuery();
        EXPECT_EQ(r->next(), kv::ResultSet::ROW_READY);
        std::unique_ptr<Doc> d(static_cast<Doc*>(r->getObject(1)));
        q->closeResultSet(r);
        conn2_->terminateStatement(q);
        return d;
    };
    std::unique_ptr<Doc> got = docAt(1);
    ASSERT_NE(got, nullptr);
    expectSample(*got, "object column");
    // The read value's LOBs are its own: writing them changes no row.
    std::string more = "x";
    got->data.write(1, bytesOf(more), 1, 1);
    EXPECT_EQ(contentOf(got->data)[0], 'x');
    EXPECT_EQ(contentOf(docAt(1)->data), kBytes);
    got = docAt(2);
    EXPECT_TRUE(got->body.isNull() && got->data.isNull() && got->att.isNull());
    EXPECT_EQ(contentOf(docAt(3)->data), "from a row");
}

TEST_F(LobAttributeTest, AnyDataMovesFileValuesWholeAndRefusesBadLocators) {
    kv::AnyData any(conn_);
    kv::Bfile f(conn_);
    f.setName("DOCS_DIR", "a.txt");
    any.setFromBfile(f);
    EXPECT_EQ(any.getType(), kv::TYPECODE_BFILE);
    kv::Bfile back = any.getAsBfile();
    EXPECT_EQ(back.getDirAlias(), "DOCS_DIR");
    EXPECT_EQ(back.getFileName(), "a.txt");
    EXPECT_TRUE(back == f);
    any.setFromBfile(kv::Bfile());
    EXPECT_TRUE(any.isNull());
    EXPECT_TRUE(any.getAsBfile().isNull());

    // A locator that denotes nothing, and a LOB of the wrong kind, cannot
    // be written: the flush fails clearly and nothing is stored.
    Doc* bad = new (conn_, "DOCS", "DOC_T") Doc();
    bad->title = "bad";
    bad->data = kv::Blob(conn_);
    EXPECT_EQ(errorOf([&] { conn_->commit(); }), 40062);
    bad->data = kv::Blob();
    std::string notText = "\xff\xfe";
    kv::Clob text(conn_);
    text.setEmpty();
    EXPECT_EQ(errorOf([&] { text.write(2, bytesOf(notText), 2, 1); }), 40027) << "a CLOB takes text only";
    EXPECT_EQ(text.length(), 0u);
    // A stream's pieces do not tell which kind an empty value becomes: they
    // make bytes, which a CLOB attribute refuses.
    bad->body = kv::Clob(conn_);
    bad->body.setEmpty();
    kv::Stream* stream = bad->body.getStream();
    stream->writeLastBuffer(notText.data(), 2);
    bad->body.closeStream(stream);
    EXPECT_EQ(errorOf([&] { conn_->commit(); }), 40062);
    bad->body = kv::Clob();
    conn_->commit();
    EXPECT_EQ(value(conn_, "SELECT COUNT(*) FROM docs WHERE body IS NULL AND data IS NULL"), "1");

    // A stored value carries contents only: a cell whose BLOB item is made
    // to name a LOB of the database (LOB 1) is refused, not followed.
    run(conn_, "CREATE TABLE shelf (d doc_t)");
    Doc one;
    one.title = "t";
    one.data = kv::Blob(conn_);
    one.data.setEmpty();
    std::string id("\0\0\0\0\0\0\0\1", 8);
    one.data.write(8, bytesOf(id), 8, 1);
    kv::Statement* s = conn_->createStatement("INSERT INTO shelf VALUES (:1)");
    s->setObject(1, &one);
    s->executeUpdate();
    conn_->terminateStatement(s);
    // header 17 bytes, title item 8, NULL body item 7, data item header 7:
    // the data's form tag is byte 40.
    run(conn_, "UPDATE shelf SET d = CAST(substr(d, 1, 39) || x'4C' || substr(d, 41) AS BLOB)");
    s = conn_->createStatement("SELECT d FROM shelf");
    kv::ResultSet* rs = s->executeQuery();
    std::string why;
    EXPECT_EQ(errorOf(
                  [&] {
                      rs->next();
                      delete rs->getObject(1);
                  },
                  &why),
              40062);
    EXPECT_NE(why.find("not a valid BLOB value"), std::string::npos) << why;
    s->closeResultSet(rs);
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace objtest
