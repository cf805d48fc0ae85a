// Test support: setting and clearing this process's environment variables,
// which the hub and its children read, on either system. Values are UTF-8 or
// paths; on Windows they go in as UTF-16, so Thai letters survive.
#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"

namespace platform_test {

// Through the platform layer, which the hub reads them with too. A path is
// taken only as a path, so that a string never has two ways in.
using platform::set_env;
using platform::unset_env;
template <typename Path>
    requires std::same_as<Path, std::filesystem::path>
void set_env(std::string_view name, const Path& value) {
    platform::set_env(name, platform::path_to_utf8(value));
}

// Points the platform layer's temporary folder at `folder` while it lives:
// TMPDIR here, TMP and TEMP (which GetTempPath reads) on Windows. What they
// held before comes back, since every later scratch folder is made there.
class TempFolderOverride {
public:
    explicit TempFolderOverride(const std::filesystem::path& folder) {
        for (const char* name : names) {
            saved_.emplace_back(name, platform::get_env(name));
            set_env(name, folder);
        }
    }
    ~TempFolderOverride() {
        for (const auto& [name, value] : saved_) {
            if (value) set_env(name, *value);
            else unset_env(name);
        }
    }
    TempFolderOverride(const TempFolderOverride&) = delete;
    TempFolderOverride& operator=(const TempFolderOverride&) = delete;

private:
#ifdef _WIN32
    static constexpr const char* names[] = {"TMP", "TEMP"};
#else
    static constexpr const char* names[] = {"TMPDIR"};
#endif
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace platform_test
