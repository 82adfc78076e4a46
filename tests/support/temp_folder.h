// temp_folder.h - a fresh folder under /tmp for one test, removed with
// everything in it (header-only: tests that run without the client use it
// too).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kvtest {

class TempFolder {
public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { remove(); }

    // Makes /tmp/<prefix>XXXXXX (a folder made before is removed first);
    // false when the system makes none.
    bool create(const std::string& prefix) {
        remove();
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) return false;
        path_ = name.data();
        return true;
    }

    // Removes the folder and everything in it, giving back the owner's
    // rights that a test took away; nothing when there is no folder.
    void remove() {
        if (path_.empty()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
        path_.clear();
    }

    const std::string& path() const { return path_; }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kvtest
