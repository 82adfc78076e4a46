// notify.cpp - subscriptions and the delivery of their notifications.
//
// Registered subscriptions are kept in one table of the process.  A post
// (anonymous namespace) or a message becoming visible on a queue (queue
// namespace) makes one delivery per matching registration; deliveries run
// on the client's notification thread, which starts with the first
// registration and stops when the last one goes, or synchronously on the
// caller's thread when the test switch asks for it.
#include "aq/aq.h"
#include "engine/errors.h"
#include "engine/impl.h"
#include "session/session.h"

#include <nuv/nuvtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace nuv::aq {

namespace {

// State of one registered subscription, kept in the registry rather than in the handle. It starts
// enabled and is dropped on unregistering, so registering again starts afresh.
struct Registration {
    bool enabled = true;
    // Callbacks running for this subscription right now. unregister waits for it to reach 0 before
    // the handle may go.
    int inFlight = 0;
    std::string watch;   // queue namespace: the database watched for it
};

// A database watched for messages that other processes commit, shared by
// the registrations made on it.
struct Watch {
    QueueWatch w;
    // Registrations using this watch. It is closed when the last one leaves.
    int users = 0;
};

constexpr auto kWatchPoll = std::chrono::milliseconds(200);   // bound of a notification from another process

// One callback to be made. Payload, names, id and properties are held by value, so the poster may
// change or free its own objects at once. The target is a bare pointer and may be gone by the time
// the work runs, so deliver looks it up before using it.
struct Delivery {
    NUVSubscription* target;
    std::vector<ub1> payload;
    bool fromQueue = false;
    std::string queue;
    std::string consumer;
    std::vector<ub1> id;
    NUVAQMsgProperties props;
};

// The mutex guards the table, the watches, the work list and the flags. It is not recursive, so it
// must be released before a callback runs or before a function that locks it is called.
struct Registry {
    std::mutex mutex;
    std::condition_variable cv;        // new work, or a delivery finished
    std::map<NUVSubscription*, Registration> subs;
    std::map<std::string, Watch> watches;   // by connect string
    std::deque<Delivery> work;
    std::thread worker;
    std::thread::id workerId;
    bool running = false;
    bool stop = false;
    // Makes queueDeliveries run callbacks on the calling thread; set through
    // nuvtest_notify_synchronous.
    bool synchronous = false;
};
// The subscription whose delivery runs on this thread (a callback may
// unregister it without waiting for itself).
thread_local NUVSubscription* t_delivering = nullptr;

// Made on first use and never destroyed. Destroying it at exit while the worker was still joinable
// would end the process through std::terminate.
Registry& reg() {
    static Registry* r = new Registry;   // lives as long as the process
    return *r;
}

// Changes the ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Runs one delivery: the target must still be registered and enabled.
void deliver(Delivery& d) {
    Registry& r = reg();
    {
        std::lock_guard lock(r.mutex);
        // The lookup uses the pointer only as a key. d.target is read after it has been found,
        // because a subscription leaves the table before it is deleted.
        auto it = r.subs.find(d.target);
        if (it == r.subs.end() || !it->second.enabled || !d.target->callback) return;
        // Counted under the same lock as the lookup, so unregister cannot slip in between and free
        // the handle before the callback starts.
        ++it->second.inFlight;
    }
    NUVSubscription* sub = d.target;
    NUVEnv* env = sub->env;
    // If there is no memory for the descriptor the callback is skipped, but the count below is
    // still taken back, otherwise unregister would wait for ever.
    auto* desc = new (std::nothrow) NUVAQNotify;
    if (desc) {
        registerObject(desc, Kind::Descriptor, NUV_DTYPE_AQNFY_DESCRIPTOR, env, env,
                       [](void* p) { delete static_cast<NUVAQNotify*>(p); });
        desc->queue = d.queue;
        desc->consumer = d.consumer;
        if (d.fromQueue) {
            // The raw and the properties are registered under desc, so they belong to its tree.
            desc->msgid = newRaw(env, desc, d.id.data(), d.id.size());
            desc->properties = newProperties(env, desc);
            if (desc->properties) {
                *desc->properties = d.props;
                // The stored sender and original id are turned into objects the callback can read
                // through the properties.
                refreshChildren(env, desc->properties);
            }
        }
        using Fn = ub4 (*)(void*, NUVSubscription*, void*, ub4, void*, ub4);
        // Deliveries can nest: in synchronous mode a callback that posts runs another delivery
        // inside its own. The outer value is put back so that the first callback is still
        // recognized afterwards.
        NUVSubscription* outer = t_delivering;
        t_delivering = sub;
        try {
            (void)reinterpret_cast<Fn>(sub->callback)(sub->context, sub, d.payload.data(),
                                                      static_cast<ub4>(d.payload.size()), desc, 0);
        } catch (...) {
            // The application's failure stays in its callback.
        }
        t_delivering = outer;
        // The notification lives for the length of the callback, so an application must copy
        // whatever it wants to keep from it.
        releaseTree(desc);
    }
    std::lock_guard lock(r.mutex);
    // Looked up again, because the callback may have unregistered or even freed its own
    // subscription. From here on sub is used only as a key.
    auto it = r.subs.find(sub);
    if (it != r.subs.end()) --it->second.inFlight;
    // Wakes an unregister that is waiting for this count. All waiters share one condition
    // variable, so all are woken and each checks its own condition.
    r.cv.notify_all();
}

// Collects the new messages of all watched databases. The registry must be locked, since the map
// and the watch positions are shared with registering and unregistering.
std::vector<Visible> pollWatches(Registry& r) {
    std::vector<Visible> seen;
    for (auto& [connect, watch] : r.watches) {
        std::vector<Visible> more = pollWatch(&watch.w);
        for (Visible& v : more) seen.push_back(std::move(v));
    }
    return seen;
}

// Body of the notification thread. It holds the lock except while a callback runs or notifyVisible
// works, as both take the lock themselves.
void workerLoop() {
    Registry& r = reg();
    std::unique_lock lock(r.mutex);
    auto nextPoll = std::chrono::steady_clock::now() + kWatchPoll;
    for (;;) {
        // With databases watched the thread wakes at the poll interval to
        // look for other processes' messages; otherwise only for work.
        auto ready = [&] { return r.stop || !r.work.empty(); };
        if (r.watches.empty()) r.cv.wait(lock, ready);
        else r.cv.wait_until(lock, nextPoll, ready);
        // Reached without stop and without work only when the wait timed out, so it is time to
        // poll.
        if (!r.stop && r.work.empty()) {
            // The next deadline is set only here. Deliveries do not push it back, so a steady flow
            // of work delays a poll until the list is empty but does not postpone it by another
            // interval.
            nextPoll = std::chrono::steady_clock::now() + kWatchPoll;
            std::vector<Visible> seen = pollWatches(r);
            lock.unlock();
            // This puts matching deliveries on the work list, which the next pass of the loop
            // picks up.
            notifyVisible(std::move(seen));
            lock.lock();
            continue;
        }
        if (r.work.empty()) break;   // stopping, and nothing is left
        // Moved out and removed before unlocking, since unregister may erase entries from the list
        // while the callback runs.
        Delivery d = std::move(r.work.front());
        r.work.pop_front();
        lock.unlock();
        deliver(d);
        lock.lock();
    }
    // Set under the lock as the last step, so whoever sees running as false knows the loop has
    // ended and joining will be brief.
    r.running = false;
    r.cv.notify_all();
}

// Called with the registry locked.
void startWorker(std::unique_lock<std::mutex>& lock) {
    // Does nothing when a worker is already running, so it can be called on every registration.
    Registry& r = reg();
    if (r.running) return;
    // A worker stopped from inside its own callback has ended but was never joined. It must be
    // joined first, because assigning to a joinable std::thread calls std::terminate.
    if (r.worker.joinable()) {
        lock.unlock();
        r.worker.join();
        lock.lock();
        // The lock was released for the join, so another thread may have started a worker
        // meanwhile.
        if (r.running) return;
    }
    r.stop = false;
    r.running = true;
    r.worker = std::thread(workerLoop);
    r.workerId = r.worker.get_id();
}

// Stops the worker once no registration is left (registry locked).
void stopWorkerIfIdle(std::unique_lock<std::mutex>& lock) {
    Registry& r = reg();
    if (!r.subs.empty() || !r.running) return;
    r.stop = true;
    // With no subscription left, each waiting delivery would be dropped by deliver anyway.
    r.work.clear();
    r.cv.notify_all();
    // A thread cannot join itself. This happens when a callback removes the last subscription;
    // startWorker joins the thread later.
    if (std::this_thread::get_id() == r.workerId) return;   // it ends by itself
    // The thread is moved out under the lock, so only this caller joins it. The lock must then be
    // released, because the worker needs it to leave its loop.
    std::thread t = std::move(r.worker);
    lock.unlock();
    if (t.joinable()) t.join();
    lock.lock();
}

// Hands deliveries to the worker, or runs them here in synchronous mode. It must be called without
// the registry lock.
void queueDeliveries(std::vector<Delivery> ds) {
    if (ds.empty()) return;
    Registry& r = reg();
    bool sync;
    {
        std::lock_guard lock(r.mutex);
        sync = r.synchronous;
        if (!sync) {
            for (Delivery& d : ds) r.work.push_back(std::move(d));
            r.cv.notify_all();
            return;
        }
    }
    // Outside the lock, because deliver takes it and the callbacks may call back into this API.
    for (Delivery& d : ds) deliver(d);
}

bool liveSub(const void* h) { return isLive(h, Kind::Handle, NUV_HTYPE_SUBSCRIPTION); }

// A registration's use of a watched database (registry locked).
bool useWatch(Registry& r, const std::string& connect) {
    auto it = r.watches.find(connect);
    if (it == r.watches.end()) {
        Watch w;
        if (!openWatch(connect, &w.w)) return false;
        it = r.watches.emplace(connect, w).first;
    }
    ++it->second.users;
    return true;
}
void dropWatch(Registry& r, const std::string& connect) {
    auto it = r.watches.find(connect);
    // An empty string marks a registration that has no watch, such as an anonymous one.
    if (connect.empty() || it == r.watches.end()) return;
    if (--it->second.users > 0) return;
    closeWatch(&it->second.w);
    r.watches.erase(it);
}

// Removes a registration, waiting for its running deliveries (unless the
// caller is one of them).
void unregister(NUVSubscription* sub) {
    Registry& r = reg();
    std::unique_lock lock(r.mutex);
    auto it = r.subs.find(sub);
    if (it == r.subs.end()) return;
    // A callback that unregisters its own subscription would wait for its own count to drop, so
    // the wait is skipped for it. The wait releases the mutex, which deliver needs in order to
    // take the count back.
    if (t_delivering != sub)
        r.cv.wait(lock, [&] { return r.subs.find(sub) == r.subs.end() || r.subs[sub].inFlight == 0; });
    dropWatch(r, it->second.watch);
    r.subs.erase(sub);
    // Entries still waiting must go as well: a new subscription could later be allocated at the
    // same address and would receive them.
    for (auto w = r.work.begin(); w != r.work.end();)
        w = w->target == sub ? r.work.erase(w) : w + 1;
    // Comes after the erase, because it stops the worker only when the table is empty.
    stopWorkerIfIdle(lock);
}

// The order matters: the registry holds the pointer until unregister returns, so the handle is
// deleted last.
void freeSubscription(void* p) {
    auto* sub = static_cast<NUVSubscription*>(p);
    unregister(sub);
    delete sub;
}

// ---- attributes of the handle (13) --------------------------------------------

sword putText(void* out, ub4* sizep, const std::string& s) {
    if (!out) return NUV_ERROR;
    *static_cast<const void**>(out) = s.empty() ? nullptr : s.data();
    if (sizep) *sizep = static_cast<ub4>(s.size());
    return NUV_SUCCESS;
}
// Copied with memcpy, so the caller's address need not be aligned. Null reads as 0.
ub4 ub4Of(const void* v) {
    ub4 x = 0;
    if (v) std::memcpy(&x, v, sizeof x);
    return x;
}
std::string textOf(const void* value, ub4 size) {
    return value && size ? std::string(static_cast<const char*>(value), size) : std::string();
}

sword subGet(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVSubscription*>(const_cast<void*>(h));
    switch (attr) {
    case NUV_ATTR_SUBSCR_NAME: return putText(out, sizep, s->name);
    case NUV_ATTR_SUBSCR_RECPT: return putText(out, sizep, s->recipient);
    case NUV_ATTR_SUBSCR_NAMESPACE: return putScalar(out, sizep, s->nameSpace);
    case NUV_ATTR_SUBSCR_RECPTPROTO: return putScalar(out, sizep, s->protocol);
    case NUV_ATTR_SUBSCR_RECPTPRES: return putScalar(out, sizep, s->presentation);
    case NUV_ATTR_SUBSCR_CTX:
        if (!out) return NUV_ERROR;
        *static_cast<void**>(out) = s->context;
        if (sizep) *sizep = sizeof(void*);
        return NUV_SUCCESS;
    case NUV_ATTR_SERVER_DNS: {
        // A fresh list that the caller owns.
        void* d = nullptr;
        if (sword st = impl::NUVDescriptorAlloc(s->env, &d, NUV_DTYPE_SRVDN, 0, nullptr)) return st;
        // Copies the names into the new list, so editing it does not change the subscription until
        // it is set back.
        static_cast<NUVServerDNs*>(d)->names = s->servers;
        *static_cast<void**>(out) = d;
        return NUV_SUCCESS;
    }
    default:
        return setError(err, kInvalidAttribute,
                        "attribute " + std::to_string(attr) + " is not valid for a subscription");
    }
}

sword subSet(void* h, void* value, ub4 size, ub4 attr, NUVError* err) {
    auto* s = static_cast<NUVSubscription*>(h);
    switch (attr) {
    case NUV_ATTR_SUBSCR_NAME: s->name = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_SUBSCR_RECPT: s->recipient = textOf(value, size); return NUV_SUCCESS;
    case NUV_ATTR_SUBSCR_PAYLOAD: {
        // Size 0 is valid even with a null pointer and gives an empty payload.
        if (size && !value) return setError(err, NUV_ERR_INVALID_ARGUMENT, "payload bytes missing");
        const auto* b = static_cast<const ub1*>(value);
        s->payload.assign(b, b + size);
        return NUV_SUCCESS;
    }
    case NUV_ATTR_SUBSCR_NAMESPACE: {
        ub4 v = ub4Of(value);
        if (v != NUV_SUBSCR_NAMESPACE_ANONYMOUS && v != NUV_SUBSCR_NAMESPACE_AQ)
            return setError(err, NUV_ERR_INVALID_ARGUMENT, "unknown namespace " + std::to_string(v));
        s->nameSpace = v;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_SUBSCR_RECPTPROTO: s->protocol = ub4Of(value); return NUV_SUCCESS;
    case NUV_ATTR_SUBSCR_RECPTPRES: s->presentation = ub4Of(value); return NUV_SUCCESS;
    case NUV_ATTR_SUBSCR_CALLBACK: {
        // deliver reads the callback from the notification thread under this mutex, so it is set
        // under it too.
        std::lock_guard lock(reg().mutex);
        // For the callback and the context, value is the pointer itself, not the address of one,
        // and size is not used.
        s->callback = value;
        return NUV_SUCCESS;
    }
    case NUV_ATTR_SUBSCR_CTX: s->context = value; return NUV_SUCCESS;
    case NUV_ATTR_SERVER_DNS: {
        auto* d = static_cast<NUVServerDNs*>(value);
        if (d && !isLive(d, Kind::Descriptor, NUV_DTYPE_SRVDN)) return NUV_INVALID_HANDLE;
        s->servers = d ? d->names : std::vector<std::string>();
        return NUV_SUCCESS;
    }
    default:
        return setError(err, kInvalidAttribute,
                        "attribute " + std::to_string(attr) + " is not valid for a subscription");
    }
}

// Makes the subscription handle and its attributes known during static initialization.
// freeSubscription is its free function, so freeing a handle also unregisters it.
struct Registrar {
    Registrar() {
        registerHandleType(NUV_HTYPE_SUBSCRIPTION,
                           makePlainHandle<NUVSubscription, NUV_HTYPE_SUBSCRIPTION, freeSubscription>);
        registerAttrHandlers(NUV_HTYPE_SUBSCRIPTION, subGet, subSet);
    }
} g_registrar;

// The queue name and consumer of a queue-namespace subscription name.
void splitQueueName(const std::string& name, std::string* queue, std::string* consumer) {
    // The name is split at the first colon and put in upper case: "orders:billing" gives ORDERS
    // and BILLING. Without a colon the consumer is empty, which notifyVisible takes as no filter.
    std::size_t colon = name.find(':');
    *queue = upper(name.substr(0, colon));
    *consumer = colon == std::string::npos ? std::string() : upper(name.substr(colon + 1));
}

}  // namespace

// Disabled registrations count as well, since they can be enabled again.
bool queueRegistrationsExist() {
    Registry& r = reg();
    std::lock_guard lock(r.mutex);
    for (const auto& [sub, state] : r.subs)
        if (sub->nameSpace == NUV_SUBSCR_NAMESPACE_AQ) return true;
    return false;
}

// Matches newly visible messages against the queue registrations and queues one delivery per
// match. It must be called without the registry lock. Two messages and three matching
// registrations give six deliveries.
void notifyVisible(std::vector<Visible> messages) {
    if (messages.empty()) return;
    std::vector<Delivery> ds;
    {
        Registry& r = reg();
        std::lock_guard lock(r.mutex);
        for (auto& [sub, state] : r.subs) {
            if (sub->nameSpace != NUV_SUBSCR_NAMESPACE_AQ || !state.enabled) continue;
            std::string queue, consumer;
            splitQueueName(sub->name, &queue, &consumer);
            for (const Visible& v : messages) {
                // The registered name was put in upper case, so v.queue must be in upper case too
                // for a match.
                if (v.queue != queue) continue;
                // With a consumer in the name, only messages addressed to that consumer pass.
                // Without one, every message of the queue does.
                if (!consumer.empty() &&
                    std::find(v.consumers.begin(), v.consumers.end(), consumer) == v.consumers.end())
                    continue;
                Delivery d;
                d.target = sub;
                d.payload = v.payload;
                d.fromQueue = true;
                d.queue = v.queue;
                d.consumer = consumer;
                d.id = v.id;
                d.props = v.props;
                ds.push_back(std::move(d));
            }
        }
    }
    // The block above has released the lock, which queueDeliveries takes again.
    queueDeliveries(std::move(ds));
}

}  // namespace nuv::aq

namespace nuv::impl {

using namespace nuv;
using nuv::aq::reg;

sword NUVSubscriptionRegister(NUVSvcCtx* svc, NUVSubscription** subs, ub2 count, NUVError* err,
                              ub4 mode) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX)) return NUV_INVALID_HANDLE;
    if (count && !subs) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no subscriptions given");
    // All entries are checked before the first is added, so a bad one leaves the table unchanged.
    for (ub2 i = 0; i < count; ++i) {
        if (!aq::liveSub(subs[i])) return NUV_INVALID_HANDLE;
        if (subs[i]->name.empty())
            return setError(err, NUV_ERR_INVALID_ARGUMENT, "a subscription needs a name");
    }
    {
        aq::Registry& r = reg();
        std::unique_lock lock(r.mutex);
        for (ub2 i = 0; i < count; ++i) {
            // emplace leaves an existing entry alone, so registering twice keeps its enabled
            // state, and added being false keeps the watch from being counted a second time.
            auto [it, added] = r.subs.emplace(subs[i], aq::Registration{});
            // A queue registration also hears of messages that other
            // processes commit on the session's database.
            if (added && subs[i]->nameSpace == NUV_SUBSCR_NAMESPACE_AQ && aq::useWatch(r, svc->connect))
                it->second.watch = svc->connect;
        }
        // Started under the same lock that added the entries.
        if (!r.subs.empty()) aq::startWorker(lock);
    }
    if (mode == NUV_SUBSCR_MODE_ENVIRONMENT) setInfo(err, kInfo, "subscriptions registered");
    return NUV_SUCCESS;
}

sword NUVSubscriptionUnRegister(NUVSvcCtx* svc, NUVSubscription* sub, NUVError* err, ub4 mode) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX) || !aq::liveSub(sub)) return NUV_INVALID_HANDLE;
    // May block until a running callback of this subscription returns, unless it is called from
    // that callback.
    aq::unregister(sub);
    if (mode == NUV_SUBSCR_MODE_ENVIRONMENT) setInfo(err, kInfo, "subscription unregistered");
    return NUV_SUCCESS;
}

// Sends each given payload to the enabled anonymous registrations with the same name, ignoring
// ASCII case. The posted handle serves only as a name and a payload: it need not be registered,
// and the receivers may be other handles. Posting a name nobody registered succeeds and does
// nothing.
sword NUVSubscriptionPost(NUVSvcCtx* svc, NUVSubscription** subs, ub2 count, NUVError* err,
                          ub4 mode) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!isLive(svc, Kind::Handle, NUV_HTYPE_SVCCTX)) return NUV_INVALID_HANDLE;
    if (count && !subs) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no subscriptions given");
    for (ub2 i = 0; i < count; ++i)
        if (!aq::liveSub(subs[i])) return NUV_INVALID_HANDLE;
    std::vector<aq::Delivery> ds;
    {
        aq::Registry& r = reg();
        std::lock_guard lock(r.mutex);
        for (ub2 i = 0; i < count; ++i) {
            for (auto& [sub, state] : r.subs) {
                if (sub->nameSpace != NUV_SUBSCR_NAMESPACE_ANONYMOUS || !state.enabled) continue;
                if (aq::upper(sub->name) != aq::upper(subs[i]->name)) continue;
                aq::Delivery d;
                d.target = sub;
                // The payload comes from the handle being posted, not from the receiver.
                d.payload = subs[i]->payload;
                ds.push_back(std::move(d));
            }
        }
    }
    aq::queueDeliveries(std::move(ds));
    return NUV_SUCCESS;
}

namespace {
// Turns a registration off or on without removing it. Nothing is stored for later: messages that
// arrive while it is off are not queued for it. deliver checks the flag again, so work already
// waiting is dropped if it runs while the subscription is off.
sword setEnabled(NUVSubscription* sub, NUVError* err, bool on) {
    if (!isLive(err, Kind::Handle, NUV_HTYPE_ERROR)) return NUV_INVALID_HANDLE;
    if (!aq::liveSub(sub)) return NUV_INVALID_HANDLE;
    aq::Registry& r = reg();
    std::lock_guard lock(r.mutex);
    auto it = r.subs.find(sub);
    if (it == r.subs.end())
        return setError(err, NUV_ERR_INVALID_ARGUMENT, "subscription " + sub->name + " is not registered");
    it->second.enabled = on;
    return NUV_SUCCESS;
}
}  // namespace

sword NUVSubscriptionEnable(NUVSubscription* sub, NUVError* err, ub4) {
    return setEnabled(sub, err, true);
}
sword NUVSubscriptionDisable(NUVSubscription* sub, NUVError* err, ub4) {
    return setEnabled(sub, err, false);
}

}  // namespace nuv::impl

extern "C" {
// Affects deliveries made from now on; those already on the work list still run on the worker.
NUVTEST_API void nuvtest_notify_synchronous(int on) {
    std::lock_guard lock(nuv::aq::reg().mutex);
    nuv::aq::reg().synchronous = on != 0;
}
// Reads the flag under the lock. It stays 1 after a stop is asked for, until the worker has left
// its loop.
NUVTEST_API int nuvtest_notifier_running(void) {
    std::lock_guard lock(nuv::aq::reg().mutex);
    return nuv::aq::reg().running ? 1 : 0;
}
}
