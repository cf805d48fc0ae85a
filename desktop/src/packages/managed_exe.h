// The check of a managed copy's executable: present, a Windows x64 (PE32+)
// image, carrying the app's display name and exactly the expected version.
#pragma once

#include <filesystem>
#include <string_view>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view managed_exe_missing_message = "Managed application executable is missing";
inline constexpr std::string_view invalid_managed_exe_message = "Invalid managed executable";
inline constexpr std::string_view managed_exe_not_x64_message = "Managed package requires a Windows x64 executable";
inline constexpr std::string_view managed_exe_differs_message =
    "Managed executable identity or version differs from the signed release";

// `folder` is a version folder; the executable is "<exe_stem>.exe" in it.
platform::Result<InstalledApp> verify_managed_exe(const AppDescriptor& descriptor, const std::filesystem::path& folder,
                                                  std::string_view expected_version);

}  // namespace packages
