// The Windows Installer copy of an app (in the folder named after its label,
// per user below "Programs" or machine-wide below ProgramFiles), the product
// name and version an executable carries, and whether the app is running.
// Each question to the system is a short PowerShell script; blocking, for
// worker threads only.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view invalid_installed_metadata_message = "Invalid installed application metadata";
inline constexpr std::string_view missing_product_name_message = "Missing installed product name";
inline constexpr std::string_view installed_identity_differs_message = "Installed application identity differs";
inline constexpr std::string_view missing_installed_version_message = "Missing installed version";

inline constexpr std::uint64_t app_check_budget_seconds = 15;

// The copy in the first candidate folder whose executable exists (the later
// one is not tried, even when the first cannot be read); none when neither does.
platform::Result<std::optional<InstalledApp>> find_installed_exe(const AppDescriptor& descriptor);

// The executable's product name must be the app's display name or its label;
// its version, a four-part file version allowed, must be an app version.
platform::Result<InstalledApp> read_exe_version(const AppDescriptor& descriptor, const std::filesystem::path& exe_path);

// Succeeds when no process named after the app's exe stem runs; otherwise the
// runner's refusal for exit code 7.
platform::Status<> is_app_running(const AppDescriptor& descriptor);

}  // namespace packages
