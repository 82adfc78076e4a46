// temp_folder.h - a fresh folder under /tmp for one test, removed with
// everything in it.
#pragma once

#include <string>

namespace kvtest {

class TempFolder {
public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { remove(); }

    // Makes /tmp/<prefix>XXXXXX (a folder made before is removed first);
    // false when the system makes none.
    bool create(const std::string& prefix);
    // Removes the folder and everything in it; nothing when there is none.
    void remove();

    const std::string& path() const { return path_; }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kvtest
