// eventlog.cpp - the event log: the system log, and one line per event in
// the file that KESVESK_EVENT_LOG names.
//
// A line is: local time, source, type, category, event id (hex) and the
// strings, separated by tabs; a backslash, tab, newline or carriage return
// inside a field is written as \\, \t, \n or \r, so that an event stays on
// one line.
#include "platform/platform_internal.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>

namespace kestiv::vesk::platform {
namespace {

// Sources are never deregistered; each stays on this list, so that every
// handle given out remains valid (and reachable) for the life of the process.
struct EventSource {
    char name[256];
    EventSource* next;
};
std::atomic<EventSource*> g_sources{nullptr};

HANDLE sysRegisterEventSourceA(LPCSTR server, LPCSTR source) {
    if (!source || (server && *server)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new (std::nothrow) EventSource{};
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::strncpy(s->name, source, sizeof s->name - 1);
    s->next = g_sources.load(std::memory_order_relaxed);
    while (!g_sources.compare_exchange_weak(s->next, s, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    return s;
}

std::string escape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *p;
        }
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* typeName(WORD type) {
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return "error";
    case EVENTLOG_WARNING_TYPE: return "warning";
    case EVENTLOG_INFORMATION_TYPE: return "information";
    default: return "other";
    }
}

void sysWriteSystemLog(int priority, const char* text) {
    ::syslog(LOG_USER | priority, "%s", text);
}

BOOL sysReportEventA(HANDLE source, WORD type, WORD category, DWORD eventId, PSID, WORD count,
                     DWORD, LPCSTR* strings, LPVOID) {
    auto* s = static_cast<EventSource*>(source);
    if (!s || (count && !strings)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    char head[128];
    std::snprintf(head, sizeof head, "\t%s\t%u\t0x%08X", typeName(type), unsigned{category},
                  unsigned{eventId});
    std::string line = std::string(stamp) + "\t" + escape(s->name) + head;
    char summary[96];
    std::snprintf(summary, sizeof summary, ": %s event 0x%08X, category %u:", typeName(type),
                  unsigned{eventId}, unsigned{category});
    std::string text = escape(s->name) + summary;
    for (WORD i = 0; i < count; ++i) {
        std::string field = escape(strings[i] ? strings[i] : "");
        line += "\t" + field;
        text += " " + field;
    }
    int priority = type == EVENTLOG_ERROR_TYPE     ? LOG_ERR
                   : type == EVENTLOG_WARNING_TYPE ? LOG_WARNING
                                                   : LOG_INFO;
    services().writeSystemLog(priority, text.c_str());
    if (const char* file = std::getenv("KESVESK_EVENT_LOG"); file && *file) {
        line += "\n";
        // One write of the whole line in append mode, so that lines of
        // several processes do not interleave.
        int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
        if (written != static_cast<ssize_t>(line.size())) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

std::vector<EventLine> readEventLog(const std::string& path) {
    std::vector<EventLine> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 5) continue;
        EventLine e;
        e.time = fields[0];
        e.source = unescape(fields[1]);
        e.type = fields[2] == "error"         ? EVENTLOG_ERROR_TYPE
                 : fields[2] == "warning"     ? EVENTLOG_WARNING_TYPE
                 : fields[2] == "information" ? EVENTLOG_INFORMATION_TYPE
                                              : 0;
        e.category = static_cast<WORD>(std::strtoul(fields[3].c_str(), nullptr, 10));
        e.eventId = static_cast<DWORD>(std::strtoul(fields[4].c_str(), nullptr, 16));
        for (size_t i = 5; i < fields.size(); ++i) e.strings.push_back(unescape(fields[i]));
        events.push_back(std::move(e));
    }
    return events;
}

void installEventLogServices(Services& s) {
    s.RegisterEventSourceA = sysRegisterEventSourceA;
    s.ReportEventA = sysReportEventA;
    s.writeSystemLog = sysWriteSystemLog;
}

}  // namespace kestiv::vesk::platform
