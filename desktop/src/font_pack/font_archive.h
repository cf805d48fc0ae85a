// The check of a downloaded pack archive: the file must be the published
// archive (exact size, then its digest), and every entry a plain file that
// the manifest names, of its size and digest. What passes is held in memory
// for the install to write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font_pack/font_manifest.h"
#include "platform/result.h"

namespace font_pack {

inline constexpr std::string_view archive_size_message = "Font download size or file type is invalid";
inline constexpr std::string_view archive_checksum_message = "Font download checksum does not match";
inline constexpr std::string_view archive_entries_message = "Unexpected font archive entries";
inline constexpr std::string_view archive_special_entry_message =
    "Links, folders and duplicate font entries are not accepted";
inline constexpr std::string_view archive_path_message = "Unexpected font archive path";
inline constexpr std::string_view entry_size_message = "Font entry size does not match";
inline constexpr std::string_view entry_checksum_message = "Font entry checksum does not match";

// Which archive is the published one. Tests pass archives of their own to
// reach the entry checks behind the digest.
struct ArchiveIdentity {
    std::uint64_t size = pack_archive_bytes;
    std::string_view sha256 = built_in_archive_digest();
};

// The archive's files in archive order, "manifest.json" included.
using ArchiveFiles = std::vector<std::pair<std::string, std::vector<unsigned char>>>;

platform::Result<ArchiveFiles> verify_font_archive(const std::filesystem::path& archive_path,
                                                   std::span<const Entry> entries, ArchiveIdentity identity = {});

}  // namespace font_pack
