#include "shell/inbox_settlement.h"

#include <optional>
#include <utility>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "project_open/inbox.h"

namespace shell {


namespace {

namespace fs = std::filesystem;

StartupError startup_error(const platform::Error& error) { return StartupError{error.message}; }

// The action a start hands in; none for a quiet plain start.
std::optional<project_open::SubmitAction> handed_action(const StartupRequest& request, bool to_other_owner) {
    using project_open::SubmitAction;
    if (const auto* launch = std::get_if<StartupRequest::Launch>(&request.intent)) {
        return SubmitAction{SubmitAction::Launch{std::string(launch->app_id)}};
    }
    if (const auto* project = std::get_if<StartupRequest::Project>(&request.intent)) {
        return SubmitAction{SubmitAction::Project{project->path}};
    }
    if (!to_other_owner || request.quiet_start) return std::nullopt;
    return SubmitAction{SubmitAction::Focus{}};
}

platform::Status<> create_inbox_folder(const fs::path& inbox) {
    if (auto guarded = platform::reject_reparse_points(inbox); !guarded) return guarded;
    if (auto created = platform::create_directories(inbox); !created) return created.failure();
    // Again now that it exists: a link may have been put in place meanwhile.
    return platform::reject_reparse_points(inbox);
}

// Steps after "owner.lock" is held; every failure drops the lock on return.
InboxSettlement become_owner(const fs::path& inbox, platform::FileLock owner_lock, const StartupRequest& request) {
    // Submitters that died mid-write leave ".part" files that nobody else
    // removes until the next submission; enough of them would fail every
    // listing. A sweep that cannot take "submit.lock" leaves them to the
    // submitter holding it, and the listing below decides.
    (void)project_open::remove_stray_request_parts(inbox);
    auto startup_names = project_open::list_project_requests(inbox);
    if (!startup_names) return startup_error(startup_names.error());
    // The owner's own request comes through the watcher like anyone's, so it
    // is not in the start-up set and does not count as left over.
    if (auto action = handed_action(request, false)) {
        if (auto submitted = project_open::submit_project_request(inbox, std::move(*action)); !submitted) {
            return startup_error(submitted.error());
        }
    }
    auto link = project_open::start_project_inbox(inbox, std::move(owner_lock), *startup_names);
    if (!link) return startup_error(link.error());
    return InboxOwner{std::move(*link)};
}

}  // namespace

InboxSettlement settle_project_inbox(const StartupRequest& request) {
    auto inbox = project_open::project_inbox_path();
    if (!inbox) return startup_error(inbox.error());
    if (auto created = create_inbox_folder(*inbox); !created) return startup_error(created.error());

    auto lock_file = project_open::open_lock_file(*inbox / project_open::owner_lock_name);
    if (!lock_file) return startup_error(lock_file.error());

    auto owner_lock = platform::try_lock(*lock_file);
    if (owner_lock) return become_owner(*inbox, std::move(*owner_lock), request);
    if (owner_lock.error().kind != platform::LockErrorKind::HeldElsewhere) {
        return StartupError{std::string(lock_io_error_message)};
    }
    // Another process owns the inbox; our handle on "owner.lock" closes on return.
    if (auto action = handed_action(request, true)) {
        if (auto submitted = project_open::submit_project_request(*inbox, std::move(*action)); !submitted) {
            return startup_error(submitted.error());
        }
    }
    return HandedToOwner{};
}

}  // namespace shell
