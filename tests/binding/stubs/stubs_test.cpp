// stubs_test.cpp - the library's stubs over the process's own loader.
//
// The process loader loads once per process, so each test that uses it runs
// in a child process of its own (runIsolated, or a death test); the parent
// never loads the client.
#include "binding/padded_stubs.h"
#include "binding/stub_support.h"
#include "binding/binding_fixture.h"

#include <gmock/gmock.h>
#include <nuv/nuv.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace kvtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the library's stubs by replacing single platform services in pf::services() and
// watching what the stubs return, which addresses they cache and what they report. A stub's first
// call loads the client and looks up its address; a non-null cache entry, read through cacheOf(),
// shows that the lookup was kept. Services replaced inside a child process vanish with it, while
// those set by usePartialClient() before the fork are inherited. Where a call is expected to end
// the process, the child dies and the parent then reads the reported events, so a test needs both
// sides: the exit code and the event.
std::string outDir() {
    const char* d = std::getenv("KESVESK_TEST_OUT");
    return d ? d : ".";
}

// Runs `body` in a child process; its test failures fail the test.
template <typename F>
void runIsolated(F body) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        // _Exit skips exit handlers and static destructors, so the child cannot go on to run the
        // parent's remaining tests. It may also skip flushing stdio, hence the flush just before
        // it. HasFailure turns the child's failed checks into exit code 1, the one thing the
        // parent can see of them.
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit status means something only after a normal exit; a child killed by a signal is
    // reported here with the signal's number.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (see its output above)";
}

// The address cache of a stub, by name.
std::atomic<void*>& cacheOf(const char* name) {
    size_t count = 0;
    const kvb::StubInfo* table = kvb::stubTable(count);
    // A linear search is enough for a test. The returned reference is to the live cache entry, so
    // a later load() sees what a stub has stored since.
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return *table[i].cache;
    // An unknown name still needs something to refer to: a static null entry, which outlives the
    // call. The recorded failure does not stop the test, so the caller goes on with a null
    // address.
    static std::atomic<void*> none{nullptr};
    ADD_FAILURE() << "no stub " << name;
    return none;
}

// Calls a stub with every argument zero.
template <typename R, typename... A>
R callWithZeros(R (*stub)(A...)) {
    // The parameter types are deduced from the stub's signature and value-initialised, so pointers
    // become null and integers 0. One template thus serves every signature in the entry list.
    return stub(A{}...);
}

// Adds to BindingTest a way to run the stubs against the small test client instead of an installed
// one. Each test that calls usePartialClient() must do so before it forks or starts a death test.
class StubTest : public BindingTest {
protected:
    // Makes the loader find the small test client as the data library: the
    // library's own module is the executable, said to lie in a folder that
    // holds libkesnuv21.so, a link to the test client.
    void usePartialClient() {
        // The folder has to exist before the link can be made in it.
        fs::create_directories(dir_ / "bin");
        fs::create_symlink(fs::path(outDir()) / "libkvpartialclient.so",
                           dir_ / "bin" / "libkesnuv21.so");
        // Only the path text is set; no file of this name is created here. The same text is
        // expected later in the mismatch message.
        ownPath() = (dir_ / "bin" / "libkesvesk21.so").string();
        pf::Services& s = pf::services();
        s.GetModuleHandleA = [](pf::LPCSTR name) {
            // Null is a valid argument meaning the executable itself, so it is tested before the
            // string comparison and passed on to the real service.
            if (name && ::strcasecmp(name, "kesvesk21.dll") == 0)
                return pf::systemServices().GetModuleHandleA(nullptr);
            return pf::systemServices().GetModuleHandleA(name);
        };
        s.GetModuleFileNameA = [](pf::HMODULE m, pf::LPSTR buf, pf::DWORD size) {
            if (m == pf::systemServices().GetModuleHandleA(nullptr)) {
                std::snprintf(buf, size, "%s", ownPath().c_str());
                return static_cast<pf::DWORD>(ownPath().size());
            }
            return pf::systemServices().GetModuleFileNameA(m, buf, size);
        };
    }
    static std::string& ownPath() {
        // Allocated once and not destroyed, so the replaced service can still read the path while
        // the process is running its static destructors.
        static auto* p = new std::string;
        return *p;
    }
};

// ---- failure values ----------------------------------------------------------------

TEST_F(StubTest, EveryStubGivesItsFailureValueUntilTheClientCanBeLoaded) {
    runIsolated([] {
        pf::Services& s = pf::services();
        // Only kernel32.dll still reaches the real service; a load under another name fails.
        s.LoadLibraryA = [](pf::LPCSTR name) -> pf::HMODULE {
            if (::strcasecmp(name, "kernel32.dll") == 0)
                return pf::systemServices().LoadLibraryA(name);
            // A failing load also sets the last error, as the real service would.
            pf::SetLastError(pf::ERROR_MOD_NOT_FOUND);
            return nullptr;
        };
        std::map<kvb::Failure, int> byFailure;
        std::map<int, int> byComponent;
        std::set<std::string> names;
        // The second round shows that a failed load changes nothing for the next call: the same
        // stubs must give the same values again. The tallies are filled in the first round only,
        // otherwise each count would double.
        for (int round = 0; round < 2; ++round) {
            int mismatches = 0;
// The return type is used both to hold the result and to pick the matching failure value, so a
// 16-bit stub is compared at its own width. The braces keep got and want local to one expansion,
// which lets the list repeat the block.
#define NUV_CHECK_STUB(stub, name, component, failure, ret)                              \
    {                                                                                    \
        ret got = callWithZeros(&stub);                                                  \
        ret want = kvb::failureValue<ret>(kvb::Failure::failure);                        \
        if (got != want) {                                                               \
            ++mismatches;                                                                \
            ADD_FAILURE() << #name << " gave " << (long long)(intptr_t)got;              \
        }                                                                                \
        if (round == 0) {                                                                \
            ++byFailure[kvb::Failure::failure];                                          \
            ++byComponent[component];                                                    \
            names.insert(#name);                                                         \
        }                                                                                \
    }
// Including the entry list expands this once per entry, so a newly listed stub is checked without
// a change here, though the totals below must then be adjusted.
#define NUV_ENTRY(name, component, failure, ret, params, args, record) \
    NUV_CHECK_STUB(name, name, component, failure, ret)
// Padded entries are called through namespace kvb, but are counted under their plain name.
#define NUV_ENTRY_PAD(name, component, failure, ret, params, args, record, ep, ea) \
    NUV_CHECK_STUB(kvb::name, name, component, failure, ret)
#include <nuv/nuv_entry_points.h>
#undef NUV_ENTRY
#undef NUV_ENTRY_PAD
#undef NUV_CHECK_STUB
            EXPECT_EQ(mismatches, 0);
        }
        // The totals must agree with one another: 207 + 23 + 42 + 4 by failure value and 158 + 49
        // + 59 + 9 + 1 by component both make 276. The set of names would come out smaller if a
        // name were listed twice.
        EXPECT_EQ(names.size(), 276u);
        EXPECT_EQ(byFailure[kvb::Failure::NEG1], 207);
        EXPECT_EQ(byFailure[kvb::Failure::ZERO], 23);
        EXPECT_EQ(byFailure[kvb::Failure::UNREAD], 42);
        EXPECT_EQ(byFailure[kvb::Failure::FFFF], 4);
        EXPECT_EQ(byComponent, (std::map<int, int>{{1, 158}, {3, 49}, {6, 59}, {7, 9}, {8, 1}}));
        // The 16-bit ones give 0xFFFF, not 0.
        EXPECT_EQ(lxhname2id(0, nullptr, nullptr), 0xFFFF);
        EXPECT_EQ(NUVPGetRidCharLen(), 0xFFFF);

        // No address was resolved while the client was away.
        size_t count = 0;
        const kvb::StubInfo* table = kvb::stubTable(count);
        // The table used at run time must have as many rows as the entry list expanded above.
        ASSERT_EQ(count, 276u);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(table[i].cache->load(), nullptr) << table[i].name;

        // The client comes back: the next call loads it and forwards.
        pf::services() = pf::systemServices();
        NUVEnv* env = nullptr;
        ASSERT_EQ(NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_NE(env, nullptr);
        EXPECT_NE(cacheOf("NUVEnvCreate").load(), nullptr);
        NUVError* err = nullptr;
        EXPECT_EQ(NUVHandleAlloc(env, reinterpret_cast<void**>(&err), 2, 0, nullptr), 0);
        // The error handle goes first, since it was allocated from the environment freed next.
        EXPECT_EQ(NUVHandleFree(err, 2), 0);
        EXPECT_EQ(NUVHandleFree(env, 1), 0);
        EXPECT_TRUE(kvb::processLoader().loaded());
    });
}

// ---- forwarding ---------------------------------------------------------------------

struct FreeTemporaryCall {
    // All four words are kept as pointers, the last widened from ub4, so that one array holds them
    // and a zero compares equal to nullptr.
    void* args[4];
    int calls;
};
// Global because the recorder is a plain C function with no context argument. The child works on
// its own copy, so the count starts at 0.
FreeTemporaryCall g_freeTemporary;

// Stands in for the client's entry point and takes four arguments, while callers of the stub give
// three. The result 42 shows that the stub returns what its target returned.
extern "C" sword recordFreeTemporary(NUVSvcCtx* svc, NUVError* err, NUVLobLocator* loc,
                                     ub4 reserved) {
    g_freeTemporary.args[0] = svc;
    g_freeTemporary.args[1] = err;
    g_freeTemporary.args[2] = loc;
    g_freeTemporary.args[3] = reinterpret_cast<void*>(static_cast<uintptr_t>(reserved));
    ++g_freeTemporary.calls;
    return 42;
}

TEST_F(StubTest, FreeTemporaryPassesAFourthWordZero) {
    runIsolated([] {
        // Loading comes first, with the real lookup in place; the replacement below then catches
        // the stub's own lookup.
        ASSERT_EQ(kvb::loadClientLibraries(), 1);
        pf::services().GetProcAddress = [](pf::HMODULE m, pf::LPCSTR name) {
            if (std::strcmp(name, "NUVLobFreeTemporary") == 0)
                return reinterpret_cast<pf::FARPROC>(&recordFreeTemporary);
            return pf::systemServices().GetProcAddress(m, name);
        };
        // Made-up addresses are enough because the recorder stores them without following them.
        auto* svc = reinterpret_cast<NUVSvcCtx*>(0x1111);
        auto* err = reinterpret_cast<NUVError*>(0x2222);
        auto* loc = reinterpret_cast<NUVLobLocator*>(0x3333);
        EXPECT_EQ(kvb::NUVLobFreeTemporary(svc, err, loc), 42);
        // The second call must reach the same target as the first, by then through the address
        // already bound.
        EXPECT_EQ(kvb::NUVLobFreeTemporary(svc, err, loc), 42);
        EXPECT_EQ(g_freeTemporary.calls, 2);
        EXPECT_EQ(g_freeTemporary.args[0], svc);
        EXPECT_EQ(g_freeTemporary.args[1], err);
        EXPECT_EQ(g_freeTemporary.args[2], loc);
        EXPECT_EQ(g_freeTemporary.args[3], nullptr);
    });
}

TEST_F(StubTest, ConcurrentFirstCallsLoadOnceAndBindTheSameAddress) {
    runIsolated([] {
        // Static, so that the lambda can count without capturing anything.
        static std::atomic<int> dataLoads{0};
        pf::services().LoadLibraryA = [](pf::LPCSTR name) {
            if (std::strstr(name, "kesnuv21")) dataLoads.fetch_add(1);
            // Widen the window in which the other threads arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return pf::systemServices().LoadLibraryA(name);
        };
        // Threads spin on this flag until all eight have been started, so their first calls fall
        // close together.
        std::atomic<bool> go{false};
        // Each thread writes its own element and the vector is not resized meanwhile, so no lock
        // is needed. The values are read after the joins.
        std::vector<int> majors(8, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                int minor = 0, update = 0, patch = 0, port = 0;
                NUVClientVersion(&majors[i], &minor, &update, &patch, &port);
            });
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(dataLoads.load(), 1);
        EXPECT_EQ(majors, std::vector<int>(8, majors[0]));
        EXPECT_NE(cacheOf("NUVClientVersion").load(), nullptr);
        // The cached address must equal the one a direct lookup in the module of component 1
        // gives.
        EXPECT_EQ(cacheOf("NUVClientVersion").load(),
                  reinterpret_cast<void*>(pf::GetProcAddress(kvb::componentModule(1),
                                                             "NUVClientVersion")));
    });
}

// ---- the small test client ---------------------------------------------------------------

TEST_F(StubTest, PartialClientServesWhatItCarries) {
    usePartialClient();
    runIsolated([this] {
        int major = 0, minor = 0, update = 0, patch = 0, port = 0;
        EXPECT_EQ(NUVClientVersion(&major, &minor, &update, &patch, &port), 0);
        EXPECT_EQ(major, 99);
        EXPECT_EQ(port, 4);
        const ub1 digits[1] = {5};
        EXPECT_EQ(lnxsgn(digits, 10), 15);  // a core routine, entered by a tail call
        // Every component is the data library.
        for (int place : {1, 3, 6, 7, 8}) EXPECT_EQ(kvb::componentModule(place), kvb::componentModule(1));
        EXPECT_EQ(kvb::processLoader().dataLibraryLoadHandle(), kvb::componentModule(1));
        // The static header comes from the client; the dynamic one stays.
        EXPECT_STREQ(kvb::staticXaSwitch.name, "Partial_XA");
        EXPECT_EQ(kvb::staticXaSwitch.version, 7);
        // Name and version are taken over from the client, but the open entry remains the xakopen
        // linked into this program.
        EXPECT_EQ(kvb::staticXaSwitch.xa_open_entry, &xakopen);
        EXPECT_STREQ(kvb::dynamicXaSwitch.name, "Kestiv_XA");
        EXPECT_EQ(kvb::dynamicXaSwitch.flags, 1);
        // Nothing reported: a missing entry point counts only when called.
        EXPECT_THAT(events(), IsEmpty());
    });
}

class MissingEntryPointTest : public StubTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingEntryPointTest, FirstCallReportsAndEndsTheProcess) {
    const std::string name = GetParam();
    usePartialClient();
    // The exit codes tell the outcomes apart: 1 is the reporter ending the process, 3 means the
    // entry point that does exist failed or something was already reported, and 4 means the
    // missing one returned to its caller.
    EXPECT_EXIT(
        {
            int v[5];
            if (NUVClientVersion(&v[0], &v[1], &v[2], &v[3], &v[4]) != 0 || !events().empty())
                std::_Exit(3);
            if (name == "NUVHandleFree") NUVHandleFree(nullptr, 0);
            else lnxcmp(nullptr, 0, nullptr, 0);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    std::string client = (dir_ / "bin" / "libkesnuv21.so").string();
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].source, "Kestiv.NUV.DLL");
    EXPECT_EQ(ev[0].type, pf::EVENTLOG_ERROR_TYPE);
    // A missing entry point is reported under an id ending in 1, a component that cannot be loaded
    // under one ending in 2.
    EXPECT_EQ(ev[0].eventId, 0xC0020001u);
    EXPECT_THAT(ev[0].strings,
                ElementsAre("A mismatch between " + ownPath() + " and " + client +
                            " has been found. Function " + name + " cannot be loaded from " +
                            client +
                            ".\nOS Error message: The entry point could not be found in the "
                            "module.\nThis application cannot run against the currently "
                            "installed Kestiv software. You may need to upgrade your Kestiv "
                            "software to a newer version."));
    EXPECT_FALSE(sourceKeyExists());
}

// The report of a component ends the process from inside the loader, which
// holds its lock; the detach routine then takes the lock again on the same
// thread.
TEST_F(StubTest, MissingComponentEndsTheProcessFromInsideTheLoader) {
    EXPECT_EXIT(
        {
            pf::Services& s = pf::services();
            s.GetModuleHandleA = [](pf::LPCSTR name) {
                if (name && ::strcasecmp(name, "kesvesk21.dll") == 0)
                    return pf::systemServices().GetModuleHandleA(nullptr);
                return pf::systemServices().GetModuleHandleA(name);
            };
            s.LoadLibraryA = [](pf::LPCSTR name) -> pf::HMODULE {
                // Both the data library and kesgen21.dll are refused. The error set here is what
                // appears as "Access is denied." in the event.
                if (std::strstr(name, "kesnuv") || ::strcasecmp(name, "kesgen21.dll") == 0) {
                    pf::SetLastError(pf::ERROR_ACCESS_DENIED);
                    return nullptr;
                }
                return pf::systemServices().LoadLibraryA(name);
            };
            NUVEnv* env = nullptr;
            NUVEnvCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    // Reaching this point with exit code 1 shows that taking the lock a second time did not block
    // the child.
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].eventId, 0xC0020002u);
    EXPECT_THAT(ev[0].strings,
                ElementsAre("kesgen21.dll cannot be loaded.\nOS Error message: Access is denied."));
}

// A C-interface stub (report inline) and a core-routine stub (shared reporter).
INSTANTIATE_TEST_SUITE_P(Families, MissingEntryPointTest,
                         ::testing::Values("NUVHandleFree", "lnxcmp"));

}  // namespace
}  // namespace kvtest
