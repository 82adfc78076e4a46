// registry.cpp - a hierarchical key store in a folder.
//
// Under the root folder each predefined key is a folder of its own name
// ("HKEY_LOCAL_MACHINE"); a key is a folder, a value the file
// "<name>.value" (first line the type, then the data bytes), the class the
// file ".class".  Key names ignore letter case, as on Windows: an existing
// folder whose name differs only in case is the same key.  The rights a
// caller asks for are checked against the folder's permission bits for the
// process's user and group.
#include "platform/platform_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace kestiv::vesk::platform {
namespace {

struct OpenKey {
    std::string folder;
    REGSAM access;
};

const char* rootName(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    return nullptr;
}

// Splits a key path at its backslashes, empty parts dropped.
std::vector<std::string> parts(LPCSTR subKey) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = subKey ? subKey : ""; *p; ++p) {
        if (*p == '\\') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool validPart(const std::string& p) {
    return p != "." && p != ".." && p.find('/') == std::string::npos && p[0] != '.';
}

bool isFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The child folder of `parent` named `name` ignoring case, if any.
std::string findChild(const std::string& parent, const std::string& name) {
    if (isFolder(parent + "/" + name)) return name;
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) return {};
    std::string found;
    while (struct dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && isFolder(parent + "/" + e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether the folder's permission bits give the process these rights
// (R_OK, W_OK, X_OK bits); the owner's, group's or others' bits apply.
bool permits(const std::string& folder, int want) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return false;
    unsigned bits;
    if (st.st_uid == ::geteuid()) bits = (st.st_mode >> 6) & 7;
    else if (st.st_gid == ::getegid()) bits = (st.st_mode >> 3) & 7;
    else bits = st.st_mode & 7;
    unsigned need = ((want & R_OK) ? 4u : 0u) | ((want & W_OK) ? 2u : 0u) | ((want & X_OK) ? 1u : 0u);
    return (bits & need) == need;
}

int rightsFor(REGSAM access) {
    int want = X_OK;
    if (access & (KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY)) want |= R_OK;
    if (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) want |= W_OK;
    return want;
}

std::string rootFolder() {
    if (const char* r = std::getenv("KESVESK_REGISTRY"); r && *r) return r;
    std::string state;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) state = x;
    else if (const char* h = std::getenv("HOME"); h && *h) state = std::string(h) + "/.local/state";
    else state = "/tmp";
    return state + "/kesvesk/registry";
}

// The folder of a key given as an open key or a predefined key.
bool baseFolder(HKEY key, std::string& folder, REGSAM* access) {
    if (const char* root = rootName(key)) {
        folder = rootFolder() + "/" + root;
        if (access) *access = KEY_READ | KEY_WRITE;
        return true;
    }
    if (!key) return false;
    auto* k = reinterpret_cast<OpenKey*>(key);
    folder = k->folder;
    if (access) *access = k->access;
    return true;
}

// Resolves the folder of an existing key; ERROR_FILE_NOT_FOUND otherwise.
LSTATUS resolve(const std::string& base, const std::vector<std::string>& path, std::string& out) {
    out = base;
    if (!isFolder(out)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    for (const auto& p : path) {
        if (!validPart(p)) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
        std::string child = findChild(out, p);
        if (child.empty()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
        out += "/" + child;
    }
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS makeOpenKey(const std::string& folder, REGSAM access, PHKEY result) {
    auto* k = new (std::nothrow) OpenKey{folder, access};
    if (!k) return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
    *result = reinterpret_cast<HKEY>(k);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS sysRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string base, folder;
    if (!baseFolder(key, base, nullptr)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (LSTATUS r = resolve(base, parts(subKey), folder); r != 0) return r;
    if (!permits(folder, rightsFor(access))) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    return makeOpenKey(folder, access, result);
}

bool makeFolder(const std::string& path) {
    if (isFolder(path)) return true;
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool writeFile(const std::string& path, const std::string& content) {
    std::string tmp = path + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

LSTATUS sysRegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR keyClass, DWORD, REGSAM access,
                           SECURITY_ATTRIBUTES*, PHKEY result, DWORD* disposition) {
    if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string folder;
    if (!baseFolder(key, folder, nullptr)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    if (rootName(key) && !isFolder(folder)) {
        // The store's root comes into being with its first key.
        auto slash = folder.rfind('/');
        std::string top = folder.substr(0, slash);
        if (!makeFolder(top) || (!permits(top, W_OK | X_OK)) || !makeFolder(folder))
            return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    }
    bool created = false;
    for (const auto& p : parts(subKey)) {
        if (!validPart(p)) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
        std::string child = findChild(folder, p);
        if (child.empty()) {
            if (!permits(folder, W_OK | X_OK) || ::mkdir((folder + "/" + p).c_str(), 0755) != 0)
                return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
            child = p;
            created = true;
        } else if (!permits(folder, X_OK)) {
            return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
        }
        folder += "/" + child;
    }
    if (!permits(folder, rightsFor(access))) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    if (created && keyClass && *keyClass && !writeFile(folder + "/.class", keyClass))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return makeOpenKey(folder, access, result);
}

std::string typeLine(DWORD type) {
    switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    default: return std::to_string(type);
    }
}

DWORD typeOf(const std::string& line) {
    for (DWORD t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD})
        if (typeLine(t) == line) return t;
    return static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
}

std::string valueFile(const std::string& folder, LPCSTR name) {
    std::string n = name && *name ? name : "(default)";
    return folder + "/" + n + ".value";
}

LSTATUS sysRegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!key || rootName(key)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    auto* k = reinterpret_cast<OpenKey*>(key);
    if (!(k->access & KEY_SET_VALUE)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    if (name && std::strpbrk(name, "/\\")) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    if (size && !data) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    if (!permits(k->folder, W_OK | X_OK)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    std::string content = typeLine(type) + "\n";
    content.append(reinterpret_cast<const char*>(data), size);
    if (!writeFile(valueFile(k->folder, name), content))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS sysRegDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::string base, folder;
    if (!baseFolder(key, base, nullptr)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    auto path = parts(subKey);
    if (path.empty()) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    if (LSTATUS r = resolve(base, path, folder); r != 0) return r;
    std::string parent = folder.substr(0, folder.rfind('/'));
    if (!permits(parent, W_OK | X_OK) || !permits(folder, R_OK | W_OK | X_OK))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    // A key with subkeys stays, as on Windows; its values go with it.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    std::vector<std::string> files;
    bool hasChildren = false;
    while (struct dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (isFolder(folder + "/" + n)) hasChildren = true;
        else files.push_back(n);
    }
    ::closedir(dir);
    if (hasChildren) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    for (const auto& f : files) ::unlink((folder + "/" + f).c_str());
    if (::rmdir(folder.c_str()) != 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

LSTATUS sysRegCloseKey(HKEY key) {
    if (!key || rootName(key)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    delete reinterpret_cast<OpenKey*>(key);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string registryRoot() { return rootFolder(); }

bool registryKeyExists(HKEY root, const std::string& subKey) {
    std::string base, folder;
    return baseFolder(root, base, nullptr) && resolve(base, parts(subKey.c_str()), folder) == 0;
}

std::optional<RegistryValue> readRegistryValue(HKEY root, const std::string& subKey,
                                               const std::string& name) {
    std::string base, folder;
    if (!baseFolder(root, base, nullptr) || resolve(base, parts(subKey.c_str()), folder) != 0)
        return std::nullopt;
    auto content = readFile(valueFile(folder, name.c_str()));
    if (!content) return std::nullopt;
    auto nl = content->find('\n');
    if (nl == std::string::npos) return std::nullopt;
    return RegistryValue{typeOf(content->substr(0, nl)), content->substr(nl + 1)};
}

std::optional<std::string> readRegistryClass(HKEY root, const std::string& subKey) {
    std::string base, folder;
    if (!baseFolder(root, base, nullptr) || resolve(base, parts(subKey.c_str()), folder) != 0)
        return std::nullopt;
    return readFile(folder + "/.class");
}

void installRegistryServices(Services& s) {
    s.RegOpenKeyExA = sysRegOpenKeyExA;
    s.RegCreateKeyExA = sysRegCreateKeyExA;
    s.RegSetValueExA = sysRegSetValueExA;
    s.RegDeleteKeyA = sysRegDeleteKeyA;
    s.RegCloseKey = sysRegCloseKey;
}

}  // namespace kestiv::vesk::platform
