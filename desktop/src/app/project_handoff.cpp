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

bool head_ready(const DesktopState& app) {
    return !app.pending_requests.empty() && app.head == HeadState::Ready;
}

// The head's project path, when the head is a valid project request.
const OpenRequest::Project* head_project(const DesktopState& app) {
    const auto& request = app.pending_requests.front().request;
    if (!request) return nullptr;
    return std::get_if<OpenRequest::Project>(&request.value().value);
}

std::optional<std::string> error_text(const platform::Status<>& status) {
    if (status) return std::nullopt;
    return status.error().message;
}

}  // namespace

void start_project_handoff(DesktopState& app, const packages::AppDescriptor& descriptor,
                           packages::InstalledApp installed) {
    if (descriptor.id != packages::video_editor_id || !is_signed_in(app) || app.app_job || !head_ready(app) ||
        !app.project_open || !app.app_events_tx) {
        return;
    }
    const OpenRequest::Project* project = head_project(app);
    if (project == nullptr) return;
    const std::string name = app.pending_requests.front().name;
    project_open::ProjectClaim claim = project_open::new_project_claim(*app.project_open, name);

    app.app_job_cancel = platform::CancelFlag();
    app.app_job = AppJob{descriptor.id, stage_opening_app};
    app.notice = std::string(handoff_started_notice);

    ProjectHandoffFinished finished{name, signed_in_account(app)->id, app.app_job_cancel, app.release_generation,
                                    platform::fail("not run"), std::nullopt};
    auto started = app.job_thread_starter([claim = std::move(claim), path = project->path, descriptor,
                                           installed = std::move(installed), finished,
                                           sender = *app.app_events_tx]() mutable {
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
        apply_app_event(app, std::move(finished));
    }
}

void start_automatic_handoff(DesktopState& app) {
    if (!is_signed_in(app) || app.app_job || !head_ready(app)) return;
    for (const packages::AppState& state : app.apps) {
        if (state.descriptor.id != packages::video_editor_id) continue;
        if (state.installed) start_project_handoff(app, state.descriptor, *state.installed);
        return;
    }
}

}  // namespace app
