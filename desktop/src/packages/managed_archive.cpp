#include "packages/managed_archive.h"

#include <algorithm>
#include <map>
#include <set>

#include "packages/archive_entry_name.h"
#include "platform/files.h"
#include "platform/path_guard.h"

namespace packages {

namespace fs = std::filesystem;
using platform::zip::EntryType;

namespace {

// Big enough that a 1 GiB entry costs few calls, small enough to sit on any stack of threads.
constexpr std::size_t copy_piece_bytes = 1 << 20;

platform::Failure<platform::Error> error(std::string_view text) { return platform::fail(platform::Error{std::string(text)}); }

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

enum class PathKind { Folder, File };

struct SeenPath {
    std::string spelling;
    PathKind kind;
};

// The duplicate and conflict rules keep two ordered sets keyed by the
// lower-case name: whole entry names, and every leading path with its kind.
class NameLedger {
public:
    platform::Status<> add_entry(const std::vector<std::string>& parts) {
        if (!entries_.insert(ascii_lower(join(parts, parts.size()))).second) return error(duplicate_entry_message);
        return {};
    }

    platform::Status<> add_leading_paths(const std::vector<std::string>& parts, bool is_folder) {
        for (std::size_t length = 1; length <= parts.size(); ++length) {
            std::string path = join(parts, length);
            const PathKind kind = length < parts.size() || is_folder ? PathKind::Folder : PathKind::File;
            auto [it, inserted] = leading_.try_emplace(ascii_lower(path), SeenPath{path, kind});
            if (!inserted && (it->second.spelling != path || it->second.kind != kind)) {
                return error(conflicting_paths_message);
            }
        }
        return {};
    }

private:
    static std::string join(const std::vector<std::string>& parts, std::size_t count) {
        std::string path;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) path += '/';
            path += parts[i];
        }
        return path;
    }

    std::set<std::string> entries_;
    std::map<std::string, SeenPath> leading_;
};

struct CheckedEntry {
    platform::zip::EntryHeader header;
    std::vector<std::string> parts;
    bool is_folder = false;
};

// Opens the entry (which reads its local header) and checks its name.
platform::Result<CheckedEntry> open_and_name(platform::zip::Archive& archive, std::uint64_t index) {
    auto header = archive.header(index);
    if (!header) return error(invalid_entry_message);
    if (auto opened = archive.open_entry(index); !opened) return error(invalid_entry_message);
    auto parts = check_archive_entry_name(header->name);
    if (!parts) return parts.failure();
    const bool is_folder = header->name.ends_with('/');
    return CheckedEntry{std::move(*header), std::move(*parts), is_folder};
}

bool kind_allowed(const CheckedEntry& entry) {
    const EntryType type = entry.header.type;
    if (type == EntryType::Special) return false;
    if (entry.is_folder) return type != EntryType::Regular && entry.header.size == 0;
    return type != EntryType::Directory;
}

platform::Status<> copy_entry(platform::zip::EntryStream& stream, platform::File& file, std::uint64_t declared,
                              InstallObserver* observer) {
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece_bytes, declared + 1)));
    std::uint64_t copied = 0;
    // At most the declared size plus one byte, so a longer entry is seen without expanding it.
    while (copied <= declared) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), declared + 1 - copied));
        auto count = stream.read(std::span(piece.data(), wanted));
        if (!count) return error(cannot_expand_message);
        if (*count == 0) break;
        if (auto written = file.write_all(std::span<const unsigned char>(piece.data(), *count)); !written) {
            return error(cannot_expand_message);
        }
        copied += *count;
        if (observer != nullptr) observer->reached(InstallStep::EntryPieceWritten);
    }
    if (copied != declared) return error(entry_size_differs_message);
    return {};
}

platform::Status<> extract_entry(platform::zip::Archive& archive, std::uint64_t index, const fs::path& target,
                                 platform::DiskFlushBatch& flushes, InstallObserver* observer) {
    auto entry = open_and_name(archive, index);
    if (!entry) return entry.failure();
    fs::path dest = target;
    for (const std::string& part : entry->parts) dest /= platform::path_from_utf8(part);
    if (auto guarded = platform::reject_reparse_points(dest); !guarded) return guarded;

    if (entry->is_folder) {
        if (auto made = platform::create_directories(dest); !made) return made.failure();
        return {};
    }
    if (auto made = platform::create_directories(dest.parent_path()); !made) return made.failure();
    auto file = platform::File::open(dest, platform::OpenOptions{platform::OpenMode::CreateNew,
                                                                 platform::FinalLink::Refuse, 0600});
    if (!file) return file.failure();
    auto stream = archive.open_entry(index);
    if (!stream) return error(cannot_expand_message);
    if (auto copied = copy_entry(*stream, *file, entry->header.size, observer); !copied) return copied;
    if (auto flushed = flushes.add(std::move(*file)); !flushed) return flushed.failure();
    return {};
}

}  // namespace

platform::Result<std::vector<PlannedEntry>> check_managed_archive(platform::zip::Archive& archive) {
    const std::uint64_t count = archive.entry_count();
    if (count < 1 || count > managed_archive_max_entries) return error(invalid_entry_count_message);

    NameLedger names;
    std::uint64_t total = 0;
    std::vector<PlannedEntry> plan;
    plan.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        auto entry = open_and_name(archive, index);
        if (!entry) return entry.failure();
        if (auto added = names.add_entry(entry->parts); !added) return added.failure();
        if (!kind_allowed(*entry)) return error(link_or_special_message);
        if (auto added = names.add_leading_paths(entry->parts, entry->is_folder); !added) return added.failure();
        const std::uint64_t size = entry->header.size;
        if (total > UINT64_MAX - size) return error(size_overflow_message);
        total += size;
        if (size > managed_entry_max_bytes || total > managed_package_max_bytes) return error(package_too_large_message);
        plan.push_back(PlannedEntry{std::move(entry->parts), entry->is_folder, size});
    }
    return plan;
}

platform::Status<> extract_managed_archive(platform::zip::Archive& archive, const fs::path& target,
                                           InstallObserver* observer) {
    auto plan = check_managed_archive(archive);
    if (!plan) return plan.failure();
    if (observer != nullptr) observer->reached(InstallStep::HeadersChecked);
    // Every file is on disk before this returns, flushed together rather than one by one.
    platform::DiskFlushBatch flushes;
    for (std::uint64_t index = 0; index < plan->size(); ++index) {
        if (auto extracted = extract_entry(archive, index, target, flushes, observer); !extracted) return extracted;
    }
    if (auto flushed = flushes.finish(target); !flushed) return flushed.failure();
    if (observer != nullptr) observer->reached(InstallStep::EntriesExtracted);
    return {};
}

platform::Status<> extract_managed_zip(const fs::path& package, const fs::path& target, InstallObserver* observer) {
    auto file = platform::File::open(package, platform::OpenOptions{});
    if (!file) return file.failure();
    auto archive = platform::zip::Archive::open(std::move(*file));
    if (!archive) return error(invalid_archive_message);
    return extract_managed_archive(*archive, target, observer);
}

}  // namespace packages
