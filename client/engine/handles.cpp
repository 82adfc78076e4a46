// handles.cpp - the registry of live handles, descriptors and objects.
#include "engine/handles.h"

#include "engine/heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace nuv {
namespace {

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<const void*, Entry> live;
    std::unordered_map<const void*, std::unordered_set<void*>> children;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static destructor
    return *r;
}

// Validation without the lock: each thread keeps the entries it found last,
// stamped with the registry's generation at the time.  Every removal moves
// the generation on (under the registry's lock, after the erase), so a
// stamp that still equals the current generation names an object that has
// stayed live since it was looked up.  Entries never change in place.
std::atomic<std::uint64_t> g_generation{1};

struct Recent {
    const void* obj = nullptr;
    std::uint64_t generation = 0;
    Entry entry{};
};
constexpr unsigned kRecent = 4;  // a call's handles: statement, error, service, ...
struct RecentSet {
    std::array<Recent, kRecent> slots{};
    unsigned next = 0;
};
thread_local RecentSet t_recent;

// The entry of obj from this thread's recent set, or null when it is not
// there with the current generation.
inline const Entry* recentEntry(const RecentSet& set, const void* obj, std::uint64_t generation) {
    for (const Recent& k : set.slots)
        if (k.obj == obj) return k.generation == generation ? &k.entry : nullptr;
    return nullptr;
}

// The registry's answer for obj, entered into this thread's recent set
// stamped with generation (read before the lock: a removal since then
// leaves the stamp behind and the next call looks again).
bool lookupSlow(const void* obj, Entry* out, std::uint64_t generation) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.live.find(obj);
    if (it == r.live.end()) return false;
    if (out) *out = it->second;
    RecentSet& set = t_recent;
    // A stale slot of obj is replaced in place, so obj has one slot at most.
    Recent* slot = nullptr;
    for (Recent& k : set.slots)
        if (k.obj == obj) slot = &k;
    if (!slot) slot = &set.slots[set.next++ % kRecent];
    slot->obj = obj;
    slot->generation = generation;
    slot->entry = it->second;
    return true;
}

constexpr std::size_t kTypeSlots = 128;
std::array<HandleMakeFn, kTypeSlots> g_handleMakers{};
std::array<DescriptorMakeFn, kTypeSlots> g_descriptorMakers{};
std::array<AttrGetFn, kTypeSlots> g_attrGet{};
std::array<AttrSetFn, kTypeSlots> g_attrSet{};
std::array<ParamGetFn, kTypeSlots> g_paramGet{};

}  // namespace

bool registerObject(void* obj, Kind kind, ub4 type, NUVEnv* env,
                    const void* parent, FreeFn free) {
    if (!obj) return false;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto [it, inserted] = r.live.emplace(obj, Entry{kind, type, env, parent, free});
    if (!inserted) return false;
    if (parent) r.children[parent].insert(obj);
    return true;
}

bool unregisterObject(const void* obj) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = r.live.find(obj);
    if (it == r.live.end()) return false;
    if (const void* parent = it->second.parent) {
        auto c = r.children.find(parent);
        if (c != r.children.end()) {
            c->second.erase(const_cast<void*>(obj));
            if (c->second.empty()) r.children.erase(c);
        }
    }
    r.live.erase(it);
    g_generation.fetch_add(1, std::memory_order_release);
    return true;
}

bool lookup(const void* obj, Entry* out) {
    if (!obj) return false;
    const std::uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (const Entry* e = recentEntry(t_recent, obj, generation)) {
        if (out) *out = *e;
        return true;
    }
    return lookupSlow(obj, out, generation);
}

bool isLive(const void* obj, Kind kind, ub4 type) {
    if (!obj) return false;
    const std::uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (const Entry* e = recentEntry(t_recent, obj, generation)) return e->kind == kind && e->type == type;
    Entry e;
    return lookupSlow(obj, &e, generation) && e.kind == kind && e.type == type;
}

NUVEnv* envOf(const void* obj) {
    Entry e;
    return lookup(obj, &e) ? e.env : nullptr;
}

std::vector<void*> childrenOf(const void* parent) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.children.find(parent);
    if (it == r.children.end()) return {};
    return {it->second.begin(), it->second.end()};
}

bool releaseTree(const void* obj) {
    Entry e;
    if (!lookup(obj, &e)) return false;
    // Children first; each child's own free may release further objects, so
    // the list is taken again until it is empty.
    for (;;) {
        std::vector<void*> kids = childrenOf(obj);
        if (kids.empty()) break;
        for (void* k : kids) {
            if (!releaseTree(k)) unregisterObject(k);
        }
    }
    if (!unregisterObject(obj)) return true;  // released meanwhile
    releaseHeapOf(obj);
    if (e.free) e.free(const_cast<void*>(obj));
    return true;
}

std::size_t liveCount(Kind kind, ub4 type) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    return static_cast<std::size_t>(std::count_if(
        r.live.begin(), r.live.end(), [&](const auto& kv) {
            return kv.second.kind == kind && (type == 0 || kv.second.type == type);
        }));
}

void registerHandleType(ub4 type, HandleMakeFn make) {
    if (type < kTypeSlots) g_handleMakers[type] = make;
}
HandleMakeFn handleMaker(ub4 type) {
    return type < kTypeSlots ? g_handleMakers[type] : nullptr;
}
void registerDescriptorType(ub4 type, DescriptorMakeFn make) {
    if (type < kTypeSlots) g_descriptorMakers[type] = make;
}
DescriptorMakeFn descriptorMaker(ub4 type) {
    return type < kTypeSlots ? g_descriptorMakers[type] : nullptr;
}
void registerAttrHandlers(ub4 type, AttrGetFn get, AttrSetFn set) {
    if (type < kTypeSlots) {
        g_attrGet[type] = get;
        g_attrSet[type] = set;
    }
}
AttrGetFn attrGetter(ub4 type) { return type < kTypeSlots ? g_attrGet[type] : nullptr; }
AttrSetFn attrSetter(ub4 type) { return type < kTypeSlots ? g_attrSet[type] : nullptr; }
void registerParamGetter(ub4 htype, ParamGetFn get) {
    if (htype < kTypeSlots) g_paramGet[htype] = get;
}
ParamGetFn paramGetter(ub4 htype) { return htype < kTypeSlots ? g_paramGet[htype] : nullptr; }

}  // namespace nuv
