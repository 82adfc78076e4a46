// Subscriptions: anonymous posts and queue notifications, enable and
// disable, on the client's thread and synchronously; a throwing callback
// stays in its callback.
#include "aq/aq_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvtest {
namespace {

struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> payloads;
    std::vector<std::string> queues;
    std::vector<std::string> consumers;
    std::vector<std::string> messageTexts;
    std::vector<unsigned> idLengths;
    std::thread::id thread;
    bool throwNext = false;

    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return payloads.size() >= n; });
    }
};

std::string text(const kv::Bytes& b) {
    std::string s(b.length(), '\0');
    if (b.length()) b.getBytes(reinterpret_cast<unsigned char*>(s.data()), b.length());
    return s;
}

unsigned int onNotify(aq::Subscription& sub, aq::NotifyResult* r) {
    auto* seen = static_cast<Seen*>(sub.getCallbackContext());
    std::lock_guard lock(seen->mutex);
    seen->payloads.push_back(text(r->getPayload()));
    seen->queues.push_back(r->getQueueName());
    seen->consumers.push_back(r->getConsumerName());
    seen->idLengths.push_back(r->getMessageId().length());
    if (!r->getQueueName().empty()) {
        aq::Message m = r->getMessage();
        seen->messageTexts.push_back(text(m.getBytes()) + "/" + m.getCorrelationId());
    }
    seen->thread = std::this_thread::get_id();
    seen->cv.notify_all();
    if (seen->throwNext) {
        seen->throwNext = false;
        throw std::runtime_error("callback failure");
    }
    return 0;
}

class NotifyTest : public QueueTest {
protected:
    aq::Subscription make(const std::string& name, aq::Subscription::Namespace ns, Seen* seen) {
        aq::Subscription s(env_);
        s.setSubscriptionName(name);
        s.setSubscriptionNamespace(ns);
        s.setCallbackContext(seen);
        return s;
    }
};

TEST_F(NotifyTest, PostsReachRegistrationsOfTheirNameOnTheClientThread) {
    Seen seen;
    std::vector<aq::Subscription> subs{make("news", aq::Subscription::NS_ANONYMOUS, &seen)};
    subs[0].setNotifyCallback(onNotify);   // the object the callback receives
    env_->registerSubscriptions(subs);
    EXPECT_EQ(nuvtest_notifier_running(), 1);

    aq::Subscription poster = make("NEWS", aq::Subscription::NS_ANONYMOUS, nullptr);
    std::string hello = "hello";
    poster.setPayload(kv::Bytes(reinterpret_cast<unsigned char*>(hello.data()), 5, 0, env_));
    seen.throwNext = true;
    a_->postToSubscriptions({poster});
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    a_->postToSubscriptions({poster});   // the thread survived the exception
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.payloads, (std::vector<std::string>{"hello", "hello"}));

    env_->disableSubscription(subs[0]);
    nuvtest_notify_synchronous(1);
    a_->postToSubscriptions({poster});
    EXPECT_EQ(seen.payloads.size(), 2u);
    env_->enableSubscription(subs[0]);
    a_->postToSubscriptions({poster});
    EXPECT_EQ(seen.payloads.size(), 3u);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());

    env_->unregisterSubscription(subs[0]);
    a_->postToSubscriptions({poster});
    EXPECT_EQ(seen.payloads.size(), 3u);
    EXPECT_EQ(nuvtest_notifier_running(), 0);
}

TEST_F(NotifyTest, QueueRegistrationsHearOfVisibleMessages) {
    nuvtest_notify_synchronous(1);
    Seen all, forAnn;
    std::vector<aq::Subscription> subs{make("q", aq::Subscription::NS_AQ, &all),
                                       make("M:ANN", aq::Subscription::NS_AQ, &forAnn)};
    subs[0].setNotifyCallback(onNotify);
    subs[1].setNotifyCallback(onNotify);
    b_->registerSubscriptions(subs);

    aq::Producer p(a_, "q");
    aq::Message m = rawMessage("tick");
    m.setCorrelationId("c1");
    p.send(m);
    EXPECT_TRUE(all.payloads.empty());   // not before the commit
    a_->commit();
    ASSERT_EQ(all.payloads.size(), 1u);
    EXPECT_EQ(all.payloads[0], "tick");
    EXPECT_EQ(all.queues[0], "Q");
    EXPECT_EQ(all.idLengths[0], 16u);
    EXPECT_EQ(all.messageTexts[0], "tick/c1");

    aq::Producer pm(a_, "m");
    aq::Message toBob = rawMessage("bob only");
    std::vector<aq::Agent> bob{aq::Agent(env_, "bob", "")};
    toBob.setRecipientList(bob);
    pm.send(toBob);
    aq::Message toAnn = rawMessage("ann too");
    std::vector<aq::Agent> ann{aq::Agent(env_, "ann", "")};
    toAnn.setRecipientList(ann);
    pm.send(toAnn);
    a_->rollback();   // nothing visible, nothing told
    EXPECT_TRUE(forAnn.payloads.empty());
    pm.send(toAnn);
    a_->commit();
    ASSERT_EQ(forAnn.payloads.size(), 1u);
    EXPECT_EQ(forAnn.consumers[0], "ANN");

    b_->unregisterSubscription(subs[0]);
    b_->unregisterSubscription(subs[1]);
    EXPECT_EQ(take(b_, "q"), "tick");
    aq::Consumer c(b_, aq::Agent(env_, "ann", "m"));
    c.setWaitTime(0);
    EXPECT_EQ(text(c.receive(aq::Message::PAYLOAD_RAW).getBytes()), "ann too");
    b_->commit();
    EXPECT_EQ(left("Q") + left("M"), 0);
}

TEST_F(NotifyTest, AMessageOutlivingItsNotificationLosesItsProperties) {
    nuvtest_notify_synchronous(1);
    static aq::Message* kept = nullptr;
    aq::Message holder(env_);
    kept = &holder;
    aq::Subscription s = make("q", aq::Subscription::NS_AQ, nullptr);
    s.setNotifyCallback([](aq::Subscription&, aq::NotifyResult* r) -> unsigned {
        *kept = r->getMessage();
        return 0;
    });
    std::vector<aq::Subscription> subs{s};
    env_->registerSubscriptions(subs);
    put(a_, "q", "short", 0, true);
    EXPECT_TRUE(holder.isNull());
    EXPECT_EQ(text(holder.getBytes()), "short");
    EXPECT_EQ(errorOf([&] { holder.getPriority(); }), 32102);
    env_->unregisterSubscription(s);
    EXPECT_EQ(take(b_, "q"), "short");
    b_->commit();
}

// A queue registration hears of messages another process commits on the
// same database, once each; its own process's messages are told at the
// commit and not again.
TEST_F(NotifyTest, MessagesCommittedByAnotherProcessAreNotifiedOnce) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();   // before any notification thread exists
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        char byte = 0;
        close(go[1]);
        if (read(go[0], &byte, 1) == 1) {
            try {
                kv::Environment* env = kv::Environment::createEnvironment(kv::Environment::OBJECT);
                kv::Connection* c = env->createConnection(user_, password_, db_);
                {
                    aq::Producer p(c, "q");
                    aq::Message m(env);
                    std::string t = "from afar";
                    m.setBytes(kv::Bytes(reinterpret_cast<unsigned char*>(t.data()),
                                         static_cast<unsigned>(t.size()), 0, env));
                    m.setCorrelationId("far");
                    p.send(m);
                }
                c->commit();
                env->terminateConnection(c);
                kv::Environment::terminateEnvironment(env);
                status = 0;
            } catch (...) {
            }
        }
        _exit(status);
    }
    close(go[0]);
    Seen seen;
    std::vector<aq::Subscription> subs{make("q", aq::Subscription::NS_AQ, &seen)};
    subs[0].setNotifyCallback(onNotify);
    b_->registerSubscriptions(subs);
    put(a_, "q", "local");
    a_->commit();
    ASSERT_TRUE(seen.waitFor(1));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    EXPECT_TRUE(seen.waitFor(2));
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    b_->unregisterSubscription(subs[0]);
    // The poll that found the other process's message read past the local
    // one too: a second notice of it would have come first.
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.payloads, (std::vector<std::string>{"local", "from afar"}));
        ASSERT_EQ(seen.messageTexts.size(), 2u);
        EXPECT_EQ(seen.messageTexts[1], "from afar/far");
        EXPECT_EQ(seen.queues[1], "Q");
        EXPECT_EQ(seen.idLengths[1], 16u);
    }
    EXPECT_EQ(take(b_, "q"), "local");
    EXPECT_EQ(take(b_, "q"), "from afar");
    b_->commit();
    EXPECT_EQ(left("Q"), 0);
}

}  // namespace
}  // namespace kvtest
