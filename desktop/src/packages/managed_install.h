// Managed ZIP installs: each version is extracted into a staging folder
// below the app's managed root, takes its version folder's name once checked,
// and becomes the active one only when the "current" record is replaced in
// one step. Version folders stay; the next install of the app removes the
// staging folders that killed installs left.
#pragma once

#include <filesystem>
#include <string_view>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "packages/managed_archive.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view newer_managed_version_message = "A newer managed version is already installed";
inline constexpr std::string_view persist_record_failed_prefix = "failed to persist temporary file: ";

inline constexpr std::size_t managed_temp_suffix_length = 6;
inline constexpr std::string_view managed_staging_prefix = ".staging-";

// <local app data>/Savoli/install-provenance. Not created.
platform::Result<std::filesystem::path> provenance_dir();

// Under the app's install lock: extracts and checks the package in a new
// staging folder, names it as a new version folder and points "current" at
// it. Any failure leaves the version folders and "current" as they were.
platform::Result<InstalledApp> install_managed_zip(const AppDescriptor& descriptor,
                                                   const std::filesystem::path& package,
                                                   std::string_view release_version,
                                                   InstallObserver* observer = nullptr);

}  // namespace packages
