// reporter.h - the event-log reports of a client that cannot serve the
// library, and the loader's information event.
#pragma once

#include "platform/windows.h"

namespace kestiv::vesk::binding {

using platform::DWORD;
using platform::HMODULE;
using platform::WORD;

// The description of one event, in the order of ReportEventA's arguments.
struct LoaderEventRecord {
    WORD eventType;
    WORD category;
    DWORD eventId;
    WORD stringCount;
    DWORD rawDataSize;
    const char** strings;
    void* rawData;
};

inline constexpr const char kEventSourceName[] = "Kestiv.NUV.DLL";
inline constexpr const char kEventLogKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
inline constexpr DWORD kEventMissingEntryPoint = 0xC0020001;
inline constexpr DWORD kEventLibraryLoadFailure = 0xC0020002;
inline constexpr DWORD kEventDllDirectorySet = 0x40020003;
// A message text keeps at most this many characters.
inline constexpr unsigned kMessageLimit = 1023;

// Writes one event under `sourceName`, registering the source's key around
// it.  Returns for an informational event; ends the process with exit code
// 1 for any other type, whether the event was written or not.
void reportLoaderEvent(const char* messageFile, const char* sourceName,
                       const LoaderEventRecord& record);

// Reports a component library that cannot be loaded (event 0xC0020002) and
// ends the process.  Returns only when the library's own file cannot be
// found, in which case nothing is reported.
void reportLibraryLoadFailure(const char* fileName, DWORD error);

// Reports an entry point that `module` lacks (event 0xC0020001) and ends the
// process with exit code 1.  Takes the reason from GetLastError, so it is
// called right after the failed lookup.
[[noreturn]] void reportMissingEntryPoint(const char* name, HMODULE module) noexcept;
// The same report with the reason already taken.
[[noreturn]] void reportMissingEntryPointError(const char* name, HMODULE module,
                                              DWORD error) noexcept;

// The path of the library's own file (module "KESVESK21.DLL"), read into
// 261 characters; false when it cannot be read.
bool ownLibraryPath(char (&path)[261]);

// The message texts, cut to 1023 characters (exposed for tests).
void missingEntryPointMessage(char (&out)[1024], const char* ownPath, const char* modulePath,
                              const char* name, const char* systemText);
void libraryLoadFailureMessage(char (&out)[1024], const char* fileName, const char* systemText);

}  // namespace kestiv::vesk::binding
