// platform_test.cpp - the Windows services on POSIX.
#include "platform/windows.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace pf = kestiv::vesk::platform;
using ::testing::ElementsAre;

// Folder of the built modules that the loading tests open. Without KESVESK_TEST_OUT it is the
// current directory, so the tests then have to be started from the build output folder.
std::string outDir() {
    const char* d = std::getenv("KESVESK_TEST_OUT");
    return d ? d : ".";
}

// Gives each test a folder of its own and points the registry and the event log into it through
// the environment. A test may unset or change these variables, since the next SetUp sets them
// again.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.create("kv_platform_"));
        dir_ = folder_.path();
        ::setenv("KESVESK_REGISTRY", (dir_ / "registry").c_str(), 1);
        ::setenv("KESVESK_EVENT_LOG", (dir_ / "events.log").c_str(), 1);
        // A copy of the whole service table, so that a test can replace or clear single entries
        // and TearDown can put them all back.
        saved_ = pf::services();
    }
    void TearDown() override {
        // The table is shared by the whole process. Without this step a hidden service or a
        // captured system log would carry over into the tests that run later.
        pf::services() = saved_;
        folder_.remove();
    }
    kvtest::TempFolder folder_;
    fs::path dir_;
    pf::Services saved_{};
};

// ---- module names and modules -----------------------------------------------------------

TEST(ModuleNameTest, NameDllIsTheFileLibNameSoLowerCased) {
    // The last part of the path decides the result. If it ends in .dll, in any letter case, or has
    // no extension, it is lower-cased and put between "lib" and ".so"; otherwise it stays as it
    // is. The folder part keeps its letter case and only has its backslashes turned round, so
    // "C:\dir\sub\X.DLL" keeps the capital C but ends in libx.so.
    struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"kesnuv21.dll", "libkesnuv21.so"},
        {"KESVESK21.DLL", "libkesvesk21.so"},
        {"KesCli21.Dll", "libkescli21.so"},
        {"kernel32", "libkernel32.so"},            // no extension: ".dll" is meant
        {"libplain.so.1", "libplain.so.1"},        // any other name is a file name
        {"C:\\dir\\sub\\X.DLL", "C:/dir/sub/libx.so"},
        {"/opt/app\\bin/kesnuv21.dll", "/opt/app/bin/libkesnuv21.so"},
        {"\\kesnuv21.dll", "/libkesnuv21.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(pf::moduleFileName(c.name), c.file) << c.name;
}

// Follows one module through two loads and two releases. The lookups in the middle run on the
// reference that is left after the first release, so the order of the calls matters.
TEST_F(PlatformTest, LoadLookUpResolveAndRelease) {
    // Mixed separators and letter case in the name of a real module.
    std::string name = outDir() + "\\KESNUV21.DLL";
    pf::HMODULE m = pf::LoadLibraryA(name.c_str());
    ASSERT_NE(m, nullptr) << pf::GetLastError();
    // A bare name matches a loaded module whatever its letter case. A name with a folder must also
    // match the folder, which is why "/elsewhere/kesnuv21.dll" finds nothing although a module of
    // that file name is loaded.
    EXPECT_EQ(pf::GetModuleHandleA("kesnuv21.dll"), m);
    EXPECT_EQ(pf::GetModuleHandleA("KesNuv21.DLL"), m);
    EXPECT_EQ(pf::GetModuleHandleA((outDir() + "/kesnuv21.dll").c_str()), m);
    EXPECT_EQ(pf::GetModuleHandleA("/elsewhere/kesnuv21.dll"), nullptr);
    EXPECT_EQ(pf::LoadLibraryA("kesnuv21.dll"), m);  // the loaded one, taken again
    // Gives back the reference taken by the second load. The first one still holds the module, so
    // m stays valid for the lookups below until the last FreeLibrary.
    EXPECT_TRUE(pf::FreeLibrary(m));

    EXPECT_NE(pf::GetProcAddress(m, "NUVEnvCreate"), nullptr);
    EXPECT_NE(pf::GetProcAddress(m, "xaksw"), nullptr);
    EXPECT_EQ(pf::GetProcAddress(m, "NoSuchEntry"), nullptr);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_PROC_NOT_FOUND);

    char path[1024];
    pf::DWORD n = pf::GetModuleFileNameA(m, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(fs::equivalent(path, fs::path(outDir()) / "libkesnuv21.so")) << path;
    // A buffer too small: cut, the size returned, and the error.
    char small[8];
    // The return value equals the buffer size when the path is cut. Of the 8 bytes, 7 hold the
    // start of the path and the last holds the terminator, so a caller can tell a cut path by a
    // result that is not below the size.
    EXPECT_EQ(pf::GetModuleFileNameA(m, small, sizeof small), 8u);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_INSUFFICIENT_BUFFER);
    char base[259];
    // The count leaves out the terminator: "lib" is 3, "kesnuv21" is 8 and ".so" is 3, together
    // 14. The base name is the file name on disk, not the .dll name used to load it.
    EXPECT_EQ(pf::K32GetModuleBaseNameA(pf::GetCurrentProcess(), m, base, sizeof base), 14u);
    EXPECT_STREQ(base, "libkesnuv21.so");
    EXPECT_TRUE(pf::FreeLibrary(m));
}

TEST_F(PlatformTest, VersionedFileAnswersToItsModuleName) {
    // A library linked by its versioned file name, as the library itself is
    // (libkesvesk21.so.21), is found as NAME.dll.
    fs::create_symlink(fs::path(outDir()) / "libkesgen21.so", dir_ / "libkvversioned.so.21");
    // The link gives a real library a file name that no other test loads. For the lookups below,
    // "lib" and everything from ".so" on must be dropped, which turns libkvversioned.so.21 into
    // kvversioned.
    pf::HMODULE m = pf::LoadLibraryA((dir_ / "libkvversioned.so.21").c_str());
    ASSERT_NE(m, nullptr) << pf::GetLastError();
    EXPECT_EQ(pf::GetModuleHandleA("KvVersioned.dll"), m);
    EXPECT_EQ(pf::GetModuleHandleA((dir_.string() + "\\kvversioned.dll").c_str()), m);
    // The whole name has to match; sharing the beginning with a loaded module is not enough.
    EXPECT_EQ(pf::GetModuleHandleA("kvversioned2.dll"), nullptr);
    pf::FreeLibrary(m);
}

// On POSIX, dlsym with a module's handle also searches the libraries that module depends on, while
// Windows looks in the module alone. The two null results below hold only if symbols found in a
// dependency are turned down.
TEST_F(PlatformTest, GetProcAddressFindsOnlyTheModuleOwnExports) {
    std::string name = outDir() + "/kescli21.dll";
    pf::HMODULE cli = pf::LoadLibraryA(name.c_str());
    ASSERT_NE(cli, nullptr) << pf::GetLastError();
    EXPECT_NE(pf::GetProcAddress(cli, "NUVHandleAlloc"), nullptr);
    // Exported by the engine library the component depends on, not by it.
    EXPECT_EQ(pf::GetProcAddress(cli, "nuvtest_journal_enable"), nullptr);
    EXPECT_EQ(pf::GetProcAddress(cli, "NUVObjectPin"), nullptr);  // component 3's
    pf::FreeLibrary(cli);
}

TEST_F(PlatformTest, LoadErrorsAreWindowsCodes) {
    EXPECT_EQ(pf::LoadLibraryA((dir_.string() + "/absent.dll").c_str()), nullptr);
    // The code is the same whether a full path or a bare name was not found, and also when
    // GetModuleHandleA finds no loaded module.
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(pf::LoadLibraryA("kv_no_such_module.dll"), nullptr);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(pf::GetModuleHandleA("kv_no_such_module.dll"), nullptr);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_MOD_NOT_FOUND);
    // "junk.dll" maps to this file name, so the file is found and the load fails on its content.
    // That has to give a different code from a missing file.
    std::ofstream(dir_ / "libjunk.so") << "not a library";
    EXPECT_EQ(pf::LoadLibraryA((dir_.string() + "/junk.dll").c_str()), nullptr);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_BAD_EXE_FORMAT);
}

TEST_F(PlatformTest, NoNameMeansTheExecutable) {
    pf::HMODULE exe = pf::GetModuleHandleA(nullptr);
    ASSERT_NE(exe, nullptr);
    char path[1024];
    pf::DWORD n = pf::GetModuleFileNameA(exe, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    // A null module means the executable here as well, so both calls must give the same path and
    // length.
    char same[1024];
    EXPECT_EQ(pf::GetModuleFileNameA(nullptr, same, sizeof same), n);
    EXPECT_STREQ(same, path);
}

// Loading kernel32 finds no file of that name but gives a handle to the layer itself, whose
// services are then looked up by name like those of any module. The second half uses two of them
// to change where LoadLibraryA searches.
TEST_F(PlatformTest, Kernel32IsThisLayerAndTheDllDirectoryJoinsTheSearch) {
    pf::HMODULE k = pf::LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(pf::GetModuleHandleA("kernel32.dll"), k);
    using GetDir = pf::DWORD (*)(pf::DWORD, pf::LPSTR);
    using SetDir = pf::BOOL (*)(pf::LPCSTR);
    // GetProcAddress returns an untyped entry, so the two types above must agree with the real
    // signatures; the compiler cannot check the casts.
    auto get = reinterpret_cast<GetDir>(pf::GetProcAddress(k, "GetDllDirectoryA"));
    auto set = reinterpret_cast<SetDir>(pf::GetProcAddress(k, "SetDllDirectoryA"));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(pf::GetProcAddress(k, "NoSuchService"), nullptr);
    EXPECT_TRUE(pf::FreeLibrary(k));

    // A module that only the DLL directory holds.
    fs::create_symlink(fs::path(outDir()) / "libkesnet21.so", dir_ / "libkvprobe.so");
    // One byte has room for the terminator only. The call therefore returns 0 when no directory is
    // set and the size needed when one is: for a path of 20 characters, 21 here but 20 once the
    // buffer is large enough.
    char one[1];
    ASSERT_EQ(get(1, one), 0u) << "a DLL directory is already set";
    // This load has to fail first. Otherwise the success further down would not show that the DLL
    // directory was the reason.
    EXPECT_EQ(pf::LoadLibraryA("kvprobe.dll"), nullptr);
    ASSERT_TRUE(set(dir_.c_str()));
    EXPECT_EQ(get(1, one), dir_.string().size() + 1);
    char buf[512];
    EXPECT_EQ(get(sizeof buf, buf), dir_.string().size());
    EXPECT_EQ(buf, dir_.string());
    pf::HMODULE probe = pf::LoadLibraryA("kvprobe.dll");
    EXPECT_NE(probe, nullptr);
    EXPECT_EQ(pf::GetModuleHandleA("KVPROBE.DLL"), probe);
    pf::FreeLibrary(probe);
    // Null clears the setting. If it stayed, later loads would still search this test's folder,
    // and the check above that no directory is set would fail on a repeated run in the same
    // process.
    ASSERT_TRUE(set(nullptr));
    EXPECT_EQ(get(1, one), 0u);

    // A hidden service is not found.
    pf::services().GetDllDirectoryA = nullptr;
    // The entry was cleared in the service table, and the lookup by name must reflect that.
    // TearDown restores it.
    k = pf::LoadLibraryA("kernel32.dll");
    EXPECT_EQ(pf::GetProcAddress(k, "GetDllDirectoryA"), nullptr);
}

// ---- errors, texts, environment, locks --------------------------------------------------

TEST(ErrorTextTest, EachCodeHasTheLoadersOwnText) {
    struct {
        pf::DWORD code;
        const char* text;
    } cases[] = {
        {pf::ERROR_MOD_NOT_FOUND, "The module could not be found."},
        {pf::ERROR_PROC_NOT_FOUND, "The entry point could not be found in the module."},
        {pf::ERROR_SHARING_VIOLATION,
         "The file cannot be opened because another process has it open."},
        {pf::ERROR_ACCESS_DENIED, "Access is denied."},
        {pf::ERROR_FILE_NOT_FOUND, "The file or key could not be found."},
    };
    // With these flags the call allocates the text itself and stores its address through the
    // buffer argument. That is why the address of a pointer is passed, cast to char*, with a size
    // of 0, and why each text goes to LocalFree.
    const pf::DWORD flags = 0x1300;
    for (const auto& c : cases) {
        char* text = nullptr;
        pf::DWORD n = pf::FormatMessageA(flags, nullptr, c.code, 0, reinterpret_cast<char*>(&text),
                                         0, nullptr);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_EQ(n, std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
        // LocalFree returns null when it has released the memory.
        EXPECT_EQ(pf::LocalFree(text), nullptr);
    }
    // For an unknown code nothing is allocated and the pointer stays null, so there is nothing to
    // free.
    char* text = nullptr;
    EXPECT_EQ(pf::FormatMessageA(flags, nullptr, 987654, 0, reinterpret_cast<char*>(&text), 0,
                                 nullptr),
              0u);
    EXPECT_EQ(text, nullptr);
}

// The new thread must start from 0 rather than from this thread's error, and the 5 it sets must
// not show up here after the join.
TEST(LastErrorTest, EachThreadHasItsOwn) {
    pf::SetLastError(pf::ERROR_SHARING_VIOLATION);
    std::thread([] {
        EXPECT_EQ(pf::GetLastError(), 0u);
        pf::SetLastError(5);
    }).join();
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_SHARING_VIOLATION);
}

TEST(EnvironmentTest, VariablesTheWindowsWay) {
    ::setenv("KV_PLATFORM_VAR", "value", 1);
    ::setenv("KV_PLATFORM_EMPTY", "", 1);
    ::unsetenv("KV_PLATFORM_NONE");
    char buf[16];
    // On success the length comes back without the terminator, 5 for "value". When the buffer is
    // too small the terminator is counted, so the same variable gives 6.
    EXPECT_EQ(pf::GetEnvironmentVariableA("KV_PLATFORM_VAR", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "value");
    // Too small: the size needed, terminator included.
    EXPECT_EQ(pf::GetEnvironmentVariableA("KV_PLATFORM_VAR", buf, 5), 6u);
    // An empty variable and a missing one both return 0, and only the last error tells them apart.
    // The call therefore has to leave the error at 0 for an empty value.
    EXPECT_EQ(pf::GetEnvironmentVariableA("KV_PLATFORM_EMPTY", buf, sizeof buf), 0u);
    EXPECT_EQ(pf::GetLastError(), 0u);
    EXPECT_EQ(pf::GetEnvironmentVariableA("KV_PLATFORM_NONE", buf, sizeof buf), 0u);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_ENVVAR_NOT_FOUND);
}

// The section counts its entries: after two enters by the owner, the first leave must not let the
// other thread in and the second must.
TEST(CriticalSectionTest, ReentrantForItsOwnerAndExclusiveForOthers) {
    pf::CRITICAL_SECTION cs;
    pf::InitializeCriticalSection(&cs);
    pf::EnterCriticalSection(&cs);
    pf::EnterCriticalSection(&cs);  // the same thread again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        pf::EnterCriticalSection(&cs);
        entered = true;
        pf::LeaveCriticalSection(&cs);
    });
    // The sleep gives the other thread time to reach the lock. If it starts late the check still
    // holds, so a slow machine cannot make this fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    pf::LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());  // still held once
    pf::LeaveCriticalSection(&cs);
    // The join comes before the delete, so that no thread is still inside or waiting for the
    // section when it goes away.
    other.join();
    EXPECT_TRUE(entered.load());
    pf::DeleteCriticalSection(&cs);
}

TEST(StartupInfoTest, TitleIsTheCommandName) {
    pf::STARTUPINFOA info{};
    pf::GetStartupInfoA(&info);
    EXPECT_EQ(info.cb, sizeof info);
    ASSERT_NE(info.lpTitle, nullptr);
    // glibc sets this to the name the program was started with, without its folder.
    EXPECT_STREQ(info.lpTitle, program_invocation_short_name);
}

// ---- date and time pictures ----------------------------------------------------------------

TEST(TimeFormatTest, EnglishPicturesOfDatesAndTimes) {
    // Saturday, 19 December 2026, 13:08:05.
    const pf::SYSTEMTIME t{2026, 12, 6, 19, 13, 8, 5, 0};
    // The number of equal letters picks the form: for 13 hours "h" gives 1 and "hh" gives 01, and
    // for the month "MMM" gives Dec and "MMMM" gives December. Quoted text is copied as it stands,
    // and a doubled quote inside it stands for one, so "'it''s' dd" becomes "it's 19". A "%s" has
    // no meaning here and passes through.
    struct {
        bool date;
        const char* picture;
        const char* text;
    } cases[] = {
        {false, "HH:mm:ss", "13:08:05"},
        {false, "h:m:s tt", "1:8:5 PM"},
        {false, "hh 't' t", "01 t P"},
        {true, "ddd MMM dd '%s' yyyy", "Sat Dec 19 %s 2026"},
        {true, "dddd, MMMM d, yy", "Saturday, December 19, 26"},
        {true, "M/d/yyyy", "12/19/2026"},
        {true, "'it''s' dd", "it's 19"},
    };
    for (const auto& c : cases) {
        char buf[64];
        int n = c.date ? pf::GetDateFormatA(0x409, 0, &t, c.picture, buf, sizeof buf)
                       : pf::GetTimeFormatA(0x409, 0, &t, c.picture, buf, sizeof buf);
        // The returned count includes the terminator, so "13:08:05" gives 9.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)) + 1) << c.picture;
        EXPECT_STREQ(buf, c.text) << c.picture;
    }
    // The loader's pictures fit its buffers exactly.
    char time[9], date[19];
    // The buffers have no byte to spare: 8 characters and the terminator make 9, and "Sat Dec 19
    // %s 2026" has 18 characters, which makes 19. An implementation that asked for more room would
    // fail here.
    EXPECT_EQ(pf::GetTimeFormatA(0x409, 0, &t, "HH:mm:ss", time, sizeof time), 9);
    EXPECT_EQ(pf::GetDateFormatA(0x409, 0, &t, "ddd MMM dd '%s' yyyy", date, sizeof date), 19);
    // Too small: 0 and the error; size 0 asks for the size.
    char small[4];
    EXPECT_EQ(pf::GetTimeFormatA(0x409, 0, &t, "HH:mm:ss", small, sizeof small), 0);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_INSUFFICIENT_BUFFER);
    // Four digits and the terminator; with size 0 the null buffer is not written to.
    EXPECT_EQ(pf::GetDateFormatA(0x409, 0, &t, "yyyy", nullptr, 0), 5);
}

TEST(TimeFormatTest, LocalTimeIsPlausible) {
    pf::SYSTEMTIME t{};
    pf::GetLocalTime(&t);
    // The clock's value is not known beforehand, so only ranges are checked. Days of the week run
    // from 0 to 6, while months start at 1.
    EXPECT_GE(t.wYear, 2024);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
    EXPECT_LE(t.wDayOfWeek, 6);
    EXPECT_LE(t.wHour, 23);
}

// Sleep(0) returns at once (it is no endless wait); other times are waited
// in full, also when a signal interrupts the wait.
TEST(SleepTest, SleepOfZeroReturns) {
    const auto start = std::chrono::steady_clock::now();
    pf::Sleep(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

namespace {
// Does nothing, but must exist: the default action of SIGALRM ends the process, and an ignored
// signal would not interrupt the wait.
void onAlarm(int) {}
}  // namespace

// With an alarm every 10 ms, an 80 ms sleep is interrupted several times. A sleep that returned at
// the first signal would last about 10 ms, so it has to go on with the time that is left.
TEST(SleepTest, SleepWaitsItsTimeThroughSignals) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = onAlarm;   // no SA_RESTART: the wait is interrupted
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    struct itimerval timer {};
    timer.it_value.tv_usec = 10000;      // first signal after 10 ms
    timer.it_interval.tv_usec = 10000;   // then every 10 ms
    ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    pf::Sleep(80);
    const auto waited = std::chrono::steady_clock::now() - start;
    // A zeroed timer stops the alarms. This has to happen before the old handler is put back, or a
    // late alarm could meet the default action and end the test program.
    timer = {};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(80));
}

// ---- the registry --------------------------------------------------------------------------

class RegistryTest : public PlatformTest {};

// Runs one key through its whole life: created, given two values, closed, read back from disk,
// found again under other letter case, and deleted. Each later step relies on the state the
// earlier ones left.
TEST_F(RegistryTest, KeysAreFoldersAndValuesFilesWithTheirType) {
    const char* sub = "SOFTWARE\\Kv\\Test";
    pf::HKEY key = nullptr;
    char cls[] = "KVCLASS";
    pf::DWORD disposition = 0;
    ASSERT_EQ(pf::RegCreateKeyExA(pf::HKEY_LOCAL_MACHINE, sub, 0, cls, 0, pf::KEY_WRITE, nullptr,
                                  &key, &disposition),
              0);
    EXPECT_EQ(disposition, pf::REG_CREATED_NEW_KEY);
    const char text[] = "C:\\x.dll";
    EXPECT_EQ(pf::RegSetValueExA(key, "File", 0, pf::REG_EXPAND_SZ,
                                 reinterpret_cast<const pf::BYTE*>(text), sizeof text),
              0);
    const pf::DWORD seven = 7;
    EXPECT_EQ(pf::RegSetValueExA(key, "Types", 0, pf::REG_DWORD,
                                 reinterpret_cast<const pf::BYTE*>(&seven), 4),
              0);
    EXPECT_EQ(pf::RegCloseKey(key), 0);

    // The folders carry the spelling used at creation. Later calls that write the path in other
    // letter case must reach these same folders rather than make new ones beside them.
    EXPECT_TRUE(fs::is_directory(dir_ / "registry/HKEY_LOCAL_MACHINE/SOFTWARE/Kv/Test"));
    auto file = pf::readRegistryValue(pf::HKEY_LOCAL_MACHINE, sub, "File");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type, pf::REG_EXPAND_SZ);
    // The data is compared with its terminator: the 8 characters of the path and a zero byte make
    // 9 bytes. The registry keeps the bytes it was given and does not treat them as a C string.
    EXPECT_EQ(file->data, std::string(text, sizeof text));
    EXPECT_EQ(pf::readRegistryValue(pf::HKEY_LOCAL_MACHINE, sub, "Types")->type, pf::REG_DWORD);
    EXPECT_EQ(pf::readRegistryClass(pf::HKEY_LOCAL_MACHINE, sub), "KVCLASS");

    // Names ignore letter case; opening again finds the key.
    ASSERT_EQ(pf::RegOpenKeyExA(pf::HKEY_LOCAL_MACHINE, "software\\KV\\test", 0, pf::KEY_READ,
                                &key),
              0);
    // A key opened for reading takes no value.
    EXPECT_EQ(pf::RegSetValueExA(key, "File", 0, pf::REG_SZ,
                                 reinterpret_cast<const pf::BYTE*>(text), sizeof text),
              static_cast<pf::LSTATUS>(pf::ERROR_ACCESS_DENIED));
    pf::RegCloseKey(key);
    // Creating a key that exists opens it, and the disposition is how the caller learns which of
    // the two happened.
    ASSERT_EQ(pf::RegCreateKeyExA(pf::HKEY_LOCAL_MACHINE, "SOFTWARE\\KV\\TEST", 0, cls, 0,
                                  pf::KEY_WRITE, nullptr, &key, &disposition),
              0);
    EXPECT_EQ(disposition, pf::REG_OPENED_EXISTING_KEY);
    pf::RegCloseKey(key);

    // A key with subkeys stays; a leaf goes with its values.
    EXPECT_NE(pf::RegDeleteKeyA(pf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kv"), 0);
    // Removing the leaf takes its two values along but leaves the parent, as the checks below
    // show. A second delete then reports that the key was not found.
    EXPECT_EQ(pf::RegDeleteKeyA(pf::HKEY_LOCAL_MACHINE, sub), 0);
    EXPECT_FALSE(pf::registryKeyExists(pf::HKEY_LOCAL_MACHINE, sub));
    EXPECT_TRUE(pf::registryKeyExists(pf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Kv"));
    EXPECT_EQ(pf::RegDeleteKeyA(pf::HKEY_LOCAL_MACHINE, sub),
              static_cast<pf::LSTATUS>(pf::ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pf::RegOpenKeyExA(pf::HKEY_LOCAL_MACHINE, sub, 0, pf::KEY_READ, &key),
              static_cast<pf::LSTATUS>(pf::ERROR_FILE_NOT_FOUND));
}

// Access rights of a key come from the mode of its folder. The test tightens the mode in two
// steps, first without write permission and then without any, and expects the refusal as a Windows
// code each time.
TEST_F(RegistryTest, RightsAreCheckedAgainstTheFolderPermissions) {
    pf::HKEY key = nullptr;
    char cls[] = "C";
    ASSERT_EQ(pf::RegCreateKeyExA(pf::HKEY_LOCAL_MACHINE, "SYSTEM\\Locked", 0, cls, 0,
                                  pf::KEY_WRITE, nullptr, &key, nullptr),
              0);
    pf::RegCloseKey(key);
    fs::path locked = dir_ / "registry/HKEY_LOCAL_MACHINE/SYSTEM/Locked";
    // Mode 0555 leaves reading and searching the folder allowed and takes away writing.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    // Reading is allowed, writing is not: no subkey, no write access.
    EXPECT_EQ(pf::RegOpenKeyExA(pf::HKEY_LOCAL_MACHINE, "SYSTEM\\Locked", 0, pf::KEY_READ, &key),
              0);
    pf::RegCloseKey(key);
    EXPECT_EQ(pf::RegOpenKeyExA(pf::HKEY_LOCAL_MACHINE, "SYSTEM\\Locked", 0, pf::KEY_WRITE, &key),
              static_cast<pf::LSTATUS>(pf::ERROR_ACCESS_DENIED));
    EXPECT_EQ(pf::RegCreateKeyExA(pf::HKEY_LOCAL_MACHINE, "SYSTEM\\Locked\\Child", 0, cls, 0,
                                  pf::KEY_WRITE, nullptr, &key, nullptr),
              static_cast<pf::LSTATUS>(pf::ERROR_ACCESS_DENIED));
    // After the refusals key is null, so the handle closed earlier is not left in it for a caller
    // to use by mistake.
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(::chmod(locked.c_str(), 0000), 0);
    EXPECT_EQ(pf::RegOpenKeyExA(pf::HKEY_LOCAL_MACHINE, "SYSTEM\\Locked", 0, pf::KEY_READ, &key),
              static_cast<pf::LSTATUS>(pf::ERROR_ACCESS_DENIED));
}

TEST_F(RegistryTest, DefaultRootIsUnderTheUserStateFolder) {
    ::unsetenv("KESVESK_REGISTRY");
    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    // The fixture's own setting is removed first because it names the root directly. Next comes
    // XDG_STATE_HOME, and without that the .local/state folder in the home directory.
    EXPECT_EQ(pf::registryRoot(), "/var/tmp/state/kesvesk/registry");
    ::unsetenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // HOME may be unset, for instance in a bare service environment; there is then no expected
    // path to compare with.
    if (home) {
        EXPECT_EQ(pf::registryRoot(), std::string(home) + "/.local/state/kesvesk/registry");
    }
}

// ---- the event log ---------------------------------------------------------------------------

std::vector<std::pair<int, std::string>>& systemLog() {
    static auto* v = new std::vector<std::pair<int, std::string>>;
    return *v;
}

TEST_F(PlatformTest, EventsGoToTheSystemLogAndOneLineEachToTheFile) {
    systemLog().clear();
    pf::services().writeSystemLog = [](int priority, const char* text) {
        systemLog().emplace_back(priority, text);
    };
    pf::HANDLE source = pf::RegisterEventSourceA(nullptr, "Kv.Source");
    ASSERT_NE(source, nullptr);
    // A newline, a tab and a backslash in one string: written as they are, they could break the
    // rule of one line for each event or be confused with the file's own marks. They must come
    // back unchanged from readEventLog.
    const char* first[1] = {"line one\nline\ttwo \\ end"};
    EXPECT_TRUE(pf::ReportEventA(source, pf::EVENTLOG_ERROR_TYPE, 0, 0xC0020001, nullptr, 1, 0,
                                 first, nullptr));
    // The empty second string must survive as a string of its own, so that two are read back and
    // not one.
    const char* second[2] = {"a", ""};
    EXPECT_TRUE(pf::ReportEventA(source, pf::EVENTLOG_INFORMATION_TYPE, 3, 0x40020003, nullptr, 2,
                                 0, second, nullptr));

    // Reads the raw file, without the log's own reader, to show that it has exactly two lines
    // although the first event's text contains a newline.
    std::ifstream in(dir_ / "events.log");
    std::string l1, l2, l3;
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_FALSE(std::getline(in, l3));

    auto ev = pf::readEventLog((dir_ / "events.log").string());
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].source, "Kv.Source");
    EXPECT_EQ(ev[0].type, pf::EVENTLOG_ERROR_TYPE);
    // The top bits of the id are kept, so it has to be handled as an unsigned 32-bit value.
    EXPECT_EQ(ev[0].eventId, 0xC0020001u);
    EXPECT_THAT(ev[0].strings, ElementsAre("line one\nline\ttwo \\ end"));
    EXPECT_EQ(ev[1].type, pf::EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(ev[1].category, 3);
    EXPECT_THAT(ev[1].strings, ElementsAre("a", ""));

    ASSERT_EQ(systemLog().size(), 2u);
    // The event type selects the syslog priority: an error gives 3 and an information event gives
    // 6.
    EXPECT_EQ(systemLog()[0].first, 3);  // LOG_ERR
    // The system log has no separate fields for the source and the id, so the text itself has to
    // name both, the id in hexadecimal.
    EXPECT_NE(systemLog()[0].second.find("Kv.Source"), std::string::npos);
    EXPECT_NE(systemLog()[0].second.find("0xC0020001"), std::string::npos);
    EXPECT_EQ(systemLog()[1].first, 6);  // LOG_INFO
}

TEST_F(PlatformTest, WithoutTheSettingOnlyTheSystemLogIsWritten) {
    ::unsetenv("KESVESK_EVENT_LOG");
    systemLog().clear();
    pf::services().writeSystemLog = [](int priority, const char* text) {
        systemLog().emplace_back(priority, text);
    };
    pf::HANDLE source = pf::RegisterEventSourceA(nullptr, "Kv.Source");
    const char* s[1] = {"x"};
    // The call still succeeds without a log file, since the system log has taken the event.
    EXPECT_TRUE(
        pf::ReportEventA(source, pf::EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 1, 0, s, nullptr));
    EXPECT_EQ(systemLog().size(), 1u);
    // The path is the one SetUp had configured, so a setting remembered from before the unset
    // would show up here as a file.
    EXPECT_FALSE(fs::exists(dir_ / "events.log"));
}

}  // namespace
