// The last check before a downloaded package is installed: its signed
// metadata verified again at the current time, and the file itself against
// the size and checksum that metadata names.
#pragma once

#include <filesystem>
#include <string_view>

#include "packages/app_table.h"
#include "packages/release.h"
#include "platform/result.h"
#include "platform/wall_clock.h"

namespace packages {

inline constexpr std::string_view package_path_changed_message = "Package path changed";
inline constexpr std::string_view package_changed_message = "Downloaded package changed before installation";

// Whether `path` lies inside `folder`: the folder's components lead the
// path's, compared component by component after "." and ".." are resolved
// in the text, so a path that climbs back out is not inside.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The freshly re-verified release, or the first failing rule's text.
platform::Result<VerifiedRelease> reverify_downloaded_package(
    const AppDescriptor& descriptor, const DownloadedPackage& package,
    const platform::WallClock& clock = platform::SystemWallClock());

}  // namespace packages
