// Producers and consumers on separate connections: visibility, ordering,
// dequeue modes, rollback, expiration, listen and bad input.  Each test
// ends with every message accounted for.
#include "aq/aq_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <set>

namespace kvtest {
namespace {

// POINT_T (label VARCHAR2(20), x NUMBER) as an application writes it.
class Point : public kv::PObject {
public:
    std::string label;
    // A Point made by the default constructor keeps whatever value Number starts with; the object
    // test sends one with just a label set.
    kv::Number x;
    // Counts destructor runs of Point and of every class derived from it, local variables
    // included, so a test must zero it right before the part it measures.
    static inline int destroyed = 0;

    Point() = default;
    explicit Point(void* ctx) : kv::PObject(ctx) {}
    ~Point() override { ++destroyed; }

    // Builds an object from the stream behind ctx and hands it back as a bare pointer. The object
    // is allocated through the ctx form of new, and the attributes are then read by the same
    // virtual function that subclasses extend. Whoever ends up with the object must delete it.
    static void* readSQL(void* ctx) {
        Point* p = new (ctx) Point(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    // Attributes carry no names in the stream, so the reads must follow the order of the CREATE
    // TYPE statement and of writeObjectAttributes: label, then x. Swapping two lines on one side
    // alone would read a string as a number.
    void readObjectAttributes(kv::AnyData& stream) override {
        label = stream.getString();
        x = stream.getNumber();
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        stream.setString(label);
        stream.setNumber(x);
    }
    // The type name is looked up through the read function, so the function passed here must be
    // the one registered in the environment's map under that type. A subclass needs its own
    // override, because readSQL here names Point's function.
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "ALICE.POINT_T"; }
};

// A POINT_T whose read function fails (registered in an environment of
// its own).
class BrokenPoint : public Point {
public:
    // Throws before an object exists, so nothing is left to free. The last test registers it
    // beside Point's write function, which makes reading a POINT_T fail.
    static void* readSQL(void*) { throw std::runtime_error("cannot build"); }
};

// POINT3_T UNDER POINT_T (z NUMBER).
class Point3 : public Point {
public:
    kv::Number z;
    Point3() = default;
    explicit Point3(void* ctx) : Point(ctx) {}
    // Hides Point::readSQL and must create a Point3; with the inherited function a POINT3_T would
    // be built as a plain Point and z would never be read.
    static void* readSQL(void* ctx) {
        Point3* p = new (ctx) Point3(ctx);
        kv::AnyData stream(ctx);
        p->readObjectAttributes(stream);
        return p;
    }
    // The supertype's attributes come first in the stream, so the base call has to run before z is
    // read. For label "deep" and z 7 the order is label, x, z, and writeObjectAttributes produces
    // the same.
    void readObjectAttributes(kv::AnyData& stream) override {
        Point::readObjectAttributes(stream);
        z = stream.getNumber();
    }
    void writeObjectAttributes(kv::AnyData& stream) override {
        Point::writeObjectAttributes(stream);
        stream.setNumber(z);
    }
    // Looks the same as the override in Point, but readSQL now resolves to Point3::readSQL, which
    // is what tells the two types apart.
    void getObjectTypeName(kv::Environment* env, void** schema, unsigned int& schemaLen, void** type,
                           unsigned int& typeLen) override {
        PObject::getSQLTypeName(env, readSQL, schema, schemaLen, type, typeLen);
    }
    std::string getSQLTypeName() const override { return "ALICE.POINT3_T"; }
};

TEST_F(QueueTest, OnCommitIsSeenAfterCommitImmediateAtOnce) {
    put(a_, "q", "later");
    // 40018 is the number these tests expect when a dequeue finds no message. The message exists
    // in a_'s open transaction, and b_ must not see it yet.
    EXPECT_EQ(errorOf([&] { take(b_, "q"); }), 40018);
    // The last two arguments are the priority and whether the message is visible immediately.
    // "now" overtakes "later" although it was sent second, because "later" still waits for a_'s
    // commit.
    put(a_, "q", "now", 0, true);
    EXPECT_EQ(take(b_, "q"), "now");
    a_->commit();
    EXPECT_EQ(take(b_, "q"), "later");
    b_->commit();
    // left takes the queue name in upper case, the form in which an unquoted name is stored, and
    // gives the number of messages still held.
    EXPECT_EQ(left("Q"), 0);
}

TEST_F(QueueTest, PropertiesTravelWithTheMessage) {
    aq::Producer p(a_, "q");
    aq::Message m = rawMessage("payload");
    m.setCorrelationId("order-7");
    m.setPriority(3);
    m.setExceptionQueueName("q_e");
    aq::Agent sender(env_, "shop", "", 2);
    m.setSenderId(sender);
    // The Bytes takes a length and an offset, here 4 bytes from offset 0, so the string's closing
    // zero is not part of the id.
    kv::Bytes original(reinterpret_cast<unsigned char*>(const_cast<char*>("orig")), 4, 0, env_);
    m.setOriginalMessageId(original);
    kv::Bytes id = p.send(m);
    // The id is known as soon as send returns, before the commit; other tests rely on this to
    // point at a message.
    EXPECT_EQ(id.length(), 16u);
    a_->commit();

    aq::Consumer c(b_, "q");
    aq::Message got = c.receive(aq::Message::PAYLOAD_RAW);
    EXPECT_EQ(textOf(got), "payload");
    EXPECT_EQ(got.getCorrelationId(), "order-7");
    EXPECT_EQ(got.getPriority(), 3);
    // The name was set as "q_e" and comes back in upper case, so a comparison with the text that
    // was set would fail.
    EXPECT_EQ(got.getExceptionQueueName(), "Q_E");
    // The count covers earlier failed attempts and not the present one, so a first delivery reads
    // 0.
    EXPECT_EQ(got.getAttemptsToDequeue(), 0);
    EXPECT_EQ(got.getMessageState(), aq::Message::MSG_READY);
    EXPECT_EQ(got.getSenderId().getName(), "shop");
    EXPECT_EQ(got.getSenderId().getProtocol(), 2u);
    EXPECT_EQ(textOf(got.getOriginalMessageId()), "orig");
    EXPECT_FALSE(got.getMessageEnqueuedTime().isNull());
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

TEST_F(QueueTest, PriorityThenEnqueueOrderThenDeviations) {
    // Lower numbers leave first: "p1" overtakes "p5-first" although it was sent later, and the two
    // messages of priority 5 keep the order of sending.
    put(a_, "q", "p5-first", 5);
    put(a_, "q", "p1", 1);
    kv::Bytes mid = put(a_, "q", "p5-second", 5);
    {
        aq::Producer p(a_, "q");
        p.setSequenceDeviation(aq::Producer::ENQ_BEFORE);
        // mid names a message of the same uncommitted transaction. The new message lands between
        // "p5-first" and "p5-second" at priority 5; had it kept its own 9 it would have come last.
        p.setRelativeMessageId(mid);
        aq::Message m = rawMessage("before-second");
        m.setPriority(9);   // takes the priority of the message it precedes
        p.send(m);
        aq::Producer top(a_, "q");
        top.setSequenceDeviation(aq::Producer::ENQ_TOP);
        aq::Message t = rawMessage("top");
        // As with the 9 above, the position wins over the number: at priority 8 "top" would
        // otherwise follow the messages of priority 5.
        t.setPriority(8);
        top.send(t);
    }
    a_->commit();
    std::vector<std::string> order = takeMany(b_, "q", 5);
    EXPECT_EQ(order, (std::vector<std::string>{"top", "p1", "p5-first", "before-second",
                                               "p5-second"}));
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

// A message sent BEFORE another that a second session removes before the
// first commits: the commit fails with the reason (it said "not an
// error"), writes nothing, and a rollback ends the transaction.
TEST_F(QueueTest, ACommitWhoseRelativeMessageHasGoneSaysWhy) {
    kv::Bytes mid = put(a_, "q", "target");
    a_->commit();
    aq::Producer p(a_, "q");
    p.setSequenceDeviation(aq::Producer::ENQ_BEFORE);
    p.setRelativeMessageId(mid);
    aq::Message before = rawMessage("before");
    // The send itself succeeds, because the target is still in the queue at this point. The
    // reference is found broken only at the commit.
    p.send(before);
    // b_ gets "target" and not "before", since a_ has not committed yet. Its commit must come
    // before a_'s, or the target would still be there.
    EXPECT_EQ(take(b_, "q"), "target");
    b_->commit();
    std::string why;
    EXPECT_EQ(errorOf([&] { a_->commit(); }, &why), 40027);
    EXPECT_NE(why.find("the relative message is not in queue"), std::string::npos) << why;
    // The failed commit leaves the transaction open. After the rollback a further commit has
    // nothing to write and must succeed, and the empty queue below shows that "before" was never
    // stored.
    a_->rollback();
    a_->commit();
    EXPECT_EQ(left("Q"), 0);
}

// A commit writes plain messages in groups; one sent to the top between
// them must still see those sent before it, and each group keeps priority
// and enqueue order.
TEST_F(QueueTest, ManyMessagesOfOneCommitKeepTheirOrderAroundATopMessage) {
    std::vector<std::pair<int, std::string>> expected;   // (priority, text) after "top"
    for (int i = 0; i < 20; ++i) {
        std::string text = "m" + std::to_string(i);
        // Priorities run 0, 1, 2, 0 and so on, so the order of sending and the order of dequeuing
        // differ: m0, m3, m6 up to m18 leave before m1.
        put(a_, "q", text, i % 3);
        expected.emplace_back(i % 3, text);
    }
    {
        aq::Producer top(a_, "q");
        top.setSequenceDeviation(aq::Producer::ENQ_TOP);
        aq::Message t = rawMessage("top");
        t.setPriority(2);   // takes the priority of the top message, which it must see
        top.send(t);
    }
    // These follow the top message within the same transaction. m20 has priority 2 and ends last
    // of all; m21 has priority 0 and belongs after m18 but before m1.
    for (int i = 20; i < 22; ++i) {
        std::string text = "m" + std::to_string(i);
        put(a_, "q", text, i % 3);
        expected.emplace_back(i % 3, text);
    }
    a_->commit();
    // The sort must be stable: messages of equal priority have to stay in the order they were
    // sent, which std::sort does not promise.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> want{"top"};
    for (const auto& e : expected) want.push_back(e.second);
    std::vector<std::string> order = takeMany(b_, "q", want.size());
    EXPECT_EQ(order, want);
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

// A commit writes runs of messages whose properties are the defaults by a
// shorter statement of their own, in groups of up to 64, and any other
// message in a group of 16 (or alone) in full.  Groups of such messages, a
// group in which one differs and single messages of either kind all keep
// their properties, priority and order.
TEST_F(QueueTest, ManyMessagesOfOneCommitKeepTheirProperties) {
    kv::Bytes original(reinterpret_cast<unsigned char*>(const_cast<char*>("orig")), 4, 0, env_);
    aq::Agent sender(env_, "shop", "", 2);
    // One message that departs from the defaults: its number in the run, the change made before
    // sending, and the check made on the dequeued copy.
    struct Unusual {
        int at;
        std::function<void(aq::Message&)> set;
        std::function<void(const aq::Message&)> check;
    };
    auto correlation = [](int at) {
        std::string c = "c" + std::to_string(at);
        // The text is captured by value because c is gone once this function returns, while both
        // lambdas run later.
        return Unusual{at, [c](aq::Message& m) { m.setCorrelationId(c); },
                       [c](const aq::Message& m) { EXPECT_EQ(m.getCorrelationId(), c); }};
    };
    // 70 usual ones (groups of 64, 4 and 2), then one that starts a group
    // of 16 in full, then one usual one and one of each kind on its own.
    const std::vector<Unusual> unusual = {
        correlation(70),
        {87, [](aq::Message& m) { m.setExpiration(3600); },
         [](const aq::Message& m) { EXPECT_EQ(m.getExpiration(), 3600); }},
        {88, [](aq::Message& m) { m.setExceptionQueueName("m_e"); },
         [](const aq::Message& m) { EXPECT_EQ(m.getExceptionQueueName(), "M_E"); }},
        {89, [&](aq::Message& m) { m.setOriginalMessageId(original); },
         [](const aq::Message& m) { EXPECT_EQ(textOf(m.getOriginalMessageId()), "orig"); }},
        {90, [&](aq::Message& m) { m.setSenderId(sender); },
         [](const aq::Message& m) { EXPECT_EQ(m.getSenderId().getName(), "shop"); }},
        correlation(91),
    };
    // One more than the last number in the table, so that message 91 is still sent.
    constexpr int kCount = 92;
    std::vector<std::pair<int, int>> want;   // (priority, number), in queue order
    {
        aq::Producer p(a_, "q");
        for (int i = 0; i < kCount; ++i) {
            aq::Message m = rawMessage("m" + std::to_string(i));
            // Two priorities mix the messages between the groups: the 46 even numbers must come
            // out first, then the 46 odd ones, each half in the order of sending.
            m.setPriority(i % 2);
            for (const Unusual& u : unusual)
                if (u.at == i) u.set(m);
            p.send(m);
            want.emplace_back(i % 2, i);
        }
    }
    a_->commit();
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    aq::Consumer c(b_, "q");
    for (const auto& [priority, i] : want) {
        SCOPED_TRACE("m" + std::to_string(i));
        aq::Message got = c.receive(aq::Message::PAYLOAD_RAW);
        // An assertion rather than an expectation: once one message is out of place, each later
        // comparison would be against the wrong message.
        ASSERT_EQ(textOf(got), "m" + std::to_string(i));
        EXPECT_EQ(got.getPriority(), priority);
        EXPECT_EQ(got.getMessageState(), aq::Message::MSG_READY);
        EXPECT_FALSE(got.getMessageEnqueuedTime().isNull());
        auto u = std::find_if(unusual.begin(), unusual.end(), [&](const Unusual& x) { return x.at == i; });
        // A message from the table has its own check; the default values below apply to the
        // others.
        if (u != unusual.end()) {
            u->check(got);
            continue;
        }
        EXPECT_EQ(got.getCorrelationId(), "");
        // A message sent without an expiration reads back as -1, which keeps it apart from an
        // expiration of 0, where the message expires at once.
        EXPECT_EQ(got.getExpiration(), -1);
        EXPECT_EQ(got.getExceptionQueueName(), "Q_E");   // the queue's own
    }
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

TEST_F(QueueTest, ByIdByCorrelationAndByConsumer) {
    put(a_, "q", "one");
    kv::Bytes two = put(a_, "q", "two");
    {
        aq::Producer p(a_, "q");
        aq::Message m = rawMessage("three");
        m.setCorrelationId("c-3");
        p.send(m);
        aq::Producer pm(a_, "m");
        aq::Message r = rawMessage("for-bob");
        std::vector<aq::Agent> to{aq::Agent(env_, "bob", "")};
        r.setRecipientList(to);
        pm.send(r);
        aq::Message both = rawMessage("for-both");
        // This list hides the message id of the same name until the block ends; the consumer below
        // uses the id again.
        std::vector<aq::Agent> two{aq::Agent(env_, "bob", ""), aq::Agent(env_, "ann", "")};
        both.setRecipientList(two);
        pm.send(both);
    }
    a_->commit();
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    // Picks "two" although "one" stands before it in the queue.
    c.setMessageIdToDequeue(two);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "two");
    aq::Consumer byCorr(b_, "q");
    byCorr.setWaitTime(0);
    // The percent sign is a wildcard, so "c-%" matches the correlation "c-3" of the third message.
    byCorr.setCorrelationId("c-%");
    EXPECT_EQ(textOf(byCorr.receive(aq::Message::PAYLOAD_RAW)), "three");
    // No id or correlation is set here, so the first message left is taken; "two" and "three" are
    // already gone in this transaction.
    EXPECT_EQ(take(b_, "q"), "one");

    // For a queue with several consumers the agent gives both parts: the name is the consumer and
    // the address is the queue.
    aq::Consumer ann(b_, aq::Agent(env_, "ann", "m"));
    ann.setWaitTime(0);
    EXPECT_EQ(textOf(ann.receive(aq::Message::PAYLOAD_RAW)), "for-both");
    // "for-bob" is still in the queue, but ann is not among its recipients and must be told that
    // there is nothing for her.
    EXPECT_EQ(errorOf([&] { ann.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    aq::Consumer bob(b_, aq::Agent(env_, "bob", "m"));
    bob.setWaitTime(0);
    // A set is compared, so the test does not depend on the order in which the two messages reach
    // bob.
    std::set<std::string> forBob{textOf(bob.receive(aq::Message::PAYLOAD_RAW)),
                                 textOf(bob.receive(aq::Message::PAYLOAD_RAW))};
    EXPECT_EQ(forBob, (std::set<std::string>{"for-bob", "for-both"}));
    b_->commit();
    // "for-both" had two recipients and must be gone once both have taken it.
    EXPECT_EQ(left("Q") + left("M"), 0);
}

TEST_F(QueueTest, BrowseThenRemove) {
    put(a_, "q", "x");
    put(a_, "q", "y");
    a_->commit();
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    // Browsing moves the consumer's position without removing anything: x, then y, then the end.
    c.setDequeueMode(aq::Consumer::DEQ_BROWSE);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "x");
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "y");
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    // Without going back to the first message, the consumer would stay at the end and find nothing
    // more.
    c.setPositionOfMessage(aq::Consumer::DEQ_FIRST_MSG);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "x");
    EXPECT_EQ(left("Q"), 2);
    // The position is still set to the first message, so this removes x and returns it without its
    // payload. The next receive therefore finds y.
    c.setDequeueMode(aq::Consumer::DEQ_REMOVE_NODATA);
    EXPECT_TRUE(c.receive(aq::Message::PAYLOAD_RAW).getBytes().isNull());
    c.setDequeueMode(aq::Consumer::DEQ_REMOVE);
    c.setPositionOfMessage(aq::Consumer::DEQ_NEXT_MSG);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "y");
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

// A removal by id with a consumer whose position lies past that message
// starts from the top again, as any removal that reaches the end does.
TEST_F(QueueTest, ARemovalByIdFindsAMessageBeforeTheConsumersPosition) {
    kv::Bytes first = put(a_, "q", "first");
    put(a_, "q", "second");
    a_->commit();
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    // Browsing past both messages puts the position beyond "first", the case in which a search
    // going forward alone would miss it.
    c.setDequeueMode(aq::Consumer::DEQ_BROWSE);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "first");
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "second");
    c.setDequeueMode(aq::Consumer::DEQ_REMOVE);
    c.setMessageIdToDequeue(first);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "first");
    // A null id lifts the restriction to one message. With the old id still set, the consumer
    // would go on asking for "first", which it has already removed.
    c.setMessageIdToDequeue(kv::Bytes(env_));
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "second");
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

// A plain removal claims the messages after it ahead.  Those stay the
// session's to browse and to take in any mode, and are handed out only to
// removals from their own queue and consumer.
TEST_F(QueueTest, MessagesClaimedAheadStayTheSessionsOwn) {
    put(a_, "q", "a");
    kv::Bytes b = put(a_, "q", "b");
    put(a_, "q", "c");
    a_->commit();
    EXPECT_EQ(take(b_, "q"), "a");
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    c.setDequeueMode(aq::Consumer::DEQ_BROWSE);
    // "b" may already be claimed by this session from the take above. A browse has to show it all
    // the same, and leave it to be taken later.
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "b");
    c.setDequeueMode(aq::Consumer::DEQ_REMOVE);
    c.setPositionOfMessage(aq::Consumer::DEQ_FIRST_MSG);
    // Takes one of the claimed messages out of turn, by its id; it must then not be handed out
    // again, so the next plain removal gives "c".
    c.setMessageIdToDequeue(b);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "b");
    EXPECT_EQ(take(b_, "q"), "c");
    EXPECT_EQ(errorOf([&] { take(b_, "q"); }), 40018);
    b_->commit();
    EXPECT_EQ(left("Q"), 0);

    // The second half interleaves queues and consumers in one transaction, so that messages
    // claimed for one of them are pending while another is served.
    run(a_, "CREATE QUEUE r PAYLOAD RAW");
    for (const char* t : {"q1", "q2"}) put(a_, "q", t);
    for (const char* t : {"r1", "r2"}) put(a_, "r", t);
    for (const char* t : {"m1", "m2"}) {
        aq::Producer pm(a_, "m");
        aq::Message m = rawMessage(t);
        std::vector<aq::Agent> both{aq::Agent(env_, "ann", ""), aq::Agent(env_, "bob", "")};
        m.setRecipientList(both);
        pm.send(m);
    }
    a_->commit();
    EXPECT_EQ(take(b_, "q"), "q1");
    EXPECT_EQ(takeMany(b_, "r", 2), (std::vector<std::string>{"r1", "r2"}));
    // "q2" may be claimed and waiting at this moment; an empty r must report no message and not
    // hand out one from q.
    EXPECT_EQ(errorOf([&] { take(b_, "r"); }), 40018);
    EXPECT_EQ(take(b_, "q"), "q2");
    aq::Consumer ann(b_, aq::Agent(env_, "ann", "m"));
    aq::Consumer bob(b_, aq::Agent(env_, "bob", "m"));
    for (aq::Consumer* who : {&ann, &bob}) who->setWaitTime(0);
    EXPECT_EQ(textOf(ann.receive(aq::Message::PAYLOAD_RAW)), "m1");
    EXPECT_EQ(textOf(bob.receive(aq::Message::PAYLOAD_RAW)), "m1");
    EXPECT_EQ(textOf(bob.receive(aq::Message::PAYLOAD_RAW)), "m2");
    // bob has taken both of his copies while ann's "m2" is still pending. Hers must not be given
    // to him, and she receives it on the next line.
    EXPECT_EQ(errorOf([&] { bob.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    EXPECT_EQ(textOf(ann.receive(aq::Message::PAYLOAD_RAW)), "m2");
    b_->commit();
    EXPECT_EQ(left("Q") + left("R") + left("M"), 0);
}

// The next transaction's first message: the rest of the last message's
// transaction is passed over; each immediate message is a transaction of
// its own.
TEST_F(QueueTest, NextTransactionPassesOverTheRestOfATransaction) {
    for (const char* t : {"t1-a", "t1-b"}) put(a_, "q", t);
    a_->commit();
    for (const char* t : {"t2-a", "t2-b"}) put(a_, "q", t);
    a_->commit();
    // The two immediate messages need no commit, and since they are separate transactions neither
    // may be skipped as the rest of the other.
    put(a_, "q", "i1", 0, true);
    put(a_, "q", "i2", 0, true);
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    c.setDequeueMode(aq::Consumer::DEQ_BROWSE);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "t1-a");
    // The setting stays in force for the receives that follow. From t1-a it passes over t1-b to
    // t2-a, then over t2-b to i1, then to i2, and after that the end is reached.
    c.setPositionOfMessage(aq::Consumer::DEQ_NEXT_TRANSACTION);
    for (const char* t : {"t2-a", "i1", "i2"})
        EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), t);
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 40018);
}

// On a database file, and on a memory database (whose claims live in a
// memory database beside it).
TEST_F(QueueTest, LockedMessagesAreSkippedByOtherSessions) {
    // The process id keeps the name apart from that of another test process running at the same
    // time.
    const std::string memory = "memory:aq_claims_" + std::to_string(getpid());
    for (bool onFile : {true, false}) {
        SCOPED_TRACE(onFile ? "file" : "memory");
        // Each call makes a new connection, and so a session of its own, to the database of the
        // current round, and records it in extra_.
        auto open = [&] {
            kv::Connection* c = onFile ? connect() : env_->createConnection("", "", memory);
            extra_.push_back(c);
            return c;
        };
        kv::Connection* producer = open();
        kv::Connection* holder = open();
        kv::Connection* third = open();
        // The memory database starts without queues, while the file already has q from the
        // fixture.
        if (!onFile) run(producer, "CREATE QUEUE q PAYLOAD RAW");
        put(producer, "q", "first");
        put(producer, "q", "second");
        producer->commit();
        aq::Consumer locker(holder, "q");
        locker.setWaitTime(0);
        // A locking dequeue returns the message but leaves it in the queue, held against other
        // sessions until the transaction ends.
        locker.setDequeueMode(aq::Consumer::DEQ_LOCKED);
        aq::Message held = locker.receive(aq::Message::PAYLOAD_RAW);
        EXPECT_EQ(textOf(held), "first");
        // The third session has to step over the locked message rather than wait for it or fail.
        EXPECT_EQ(take(third, "q"), "second");
        third->commit();
        // The lock ends with the locker's transaction; the message is there.
        holder->commit();
        EXPECT_EQ(take(third, "q"), "first");
        third->commit();
        if (onFile) {
            EXPECT_EQ(left("Q"), 0);
        }
    }
}

TEST_F(QueueTest, RolledBackRemovalComesBackUntilTheRetryLimit) {
    put(a_, "q", "fragile");
    a_->commit();
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    // The attempt count goes 0, 1, 2. That is one first delivery and two retries, and the third
    // rollback is the one that exceeds the limit.
    for (int attempt = 0; attempt < 3; ++attempt) {
        aq::Message m = c.receive(aq::Message::PAYLOAD_RAW);
        EXPECT_EQ(m.getAttemptsToDequeue(), attempt);
        b_->rollback();
    }
    // Past the limit of 2 retries: gone to the exception queue, expired.
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    // The exception queue is read like a normal queue; the payload is unchanged, but the state
    // shows why the message is there.
    aq::Consumer e(b_, "q_e");
    e.setWaitTime(0);
    aq::Message m = e.receive(aq::Message::PAYLOAD_RAW);
    EXPECT_EQ(textOf(m), "fragile");
    EXPECT_EQ(m.getMessageState(), aq::Message::MSG_EXPIRED);
    b_->commit();
    EXPECT_EQ(left("Q") + left("Q_E"), 0);
}

TEST_F(QueueTest, ExpiredAndDelayedMessages) {
    {
        aq::Producer p(a_, "q");
        aq::Message m = rawMessage("short-lived");
        // An expiration of 0 means that the message is past its time as soon as it is sent, so it
        // can only turn up in the exception queue.
        m.setExpiration(0);
        p.send(m);
        aq::Message d = rawMessage("delayed");
        d.setDelay(1);
        p.send(d);
    }
    a_->commit();
    aq::Consumer c(b_, "q");
    c.setWaitTime(0);
    // Neither message can be had: one has expired and the other is not due. This relies on the
    // line running before the delay of one second is over.
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 40018);
    EXPECT_EQ(take(b_, "q_e"), "short-lived");
    // The wait of 3 seconds is longer than the delay of 1, so the receive blocks until the message
    // falls due instead of giving up.
    c.setWaitTime(3);
    EXPECT_EQ(textOf(c.receive(aq::Message::PAYLOAD_RAW)), "delayed");
    b_->commit();
    EXPECT_EQ(left("Q") + left("Q_E"), 0);
}

TEST_F(QueueTest, ListenTellsWhichAgentHasAMessage) {
    run(a_, "CREATE QUEUE r PAYLOAD RAW");
    // An agent on a queue with a single consumer needs just the address; on m the name is needed
    // too, as messages there belong to named recipients.
    std::vector<aq::Agent> agents{aq::Agent(env_, "", "q"), aq::Agent(env_, "ann", "m"),
                                  aq::Agent(env_, "", "r")};
    aq::Listener l(b_, agents, 0);
    // A listen that finds nothing has a number of its own, 40019, distinct from the 40018 of an
    // empty dequeue.
    EXPECT_EQ(errorOf([&] { l.listen(); }), 40019);
    {
        aq::Producer pm(a_, "m");
        aq::Message msg = rawMessage("for-ann");
        std::vector<aq::Agent> to{aq::Agent(env_, "ann", "")};
        msg.setRecipientList(to);
        pm.send(msg);
    }
    a_->commit();
    aq::Agent who = l.listen();
    EXPECT_EQ(who.getName(), "ann");
    EXPECT_EQ(who.getAddress(), "m");
    put(a_, "r", "for-r", 0, true);
    l.setTimeOutForListen(1);
    std::vector<aq::Agent> rOnly{aq::Agent(env_, "", "r")};
    // ann's message is still waiting in m, so with the full list the listener could report her
    // again. Limiting the list to r leaves one possible answer.
    l.setAgentList(rOnly);
    EXPECT_EQ(l.listen().getAddress(), "r");
    // Listening takes nothing from the queue; both messages still have to be dequeued afterwards.
    EXPECT_EQ(take(b_, "r"), "for-r");
    aq::Consumer ann(b_, aq::Agent(env_, "ann", "m"));
    EXPECT_EQ(textOf(ann.receive(aq::Message::PAYLOAD_RAW)), "for-ann");
    b_->commit();
    EXPECT_EQ(left("M") + left("R"), 0);
}

TEST_F(QueueTest, BadInputEndsInOneClearError) {
    // The producer has no queue of its own, so each case can name one in the call to send.
    aq::Producer p(a_);
    aq::Message m = rawMessage("x");
    // Each case is a label for the failure text, the call to make and the error number it must end
    // in.
    struct Case {
        const char* what;
        std::function<void()> fn;
        int number;
    } cases[] = {
        {"empty queue name", [&] { p.send(m, ""); }, 40027},
        {"unknown queue", [&] { p.send(m, "nosuch"); }, 40020},
        {"not a name", [&] { p.send(m, "q; drop"); }, 40027},
        {"no payload", [&] { aq::Message e(env_); p.send(e, "q"); }, 32167},
        {"multi-consumer queue without recipients", [&] { p.send(m, "m"); }, 40027},
        {"unknown exception queue", [&] {
             aq::Message x = rawMessage("x");
             x.setExceptionQueueName("nosuch");
             p.send(x, "q");
         }, 40020},
        {"consumer name missing", [&] {
             // m serves named consumers, so a consumer opened without a name is refused as bad
             // input instead of being told that the queue is empty.
             aq::Consumer c(b_, "m");
             c.setWaitTime(0);
             c.receive(aq::Message::PAYLOAD_RAW);
         }, 40027},
        {"unknown message id", [&] {
             aq::Consumer c(b_, "q");
             // No wait time is set, so the call must fail at once on an id that names no message,
             // and not sit waiting for one.
             c.setMessageIdToDequeue(kv::Bytes(reinterpret_cast<unsigned char*>(const_cast<char*>("nope")), 4, 0, env_));
             c.receive(aq::Message::PAYLOAD_RAW);
         }, 40027},
        {"transformation at dequeue", [&] {
             aq::Consumer c(b_, "q");
             c.setTransformation("upper");
             c.receive(aq::Message::PAYLOAD_RAW);
         }, 32169},
        {"too many recipients", [&] {
             std::vector<aq::Agent> many(1025, aq::Agent(env_, "x", ""));
             aq::Message r = rawMessage("x");
             // The list is refused when it is set, before the message gets near a queue.
             r.setRecipientList(many);
         }, 40027},
        {"queue made twice", [&] { run(a_, "CREATE QUEUE q PAYLOAD RAW"); }, 40001},
        {"drop an unknown queue", [&] { run(a_, "DROP QUEUE nosuch"); }, 40020},
        {"unknown payload type", [&] { run(a_, "CREATE QUEUE o PAYLOAD no_such_type"); }, 40001},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.fn), c.number) << c.what;
    // Committing both sessions shows that the refused calls left nothing half done: had one of
    // them queued a message, it would be stored now and counted below.
    a_->commit();
    b_->commit();
    EXPECT_EQ(left("Q") + left("M"), 0);
}

TEST_F(QueueTest, DropQueueTakesItsMessagesAndExceptionQueue) {
    run(a_, "create queue gone payload raw");
    put(a_, "gone", "x");
    a_->commit();
    // Another session than the creator drops the queue, while a committed message is still in it.
    // The closing semicolon is accepted as part of the statement.
    run(b_, "DROP QUEUE gone;");
    EXPECT_EQ(left("GONE"), 0);
    // The exception queue gone_e came with CREATE QUEUE and must go with it, so the name is now
    // unknown rather than empty.
    EXPECT_EQ(errorOf([&] { take(b_, "gone_e"); }), 40020);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// nuvadmin makes and drops queues of a database file.
TEST_F(QueueTest, AdministrationToolMakesAndDropsQueues) {
    // The tool sits beside the test program (or in the folder ctest names).
    const char* out = std::getenv("KESVESK_TEST_OUT");
    std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    std::string tool = (out ? std::string(out) : self) + "/nuvadmin";
    // Runs the tool through the shell and returns its status, 0 on success. The paths are quoted
    // to survive spaces, while rest is left bare so that "jobs RAW" arrives as two arguments.
    auto adminQueue = [&](const std::string& cmd, const std::string& rest) {
        return std::system(("'" + tool + "' " + cmd + " '" + db_ + "' " + rest + " >/dev/null 2>&1").c_str());
    };
    EXPECT_EQ(adminQueue("create-queue --max-retries=1", "jobs RAW"), 0);
    EXPECT_NE(adminQueue("create-queue", "jobs RAW"), 0);
    // a_ and b_ were connected before the tool made the queue in a separate process, and must find
    // it without reconnecting.
    put(a_, "jobs", "job 1", 0, true);
    EXPECT_EQ(take(b_, "jobs"), "job 1");
    b_->commit();
    EXPECT_EQ(adminQueue("drop-queue", "jobs"), 0);
    EXPECT_EQ(errorOf([&] { take(b_, "jobs"); }), 40020);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Self-describing payloads travel in the value model's form; a payload of
// the other kind is refused on both sides.
TEST_F(QueueTest, AnyDataPayloadsAndPayloadKinds) {
    run(a_, "CREATE QUEUE any_q PAYLOAD ANYDATA");
    {
        aq::Producer p(a_, "any_q");
        aq::Message m(env_);
        kv::AnyData value(a_);
        value.setFromString("hello");
        m.setAnyData(value);
        EXPECT_EQ(m.getPayloadType(), aq::Message::PAYLOAD_ANYDATA);
        // 1460 is the number for a payload of the wrong kind, whether at a getter, at send or at
        // receive.
        EXPECT_EQ(errorOf([&] { m.getBytes(); }), 1460);
        p.send(m);
        aq::Message raw = rawMessage("x");
        EXPECT_EQ(errorOf([&] { p.send(raw); }), 1460);
    }
    a_->commit();
    aq::Consumer c(b_, "any_q");
    c.setWaitTime(0);
    // The refused receive must not use up the message: the next one asks for the right kind and
    // still gets it.
    EXPECT_EQ(errorOf([&] { c.receive(aq::Message::PAYLOAD_RAW); }), 1460);
    aq::Message got = c.receive(aq::Message::PAYLOAD_ANYDATA);
    EXPECT_EQ(got.getAnyData().getAsString(), "hello");
    b_->commit();
    EXPECT_EQ(left("ANY_Q"), 0);
}

TEST_F(QueueTest, ObjectPayloadsTravelThroughTheirTypesFunctions) {
    // NOT FINAL is needed for the subtype created on the next line.
    run(a_, "CREATE TYPE point_t AS OBJECT (label VARCHAR2(20), x NUMBER) NOT FINAL");
    run(a_, "CREATE TYPE point3_t UNDER point_t (z NUMBER)");
    run(a_, "CREATE TYPE shape_t AS OBJECT (sides NUMBER)");
    run(a_, "CREATE QUEUE points PAYLOAD point_t");
    Point lone;
    lone.label = "lone";
    aq::Producer p(a_, "points");
    aq::Message m(env_);
    m.setObject(&lone);
    // Not registered yet: refused before anything is sent.
    EXPECT_EQ(errorOf([&] { p.send(m); }), 32162);
    // Registration ties the type name to the functions that read and write it. It belongs to the
    // environment, so both a_ and b_ use it.
    env_->getMap()->put("ALICE", "POINT_T", Point::readSQL, kv::PObject::writeFunction<Point>);

    for (int i = 1; i <= 3; ++i) {
        Point pt;
        pt.label = "p" + std::to_string(i);
        pt.x = kv::Number(i * 10);
        // The third object is null as a whole, despite the label and x set above; it has to arrive
        // as no object at all.
        if (i == 3) pt.setNull();
        aq::Message one(env_);
        one.setObject(&pt);
        EXPECT_EQ(one.getPayloadType(), aq::Message::PAYLOAD_OBJECT);
        p.send(one);
    }
    aq::Message raw = rawMessage("x");
    EXPECT_EQ(errorOf([&] { p.send(raw); }), 1460);
    a_->commit();

    aq::Consumer c(b_, "points");
    c.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
    struct Refused {
        const char* what;
        std::function<void()> fn;
        int number;
    } refused[] = {
        {"raw asked of an object queue", [&] { c.receive(aq::Message::PAYLOAD_RAW); }, 1460},
        {"another object type", [&] { c.receive(aq::Message::PAYLOAD_OBJECT, "SHAPE_T"); }, 32162},
        {"object asked of a raw queue", [&] {
             aq::Consumer r(b_, "q");
             r.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T");
         }, 1460},
    };
    for (const Refused& r : refused) EXPECT_EQ(errorOf(r.fn), r.number) << r.what;
    // The refused receives left all three messages in place. The message with the unregistered
    // type and the raw one were never added.
    EXPECT_EQ(left("POINTS"), 3);

    // The local points of the loop above have already raised the counter, so it starts again here.
    Point::destroyed = 0;
    aq::Message first = c.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T", "ALICE");
    auto* got = dynamic_cast<Point*>(first.getObject());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->label, "p1");
    EXPECT_EQ(static_cast<int>(got->x), 10);
    // Taking the object with getObject passes ownership to the caller, hence the delete; the
    // message must not free it a second time.
    delete got;
    {
        // A message whose object is never taken frees it itself.
        aq::Message second = c.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T");
        EXPECT_EQ(second.getPayloadType(), aq::Message::PAYLOAD_OBJECT);
    }
    // One destruction comes from the delete above and one from the second message going out of
    // scope. "lone" is still alive and does not count.
    EXPECT_EQ(Point::destroyed, 2);
    aq::Message third = c.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T");
    EXPECT_EQ(third.getObject(), nullptr);
    b_->commit();
    EXPECT_EQ(left("POINTS"), 0);

    // A subtype's object goes into its supertype's queue and comes back as
    // itself; a supertype's object is refused by a subtype's queue.
    env_->getMap()->put("ALICE", "POINT3_T", Point3::readSQL, kv::PObject::writeFunction<Point3>);
    run(a_, "CREATE QUEUE points3 PAYLOAD alice.point3_t");
    Point3 deep;
    deep.label = "deep";
    deep.z = kv::Number(7);
    aq::Message m3(env_);
    m3.setObject(&deep);
    p.send(m3);
    aq::Producer p3(a_, "points3");
    // m still carries "lone", a plain POINT_T, which lacks the z that a queue of POINT3_T
    // requires.
    EXPECT_EQ(errorOf([&] { p3.send(m); }), 1460);
    a_->commit();
    // The consumer asks for the queue's declared type, yet the object is built by the function
    // registered for its actual type, so the cast to Point3 below succeeds.
    aq::Message back = c.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T");
    std::unique_ptr<kv::PObject> owned(back.getObject());
    auto* got3 = dynamic_cast<Point3*>(owned.get());
    ASSERT_NE(got3, nullptr);
    EXPECT_EQ(got3->label, "deep");
    EXPECT_EQ(static_cast<int>(got3->z), 7);
    b_->commit();
    EXPECT_EQ(left("POINTS") + left("POINTS3"), 0);
}

TEST_F(QueueTest, QueuesInAUtf16Environment) {
    // Widens one char to one UTF-16 unit, which is correct for the plain ASCII names and
    // statements used here but not for text in UTF-8.
    auto u16 = [](const std::string& t) { return kv::UString(t.begin(), t.end()); };
    kv::Environment* wide =
        kv::Environment::createEnvironment("VESKUTF16", "VESKUTF16", kv::Environment::OBJECT);
    ASSERT_NE(wide, nullptr);
    kv::Connection* c = wide->createConnection(u16(user_), u16(password_), u16(db_));
    auto runWide = [&](const std::string& sql) {
        kv::Statement* st = c->createStatement(u16(sql));
        // The statement is released on both paths, and the exception goes on so that errorOf can
        // read its number.
        try {
            st->executeUpdate();
        } catch (...) {
            c->terminateStatement(st);
            throw;
        }
        c->terminateStatement(st);
    };
    runWide("CREATE QUEUE wide_q PAYLOAD RAW");
    EXPECT_EQ(errorOf([&] { runWide("CREATE QUEUE wide_q PAYLOAD RAW"); }), 40001);
    put(a_, "wide_q", "across");
    a_->commit();
    EXPECT_EQ(take(b_, "wide_q"), "across");
    b_->commit();
    // Raw messages sent and received by the UTF-16 session itself.
    put(c, "wide_q", "from wide");
    c->commit();
    EXPECT_EQ(take(b_, "wide_q"), "from wide");
    b_->commit();
    put(a_, "wide_q", "to wide");
    a_->commit();
    EXPECT_EQ(take(c, "wide_q"), "to wide");
    c->commit();
    runWide("DROP QUEUE wide_q");
    // The drop was made by the UTF-16 session, and a_ must notice it even though it has used the
    // queue before.
    EXPECT_EQ(errorOf([&] { put(a_, "wide_q", "gone"); }), 40020);
    // The connection has to go before the environment that made it.
    wide->terminateConnection(c);
    kv::Environment::terminateEnvironment(wide);
}

// A dequeued object that cannot be built leaves its message in the queue:
// the dequeue fails, and the message is there for the next consumer.
TEST_F(QueueTest, AnObjectThatCannotBeBuiltStaysInTheQueue) {
    run(a_, "CREATE TYPE point_t AS OBJECT (label VARCHAR2(20), x NUMBER)");
    run(a_, "CREATE QUEUE points PAYLOAD point_t");
    env_->getMap()->put("ALICE", "POINT_T", Point::readSQL, kv::PObject::writeFunction<Point>);
    Point pt;
    pt.label = "kept";
    aq::Message m(env_);
    m.setObject(&pt);
    aq::Producer(a_, "points").send(m);
    a_->commit();

    // The map of types belongs to an environment, so the failing reader is registered in one of
    // its own and b_ keeps the working one.
    kv::Environment* broken = kv::Environment::createEnvironment(kv::Environment::OBJECT);
    broken->getMap()->put("ALICE", "POINT_T", BrokenPoint::readSQL,
                          kv::PObject::writeFunction<Point>);
    kv::Connection* c = broken->createConnection(user_, password_, db_);
    {
        // The block ends the consumer's life before its connection is terminated below.
        aq::Consumer failing(c, "points");
        failing.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
        // The exception thrown by the read function reaches the caller as a numbered error, 40062,
        // and not as a runtime_error.
        EXPECT_EQ(errorOf([&] { failing.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T"); }), 40062);
        c->commit();   // nothing was taken: the commit removes nothing
    }
    broken->terminateConnection(c);
    kv::Environment::terminateEnvironment(broken);
    EXPECT_EQ(left("POINTS"), 1);

    aq::Consumer ok(b_, "points");
    ok.setWaitTime(aq::Consumer::DEQ_NO_WAIT);
    // Same message, same type name, but b_'s environment has the working reader; receiving it
    // shows that the failure and the commit after it did no harm.
    aq::Message got = ok.receive(aq::Message::PAYLOAD_OBJECT, "POINT_T");
    std::unique_ptr<kv::PObject> owned(got.getObject());
    ASSERT_NE(dynamic_cast<Point*>(owned.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Point*>(owned.get())->label, "kept");
    b_->commit();
    EXPECT_EQ(left("POINTS"), 0);
}

}  // namespace
}  // namespace kvtest
