#include "packages/managed_archive.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>

#include "packages/archive_entry_name.h"
#include "platform/ascii_text.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/path_guard.h"

namespace packages {

namespace fs = std::filesystem;
using platform::zip::EntryType;

namespace {

// Big enough that a 1 GiB entry costs few calls, small enough to sit on any stack of threads.
constexpr std::size_t copy_piece_bytes = 1 << 20;

enum class PathKind { Folder, File };

struct SeenPath {
    std::string spelling;
    PathKind kind;
};

// An entry's parts joined with "/", as stored and as its lower-case key, with
// where each leading path ends; kept between entries so that its buffers are
// reused.
class JoinedName {
public:
    void assign(const std::vector<std::string>& parts) {
        spelling_.clear();
        ends_.clear();
        for (const std::string& part : parts) {
            if (!spelling_.empty()) spelling_ += '/';
            spelling_ += part;
            ends_.push_back(spelling_.size());
        }
        key_ = platform::ascii_lower(spelling_);
    }

    std::size_t leading_count() const { return ends_.size(); }
    // The first `count` parts: 1 for the first part, `leading_count()` for the whole name.
    std::string_view spelling(std::size_t count) const { return std::string_view(spelling_).substr(0, ends_[count - 1]); }
    std::string_view key(std::size_t count) const { return std::string_view(key_).substr(0, ends_[count - 1]); }
    std::string_view key() const { return key_; }

private:
    std::string spelling_;
    std::string key_;
    std::vector<std::size_t> ends_;
};

// The duplicate and conflict rules keep two ordered sets keyed by the
// lower-case name: whole entry names, and every leading path with its kind.
// Lookups take the key as a view, so a path seen before costs no copy.
class NameLedger {
public:
    platform::Status<> add_entry(const JoinedName& name) {
        auto at = entries_.lower_bound(name.key());
        if (at != entries_.end() && *at == name.key()) return platform::fail(duplicate_entry_message);
        entries_.emplace_hint(at, name.key());
        return {};
    }

    platform::Status<> add_leading_paths(const JoinedName& name, bool is_folder) {
        const std::size_t count = name.leading_count();
        for (std::size_t length = 1; length <= count; ++length) {
            const std::string_view key = name.key(length);
            const std::string_view spelling = name.spelling(length);
            const PathKind kind = length < count || is_folder ? PathKind::Folder : PathKind::File;
            auto at = leading_.lower_bound(key);
            if (at != leading_.end() && at->first == key) {
                if (at->second.spelling != spelling || at->second.kind != kind) return platform::fail(conflicting_paths_message);
                continue;
            }
            leading_.emplace_hint(at, std::string(key), SeenPath{std::string(spelling), kind});
        }
        return {};
    }

private:
    std::set<std::string, std::less<>> entries_;
    std::map<std::string, SeenPath, std::less<>> leading_;
};

struct CheckedEntry {
    platform::zip::EntryHeader header;
    std::vector<std::string> parts;
    bool is_folder = false;
    platform::zip::EntryStream data;  // opened to read the local header; the second pass copies from it
};

// Opens the entry (which reads its local header) and checks its name.
platform::Result<CheckedEntry> open_and_name(platform::zip::Archive& archive, std::uint64_t index) {
    auto header = archive.header(index);
    if (!header) return platform::fail(invalid_entry_message);
    auto opened = archive.open_entry(index);
    if (!opened) return platform::fail(invalid_entry_message);
    auto parts = check_archive_entry_name(header->name);
    if (!parts) return parts.failure();
    const bool is_folder = header->name.ends_with('/');
    return CheckedEntry{std::move(*header), std::move(*parts), is_folder, std::move(*opened)};
}

bool kind_allowed(const CheckedEntry& entry) {
    const EntryType type = entry.header.type;
    if (type == EntryType::Special) return false;
    if (entry.is_folder) return type != EntryType::Regular && entry.header.size == 0;
    return type != EntryType::Directory;
}

platform::Status<> copy_entry(platform::zip::EntryStream& stream, platform::File& file, std::uint64_t declared,
                              std::span<unsigned char> piece, InstallObserver* observer) {
    std::uint64_t copied = 0;
    // At most the declared size plus one byte, so a longer entry is seen without expanding it.
    while (copied <= declared) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), declared + 1 - copied));
        auto count = stream.read(std::span(piece.data(), wanted));
        if (!count) return platform::fail(cannot_expand_message);
        if (*count == 0) break;
        if (auto written = file.write_all(std::span<const unsigned char>(piece.data(), *count)); !written) {
            return platform::fail(cannot_expand_message);
        }
        copied += *count;
        if (observer != nullptr) observer->reached(InstallStep::EntryPieceWritten);
    }
    if (copied != declared) return platform::fail(entry_size_differs_message);
    return {};
}

// The open folders from the target down to the last entry's folder. Entries
// are reached through these handles, so no path is resolved again and a link
// is never followed: one in the way makes the step fail, and the path check
// then names it.
class FolderChain {
public:
    explicit FolderChain(platform::Folder target) { folders_.push_back(std::move(target)); }

    // The folder that the first `depth` parts name, each missing one created.
    platform::Result<const platform::Folder*, platform::FileError> reach(const std::vector<std::string>& parts,
                                                                         std::size_t depth) {
        std::size_t kept = 0;
        while (kept < names_.size() && kept < depth && names_[kept] == parts[kept]) ++kept;
        names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(kept), names_.end());
        folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(kept + 1), folders_.end());
        for (std::size_t i = kept; i < depth; ++i) {
            auto child = folders_.back().open_or_create_child(parts[i]);
            if (!child) return child.failure();
            folders_.push_back(std::move(*child));
            names_.push_back(parts[i]);
        }
        return &folders_.back();
    }

private:
    std::vector<platform::Folder> folders_;  // the target, then one per name
    std::vector<std::string> names_;
};

fs::path destination(const fs::path& target, const std::vector<std::string>& parts) {
    fs::path dest = target;
    for (const std::string& part : parts) dest /= platform::path_from_utf8(part);
    return dest;
}

// A step below the target failed: a link or reparse point on the way is
// reported as the path check reports it, anything else with the system's text.
platform::Failure<platform::Error> below_target_failure(const fs::path& target, const std::vector<std::string>& parts,
                                                        const platform::FileError& failure) {
    if (auto guarded = platform::reject_reparse_points(destination(target, parts)); !guarded) {
        return guarded.failure();
    }
    return platform::fail(platform::Error(failure));
}

platform::Status<> extract_entry(platform::zip::Archive& archive, std::uint64_t index, const fs::path& target,
                                 FolderChain& folders, platform::DiskFlushBatch& flushes, std::span<unsigned char> piece,
                                 InstallObserver* observer) {
    auto entry = open_and_name(archive, index);
    if (!entry) return entry.failure();
    const std::vector<std::string>& parts = entry->parts;

    if (entry->is_folder) {
        if (auto made = folders.reach(parts, parts.size()); !made) return below_target_failure(target, parts, made.error());
        return {};
    }
    auto parent = folders.reach(parts, parts.size() - 1);
    if (!parent) return below_target_failure(target, parts, parent.error());
    auto file = (*parent)->create_file(parts.back(), 0600);
    if (!file) return below_target_failure(target, parts, file.error());
    if (auto copied = copy_entry(entry->data, *file, entry->header.size, piece, observer); !copied) return copied;
    if (auto flushed = flushes.add(std::move(*file)); !flushed) return flushed.failure();
    return {};
}

}  // namespace

platform::Result<std::vector<PlannedEntry>> check_managed_archive(platform::zip::Archive& archive) {
    const std::uint64_t count = archive.entry_count();
    if (count < 1 || count > managed_archive_max_entries) return platform::fail(invalid_entry_count_message);

    NameLedger names;
    JoinedName joined;
    std::uint64_t total = 0;
    std::vector<PlannedEntry> plan;
    plan.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        auto entry = open_and_name(archive, index);
        if (!entry) return entry.failure();
        joined.assign(entry->parts);
        if (auto added = names.add_entry(joined); !added) return added.failure();
        if (!kind_allowed(*entry)) return platform::fail(link_or_special_message);
        if (auto added = names.add_leading_paths(joined, entry->is_folder); !added) return added.failure();
        const std::uint64_t size = entry->header.size;
        if (total > UINT64_MAX - size) return platform::fail(size_overflow_message);
        total += size;
        if (size > managed_entry_max_bytes || total > managed_package_max_bytes) return platform::fail(package_too_large_message);
        plan.push_back(PlannedEntry{std::move(entry->parts), entry->is_folder, size});
    }
    return plan;
}

platform::Status<> extract_managed_archive(platform::zip::Archive& archive, const fs::path& target,
                                           InstallObserver* observer) {
    auto plan = check_managed_archive(archive);
    if (!plan) return plan.failure();
    if (observer != nullptr) observer->reached(InstallStep::HeadersChecked);
    if (auto guarded = platform::reject_reparse_points(target); !guarded) return guarded;
    auto opened = platform::Folder::open(target);
    if (!opened) return opened.failure();
    FolderChain folders(std::move(*opened));
    // Every file is on disk before this returns, flushed together rather than one by one.
    auto flushes = platform::DiskFlushBatch::start(target);
    if (!flushes) return flushes.failure();
    // One buffer for every entry, no bigger than the largest one needs.
    std::uint64_t largest = 0;
    for (const PlannedEntry& planned : *plan) largest = std::max(largest, planned.size);
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece_bytes, largest + 1)));
    for (std::uint64_t index = 0; index < plan->size(); ++index) {
        if (auto extracted = extract_entry(archive, index, target, folders, *flushes, piece, observer); !extracted) {
            return extracted;
        }
    }
    if (auto flushed = flushes->finish(); !flushed) return flushed.failure();
    if (observer != nullptr) observer->reached(InstallStep::EntriesExtracted);
    return {};
}

platform::Status<> extract_managed_zip(const fs::path& package, const fs::path& target, InstallObserver* observer) {
    auto file = platform::File::open(package, platform::OpenOptions{});
    if (!file) return file.failure();
    auto archive = platform::zip::Archive::open(std::move(*file));
    if (!archive) return platform::fail(invalid_archive_message);
    return extract_managed_archive(*archive, target, observer);
}

}  // namespace packages
