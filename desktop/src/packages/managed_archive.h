// Extraction of a managed package in two passes. The first reads only the
// central directory and entry headers and applies every limit, name, kind
// and size rule, so a refused archive writes nothing; the second streams each
// entry into a new file, checks its size and CRC-32, and flushes it to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/zip.h"

namespace packages {

inline constexpr std::string_view invalid_archive_message = "Invalid Windows archive";
inline constexpr std::string_view invalid_entry_count_message = "Invalid Windows archive entry count";
inline constexpr std::string_view invalid_entry_message = "Invalid Windows archive entry";
inline constexpr std::string_view duplicate_entry_message = "Duplicate Windows archive entry";
inline constexpr std::string_view link_or_special_message = "Windows archive contains a link or special file";
inline constexpr std::string_view conflicting_paths_message = "Conflicting Windows archive paths";
inline constexpr std::string_view size_overflow_message = "Expanded size overflow";
inline constexpr std::string_view package_too_large_message = "Expanded Windows package is too large";
inline constexpr std::string_view cannot_expand_message = "Cannot expand Windows package";
inline constexpr std::string_view entry_size_differs_message = "Expanded Windows entry size differs";

inline constexpr std::uint64_t managed_archive_max_entries = 16'000;
inline constexpr std::uint64_t managed_entry_max_bytes = 2'147'483'648ULL;
inline constexpr std::uint64_t managed_package_max_bytes = 4'294'967'296ULL;

// Where an install has got to, for tests that stop the installing process
// part way. Observers are called on the installing thread.
enum class InstallStep {
    HeadersChecked,   // the first pass accepted every entry
    EntryPieceWritten,  // one piece of an entry's data is in its file
    EntriesExtracted,   // every entry is on disk
    RecordWritten,      // the new "current" is flushed under its temporary name
    RecordReplaced,     // "current" names the new version
};

class InstallObserver {
public:
    virtual ~InstallObserver() = default;
    virtual void reached(InstallStep step) = 0;
};

// One entry as the first pass accepted it.
struct PlannedEntry {
    std::vector<std::string> parts;
    bool is_folder = false;
    std::uint64_t size = 0;
};

// The first pass: every entry's name, kind and size, in archive order.
platform::Result<std::vector<PlannedEntry>> check_managed_archive(platform::zip::Archive& archive);

// Both passes into `target`, an existing empty folder.
platform::Status<> extract_managed_archive(platform::zip::Archive& archive, const std::filesystem::path& target,
                                           InstallObserver* observer = nullptr);

// Opens the package file and runs both passes.
platform::Status<> extract_managed_zip(const std::filesystem::path& package, const std::filesystem::path& target,
                                       InstallObserver* observer = nullptr);

}  // namespace packages
