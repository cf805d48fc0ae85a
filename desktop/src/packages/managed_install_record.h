// The managed root of an app and its "current" record, the one-line file that
// names the active version folder. Readers need no lock: the record is only
// ever replaced as a whole, so they see the old name or the new one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "packages/app_table.h"
#include "platform/result.h"

namespace packages {

inline constexpr std::string_view no_per_user_data_directory_message = "No per-user data directory";
inline constexpr std::string_view invalid_managed_install_record_message = "Invalid managed install record";
inline constexpr std::string_view invalid_utf8_stream_message = "stream did not contain valid UTF-8";

inline constexpr std::string_view managed_record_name = "current";
inline constexpr std::size_t managed_record_max_bytes = 96;
inline constexpr std::size_t managed_folder_suffix_length = 12;

// The parsed record: `folder` is the whole text, "<version>-<suffix>".
struct ManagedInstallRecord {
    std::string version;
    std::string folder;

    bool operator==(const ManagedInstallRecord&) const = default;
};

// <local app data>/Savoli/managed/<id>, after the identity check. Not created.
platform::Result<std::filesystem::path> managed_app_root(const AppDescriptor& descriptor);

// Checks one record text: "<app version>-<12 ASCII letters or digits>", at
// most 96 bytes, nothing around it.
platform::Result<ManagedInstallRecord> parse_managed_install_record(std::string_view text);

// The record in `root`, or none when the app has no managed install.
platform::Result<std::optional<ManagedInstallRecord>> read_managed_install_record(const std::filesystem::path& root);

}  // namespace packages
