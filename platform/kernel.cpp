// kernel.cpp - error codes and their texts, critical sections, Sleep, the
// environment, local time and its formatting, the start-up information.
#include "platform/platform_internal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

namespace kestiv::vesk::platform {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD sysGetLastError() { return t_lastError; }
void sysSetLastError(DWORD code) { t_lastError = code; }

// The text of each error code this layer reports.
const char* errorText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The file or key could not be found.";
    case ERROR_PATH_NOT_FOUND: return "The path could not be found.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is not valid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory is available for this operation.";
    case ERROR_SHARING_VIOLATION:
        return "The file cannot be opened because another process has it open.";
    case ERROR_INVALID_PARAMETER: return "A parameter is not valid.";
    case ERROR_INSUFFICIENT_BUFFER: return "The buffer is too small for the result.";
    case ERROR_MOD_NOT_FOUND: return "The module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The entry point could not be found in the module.";
    case ERROR_BAD_EXE_FORMAT:
        return "The module is not a loadable library, or one it depends on is missing.";
    case ERROR_ENVVAR_NOT_FOUND: return "The environment variable does not exist.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_KEY_HAS_CHILDREN: return "The key has subkeys and cannot be deleted.";
    default: return nullptr;
    }
}

DWORD sysFormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, LPSTR buffer,
                        DWORD size, void*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = errorText(messageId);
    if (!text) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    size_t n = std::strlen(text);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The buffer argument is where the address of the new text goes.
        auto* mem = static_cast<char*>(std::malloc(n + 1));
        if (!mem) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(mem, text, n + 1);
        *reinterpret_cast<char**>(buffer) = mem;
        return static_cast<DWORD>(n);
    }
    if (size <= n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, n + 1);
    return static_cast<DWORD>(n);
}

HLOCAL sysLocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

// ---- critical sections ------------------------------------------------------
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage));

std::recursive_mutex* mutexOf(LPCRITICAL_SECTION cs) {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage));
}

void sysInitializeCriticalSection(LPCRITICAL_SECTION cs) {
    new (cs->storage) std::recursive_mutex();
    cs->initialized = 1;
}
void sysEnterCriticalSection(LPCRITICAL_SECTION cs) { mutexOf(cs)->lock(); }
void sysLeaveCriticalSection(LPCRITICAL_SECTION cs) { mutexOf(cs)->unlock(); }
void sysDeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs->initialized) return;
    mutexOf(cs)->~recursive_mutex();
    cs->initialized = 0;
}

void sysSleep(DWORD milliseconds) {
    struct timespec ts{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

DWORD sysGetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    size_t n = std::strlen(value);
    if (n == 0) {
        // An empty value gives 0, the same as no value, with no error.
        if (buffer && size > 0) buffer[0] = '\0';
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    if (!buffer || size <= n) return static_cast<DWORD>(n + 1);
    std::memcpy(buffer, value, n + 1);
    return static_cast<DWORD>(n);
}

// ---- local time and its pictures --------------------------------------------
void sysGetLocalTime(SYSTEMTIME* out) {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm{};
    ::localtime_r(&now.tv_sec, &tm);
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

std::string number(unsigned value, int width) {
    std::string s = std::to_string(value);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// Expands a picture of English (United States) dates or times.  `isDate`
// selects the letters that count: d M y g for dates, h H m s t for times;
// text in single quotes passes through ('' is one quote).
bool expandPicture(const char* picture, const SYSTEMTIME& t, bool isDate, std::string& out) {
    for (const char* p = picture; *p;) {
        char c = *p;
        if (c == '\'') {
            ++p;
            while (*p) {
                if (*p == '\'') {
                    if (p[1] == '\'') {
                        out += '\'';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                out += *p++;
            }
            continue;
        }
        int run = 1;
        while (p[run] == c) ++run;
        bool handled = true;
        if (isDate && c == 'd') {
            if (run == 1) out += number(t.wDay, 1);
            else if (run == 2) out += number(t.wDay, 2);
            else if (t.wDayOfWeek > 6) return false;
            else if (run == 3) out += std::string(kDays[t.wDayOfWeek], 3);
            else out += kDays[t.wDayOfWeek];
        } else if (isDate && c == 'M') {
            if (t.wMonth < 1 || t.wMonth > 12) return false;
            if (run == 1) out += number(t.wMonth, 1);
            else if (run == 2) out += number(t.wMonth, 2);
            else if (run == 3) out += std::string(kMonths[t.wMonth - 1], 3);
            else out += kMonths[t.wMonth - 1];
        } else if (isDate && c == 'y') {
            if (run == 1) out += number(t.wYear % 100, 1);
            else if (run == 2) out += number(t.wYear % 100, 2);
            else out += number(t.wYear, 4);
        } else if (isDate && c == 'g') {
            out += "A.D.";
        } else if (!isDate && c == 'h') {
            unsigned h = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
            out += number(h, run >= 2 ? 2 : 1);
        } else if (!isDate && c == 'H') {
            out += number(t.wHour, run >= 2 ? 2 : 1);
        } else if (!isDate && c == 'm') {
            out += number(t.wMinute, run >= 2 ? 2 : 1);
        } else if (!isDate && c == 's') {
            out += number(t.wSecond, run >= 2 ? 2 : 1);
        } else if (!isDate && c == 't') {
            const char* marker = t.wHour < 12 ? "AM" : "PM";
            out += run >= 2 ? std::string(marker) : std::string(marker, 1);
        } else {
            handled = false;
        }
        if (handled) {
            p += run;
        } else {
            out += c;
            ++p;
        }
    }
    return true;
}

// The Windows way of giving back a formatted text: with size 0 the length
// that is needed (terminator included); otherwise the length written
// (terminator included), or 0 when it does not fit.
int giveBack(const std::string& text, LPSTR buffer, int size) {
    int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (!buffer || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return needed;
}

SYSTEMTIME nowOr(const SYSTEMTIME* given) {
    if (given) return *given;
    SYSTEMTIME t{};
    sysGetLocalTime(&t);
    return t;
}

int sysGetTimeFormatA(LCID, DWORD, const SYSTEMTIME* time, LPCSTR picture, LPSTR buffer, int size) {
    SYSTEMTIME t = nowOr(time);
    if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    expandPicture(picture ? picture : "h:mm:ss tt", t, false, out);
    return giveBack(out, buffer, size);
}

int sysGetDateFormatA(LCID, DWORD, const SYSTEMTIME* date, LPCSTR picture, LPSTR buffer, int size) {
    SYSTEMTIME t = nowOr(date);
    std::string out;
    if (size < 0 || !expandPicture(picture ? picture : "M/d/yyyy", t, true, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return giveBack(out, buffer, size);
}

// ---- the process ----------------------------------------------------------------
std::once_flag g_titleOnce;
char g_title[256];

void sysGetStartupInfoA(STARTUPINFOA* info) {
    std::call_once(g_titleOnce, [] {
        const char* name = program_invocation_short_name;
        if (name) {
            std::strncpy(g_title, name, sizeof g_title - 1);
            g_title[sizeof g_title - 1] = '\0';
        }
    });
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
    info->lpTitle = g_title;
}

HANDLE sysGetCurrentProcess() {
    // The pseudo handle of the calling process.
    return reinterpret_cast<HANDLE>(~std::uintptr_t{0});
}

}  // namespace

void installKernelServices(Services& s) {
    s.GetLastError = sysGetLastError;
    s.SetLastError = sysSetLastError;
    s.FormatMessageA = sysFormatMessageA;
    s.LocalFree = sysLocalFree;
    s.InitializeCriticalSection = sysInitializeCriticalSection;
    s.EnterCriticalSection = sysEnterCriticalSection;
    s.LeaveCriticalSection = sysLeaveCriticalSection;
    s.DeleteCriticalSection = sysDeleteCriticalSection;
    s.Sleep = sysSleep;
    s.GetEnvironmentVariableA = sysGetEnvironmentVariableA;
    s.GetLocalTime = sysGetLocalTime;
    s.GetTimeFormatA = sysGetTimeFormatA;
    s.GetDateFormatA = sysGetDateFormatA;
    s.GetStartupInfoA = sysGetStartupInfoA;
    s.GetCurrentProcess = sysGetCurrentProcess;
}

}  // namespace kestiv::vesk::platform
