// consumer.cpp - Consumer and its body: dequeue options and receive.
#include "aq/aq_impl.h"

#include <kestiv/vesk/pobject.h>

#include <nuv/nuv_codes.h>

#include <vector>

namespace kestiv::vesk::aq {

namespace {
// Names the descriptor type for allocating, freeing and each attribute call on options_; these
// must agree, since the client is told the type each time.
constexpr ub4 kOpts = NUV_DTYPE_AQDEQ_OPTIONS;
// Refuses a null connection with error 32110 before newConsumer takes the heap from it.
const ConnectionImpl* testedConn(const Connection* conn) {
    if (!conn) throw SQLExceptionCreate(32110);
    return connImpl(conn);
}
// Builds the body on the connection's heap; the extra argument, when given, is the agent whose
// name and address set up the consumer. A null allocation becomes error 32107.
template <typename... Args>
ConsumerImpl* newConsumer(const ConnectionImpl* conn, Args&&... args) {
    auto* body = new (conn->getHeap(), "Consumer::Consumer")
        ConsumerImpl(conn, std::forward<Args>(args)...);
    if (!body) throw SQLExceptionCreate(32107);
    return body;
}
}  // namespace

ConsumerImpl::ConsumerImpl(const ConnectionImpl* conn)
    : HeapAlloc<RefCounted>(conn->getHeap()), conn_(conn) {
    // If this fails the constructor throws and the destructor does not run, so there must be
    // nothing else to release at this point.
    ErrorCheck(NUVDescriptorAlloc(conn->getNUVEnvironment(), &options_, kOpts, 0, nullptr),
               conn->getNUVError());
}
ConsumerImpl::ConsumerImpl(const ConnectionImpl* conn, const Agent& agent) : ConsumerImpl(conn) {
    // The delegated constructor has completed by now, so a throw from setAgent still runs the
    // destructor and the options descriptor is freed.
    setAgent(agent);
}
ConsumerImpl::~ConsumerImpl() {
    if (options_) freeDescriptorQuietly(options_, kOpts);
}
void ConsumerImpl::setNull() {
    void* d = options_;
    // Cleared before the free, which can throw, so that the destructor cannot free the same
    // descriptor again. queue_ is left as it was.
    options_ = nullptr;
    if (d) freeDescriptor(d, kOpts);
}

// The agent's name becomes the consumer name in the options, and its address becomes the queue
// name, replacing one set earlier. The agent's protocol is not used. Both values are copied, so
// the agent need not outlive the call.
void ConsumerImpl::setAgent(const Agent& agent) {
    setConsumerName(agent.getName());
    queue_ = agent.getAddress();
}

// Each use defines a setter and getter pair that goes straight to the options descriptor. No copy
// is kept in the body, so a getter costs a client call and reports what the descriptor holds.
#define KV_TEXT_OPTION(Name, Attribute)                                               \
    void ConsumerImpl::set##Name(const std::string& value) {                         \
        attr::setText(options_, kOpts, value, Attribute, conn_->getNUVError());       \
    }                                                                                 \
    std::string ConsumerImpl::get##Name() {                                           \
        return attr::getText(options_, kOpts, Attribute, conn_->getNUVError());       \
    }
KV_TEXT_OPTION(ConsumerName, NUV_ATTR_CONSUMER_NAME)
KV_TEXT_OPTION(CorrelationId, NUV_ATTR_CORRELATION)
KV_TEXT_OPTION(Transformation, NUV_ATTR_TRANSFORMATION)
#undef KV_TEXT_OPTION

#define KV_ENUM_OPTION(Name, Type, Attribute)                                         \
    void ConsumerImpl::set##Name(Type value) {                                        \
        attr::setScalar<ub4>(options_, kOpts, value, 4, Attribute, conn_->getNUVError()); \
    }                                                                                 \
    Type ConsumerImpl::get##Name() {                                                  \
        return static_cast<Type>(                                                     \
            attr::getScalar<ub4>(options_, kOpts, Attribute, conn_->getNUVError()));  \
    }
KV_ENUM_OPTION(DequeueMode, Consumer::DequeueMode, NUV_ATTR_DEQ_MODE)
KV_ENUM_OPTION(PositionOfMessage, Consumer::Navigation, NUV_ATTR_NAVIGATION)
KV_ENUM_OPTION(Visibility, Consumer::Visibility, NUV_ATTR_VISIBILITY)
#undef KV_ENUM_OPTION

void ConsumerImpl::setWaitTime(unsigned int seconds) {
    attr::setScalar<ub4>(options_, kOpts, seconds, 4, NUV_ATTR_WAIT, conn_->getNUVError());
}
unsigned int ConsumerImpl::getWaitTime() const {
    ub4 size = 4;
    return attr::getScalar<ub4>(options_, kOpts, NUV_ATTR_WAIT, conn_->getNUVError(), &size);
}

// The bytes pass through two temporaries: a local buffer of exactly the id's length, then a raw
// made from it for the attribute call. An empty id skips the copy and sets a raw of length 0.
void ConsumerImpl::setMessageIdToDequeue(const Bytes& id) {
    unsigned int n = id.length();
    std::vector<unsigned char> buffer(n);
    if (n) id.getBytes(buffer.data(), n);
    // The options keep a copy of the id: the raw goes back at once rather
    // than staying with the session until it ends.
    NUVRaw* raw = newRaw(conn_, buffer.data(), n);
    // The status is held rather than tested at once, because a throw here would skip freeRaw and
    // leave the raw with the session.
    sword st = NUVAttrSet(options_, kOpts, &raw, n, NUV_ATTR_DEQ_MSGID, conn_->getNUVError());
    freeRaw(conn_, raw);
    ErrorCheck(st, conn_->getNUVError());
}
Bytes ConsumerImpl::getMessageIdToDequeue() {
    NUVRaw* raw = nullptr;
    ub4 n = 0;
    ErrorCheck(NUVAttrGet(options_, kOpts, &raw, &n, NUV_ATTR_DEQ_MSGID, conn_->getNUVError()),
               conn_->getNUVError());
    NUVEnv* envh = conn_->getNUVEnvironment();
    unsigned char* bytes = NUVRawPtr(envh, raw);
    // A reported size of 0 takes this path, so the raw's pointer is never handed to a Bytes
    // without a length.
    if (n == 0) return Bytes(nullptr);
    return Bytes(bytes, n, 0, conn_->getEnvironmentImpl());
}

// Resolves the payload's type descriptor, allocates message properties, dequeues with the stored
// options and queue name, then wraps the properties and payload in a Message. Until that Message
// exists, this method must release whatever it has obtained on each failure path.
Message ConsumerImpl::receive(Message::PayloadType type, const std::string& typeName,
                              const std::string& schemaName) {
    // The names in the environment's form: the built-in types' and the
    // caller's (UTF-8 text) alike, so that they meet the user name the
    // connection keeps for an empty schema.
    std::string objectSchema;
    std::string objectType;
    // These pointers select the names without copying: either the process-wide built-in strings or
    // the two locals above, which therefore have to live until the type lookup is done.
    const std::string* schema = &objectSchema;
    const std::string* tname = &objectType;
    switch (type) {
    case Message::PAYLOAD_RAW:
    case Message::PAYLOAD_ANYDATA: {
        // Lengths are in bytes, not characters: the schema SYS is passed as 3 bytes in a narrow
        // environment and as 6 in a UTF-16 one.
        const BuiltInNames& names = builtInNames(form_.utf16(conn_));
        schema = &names.sys;
        tname = type == Message::PAYLOAD_RAW ? &names.raw : &names.anyData;
        break;
    }
    // The environment's form is asked for only when there is a name to convert. With both names
    // empty form_ stays untouched and two empty strings go to the lookup.
    case Message::PAYLOAD_OBJECT: {
        // No schema: the connection's user's.
        const bool utf16 = (!schemaName.empty() || !typeName.empty()) && form_.utf16(conn_);
        objectSchema = environmentText(utf16, schemaName);
        objectType = environmentText(utf16, typeName);
        break;
    }
    }
    // An unregistered object type is refused here, before anything is
    // dequeued.
    NUVType* tdo = payloadType(conn_, schema->data(), static_cast<unsigned>(schema->size()),
                               tname->data(), static_cast<unsigned>(tname->size()));

    NUVEnv* envh = conn_->getNUVEnvironment();
    NUVError* err = conn_->getNUVError();
    void* p = nullptr;
    // The properties are allocated only after the type lookup has succeeded, so a refused type
    // leaves nothing to free.
    ErrorCheck(NUVDescriptorAlloc(envh, &p, NUV_DTYPE_AQMSG_PROPERTIES, 0, nullptr), err);
    auto* properties = static_cast<NUVAQMsgProperties*>(p);
    sb2 indicator = 0;
    // The client receives the address of this pointer, and the null test after the dequeue reads
    // the local indicator: -1 marks a null payload, while the initial 0 counts as present.
    sb2* indicatorp = &indicator;
    void* payload = nullptr;
    try {
        // Visibility, mode, navigation and wait time travel in options_, so setters called before
        // receive take effect here. The null argument near the end means the message id is not
        // requested.
        ErrorCheck(NUVAQDeq(conn_->getNUVServiceContext(), err,
                            reinterpret_cast<const ntext*>(queue_.c_str()),
                            static_cast<NUVAQDeqOptions*>(options_), properties, tdo, &payload,
                            reinterpret_cast<void**>(&indicatorp), nullptr, 0),
                   err);
    } catch (...) {
        (void)NUVDescriptorFree(properties, NUV_DTYPE_AQMSG_PROPERTIES);
        throw;
    }
    // A separate block from the dequeue's, because the cleanup differs: a failed dequeue leaves
    // only the properties to free, whereas here there may be a payload too.
    try {
        return detail::ValueAccess::QueueAccess::message(conn_->getEnvironmentImpl(), conn_,
                                                         properties, payload, 0,
                                                         indicator == -1, type);
    } catch (...) {
        // The message cannot be handed out: what the dequeue gave goes back
        // to the client instead of staying behind.
        if (type == Message::PAYLOAD_RAW) freeRaw(conn_, static_cast<NUVRaw*>(payload));
        // Each payload kind has its own release call. Deleting a null object does nothing and
        // freeRaw returns on null, so only the AnyData branch tests the pointer itself.
        if (type == Message::PAYLOAD_OBJECT) delete static_cast<PObject*>(payload);
        if (type == Message::PAYLOAD_ANYDATA && payload)
            (void)NUVAnyDataDestroy(conn_->getNUVServiceContext(), err,
                                    static_cast<NUVAnyData*>(payload));
        (void)NUVDescriptorFree(properties, NUV_DTYPE_AQMSG_PROPERTIES);
        throw;
    }
}

// ---- the handle ----------------------------------------------------------------

Consumer::Consumer(const Connection* conn) { ptr_ = newConsumer(testedConn(conn)); }
Consumer::Consumer(const Connection* conn, const Agent& agent) {
    ptr_ = newConsumer(testedConn(conn), agent);
}
// The delegated constructor makes the body first, so ptr_ is valid here. The name is only stored;
// the client first sees it when receive dequeues.
Consumer::Consumer(const Connection* conn, const std::string& queue) : Consumer(conn) {
    ptr_->setQueueName(queue);
}
Consumer::Consumer(const Consumer& other) = default;
// Both handles then share one body, including its options and queue name: a wait time set through
// one applies to a receive through the other.
void Consumer::operator=(const Consumer& other) { ptr_ = other.ptr_; }
Consumer::~Consumer() = default;

void Consumer::setAgent(const Agent& agent) { ptr_->setAgent(agent); }
void Consumer::setConsumerName(const std::string& name) { ptr_->setConsumerName(name); }
std::string Consumer::getConsumerName() { return ptr_->getConsumerName(); }
void Consumer::setCorrelationId(const std::string& id) { ptr_->setCorrelationId(id); }
std::string Consumer::getCorrelationId() { return ptr_->getCorrelationId(); }
void Consumer::setDequeueMode(DequeueMode mode) { ptr_->setDequeueMode(mode); }
Consumer::DequeueMode Consumer::getDequeueMode() { return ptr_->getDequeueMode(); }
void Consumer::setPositionOfMessage(Navigation position) { ptr_->setPositionOfMessage(position); }
Consumer::Navigation Consumer::getPositionOfMessage() { return ptr_->getPositionOfMessage(); }
void Consumer::setVisibility(Visibility visibility) { ptr_->setVisibility(visibility); }
Consumer::Visibility Consumer::getVisibility() { return ptr_->getVisibility(); }
void Consumer::setWaitTime(unsigned int seconds) { ptr_->setWaitTime(seconds); }
unsigned int Consumer::getWaitTime() const { return ptr_->getWaitTime(); }
void Consumer::setTransformation(const std::string& name) { ptr_->setTransformation(name); }
std::string Consumer::getTransformation() { return ptr_->getTransformation(); }
void Consumer::setMessageIdToDequeue(const Bytes& id) { ptr_->setMessageIdToDequeue(id); }
Bytes Consumer::getMessageIdToDequeue() { return ptr_->getMessageIdToDequeue(); }
void Consumer::setQueueName(const std::string& queue) { ptr_->setQueueName(queue); }
std::string Consumer::getQueueName() { return ptr_->getQueueName(); }
Message Consumer::receive(Message::PayloadType type, const std::string& typeName,
                          const std::string& schemaName) {
    return ptr_->receive(type, typeName, schemaName);
}
void Consumer::setNull() { ptr_->setNull(); }
// Tells whether the shared body still has its options descriptor, so setNull on one copy makes the
// other copies null as well.
bool Consumer::isNull() const { return ptr_->isNull(); }

}  // namespace kestiv::vesk::aq
