/*
 * Gives the project request at the head of the queue to the video editor on a job thread. The
 * UI-thread part checks the state, takes the app job slot and copies what the thread needs into
 * its closure, so the thread never touches DesktopState. It answers with one
 * ProjectHandoffFinished through the event channel; when no thread starts, the same event is
 * applied directly, so both ways end the job in one place.
 */
#include "app/project_handoff.h"

#include <utility>
#include <variant>

#include "app/app_event_apply.h"
#include "app/app_logic.h"
#include "packages/app_launch.h"
#include "project_open/handoff.h"

namespace app {
namespace {

using project_open::OpenRequest;

// Tested before head_project, which takes front() and so needs a queue that is not empty.
bool head_ready(const DesktopState& hub) {
    return !hub.pending_requests.empty() && hub.head == HeadState::Ready;
}

// The head's project path, when the head is a valid project request.
const OpenRequest::Project* head_project(const DesktopState& hub) {
    const auto& request = hub.pending_requests.front().request;
    if (!request) return nullptr;
    return std::get_if<OpenRequest::Project>(&request.value().value);
}

std::optional<std::string> error_text(const platform::Status<>& status) {
    if (status) return std::nullopt;
    return status.error().message;
}

}  // namespace

void start_project_handoff(DesktopState& hub, const packages::AppDescriptor& descriptor,
                           packages::InstalledApp installed) {
    if (descriptor.id != packages::video_editor_id || !is_signed_in(hub) || hub.app_job || !head_ready(hub) ||
        !hub.project_open || !hub.app_events_tx) {
        return;
    }
    // A head that could not be read, or one of another kind, gives null and leaves the state as it
    // was.
    const OpenRequest::Project* project = head_project(hub);
    if (project == nullptr) return;
    const std::string name = hub.pending_requests.front().name;
    project_open::ProjectClaim claim = project_open::new_project_claim(*hub.project_open, name);

    // A new flag, so that raising an earlier job's flag cannot cancel this one.
    hub.app_job_cancel = platform::CancelFlag();
    hub.app_job = AppJob{descriptor.id, stage_opening_app};
    hub.notice = std::string(handoff_started_notice);

    ProjectHandoffFinished finished{name, signed_in_account(hub)->id, hub.app_job_cancel, hub.release_generation,
                                    platform::fail("not run"), std::nullopt};
    // finished is copied into the closure, not moved, because the failure path below still needs
    // it.
    auto started = hub.job_thread_starter([claim = std::move(claim), path = project->path, descriptor,
                                           installed = std::move(installed), finished,
                                           sender = *hub.app_events_tx]() mutable {
        const platform::CancelFlag& cancel = finished.cancel;
        auto outcome = project_open::run_project_handoff(
            claim, path, cancel, [&](const packages::ProjectArguments& arguments) {
                return packages::launch_installed_app(descriptor, installed, cancel, arguments);
            });
        finished.launch_result = std::move(outcome.launch);
        finished.request_file_error = error_text(outcome.request_file);
        (void)sender.send(std::move(finished));
    });
    if (!started) {
        // No thread, no final event: end the job here, the request untouched.
        finished.launch_result = started.failure();
        apply_app_event(hub, std::move(finished));
    }
}

void start_automatic_handoff(DesktopState& hub) {
    if (!is_signed_in(hub) || hub.app_job || !head_ready(hub)) return;
    for (const packages::AppState& state : hub.apps) {
        if (state.descriptor.id != packages::video_editor_id) continue;
        if (state.installed) start_project_handoff(hub, state.descriptor, *state.installed);
        // The editor's entry was found, so the search ends even when no copy is installed.
        return;
    }
}

}  // namespace app
