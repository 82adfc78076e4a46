/*
 * Makes a folder with mkdtemp, which overwrites the X's in place, and removes it with its
 * contents. An empty path_ means no folder, so remove can run at any time.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace kvtest {

bool TempFolder::create(const std::string& prefix) {
    remove();
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return false;
    path_ = name.data();
    return true;
}

void TempFolder::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace kvtest
