// demo - connects to a database of the embedded client, shows the server's
// version, commits one row and rolls another back, inserts rows with one
// array execution, runs a block with out parameters, reads a query in
// batches with typed getters and a long text column through a stream, stores
// a large object and reads it back, makes an object type with a persistent
// object pinned by reference, and terminates cleanly.
//
//   demo DATABASE USER       (the password comes from KESVESK_DEMO_PASSWORD)
#include <kestiv/vesk/vesk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv = kestiv::vesk;

namespace {

// The application's class for the object type DEMO_POINT_T.
class Point : public kv::PObject {
public:
    kv::Number x;
    std::string label;

    Point() = default;
    explicit Point(void* ctx) : kv::PObject(ctx) {}
    static void* readSQL(void* ctx) {
        Point* p = new (ctx) Point(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    void readObjectAttributes(kv::AnyData& stream) override {
        x = stream.getNumber();
        label = stream.getString();
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        stream.setNumber(x);
        stream.setString(label);
    }
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "DEMO_POINT_T"; }
};

// An object type and its object table, a persistent object written through
// the object cache and pinned back by a reference that SQL made, and a
// self-describing value.
void showObjects(kv::Environment* env, kv::Connection* conn, const std::string& user) {
    kv::Statement* s = conn->createStatement("CREATE TYPE demo_point_t AS OBJECT (x NUMBER, label VARCHAR2(20))");
    s->executeUpdate();
    s->setSQL("CREATE TABLE demo_points OF demo_point_t");
    s->executeUpdate();
    std::string schema;
    for (char c : user) schema += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    env->getMap()->put(schema, "DEMO_POINT_T", Point::readSQL, kv::PObject::writeFunction<Point>);

    Point* p = new (conn, "DEMO_POINTS", "DEMO_POINT_T") Point();
    p->x = kv::Number(3.5);
    p->label = "corner";
    conn->flushCache();
    s->setSQL("SELECT REF(p), p.label FROM demo_points p");
    kv::ResultSet* rs = s->executeQuery();
    if (rs->next() == kv::ResultSet::ROW_READY) {
        kv::Ref<Point> ref(rs->getRef(1));
        std::printf("object: %s at x = %s, pinned by reference\n", ref->label.c_str(),
                    ref->x.toText(env, "90.9", "").c_str());
    }
    s->closeResultSet(rs);
    conn->terminateStatement(s);
    kv::AnyData value(conn);
    value.setFromNumber(kv::Number(2.5));
    std::printf("any-data: number %s read as text\n", value.getAsString().c_str());
    // The demo leaves the database as it found it.
    conn->rollback();
}

// A table of a few rows read back 4 rows per fetch, and a long text value
// written and read piece by piece.
void showQueries(kv::Connection* conn) {
    kv::Statement* s = conn->createStatement(
        "CREATE TABLE demo_items(id INTEGER, name VARCHAR(20), price BINARY_DOUBLE)");
    s->executeUpdate();
    // Ten rows in one array execution.
    s->setSQL("INSERT INTO demo_items VALUES (:1, :2, :3)");
    constexpr int kRows = 10;
    s->setMaxIterations(kRows);
    s->setMaxParamSize(2, 20);
    for (int k = 1; k <= kRows; ++k) {
        s->setInt(1, k);
        s->setString(2, "item " + std::to_string(k));
        s->setDouble(3, k * 1.25);
        if (k < kRows) s->addIteration();
    }
    s->execute();
    std::printf("array insert: %u rows in one execution\n", s->getUpdateCount());

    // A block with out parameters: a computed value and a looked-up name.
    // Positions count the distinct placeholders in order of appearance.
    kv::Statement* block = conn->createStatement(
        "BEGIN :doubled := :n * 2; :name := (SELECT name FROM demo_items WHERE id = :n); END;");
    block->registerOutParam(1, kv::TYPE_INT);
    block->setInt(2, 7);
    block->registerOutParam(3, kv::TYPE_STRING, 20);
    block->execute();
    std::printf("block: 7 * 2 = %d, item 7 is '%s'\n", block->getInt(1),
                block->getString(3).c_str());
    conn->terminateStatement(block);

    conn->terminateStatement(s);
    s = conn->createStatement("SELECT id, name, price FROM demo_items ORDER BY id");
    s->setPrefetchRowCount(4);
    kv::ResultSet* rs = s->executeQuery();
    while (rs->next() == kv::ResultSet::ROW_READY)
        std::printf("  %2d  %-8s %6.2f\n", rs->getInt(1), rs->getString(2).c_str(), rs->getDouble(3));
    s->closeResultSet(rs);

    s->setSQL("CREATE TABLE demo_notes(id INTEGER, body LONG)");
    s->executeUpdate();
    std::string body;
    for (int k = 0; k < 2000; ++k) body += "line " + std::to_string(k) + "\n";
    s->setSQL("INSERT INTO demo_notes VALUES (1, :1)");
    s->setCharacterStreamMode(1, static_cast<unsigned>(body.size()));
    if (s->execute() == kv::Statement::INPUT_PIECE_NEEDED) {
        kv::Stream* in = s->getStream(1);
        const std::size_t piece = 4096;
        std::size_t off = 0;
        for (; body.size() - off > piece; off += piece) in->writeBuffer(&body[off], piece);
        in->writeLastBuffer(&body[off], static_cast<unsigned>(body.size() - off));
        s->closeStream(in);
    }
    s->setSQL("SELECT body FROM demo_notes WHERE id = 1");
    rs = s->executeQuery();
    rs->setCharacterStreamMode(1, 0);
    std::size_t total = 0, pieces = 0;
    if (rs->next() == kv::ResultSet::COLUMN_PIECE_READY) {
        kv::Stream* out = rs->getStream(1);
        char buffer[4096];
        int n;
        while ((n = out->readBuffer(buffer, sizeof buffer)) >= 0) {
            total += static_cast<std::size_t>(n);
            ++pieces;
            if (rs->status() != kv::ResultSet::COLUMN_PIECE_READY) break;
        }
        rs->closeStream(out);
    }
    std::printf("long text: %zu bytes in %zu pieces (%s)\n", total, pieces,
                total == body.size() ? "matches" : "differs");
    s->closeResultSet(rs);

    // A large object: an empty BLOB stored, fetched for update, written
    // through its stream in pieces and read back in other pieces.
    s->setSQL("CREATE TABLE demo_files(id INTEGER, data BLOB)");
    s->executeUpdate();
    s->setSQL("INSERT INTO demo_files VALUES (1, EMPTY_BLOB())");
    s->executeUpdate();
    s->setSQL("SELECT data FROM demo_files WHERE id = 1 FOR UPDATE");
    rs = s->executeQuery();
    kv::Blob blob;
    if (rs->next() == kv::ResultSet::ROW_READY) blob = rs->getBlob(1);
    s->closeResultSet(rs);
    std::string image(300000, '\0');
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<char>(k * 7);
    kv::Stream* w = blob.getStream();
    const std::size_t lobPiece = 65536;
    std::size_t at = 0;
    for (; image.size() - at > lobPiece; at += lobPiece) w->writeBuffer(&image[at], lobPiece);
    w->writeLastBuffer(&image[at], static_cast<unsigned>(image.size() - at));
    blob.closeStream(w);
    std::string back;
    kv::Stream* r = blob.getStream();
    char chunk[10000];
    int n;
    while ((n = r->readBuffer(chunk, sizeof chunk)) > 0) back.append(chunk, static_cast<std::size_t>(n));
    blob.closeStream(r);
    std::printf("large object: %u bytes stored, %zu read back (%s)\n", blob.length(), back.size(),
                back == image ? "matches" : "differs");
    blob.setNull();
    conn->terminateStatement(s);
    // The demo leaves the database as it found it.
    conn->rollback();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo DATABASE USER  (password in KESVESK_DEMO_PASSWORD)\n");
        return 2;
    }
    const char* password = std::getenv("KESVESK_DEMO_PASSWORD");
    if (!password) {
        std::fprintf(stderr, "demo: set KESVESK_DEMO_PASSWORD to the user's password\n");
        return 2;
    }
    kv::Environment* env = nullptr;
    kv::Connection* conn = nullptr;
    try {
        env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
        if (!env) {
            std::fprintf(stderr, "demo: the client library could not be used\n");
            return 1;
        }
        conn = env->createConnection(argv[2], password, argv[1]);
        std::printf("connected to %s as %s\n", argv[1], argv[2]);
        std::printf("server version: %s\n", conn->getServerVersion().c_str());
        std::printf("client character set: %s\n", conn->getClientCharSet().c_str());
        // One row committed, one rolled back: the table keeps the first.
        kv::Statement* stmt = conn->createStatement("CREATE TABLE IF NOT EXISTS demo(x INTEGER)");
        stmt->executeUpdate();
        stmt->setSQL("INSERT INTO demo VALUES (1)");
        stmt->executeUpdate();
        conn->commit();
        std::printf("inserted a row and committed\n");
        stmt->executeUpdate();
        conn->rollback();
        std::printf("inserted another row and rolled back\n");
        stmt->setSQL("SELECT count(*) FROM demo");
        kv::ResultSet* rs = stmt->executeQuery();
        if (rs->next() == kv::ResultSet::ROW_READY)
            std::printf("rows in demo: %d\n", rs->getInt(1));
        stmt->closeResultSet(rs);
        conn->terminateStatement(stmt);
        showQueries(conn);
        showObjects(env, conn, argv[2]);
        env->terminateConnection(conn);
        conn = nullptr;
        kv::Environment::terminateEnvironment(env);
        std::printf("terminated\n");
        return 0;
    } catch (const kv::SQLException& e) {
        std::fprintf(stderr, "demo: error %d: %s\n", e.getErrorCode(), e.getMessage().c_str());
        if (env) {
            if (conn) {
                try {
                    env->terminateConnection(conn);
                } catch (const kv::SQLException&) {
                }
            }
            kv::Environment::terminateEnvironment(env);
        }
        return 1;
    }
}
