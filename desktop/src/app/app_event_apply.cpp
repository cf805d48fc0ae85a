#include "app/app_event_apply.h"

#include <string>
#include <utility>
#include <variant>

#include "app/app_jobs.h"
#include "app/app_logic.h"
#include "app/inbox_events.h"
#include "app/project_handoff.h"
#include "packages/app_table.h"

namespace app {
namespace {

// Signed in, and the account is the one the job started for.
bool same_account(const DesktopState& app, std::string_view account_id) {
    const native_auth::Account* account = signed_in_account(app);
    return account != nullptr && account->id == account_id;
}

packages::AppState* find_app(DesktopState& app, std::string_view app_id) {
    for (packages::AppState& state : app.apps) {
        if (state.descriptor.id == app_id) return &state;
    }
    return nullptr;
}

std::uint64_t install_count(const DesktopState& app, std::string_view app_id) {
    auto found = app.install_counts.find(std::string(app_id));
    return found == app.install_counts.end() ? 0 : found->second;
}

void apply(DesktopState& app, ProvenanceChecked& event) {
    if (event.generation != app.release_generation || !same_account(app, event.account_id)) return;
    // Computed before an install of the same app finished: the install's copy stands.
    if (install_count(app, event.app_id) != event.install_count) return;
    packages::AppState* state = find_app(app, event.app_id);
    if (state == nullptr) return;
    state->provenance = event.provenance;
    if (event.installed) {
        state->installed = std::move(event.installed.value());
    } else {
        state->release_error = event.installed.error().message;
    }
}

void apply(DesktopState& app, AppStatus& event) {
    if (event.generation != app.release_generation || !same_account(app, event.account_id)) return;
    if (packages::AppState* state = find_app(app, event.app_id)) {
        if (event.release) {
            state->release = std::move(event.release.value());
            state->release_error.reset();
        } else {
            state->release.reset();
            state->release_error = event.release.error().message;
        }
    }
    if (app.pending_status_results > 0) --app.pending_status_results;
}

void apply(DesktopState& app, const InstallStage& event) {
    app.app_job = AppJob{event.app_id, event.stage};
    if (event.stage != stage_downloading) {
        app.app_job_bytes = 0;
        app.app_job_total = 0;
    }
}

void apply(DesktopState& app, const DownloadProgress& event) {
    app.app_job = AppJob{event.app_id, stage_downloading};
    app.app_job_bytes = event.bytes_done;
    app.app_job_total = event.bytes_total;
}

void apply(DesktopState& app, InstallFinished& event) {
    // Only the current job's own end counts.
    if (!event.cancel.same_flag(app.app_job_cancel) || !app.app_job || app.app_job->app_id != event.app_id ||
        app.app_job->stage == stage_opening_app) {
        return;
    }
    // Nothing changed meanwhile: not cancelled, same channel choice, same account.
    const bool open_after =
        !event.cancel.raised() && event.generation == app.release_generation && same_account(app, event.account_id);
    app.app_job.reset();
    app.app_job_bytes = 0;
    app.app_job_total = 0;
    packages::AppState* state = find_app(app, event.app_id);
    if (state == nullptr) return;
    const std::string name(state->descriptor.display_name);
    if (!event.result) {
        app.notice = "ติดตั้ง " + name + " ไม่สำเร็จ · " + event.result.error().message;
        return;
    }
    ++app.install_counts[std::string(event.app_id)];
    const std::string installed_text = "ติดตั้ง " + name + " " + event.result.value().version + " แล้ว";
    state->installed = std::move(event.result.value());
    if (event.provenance_not_saved) {
        state->provenance = packages::ProvenanceStatus::Unknown;
        state->release_error = std::string(provenance_unsaved_error);
        app.notice = installed_text + " · บันทึกช่องทางรุ่นไม่สำเร็จ";
    } else {
        state->provenance = event.channel == packages::ReleaseChannel::EmployeeTest
                                ? packages::ProvenanceStatus::VerifiedEmployeeTest
                                : packages::ProvenanceStatus::VerifiedStable;
        app.notice = installed_text;
    }
    if (app.page == Page::Updates) app.page = Page::Installed;
    if (!open_after) return;
    if (app.pending_launch == event.app_id) app.pending_launch.reset();
    // With project requests waiting, the video editor is opened by their hand-off.
    if (event.app_id == packages::video_editor_id && !app.pending_requests.empty()) {
        start_project_handoff(app, state->descriptor, *state->installed);
        return;
    }
    start_app_launch(app, state->descriptor, *state->installed);
}

void apply(DesktopState& app, const LaunchFinished& event) {
    app.app_job.reset();
    const packages::AppState* state = find_app(app, event.app_id);
    if (state == nullptr) return;
    const std::string name(state->descriptor.display_name);
    if (event.result) {
        app.notice = "ส่งคำสั่งเปิด " + name + " แล้ว";
    } else {
        app.notice = "ติดตั้ง " + name + " แล้ว แต่เปิดไม่สำเร็จ · " + event.result.error().message;
    }
}

void apply(DesktopState& app, const ProjectHandoffFinished& event) {
    if (event.cancel.same_flag(app.app_job_cancel) && app.app_job && app.app_job->app_id == packages::video_editor_id &&
        app.app_job->stage == stage_opening_app) {
        app.app_job.reset();
    }
    if (app.pending_requests.empty() || app.pending_requests.front().name != event.request_name) return;
    if (event.launch_result) {
        // The editor has it: from here on its removal only confirms that.
        app.head = HeadState::Confirming;
        app.notice = event.request_file_error
                         ? "ส่งงานให้ Ravik แล้ว แต่บันทึกสถานะไม่ได้ · " + *event.request_file_error
                         : std::string("ส่งโปรเจกต์ให้ Savoli Ravik แล้ว");
        finish_head_request(app);
        return;
    }
    // The head stays for the user's choice.
    app.head = held_for_user(app.head);
    app.notice = "เปิดโปรเจกต์ไม่สำเร็จ · " + event.launch_result.error().message +
                 (event.request_file_error ? " · เก็บคำขอเดิมไว้: " + *event.request_file_error : std::string());
}

void apply(DesktopState& app, const FontStage& event) {
    app.font_stage = event.stage;
    app.font_status_text = std::string(event.stage) + "…";
}

void apply(DesktopState& app, const FontDownloadProgress& event) {
    app.font_bytes = event.bytes_done;
    app.font_total = event.bytes_total;
}

void apply(DesktopState& app, const FontStatus& event) {
    app.font_stage.reset();
    const bool installed = event.result && event.result.value();
    app.font_pack_installed = installed;
    // A failed check is not retried until the next sign-in or the user's request.
    app.font_install_wanted = event.result && !installed;
    if (!event.result) {
        app.font_status_text = std::string(font_check_failed_text);
    } else {
        app.font_status_text = std::string(installed ? font_pack_installed_text : font_install_due_text);
    }
}

void apply(DesktopState& app, const FontInstallFinished& event) {
    app.font_stage.reset();
    app.font_bytes = 0;
    app.font_total = 0;
    if (event.result) {
        app.font_pack_installed = true;
        app.font_status_text = std::string(font_installed_text);
    } else {
        app.font_status_text = std::string(font_install_failed_text);
    }
}

}  // namespace

void apply_app_event(DesktopState& app, AppEvent event) {
    std::visit([&app](auto& variant) { apply(app, variant); }, event);
}

void drain_app_events(DesktopState& app) {
    if (!app.app_events_rx) return;
    for (auto event = app.app_events_rx->try_receive(); event; event = app.app_events_rx->try_receive()) {
        apply_app_event(app, std::move(event.value()));
    }
}

}  // namespace app
