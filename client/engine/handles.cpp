// handles.cpp - the registry of live handles, descriptors and objects.
#include "engine/handles.h"

#include "engine/heap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace nuv {
namespace {

// One live object's place in the registry.  Slots live in pages that are
// never freed, so a slot's address stays valid after its object is gone:
// threads keep slot addresses in their recent sets and compare generations.
struct Slot {
    // Moves on each time the slot's object is removed, so a generation read
    // while an object was live names that object only.
    std::atomic<std::uint64_t> generation{1};
    const void* obj = nullptr;  // null while the slot is free
    Entry entry{};
    // The tree of parents and children: the parent's slot (when the parent
    // was live at entry), the newest child, and the siblings under parent.
    // next also links the free slots.
    Slot* parent = nullptr;
    Slot* firstChild = nullptr;
    Slot* prev = nullptr;
    Slot* next = nullptr;
    HeapNode* blocks = nullptr;  // heap blocks owned by obj, newest first
};

// The slots of the live objects by address: open addressing with linear
// probing, kept at most half full, so a search looks at one or two cells.
class Index {
public:
    Slot* find(const void* obj) const {
        if (cells_.empty()) return nullptr;
        for (std::size_t i = home(obj);; i = (i + 1) & mask()) {
            Slot* s = cells_[i];
            if (!s || s->obj == obj) return s;
        }
    }
    // Enters slot under its object; false when the object is there already.
    bool insert(Slot* slot) {
        if ((used_ + 1) * 2 > cells_.size()) grow();
        std::size_t i = home(slot->obj);
        for (; cells_[i]; i = (i + 1) & mask())
            if (cells_[i]->obj == slot->obj) return false;
        cells_[i] = slot;
        ++used_;
        return true;
    }
    void erase(const void* obj) {
        std::size_t i = home(obj);
        while (cells_[i]->obj != obj) i = (i + 1) & mask();
        // Backward shift: each later slot of the run moves into the hole
        // unless its home lies after the hole, so no search stops early.
        for (std::size_t j = (i + 1) & mask(); cells_[j]; j = (j + 1) & mask()) {
            std::size_t k = home(cells_[j]->obj);
            bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (stays) continue;
            cells_[i] = cells_[j];
            i = j;
        }
        cells_[i] = nullptr;
        --used_;
    }

private:
    std::size_t mask() const { return cells_.size() - 1; }
    std::size_t home(const void* obj) const {
        auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj));
        return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        std::vector<Slot*> old = std::move(cells_);
        std::size_t n = old.empty() ? 1024 : old.size() * 2;
        cells_.assign(n, nullptr);
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(n));
        used_ = 0;
        for (Slot* s : old)
            if (s) insert(s);
    }

    std::vector<Slot*> cells_;
    std::size_t used_ = 0;
    unsigned shift_ = 64;
};

// The registry's lock: held for a few steps at a time and never across a
// free, so a thread that finds it taken spins briefly and then yields.
class SpinLock {
public:
    void lock() {
        for (unsigned spins = 0; taken_.exchange(true, std::memory_order_acquire);) {
            while (taken_.load(std::memory_order_relaxed))
                if (++spins % 64 == 0) std::this_thread::yield();
        }
    }
    void unlock() { taken_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> taken_{false};
};

struct Registry {
    SpinLock mutex;
    Index index;
    Slot* freeSlots = nullptr;
    std::vector<std::unique_ptr<Slot[]>> pages;
};
constexpr std::size_t kPageSlots = 512;

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static destructor
    return *r;
}

Slot* takeSlot(Registry& r) {
    if (!r.freeSlots) {
        r.pages.push_back(std::make_unique<Slot[]>(kPageSlots));
        Slot* page = r.pages.back().get();
        for (std::size_t i = kPageSlots; i-- > 0;) {
            page[i].next = r.freeSlots;
            r.freeSlots = &page[i];
        }
    }
    Slot* s = r.freeSlots;
    r.freeSlots = s->next;
    s->next = nullptr;
    return s;
}

void unlinkSibling(Slot* s) {
    if (s->prev) s->prev->next = s->next;
    else if (s->parent) s->parent->firstChild = s->next;
    if (s->next) s->next->prev = s->prev;
    s->parent = s->prev = s->next = nullptr;
}

// Removes the object of s (the lock held): its children stay live with no
// parent, its slot moves to a new generation and goes to the free list.
// Returns the heap blocks it owned, out of every list, for the caller to
// free once the lock is released.
HeapNode* removeLocked(Registry& r, Slot* s) {
    unlinkSibling(s);
    while (Slot* c = s->firstChild) unlinkSibling(c);
    HeapNode* blocks = s->blocks;
    for (HeapNode* b = blocks; b; b = b->next) b->list = nullptr;
    s->blocks = nullptr;
    r.index.erase(s->obj);
    s->generation.fetch_add(1, std::memory_order_release);
    s->obj = nullptr;
    s->entry = Entry{};
    s->next = r.freeSlots;
    r.freeSlots = s;
    return blocks;
}

// Validation without the lock: each thread keeps the entries it found last
// with their slot and the slot's generation at the time.  A recent entry
// whose slot still has that generation names an object that has stayed
// live since; entries never change in place.
struct Recent {
    const void* obj = nullptr;
    Slot* slot = nullptr;
    std::uint64_t generation = 0;
    Entry entry{};
};
// Two ways in each of 32 sets chosen by address: a call's handles
// (environment, service, error, descriptors, ...) and the objects it makes
// rarely compete for a set, and a lookup looks at two entries only.
constexpr unsigned kSetBits = 5;
constexpr unsigned kSets = 1u << kSetBits;
struct RecentSet {
    std::array<std::array<Recent, 2>, kSets> sets{};
    std::array<ub1, kSets> older{};  // the way to replace next in each set
};
// The set lives on the heap and the thread keeps only its address: the
// client is loaded at run time, and a library loaded so gets the fast form
// of thread-local access only while its thread-local data is small.
thread_local RecentSet* t_recent = nullptr;
thread_local bool t_recentGone = false;  // the thread is ending: no new set

struct RecentOwner {
    std::unique_ptr<RecentSet> set;
    ~RecentOwner() {
        t_recent = nullptr;
        t_recentGone = true;
    }
};

// This thread's recent set, made on first use; null when it cannot be made
// (out of memory, or the thread is ending): lookups then go to the registry.
RecentSet* recentSet() {
    if (t_recent) return t_recent;
    if (t_recentGone) return nullptr;
    thread_local RecentOwner owner;  // frees the set when the thread ends
    try {
        owner.set = std::make_unique<RecentSet>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return t_recent = owner.set.get();
}

inline std::array<Recent, 2>& setOf(RecentSet& rs, const void* obj) {
    auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj));
    return rs.sets[(v * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits)];
}

// The entry of obj from this thread's recent set, or null when it is not
// there or its object has been removed since.
inline const Entry* recentEntry(const void* obj) {
    RecentSet* rs = t_recent;
    if (!rs) return nullptr;
    for (const Recent& k : setOf(*rs, obj))
        if (k.obj == obj)
            return k.slot->generation.load(std::memory_order_acquire) == k.generation ? &k.entry : nullptr;
    return nullptr;
}

// Enters the live slot s into this thread's recent set (the lock held).
void remember(const Slot* s) {
    RecentSet* rs = recentSet();
    if (!rs) return;
    auto& set = setOf(*rs, s->obj);
    // A stale entry of the object is replaced in place, so an object has
    // one entry at most.
    unsigned way = set[1].obj == s->obj ? 1 : set[0].obj == s->obj ? 0 : 2;
    ub1& older = rs->older[&set - rs->sets.data()];
    if (way == 2) way = older;
    older = static_cast<ub1>(way ^ 1);
    Recent& k = set[way];
    k.obj = s->obj;
    k.slot = const_cast<Slot*>(s);
    k.generation = s->generation.load(std::memory_order_relaxed);
    k.entry = s->entry;
}

// The registry's answer for obj, entered into this thread's recent set.
bool lookupSlow(const void* obj, Entry* out) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Slot* s = r.index.find(obj);
    if (!s) return false;
    if (out) *out = s->entry;
    remember(s);
    return true;
}

void releaseBlocks(HeapNode* blocks) {
    if (blocks) releaseHeapNodes(blocks);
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
    std::lock_guard lock(r.mutex);
    Slot* s = takeSlot(r);
    s->obj = obj;
    if (!r.index.insert(s)) {
        s->obj = nullptr;
        s->next = r.freeSlots;
        r.freeSlots = s;
        return false;
    }
    s->entry = Entry{kind, type, env, parent, free};
    if (Slot* p = parent ? r.index.find(parent) : nullptr) {
        s->parent = p;
        s->next = p->firstChild;
        if (s->next) s->next->prev = s;
        p->firstChild = s;
    }
    // The thread that makes an object is the one likely to use it next.
    remember(s);
    return true;
}

bool unregisterObject(const void* obj) {
    Registry& r = registry();
    HeapNode* blocks = nullptr;
    {
        std::lock_guard lock(r.mutex);
        Slot* s = obj ? r.index.find(obj) : nullptr;
        if (!s) return false;
        blocks = removeLocked(r, s);
    }
    releaseBlocks(blocks);
    return true;
}

bool lookup(const void* obj, Entry* out) {
    if (!obj) return false;
    if (const Entry* e = recentEntry(obj)) {
        if (out) *out = *e;
        return true;
    }
    return lookupSlow(obj, out);
}

bool isLive(const void* obj, Kind kind, ub4 type) {
    if (!obj) return false;
    if (const Entry* e = recentEntry(obj)) return e->kind == kind && e->type == type;
    Entry e;
    return lookupSlow(obj, &e) && e.kind == kind && e.type == type;
}

NUVEnv* envOf(const void* obj) {
    Entry e;
    return lookup(obj, &e) ? e.env : nullptr;
}

std::vector<void*> childrenOf(const void* parent) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Slot* s = parent ? r.index.find(parent) : nullptr;
    if (!s || !s->firstChild) return {};
    std::vector<void*> kids;
    for (Slot* c = s->firstChild; c; c = c->next) kids.push_back(const_cast<void*>(c->obj));
    return {kids.rbegin(), kids.rend()};
}

bool releaseTree(const void* obj) {
    if (!obj) return false;
    Registry& r = registry();
    Entry e;
    HeapNode* blocks = nullptr;
    // Children first, newest first; each child's own free may release (or
    // make) further objects, so the newest child is taken again until there
    // is none and obj goes under the same lock.
    for (bool first = true;; first = false) {
        const void* child = nullptr;
        {
            std::lock_guard lock(r.mutex);
            Slot* s = r.index.find(obj);
            if (!s) return !first;  // not live, or released meanwhile
            if (!s->firstChild) {
                e = s->entry;
                blocks = removeLocked(r, s);
                break;
            }
            child = s->firstChild->obj;
        }
        if (!releaseTree(child)) unregisterObject(child);
    }
    releaseBlocks(blocks);
    if (e.free) e.free(const_cast<void*>(obj));
    return true;
}

bool listHeapNode(const void* owner, HeapNode* node) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Slot* s = owner ? r.index.find(owner) : nullptr;
    if (!s) return false;
    node->prev = nullptr;
    node->next = s->blocks;
    if (node->next) node->next->prev = node;
    s->blocks = node;
    node->list = s;
    return true;
}

bool unlistHeapNode(HeapNode* node) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto* s = static_cast<Slot*>(node->list);
    if (!s) return false;
    if (node->prev) node->prev->next = node->next;
    else s->blocks = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    node->list = nullptr;
    return true;
}

std::size_t liveCount(Kind kind, ub4 type) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::size_t n = 0;
    for (const auto& page : r.pages)
        for (std::size_t i = 0; i < kPageSlots; ++i) {
            const Slot& s = page[i];
            n += s.obj && s.entry.kind == kind && (type == 0 || s.entry.type == type);
        }
    return n;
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
