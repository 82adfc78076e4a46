// aq_impl.h - the bodies of the queuing handles and the helpers that their
// operations share.
#pragma once

#include "core/connection_impl.h"
#include "core/environment_impl.h"
#include "core/error_check.h"
#include "core/heap_alloc.h"
#include "types/bytes_impl.h"
#include "types/value_access.h"

#include <kestiv/vesk/aq/aq.h>

#include <nuv/nuv.h>

#include <string>

namespace kestiv::vesk::aq {

// Attribute helpers: one attribute per call, status tested at once.
namespace attr {
void setText(void* h, ub4 type, const std::string& s, ub4 attribute, NUVError* err);
std::string getText(const void* h, ub4 type, ub4 attribute, NUVError* err);
template <typename T>
void setScalar(void* h, ub4 type, T value, ub4 size, ub4 attribute, NUVError* err) {
    ErrorCheck(NUVAttrSet(h, type, &value, size, attribute, err), err);
}
template <typename T>
T getScalar(const void* h, ub4 type, ub4 attribute, NUVError* err, ub4* sizep = nullptr) {
    T value{};
    ErrorCheck(NUVAttrGet(h, type, &value, sizep, attribute, err), err);
    return value;
}
}  // namespace attr

// Frees a descriptor owned by a body; the status goes to ErrorCheck
// without an error handle.
void freeDescriptor(void* descriptor, ub4 type);
// The same for destructors: a failed free is dropped.
void freeDescriptorQuietly(void* descriptor, ub4 type) noexcept;

// A name in the form the connection's environment speaks: unchanged in a
// narrow environment, its UTF-16 units' bytes in a UTF-16 one (where the
// client reads every type and schema name, and the connection keeps its
// user name, as UTF-16).
std::string environmentText(bool utf16, const std::string& text);

// Whether a connection's environment speaks UTF-16. An environment's
// character set is fixed when it is made, so a producer or consumer asks
// the client once, on its first send or receive, and keeps the answer.
class EnvironmentForm {
public:
    bool utf16(const ConnectionImpl* conn) {
        if (known_ < 0) known_ = conn->getEnvironmentImpl()->isUTF16() ? 1 : 0;
        return known_ == 1;
    }

private:
    signed char known_ = -1;
};

// The schema and type names of the built-in payload kinds in one form of
// the environment, made once for the process.
struct BuiltInNames {
    std::string sys;
    std::string raw;
    std::string anyData;
};
const BuiltInNames& builtInNames(bool utf16);

// The type descriptor of a payload kind on a connection, through the
// type map (a schema of length 0 is the connection's user).
NUVType* payloadType(const ConnectionImpl* conn, const void* schema, unsigned int schemaLength,
                     const void* type, unsigned int typeLength);

// A new raw of session duration holding no bytes (what the client makes).
NUVRaw* newEmptyRaw(const ConnectionImpl* conn);
// A new raw of session duration holding a copy of the bytes.
NUVRaw* newRaw(const ConnectionImpl* conn, const unsigned char* bytes, unsigned int length);
// Frees a raw made for one call; errors are read and dropped.
void freeRaw(const ConnectionImpl* conn, NUVRaw* raw) noexcept;

inline const EnvironmentImpl* envImpl(const Environment* env) {
    return static_cast<const EnvironmentImpl*>(env);
}
inline const ConnectionImpl* connImpl(const Connection* conn) {
    return static_cast<const ConnectionImpl*>(conn);
}

class AgentImpl : public HeapAlloc<RefCounted> {
public:
    explicit AgentImpl(const EnvironmentImpl* env);
    AgentImpl(const EnvironmentImpl* env, const std::string& name, const std::string& address,
              unsigned int protocol);
    AgentImpl(const EnvironmentImpl* env, NUVAQAgent* agent, bool owns);
    ~AgentImpl() override;

    void setName(const std::string& name);
    std::string getName() const;
    void setAddress(const std::string& address);
    std::string getAddress() const;
    void setProtocol(unsigned int protocol);
    unsigned int getProtocol() const;
    void setNull();
    bool isNull() const { return agent_ == nullptr; }
    NUVAQAgent* getNUVAQAgent() const { return agent_; }

private:
    const EnvironmentImpl* env_;
    NUVAQAgent* agent_ = nullptr;
    bool owns_ = true;
};

class MessageImpl : public HeapAlloc<RefCounted> {
public:
    explicit MessageImpl(const EnvironmentImpl* env);
    MessageImpl(const EnvironmentImpl* env, const ConnectionImpl* conn,
                NUVAQMsgProperties* properties, void* payload, unsigned int payloadLength,
                bool payloadIsNull, Message::PayloadType type);
    ~MessageImpl() override;

    int getAttemptsToDequeue() const;
    void setCorrelationId(const std::string& id);
    std::string getCorrelationId() const;
    void setDelay(int seconds);
    int getDelay() const;
    void setExpiration(int seconds);
    int getExpiration() const;
    void setPriority(int priority);
    int getPriority() const;
    void setExceptionQueueName(const std::string& queue);
    std::string getExceptionQueueName() const;
    Date getMessageEnqueuedTime() const;
    Message::MessageState getMessageState() const;
    void setRecipientList(std::vector<Agent>& agents);
    void setSenderId(const Agent& sender);
    Agent getSenderId() const;
    void setOriginalMessageId(const Bytes& id);
    Bytes getOriginalMessageId() const;

    void setBytes(const Bytes& bytes);
    void setObject(PObject* object);
    void setAnyData(const AnyData& value);
    Message::PayloadType getPayloadType() const;
    Bytes getBytes() const;
    AnyData getAnyData() const;
    PObject* getObject();
    void* getData() const;

    void setNull();
    bool isNull() const { return properties_ == nullptr; }
    NUVAQMsgProperties* getNUVMsgProperties() const { return properties_; }
    // Forgets the properties descriptor without freeing it (a notification's
    // message once the notification is over).
    void detach() noexcept { properties_ = nullptr; }

private:
    void cleanup() noexcept;
    void testPayload(Message::PayloadType wanted) const;
    NUVEnv* envh() const { return env_->getNUVEnvironment(); }
    NUVError* errh() const { return env_->getNUVError(); }

    const EnvironmentImpl* env_;
    NUVAQMsgProperties* properties_ = nullptr;
    void* payload_ = nullptr;
    Message::PayloadType type_ = Message::PAYLOAD_RAW;
    bool hasPayload_ = false;
    bool objectOwned_ = false;
    bool descriptorOwned_ = true;
};

class ProducerImpl : public HeapAlloc<RefCounted> {
public:
    explicit ProducerImpl(const ConnectionImpl* conn);
    ~ProducerImpl() override;

    void setVisibility(Producer::Visibility visibility);
    Producer::Visibility getVisibility();
    void setSequenceDeviation(Producer::EnqueueSequence sequence);
    Producer::EnqueueSequence getSequenceDeviation();
    void setRelativeMessageId(const Bytes& id);
    Bytes getRelativeMessageId();
    void setTransformation(const std::string& name);
    std::string getTransformation();
    void setQueueName(const std::string& queue) { queue_ = queue; }
    std::string getQueueName() { return queue_; }
    Bytes send(Message& message, const std::string& queue);
    Bytes send(Message& message);
    void setNull();
    bool isNull() const { return options_ == nullptr; }

private:
    const ConnectionImpl* conn_;
    void* options_ = nullptr;
    std::string queue_;
    EnvironmentForm form_;
};

class ConsumerImpl : public HeapAlloc<RefCounted> {
public:
    explicit ConsumerImpl(const ConnectionImpl* conn);
    ConsumerImpl(const ConnectionImpl* conn, const Agent& agent);
    ~ConsumerImpl() override;

    void setAgent(const Agent& agent);
    void setConsumerName(const std::string& name);
    std::string getConsumerName();
    void setCorrelationId(const std::string& id);
    std::string getCorrelationId();
    void setDequeueMode(Consumer::DequeueMode mode);
    Consumer::DequeueMode getDequeueMode();
    void setPositionOfMessage(Consumer::Navigation position);
    Consumer::Navigation getPositionOfMessage();
    void setVisibility(Consumer::Visibility visibility);
    Consumer::Visibility getVisibility();
    void setWaitTime(unsigned int seconds);
    unsigned int getWaitTime() const;
    void setTransformation(const std::string& name);
    std::string getTransformation();
    void setMessageIdToDequeue(const Bytes& id);
    Bytes getMessageIdToDequeue();
    void setQueueName(const std::string& queue) { queue_ = queue; }
    std::string getQueueName() { return queue_; }
    Message receive(Message::PayloadType type, const std::string& typeName,
                    const std::string& schemaName);
    void setNull();
    bool isNull() const { return options_ == nullptr; }

private:
    const ConnectionImpl* conn_;
    void* options_ = nullptr;
    std::string queue_;
    EnvironmentForm form_;
};

class SubscriptionImpl : public HeapAlloc<RefCounted> {
public:
    SubscriptionImpl(const Environment* env, NUVSubscription* handle);
    ~SubscriptionImpl() override;

    void setSubscriptionName(const std::string& name);
    std::string getSubscriptionName() const;
    void setSubscriptionNamespace(Subscription::Namespace ns);
    Subscription::Namespace getSubscriptionNamespace() const;
    void setPayload(const Bytes& payload);
    Bytes getPayload() const { return payload_; }
    void setRecipientName(const std::string& name);
    std::string getRecipientName() const;
    void setProtocol(Subscription::Protocol protocol);
    Subscription::Protocol getProtocol() const;
    void setPresentation(Subscription::Presentation presentation);
    Subscription::Presentation getPresentation() const;
    void setNotifyCallback(Subscription* subscription, Subscription::NotifyCallback callback);
    Subscription::NotifyCallback getNotifyCallback() const { return callback_; }
    void setCallbackContext(void* ctx) { context_ = ctx; }
    void* getCallbackContext() const { return context_; }
    void setDatabaseServerNames(const std::vector<std::string>& names);
    std::vector<std::string> getDatabaseServerNames() const;
    unsigned int getDatabaseServersCount() const;
    NUVSubscription* getNUVSubscription() const { return handle_; }
    Environment* getEnvironment() const { return const_cast<Environment*>(env_); }
    void setNull();
    bool isNull() const { return handle_ == nullptr; }

    // The function the client calls for each notification.
    static unsigned int VESKSubscriptionNotify(void* ctx, NUVSubscription* handle, void* payload,
                                               unsigned int payloadLength, void* descriptor,
                                               unsigned int mode);

private:
    void serverNames() const;
    NUVError* errh() const { return env_->getNUVError(); }

    NUVSubscription* handle_ = nullptr;
    mutable void* serverNames_ = nullptr;
    const Environment* env_;
    Bytes payload_;
    void* context_ = nullptr;
    Subscription::NotifyCallback callback_ = nullptr;
};

}  // namespace kestiv::vesk::aq

namespace kestiv::vesk::detail {

// The queuing classes' private constructors and bodies, reached by the
// library's own code through the access gate.
class ValueAccess::QueueAccess {
public:
    // An agent over a descriptor of the client; owns decides whether the
    // agent frees it.
    static aq::Agent agent(const Environment* env, NUVAQAgent* agent, bool owns) {
        return aq::Agent(env, agent, owns);
    }
    // A message over a dequeued or notified message's properties and
    // payload (conn null for a notification's).
    static aq::Message message(const Environment* env, const Connection* conn,
                               NUVAQMsgProperties* properties, void* payload,
                               unsigned int payloadLength, bool payloadIsNull,
                               aq::Message::PayloadType type) {
        return aq::Message(env, conn, properties, payload, payloadLength, payloadIsNull, type);
    }
    static aq::MessageImpl* body(const aq::Message& m) { return m.ptr_.rawPtr(); }
    // The bytes a Bytes with a body holds, read in place (null when it
    // holds none).
    static const unsigned char* bytes(const Bytes& b) { return b.ptr_->getArrayPtr(); }
    static NUVAQMsgProperties* properties(const aq::Message& m) { return m.getNUVMsgProperties(); }
    // What one notification carries, for the callback.
    static aq::NotifyResult notifyResult(const Environment* env, void* payload,
                                         unsigned int payloadLength, void* descriptor,
                                         unsigned int mode) {
        return aq::NotifyResult(env, payload, payloadLength, descriptor, mode);
    }
};

}  // namespace kestiv::vesk::detail
