// The inbox: one folder shared by every process of the user. The owner holds
// "owner.lock"; submitters take "submit.lock", check the count and store one
// request file, which appears complete under its ".json" name by a rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/result.h"
#include "project_open/request.h"

namespace project_open {

inline constexpr std::string_view owner_lock_name = "owner.lock";
inline constexpr std::string_view submit_lock_name = "submit.lock";

// The most requests that may wait at once.
inline constexpr std::size_t max_waiting_requests = 32;
// The most entries of any kind the inbox may hold.
inline constexpr std::size_t max_inbox_entries = 128;

// "Savoli Desktop/project-open" below the folder named by LOCALAPPDATA.
platform::Result<std::filesystem::path> project_inbox_path();

// 8 to 95 bytes, "request-" ... ".json", only ASCII letters, digits, ".", "_", "-".
bool is_request_name(std::string_view name);

inline constexpr std::string_view invalid_request_identity_message = "Invalid request identity";
inline constexpr std::string_view conflicting_request_state_message = "Conflicting project request state";

// An entry "exists" when its attributes can be read without following a link.
bool request_entry_exists(const std::filesystem::path& path);

// The request file and its claimed twin (extension "opening"), both refused
// when a link or reparse point is on the way.
platform::Result<std::pair<std::filesystem::path, std::filesystem::path>> project_request_paths(
    const std::filesystem::path& inbox, std::string_view name);

// The same two paths as entries to remove: the name rule and the inbox
// itself are checked, the entries are not, so that a link planted at either
// name can be removed as itself.
platform::Result<std::pair<std::filesystem::path, std::filesystem::path>> request_entry_paths(
    const std::filesystem::path& inbox, std::string_view name);

// Opens (creating when missing, never truncating) a lock file inside the
// hub's folders, refusing links on the way. The file is never deleted.
platform::Result<platform::File> open_lock_file(const std::filesystem::path& path);

// The steps of a submission, for tests that stop a submitter part way.
enum class SubmitStep {
    Locked,       // "submit.lock" held, nothing stored yet
    PartCreated,  // the ".part" file exists, empty
    PartWritten,  // the text is in the ".part" file, not yet flushed
    PartFlushed,  // flushed to disk, not yet renamed
    Renamed,      // the ".json" file is in place, the lock still held
};

class SubmitObserver {
public:
    virtual ~SubmitObserver() = default;
    virtual void reached(SubmitStep step, const std::filesystem::path& part_path) = 0;
};

// What a test may put into a submission: an observer of its steps, and the
// clock that times the wait for "submit.lock" (none: the system's).
struct SubmitSeam {
    SubmitObserver* observer = nullptr;
    const platform::MonotonicClock* clock = nullptr;
};

// Stores one request under "submit.lock" (retried every 10 ms for 500 ms).
// Stray ".part" files of crashed submitters are removed first: while the lock
// is held no live submitter has one.
platform::Status<> submit_project_request(const std::filesystem::path& inbox, SubmitAction action,
                                          const SubmitSeam& seam = {});

// Removes the ".part" files that crashed submitters left, under "submit.lock"
// like a submission. For a new owner before its first listing: strays would
// otherwise count against the entry limit until someone submits.
platform::Status<> remove_stray_request_parts(const std::filesystem::path& inbox);

// The sorted names of the waiting requests (a claimed ".opening" file counts
// under its ".json" name), at most 32.
platform::Result<std::vector<std::string>> list_project_requests(const std::filesystem::path& inbox);

inline constexpr std::string_view request_of_another_user_message = "Project request file belongs to another user";

// Reads one ".json" or ".opening" file into a `Packet`. Only a regular file
// of the hub's own user is taken.
platform::Result<Packet> read_project_request(const std::filesystem::path& path);

}  // namespace project_open
