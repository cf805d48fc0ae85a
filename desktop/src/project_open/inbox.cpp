/*
 * Keeps a folder of small request files that serves as a queue between processes. A submitter
 * takes a lock, clears abandoned temporary files, checks that there is room, and writes a ".part"
 * file that it renames to ".json" once it is on disk. Listing takes no lock: it recognises
 * finished files by name alone and counts a claimed ".opening" file as its request. Reading opens
 * the file once and checks kind, owner and size on that open file before parsing.
 */
#include "project_open/inbox.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/file_owner.h"
#include "platform/path_guard.h"
#include "platform/temp.h"

namespace project_open {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view request_prefix = "request-";
constexpr std::string_view request_suffix = ".json";
constexpr std::string_view claimed_suffix = ".opening";
constexpr std::string_view part_suffix = ".part";
constexpr std::size_t min_request_name_bytes = 8;
// The claimed twin is three bytes longer than the request name, so it has at most 98 bytes.
constexpr std::size_t max_request_name_bytes = 95;
// A temporary name has 8 + 6 + 5 = 19 bytes, and so has the ".json" name it becomes, well inside
// the limits above.
constexpr std::size_t part_random_length = 6;

constexpr std::string_view no_local_app_data = "Windows local app directory unavailable";
constexpr std::string_view submit_refused = "ส่งคำขอเปิดงานไม่ได้ · ";
constexpr std::string_view lock_would_block = "lock acquisition failed because the operation would block";
constexpr std::string_view lock_io_error = "lock acquisition failed due to I/O error";
constexpr std::string_view too_many_waiting = "มีคำขอเปิดงานรออยู่มาก กรุณาเปิด Savoli Desktop เพื่อตรวจสอบ";
constexpr std::string_view request_too_large = "Project request exceeded its limit";
constexpr std::string_view persist_failed = "failed to persist temporary file: ";
constexpr std::string_view directory_too_large = "Project request directory exceeded its limit";
constexpr std::string_view queue_too_large = "Project request queue exceeded its limit";
constexpr std::string_view not_regular = "Expected a regular project request file";

constexpr platform::LockRetry submit_lock_retry{std::chrono::milliseconds(10), std::chrono::milliseconds(500)};

// Path separators and colons are left out, so an accepted name stays a single component inside the
// inbox. The explicit ranges also keep the test independent of the locale.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Exactly the names a submitter gives its temporary files.
const platform::TempName& part_name() {
    static const platform::TempName name{std::string(request_prefix), std::string(part_suffix), part_random_length};
    return name;
}

// The request file and its claimed twin, for a name that passed the rule.
std::pair<fs::path, fs::path> request_and_claimed(const fs::path& inbox, std::string_view name) {
    fs::path request = inbox / name;
    fs::path claimed = request;
    // Only the part after the last dot changes: "request-a.b.json" becomes "request-a.b.opening".
    claimed.replace_extension("opening");
    return {std::move(request), std::move(claimed)};
}

platform::Result<platform::FileLock> take_submit_lock(const fs::path& inbox, const platform::MonotonicClock& clock) {
    auto file = open_lock_file(inbox / submit_lock_name);
    if (!file) return file.failure();
    auto locked = platform::lock_with_retry(*file, submit_lock_retry, std::nullopt, clock);
    if (!locked) {
        // Tells a lock that another holder kept through all the retries from a lock call that
        // failed.
        const bool busy = locked.error().kind == platform::LockErrorKind::HeldElsewhere;
        return platform::fail(std::string(submit_refused) +
                                              std::string(busy ? lock_would_block : lock_io_error));
    }
    return std::move(*locked);
}

// Call only while holding "submit.lock". Reads the folder in capped passes;
// a pass that removes nothing, or reads the whole folder, is the last.
void remove_strays_while_locked(const fs::path& inbox) {
    // Without the lock this could delete the ".part" file that another submitter is still writing.
    for (;;) {
        auto listing = platform::list_directory(inbox, max_inbox_entries + 1);
        if (!listing) return;  // the listing that follows reports it
        bool removed_any = false;
        for (const std::string& name : listing->names) {
            // A file that cannot be removed does not count, so it cannot keep the loop going: each
            // further pass needs at least one real removal.
            if (part_name().matches(name) && platform::remove_file(inbox / name)) removed_any = true;
        }
        if (!removed_any || !listing->truncated) return;
    }
}

// Creates, fills, flushes and renames the ".part" file into place.
platform::Status<> store_request(const fs::path& inbox, std::string_view text, SubmitObserver* observer) {
    // Lets the caller follow each step through the observer; without one the calls do nothing.
    const auto reached = [&](SubmitStep step, const fs::path& path) {
        if (observer != nullptr) observer->reached(step, path);
    };
    auto part = platform::TempFile::create_in(inbox, part_name());
    if (!part) return part.failure();
    reached(SubmitStep::PartCreated, part->path());
    if (auto written = part->file().write_all(text); !written) return written.failure();
    reached(SubmitStep::PartWritten, part->path());
    // The flush must precede the rename, otherwise a crash could leave a ".json" name whose
    // content never reached the disk.
    if (auto flushed = part->file().flush_to_disk(); !flushed) return flushed.failure();
    reached(SubmitStep::PartFlushed, part->path());
    fs::path target = part->path();
    // "request-Ab12Cd.part" becomes "request-Ab12Cd.json", which is_request_name accepts. Until
    // the rename, listings skip the file because ".part" fails that rule.
    target.replace_extension("json");
    // An existing request with the same name is kept, and this submission fails instead.
    if (auto moved = part->persist_no_replace(target); !moved) {
        return platform::fail(std::string(persist_failed) + moved.error().message);
    }
    reached(SubmitStep::Renamed, target);
    return {};
}

}  // namespace

platform::Result<fs::path> project_inbox_path() {
    const auto base = platform::local_app_data();
    if (!base) return platform::fail(no_local_app_data);
    return *base / "Savoli Desktop" / "project-open";
}

// Prefix and suffix cannot overlap, so the shortest accepted name is "request-.json" with 13
// bytes; the lower limit of 8 alone would not ensure that.
bool is_request_name(std::string_view name) {
    return name.size() >= min_request_name_bytes && name.size() <= max_request_name_bytes &&
           name.starts_with(request_prefix) && name.ends_with(request_suffix) &&
           std::all_of(name.begin(), name.end(), is_name_byte);
}

// Any kind of entry counts as existing, not just a regular file. If the status cannot be read, the
// answer is false.
bool request_entry_exists(const fs::path& path) {
    auto kind = platform::link_status(path);
    return kind && *kind != platform::LinkKind::Missing;
}

// The name is checked before it is joined to the folder, and both resulting paths must pass the
// guard, whether or not the files exist.
platform::Result<std::pair<fs::path, fs::path>> project_request_paths(const fs::path& inbox, std::string_view name) {
    if (!is_request_name(name)) return platform::fail(invalid_request_identity_message);
    auto paths = request_and_claimed(inbox, name);
    if (auto guarded = platform::reject_reparse_points(paths.first); !guarded) return guarded.failure();
    if (auto guarded = platform::reject_reparse_points(paths.second); !guarded) return guarded.failure();
    return paths;
}

// Passes only the inbox to the guard, so the caller still gets the two paths when an entry itself
// would be refused by project_request_paths.
platform::Result<std::pair<fs::path, fs::path>> request_entry_paths(const fs::path& inbox, std::string_view name) {
    if (!is_request_name(name)) return platform::fail(invalid_request_identity_message);
    if (auto guarded = platform::reject_reparse_points(inbox); !guarded) return guarded.failure();
    return request_and_claimed(inbox, name);
}

platform::Result<platform::File> open_lock_file(const fs::path& path) {
    if (auto guarded = platform::reject_reparse_points(path); !guarded) return guarded.failure();
    // Creates the file on first use. Refusing a final link at the open covers a link put there
    // after the guard looked.
    auto file = platform::File::open(path, {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
    if (!file) return file.failure();
    return std::move(*file);
}

platform::Status<> submit_project_request(const fs::path& inbox, SubmitAction action, const SubmitSeam& seam) {
    const platform::SteadyClock steady;
    // Declared first so that it is released last, after the ".part" file is
    // renamed or removed.
    auto lock = take_submit_lock(inbox, seam.clock != nullptr ? *seam.clock : steady);
    if (!lock) return lock.failure();
    SubmitObserver* observer = seam.observer;
    if (observer != nullptr) observer->reached(SubmitStep::Locked, {});
    // Clear strays before listing, since they count towards the entry limit and could make the
    // listing fail.
    remove_strays_while_locked(inbox);

    auto waiting = list_project_requests(inbox);
    if (!waiting) return waiting.failure();
    // Counted under the lock, so no other submitter can add a request before this one is stored.
    // The test is >= because one more file on a full queue would make list_project_requests fail
    // for everyone.
    if (waiting->size() >= max_waiting_requests) return platform::fail(too_many_waiting);

    const platform::SecretBuffer text = build_request_text(action);
    // The same limit that read_project_request applies, so an oversized request is refused here
    // instead of being stored unreadable.
    if (text.size() > max_request_bytes) return platform::fail(request_too_large);
    return store_request(inbox, text.view(), observer);
}

// Reports only a failure to get the lock; files that could not be removed are left for a later
// pass.
platform::Status<> remove_stray_request_parts(const fs::path& inbox) {
    auto lock = take_submit_lock(inbox, platform::SteadyClock{});
    if (!lock) return lock.failure();
    remove_strays_while_locked(inbox);
    return {};
}

platform::Result<std::vector<std::string>> list_project_requests(const fs::path& inbox) {
    auto listing = platform::list_directory(inbox, max_inbox_entries);
    if (!listing) return listing.failure();
    // A partial listing could hide requests or claimed files, so a folder over the limit is an
    // error and not a short list.
    if (listing->truncated) return platform::fail(directory_too_large);

    std::vector<std::string> names;
    for (std::string& name : listing->names) {
        // A claimed file stands for its request.
        if (name.size() >= min_request_name_bytes && name.ends_with(claimed_suffix)) {
            // Turns "request-a.opening" into "request-a.json": the last 8 bytes go and the request
            // suffix is added.
            name.resize(name.size() - claimed_suffix.size());
            name += request_suffix;
        }
        // The rule admits ASCII only, so a name that is not UTF-8 fails it too.
        if (!is_request_name(name)) continue;
        // A request and its claimed twin both present give the same name, which is listed once.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(std::move(name));
    }
    if (names.size() > max_waiting_requests) return platform::fail(queue_too_large);
    // Sorted by name, so the result does not depend on the order the directory returned. It says
    // nothing about which request arrived first.
    std::sort(names.begin(), names.end());
    return names;
}

platform::Result<Packet> read_project_request(const fs::path& path) {
    if (auto guarded = platform::reject_reparse_points(path); !guarded) return guarded.failure();
    // One descriptor, judged by what it opened: a check of the name before
    // the open could be outrun by a FIFO swapped in, and an open that waits
    // for a FIFO's writer would hold the watcher for good.
    auto file = platform::File::open(path, {.mode = platform::OpenMode::ReadOnly,
                                            .final_link = platform::FinalLink::Refuse,
                                            .wait = platform::OpenWait::Never});
    if (!file) return file.failure();
    auto status = file->status();
    if (!status) return status.failure();
    if (!status->is_regular()) return platform::fail(not_regular);
    // Another account could plant a file here only by a mistake in the
    // folder's rights; a request is taken from the hub's own user alone.
    auto owned = platform::owned_by_current_user(*file);
    if (!owned) return owned.failure();
    if (!*owned) return platform::fail(request_of_another_user_message);
    // Refuses a large file before reading it. The capped read below is still needed, because the
    // file can grow after its status was taken.
    if (status->size > max_request_bytes) return platform::fail(request_too_large);
    auto text = platform::read_all_capped(*file, max_request_bytes);
    if (!text) {
        // Growth past the limit during the read gets the same message as the size check; other
        // read errors pass through unchanged.
        if (text.error().kind == platform::FileErrorKind::TooLarge) return platform::fail(request_too_large);
        return text.failure();
    }
    return parse_request_text(*text);
}

}  // namespace project_open
