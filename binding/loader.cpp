// loader.cpp - attach, detach and the client loader.
//
// The client reaches the process either as one data library that carries
// every entry point, found in the library's own folder, or as fourteen
// component libraries taken in a fixed order.  The loader runs on the first
// stub call (and again after a failed attempt), records the module of each
// component, refreshes the headers of the library's XA switch records from
// the client's, and leaves diagnostics while TEST_RUN exists.
#include "binding/loader.h"

#include "binding/reporter.h"

#include <kesvesk_modules.h>
#include <nuv/nuv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kestiv::vesk::binding {

using namespace platform;

namespace {

constexpr const char* kDataLibraryNames[] = KESVESK_DATA_LIBRARY_NAMES_INIT;
constexpr const char* kComponentNames[] = KESVESK_COMPONENT_NAMES_INIT;
static_assert(sizeof kComponentNames / sizeof kComponentNames[0] == kComponentCount);

constexpr DWORD kRetryWaitMs = 1000;
constexpr int kFurtherAttempts = 5;

}  // namespace

NUVXaSwitch staticXaSwitch = {"Kestiv_XA", 0,           0,          xakopen,    xakclose,
                              xakstart,    xakend,      xakrollback, xakprepare, xakcommit,
                              xakrecover,  xakforget,   xakcomplete};
NUVXaSwitch dynamicXaSwitch = {"Kestiv_XA", 1,           0,          xakopen2,   xakclose,
                               xakstart,    xakend,      xakrollback, xakprepare, xakcommit,
                               xakrecover,  xakforget,   xakcomplete};

// Constant-initialised: usable by the attach routine whatever the order of
// the process's constructors.
constinit ClientLoader g_processLoader(kDataLibraryNames, kComponentNames, &staticXaSwitch,
                                       &dynamicXaSwitch);

static_assert(std::is_trivially_destructible_v<ClientLoader>,
              "the loader is used by the detach routine, after static destructors");

ClientLoader& processLoader() { return g_processLoader; }

int loadClientLibraries() noexcept { return g_processLoader.load(); }

HMODULE componentModule(int place) { return g_processLoader.componentModule(place); }

HMODULE loadWithRetry(const char* name, DWORD& error) {
    HMODULE module = LoadLibraryA(name);
    if (module) return module;
    error = GetLastError();
    for (int attempt = 0; attempt < kFurtherAttempts && error == ERROR_SHARING_VIOLATION;
         ++attempt) {
        module = LoadLibraryA(name);
        if (module) return module;
        error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) Sleep(kRetryWaitMs);
    }
    return nullptr;
}

void ClientLoader::attach() { InitializeCriticalSection(&loaderLock_); }

void ClientLoader::detach() {
    if (!loaderLock_.initialized) return;
    EnterCriticalSection(&loaderLock_);
    if (dataLibraryLoadHandle_) {
        FreeLibrary(dataLibraryLoadHandle_);
        dataLibraryLoadHandle_ = nullptr;
    }
    LeaveCriticalSection(&loaderLock_);
    DeleteCriticalSection(&loaderLock_);
}

int ClientLoader::load() noexcept {
    if (loadPending_.load(std::memory_order_acquire) == 0) return 1;
    EnterCriticalSection(&loaderLock_);
    if (loadPending_.load(std::memory_order_acquire) == 0) {
        LeaveCriticalSection(&loaderLock_);
        return 1;
    }
    bool done = false;
    try {
        done = loadLocked();
    } catch (...) {
        // Only memory can run out here; the attempt fails like any other.
        done = false;
    }
    if (!done && dataLibraryLoadHandle_) {
        FreeLibrary(dataLibraryLoadHandle_);
        dataLibraryLoadHandle_ = nullptr;
    }
    if (done) loadPending_.store(0, std::memory_order_release);
    LeaveCriticalSection(&loaderLock_);
    return done ? 1 : 0;
}

bool ClientLoader::loadLocked() {
    char ownName[64];
    std::snprintf(ownName, sizeof ownName, KESVESK_OWN_MODULE_FORMAT, KESVESK_VERSION_TEXT);
    testRunActive_ = std::getenv("TEST_RUN") != nullptr;

    HMODULE switchSource = nullptr;
    Phase phase = Phase::Components;
    if (dataLibraryNames_[0] && dataLibraryNames_[0][0]) phase = dataLibraryPhase(ownName);
    if (phase == Phase::DataLibraryInUse) {
        if (testRunActive_) writeTrace();
        for (HMODULE& m : componentModules_) m = dataLibraryModule_;
        switchSource = dataLibraryModule_;
    } else {
        phase = componentPhase(switchSource);
    }
    if (phase == Phase::Failed) return false;
    refreshSwitches(switchSource);
    return true;
}

ClientLoader::Phase ClientLoader::dataLibraryPhase(const char* ownName) {
    for (const char* const* name = dataLibraryNames_; *name && **name; ++name) {
        // The library's own folder, or the executable's when the library
        // is not found under its module name.
        HMODULE own = GetModuleHandleA(ownName);
        if (!own) own = GetModuleHandleA(nullptr);
        char path[259];
        DWORD n = GetModuleFileNameA(own, path, sizeof path);
        char folder[261] = "";
        if (n != 0 && n != sizeof path) {
            path[n] = '\0';
            char* back = std::strrchr(path, '\\');
            char* slash = std::strrchr(path, '/');
            char* cut = back > slash ? back : slash;
            if (cut) {
                *cut = '\0';
                setDllDirectory(path);
                // The folder ends in a backslash, whichever separator was cut.
                std::snprintf(folder, sizeof folder, "%s\\", path);
            }
        }

        char fullName[520];
        std::snprintf(fullName, sizeof fullName, "%s%s", folder, *name);
        if (HMODULE found = GetModuleHandleA(fullName)) {
            dataLibraryModule_ = found;
            return Phase::DataLibraryInUse;
        }
        DWORD error = 0;
        dataLibraryLoadHandle_ = loadWithRetry(fullName, error);
        if (dataLibraryLoadHandle_) {
            dataLibraryModule_ = GetModuleHandleA(*name);
            // Not found again by its file name: the components are tried,
            // and the data library keeps the reference taken here.
            return dataLibraryModule_ ? Phase::DataLibraryInUse : Phase::Components;
        }
    }
    return Phase::Components;
}

void ClientLoader::setDllDirectory(const char* cutPath) {
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (!kernel) return;
    using GetDir = DWORD (*)(DWORD, LPSTR);
    using SetDir = BOOL (*)(LPCSTR);
    auto getDir = reinterpret_cast<GetDir>(GetProcAddress(kernel, "GetDllDirectoryA"));
    if (getDir) {
        char one[1];
        if (getDir(1, one) == 0) {
            auto setDir = reinterpret_cast<SetDir>(GetProcAddress(kernel, "SetDllDirectoryA"));
            if (setDir && setDir(cutPath) && testRunActive_) {
                char ownPath[261];
                if (ownLibraryPath(ownPath)) {
                    const char* strings[1] = {cutPath};
                    LoaderEventRecord record{EVENTLOG_INFORMATION_TYPE, 0, kEventDllDirectorySet,
                                             1, 0, strings, nullptr};
                    reportLoaderEvent(ownPath, kEventSourceName, record);
                }
            }
        }
    }
    FreeLibrary(kernel);
}

ClientLoader::Phase ClientLoader::componentPhase(HMODULE& switchSource) {
    for (int i = 0; i < kComponentCount; ++i) {
        const char* name = componentNames_[i];
        HMODULE module = GetModuleHandleA(name);
        if (!module) {
            DWORD error = 0;
            HMODULE loaded = nullptr;
            if (i == 0) {
                loaded = loadWithRetry(name, error);
            } else {
                loaded = LoadLibraryA(name);
                if (!loaded) error = GetLastError();
            }
            if (!loaded) {
                // The client library proper fails quietly: the stubs return
                // their failure values.  Any other component is reported,
                // which ends the process.
                if (i != 0) reportLibraryLoadFailure(name, error);
                return Phase::Failed;
            }
            // The reference the load took is kept for the process.
            module = GetModuleHandleA(name);
            if (!module) module = loaded;
        }
        componentModules_[i] = module;
    }
    switchSource = componentModules_[0];
    return Phase::Components;
}

void ClientLoader::refreshSwitches(HMODULE source) {
    struct Pair {
        const char* name;
        NUVXaSwitch* own;
    };
    for (Pair p : {Pair{"xaksw", staticSwitch_}, Pair{"xakswd", dynamicSwitch_}}) {
        auto* theirs = reinterpret_cast<const NUVXaSwitch*>(GetProcAddress(source, p.name));
        if (!theirs || !p.own) continue;
        // The header only: the entries stay the library's own stubs.
        std::memcpy(p.own->name, theirs->name, sizeof p.own->name);
        p.own->flags = theirs->flags;
        p.own->version = theirs->version;
    }
}

void ClientLoader::writeTrace() {
    char value[260];
    DWORD n = GetEnvironmentVariableA("TEST_RUN", value, sizeof value);
    if (n == 0) {
        std::fputs("NUVEI: Environment variable not set\n", stdout);
        std::fflush(stdout);
        return;
    }
    // A value that does not fit names no file that could be opened safely.
    if (n >= sizeof value) return;

    SYSTEMTIME now{};
    GetLocalTime(&now);
    char time[9] = "";
    char date[19] = "";
    if (GetTimeFormatA(LOCALE_EN_US, 0, &now, "HH:mm:ss", time, sizeof time) == 0) time[0] = '\0';
    if (GetDateFormatA(LOCALE_EN_US, 0, &now, "ddd MMM dd '%s' yyyy", date, sizeof date) == 0)
        date[0] = '\0';
    // The date holds a "%s" placeholder for the time.  It is replaced as
    // text: the date is never used as a format.
    char stamp[32];
    const char* mark = std::strstr(date, "%s");
    if (mark) {
        std::snprintf(stamp, sizeof stamp, "%.*s%s%s", static_cast<int>(mark - date), date, time,
                      mark + 2);
    } else {
        std::snprintf(stamp, sizeof stamp, "%s", date);
    }

    std::FILE* file = std::fopen(value, "a+");
    char path[1024] = "";
    DWORD len = GetModuleFileNameA(dataLibraryLoadHandle_, path, sizeof path);
    if (len == 0) path[0] = '\0';
    STARTUPINFOA info{};
    GetStartupInfoA(&info);
    const char* title = info.lpTitle ? info.lpTitle : "";
    char line[8192];
    std::snprintf(line, sizeof line, "TEST:%s loaded:%s at: %s\n", title, path, stamp);
    if (file) {
        std::fputs(line, file);
        std::fclose(file);
    }
}

BOOL DllMain(HINSTANCE, DWORD reason, void*) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: g_processLoader.attach(); break;
    case DLL_PROCESS_DETACH: g_processLoader.detach(); break;
    default: break;
    }
    return TRUE;
}

namespace {
__attribute__((constructor)) void attachLibrary() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void detachLibrary() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }
}  // namespace

}  // namespace kestiv::vesk::binding
