// producer.cpp - Producer and its body: enqueue options and send.
#include "aq/aq_impl.h"
#include "types/value_access.h"

#include <kestiv/vesk/anydata.h>
#include <kestiv/vesk/pobject.h>

#include <nuv/nuv_codes.h>

#include <vector>

namespace kestiv::vesk::aq {

namespace {
constexpr ub4 kOpts = NUV_DTYPE_AQENQ_OPTIONS;
const ConnectionImpl* testedConn(const Connection* conn) {
    if (!conn) throw SQLExceptionCreate(32110);
    return connImpl(conn);
}

// The raws one send makes, freed on every way out.
struct SendRaws {
    const ConnectionImpl* conn;
    NUVRaw* payload = nullptr;
    NUVRaw* id = nullptr;
    ~SendRaws() {
        freeRaw(conn, id);
        freeRaw(conn, payload);
    }
};
}  // namespace

ProducerImpl::ProducerImpl(const ConnectionImpl* conn)
    : HeapAlloc<RefCounted>(conn->getHeap()), conn_(conn) {
    ErrorCheck(NUVDescriptorAlloc(conn->getNUVEnvironment(), &options_, kOpts, 0, nullptr),
               conn->getNUVError());
}
ProducerImpl::~ProducerImpl() {
    if (options_) freeDescriptorQuietly(options_, kOpts);
}
void ProducerImpl::setNull() {
    void* d = options_;
    options_ = nullptr;
    if (d) freeDescriptor(d, kOpts);
}

void ProducerImpl::setVisibility(Producer::Visibility visibility) {
    attr::setScalar<ub4>(options_, kOpts, visibility, 4, NUV_ATTR_VISIBILITY, conn_->getNUVError());
}
Producer::Visibility ProducerImpl::getVisibility() {
    return static_cast<Producer::Visibility>(
        attr::getScalar<ub4>(options_, kOpts, NUV_ATTR_VISIBILITY, conn_->getNUVError()));
}
void ProducerImpl::setSequenceDeviation(Producer::EnqueueSequence sequence) {
    attr::setScalar<ub4>(options_, kOpts, sequence, 4, NUV_ATTR_SEQUENCE_DEVIATION,
                         conn_->getNUVError());
}
Producer::EnqueueSequence ProducerImpl::getSequenceDeviation() {
    return static_cast<Producer::EnqueueSequence>(attr::getScalar<ub4>(
        options_, kOpts, NUV_ATTR_SEQUENCE_DEVIATION, conn_->getNUVError()));
}
void ProducerImpl::setTransformation(const std::string& name) {
    attr::setText(options_, kOpts, name, NUV_ATTR_TRANSFORMATION, conn_->getNUVError());
}
std::string ProducerImpl::getTransformation() {
    return attr::getText(options_, kOpts, NUV_ATTR_TRANSFORMATION, conn_->getNUVError());
}

void ProducerImpl::setRelativeMessageId(const Bytes& id) {
    unsigned int n = id.length();
    std::vector<unsigned char> buffer(n);
    if (n) id.getBytes(buffer.data(), n);
    // The options keep a copy of the id's bytes, so the raw goes back at
    // once instead of staying in the session's cache.
    SendRaws raws{conn_};
    raws.payload = newRaw(conn_, buffer.data(), n);
    ErrorCheck(NUVAttrSet(options_, kOpts, &raws.payload, sizeof(void*), NUV_ATTR_RELATIVE_MSGID,
                          conn_->getNUVError()),
               conn_->getNUVError());
}
Bytes ProducerImpl::getRelativeMessageId() {
    NUVRaw* raw = nullptr;
    ub4 size = 0;
    ErrorCheck(NUVAttrGet(options_, kOpts, &raw, &size, NUV_ATTR_RELATIVE_MSGID,
                          conn_->getNUVError()),
               conn_->getNUVError());
    if (size == 0) return Bytes(nullptr);
    NUVEnv* envh = conn_->getNUVEnvironment();
    return Bytes(NUVRawPtr(envh, raw), size, 0, conn_->getEnvironmentImpl());
}

Bytes ProducerImpl::send(Message& message) { return send(message, queue_); }

Bytes ProducerImpl::send(Message& message, const std::string& queue) {
    NUVEnv* envh = conn_->getNUVEnvironment();
    NUVError* err = conn_->getNUVError();
    NUVAQMsgProperties* properties = detail::ValueAccess::QueueAccess::properties(message);
    sb2 indicator = 0;
    sb2* indicatorp = &indicator;
    void* payload = nullptr;
    const void* schema = nullptr;
    unsigned int schemaLength = 0;
    const void* type = nullptr;
    unsigned int typeLength = 0;
    // The built-in kinds' names, as the environment speaks them.
    auto builtIn = [&](const std::string BuiltInNames::*name) {
        const BuiltInNames& names = builtInNames(form_.utf16(conn_));
        schema = names.sys.data();
        schemaLength = static_cast<unsigned>(names.sys.size());
        type = (names.*name).data();
        typeLength = static_cast<unsigned>((names.*name).size());
    };
    Message::PayloadType kind = message.getPayloadType();
    void* data = detail::ValueAccess::QueueAccess::body(message)->getData();
    SendRaws raws{conn_};
    switch (kind) {
    case Message::PAYLOAD_RAW: {
        builtIn(&BuiltInNames::raw);
        const Bytes& bytes = *static_cast<const Bytes*>(data);
        if (bytes.isNull()) {
            indicator = -1;
        } else {
            // The raw takes its copy straight from the value's own bytes.
            raws.payload =
                newRaw(conn_, detail::ValueAccess::QueueAccess::bytes(bytes), bytes.length());
            payload = raws.payload;
        }
        break;
    }
    case Message::PAYLOAD_OBJECT: {
        // The object itself goes to the client, which writes it through
        // its type's write function; a null object still names its type.
        auto* object = static_cast<PObject*>(data);
        if (!object) throw SQLExceptionCreate(32113);
        void* s = nullptr;
        void* t = nullptr;
        object->getObjectTypeName(conn_->getEnvironmentImpl(), &s, schemaLength, &t, typeLength);
        schema = s;
        type = t;
        payload = object;
        if (object->isNull()) indicator = -1;
        break;
    }
    case Message::PAYLOAD_ANYDATA:
        builtIn(&BuiltInNames::anyData);
        payload = static_cast<const AnyData*>(data)->getNUVAnyData();
        if (!payload) indicator = -1;
        break;
    }
    NUVType* tdo = payloadType(conn_, schema, schemaLength, type, typeLength);
    queue_ = queue;
    // The enqueue writes the new id into this raw.
    raws.id = newEmptyRaw(conn_);
    ErrorCheck(NUVAQEnq(conn_->getNUVServiceContext(), err,
                        reinterpret_cast<const ntext*>(queue_.c_str()),
                        static_cast<NUVAQEnqOptions*>(options_), properties, tdo, &payload,
                        reinterpret_cast<void**>(&indicatorp), &raws.id, 0),
               err);
    return Bytes(NUVRawPtr(envh, raws.id), NUVRawSize(envh, raws.id), 0,
                 conn_->getEnvironmentImpl());
}

// ---- the handle ----------------------------------------------------------------

Producer::Producer(const Connection* conn) {
    const ConnectionImpl* c = testedConn(conn);
    auto* body = new (c->getHeap(), "Producer::Producer") ProducerImpl(c);
    if (!body) throw SQLExceptionCreate(32107);
    ptr_ = body;
}
Producer::Producer(const Connection* conn, const std::string& queue) : Producer(conn) {
    ptr_->setQueueName(queue);
}
Producer::Producer(const Producer& other) = default;
void Producer::operator=(const Producer& other) { ptr_ = other.ptr_; }
Producer::~Producer() = default;

void Producer::setVisibility(Visibility visibility) { ptr_->setVisibility(visibility); }
Producer::Visibility Producer::getVisibility() { return ptr_->getVisibility(); }
void Producer::setSequenceDeviation(EnqueueSequence sequence) {
    ptr_->setSequenceDeviation(sequence);
}
Producer::EnqueueSequence Producer::getSequenceDeviation() {
    return ptr_->getSequenceDeviation();
}
void Producer::setRelativeMessageId(const Bytes& id) { ptr_->setRelativeMessageId(id); }
Bytes Producer::getRelativeMessageId() { return ptr_->getRelativeMessageId(); }
void Producer::setTransformation(const std::string& name) { ptr_->setTransformation(name); }
std::string Producer::getTransformation() { return ptr_->getTransformation(); }
void Producer::setQueueName(const std::string& queue) { ptr_->setQueueName(queue); }
std::string Producer::getQueueName() { return ptr_->getQueueName(); }
Bytes Producer::send(Message& message, const std::string& queue) {
    return ptr_->send(message, queue);
}
Bytes Producer::send(Message& message) { return ptr_->send(message); }
void Producer::setNull() { ptr_->setNull(); }
bool Producer::isNull() const { return ptr_->isNull(); }

}  // namespace kestiv::vesk::aq
