// windows.h - the Windows services that the library calls, on POSIX.
//
// Each service keeps its Windows name, parameters and meaning.  All of them
// go through one table of functions (`Services`), so that a test can replace
// any entry: make a load fail with a chosen error, hide an entry point of
// "kernel32.dll", deny a registry write, record a Sleep instead of sleeping.
//
// Module names follow one rule: a module `NAME.dll` (any letter case) is the
// file `libNAME.so` with NAME lower-cased; a name without an extension gets
// ".dll" as on Windows.  Both '\\' and '/' separate folders in a module name.
// Lookups of loaded modules by name ignore letter case (a versioned file
// name such as libNAME.so.21 answers to NAME.dll too).  The module
// "kernel32.dll" is this layer itself: GetProcAddress on it gives the
// services below by their names.
//
// The event log writes each record to the system log and, when the setting
// KESVESK_EVENT_LOG names a file, appends one line per event there.  The
// registry is a key store in a folder (setting KESVESK_REGISTRY; default
// "kesvesk/registry" under the user's state folder): keys are folders,
// values are files "<name>.value" holding a first line with the type and
// then the data bytes, a key's class is the file ".class".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestiv::vesk::platform {

// ---- types -------------------------------------------------------------
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LSTATUS = LONG;
using LCID = DWORD;
using REGSAM = DWORD;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using HANDLE = void*;
using HLOCAL = void*;
using PSID = void*;

struct ModuleTag;
using HMODULE = ModuleTag*;
using HINSTANCE = HMODULE;
struct KeyTag;
using HKEY = KeyTag*;
using PHKEY = HKEY*;
using FARPROC = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;  // the process's command name
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

// A re-entrant lock.  The storage is initialised by
// InitializeCriticalSection and destroyed by DeleteCriticalSection only, so
// a critical section in static storage has no destructor of its own.
struct CRITICAL_SECTION {
    alignas(std::max_align_t) unsigned char storage[64];
    int initialized;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

struct SECURITY_ATTRIBUTES;

// ---- constants ---------------------------------------------------------
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_KEY_HAS_CHILDREN = 1020;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr LCID LOCALE_EN_US = 0x409;

constexpr WORD EVENTLOG_ERROR_TYPE = 1;
constexpr WORD EVENTLOG_WARNING_TYPE = 2;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 4;

inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// ---- the seam ------------------------------------------------------------
// One entry per service.  `services()` is the table in use; tests assign
// entries (keeping `systemServices()` to delegate to) and put the table back
// before the process ends.
struct Services {
    // modules
    HMODULE (*LoadLibraryA)(LPCSTR name);
    HMODULE (*GetModuleHandleA)(LPCSTR name);
    FARPROC (*GetProcAddress)(HMODULE module, LPCSTR name);
    BOOL (*FreeLibrary)(HMODULE module);
    DWORD (*GetModuleFileNameA)(HMODULE module, LPSTR buffer, DWORD size);
    DWORD (*K32GetModuleBaseNameA)(HANDLE process, HMODULE module, LPSTR buffer, DWORD size);
    DWORD (*GetDllDirectoryA)(DWORD size, LPSTR buffer);
    BOOL (*SetDllDirectoryA)(LPCSTR path);
    // errors and their texts
    DWORD (*GetLastError)();
    void (*SetLastError)(DWORD code);
    DWORD (*FormatMessageA)(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                            LPSTR buffer, DWORD size, void* arguments);
    HLOCAL (*LocalFree)(HLOCAL memory);
    // locks, time, process
    void (*InitializeCriticalSection)(LPCRITICAL_SECTION cs);
    void (*EnterCriticalSection)(LPCRITICAL_SECTION cs);
    void (*LeaveCriticalSection)(LPCRITICAL_SECTION cs);
    void (*DeleteCriticalSection)(LPCRITICAL_SECTION cs);
    void (*Sleep)(DWORD milliseconds);
    DWORD (*GetEnvironmentVariableA)(LPCSTR name, LPSTR buffer, DWORD size);
    void (*GetLocalTime)(SYSTEMTIME* time);
    int (*GetTimeFormatA)(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture,
                          LPSTR buffer, int size);
    int (*GetDateFormatA)(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture,
                          LPSTR buffer, int size);
    void (*GetStartupInfoA)(STARTUPINFOA* info);
    HANDLE (*GetCurrentProcess)();
    // event log
    HANDLE (*RegisterEventSourceA)(LPCSTR server, LPCSTR source);
    BOOL (*ReportEventA)(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user,
                         WORD stringCount, DWORD dataSize, LPCSTR* strings, LPVOID data);
    // where ReportEventA sends a record for the administrator (syslog)
    void (*writeSystemLog)(int priority, const char* text);
    // registry
    LSTATUS (*RegOpenKeyExA)(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
    LSTATUS (*RegCreateKeyExA)(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                               DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                               PHKEY result, DWORD* disposition);
    LSTATUS (*RegSetValueExA)(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD size);
    LSTATUS (*RegDeleteKeyA)(HKEY key, LPCSTR subKey);
    LSTATUS (*RegCloseKey)(HKEY key);
};

Services& services();
const Services& systemServices();

// ---- the services under their Windows names --------------------------------
inline HMODULE LoadLibraryA(LPCSTR n) { return services().LoadLibraryA(n); }
inline HMODULE GetModuleHandleA(LPCSTR n) { return services().GetModuleHandleA(n); }
inline FARPROC GetProcAddress(HMODULE m, LPCSTR n) { return services().GetProcAddress(m, n); }
inline BOOL FreeLibrary(HMODULE m) { return services().FreeLibrary(m); }
inline DWORD GetModuleFileNameA(HMODULE m, LPSTR b, DWORD s) {
    return services().GetModuleFileNameA(m, b, s);
}
inline DWORD K32GetModuleBaseNameA(HANDLE p, HMODULE m, LPSTR b, DWORD s) {
    return services().K32GetModuleBaseNameA(p, m, b, s);
}
inline DWORD GetDllDirectoryA(DWORD s, LPSTR b) { return services().GetDllDirectoryA(s, b); }
inline BOOL SetDllDirectoryA(LPCSTR p) { return services().SetDllDirectoryA(p); }
inline DWORD GetLastError() { return services().GetLastError(); }
inline void SetLastError(DWORD c) { services().SetLastError(c); }
inline DWORD FormatMessageA(DWORD f, const void* src, DWORD id, DWORD lang, LPSTR b, DWORD s,
                            void* args) {
    return services().FormatMessageA(f, src, id, lang, b, s, args);
}
inline HLOCAL LocalFree(HLOCAL m) { return services().LocalFree(m); }
inline void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    services().InitializeCriticalSection(cs);
}
inline void EnterCriticalSection(LPCRITICAL_SECTION cs) { services().EnterCriticalSection(cs); }
inline void LeaveCriticalSection(LPCRITICAL_SECTION cs) { services().LeaveCriticalSection(cs); }
inline void DeleteCriticalSection(LPCRITICAL_SECTION cs) { services().DeleteCriticalSection(cs); }
inline void Sleep(DWORD ms) { services().Sleep(ms); }
inline DWORD GetEnvironmentVariableA(LPCSTR n, LPSTR b, DWORD s) {
    return services().GetEnvironmentVariableA(n, b, s);
}
inline void GetLocalTime(SYSTEMTIME* t) { services().GetLocalTime(t); }
inline int GetTimeFormatA(LCID l, DWORD f, const SYSTEMTIME* t, LPCSTR p, LPSTR b, int s) {
    return services().GetTimeFormatA(l, f, t, p, b, s);
}
inline int GetDateFormatA(LCID l, DWORD f, const SYSTEMTIME* t, LPCSTR p, LPSTR b, int s) {
    return services().GetDateFormatA(l, f, t, p, b, s);
}
inline void GetStartupInfoA(STARTUPINFOA* i) { services().GetStartupInfoA(i); }
inline HANDLE GetCurrentProcess() { return services().GetCurrentProcess(); }
inline HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
    return services().RegisterEventSourceA(server, source);
}
inline BOOL ReportEventA(HANDLE h, WORD type, WORD cat, DWORD id, PSID user, WORD n, DWORD size,
                         LPCSTR* strings, LPVOID data) {
    return services().ReportEventA(h, type, cat, id, user, n, size, strings, data);
}
inline LSTATUS RegOpenKeyExA(HKEY k, LPCSTR sub, DWORD o, REGSAM a, PHKEY r) {
    return services().RegOpenKeyExA(k, sub, o, a, r);
}
inline LSTATUS RegCreateKeyExA(HKEY k, LPCSTR sub, DWORD res, LPSTR cls, DWORD o, REGSAM a,
                               SECURITY_ATTRIBUTES* sec, PHKEY r, DWORD* disp) {
    return services().RegCreateKeyExA(k, sub, res, cls, o, a, sec, r, disp);
}
inline LSTATUS RegSetValueExA(HKEY k, LPCSTR n, DWORD res, DWORD t, const BYTE* d, DWORD s) {
    return services().RegSetValueExA(k, n, res, t, d, s);
}
inline LSTATUS RegDeleteKeyA(HKEY k, LPCSTR sub) { return services().RegDeleteKeyA(k, sub); }
inline LSTATUS RegCloseKey(HKEY k) { return services().RegCloseKey(k); }

// ---- reading back (tests and tools) ----------------------------------------
// The file that a module name stands for: "kesnuv21.dll" -> "libkesnuv21.so",
// "C:\\dir/x.DLL" -> "C:/dir/libx.so".
std::string moduleFileName(const std::string& moduleName);

// One line of the event-log file, split into its fields.
struct EventLine {
    std::string time;
    std::string source;
    WORD type = 0;
    WORD category = 0;
    DWORD eventId = 0;
    std::vector<std::string> strings;
};
// Every event recorded in the file `path` (empty when there is none).
std::vector<EventLine> readEventLog(const std::string& path);

// The folder of the registry's root (the setting, or its default).
std::string registryRoot();
// Whether the key exists, and the type and bytes of one of its values.
bool registryKeyExists(HKEY root, const std::string& subKey);
struct RegistryValue {
    DWORD type = REG_NONE;
    std::string data;
};
std::optional<RegistryValue> readRegistryValue(HKEY root, const std::string& subKey,
                                               const std::string& name);
std::optional<std::string> readRegistryClass(HKEY root, const std::string& subKey);

}  // namespace kestiv::vesk::platform
