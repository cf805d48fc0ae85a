// The check of a downloaded pack archive: the file must be the published
// archive (exact size, then its digest), and every entry a plain file that
// the manifest names, of its size and digest. What passes is the archive
// file itself, kept open, from which the install takes the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font_pack/font_manifest.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/zip.h"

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

class CheckedFontArchive;

platform::Result<CheckedFontArchive> verify_font_archive(const std::filesystem::path& archive_path,
                                                         std::span<const Entry> entries, ArchiveIdentity identity = {});

// An archive that passed every check, read from its open file in pieces and
// never held whole, so that the install can expand its files again one at a
// time instead of holding all of them at once. The file must stay as it was
// when its digest was taken: a change to it since fails the walk.
class CheckedFontArchive {
public:
    // One file of the archive; `content` is valid only during the call.
    using FileVisitor =
        std::function<platform::Status<>(std::string_view name, std::span<const unsigned char> content)>;

    // Every file in archive order, "manifest.json" included, expanded into
    // one buffer reused from file to file. The first failure (the reader's,
    // or the visitor's) ends the walk and is returned; an archive file that
    // changed since its digest was taken fails with `archive_checksum_message`
    // once the walk is done.
    platform::Status<> for_each_file(const FileVisitor& visit);

    struct CheckedFile {
        std::string name;
        std::uint64_t size = 0;
    };

private:
    friend platform::Result<CheckedFontArchive> verify_font_archive(const std::filesystem::path&,
                                                                    std::span<const Entry>, ArchiveIdentity);
    CheckedFontArchive(platform::zip::Archive archive, platform::FileStamp stamp, std::vector<CheckedFile> files);

    platform::zip::Archive archive_;  // over the checked file
    platform::FileStamp stamp_;       // the file's when its digest was taken
    std::vector<CheckedFile> files_;  // by entry index
    std::size_t largest_ = 0;         // the size of the largest file
};

}  // namespace font_pack
