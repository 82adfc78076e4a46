#include "aq/aq_fixture.h"

#include <sqlite3.h>

namespace kvtest {

void QueueTest::SetUp() {
    DatabaseTest::SetUp();
    env_ = kv::Environment::createEnvironment(kv::Environment::OBJECT);
    ASSERT_NE(env_, nullptr);
    a_ = connect();
    b_ = connect();
    run(a_, "CREATE QUEUE q PAYLOAD RAW MAX RETRIES 2");
    run(a_, "CREATE QUEUE m PAYLOAD RAW MULTIPLE CONSUMERS");
}

void QueueTest::TearDown() {
    for (kv::Connection* c : extra_) env_->terminateConnection(c);
    if (b_) env_->terminateConnection(b_);
    if (a_) env_->terminateConnection(a_);
    kv::Environment::terminateEnvironment(env_);
    EXPECT_TRUE(ledgerEmpty());
    EXPECT_EQ(nuvtest_notifier_running(), 0);
    nuvtest_notify_synchronous(0);
    resetClientControls();
    removeFolder();
}

kv::Connection* QueueTest::connect() { return env_->createConnection(user_, password_, db_); }

void QueueTest::run(kv::Connection* c, const std::string& sql) {
    kv::Statement* s = c->createStatement(sql);
    try {
        s->executeUpdate();
    } catch (...) {
        c->terminateStatement(s);
        throw;
    }
    c->terminateStatement(s);
}

long long QueueTest::left(const std::string& queue) {
    return countFrom(db_, "nuv_queue_messages WHERE queue = '" + queue + "'");
}

aq::Message QueueTest::rawMessage(const std::string& text) {
    aq::Message m(env_);
    kv::Bytes b(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                static_cast<unsigned>(text.size()), 0, env_);
    m.setBytes(b);
    return m;
}

std::string QueueTest::textOf(const kv::Bytes& b) {
    std::string s(b.length(), '\0');
    if (b.length()) b.getBytes(reinterpret_cast<unsigned char*>(s.data()), b.length());
    return s;
}
std::string QueueTest::textOf(const aq::Message& m) { return textOf(m.getBytes()); }

kv::Bytes QueueTest::put(kv::Connection* conn, const std::string& queue, const std::string& text,
                         int priority, bool immediate) {
    aq::Producer p(conn, queue);
    if (immediate) p.setVisibility(aq::Producer::ENQ_IMMEDIATE);
    aq::Message m = rawMessage(text);
    m.setPriority(priority);
    return p.send(m);
}

std::string QueueTest::take(kv::Connection* conn, const std::string& queue) {
    aq::Consumer c(conn, queue);
    c.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
    return textOf(c.receive(aq::Message::PAYLOAD_RAW));
}

std::vector<std::string> QueueTest::takeMany(kv::Connection* conn, const std::string& queue,
                                             std::size_t n) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i) texts.push_back(take(conn, queue));
    return texts;
}

}  // namespace kvtest
