// reporter.cpp - load-failure reports in the event log.
//
// The library's file carries no message table: each event's one string is
// the whole text.  Around a report the event source is registered under the
// Application log's key (class "NUVEVENT", the values "EventMessageFile" and
// "TypesSupported"); the key is removed again after a report unless TEST_RUN
// exists, so that a diagnostic run can look at it.
#include "binding/reporter.h"

#include <kesvesk_modules.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestiv::vesk::binding {

using namespace platform;

namespace {

// Registered by the first report, kept for the rest of the process.
std::atomic<HANDLE> g_cachedEventSource{nullptr};

// The system's text of an error code: empty when it has none.  The text is
// allocated by FormatMessageA and given back with LocalFree.
class SystemText {
public:
    explicit SystemText(DWORD code) {
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&text_), 0, nullptr);
    }
    ~SystemText() {
        if (text_) LocalFree(text_);
    }
    SystemText(const SystemText&) = delete;
    SystemText& operator=(const SystemText&) = delete;
    const char* get() const { return text_ ? text_ : ""; }
    // Gives the text back now (before a process end, which runs no
    // destructor of this frame).
    void release() {
        if (text_) LocalFree(text_);
        text_ = nullptr;
    }

private:
    char* text_ = nullptr;
};

[[noreturn]] void endProcess() { std::exit(1); }

// Makes sure the event source's key exists; false when it cannot be made.
bool registerSourceKey(const char* keyPath, const char* messageFile) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return true;
    }
    char keyClass[] = "NUVEVENT";
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, keyClass, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return false;
    const DWORD types = 7;  // error, warning and information
    bool ok = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(messageFile),
                             static_cast<DWORD>(std::strlen(messageFile) + 1)) == ERROR_SUCCESS &&
              RegSetValueExA(key, "TypesSupported", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&types), sizeof types) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Registers the source's key, writes the event and, unless TEST_RUN
// exists, removes the key again.
void writeEvent(const char* messageFile, const char* sourceName, const LoaderEventRecord& record) {
    // The texts are used whole: the library reads its own path into 261
    // characters and always names the same source.
    std::string file = messageFile;
    std::string source = sourceName;
    std::string keyPath = std::string(kEventLogKey) + "\\" + source;
    if (!registerSourceKey(keyPath.c_str(), file.c_str())) return;
    HANDLE handle = g_cachedEventSource.load(std::memory_order_acquire);
    if (!handle) {
        handle = RegisterEventSourceA(nullptr, source.c_str());
        if (!handle) return;
        HANDLE expected = nullptr;
        if (!g_cachedEventSource.compare_exchange_strong(expected, handle,
                                                         std::memory_order_acq_rel))
            handle = expected;
    }
    if (!ReportEventA(handle, record.eventType, record.category, record.eventId, nullptr,
                      record.stringCount, record.rawDataSize, record.strings, record.rawData))
        return;
    if (!std::getenv("TEST_RUN")) RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
}

}  // namespace

bool ownLibraryPath(char (&path)[261]) {
    char ownName[64];
    std::snprintf(ownName, sizeof ownName, KESVESK_OWN_MODULE_FORMAT_UPPER, KESVESK_VERSION_TEXT);
    path[0] = '\0';
    HMODULE own = GetModuleHandleA(ownName);
    // Without the module, GetModuleFileNameA would name the executable.
    if (!own) return false;
    DWORD n = GetModuleFileNameA(own, path, sizeof path);
    if (n == 0 || n >= sizeof path) {
        path[0] = '\0';
        return false;
    }
    return true;
}

void reportLoaderEvent(const char* messageFile, const char* sourceName,
                       const LoaderEventRecord& record) {
    if (messageFile && sourceName) {
        try {
            writeEvent(messageFile, sourceName, record);
        } catch (...) {
            // Out of memory: no event, the same ending.
        }
    }
    if (record.eventType != EVENTLOG_INFORMATION_TYPE) endProcess();
}

void missingEntryPointMessage(char (&out)[1024], const char* ownPath, const char* modulePath,
                              const char* name, const char* systemText) {
    std::snprintf(out, sizeof out,
                  "A mismatch between %s and %s has been found. Function %s cannot be loaded "
                  "from %s.\nOS Error message: %s"
                  "\nThis application cannot run against the currently installed Kestiv "
                  "software. You may need to upgrade your Kestiv software to a newer version.",
                  ownPath, modulePath, name, modulePath, systemText);
}

void libraryLoadFailureMessage(char (&out)[1024], const char* fileName, const char* systemText) {
    std::snprintf(out, sizeof out, "%s cannot be loaded.\nOS Error message: %s", fileName,
                  systemText);
}

static void missingEntryPointReport(const char* name, HMODULE module, DWORD error);

void reportMissingEntryPoint(const char* name, HMODULE module) noexcept {
    DWORD error = GetLastError();
    reportMissingEntryPointError(name, module, error);
}

void reportMissingEntryPointError(const char* name, HMODULE module, DWORD error) noexcept {
    try {
        missingEntryPointReport(name, module, error);
    } catch (...) {
        // Out of memory: no event, the same ending.
    }
    endProcess();
}

static void missingEntryPointReport(const char* name, HMODULE module, DWORD error) {
    // The module's path, or its base name when the path cannot be read.
    char modulePath[259] = "";
    if (K32GetModuleBaseNameA(GetCurrentProcess(), module, modulePath, sizeof modulePath) == 0)
        modulePath[0] = '\0';
    char fullPath[259];
    DWORD n = GetModuleFileNameA(module, fullPath, sizeof fullPath);
    if (n > 0 && n < sizeof fullPath) std::memcpy(modulePath, fullPath, n + 1);

    SystemText systemText(error);
    char ownPath[261];
    if (!ownLibraryPath(ownPath)) return;  // nothing reported
    char message[1024];
    missingEntryPointMessage(message, ownPath, modulePath, name ? name : "", systemText.get());
    systemText.release();

    const char* strings[1] = {message};
    LoaderEventRecord record{EVENTLOG_ERROR_TYPE, 0, kEventMissingEntryPoint, 1, 0, strings,
                             nullptr};
    reportLoaderEvent(ownPath, kEventSourceName, record);
}

void reportLibraryLoadFailure(const char* fileName, DWORD error) {
    SystemText systemText(error);
    char ownPath[261];
    if (!ownLibraryPath(ownPath)) return;
    char message[1024];
    libraryLoadFailureMessage(message, fileName ? fileName : "", systemText.get());
    systemText.release();

    const char* strings[1] = {message};
    LoaderEventRecord record{EVENTLOG_ERROR_TYPE, 0, kEventLibraryLoadFailure, 1, 0, strings,
                             nullptr};
    reportLoaderEvent(ownPath, kEventSourceName, record);
}

}  // namespace kestiv::vesk::binding
