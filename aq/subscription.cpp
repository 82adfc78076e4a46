// subscription.cpp - Subscription, its body, the notification function and
// NotifyResult.
#include "aq/aq_impl.h"
#include "types/value_access.h"

#include <nuv/nuv_codes.h>

#include <memory>
#include <vector>

namespace kestiv::vesk::aq {

namespace {
constexpr ub4 kSub = NUV_HTYPE_SUBSCRIPTION;
constexpr ub4 kNames = NUV_DTYPE_SRVDN;
constexpr ub4 kNotify = NUV_DTYPE_AQNFY_DESCRIPTOR;
}  // namespace

SubscriptionImpl::SubscriptionImpl(const Environment* env, NUVSubscription* handle)
    : HeapAlloc<RefCounted>(envImpl(env)->getHeap()), handle_(handle), env_(env),
      payload_(static_cast<const Environment*>(nullptr)) {
    if (handle_) return;
    void* h = nullptr;
    ErrorCheckEnv(NUVHandleAlloc(env->getNUVEnvironment(), &h, kSub, 0, nullptr),
                  env->getNUVEnvironment());
    handle_ = static_cast<NUVSubscription*>(h);
}

SubscriptionImpl::~SubscriptionImpl() {
    if (serverNames_) freeDescriptorQuietly(serverNames_, kNames);
    if (handle_) {
        try {
            ErrorCheck(NUVHandleFree(handle_, kSub), nullptr);
        } catch (...) {
            // A destructor drops a failed free.
        }
    }
}

void SubscriptionImpl::setNull() {
    void* names = serverNames_;
    NUVSubscription* h = handle_;
    serverNames_ = nullptr;
    handle_ = nullptr;
    if (names) freeDescriptor(names, kNames);
    if (h) ErrorCheck(NUVHandleFree(h, kSub), nullptr);
}

void SubscriptionImpl::setSubscriptionName(const std::string& name) {
    attr::setText(handle_, kSub, name, NUV_ATTR_SUBSCR_NAME, errh());
}
std::string SubscriptionImpl::getSubscriptionName() const {
    return attr::getText(handle_, kSub, NUV_ATTR_SUBSCR_NAME, errh());
}
void SubscriptionImpl::setRecipientName(const std::string& name) {
    attr::setText(handle_, kSub, name, NUV_ATTR_SUBSCR_RECPT, errh());
}
std::string SubscriptionImpl::getRecipientName() const {
    return attr::getText(handle_, kSub, NUV_ATTR_SUBSCR_RECPT, errh());
}

#define KV_ENUM_ATTR(Name, Type, Attribute)                                          \
    void SubscriptionImpl::set##Name(Type value) {                                   \
        attr::setScalar<ub4>(handle_, kSub, value, 0, Attribute, errh());            \
    }                                                                                \
    Type SubscriptionImpl::get##Name() const {                                       \
        return static_cast<Type>(attr::getScalar<ub4>(handle_, kSub, Attribute, errh())); \
    }
KV_ENUM_ATTR(SubscriptionNamespace, Subscription::Namespace, NUV_ATTR_SUBSCR_NAMESPACE)
KV_ENUM_ATTR(Protocol, Subscription::Protocol, NUV_ATTR_SUBSCR_RECPTPROTO)
KV_ENUM_ATTR(Presentation, Subscription::Presentation, NUV_ATTR_SUBSCR_RECPTPRES)
#undef KV_ENUM_ATTR

void SubscriptionImpl::setPayload(const Bytes& payload) {
    // The client copies the bytes; a null Bytes sets an empty payload.
    unsigned int n = payload.length();
    std::vector<unsigned char> buffer(n);
    if (n) payload.getBytes(buffer.data(), n);
    ErrorCheck(NUVAttrSet(handle_, kSub, n ? buffer.data() : nullptr, n, NUV_ATTR_SUBSCR_PAYLOAD,
                          errh()),
               errh());
    payload_ = payload;
}

void SubscriptionImpl::setNotifyCallback(Subscription* subscription,
                                         Subscription::NotifyCallback callback) {
    ErrorCheck(NUVAttrSet(handle_, kSub, reinterpret_cast<void*>(&VESKSubscriptionNotify), 0,
                          NUV_ATTR_SUBSCR_CALLBACK, errh()),
               errh());
    ErrorCheck(NUVAttrSet(handle_, kSub, subscription, 0, NUV_ATTR_SUBSCR_CTX, errh()), errh());
    callback_ = callback;
}

void SubscriptionImpl::serverNames() const {
    if (serverNames_) return;
    ErrorCheck(NUVAttrGet(handle_, kSub, &serverNames_, nullptr, NUV_ATTR_SERVER_DNS, errh()),
               errh());
}

unsigned int SubscriptionImpl::getDatabaseServersCount() const {
    serverNames();
    ub2 count = 0;
    ErrorCheck(NUVAttrGet(serverNames_, kNames, &count, nullptr, NUV_ATTR_DN_COUNT, errh()),
               errh());
    return count;
}

void SubscriptionImpl::setDatabaseServerNames(const std::vector<std::string>& names) {
    if (!serverNames_) {
        ErrorCheckEnv(NUVDescriptorAlloc(env_->getNUVEnvironment(), &serverNames_, kNames, 0,
                                         nullptr),
                      env_->getNUVEnvironment());
    }
    for (const std::string& name : names)
        attr::setText(serverNames_, kNames, name, NUV_ATTR_SERVER_DN, errh());
    ErrorCheck(NUVAttrSet(handle_, kSub, serverNames_, 0, NUV_ATTR_SERVER_DNS, errh()), errh());
}

std::vector<std::string> SubscriptionImpl::getDatabaseServerNames() const {
    // Every failure is reported: a partial list is never handed out as the
    // whole one.
    unsigned int count = getDatabaseServersCount();
    std::vector<std::string> result;
    std::vector<char*> array(count);
    ub4 n = count;
    ErrorCheck(NUVAttrGet(serverNames_, kNames, count ? array.data() : nullptr, &n,
                          NUV_ATTR_SERVER_DN, errh()),
               errh());
    result.resize(count);
    for (unsigned int i = 0; i < n && i < count; ++i)
        if (array[i]) result[i] = array[i];
    return result;
}

unsigned int SubscriptionImpl::VESKSubscriptionNotify(void* /*ctx*/, NUVSubscription* handle,
                                                      void* payload, unsigned int payloadLength,
                                                      void* descriptor, unsigned int mode) {
    NUVEnv* env = NUVPGetEnv(handle);
    void* e = nullptr;
    (void)NUVHandleAlloc(env, &e, NUV_HTYPE_ERROR, 0, nullptr);
    auto* err = static_cast<NUVError*>(e);
    // Nothing may leave this function: it returns into the client's frames.
    try {
        Subscription* s = nullptr;
        ub4 size = 0;
        ErrorCheck(NUVAttrGet(handle, kSub, &s, &size, NUV_ATTR_SUBSCR_CTX, err), err);
        Subscription::NotifyCallback callback = s ? s->getNotifyCallback() : nullptr;
        if (callback) {
            NotifyResult result = detail::ValueAccess::QueueAccess::notifyResult(
                s->getEnvironment(), payload, payloadLength, descriptor, mode);
            (void)callback(*s, &result);
        }
    } catch (...) {
        // The application's failure ends its own callback only.
    }
    if (err) (void)NUVHandleFree(err, NUV_HTYPE_ERROR);
    return NUV_SUBSCR_NOTIFY_RESULT;
}

// ---- NotifyResult ----------------------------------------------------------------

NotifyResult::NotifyResult(const Environment* env, void* payload, unsigned int payloadLength,
                           void* descriptor, unsigned int mode)
    : env_(env), payload_(payload), payloadLength_(payloadLength), descriptor_(descriptor),
      mode_(mode) {}

NotifyResult::~NotifyResult() {
    // The properties belong to the notification, which ends now: messages
    // that outlive it keep their payload and report isNull().
    for (Message& m : messages_) detail::ValueAccess::QueueAccess::body(m)->detach();
}

Bytes NotifyResult::getPayload() const {
    return Bytes(static_cast<unsigned char*>(payload_), payloadLength_, 0, env_);
}

Message NotifyResult::getMessage() const {
    NUVAQMsgProperties* p = nullptr;
    NUVError* err = env_->getNUVError();
    ErrorCheck(NUVAttrGet(descriptor_, kNotify, &p, nullptr, NUV_ATTR_MSG_PROP, err), err);
    Message m = detail::ValueAccess::QueueAccess::message(env_, nullptr, p, payload_, payloadLength_,
                                                          payloadLength_ == 0, Message::PAYLOAD_RAW);
    messages_.push_back(m);
    return m;
}

Bytes NotifyResult::getMessageId() const {
    NUVRaw* raw = nullptr;
    ub4 n = 0;
    NUVError* err = env_->getNUVError();
    ErrorCheck(NUVAttrGet(descriptor_, kNotify, &raw, &n, NUV_ATTR_NFY_MSGID, err), err);
    return Bytes(NUVRawPtr(env_->getNUVEnvironment(), raw), n, 0, env_);
}

std::string NotifyResult::getConsumerName() const {
    return attr::getText(descriptor_, kNotify, NUV_ATTR_CONSUMER_NAME, env_->getNUVError());
}
std::string NotifyResult::getQueueName() const {
    return attr::getText(descriptor_, kNotify, NUV_ATTR_QUEUE_NAME, env_->getNUVError());
}

// ---- the handle ----------------------------------------------------------------

namespace {
SubscriptionImpl* newSubscription(const Environment* env, NUVSubscription* handle) {
    if (!env) throw SQLExceptionCreate(32143);
    auto* body = new (envImpl(env)->getHeap(), "Subscription::Subscription")
        SubscriptionImpl(env, handle);
    if (!body) throw SQLExceptionCreate(32107);
    return body;
}
}  // namespace

Subscription::Subscription(const Environment* env) { ptr_ = newSubscription(env, nullptr); }
Subscription::Subscription(const Environment* env, NUVSubscription* handle) {
    ptr_ = newSubscription(env, handle);
}
Subscription::Subscription(const Subscription& other) = default;
void Subscription::operator=(const Subscription& other) { ptr_ = other.ptr_; }
Subscription::~Subscription() = default;

void Subscription::setSubscriptionName(const std::string& name) {
    ptr_->setSubscriptionName(name);
}
std::string Subscription::getSubscriptionName() const { return ptr_->getSubscriptionName(); }
void Subscription::setSubscriptionNamespace(Namespace ns) { ptr_->setSubscriptionNamespace(ns); }
Subscription::Namespace Subscription::getSubscriptionNamespace() const {
    return ptr_->getSubscriptionNamespace();
}
void Subscription::setPayload(const Bytes& payload) { ptr_->setPayload(payload); }
Bytes Subscription::getPayload() const { return ptr_->getPayload(); }
void Subscription::setRecipientName(const std::string& name) { ptr_->setRecipientName(name); }
std::string Subscription::getRecipientName() const { return ptr_->getRecipientName(); }
void Subscription::setProtocol(Protocol protocol) { ptr_->setProtocol(protocol); }
Subscription::Protocol Subscription::getProtocol() const { return ptr_->getProtocol(); }
void Subscription::setPresentation(Presentation presentation) {
    ptr_->setPresentation(presentation);
}
Subscription::Presentation Subscription::getPresentation() const {
    return ptr_->getPresentation();
}
void Subscription::setNotifyCallback(NotifyCallback callback) {
    ptr_->setNotifyCallback(this, callback);
}
Subscription::NotifyCallback Subscription::getNotifyCallback() const {
    return ptr_->getNotifyCallback();
}
void Subscription::setCallbackContext(void* ctx) { ptr_->setCallbackContext(ctx); }
void* Subscription::getCallbackContext() const { return ptr_->getCallbackContext(); }
void Subscription::setDatabaseServerNames(const std::vector<std::string>& names) {
    ptr_->setDatabaseServerNames(names);
}
std::vector<std::string> Subscription::getDatabaseServerNames() const {
    return ptr_->getDatabaseServerNames();
}
unsigned int Subscription::getDatabaseServersCount() const {
    return ptr_->getDatabaseServersCount();
}
NUVSubscription* Subscription::getNUVSubscription() const { return ptr_->getNUVSubscription(); }
Environment* Subscription::getEnvironment() const { return ptr_->getEnvironment(); }
void Subscription::setNull() { ptr_->setNull(); }
bool Subscription::isNull() const { return ptr_->isNull(); }

}  // namespace kestiv::vesk::aq
