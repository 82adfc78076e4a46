// subscription_registration.cpp - registering, unregistering, posting,
// enabling and disabling subscriptions from a connection or an environment.
#include "aq/aq_impl.h"

#include <nuv/nuv_codes.h>

#include <vector>

namespace kestiv::vesk {

namespace {
// Passes subscriptions to the NUV C client and hands each returned status to the error helpers.
// Connection calls run on the connection's own service context, while registering and
// unregistering on the environment borrow a temporary one and also clear a leftover record after
// success. Small guard objects own the temporary handle array and context, and their scopes end
// before the status is examined.
constexpr const char kArrayTag[] = "registerSubscriptions: array of NUVSubscription*";
constexpr const char kFreeTag[] = "registerSubscriptions: freeing the NUVSubscription* array";

// The C handles of the subscriptions in a block of the heap; the client
// takes a 16-bit count, so only that many are handed over.
struct HandleArray {
    // Null selects the global operator new. The destructor tests this same field to pick the
    // matching release, so it must keep its value for the object's lifetime.
    void* heap;
    NUVSubscription** array = nullptr;
    ub2 count = 0;
    HandleArray(void* heap, const std::vector<aq::Subscription>& subscriptions) : heap(heap) {
        count = static_cast<ub2>(subscriptions.size() & 0xFFFF);
        // An empty list still gets room for one pointer, so zero bytes are never requested. With
        // 8-byte pointers, three subscriptions take 24 bytes.
        std::size_t bytes = sizeof(NUVSubscription*) * (count ? count : 1);
        void* block = heap ? NUVPHeapAlloc(heap, static_cast<ub4>(bytes), kArrayTag)
                           : ::operator new(bytes, std::nothrow);
        // The nothrow form of new returns null instead of throwing, so one test covers both
        // allocators.
        if (!block) throw SQLExceptionCreate(32107);
        array = static_cast<NUVSubscription**>(block);
        // Only the raw handles are stored, and the destructor frees just the array, never the
        // subscriptions behind them.
        for (ub2 i = 0; i < count; ++i) array[i] = subscriptions[i].getNUVSubscription();
    }
    ~HandleArray() {
        if (heap) (void)NUVPHeapFree(heap, array, kFreeTag);
        else ::operator delete(array);
    }
    // A copy would free the same block a second time.
    HandleArray(const HandleArray&) = delete;
    HandleArray& operator=(const HandleArray&) = delete;
};

// A service context without a server, for the environment's calls.
struct BareContext {
    void* svc = nullptr;
    explicit BareContext(NUVEnv* env) { (void)NUVHandleAlloc(env, &svc, NUV_HTYPE_SVCCTX, 0, nullptr); }
    ~BareContext() {
        // The constructor drops the allocation status, so the pointer itself tells whether there
        // is a handle to free.
        if (svc) (void)NUVHandleFree(svc, NUV_HTYPE_SVCCTX);
    }
    BareContext(const BareContext&) = delete;
    BareContext& operator=(const BareContext&) = delete;
};

// The environment-level calls leave one informational record after
// success, which is read and dropped.
void checkEnvironmentCall(sword status, NUVError* err) {
    if (status != 0) ErrorCheck(status, err);
    else ErrorDiscard(-1, err);
}
}  // namespace

void ConnectionImpl::registerSubscriptions(const std::vector<aq::Subscription>& subscriptions) {
    sword status;
    {
        // The inner scope gives the array back before ErrorCheck sees the status, which is why
        // status is declared outside it.
        HandleArray handles(getHeap(), subscriptions);
        status = NUVSubscriptionRegister(svcCtx_, handles.array, handles.count, error_, 0);
    }
    ErrorCheck(status, error_);
}

void ConnectionImpl::postToSubscriptions(const std::vector<aq::Subscription>& subscriptions) {
    sword status;
    {
        HandleArray handles(getHeap(), subscriptions);
        status = NUVSubscriptionPost(svcCtx_, handles.array, handles.count, error_, 0);
    }
    ErrorCheck(status, error_);
}

void ConnectionImpl::unregisterSubscription(const aq::Subscription& subscription) {
    ErrorCheck(NUVSubscriptionUnRegister(svcCtx_, subscription.getNUVSubscription(), error_, 0),
               error_);
}

void EnvironmentImpl::registerSubscriptions(const std::vector<aq::Subscription>& subscriptions) {
    sword status;
    {
        HandleArray handles(getHeap(), subscriptions);
        // Declared after the array, so it is destroyed first; both are gone before errh_ is read.
        BareContext svc(envh_);
        status = NUVSubscriptionRegister(static_cast<NUVSvcCtx*>(svc.svc), handles.array,
                                         handles.count, errh_, NUV_SUBSCR_MODE_ENVIRONMENT);
    }
    checkEnvironmentCall(status, errh_);
}

void EnvironmentImpl::unregisterSubscription(const aq::Subscription& subscription) {
    sword status;
    {
        BareContext svc(envh_);
        status = NUVSubscriptionUnRegister(static_cast<NUVSvcCtx*>(svc.svc),
                                           subscription.getNUVSubscription(), errh_,
                                           NUV_SUBSCR_MODE_ENVIRONMENT);
    }
    checkEnvironmentCall(status, errh_);
}

void EnvironmentImpl::enableSubscription(const aq::Subscription& subscription) {
    // Needs no service context: the subscription and error handles are enough, and no record is
    // discarded on success.
    ErrorCheck(NUVSubscriptionEnable(subscription.getNUVSubscription(), errh_, 0), errh_);
}

void EnvironmentImpl::disableSubscription(const aq::Subscription& subscription) {
    ErrorCheck(NUVSubscriptionDisable(subscription.getNUVSubscription(), errh_, 0), errh_);
}

}  // namespace kestiv::vesk
