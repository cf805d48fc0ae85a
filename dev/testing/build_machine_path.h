// Test support: paths of the build machine, where the stand-in services, the
// fixtures and the build folders live, as a test program opens them. The
// Windows build's tests run under Wine, which shows the machine's root as
// drive Z:; every path the Linux side hands over comes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace dev {

// The build defines SAVOLI_BUILD_MACHINE_ROOT: "Z:" for Windows, else empty.
inline std::filesystem::path build_machine_path(std::string_view path) {
    return platform::path_from_utf8(std::string(SAVOLI_BUILD_MACHINE_ROOT) + std::string(path)).make_preferred();
}

inline std::string build_machine_path_text(std::string_view path) {
    return platform::path_to_utf8(build_machine_path(path));
}

}  // namespace dev
