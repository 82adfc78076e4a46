// subscription.h - a subscription to notifications and the result that a
// notification hands to the application's callback.
#pragma once

#include <kestiv/vesk/aq/message.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>

#include <string>
#include <vector>

struct NUVSubscription;

namespace kestiv::vesk {
class Environment;
}

namespace kestiv::vesk::aq {

class SubscriptionImpl;
class NotifyResult;

class KESVESK_API Subscription {
public:
    // The client's values.
    enum Namespace { NS_ANONYMOUS = 1, NS_AQ = 2 };
    enum Protocol { PROTO_CBK = 0 };
    enum Presentation { PRES_DEFAULT = 0 };
    using NotifyCallback = unsigned int (*)(Subscription& subscription, NotifyResult* result);

    explicit Subscription(const Environment* env);
    // Takes over the handle: the subscription frees it.
    Subscription(const Environment* env, NUVSubscription* handle);
    Subscription(const Subscription& other);
    void operator=(const Subscription& other);
    ~Subscription();

    void setSubscriptionName(const std::string& name);
    std::string getSubscriptionName() const;
    void setSubscriptionNamespace(Namespace ns);
    Namespace getSubscriptionNamespace() const;
    void setPayload(const Bytes& payload);
    Bytes getPayload() const;
    void setRecipientName(const std::string& name);
    std::string getRecipientName() const;
    void setProtocol(Protocol protocol);
    Protocol getProtocol() const;
    void setPresentation(Presentation presentation);
    Presentation getPresentation() const;
    // This object (not a copy) is the one the callback receives: it must
    // stay alive at its address while notifications can arrive.
    void setNotifyCallback(NotifyCallback callback);
    NotifyCallback getNotifyCallback() const;
    void setCallbackContext(void* ctx);
    void* getCallbackContext() const;
    void setDatabaseServerNames(const std::vector<std::string>& names);
    std::vector<std::string> getDatabaseServerNames() const;
    unsigned int getDatabaseServersCount() const;
    NUVSubscription* getNUVSubscription() const;
    Environment* getEnvironment() const;

    void setNull();
    bool isNull() const;

private:
    Ptr<SubscriptionImpl> ptr_;
};

// What one notification carries; exists only while the callback runs.
class KESVESK_API NotifyResult {
public:
    // Messages handed out by getMessage lose their properties here.
    ~NotifyResult();

    Bytes getPayload() const;
    // The notified message: its payload is a copy, its properties belong
    // to the notification (read them during the callback only).
    Message getMessage() const;
    Bytes getMessageId() const;
    std::string getConsumerName() const;
    std::string getQueueName() const;

private:
    NotifyResult(const Environment* env, void* payload, unsigned int payloadLength,
                 void* descriptor, unsigned int mode);
    NotifyResult(const NotifyResult&) = delete;
    NotifyResult& operator=(const NotifyResult&) = delete;

    friend struct kestiv::vesk::detail::ValueAccess;

    const Environment* env_;
    void* payload_;
    unsigned int payloadLength_;
    void* descriptor_;
    unsigned int mode_;
    mutable std::vector<Message> messages_;
};

}  // namespace kestiv::vesk::aq
