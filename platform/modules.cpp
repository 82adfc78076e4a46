// modules.cpp - module loading and lookup over the dynamic linker.
//
// A module handle is the handle that dlopen gives for the object (the same
// for every load of one object while it stays loaded); the executable's is
// dlopen(nullptr).  "kernel32.dll" is answered by this layer itself.
#include "platform/platform_internal.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace kestiv::vesk::platform {
namespace {

// The pseudo module that stands for this layer ("kernel32.dll").
char g_kernelModuleTag;
HMODULE kernelModule() { return reinterpret_cast<HMODULE>(&g_kernelModuleTag); }

// The process's extra search folder (SetDllDirectoryA).
std::mutex g_dllDirectoryLock;
char g_dllDirectory[4096];

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits a module name at its last separator of either kind.
void splitName(const std::string& name, std::string& folder, std::string& base) {
    auto pos = name.find_last_of("\\/");
    if (pos == std::string::npos) {
        folder.clear();
        base = name;
    } else {
        folder = name.substr(0, pos);
        base = name.substr(pos + 1);
        std::replace(folder.begin(), folder.end(), '\\', '/');
        if (folder.empty()) folder = "/";
    }
}

std::string mappedBase(const std::string& base) {
    std::string l = lower(base);
    if (l.size() > 4 && l.compare(l.size() - 4, 4, ".dll") == 0)
        return "lib" + l.substr(0, l.size() - 4) + ".so";
    if (base.find('.') == std::string::npos) return "lib" + l + ".so";
    return base;
}

bool isKernelName(const std::string& name) {
    std::string folder, base;
    splitName(name, folder, base);
    return lower(base) == "kernel32.dll" || lower(base) == "kernel32";
}

// Whether the file name of a loaded object answers to the mapped name:
// equal ignoring case, or followed by a version suffix (".21", ".21.0.0").
bool baseMatches(const std::string& loaded, const std::string& wanted) {
    std::string l = lower(loaded), w = lower(wanted);
    if (l == w) return true;
    if (l.size() <= w.size() + 1 || l.compare(0, w.size(), w) != 0 || l[w.size()] != '.')
        return false;
    return std::all_of(l.begin() + static_cast<long>(w.size()), l.end(),
                       [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

std::string baseOf(const std::string& path) {
    auto pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string executablePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

struct FindRequest {
    std::string folder;  // empty: by file name alone
    std::string base;    // mapped file name
    std::string found;   // path of the loaded object
};

int findLoaded(struct dl_phdr_info* info, size_t, void* data) {
    auto* req = static_cast<FindRequest*>(data);
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    std::string path = info->dlpi_name;
    if (!baseMatches(baseOf(path), req->base)) return 0;
    if (!req->folder.empty()) {
        auto slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (!sameFile(req->folder, folder)) return 0;
    }
    req->found = path;
    return 1;
}

// The handle of a loaded object by its path, without keeping a reference.
HMODULE handleOfLoaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return nullptr;
    ::dlclose(h);
    return reinterpret_cast<HMODULE>(h);
}

HMODULE executableModule() {
    void* h = ::dlopen(nullptr, RTLD_LAZY);
    return reinterpret_cast<HMODULE>(h);
}

// The Windows error of a failed dlopen of `path`.
DWORD loadError(const std::string& path, const char* message) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return ERROR_MOD_NOT_FOUND;
    if (::access(path.c_str(), R_OK) != 0) return ERROR_ACCESS_DENIED;
    // The file is there: a dependency missing, or not a loadable object.
    if (message && std::strstr(message, "cannot open shared object file")) {
        std::string m = message;
        // The message names the file that could not be opened first.
        if (m.rfind(path, 0) != 0) return ERROR_MOD_NOT_FOUND;
    }
    return ERROR_BAD_EXE_FORMAT;
}

HMODULE tryLoad(const std::string& path, DWORD& error) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) return reinterpret_cast<HMODULE>(h);
    error = loadError(path, ::dlerror());
    return nullptr;
}

std::string folderOf(const std::string& path) {
    auto pos = path.rfind('/');
    if (pos == std::string::npos) return {};
    return pos == 0 ? "/" : path.substr(0, pos);
}

bool fileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- the services ---------------------------------------------------------

HMODULE sysGetModuleHandleA(LPCSTR name) {
    if (!name) return executableModule();
    if (isKernelName(name)) return kernelModule();
    FindRequest req;
    std::string base;
    splitName(name, req.folder, base);
    req.base = mappedBase(base);
    if (::dl_iterate_phdr(findLoaded, &req) != 0) {
        if (HMODULE h = handleOfLoaded(req.found)) return h;
    }
    // The executable answers to its own file name.
    std::string exe = executablePath();
    if (!exe.empty() && lower(baseOf(exe)) == lower(base) &&
        (req.folder.empty() || sameFile(req.folder + "/" + base, exe)))
        return executableModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE sysLoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (isKernelName(name)) return kernelModule();
    std::string folder, base;
    splitName(name, folder, base);
    std::string file = mappedBase(base);
    DWORD error = ERROR_MOD_NOT_FOUND;
    if (!folder.empty()) {
        if (HMODULE h = tryLoad(folder + "/" + file, error)) return h;
        SetLastError(error);
        return nullptr;
    }
    // A module already loaded under this name is taken again.
    FindRequest req;
    req.base = file;
    if (::dl_iterate_phdr(findLoaded, &req) != 0) {
        if (HMODULE h = tryLoad(req.found, error)) return h;
    }
    // The search order: the executable's folder, the DLL directory, then
    // the dynamic linker's own search.
    std::vector<std::string> folders;
    if (std::string exeFolder = folderOf(executablePath()); !exeFolder.empty())
        folders.push_back(exeFolder);
    {
        std::lock_guard lock(g_dllDirectoryLock);
        if (g_dllDirectory[0]) {
            std::string d = g_dllDirectory;
            std::replace(d.begin(), d.end(), '\\', '/');
            folders.push_back(d);
        }
    }
    for (const auto& f : folders) {
        std::string path = f + "/" + file;
        if (!fileExists(path)) continue;
        if (HMODULE h = tryLoad(path, error)) return h;
        SetLastError(error);
        return nullptr;
    }
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) return reinterpret_cast<HMODULE>(h);
    const char* message = ::dlerror();
    SetLastError(message && std::strstr(message, "cannot open shared object file") &&
                         std::strncmp(message, file.c_str(), file.size()) == 0
                     ? ERROR_MOD_NOT_FOUND
                     : ERROR_BAD_EXE_FORMAT);
    return nullptr;
}

BOOL sysFreeLibrary(HMODULE module) {
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module == kernelModule()) return TRUE;
    if (::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

struct link_map* linkMapOf(HMODULE module) {
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

FARPROC kernelProc(const char* name);

FARPROC sysGetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module == kernelModule()) {
        if (FARPROC p = kernelProc(name)) return p;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(module, name);
    if (address) {
        // Only the module's own exports count, not those of the objects it
        // depends on.
        Dl_info info{};
        struct link_map* owner = nullptr;
        if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) &&
            owner == linkMapOf(module)) {
            FARPROC result;
            std::memcpy(&result, &address, sizeof result);
            return result;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// Copies `text` into a buffer of `size` characters the Windows way: the
// length without the terminator when it fits; otherwise `size` characters
// of it cut to size - 1 plus a terminator, and ERROR_INSUFFICIENT_BUFFER.
DWORD copyOut(const std::string& text, LPSTR buffer, DWORD size) {
    if (size == 0 || !buffer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

std::string pathOfModule(HMODULE module) {
    if (!module) return executablePath();
    if (module == kernelModule()) {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&sysGetProcAddress), &info) && info.dli_fname)
            return info.dli_fname[0] ? info.dli_fname : executablePath();
        return {};
    }
    struct link_map* map = linkMapOf(module);
    if (!map) return {};
    if (!map->l_name || !*map->l_name) return executablePath();
    return map->l_name;
}

DWORD sysGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path = pathOfModule(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return copyOut(path, buffer, size);
}

DWORD sysK32GetModuleBaseNameA(HANDLE, HMODULE module, LPSTR buffer, DWORD size) {
    std::string path = pathOfModule(module);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string base = baseOf(path);
    if (!buffer || size == 0) return 0;
    // Cut to fit, as the base-name service does, without an error.
    size_t n = std::min<size_t>(base.size(), size - 1);
    std::memcpy(buffer, base.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

DWORD sysGetDllDirectoryA(DWORD size, LPSTR buffer) {
    std::lock_guard lock(g_dllDirectoryLock);
    DWORD length = static_cast<DWORD>(std::strlen(g_dllDirectory));
    if (length == 0) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, g_dllDirectory, length + 1);
    return length;
}

BOOL sysSetDllDirectoryA(LPCSTR path) {
    std::lock_guard lock(g_dllDirectoryLock);
    if (!path) {
        g_dllDirectory[0] = '\0';
        return TRUE;
    }
    size_t n = std::strlen(path);
    if (n >= sizeof g_dllDirectory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(g_dllDirectory, path, n + 1);
    return TRUE;
}

FARPROC kernelProc(const char* name) {
    const Services& s = services();
    struct Entry {
        const char* name;
        FARPROC proc;
    };
    const Entry entries[] = {
        {"GetDllDirectoryA", reinterpret_cast<FARPROC>(s.GetDllDirectoryA)},
        {"SetDllDirectoryA", reinterpret_cast<FARPROC>(s.SetDllDirectoryA)},
        {"LoadLibraryA", reinterpret_cast<FARPROC>(s.LoadLibraryA)},
        {"GetModuleHandleA", reinterpret_cast<FARPROC>(s.GetModuleHandleA)},
        {"GetProcAddress", reinterpret_cast<FARPROC>(s.GetProcAddress)},
        {"FreeLibrary", reinterpret_cast<FARPROC>(s.FreeLibrary)},
        {"GetModuleFileNameA", reinterpret_cast<FARPROC>(s.GetModuleFileNameA)},
        {"K32GetModuleBaseNameA", reinterpret_cast<FARPROC>(s.K32GetModuleBaseNameA)},
    };
    for (const auto& e : entries)
        if (std::strcmp(e.name, name) == 0) return e.proc;
    return nullptr;
}

}  // namespace

std::string moduleFileName(const std::string& moduleName) {
    std::string folder, base;
    splitName(moduleName, folder, base);
    std::string file = mappedBase(base);
    if (folder.empty()) return file;
    return folder == "/" ? "/" + file : folder + "/" + file;
}

void installModuleServices(Services& s) {
    s.LoadLibraryA = sysLoadLibraryA;
    s.GetModuleHandleA = sysGetModuleHandleA;
    s.GetProcAddress = sysGetProcAddress;
    s.FreeLibrary = sysFreeLibrary;
    s.GetModuleFileNameA = sysGetModuleFileNameA;
    s.K32GetModuleBaseNameA = sysK32GetModuleBaseNameA;
    s.GetDllDirectoryA = sysGetDllDirectoryA;
    s.SetDllDirectoryA = sysSetDllDirectoryA;
}

}  // namespace kestiv::vesk::platform
