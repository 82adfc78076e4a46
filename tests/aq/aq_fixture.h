// aq_fixture.h - a database with one user, an environment in object mode
// and two connections (a producer's and a consumer's side), a raw queue Q
// and a multi-consumer queue M; at the end every connection and the
// environment are gone, the ledger is empty and the notification thread
// has stopped.
#pragma once

#include "support/db_fixture.h"
#include "support/sql_error.h"

#include <kestiv/vesk/aq/aq.h>
#include <kestiv/vesk/vesk.h>

#include <string>
#include <vector>

namespace kvtest {

namespace kv = kestiv::vesk;
namespace aq = kestiv::vesk::aq;

class QueueTest : public DatabaseTest {
protected:
    QueueTest() : DatabaseTest("kvaq", "alice", "alice") {}
    void SetUp() override;
    void TearDown() override;

    kv::Connection* connect();
    void run(kv::Connection* c, const std::string& sql);
    // Messages left in a queue, read straight from the database file.
    long long left(const std::string& queue);

    aq::Message rawMessage(const std::string& text);
    static std::string textOf(const aq::Message& m);
    static std::string textOf(const kv::Bytes& b);
    // Enqueues text on queue through conn (on commit unless immediate).
    kv::Bytes put(kv::Connection* conn, const std::string& queue, const std::string& text,
                  int priority = 0, bool immediate = false);
    // Dequeues one raw message in remove mode without waiting; its text.
    std::string take(kv::Connection* conn, const std::string& queue);
    // The texts of the next n messages taken so, in the order taken.
    std::vector<std::string> takeMany(kv::Connection* conn, const std::string& queue, std::size_t n);

    kv::Environment* env_ = nullptr;
    kv::Connection* a_ = nullptr;   // the producer's side
    kv::Connection* b_ = nullptr;   // the consumer's side
    std::vector<kv::Connection*> extra_;
};

}  // namespace kvtest
