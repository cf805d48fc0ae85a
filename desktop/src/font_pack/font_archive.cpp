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

// The pieces in which the archive is hashed and each entry expanded for its
// digest: few calls, and each piece is still in the cache when it is hashed.
constexpr std::size_t piece_bytes = 256 * 1024;

// The archive file, open, once its digest is known to be the published one.
struct HashedArchive {
    platform::File file;
    platform::FileStamp stamp;  // as it was while hashed
};

// Whether the archive file is still as it was hashed: no write, truncation
// or replacement since.
Status<> unchanged(const platform::zip::Archive& archive, const platform::FileStamp& stamp) {
    auto status = archive.file_status();
    if (!status) return status.failure();
    if (status->stamp != stamp) return fail(archive_checksum_message);
    return {};
}

// The file itself, never through a link, at its exact size,
// hashed piece by piece through `piece`. It is kept open rather than copied
// into memory: the entries are read from it again.
Result<HashedArchive> hash_archive(const std::filesystem::path& path, const ArchiveIdentity& identity,
                                   std::span<unsigned char> piece) {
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

    platform::Sha256 digest;
    for (std::uint64_t at = 0; at < identity.size; at += piece.size()) {
        const auto left = std::min<std::uint64_t>(piece.size(), identity.size - at);
        const auto wanted = piece.first(static_cast<std::size_t>(left));
        auto got = file->read_full(wanted);
        if (!got) return got.failure();
        if (*got != wanted.size()) return fail(archive_size_message);  // shrank while read
        digest.update(wanted);
    }
    unsigned char beyond = 0;
    auto more = file->read(std::span(&beyond, 1));
    if (!more) return more.failure();
    if (*more != 0) return fail(archive_size_message);  // grew while read
    if (digest.finish_hex() != identity.sha256) return fail(archive_checksum_message);
    // The stamp from before the reading: a write while it was hashed counts as a change too.
    return HashedArchive{std::move(*file), status->stamp};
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

// What an entry must hold: "manifest.json" is the built-in text, any other name
// a manifest entry.
Result<Expected> expected_for(std::string_view name, std::span<const Entry> entries, std::string_view manifest_digest) {
    if (name == manifest_file_name) return Expected{built_in_manifest_text().size(), manifest_digest};
    const Entry* entry = find_font_entry(entries, name);
    if (entry == nullptr) return fail(archive_path_message);
    return Expected{entry->bytes, entry->sha256};
}

// The content hashed piece by piece as it is expanded,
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

CheckedFontArchive::CheckedFontArchive(platform::zip::Archive archive, platform::FileStamp stamp,
                                       std::vector<CheckedFile> files)
    : archive_(std::move(archive)), stamp_(stamp), files_(std::move(files)) {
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
    return unchanged(archive_, stamp_);
}

Result<CheckedFontArchive> verify_font_archive(const std::filesystem::path& archive_path, std::span<const Entry> entries,
                                               ArchiveIdentity identity) {
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(piece_bytes);
    auto hashed = hash_archive(archive_path, identity, std::span(piece.get(), piece_bytes));
    if (!hashed) return hashed.failure();
    // The ZIP reader takes the same open file: nothing can be put in its place.
    auto archive = platform::zip::Archive::open(std::move(hashed->file));
    if (!archive) return archive.failure();
    if (archive->entry_count() != entries.size() + 1) return fail(archive_entries_message);

    const std::string manifest_digest = platform::sha256_hex(built_in_manifest_text());
    std::vector<CheckedFontArchive::CheckedFile> files;
    files.reserve(entries.size() + 1);
    std::set<std::string, std::less<>> seen;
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
    // What the entries were read from is what was hashed.
    if (auto same = unchanged(*archive, hashed->stamp); !same) return same.failure();
    return CheckedFontArchive(std::move(*archive), hashed->stamp, std::move(files));
}

}  // namespace font_pack
