// loader.h - the client loader and the module table the stubs read.
#pragma once

#include "platform/windows.h"

#include <nuv/nuv_types.h>

#include <atomic>

namespace kestiv::vesk::binding {

using platform::DWORD;
using platform::HMODULE;

constexpr int kComponentCount = 14;

// The state of one client loader.  The library has one for the process
// (`processLoader`); tests make their own over the platform seam.  All of it
// is trivially destructible, so that the loader still works while the
// process ends (the detach routine runs after static destructors).
class ClientLoader {
public:
    // `dataLibraryNames` and `componentNames` are lists of module names
    // ended by an empty name (the component list holds fourteen); the two
    // switch records are the ones whose headers a load refreshes.
    constexpr ClientLoader(const char* const* dataLibraryNames, const char* const* componentNames,
                           NUVXaSwitch* staticSwitch, NUVXaSwitch* dynamicSwitch)
        : dataLibraryNames_(dataLibraryNames),
          componentNames_(componentNames),
          staticSwitch_(staticSwitch),
          dynamicSwitch_(dynamicSwitch) {}

    // Process attach: creates the loader lock.
    void attach();
    // Process detach: releases the data library if this loader loaded it,
    // and deletes the lock.
    void detach();

    // 1 when the client is in place, 0 when this attempt failed (the next
    // call tries again).  Once it returned 1 it answers 1 without the lock.
    int load() noexcept;

    // The module of a component by its place (1 to 14); meaningful only
    // after load() returned 1.
    HMODULE componentModule(int place) const { return componentModules_[place - 1]; }
    HMODULE dataLibraryModule() const { return dataLibraryModule_; }
    HMODULE dataLibraryLoadHandle() const { return dataLibraryLoadHandle_; }
    bool loaded() const noexcept { return loadPending_.load(std::memory_order_acquire) == 0; }
    bool testRunActive() const { return testRunActive_; }

private:
    enum class Phase { DataLibraryInUse, Components, Failed };

    bool loadLocked();
    Phase dataLibraryPhase(const char* ownName);
    Phase componentPhase(HMODULE& switchSource);
    void setDllDirectory(const char* cutPath);
    void writeTrace();
    void refreshSwitches(HMODULE source);

    const char* const* dataLibraryNames_;
    const char* const* componentNames_;
    NUVXaSwitch* staticSwitch_;
    NUVXaSwitch* dynamicSwitch_;

    std::atomic<int> loadPending_{1};
    platform::CRITICAL_SECTION loaderLock_{};
    bool testRunActive_ = false;
    HMODULE componentModules_[kComponentCount] = {};
    HMODULE dataLibraryModule_ = nullptr;
    HMODULE dataLibraryLoadHandle_ = nullptr;
};

// The loader of the process, used by every stub.
ClientLoader& processLoader();
extern ClientLoader g_processLoader;

// The stubs' fast test: true once the process loader has loaded the client
// (the acquire load that load() starts with).
inline bool clientLoaded() noexcept { return g_processLoader.loaded(); }

// Loads the client libraries once per process: processLoader().load().
int loadClientLibraries() noexcept;

// The module that the stubs of a component (1, 3, 6, 7 or 8) resolve their
// entry points through; valid only after loadClientLibraries returned 1.
HMODULE componentModule(int place);

// The library's own XA switch records (not exported).  Their entries are
// the library's stubs; a load copies name, flags and version from the
// client's "xaksw" and "xakswd".
extern NUVXaSwitch staticXaSwitch;
extern NUVXaSwitch dynamicXaSwitch;

// The library's entry point, run as the shared object's constructor (attach)
// and destructor (detach).  Returns TRUE for every reason.
platform::BOOL DllMain(platform::HINSTANCE instance, DWORD reason, void* reserved);

// Loads `name`; while the load fails with a sharing violation it tries
// again at once, up to five more times, waiting 1000 ms after each further
// attempt that fails so.  `error` receives the last attempt's error.
HMODULE loadWithRetry(const char* name, DWORD& error);

}  // namespace kestiv::vesk::binding
