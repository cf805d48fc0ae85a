#include "font_pack/font_archive.h"

#include <set>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/sha256.h"
#include "platform/zip.h"

namespace font_pack {
namespace {

using platform::fail;
using platform::Result;

// Steps 1 to 3: the file itself, never through a link, read only at its exact size.
Result<std::string> read_archive(const std::filesystem::path& path, std::uint64_t size) {
    auto kind = platform::link_status(path);
    if (!kind) return kind.failure();
    // A missing file fails below, with the system's own text.
    if (*kind != platform::LinkKind::Regular && *kind != platform::LinkKind::Missing) {
        return fail(archive_size_message);
    }
    auto file =
        platform::File::open(path, {.final_link = platform::FinalLink::Refuse, .wait = platform::OpenWait::Never});
    if (!file) return file.failure();
    auto status = file->status();
    if (!status) return status.failure();
    if (!status->is_regular() || status->size != size) return fail(archive_size_message);
    auto bytes = platform::read_all_capped(*file, static_cast<std::size_t>(size));
    if (!bytes) return bytes.failure();
    if (bytes->size() != size) return fail(archive_size_message);
    return std::move(*bytes);
}

bool is_special(const platform::zip::EntryHeader& header) {
    if (header.name.ends_with('/') || header.name.ends_with('\\')) return true;
    // Folders, links, devices, pipes and sockets; a regular file sets none of these bits.
    return header.unix_mode && (*header.unix_mode & 070000) != 0;
}

// Step 7.7: at most one byte past the expected size is ever read.
Result<std::vector<unsigned char>> read_entry(platform::zip::Archive& archive, std::uint64_t index,
                                              std::uint64_t expected) {
    auto stream = archive.open_entry(index);
    if (!stream) return stream.failure();
    std::vector<unsigned char> content(static_cast<std::size_t>(expected) + 1);
    std::size_t filled = 0;
    while (filled < content.size()) {
        auto got = stream->read(std::span(content).subspan(filled));
        if (!got) return got.failure();
        if (*got == 0) break;
        filled += *got;
    }
    content.resize(filled);
    return content;
}

}  // namespace

Result<ArchiveFiles> verify_font_archive(const std::filesystem::path& archive_path, std::span<const Entry> entries,
                                         ArchiveIdentity identity) {
    auto bytes = read_archive(archive_path, identity.size);
    if (!bytes) return bytes.failure();
    if (platform::sha256_hex(std::string_view(*bytes)) != identity.sha256) return fail(archive_checksum_message);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    auto archive = platform::zip::Archive::open_bytes(std::span(data, bytes->size()));
    if (!archive) return archive.failure();
    if (archive->entry_count() != entries.size() + 1) return fail(archive_entries_message);

    const std::string manifest_digest = platform::sha256_hex(built_in_manifest_text());
    ArchiveFiles files;
    files.reserve(entries.size() + 1);
    std::set<std::string> seen;
    for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
        auto header = archive->header(index);
        if (!header) return header.failure();
        if (is_special(*header) || !seen.insert(header->name).second) return fail(archive_special_entry_message);
        std::uint64_t expected_size = built_in_manifest_text().size();
        std::string_view expected_digest = manifest_digest;
        if (header->name != manifest_file_name) {
            const Entry* entry = find_font_entry(entries, header->name);
            if (entry == nullptr) return fail(archive_path_message);
            expected_size = entry->bytes;
            expected_digest = entry->sha256;
        }
        if (header->size != expected_size) return fail(entry_size_message);
        auto content = read_entry(*archive, index, expected_size);
        if (!content) return content.failure();
        if (content->size() != expected_size || sha256_hex(*content) != expected_digest) {
            return fail(entry_checksum_message);
        }
        files.emplace_back(header->name, std::move(*content));
    }
    return files;
}

}  // namespace font_pack
