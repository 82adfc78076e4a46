// loader_test.cpp - the client loader over a made-up set of modules.
#include "binding/binding_fixture.h"

#include <nuv/nuv.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace kvtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LoaderTest : public BindingTest {};

// ---- the data library ----------------------------------------------------------

TEST_F(LoaderTest, DataLibraryBesideTheLibraryServesEveryComponent) {
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv21.dll");
    {
        TestLoader t;
        ASSERT_EQ(t.loader.load(), 1);
        EXPECT_THAT(fake.loadCalls, ElementsAre("/opt/app/bin\\kesnuv21.dll"));
        EXPECT_THAT(fake.dllDirectorySets, ElementsAre("/opt/app/bin"));
        for (int place = 1; place <= 14; ++place)
            EXPECT_EQ(t.loader.componentModule(place), FakeSystem::handleOf(&data)) << place;
        EXPECT_EQ(t.loader.dataLibraryLoadHandle(), FakeSystem::handleOf(&data));
        // Loaded: a further call answers at once.
        EXPECT_EQ(t.loader.load(), 1);
        EXPECT_EQ(data.loads, 1);
        EXPECT_EQ(data.frees, 0);
    }
    // Detach gives back the one reference the loader took.
    EXPECT_EQ(data.frees, 1);
}

TEST_F(LoaderTest, DataLibraryAlreadyLoadedIsNeitherLoadedNorReleased) {
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv21.dll", /*loaded=*/true);
    {
        TestLoader t;
        ASSERT_EQ(t.loader.load(), 1);
        EXPECT_THAT(fake.loadCalls, IsEmpty());
        EXPECT_EQ(t.loader.componentModule(1), FakeSystem::handleOf(&data));
        EXPECT_EQ(t.loader.dataLibraryLoadHandle(), nullptr);
    }
    EXPECT_EQ(data.frees, 0);
}

TEST_F(LoaderTest, SecondDataLibraryNameIsTriedWhenTheFirstIsAbsent) {
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv.dll");
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_THAT(fake.loadCalls,
                ElementsAre("/opt/app/bin\\kesnuv21.dll", "/opt/app/bin\\kesnuv.dll"));
    EXPECT_EQ(t.loader.componentModule(8), FakeSystem::handleOf(&data));
    // The DLL directory was set for the first name and found set for the second.
    EXPECT_THAT(fake.dllDirectorySets, ElementsAre("/opt/app/bin"));
}

TEST_F(LoaderTest, DataLibraryNotFoundAgainByNameFallsBackToComponents) {
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv21.dll");
    data.hiddenByFileName = true;
    addComponents(fake);
    {
        TestLoader t;
        ASSERT_EQ(t.loader.load(), 1);
        // No second data-library name: straight to the components.
        ASSERT_EQ(fake.loadCalls.size(), 15u);
        EXPECT_EQ(fake.loadCalls[1], "kescli21.dll");
        EXPECT_EQ(t.loader.componentModule(1), FakeSystem::handleOf(fake.find("kescli21.dll")));
        EXPECT_EQ(t.loader.componentModule(6), FakeSystem::handleOf(fake.find("kescore21.dll")));
        // The data library keeps the reference taken by its load.
        EXPECT_EQ(t.loader.dataLibraryLoadHandle(), FakeSystem::handleOf(&data));
        EXPECT_EQ(data.frees, 0);
    }
    EXPECT_EQ(data.frees, 1);
}

TEST_F(LoaderTest, EmptyDataLibraryListGoesStraightToTheComponents) {
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    addComponents(fake);
    TestLoader t(kNoDataNames);
    ASSERT_EQ(t.loader.load(), 1);
    ASSERT_EQ(fake.loadCalls.size(), 14u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(fake.loadCalls[i], kComponents[i]);
    EXPECT_THAT(fake.dllDirectorySets, IsEmpty());
    const int places[] = {1, 3, 6, 7, 8};
    for (int place : places)
        EXPECT_EQ(t.loader.componentModule(place),
                  FakeSystem::handleOf(fake.find(kComponents[place - 1])));
}

// ---- the own folder --------------------------------------------------------------

struct FolderCase {
    const char* ownPath;
    int result;  // what GetModuleFileNameA returns; -1: the path's length
    const char* dllDirectory;  // nullptr: left alone
    const char* fullName;
};

class OwnFolderTest : public LoaderTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(OwnFolderTest, FolderIsCutAtTheLaterSeparator) {
    const FolderCase& c = GetParam();
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    fake.setOwnPath(c.ownPath, c.result);
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    ASSERT_FALSE(fake.loadCalls.empty());
    EXPECT_EQ(fake.loadCalls[0], c.fullName);
    if (c.dllDirectory) {
        EXPECT_THAT(fake.dllDirectorySets, ElementsAre(c.dllDirectory));
    } else {
        EXPECT_THAT(fake.dllDirectorySets, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OwnFolderTest,
    ::testing::Values(
        FolderCase{"/opt/app/bin/libkesvesk21.so", -1, "/opt/app/bin", "/opt/app/bin\\kesnuv21.dll"},
        FolderCase{"C:\\app\\bin\\kesvesk21.dll", -1, "C:\\app\\bin", "C:\\app\\bin\\kesnuv21.dll"},
        // Both kinds: the one nearer the end bounds the folder.
        FolderCase{"C:\\app/bin\\x\\own.dll", -1, "C:\\app/bin\\x", "C:\\app/bin\\x\\kesnuv21.dll"},
        FolderCase{"/opt\\app/bin/own.so", -1, "/opt\\app/bin", "/opt\\app/bin\\kesnuv21.dll"},
        // No separator, nothing read, or a path that filled the buffer.
        FolderCase{"libkesvesk21.so", -1, nullptr, "kesnuv21.dll"},
        FolderCase{"", 0, nullptr, "kesnuv21.dll"},
        FolderCase{"/a/very/long/path", 259, nullptr, "kesnuv21.dll"}));

TEST_F(LoaderTest, ExecutableStandsInWhenTheLibraryIsNotFoundByName) {
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    fake.ownModuleFound = false;
    fake.setOwnPath("/usr/local/bin/app");
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_EQ(fake.loadCalls[0], "/usr/local/bin\\kesnuv21.dll");
}

TEST_F(LoaderTest, DllDirectorySetByTheHostStaysAndNoEventIsReported) {
    ::setenv("TEST_RUN", (dir_ / "trace.txt").c_str(), 1);
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    fake.dllDirectory = "/host/dir";
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_THAT(fake.dllDirectorySets, IsEmpty());
    EXPECT_EQ(fake.dllDirectory, "/host/dir");
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(LoaderTest, MissingGetDllDirectoryLeavesTheDirectoryAndTheLoadGoesOn) {
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    fake.hideGetDllDirectory = true;
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_THAT(fake.dllDirectorySets, IsEmpty());
}

// ---- retries on a file in use ------------------------------------------------------

struct RetryCase {
    int sharingFailures;    // loads of component 1 that fail with 32
    pf::DWORD thenError;    // 0: the next attempt succeeds
    int result;
    size_t attempts;
    size_t waits;
};

class RetryTest : public LoaderTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, SixAttemptsAndFiveWaitsAtMost) {
    const RetryCase& c = GetParam();
    FakeSystem fake;
    addComponents(fake);
    TestLoader t(kNoDataNames);
    if (c.thenError == 0) {
        fake.failLoads("kescli21.dll", pf::ERROR_SHARING_VIOLATION, c.sharingFailures);
    } else {
        // n sharing violations, then another error.
        static int left;
        static pf::DWORD other;
        static pf::HMODULE (*inner)(pf::LPCSTR);
        left = c.sharingFailures;
        other = c.thenError;
        inner = pf::services().LoadLibraryA;
        pf::services().LoadLibraryA = [](pf::LPCSTR n) -> pf::HMODULE {
            if (std::string(n) != "kescli21.dll") return inner(n);
            FakeSystem::current()->loadCalls.push_back(n);
            pf::SetLastError(left-- > 0 ? pf::ERROR_SHARING_VIOLATION : other);
            return nullptr;
        };
    }
    EXPECT_EQ(t.loader.load(), c.result);
    size_t attempts = std::count(fake.loadCalls.begin(), fake.loadCalls.end(), "kescli21.dll");
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(fake.sleeps, std::vector<pf::DWORD>(c.waits, 1000));
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, RetryTest,
    ::testing::Values(RetryCase{0, 0, 1, 1, 0}, RetryCase{1, 0, 1, 2, 0},
                      RetryCase{2, 0, 1, 3, 1}, RetryCase{5, 0, 1, 6, 4},
                      RetryCase{6, 0, 0, 6, 5}, RetryCase{100, 0, 0, 6, 5},
                      // Another error ends the retries at once.
                      RetryCase{1, pf::ERROR_MOD_NOT_FOUND, 0, 2, 0},
                      RetryCase{3, pf::ERROR_ACCESS_DENIED, 0, 4, 2}));

TEST_F(LoaderTest, DataLibraryInUseIsRetriedToo) {
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    fake.failLoads("/opt/app/bin\\kesnuv21.dll", pf::ERROR_SHARING_VIOLATION, 3);
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_EQ(fake.loadCalls.size(), 4u);
    EXPECT_EQ(fake.sleeps.size(), 2u);
}

// ---- a failed load and the next attempt --------------------------------------------

TEST_F(LoaderTest, MissingClientLibraryFailsQuietlyAndTheNextCallLoads) {
    FakeSystem fake;
    addComponents(fake);
    fake.failLoads("kescli21.dll", pf::ERROR_MOD_NOT_FOUND, 2);
    fake.add("kesnuv21.dll");
    fake.failLoads("/opt/app/bin\\kesnuv21.dll", pf::ERROR_MOD_NOT_FOUND);
    fake.failLoads("/opt/app/bin\\kesnuv.dll", pf::ERROR_MOD_NOT_FOUND);
    TestLoader t;
    EXPECT_EQ(t.loader.load(), 0);
    EXPECT_FALSE(t.loader.loaded());
    EXPECT_EQ(t.loader.load(), 0);
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(t.loader.load(), 1);
    EXPECT_TRUE(t.loader.loaded());
    EXPECT_EQ(fake.find("kescli21.dll")->loads, 1);
}

TEST_F(LoaderTest, ComponentsLoadedByAFailedAttemptAreFoundByName) {
    FakeSystem fake;
    addComponents(fake);
    fake.find("kesnet21.dll")->loaded = true;  // loaded by the host
    // Component 5 fails once; the report cannot find the library's own file
    // and returns, so the attempt fails instead of ending the process.
    fake.failLoads("kessec21.dll", pf::ERROR_MOD_NOT_FOUND, 1);
    fake.ownModuleFound = false;
    TestLoader t(kNoDataNames);
    EXPECT_EQ(t.loader.load(), 0);
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(t.loader.load(), 1);
    EXPECT_EQ(fake.find("kesnet21.dll")->loads, 0);
    for (int i = 0; i < 14; ++i) {
        if (i != 1) {
            EXPECT_EQ(fake.find(kComponents[i])->loads, 1) << kComponents[i];
        }
    }
    // Components are never released, and a further call loads nothing.
    size_t calls = fake.loadCalls.size();
    EXPECT_EQ(t.loader.load(), 1);
    EXPECT_EQ(fake.loadCalls.size(), calls);
    EXPECT_EQ(fake.find("kescli21.dll")->frees, 0);
}

TEST_F(LoaderTest, FailedAttemptReleasesTheDataLibraryItLoaded) {
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv21.dll");
    data.hiddenByFileName = true;
    addComponents(fake);
    fake.failLoads("kescli21.dll", pf::ERROR_MOD_NOT_FOUND, 1);
    TestLoader t;
    EXPECT_EQ(t.loader.load(), 0);
    EXPECT_EQ(data.frees, 1);
    EXPECT_EQ(t.loader.dataLibraryLoadHandle(), nullptr);
}

// ---- the XA switch headers -------------------------------------------------------------

TEST_F(LoaderTest, SwitchHeadersAreCopiedAndEntriesKept) {
    static NUVXaSwitch theirs{"Client_XA", 0, 3, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr};
    static NUVXaSwitch theirsDynamic{"Client_XA_dyn", 1, 4, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv21.dll");
    data.exports["xaksw"] = &theirs;
    data.exports["xakswd"] = &theirsDynamic;
    TestLoader t;
    auto entry = +[](char*, int, long) { return 7; };
    t.staticSwitch.xa_open_entry = entry;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_STREQ(t.staticSwitch.name, "Client_XA");
    EXPECT_EQ(t.staticSwitch.flags, 0);
    EXPECT_EQ(t.staticSwitch.version, 3);
    EXPECT_EQ(t.staticSwitch.xa_open_entry, entry);
    EXPECT_STREQ(t.dynamicSwitch.name, "Client_XA_dyn");
    EXPECT_EQ(t.dynamicSwitch.version, 4);
}

TEST_F(LoaderTest, SwitchSourceWithoutTheDynamicRecordKeepsTheBuiltInHeader) {
    static NUVXaSwitch theirs{"Client_XA", 0, 9, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr};
    FakeSystem fake;
    addComponents(fake);
    fake.find("kescli21.dll")->exports["xaksw"] = &theirs;
    TestLoader t(kNoDataNames);
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_STREQ(t.staticSwitch.name, "Client_XA");
    EXPECT_EQ(t.staticSwitch.version, 9);
    EXPECT_STREQ(t.dynamicSwitch.name, "Kestiv_XA");
    EXPECT_EQ(t.dynamicSwitch.flags, 1);
    EXPECT_EQ(t.dynamicSwitch.version, 0);
}

TEST_F(LoaderTest, LibraryOwnSwitchRecordsPointAtItsStubs) {
    EXPECT_STREQ(kvb::staticXaSwitch.name, "Kestiv_XA");
    EXPECT_EQ(kvb::staticXaSwitch.flags, 0);
    EXPECT_EQ(kvb::dynamicXaSwitch.flags, 1);
    EXPECT_EQ(kvb::staticXaSwitch.xa_open_entry, &xakopen);
    EXPECT_EQ(kvb::dynamicXaSwitch.xa_open_entry, &xakopen2);
    EXPECT_EQ(kvb::staticXaSwitch.xa_complete_entry, &xakcomplete);
}

// ---- TEST_RUN ------------------------------------------------------------------------------

TEST_F(LoaderTest, TestRunWritesTheTraceLineAndTheInformationEvent) {
    fs::path trace = dir_ / "trace.txt";
    ::setenv("TEST_RUN", trace.c_str(), 1);
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_TRUE(t.loader.testRunActive());
    std::string line = readText(trace);
    std::regex shape("TEST:" + std::string(program_invocation_short_name) +
                     " loaded:/fake/kesnuv21\\.dll at: "
                     "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} \\d{2} \\d{2}:\\d{2}:\\d{2} "
                     "\\d{4}\n");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;

    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].source, "Kestiv.NUV.DLL");
    EXPECT_EQ(ev[0].type, pf::EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(ev[0].eventId, 0x40020003u);
    EXPECT_THAT(ev[0].strings, ElementsAre("/opt/app/bin"));
    // TEST_RUN keeps the event source's key.
    EXPECT_TRUE(sourceKeyExists());
}

TEST_F(LoaderTest, TraceNamesTheExecutableWhenTheDataLibraryWasAlreadyLoaded) {
    fs::path trace = dir_ / "trace.txt";
    ::setenv("TEST_RUN", trace.c_str(), 1);
    FakeSystem fake;
    fake.add("kesnuv21.dll", true);
    fake.setOwnPath("/opt/app/bin/app");
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_NE(readText(trace).find(" loaded:/opt/app/bin/app at: "), std::string::npos);
}

TEST_F(LoaderTest, EmptyTestRunReportsOnStandardOutputAndWritesNoFile) {
    ::setenv("TEST_RUN", "", 1);
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    TestLoader t;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NUVEI: Environment variable not set\n");
    EXPECT_TRUE(t.loader.testRunActive());
    // The diagnostics are still on: the event, and the key that stays.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(sourceKeyExists());
}

TEST_F(LoaderTest, TraceDateIsFilledAsTextAndAMissingTitleIsEmpty) {
    fs::path trace = dir_ / "trace.txt";
    ::setenv("TEST_RUN", trace.c_str(), 1);
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    pf::services().GetDateFormatA = [](pf::LCID, pf::DWORD, const pf::SYSTEMTIME*, pf::LPCSTR,
                                       pf::LPSTR buf, int size) {
        return std::snprintf(buf, size, "%s", "%n%d %s %x") + 1;
    };
    pf::services().GetTimeFormatA = [](pf::LCID, pf::DWORD, const pf::SYSTEMTIME*, pf::LPCSTR,
                                       pf::LPSTR buf, int size) {
        return std::snprintf(buf, size, "%s", "12:34:56") + 1;
    };
    pf::services().GetStartupInfoA = [](pf::STARTUPINFOA* info) {
        *info = pf::STARTUPINFOA{};
        info->lpTitle = nullptr;
    };
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_EQ(readText(trace), "TEST: loaded:/fake/kesnuv21.dll at: %n%d 12:34:56 %x\n");
}

TEST_F(LoaderTest, TestRunTooLongForItsBufferWritesNoTrace) {
    // 300 characters do not fit the 260 bytes the trace reads the name into:
    // no file is opened under a cut or unterminated name.
    fs::path folder = dir_ / std::string(100, 'a') / std::string(100, 'b');
    fs::create_directories(folder);
    fs::path trace = folder / std::string(300 - folder.string().size() - 1, 't');
    ::setenv("TEST_RUN", trace.c_str(), 1);
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    TestLoader t;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::error_code ec;
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
        if (e.is_regular_file() && e.path() != eventLog() &&
            e.path().string().rfind((dir_ / "registry").string(), 0) != 0)
            ++files;
    EXPECT_EQ(files, 0u);
}

TEST_F(LoaderTest, WithoutTestRunThereIsNoTraceAndNoEvent) {
    FakeSystem fake;
    fake.add("kesnuv21.dll");
    TestLoader t;
    ASSERT_EQ(t.loader.load(), 1);
    EXPECT_FALSE(t.loader.testRunActive());
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_FALSE(sourceKeyExists());
}

// ---- threads -----------------------------------------------------------------------------

TEST_F(LoaderTest, ConcurrentFirstCallsLoadOnce) {
    FakeSystem fake;
    FakeModule& data = fake.add("kesnuv21.dll");
    static pf::HMODULE (*inner)(pf::LPCSTR);
    static std::atomic<int> inside{0}, overlap{0};
    inner = pf::services().LoadLibraryA;
    pf::services().LoadLibraryA = [](pf::LPCSTR n) {
        if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
        // Widen the window in which the other threads arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pf::HMODULE h = inner(n);
        inside.fetch_sub(1);
        return h;
    };
    TestLoader t;
    std::atomic<bool> go{false};
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            results[i] = t.loader.load();
        });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(results, std::vector<int>(8, 1));
    EXPECT_EQ(data.loads, 1);
    EXPECT_EQ(overlap.load(), 0);
}

}  // namespace
}  // namespace kvtest
