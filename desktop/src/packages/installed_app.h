// An installed copy of a suite app, as last detected on disk.
#pragma once

#include <filesystem>
#include <string>

namespace packages {

struct InstalledApp {
    std::string version;             // a valid app version: three numbers, nothing more
    std::filesystem::path exe_path;  // the executable that was examined
    bool named_by_label = false;     // product name is the short label: counts as outdated

    bool operator==(const InstalledApp&) const = default;
};

}  // namespace packages
