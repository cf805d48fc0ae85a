// Test support: setting and clearing this process's environment variables,
// which the hub and its children read, on either system. Values are UTF-8 or
// paths; on Windows they go in as UTF-16, so Thai letters survive.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"

namespace platform_test {

// An empty value clears the variable on Windows, whose runtime cannot hold one.
inline void set_env(std::string_view name, const std::filesystem::path& value) {
#ifdef _WIN32
    (void)_wputenv_s(platform::path_from_utf8(name).c_str(), value.c_str());
#else
    (void)::setenv(std::string(name).c_str(), value.c_str(), 1);
#endif
}
inline void set_env(std::string_view name, std::string_view utf8_value) {
    set_env(name, platform::path_from_utf8(utf8_value));
}
inline void set_env(std::string_view name, const char* utf8_value) { set_env(name, std::string_view(utf8_value)); }
inline void set_env(std::string_view name, const std::string& utf8_value) {
    set_env(name, std::string_view(utf8_value));
}

inline void unset_env(std::string_view name) {
#ifdef _WIN32
    (void)_wputenv_s(platform::path_from_utf8(name).c_str(), L"");
#else
    (void)::unsetenv(std::string(name).c_str());
#endif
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
