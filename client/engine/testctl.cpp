// testctl.cpp - the call journal, fault injection and the ledger of the
// test-control API.
#include "engine/testctl.h"

#include "engine/errors.h"
#include "engine/handles.h"
#include "engine/heap.h"

#include <nuv/nuvtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace nuv::test {

// Keeps the journalled calls, the armed faults and the heap-fault counters in one shared state
// behind a single mutex, with an atomic flag outside it that lets idle callers skip the lock. The
// shims and the heap test that flag first, then call in to record a call or take a fault, where
// the state is checked again under the mutex. The extern C functions steer and read the same
// state; those that switch the journal or change the faults recompute the flag before unlocking.
// The rest write records on handles or report live counts.
std::atomic<bool> g_active{false};

namespace {

struct Call {
    std::string name;
    std::vector<ub8> args;
};

// One armed failure, used once; skip is the number of matching calls still to let through.
struct Fault {
    std::string name;
    unsigned skip;
    sword status;
    sb4 code;
};

struct State {
    std::mutex mutex;
    bool journalOn = false;
    std::deque<Call> journal;
    std::vector<Fault> faults;
    unsigned heapSkip = 0;
    unsigned heapFail = 0;
};

// Created on first use and never deleted, so a call made while the process exits still finds a
// live mutex and journal.
State& state() {
    static State* s = new State;
    return *s;
}

// The caller must hold the mutex. Relaxed order is enough because the flag only steers callers to
// functions that read the real state under the lock.
void refreshActive(State& s) {
    g_active.store(s.journalOn || !s.faults.empty() || s.heapFail > 0,
                   std::memory_order_relaxed);
}

constexpr std::size_t kJournalLimit = 1'000'000;

}  // namespace

void journalRecord(const char* name, std::initializer_list<ub8> args) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // An armed fault alone also raises the active flag, so calls arrive here with the journal off.
    if (!s.journalOn) return;
    // At the limit the oldest call is dropped, which moves the index of each remaining call down
    // by one.
    if (s.journal.size() >= kJournalLimit) s.journal.pop_front();
    s.journal.push_back(Call{name, std::vector<ub8>(args)});
}

// Only the first fault armed for the name is looked at, so faults of one name fire in the order
// they were armed. With skip 2, two calls return false and the third takes the fault.
bool takeFaultStatus(const char* name, const void* recordHandle, sword* status) {
    State& s = state();
    Fault hit;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.faults.begin();
        for (; it != s.faults.end(); ++it)
            if (it->name == name) break;
        if (it == s.faults.end()) return false;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        // Copied and erased under the lock, so two threads cannot take the same fault, and it is
        // spent even when the next step throws. The record is then written without holding the
        // mutex.
        hit = *it;
        s.faults.erase(it);
        refreshActive(s);
    }
    // The call meets an exhausted free store inside the client.
    if (hit.status == NUVTEST_BAD_ALLOC) throw std::bad_alloc();
    // Calls without an error handle report on the environment of the
    // handle they were given (allocations report on their parent's).
    if (recordHandle && !recordsOf(recordHandle)) recordHandle = envOf(recordHandle);
    // An invalid-handle status leaves no record, and the need-data and no-data statuses leave one
    // only when a code was given.
    if (hit.status < 0 && hit.status != NUV_INVALID_HANDLE && recordHandle)
        setError(recordHandle, hit.code, "injected failure of " + hit.name);
    else if (hit.status == NUV_SUCCESS_WITH_INFO && recordHandle)
        setInfo(recordHandle, hit.code, "injected warning of " + hit.name);
    else if ((hit.status == NUV_NEED_DATA || hit.status == NUV_NO_DATA) && recordHandle && hit.code)
        setInfo(recordHandle, hit.code, "injected status of " + hit.name, hit.status);
    *status = hit.status;
    return true;
}

// The skip count runs down before the fail count: skip 1 with count 2 lets one allocation pass,
// fails the next two, then lets the flag drop if nothing else holds it up.
bool takeHeapFault() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.heapFail == 0) return false;
    if (s.heapSkip > 0) {
        --s.heapSkip;
        return false;
    }
    --s.heapFail;
    refreshActive(s);
    return true;
}

}  // namespace nuv::test

using nuv::test::state;

extern "C" {

void nuvtest_journal_enable(int on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.journalOn = on != 0;
    nuv::test::refreshActive(s);
}

void nuvtest_journal_clear(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.journal.clear();
}

size_t nuvtest_journal_count(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.journal.size();
}

// The pointers handed out belong to the journal and last until the entry is cleared or pushed out
// at the limit. Returns 0 for an index past the end and leaves the outputs untouched.
int nuvtest_journal_entry(size_t i, const char** name, size_t* nargs, const ub8** args) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (i >= s.journal.size()) return 0;
    const auto& c = s.journal[i];
    if (name) *name = c.name.c_str();
    if (nargs) *nargs = c.args.size();
    if (args) *args = c.args.data();
    return 1;
}

// Passing the last result plus one as from continues the search; -1 means no further match.
long nuvtest_journal_find(const char* name, size_t from) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (size_t i = from; i < s.journal.size(); ++i)
        if (s.journal[i].name == name) return static_cast<long>(i);
    return -1;
}

size_t nuvtest_journal_calls(const char* name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    size_t n = 0;
    for (const auto& c : s.journal) n += c.name == name;
    return n;
}

void nuvtest_fault_next(const char* name, sword status, sb4 code) {
    nuvtest_fault_after(name, 0, status, code);
}

void nuvtest_fault_after(const char* name, unsigned skip, sword status, sb4 code) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.faults.push_back({name, skip, status, code});
    nuv::test::refreshActive(s);
}

// Replaces any earlier heap fault instead of adding to it; a count of 0 disarms it.
void nuvtest_fault_heap(unsigned skip, unsigned count) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.heapSkip = skip;
    s.heapFail = count;
    nuv::test::refreshActive(s);
}

// Disarms call and heap faults but leaves the journal and its switch alone.
void nuvtest_fault_clear(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.faults.clear();
    s.heapSkip = s.heapFail = 0;
    nuv::test::refreshActive(s);
}

sword nuvtest_set_record(void* h, sb4 code, const char* text, int recoverable) {
    if (!nuv::recordsOf(h)) return NUV_INVALID_HANDLE;
    std::string t = text ? std::string(text) : std::string();
    if (recoverable) nuv::setRecoverableError(h, code, t);
    else nuv::setError(h, code, t);
    return NUV_SUCCESS;
}

// Replaces the rows already held, so a count of 0 just empties them. Each row pairs an offset with
// a code whose text comes from the catalog.
sword nuvtest_set_batch_rows(void* err, ub4 count, const sb4* codes, const ub4* offsets) {
    if (!nuv::isLive(err, nuv::Kind::Handle, NUV_HTYPE_ERROR) || (count && (!codes || !offsets)))
        return NUV_INVALID_HANDLE;
    nuv::RecordSet* rs = nuv::recordsOf(err);
    rs->batchRows.clear();
    for (ub4 i = 0; i < count; ++i)
        rs->batchRows.push_back({offsets[i], nuv::ErrorRecord{codes[i], nuv::catalogText(codes[i]), 0}});
    return NUV_SUCCESS;
}

size_t nuvtest_live_handles(ub4 type) { return nuv::liveCount(nuv::Kind::Handle, type); }
size_t nuvtest_live_descriptors(ub4 type) { return nuv::liveCount(nuv::Kind::Descriptor, type); }
size_t nuvtest_live_objects(void) { return nuv::liveCount(nuv::Kind::Object, 0); }
size_t nuvtest_live_heap_blocks(void) { return nuv::heapLiveBlocks(); }

// Returns the full text length without the terminator, even when the copy was cut, so a first call
// with a null buffer tells how much room is needed. A 25-byte report in a 10-byte buffer gives 9
// bytes and a zero, and returns 25.
size_t nuvtest_ledger_report(char* buf, size_t size) {
    std::string text;
    for (ub4 t = 1; t < 128; ++t) {
        if (size_t n = nuv::liveCount(nuv::Kind::Handle, t))
            text += "handle type " + std::to_string(t) + ": " + std::to_string(n) + "\n";
        if (size_t n = nuv::liveCount(nuv::Kind::Descriptor, t))
            text += "descriptor type " + std::to_string(t) + ": " + std::to_string(n) + "\n";
    }
    if (size_t n = nuv::liveCount(nuv::Kind::Object, 0))
        text += "objects: " + std::to_string(n) + "\n";
    if (size_t n = nuv::heapLiveBlocks()) text += "heap blocks: " + std::to_string(n) + "\n";
    if (buf && size) {
        size_t n = std::min(text.size(), size - 1);
        std::memcpy(buf, text.data(), n);
        buf[n] = 0;
    }
    return text.size();
}

}  // extern "C"
