// message.cpp - Message and its body: properties and payload.
#include "aq/aq_impl.h"
#include "types/value_access.h"

#include <kestiv/vesk/anydata.h>
#include <kestiv/vesk/pobject.h>

#include <nuv/nuv_codes.h>

#include <memory>
#include <vector>

namespace kestiv::vesk::aq {

namespace {
constexpr ub4 kProps = NUV_DTYPE_AQMSG_PROPERTIES;
}

MessageImpl::MessageImpl(const EnvironmentImpl* env)
    : HeapAlloc<RefCounted>(env->getHeap()), env_(env) {
    void* d = nullptr;
    ErrorCheck(NUVDescriptorAlloc(env->getNUVEnvironment(), &d, kProps, 0, nullptr),
               env->getNUVError());
    properties_ = static_cast<NUVAQMsgProperties*>(d);
}

MessageImpl::MessageImpl(const EnvironmentImpl* env, const ConnectionImpl* conn,
                         NUVAQMsgProperties* properties, void* payload,
                         unsigned int payloadLength, bool payloadIsNull,
                         Message::PayloadType type)
    : HeapAlloc<RefCounted>(env->getHeap()), env_(env), properties_(properties), type_(type),
      hasPayload_(true) {
    // Until the payload object is made the properties stay the caller's: a
    // failure below must not free them.
    descriptorOwned_ = false;
    switch (type) {
    case Message::PAYLOAD_OBJECT:
        payload_ = payload;
        objectOwned_ = true;
        break;
    case Message::PAYLOAD_RAW: {
        // The copy is made in place: no empty value is made to be replaced.
        std::unique_ptr<Bytes> bytes;
        if (payloadIsNull) {
            bytes = std::make_unique<Bytes>(static_cast<const Environment*>(env));
            bytes->setNull();
        } else if (conn) {
            auto* raw = static_cast<NUVRaw*>(payload);
            bytes = std::make_unique<Bytes>(NUVRawPtr(envh(), raw), NUVRawSize(envh(), raw), 0, env);
        } else {
            bytes = std::make_unique<Bytes>(static_cast<unsigned char*>(payload), payloadLength, 0,
                                            env);
        }
        payload_ = bytes.release();
        // The dequeued raw is copied: it goes back to the client now.
        if (conn && !payloadIsNull) freeRaw(conn, static_cast<NUVRaw*>(payload));
        break;
    }
    case Message::PAYLOAD_ANYDATA:
        // A dequeued value is adopted: the AnyData frees it at its end.
        payload_ = payloadIsNull ? new AnyData(conn)
                                 : new AnyData(conn, static_cast<NUVAnyData*>(payload), true);
        break;
    default:
        hasPayload_ = false;
        break;
    }
    // A dequeued message owns its properties; a notification's belong to
    // the notification.
    descriptorOwned_ = conn != nullptr;
}

MessageImpl::~MessageImpl() {
    if (properties_ && descriptorOwned_) freeDescriptorQuietly(properties_, kProps);
    cleanup();
}

void MessageImpl::cleanup() noexcept {
    if (!hasPayload_) return;
    switch (type_) {
    case Message::PAYLOAD_RAW: delete static_cast<Bytes*>(payload_); break;
    case Message::PAYLOAD_ANYDATA: delete static_cast<AnyData*>(payload_); break;
    case Message::PAYLOAD_OBJECT:
        // A dequeued object not taken by getObject goes with the message.
        if (objectOwned_) delete static_cast<PObject*>(payload_);
        objectOwned_ = false;
        break;
    }
    payload_ = nullptr;
    hasPayload_ = false;
}

void MessageImpl::setNull() {
    NUVAQMsgProperties* d = properties_;
    properties_ = nullptr;
    cleanup();
    if (d && descriptorOwned_) freeDescriptor(d, kProps);
}

int MessageImpl::getAttemptsToDequeue() const {
    return attr::getScalar<sb4>(properties_, kProps, NUV_ATTR_ATTEMPTS, errh());
}
void MessageImpl::setCorrelationId(const std::string& id) {
    attr::setText(properties_, kProps, id, NUV_ATTR_CORRELATION, errh());
}
std::string MessageImpl::getCorrelationId() const {
    return attr::getText(properties_, kProps, NUV_ATTR_CORRELATION, errh());
}
void MessageImpl::setDelay(int seconds) {
    attr::setScalar<sb4>(properties_, kProps, seconds, 0, NUV_ATTR_DELAY, errh());
}
int MessageImpl::getDelay() const {
    return attr::getScalar<sb4>(properties_, kProps, NUV_ATTR_DELAY, errh());
}
void MessageImpl::setExpiration(int seconds) {
    attr::setScalar<sb4>(properties_, kProps, seconds, 0, NUV_ATTR_EXPIRATION, errh());
}
int MessageImpl::getExpiration() const {
    return attr::getScalar<sb4>(properties_, kProps, NUV_ATTR_EXPIRATION, errh());
}
void MessageImpl::setPriority(int priority) {
    attr::setScalar<sb4>(properties_, kProps, priority, 0, NUV_ATTR_PRIORITY, errh());
}
int MessageImpl::getPriority() const {
    return attr::getScalar<sb4>(properties_, kProps, NUV_ATTR_PRIORITY, errh());
}
void MessageImpl::setExceptionQueueName(const std::string& queue) {
    attr::setText(properties_, kProps, queue, NUV_ATTR_EXCEPTION_QUEUE, errh());
}
std::string MessageImpl::getExceptionQueueName() const {
    return attr::getText(properties_, kProps, NUV_ATTR_EXCEPTION_QUEUE, errh());
}
Date MessageImpl::getMessageEnqueuedTime() const {
    NUVDate d{};
    ErrorCheck(NUVAttrGet(properties_, kProps, &d, nullptr, NUV_ATTR_ENQ_TIME, errh()), errh());
    return detail::ValueAccess::date(env_, d);
}
Message::MessageState MessageImpl::getMessageState() const {
    return static_cast<Message::MessageState>(
        attr::getScalar<ub4>(properties_, kProps, NUV_ATTR_MSG_STATE, errh()));
}

void MessageImpl::setRecipientList(std::vector<Agent>& agents) {
    // The array lives for this call only; the client copies the agents.
    std::vector<NUVAQAgent*> array;
    array.reserve(agents.size());
    for (const Agent& a : agents) array.push_back(a.getNUVAQAgent());
    ErrorCheck(NUVAttrSet(properties_, kProps, array.data(), static_cast<ub4>(array.size()),
                          NUV_ATTR_RECIPIENT_LIST, errh()),
               errh());
}
void MessageImpl::setSenderId(const Agent& sender) {
    ErrorCheck(NUVAttrSet(properties_, kProps, sender.getNUVAQAgent(), 0, NUV_ATTR_SENDER_ID,
                          errh()),
               errh());
}
Agent MessageImpl::getSenderId() const {
    NUVAQAgent* agent = nullptr;
    ErrorCheck(NUVAttrGet(properties_, kProps, &agent, nullptr, NUV_ATTR_SENDER_ID, errh()),
               errh());
    return detail::ValueAccess::QueueAccess::agent(env_, agent, false);
}
void MessageImpl::setOriginalMessageId(const Bytes& id) {
    unsigned int n = id.length();
    std::vector<unsigned char> buffer(n);
    if (n) id.getBytes(buffer.data(), n);
    NUVRaw* raw = nullptr;
    ErrorCheck(NUVRawAssignBytes(envh(), errh(), buffer.data(), n, &raw), errh());
    // The properties keep a copy of the bytes: the raw goes back at once.
    sword st = NUVAttrSet(properties_, kProps, raw, 0, NUV_ATTR_ORIGINAL_MSGID, errh());
    try {
        ErrorDiscard(NUVObjectFree(envh(), errh(), raw, 0), errh());
    } catch (...) {
        // Left to the environment, which frees it at its end.
    }
    ErrorCheck(st, errh());
}
Bytes MessageImpl::getOriginalMessageId() const {
    NUVRaw* raw = nullptr;
    ErrorCheck(NUVAttrGet(properties_, kProps, &raw, nullptr, NUV_ATTR_ORIGINAL_MSGID, errh()),
               errh());
    return detail::ValueAccess::bytes(envh(), raw);
}

void MessageImpl::setBytes(const Bytes& bytes) {
    if (hasPayload_ && type_ == Message::PAYLOAD_RAW) {
        *static_cast<Bytes*>(payload_) = bytes;
        return;
    }
    auto fresh = std::make_unique<Bytes>(bytes);
    cleanup();
    payload_ = fresh.release();
    type_ = Message::PAYLOAD_RAW;
    hasPayload_ = true;
}
void MessageImpl::setAnyData(const AnyData& value) {
    if (hasPayload_ && type_ == Message::PAYLOAD_ANYDATA) {
        *static_cast<AnyData*>(payload_) = value;
        return;
    }
    auto fresh = std::make_unique<AnyData>(value);
    cleanup();
    payload_ = fresh.release();
    type_ = Message::PAYLOAD_ANYDATA;
    hasPayload_ = true;
}
AnyData MessageImpl::getAnyData() const {
    testPayload(Message::PAYLOAD_ANYDATA);
    return *static_cast<const AnyData*>(payload_);
}

void MessageImpl::setObject(PObject* object) {
    cleanup();
    payload_ = object;
    type_ = Message::PAYLOAD_OBJECT;
    hasPayload_ = true;
    objectOwned_ = false;
}

void MessageImpl::testPayload(Message::PayloadType wanted) const {
    if (!hasPayload_) throw SQLExceptionCreate(32167);
    if (type_ != wanted) throw SQLExceptionCreate(1460);
}
Message::PayloadType MessageImpl::getPayloadType() const {
    if (!hasPayload_) throw SQLExceptionCreate(32167);
    return type_;
}
Bytes MessageImpl::getBytes() const {
    testPayload(Message::PAYLOAD_RAW);
    return *static_cast<const Bytes*>(payload_);
}
PObject* MessageImpl::getObject() {
    testPayload(Message::PAYLOAD_OBJECT);
    objectOwned_ = false;
    return static_cast<PObject*>(payload_);
}
void* MessageImpl::getData() const {
    if (!hasPayload_) throw SQLExceptionCreate(32167);
    return payload_;
}

// ---- the handle ----------------------------------------------------------------

Message::Message(const Environment* env) {
    if (!env) throw SQLExceptionCreate(32143);
    const EnvironmentImpl* e = envImpl(env);
    auto* body = new (e->getHeap(), "Message::Message") MessageImpl(e);
    if (!body) throw SQLExceptionCreate(32107);
    ptr_ = body;
}
Message::Message(const Environment* env, const Connection* conn, NUVAQMsgProperties* properties,
                 void* payload, unsigned int payloadLength, bool payloadIsNull, PayloadType type) {
    const EnvironmentImpl* e = envImpl(env);
    auto* body = new (e->getHeap(), "Message::Message")
        MessageImpl(e, conn ? connImpl(conn) : nullptr, properties, payload, payloadLength,
                    payloadIsNull, type);
    if (!body) throw SQLExceptionCreate(32107);
    ptr_ = body;
}
Message::Message(const Message& other) = default;
void Message::operator=(const Message& other) { ptr_ = other.ptr_; }
Message::~Message() = default;

int Message::getAttemptsToDequeue() const { return ptr_->getAttemptsToDequeue(); }
void Message::setCorrelationId(const std::string& id) { ptr_->setCorrelationId(id); }
std::string Message::getCorrelationId() const { return ptr_->getCorrelationId(); }
void Message::setDelay(int seconds) { ptr_->setDelay(seconds); }
int Message::getDelay() const { return ptr_->getDelay(); }
void Message::setExpiration(int seconds) { ptr_->setExpiration(seconds); }
int Message::getExpiration() const { return ptr_->getExpiration(); }
void Message::setPriority(int priority) { ptr_->setPriority(priority); }
int Message::getPriority() const { return ptr_->getPriority(); }
void Message::setExceptionQueueName(const std::string& queue) {
    ptr_->setExceptionQueueName(queue);
}
std::string Message::getExceptionQueueName() const { return ptr_->getExceptionQueueName(); }
Date Message::getMessageEnqueuedTime() const { return ptr_->getMessageEnqueuedTime(); }
Message::MessageState Message::getMessageState() const { return ptr_->getMessageState(); }
void Message::setRecipientList(std::vector<Agent>& agents) { ptr_->setRecipientList(agents); }
void Message::setSenderId(const Agent& sender) { ptr_->setSenderId(sender); }
Agent Message::getSenderId() const { return ptr_->getSenderId(); }
void Message::setOriginalMessageId(const Bytes& id) { ptr_->setOriginalMessageId(id); }
Bytes Message::getOriginalMessageId() const { return ptr_->getOriginalMessageId(); }
void Message::setBytes(const Bytes& bytes) { ptr_->setBytes(bytes); }
void Message::setObject(PObject* object) { ptr_->setObject(object); }
void Message::setAnyData(const AnyData& value) { ptr_->setAnyData(value); }
AnyData Message::getAnyData() const { return ptr_->getAnyData(); }
Message::PayloadType Message::getPayloadType() const { return ptr_->getPayloadType(); }
Bytes Message::getBytes() const { return ptr_->getBytes(); }
PObject* Message::getObject() { return ptr_->getObject(); }
void Message::setNull() { ptr_->setNull(); }
bool Message::isNull() const { return ptr_->isNull(); }
NUVAQMsgProperties* Message::getNUVMsgProperties() const { return ptr_->getNUVMsgProperties(); }

}  // namespace kestiv::vesk::aq
