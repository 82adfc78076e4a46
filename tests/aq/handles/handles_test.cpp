// The queuing handles: shared bodies, null owners, agents, message payloads
// and the options that pass through to the client.
#include "aq/aq_fixture.h"

namespace kvtest {
namespace {

using HandleTest = QueueTest;

TEST_F(HandleTest, NullOwnersAreRefusedBeforeAnythingIsMade) {
    const kv::Environment* noEnv = nullptr;
    const kv::Connection* noConn = nullptr;
    EXPECT_EQ(errorOf([&] { aq::Agent a(noEnv); }), 32143);
    EXPECT_EQ(errorOf([&] { aq::Message m(noEnv); }), 32143);
    EXPECT_EQ(errorOf([&] { aq::Subscription s(noEnv); }), 32143);
    EXPECT_EQ(errorOf([&] { aq::Producer p(noConn); }), 32110);
    EXPECT_EQ(errorOf([&] { aq::Consumer c(noConn); }), 32110);
    EXPECT_EQ(errorOf([&] { aq::Listener l(noConn); }), 32110);
}

TEST_F(HandleTest, CopiesShareOneBody) {
    aq::Message m(env_);
    aq::Message copy(m);
    copy = copy;
    m.setBytes(kv::Bytes(reinterpret_cast<unsigned char*>(const_cast<char*>("ab")), 2, 0, env_));
    EXPECT_EQ(textOf(copy), "ab");
    m.setPriority(7);
    EXPECT_EQ(copy.getPriority(), 7);
    copy.setNull();
    EXPECT_TRUE(m.isNull());
    EXPECT_EQ(errorOf([&] { m.getPayloadType(); }), 32167);
}

TEST_F(HandleTest, AgentsKeepTheLowEightBitsOfTheProtocol) {
    aq::Agent a(env_, "", "", 0x1FF);
    EXPECT_EQ(a.getName(), "");
    EXPECT_EQ(a.getProtocol(), 255u);
    a.setProtocol(256);
    EXPECT_EQ(a.getProtocol(), 0u);
    a.setName("worker");
    a.setAddress("q");
    EXPECT_EQ(a.getName(), "worker");
    EXPECT_EQ(a.getAddress(), "q");
    a.setNull();
    EXPECT_TRUE(a.isNull());
}

TEST_F(HandleTest, PayloadsAnswerByTheirKind) {
    aq::Message m(env_);
    EXPECT_EQ(errorOf([&] { m.getBytes(); }), 32167);
    EXPECT_EQ(errorOf([&] { m.getObject(); }), 32167);
    m.setBytes(kv::Bytes(env_));
    EXPECT_EQ(m.getPayloadType(), aq::Message::PAYLOAD_RAW);
    EXPECT_EQ(errorOf([&] { m.getObject(); }), 1460);
    kv::Bytes none;
    m.setBytes(none);
    EXPECT_TRUE(m.getBytes().isNull());
}

TEST_F(HandleTest, OptionsPassThroughAndIdsCopy) {
    aq::Producer p(a_, "q");
    EXPECT_EQ(p.getQueueName(), "q");
    EXPECT_TRUE(p.getRelativeMessageId().isNull());
    p.setVisibility(aq::Producer::ENQ_IMMEDIATE);
    EXPECT_EQ(p.getVisibility(), aq::Producer::ENQ_IMMEDIATE);
    p.setSequenceDeviation(aq::Producer::ENQ_TOP);
    EXPECT_EQ(p.getSequenceDeviation(), aq::Producer::ENQ_TOP);
    p.setTransformation("t");
    EXPECT_EQ(p.getTransformation(), "t");
    p.setNull();
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(p.getQueueName(), "q");

    aq::Agent agent(env_, "reader", "m");
    aq::Consumer c(b_, agent);
    EXPECT_EQ(c.getConsumerName(), "reader");
    EXPECT_EQ(c.getQueueName(), "m");
    EXPECT_TRUE(c.getMessageIdToDequeue().isNull());
    kv::Bytes id(reinterpret_cast<unsigned char*>(const_cast<char*>("0123456789abcdef")), 16, 0, env_);
    c.setMessageIdToDequeue(id);
    EXPECT_EQ(textOf(c.getMessageIdToDequeue()), "0123456789abcdef");
    c.setDequeueMode(aq::Consumer::DEQ_BROWSE);
    c.setPositionOfMessage(aq::Consumer::DEQ_FIRST_MSG);
    c.setWaitTime(5);
    EXPECT_EQ(c.getDequeueMode(), aq::Consumer::DEQ_BROWSE);
    EXPECT_EQ(c.getPositionOfMessage(), aq::Consumer::DEQ_FIRST_MSG);
    EXPECT_EQ(c.getWaitTime(), 5u);
    // A negative wait other than forever is refused by the client.
    EXPECT_EQ(errorOf([&] { c.setWaitTime(static_cast<unsigned>(-5)); }), 40027);
    c.setWaitTime(aq::Consumer::DEQ_WAIT_FOREVER);
    EXPECT_EQ(c.getWaitTime(), aq::Consumer::DEQ_WAIT_FOREVER);
}

TEST_F(HandleTest, SendAndReceiveNeedObjectMode) {
    kv::Environment* plain = kv::Environment::createEnvironment();
    kv::Connection* c = plain->createConnection(user_, password_, db_);
    {
        aq::Message m(plain);
        m.setBytes(kv::Bytes(plain));
        aq::Producer p(c, "q");
        EXPECT_EQ(errorOf([&] { p.send(m); }), 21301);
        aq::Consumer r(c, "q");
        EXPECT_EQ(errorOf([&] { r.receive(aq::Message::PAYLOAD_RAW); }), 21301);
    }
    plain->terminateConnection(c);
    kv::Environment::terminateEnvironment(plain);
}

TEST_F(HandleTest, ListenerCopiesItsAgents) {
    std::vector<aq::Agent> agents{aq::Agent(env_, "", "q")};
    aq::Listener l(b_, agents, 0);
    agents.clear();   // the listener's array stays valid
    EXPECT_EQ(l.getAgentList().size(), 1u);
    EXPECT_EQ(l.getAgentList()[0].getAddress(), "q");
    l.setTimeOutForListen(-1);
    EXPECT_EQ(l.getTimeOutForListen(), -1);
}

TEST_F(HandleTest, SubscriptionsStartEmpty) {
    aq::Subscription s(env_);
    EXPECT_EQ(s.getNotifyCallback(), nullptr);
    EXPECT_EQ(s.getCallbackContext(), nullptr);
    EXPECT_TRUE(s.getPayload().isNull());
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(s.getDatabaseServersCount(), 0u);
    EXPECT_TRUE(s.getDatabaseServerNames().empty());
    s.setDatabaseServerNames({"one", "two"});
    s.setDatabaseServerNames({"three"});
    EXPECT_EQ(s.getDatabaseServerNames(), (std::vector<std::string>{"one", "two", "three"}));
    s.setSubscriptionName("news");
    s.setSubscriptionNamespace(aq::Subscription::NS_AQ);
    EXPECT_EQ(s.getSubscriptionName(), "news");
    EXPECT_EQ(s.getSubscriptionNamespace(), aq::Subscription::NS_AQ);
    s.setPayload(kv::Bytes());   // a null payload sets an empty one
    s.setNull();
    EXPECT_TRUE(s.isNull());
}

}  // namespace
}  // namespace kvtest
