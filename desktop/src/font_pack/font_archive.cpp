#include "font_pack/font_archive.h"

#include <algorithm>
#include <set>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/sha256.h"

namespace font_pack {
namespace {

using platform::fail;
using platform::Result;
using platform::Status;

// The pieces in which the archive is read and each entry expanded for its
// digest: few calls, and each piece is still in the cache when it is hashed.
constexpr std::size_t piece_bytes = 256 * 1024;

// Steps 1 to 4: the file itself, never through a link, read at its exact
// size into one buffer and hashed piece by piece as it arrives.
Result<CheckedFontArchive::Bytes> read_archive(const std::filesystem::path& path, const ArchiveIdentity& identity) {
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
    if (!status->is_regular() || status->size != identity.size) return fail(archive_size_message);

    const auto size = static_cast<std::size_t>(identity.size);
    CheckedFontArchive::Bytes bytes{std::make_unique_for_overwrite<unsigned char[]>(size), size};
    platform::Sha256 digest;
    for (std::size_t at = 0; at < size; at += piece_bytes) {
        const auto piece = std::span(bytes.data.get() + at, std::min(piece_bytes, size - at));
        auto got = file->read_full(piece);
        if (!got) return got.failure();
        if (*got != piece.size()) return fail(archive_size_message);  // shrank while read
        digest.update(piece);
    }
    unsigned char beyond = 0;
    auto more = file->read(std::span(&beyond, 1));
    if (!more) return more.failure();
    if (*more != 0) return fail(archive_size_message);  // grew while read
    if (digest.finish_hex() != identity.sha256) return fail(archive_checksum_message);
    return bytes;
}

bool is_special(const platform::zip::EntryHeader& header) {
    if (header.name.ends_with('/') || header.name.ends_with('\\')) return true;
    // Folders, links, devices, pipes and sockets; a regular file sets none of these bits.
    return header.unix_mode && (*header.unix_mode & 070000) != 0;
}

struct Expected {
    std::uint64_t size = 0;
    std::string_view sha256;
};

// Step 7.5: "manifest.json" is the built-in text, any other name a manifest entry.
Result<Expected> expected_for(std::string_view name, std::span<const Entry> entries, std::string_view manifest_digest) {
    if (name == manifest_file_name) return Expected{built_in_manifest_text().size(), manifest_digest};
    const Entry* entry = find_font_entry(entries, name);
    if (entry == nullptr) return fail(archive_path_message);
    return Expected{entry->bytes, entry->sha256};
}

// Steps 7.7 and 7.8: the content hashed piece by piece as it is expanded,
// never more than one byte past the expected size. The whole content is read
// (and with it the reader's CRC-32 check) before the digest is judged.
Status<> check_content(platform::zip::Archive& archive, std::uint64_t index, const Expected& expected,
                       std::span<unsigned char> piece, platform::Sha256& hash) {
    auto stream = archive.open_entry(index);
    if (!stream) return stream.failure();
    std::uint64_t filled = 0;
    while (filled <= expected.size) {
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), expected.size + 1 - filled));
        auto got = stream->read(piece.first(room));
        if (!got) return got.failure();
        if (*got == 0) break;
        hash.update(piece.first(*got));
        filled += *got;
    }
    const std::string digest = hash.finish_hex();
    if (filled != expected.size || digest != expected.sha256) return fail(entry_checksum_message);
    return {};
}

// A checked file expanded again, whole, into `buffer` (at least one byte
// longer than the file).
Result<std::span<const unsigned char>> expand(platform::zip::Archive& archive, std::uint64_t index, std::uint64_t size,
                                              std::span<unsigned char> buffer) {
    auto stream = archive.open_entry(index);
    if (!stream) return stream.failure();
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto got = stream->read(buffer.subspan(filled));
        if (!got) return got.failure();
        if (*got == 0) break;
        filled += *got;
    }
    if (filled != size) return fail(entry_checksum_message);
    return std::span<const unsigned char>(buffer.first(filled));
}

}  // namespace

CheckedFontArchive::CheckedFontArchive(Bytes bytes, platform::zip::Archive archive, std::vector<CheckedFile> files)
    : bytes_(std::move(bytes)), archive_(std::move(archive)), files_(std::move(files)) {
    for (const CheckedFile& file : files_) largest_ = std::max(largest_, static_cast<std::size_t>(file.size));
}

Status<> CheckedFontArchive::for_each_file(const FileVisitor& visit) {
    const std::size_t length = largest_ + 1;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(length);
    for (std::uint64_t index = 0; index < files_.size(); ++index) {
        const CheckedFile& file = files_[index];
        auto content = expand(archive_, index, file.size, std::span(buffer.get(), length));
        if (!content) return content.failure();
        if (auto visited = visit(file.name, *content); !visited) return visited;
    }
    return {};
}

Result<CheckedFontArchive> verify_font_archive(const std::filesystem::path& archive_path, std::span<const Entry> entries,
                                               ArchiveIdentity identity) {
    auto bytes = read_archive(archive_path, identity);
    if (!bytes) return bytes.failure();
    auto archive = platform::zip::Archive::open_bytes(std::span(bytes->data.get(), bytes->size));
    if (!archive) return archive.failure();
    if (archive->entry_count() != entries.size() + 1) return fail(archive_entries_message);

    const std::string manifest_digest = platform::sha256_hex(built_in_manifest_text());
    std::vector<CheckedFontArchive::CheckedFile> files;
    files.reserve(entries.size() + 1);
    std::set<std::string, std::less<>> seen;
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(piece_bytes);
    platform::Sha256 hash;
    for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
        auto header = archive->header(index);
        if (!header) return header.failure();
        if (is_special(*header) || !seen.insert(header->name).second) return fail(archive_special_entry_message);
        auto expected = expected_for(header->name, entries, manifest_digest);
        if (!expected) return expected.failure();
        if (header->size != expected->size) return fail(entry_size_message);
        auto checked = check_content(*archive, index, *expected, std::span(piece.get(), piece_bytes), hash);
        if (!checked) return checked.failure();
        files.push_back({std::move(header->name), expected->size});
    }
    return CheckedFontArchive(std::move(*bytes), std::move(*archive), std::move(files));
}

}  // namespace font_pack
