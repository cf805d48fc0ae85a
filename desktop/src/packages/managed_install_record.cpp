/*
 * Finds an app's managed root and turns its "current" file into a version and a folder name.
 * Reading goes from path guard to open, file kind, capped read, UTF-8 check and parse, and each
 * step relies on the one before. An absent file is a normal answer, an empty optional, while
 * everything else that goes wrong is a failure.
 */
#include "packages/managed_install_record.h"

#include <algorithm>
#include <array>

#include "packages/versions.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/result.h"
#include "platform/utf8.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One byte more than a valid record, so that a longer one is recognised.
platform::Result<std::string> read_record_prefix(platform::File& file) {
    // With a limit of 96 the buffer holds 97 bytes, so an overlong file yields 97 and fails the
    // parser's size test without being read whole.
    std::array<unsigned char, managed_record_max_bytes + 1> buffer{};
    auto filled = file.read_full(buffer);
    if (!filled) return filled.failure();
    return std::string(reinterpret_cast<const char*>(buffer.data()), *filled);
}

}  // namespace

platform::Result<fs::path> managed_app_root(const AppDescriptor& descriptor) {
    // The identity check runs before the id becomes a path component.
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    const auto base = platform::known_local_app_data();
    if (!base) return platform::fail(no_per_user_data_directory_message);
    return *base / "Savoli" / "managed" / platform::path_from_utf8(descriptor.id);
}

platform::Result<ManagedInstallRecord> parse_managed_install_record(std::string_view text) {
    // The first dash splits the text: "1.4.2-Ab3dE6gH9kLm" gives "1.4.2" and a 12-character
    // suffix. A second dash would land in the suffix and be refused there.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return platform::fail(invalid_managed_install_record_message);
    const std::string_view version = text.substr(0, dash);
    if (auto parsed = parse_app_version(version); !parsed) return parsed.failure();
    const std::string_view suffix = text.substr(dash + 1);
    // The text is not trimmed, so even a trailing newline makes the suffix 13 characters long and
    // the record invalid.
    if (text.size() > managed_record_max_bytes || suffix.size() != managed_folder_suffix_length ||
        !std::all_of(suffix.begin(), suffix.end(), is_ascii_alphanumeric)) {
        return platform::fail(invalid_managed_install_record_message);
    }
    return ManagedInstallRecord{std::string(version), std::string(text)};
}

platform::Result<std::optional<ManagedInstallRecord>> read_managed_install_record(const fs::path& root) {
    const fs::path path = root / std::string(managed_record_name);
    if (auto guarded = platform::reject_reparse_points(path); !guarded) return guarded.failure();

    auto opened = platform::File::open(path, {platform::OpenMode::ReadOnly, platform::FinalLink::Refuse});
    if (!opened) {
        // Only a missing file means no install. Treating other errors that way would let an
        // install skip its downgrade check.
        if (opened.error().kind == platform::FileErrorKind::NotFound) return std::optional<ManagedInstallRecord>{};
        return opened.failure();
    }
    auto status = opened->status();
    if (!status) return status.failure();
    // A folder, a FIFO or a device is no record; links were refused above.
    if (!status->is_regular()) return platform::fail(invalid_managed_install_record_message);

    auto text = read_record_prefix(*opened);
    if (!text) return text.failure();
    // Cutting an overlong file at 97 bytes can split a character, in which case this message is
    // returned instead of the parser's.
    if (!platform::utf8::is_valid(*text)) return platform::fail(invalid_utf8_stream_message);
    auto record = parse_managed_install_record(*text);
    if (!record) return record.failure();
    return std::optional<ManagedInstallRecord>(std::move(*record));
}

}  // namespace packages
