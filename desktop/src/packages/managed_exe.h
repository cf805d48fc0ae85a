// The check of a managed version's executable: a PE32+ file for x64 whose
// product name and version are those of the signed release.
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

// The DOS and PE headers of the file at `path`: "MZ", a header offset of 64
// to 131,072, "PE\0\0", machine 0x8664 and optional-header magic 0x20B.
platform::Status<> check_managed_exe_headers(const std::filesystem::path& path);

// `folder`/<exe_stem>.exe: its headers, then its product name (the display
// name, not the label) and version (exactly `expected_version`).
platform::Result<InstalledApp> verify_managed_exe(const AppDescriptor& descriptor, const std::filesystem::path& folder,
                                                  std::string_view expected_version);

}  // namespace packages
