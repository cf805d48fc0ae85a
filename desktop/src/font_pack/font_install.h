// The pack folder in the user's font folder: finding it, checking it against
// the manifest, and installing a verified archive through a staging folder
// that becomes the pack folder in one rename, under a lock file shared by
// every process of the user.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "font_pack/font_archive.h"
#include "font_pack/font_manifest.h"
#include "font_pack/font_pack_info.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "platform/temp.h"

namespace font_pack {

inline constexpr std::string_view pack_folder_name = "SavoliThai-2026.11.09.1";
inline constexpr std::string_view install_lock_name = ".savoli-thai-install.lock";
inline constexpr std::string_view staging_prefix = ".savoli-fontpack-";
// The font download's folder in the temporary folder, marked while its job lives.
inline constexpr std::string_view download_folder_prefix = "savoli-font-download-";
inline platform::TempName download_folder_form() { return {.prefix = std::string(download_folder_prefix), .suffix = {}}; }

inline constexpr std::string_view font_dir_unavailable_message = "User font folder unavailable";
inline constexpr std::string_view installed_link_message = "An installed font path is a link";
inline constexpr std::string_view unexpected_installed_message = "Unexpected installed font file";
inline constexpr std::string_view too_many_paths_message = "Too many installed font paths";
inline constexpr std::string_view incomplete_pack_message = "Installed font pack is incomplete";
inline constexpr std::string_view installed_manifest_message = "Installed font manifest does not match";
inline constexpr std::string_view installed_checksum_message = "Installed font checksum does not match";
inline constexpr std::string_view invalid_lock_message = "Invalid font installation lock";
inline constexpr std::string_view install_running_message = "Another font installation is running";
inline constexpr std::string_view font_parent_message = "Font parent unavailable";
inline constexpr std::string_view destination_changed_message = "Font pack destination changed while installing";

// LOCALAPPDATA + "Microsoft/Windows/Fonts", neither created nor checked.
platform::Result<std::filesystem::path> user_font_dir();

// Exactly "manifest.json" (the built-in text) and every entry's file with
// its size and digest; empty folders are tolerated, links never.
platform::Status<> verify_installed_fonts(const std::filesystem::path& root, std::span<const Entry> entries);

// None when there is no pack folder; takes no lock and creates nothing.
platform::Result<std::optional<FontPackInfo>> font_pack_status();

// The points an install passes, for tests that stop a process at one of them.
enum class FontInstallStep { Locked, ArchiveVerified, FileWritten, StagingChecked, MovedIntoPlace };

class FontInstallObserver {
public:
    virtual ~FontInstallObserver() = default;
    virtual void reached(FontInstallStep step) = 0;
};

// Installs the downloaded archive, which it leaves in place. Under its lock
// it first removes the staging and download folders of killed font jobs.
platform::Result<FontPackInfo> install_font_pack(const std::filesystem::path& archive_path);

// The same for a pack of other entries and another archive, so that tests
// can install packs with one fault each. The staging folder's move into
// place is tried again while another process holds one of its files, as a
// scanner does right after they were written, on `clock` (none: the steady
// clock).
platform::Result<FontPackInfo> install_font_pack_of(const std::filesystem::path& archive_path,
                                                    std::span<const Entry> entries, ArchiveIdentity identity,
                                                    FontInstallObserver* observer = nullptr,
                                                    const platform::MonotonicClock* clock = nullptr);

}  // namespace font_pack
