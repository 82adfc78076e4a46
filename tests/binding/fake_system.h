// fake_system.h - a made-up set of modules behind the platform seam, for
// tests of the loader: which modules exist, which are loaded, what a load
// fails with and how often, what each module exports; every call recorded.
#pragma once

#include "platform/windows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvtest {

namespace pf = kestiv::vesk::platform;

struct FakeModule {
    std::string name;                       // the name a lookup answers to
    std::map<std::string, void*> exports;   // GetProcAddress answers
    bool loaded = false;
    int loads = 0;   // successful LoadLibraryA calls
    int frees = 0;
    // When true, GetModuleHandleA does not find it by its file name alone
    // even while loaded.
    bool hiddenByFileName = false;
    // When true, GetModuleFileNameA cannot read its path.
    bool pathUnreadable = false;
};

// One fake world at a time; held through a pointer so that its state does
// not depend on static destruction order.
class FakeSystem {
public:
    FakeSystem() {
        saved_ = pf::services();
        current() = this;
        pf::Services& s = pf::services();
        s.LoadLibraryA = &FakeSystem::loadLibrary;
        s.GetModuleHandleA = &FakeSystem::moduleHandle;
        s.GetProcAddress = &FakeSystem::procAddress;
        s.FreeLibrary = &FakeSystem::freeLibrary;
        s.GetModuleFileNameA = &FakeSystem::moduleFileName;
        s.K32GetModuleBaseNameA = &FakeSystem::baseName;
        s.Sleep = &FakeSystem::sleep;
        s.SetDllDirectoryA = &FakeSystem::setDllDirectory;
        s.GetDllDirectoryA = &FakeSystem::getDllDirectory;
    }
    ~FakeSystem() {
        pf::services() = saved_;
        current() = nullptr;
        for (auto* m : modules_) delete m;
    }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    // A module that a load of `name` (any letter case, any folder when the
    // name has none) gives.
    FakeModule& add(const std::string& name, bool loaded = false) {
        auto* m = new FakeModule{};
        m->name = name;
        m->loaded = loaded;
        modules_.push_back(m);
        return *m;
    }
    FakeModule* find(const std::string& name) {
        for (auto* m : modules_)
            if (lower(m->name) == lower(name)) return m;
        return nullptr;
    }
    // The next `count` loads of `name` fail with `error`.
    void failLoads(const std::string& name, pf::DWORD error, int count = 1 << 30) {
        failures_[lower(name)] = {error, count};
    }
    // The path that GetModuleFileNameA gives for the library's own module
    // (or the executable), and what it returns.
    void setOwnPath(const std::string& path, int result = -1) {
        ownPath_ = path;
        ownResult_ = result;
    }

    std::vector<std::string> loadCalls;
    std::vector<pf::DWORD> sleeps;
    std::vector<std::string> dllDirectorySets;
    std::string dllDirectory;
    bool hideGetDllDirectory = false;
    bool ownModuleFound = true;  // "kesvesk21.dll" found by GetModuleHandleA

    static FakeSystem*& current() {
        static FakeSystem* p = nullptr;
        return p;
    }
    static pf::HMODULE handleOf(FakeModule* m) { return reinterpret_cast<pf::HMODULE>(m); }

private:
    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    static std::string baseOf(const std::string& n) {
        auto p = n.find_last_of("\\/");
        return p == std::string::npos ? n : n.substr(p + 1);
    }
    static bool isOwn(const std::string& n) { return lower(n) == "kesvesk21.dll"; }
    static pf::HMODULE ownHandle() { return reinterpret_cast<pf::HMODULE>(&current); }
    static pf::HMODULE exeHandle() { return reinterpret_cast<pf::HMODULE>(&loadLibrary); }
    static pf::HMODULE kernelHandle() { return reinterpret_cast<pf::HMODULE>(&sleep); }

    static pf::HMODULE loadLibrary(pf::LPCSTR name) {
        FakeSystem& f = *current();
        std::string n = name;
        if (lower(n) == "kernel32.dll") return kernelHandle();
        f.loadCalls.push_back(n);
        auto it = f.failures_.find(lower(n));
        if (it != f.failures_.end() && it->second.second > 0) {
            --it->second.second;
            pf::SetLastError(it->second.first);
            return nullptr;
        }
        FakeModule* m = f.find(baseOf(n));
        if (!m) {
            pf::SetLastError(pf::ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        m->loaded = true;
        ++m->loads;
        return handleOf(m);
    }
    static pf::HMODULE moduleHandle(pf::LPCSTR name) {
        FakeSystem& f = *current();
        if (!name) return exeHandle();
        std::string n = name;
        if (lower(n) == "kernel32.dll") return kernelHandle();
        if (isOwn(n)) {
            if (f.ownModuleFound) return ownHandle();
            pf::SetLastError(pf::ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        std::string base = baseOf(n);
        FakeModule* m = f.find(base);
        if (m && m->loaded && !(m->hiddenByFileName && base == n)) return handleOf(m);
        pf::SetLastError(pf::ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    static pf::FARPROC procAddress(pf::HMODULE h, pf::LPCSTR name) {
        FakeSystem& f = *current();
        if (h == kernelHandle()) {
            std::string n = name;
            if (n == "GetDllDirectoryA" && !f.hideGetDllDirectory)
                return reinterpret_cast<pf::FARPROC>(pf::services().GetDllDirectoryA);
            if (n == "SetDllDirectoryA")
                return reinterpret_cast<pf::FARPROC>(pf::services().SetDllDirectoryA);
            pf::SetLastError(pf::ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        for (auto* m : f.modules_) {
            if (handleOf(m) != h) continue;
            auto it = m->exports.find(name);
            if (it != m->exports.end()) return reinterpret_cast<pf::FARPROC>(it->second);
        }
        pf::SetLastError(pf::ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    static pf::BOOL freeLibrary(pf::HMODULE h) {
        FakeSystem& f = *current();
        for (auto* m : f.modules_)
            if (handleOf(m) == h) ++m->frees;
        return pf::TRUE;
    }
    static pf::DWORD moduleFileName(pf::HMODULE h, pf::LPSTR buf, pf::DWORD size) {
        FakeSystem& f = *current();
        std::string path;
        int result = -1;
        if (h == ownHandle() || h == exeHandle() || h == nullptr) {
            path = f.ownPath_;
            result = f.ownResult_;
        } else {
            for (auto* m : f.modules_)
                if (handleOf(m) == h && !m->pathUnreadable) path = "/fake/" + m->name;
        }
        if (result >= 0) {
            std::snprintf(buf, size, "%s", path.c_str());
            return static_cast<pf::DWORD>(result);
        }
        if (path.empty()) return 0;
        std::snprintf(buf, size, "%s", path.c_str());
        return path.size() < size ? static_cast<pf::DWORD>(path.size()) : size;
    }
    static pf::DWORD baseName(pf::HANDLE, pf::HMODULE h, pf::LPSTR buf, pf::DWORD size) {
        for (auto* m : current()->modules_)
            if (handleOf(m) == h) {
                std::snprintf(buf, size, "%s", m->name.c_str());
                return static_cast<pf::DWORD>(std::min<size_t>(m->name.size(), size - 1));
            }
        return 0;
    }
    static void sleep(pf::DWORD ms) { current()->sleeps.push_back(ms); }
    static pf::BOOL setDllDirectory(pf::LPCSTR path) {
        FakeSystem& f = *current();
        f.dllDirectorySets.push_back(path ? path : "(null)");
        f.dllDirectory = path ? path : "";
        return pf::TRUE;
    }
    static pf::DWORD getDllDirectory(pf::DWORD size, pf::LPSTR buf) {
        FakeSystem& f = *current();
        if (f.dllDirectory.empty()) {
            if (size) buf[0] = '\0';
            return 0;
        }
        if (size <= f.dllDirectory.size()) return static_cast<pf::DWORD>(f.dllDirectory.size() + 1);
        std::snprintf(buf, size, "%s", f.dllDirectory.c_str());
        return static_cast<pf::DWORD>(f.dllDirectory.size());
    }

    pf::Services saved_{};
    std::vector<FakeModule*> modules_;
    std::map<std::string, std::pair<pf::DWORD, int>> failures_;
    std::string ownPath_ = "/opt/app/bin/libkesvesk21.so";
    int ownResult_ = -1;
};

}  // namespace kvtest
