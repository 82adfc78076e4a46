// descriptors.cpp - the queuing descriptors: enqueue and dequeue options,
// message properties, agents, notifications and server-name lists, with
// their attributes.
#include "aq/aq.h"
#include "engine/errors.h"

#include <cstring>
#include <new>

namespace nuv::aq {

namespace {

// Frees an object registered as void*. The cast back to T is needed because deleting through void*
// would not run T's destructor, and its strings and vectors would leak.
template <typename T>
void freePlain(void* p) {
    delete static_cast<T*>(p);
}

// Allocates one descriptor of type T and registers it with the environment as both its owner and
// its parent. T and Type must belong together: isLive checks the type number, and the casts in the
// attribute handlers rely on it. *out is written on success alone.
template <typename T, ub4 Type>
sword makeDescriptor(NUVEnv* env, void** out) {
    // The nothrow form turns a failed allocation of the object into an error code for the caller.
    auto* d = new (std::nothrow) T;
    if (!d) return setError(env, kOutOfMemory);
    registerObject(d, Kind::Descriptor, Type, env, env, freePlain<T>);
    *out = d;
    return NUV_SUCCESS;
}

// Returns a pointer into the stored string, not a copy, so the caller's pointer lasts only until
// that attribute is set again or the object is freed. An empty string is reported as a null
// pointer with size 0.
sword putText(void* out, ub4* sizep, const std::string& s) {
    if (!out) return NUV_ERROR;
    *static_cast<const void**>(out) = s.empty() ? nullptr : s.data();
    if (sizep) *sizep = static_cast<ub4>(s.size());
    return NUV_SUCCESS;
}
// Reports the size of a pointer, 8 on a 64-bit build. Callers that want to report another length,
// such as putIdRaw, pass a null sizep here and set the size themselves.
sword putPointer(void* out, ub4* sizep, const void* p) {
    if (!out) return NUV_ERROR;
    *static_cast<const void**>(out) = p;
    if (sizep) *sizep = sizeof(void*);
    return NUV_SUCCESS;
}
// Takes text by length, so it needs no terminator. Null or size 0 gives an empty string, which is
// how a caller clears a text attribute.
std::string textOf(const void* value, ub4 size) {
    return value && size ? std::string(static_cast<const char*>(value), size) : std::string();
}
// Reads a number the caller passed by address. Null gives zero, and size 1 reads a single byte and
// widens it: a byte 2 with size 1 becomes the ub4 2. Otherwise sizeof(T) bytes are copied with
// memcpy, so the address need not be aligned.
template <typename T>
T scalarOf(const void* value, ub4 size) {
    T v{};
    if (!value) return v;
    if (size == 1) return static_cast<T>(*static_cast<const ub1*>(value));
    std::memcpy(&v, value, sizeof v);
    return v;
}
// Records the error and returns its code, so a handler can end with "return badAttribute(...)".
// The text reads, for instance, "attribute 9 is not valid for an agent".
sword badAttribute(NUVError* err, ub4 attr, const char* what) {
    return setError(err, kInvalidAttribute,
                    "attribute " + std::to_string(attr) + " is not valid for " + what);
}
// For a known attribute given a value outside its range; badAttribute is for an attribute the type
// does not have.
sword badValue(NUVError* err, const char* what) {
    return setError(err, NUV_ERR_INVALID_ARGUMENT, std::string("invalid value for ") + what);
}

// A raw child of a descriptor, made once and refreshed in place so that
// what the library wrapped earlier stays valid.
NUVRaw* childRaw(const void* parent, NUVRaw*& slot, const std::vector<ub1>& bytes) {
    // The kept pointer may name a raw that was freed in the meantime, so it is looked up again
    // before reuse. If it is gone, an empty raw is made under the same parent and takes its place
    // in the slot.
    if (!slot || !liveRaw(slot)) {
        slot = newRaw(envOf(parent), parent, nullptr, 0);
        if (!slot) return nullptr;
    }
    // Only the contents change. The NUVRaw keeps its address, so a pointer handed out by an
    // earlier get now shows the new bytes.
    setRawBytes(slot, bytes);
    return slot;
}

// Answers a message-id attribute: the id in a raw of the parent's (made on
// first use and kept), or a null pointer and size 0 when there is none.
sword putIdRaw(const void* parent, NUVRaw*& slot, const std::vector<ub1>& bytes, void* out,
               ub4* sizep, NUVError* err) {
    // An empty vector stands for "no id". The slot is left alone, so a raw made earlier can be
    // used again when an id is next set.
    if (bytes.empty()) {
        if (sizep) *sizep = 0;
        return putPointer(out, nullptr, nullptr);
    }
    NUVRaw* r = childRaw(parent, slot, bytes);
    if (!r) return setError(err, kOutOfMemory);
    putPointer(out, nullptr, r);
    // The size reported is the length of the id and not the size of the pointer: a 16-byte id
    // gives 16.
    if (sizep) *sizep = static_cast<ub4>(bytes.size());
    return NUV_SUCCESS;
}

// ---- enqueue options (57) -------------------------------------------------------

sword enqGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    // The const is cast away because a get can write: putIdRaw stores the raw it makes in
    // o->relativeRaw.
    auto* o = static_cast<NUVAQEnqOptions*>(const_cast<void*>(h));
    switch (attr) {
    case NUV_ATTR_VISIBILITY: return putScalar(out, sizep, o->visibility);
    case NUV_ATTR_SEQUENCE_DEVIATION: return putScalar(out, sizep, o->sequence);
    case NUV_ATTR_TRANSFORMATION: return putText(out, sizep, o->transformation);
    case NUV_ATTR_RELATIVE_MSGID: return putIdRaw(o, o->relativeRaw, o->relative, out, sizep, err);
    default: return badAttribute(err, attr, "enqueue options");
    }
}
// Each value is checked before it is stored, so a refused call leaves the option as it was.
sword enqSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* o = static_cast<NUVAQEnqOptions*>(h);
    switch (attr) {
    case NUV_ATTR_VISIBILITY: {
        ub4 v = scalarOf<ub4>(value, size);
        if (v != NUV_ENQ_ON_COMMIT && v != NUV_ENQ_IMMEDIATE) return badValue(err, "visibility");
        o->visibility = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_SEQUENCE_DEVIATION: {
        ub4 v = scalarOf<ub4>(value, size);
        // Zero is accepted beside the two named positions, so a caller can take a deviation back.
        if (v != 0 && v != NUV_ENQ_BEFORE && v != NUV_ENQ_TOP)
            return badValue(err, "sequence deviation");
        o->sequence = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_TRANSFORMATION: o->transformation = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_RELATIVE_MSGID: {
        // Here value is the address of a variable that holds the raw pointer, so it is read one
        // level down. The message properties take their original id as the raw pointer itself. A
        // null at either level clears the id.
        NUVRaw* r = value ? *static_cast<NUVRaw**>(value) : nullptr;
        if (r && !liveRaw(r)) return NUV_INVALID_HANDLE;
        // The bytes are copied, so the caller may free or change its raw afterwards. The raw in
        // relativeRaw is not touched until the next get refreshes it.
        o->relative = r ? rawBytes(r) : std::vector<ub1>();
        return NUV_SUCCESS;
    }
    default: return badAttribute(err, attr, "enqueue options");
    }
}

// ---- dequeue options (58) -------------------------------------------------------

sword deqGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    // Cast to non-const for the same reason as in enqGet: reading the message id may create or
    // refresh msgidRaw.
    auto* o = static_cast<NUVAQDeqOptions*>(const_cast<void*>(h));
    switch (attr) {
    case NUV_ATTR_VISIBILITY: return putScalar(out, sizep, o->visibility);
    case NUV_ATTR_CONSUMER_NAME: return putText(out, sizep, o->consumer);
    case NUV_ATTR_DEQ_MODE: return putScalar(out, sizep, o->mode);
    case NUV_ATTR_NAVIGATION: return putScalar(out, sizep, o->navigation);
    case NUV_ATTR_WAIT: return putScalar(out, sizep, o->wait);
    case NUV_ATTR_CORRELATION: return putText(out, sizep, o->correlation);
    case NUV_ATTR_TRANSFORMATION: return putText(out, sizep, o->transformation);
    case NUV_ATTR_DEQ_MSGID: return putIdRaw(o, o->msgidRaw, o->msgid, out, sizep, err);
    default: return badAttribute(err, attr, "dequeue options");
    }
}
sword deqSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* o = static_cast<NUVAQDeqOptions*>(h);
    switch (attr) {
    case NUV_ATTR_VISIBILITY: {
        ub4 v = scalarOf<ub4>(value, size);
        if (v != NUV_ENQ_ON_COMMIT && v != NUV_ENQ_IMMEDIATE) return badValue(err, "visibility");
        o->visibility = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_CONSUMER_NAME: o->consumer = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_DEQ_MODE: {
        ub4 v = scalarOf<ub4>(value, size);
        // Accepts any number between the two constants, both included, so the check depends on the
        // modes being numbered without gaps. Navigation below is checked in the same way.
        if (v < NUV_DEQ_BROWSE || v > NUV_DEQ_REMOVE_NODATA) return badValue(err, "dequeue mode");
        o->mode = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_NAVIGATION: {
        ub4 v = scalarOf<ub4>(value, size);
        if (v < NUV_DEQ_FIRST_MSG || v > NUV_DEQ_NEXT_MSG) return badValue(err, "navigation");
        o->navigation = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_WAIT: {
        // Read as unsigned, so a negative count shows up as a large number: -5 arrives as
        // 0xFFFFFFFB, is above 0x7FFFFFFF and is refused. The cast to sb4 in the message turns it
        // back into -5.
        ub4 v = scalarOf<ub4>(value, size);
        // A negative count of seconds other than "forever" is refused.
        if (v != NUV_DEQ_WAIT_FOREVER && v > 0x7FFFFFFFu)
            return setError(err, NUV_ERR_INVALID_ARGUMENT,
                            "wait time " + std::to_string(static_cast<sb4>(v)) +
                                " is negative (only -1, forever, is allowed)");
        o->wait = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_CORRELATION: o->correlation = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_TRANSFORMATION: o->transformation = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_DEQ_MSGID: {
        NUVRaw* r = value ? *static_cast<NUVRaw**>(value) : nullptr;
        if (r && !liveRaw(r)) return NUV_INVALID_HANDLE;
        // Cleared first, so a null raw removes the id and the dequeue is no longer tied to one
        // message.
        o->msgid.clear();
        if (r) {
            std::vector<ub1> b = rawBytes(r);
            // Unlike the enqueue option, size matters here: it cuts the id to its first bytes.
            // Size 8 with a 16-byte raw keeps 8 bytes, and size 20 keeps all 16, because the
            // smaller of the two is used.
            o->msgid.assign(b.begin(), b.begin() + std::min<std::size_t>(size, b.size()));
        }
        return NUV_SUCCESS;
    }
    default: return badAttribute(err, attr, "dequeue options");
    }
}

// ---- message properties (59) ----------------------------------------------------

constexpr std::size_t kMaxRecipients = 1024;

// Attempts, enqueue time and state can be read here but have no case in propsSet, so setting them
// is refused as an invalid attribute. The recipient list is the other way round: it can be set but
// not read.
sword propsGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* p = static_cast<NUVAQMsgProperties*>(const_cast<void*>(h));
    switch (attr) {
    case NUV_ATTR_PRIORITY: return putScalar(out, sizep, p->priority);
    case NUV_ATTR_DELAY: return putScalar(out, sizep, p->delay);
    case NUV_ATTR_EXPIRATION: return putScalar(out, sizep, p->expiration);
    case NUV_ATTR_CORRELATION: return putText(out, sizep, p->correlation);
    case NUV_ATTR_ATTEMPTS: return putScalar(out, sizep, p->attempts);
    case NUV_ATTR_EXCEPTION_QUEUE: return putText(out, sizep, p->exceptionQueue);
    case NUV_ATTR_ENQ_TIME: return putScalar(out, sizep, p->enqueued);
    case NUV_ATTR_MSG_STATE: return putScalar(out, sizep, p->state);
    case NUV_ATTR_SENDER_ID:
        // The sender is stored by value, while the caller gets a descriptor. refreshChildren
        // brings that descriptor up to date first, and hasSender decides whether it is shown.
        // After the sender is cleared the old descriptor may still exist, but null is returned.
        refreshChildren(envOf(p), p);
        return putPointer(out, sizep, p->hasSender ? p->senderDesc : nullptr);
    case NUV_ATTR_ORIGINAL_MSGID:
        refreshChildren(envOf(p), p);
        return putPointer(out, sizep, p->hasOriginal ? p->originalRaw : nullptr);
    default: return badAttribute(err, attr, "message properties");
    }
}
sword propsSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* p = static_cast<NUVAQMsgProperties*>(h);
    switch (attr) {
    // The fixed 4 makes scalarOf copy a whole sb4 whatever size the caller passed. A null value
    // sets the priority to 0.
    case NUV_ATTR_PRIORITY: p->priority = scalarOf<sb4>(value, 4); return NUV_SUCCESS;
    case NUV_ATTR_DELAY: {
        sb4 v = scalarOf<sb4>(value, 4);
        if (v < 0) return setError(err, NUV_ERR_INVALID_ARGUMENT, "a delay cannot be negative");
        p->delay = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_EXPIRATION: {
        sb4 v = scalarOf<sb4>(value, 4);
        // -1 is the lowest value allowed and means no expiration, so -2 is refused.
        if (v < -1)
            return setError(err, NUV_ERR_INVALID_ARGUMENT, "an expiration is -1 (never) or seconds");
        p->expiration = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_CORRELATION: p->correlation = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_EXCEPTION_QUEUE: p->exceptionQueue = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_RECIPIENT_LIST: {
        // For this attribute size counts agents, not bytes, and value is an array of that many
        // agent pointers. 1024 agents pass and 1025 are refused. Size 0 empties the list.
        if (size > kMaxRecipients)
            return setError(err, NUV_ERR_INVALID_ARGUMENT,
                            "a recipient list holds at most " + std::to_string(kMaxRecipients) +
                                " agents (" + std::to_string(size) + " given)");
        if (size && !value) return badValue(err, "the recipient list");
        // The new list is built aside and swapped in at the end. If the third of five agents is
        // not live or has no name, the call fails and the old recipients stay in place.
        std::vector<NUVAQAgent> list;
        auto** agents = static_cast<NUVAQAgent**>(value);
        for (ub4 i = 0; i < size; ++i) {
            if (!isLive(agents[i], Kind::Descriptor, NUV_DTYPE_AQAGENT)) return NUV_INVALID_HANDLE;
            if (agents[i]->name.empty())
                return setError(err, NUV_ERR_INVALID_ARGUMENT, "a recipient needs a name");
            // Stores a copy of the agent, so later changes to the caller's descriptor do not reach
            // the message.
            list.push_back(*agents[i]);
        }
        p->recipients.swap(list);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_SENDER_ID: {
        // value is the agent itself, not the address of a pointer to it. Null removes the sender.
        auto* a = static_cast<NUVAQAgent*>(value);
        if (a && !isLive(a, Kind::Descriptor, NUV_DTYPE_AQAGENT)) return NUV_INVALID_HANDLE;
        p->hasSender = a != nullptr;
        // Copies into p->sender, the value that counts. The descriptor in senderDesc is only a
        // view of it, rewritten by refreshChildren.
        p->sender = a ? *a : NUVAQAgent{};
        return NUV_SUCCESS;
    }
    case NUV_ATTR_ORIGINAL_MSGID: {
        auto* r = static_cast<NUVRaw*>(value);
        if (r && !liveRaw(r)) return NUV_INVALID_HANDLE;
        // The flag is kept apart from the bytes, so a raw of length 0 still counts as an original
        // id that was given.
        p->hasOriginal = r != nullptr;
        p->original = r ? rawBytes(r) : std::vector<ub1>();
        return NUV_SUCCESS;
    }
    default: return badAttribute(err, attr, "message properties");
    }
}

// ---- agents (60) ----------------------------------------------------------------

sword agentGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* a = static_cast<const NUVAQAgent*>(h);
    switch (attr) {
    case NUV_ATTR_AGENT_NAME: return putText(out, sizep, a->name);
    case NUV_ATTR_AGENT_ADDRESS: return putText(out, sizep, a->address);
    case NUV_ATTR_AGENT_PROTOCOL: return putScalar(out, sizep, a->protocol);
    default: return badAttribute(err, attr, "an agent");
    }
}
sword agentSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* a = static_cast<NUVAQAgent*>(h);
    switch (attr) {
    case NUV_ATTR_AGENT_NAME: a->name = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_AGENT_ADDRESS: a->address = textOf(value, size); return NUV_SUCCESS;
    // The protocol is one byte, so exactly one byte is read whatever size the caller gave.
    case NUV_ATTR_AGENT_PROTOCOL: a->protocol = scalarOf<ub1>(value, 1); return NUV_SUCCESS;
    default: return badAttribute(err, attr, "an agent");
    }
}

// ---- notifications (64) ---------------------------------------------------------

sword notifyGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* n = static_cast<const NUVAQNotify*>(h);
    switch (attr) {
    case NUV_ATTR_CONSUMER_NAME: return putText(out, sizep, n->consumer);
    case NUV_ATTR_QUEUE_NAME: return putText(out, sizep, n->queue);
    case NUV_ATTR_NFY_MSGID:
        // Passes no sizep, so that the length of the id can be reported in place of the pointer
        // size.
        putPointer(out, nullptr, n->msgid);
        if (sizep) *sizep = n->msgid ? static_cast<ub4>(n->msgid->bytes.size()) : 0;
        return NUV_SUCCESS;
    case NUV_ATTR_MSG_PROP: return putPointer(out, sizep, n->properties);
    default: return badAttribute(err, attr, "a notification");
    }
}
// Registered so that an attempt to change a notification fails with a clear message.
sword notifySet(void*, void*, ub4, ub4 attr, NUVError* err) {
    return badAttribute(err, attr, "a notification (read only)");
}

// ---- server-name lists (72) -----------------------------------------------------

sword namesGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* d = static_cast<NUVServerDNs*>(const_cast<void*>(h));
    switch (attr) {
    // The cast to ub2 loses nothing, because namesSet stops the list at 0xFFFF entries.
    case NUV_ATTR_DN_COUNT: return putScalar(out, sizep, static_cast<ub2>(d->names.size()));
    case NUV_ATTR_SERVER_DN: {
        // *sizep goes in as the number of slots in the caller's array and comes back as the number
        // filled. With three names and room for two, two pointers are written and *sizep becomes
        // 2. Without sizep the room is 0 and nothing is written. The pointers refer to the stored
        // strings and last until the list changes.
        ub4 room = sizep ? *sizep : 0;
        ub4 n = 0;
        auto** array = static_cast<const char**>(out);
        for (; n < room && n < d->names.size() && array; ++n) array[n] = d->names[n].c_str();
        if (sizep) *sizep = n;
        return NUV_SUCCESS;
    }
    default: return badAttribute(err, attr, "a server-name list");
    }
}
// Each call appends one name rather than replacing the list, so a caller sets the attribute once
// per server.
sword namesSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* d = static_cast<NUVServerDNs*>(h);
    if (attr != NUV_ATTR_SERVER_DN) return badAttribute(err, attr, "a server-name list");
    if (d->names.size() >= 0xFFFF) return setError(err, NUV_ERR_INVALID_ARGUMENT, "too many server names");
    d->names.push_back(textOf(value, size));
    return NUV_SUCCESS;
}

// Its one global instance registers the makers and handlers during static initialization, so the
// types are known before main runs. Notification descriptors get handlers but no maker here,
// because deliver creates them itself. A new descriptor type needs both kinds of call if
// applications are to allocate it.
struct Registrar {
    Registrar() {
        registerDescriptorType(NUV_DTYPE_AQENQ_OPTIONS,
                               makeDescriptor<NUVAQEnqOptions, NUV_DTYPE_AQENQ_OPTIONS>);
        registerDescriptorType(NUV_DTYPE_AQDEQ_OPTIONS,
                               makeDescriptor<NUVAQDeqOptions, NUV_DTYPE_AQDEQ_OPTIONS>);
        registerDescriptorType(NUV_DTYPE_AQMSG_PROPERTIES,
                               makeDescriptor<NUVAQMsgProperties, NUV_DTYPE_AQMSG_PROPERTIES>);
        registerDescriptorType(NUV_DTYPE_AQAGENT, makeDescriptor<NUVAQAgent, NUV_DTYPE_AQAGENT>);
        registerDescriptorType(NUV_DTYPE_SRVDN, makeDescriptor<NUVServerDNs, NUV_DTYPE_SRVDN>);
        registerAttrHandlers(NUV_DTYPE_AQENQ_OPTIONS, enqGet, enqSet);
        registerAttrHandlers(NUV_DTYPE_AQDEQ_OPTIONS, deqGet, deqSet);
        registerAttrHandlers(NUV_DTYPE_AQMSG_PROPERTIES, propsGet, propsSet);
        registerAttrHandlers(NUV_DTYPE_AQAGENT, agentGet, agentSet);
        registerAttrHandlers(NUV_DTYPE_AQNFY_DESCRIPTOR, notifyGet, notifySet);
        registerAttrHandlers(NUV_DTYPE_SRVDN, namesGet, namesSet);
    }
} g_registrar;

}  // namespace

// Makes a raw under the given parent, or returns null when memory runs out. With n equal to 0 the
// bytes pointer is not looked at, which lets childRaw pass null and fill the raw later.
NUVRaw* newRaw(NUVEnv* env, const void* parent, const ub1* bytes, std::size_t n) {
    auto* r = new (std::nothrow) NUVRaw;
    if (!r) return nullptr;
    if (n) r->bytes.assign(reinterpret_cast<const char*>(bytes), n);
    registerObject(r, Kind::Object, obj::kRegRaw, env, parent, freePlain<NUVRaw>);
    return r;
}
// Gives the raw back if p is a registered object of that kind, otherwise null, so it serves both
// as a check and as a cast.
NUVRaw* liveRaw(const void* p) { return as<NUVRaw>(p, Kind::Object, obj::kRegRaw); }
// Returns a copy, converting the stored chars to ub1. It does not check r, so callers test it with
// liveRaw first.
std::vector<ub1> rawBytes(const NUVRaw* r) {
    return std::vector<ub1>(r->bytes.begin(), r->bytes.end());
}
void setRawBytes(NUVRaw* r, const std::vector<ub1>& bytes) {
    r->bytes.assign(bytes.begin(), bytes.end());
}

// Like makeDescriptor, but the parent can be something other than the environment: deliver puts
// the properties under the notification.
NUVAQMsgProperties* newProperties(NUVEnv* env, const void* parent) {
    auto* p = new (std::nothrow) NUVAQMsgProperties;
    if (!p) return nullptr;
    registerObject(p, Kind::Descriptor, NUV_DTYPE_AQMSG_PROPERTIES, env, parent,
                   freePlain<NUVAQMsgProperties>);
    return p;
}

// Brings the objects handed to callers, senderDesc and originalRaw, in line with the stored
// values. It must run after sender or original changes and before either pointer is given out. A
// part whose flag is off is skipped.
void refreshChildren(NUVEnv* env, NUVAQMsgProperties* p) {
    if (p->hasSender) {
        // The descriptor may have been freed since the last call, so a stale pointer is replaced,
        // and a live one is kept so that its address stays the same.
        if (!p->senderDesc || !isLive(p->senderDesc, Kind::Descriptor, NUV_DTYPE_AQAGENT)) {
            p->senderDesc = new (std::nothrow) NUVAQAgent;
            if (p->senderDesc)
                registerObject(p->senderDesc, Kind::Descriptor, NUV_DTYPE_AQAGENT, env, p,
                               freePlain<NUVAQAgent>);
        }
        // If the allocation failed, senderDesc is null and the getter reports no sender.
        if (p->senderDesc) *p->senderDesc = p->sender;
    }
    if (p->hasOriginal) childRaw(p, p->originalRaw, p->original);
}

}  // namespace nuv::aq
