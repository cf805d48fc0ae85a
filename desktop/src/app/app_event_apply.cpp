/*
 * Turns each event from the job threads into changes of the hub's state. The drain empties the
 * channel and hands every event to the overload of `apply` for its type. Release and
 * installed-state results must match the current release generation and signed-in account, and an
 * install's end must match the current job's cancel flag and app. A finished install may go on to
 * start a launch or a project hand-off, whose own end arrives later as another event.
 */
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
bool same_account(const DesktopState& hub, std::string_view account_id) {
    const native_auth::Account* account = signed_in_account(hub);
    return account != nullptr && account->id == account_id;
}

// The result points into `hub.apps`, so changes made through it are changes to the hub; null when
// the app is not listed.
packages::AppState* find_app(DesktopState& hub, std::string_view app_id) {
    for (packages::AppState& state : hub.apps) {
        if (state.descriptor.id == app_id) return &state;
    }
    return nullptr;
}

// Looks up without inserting: an app with no finished install counts as 0.
std::uint64_t install_count(const DesktopState& hub, std::string_view app_id) {
    auto found = hub.install_counts.find(std::string(app_id));
    return found == hub.install_counts.end() ? 0 : found->second;
}

void apply(DesktopState& hub, ProvenanceChecked& event) {
    if (event.generation != hub.release_generation || !same_account(hub, event.account_id)) return;
    // Computed before an install of the same app finished: the install's copy stands.
    if (install_count(hub, event.app_id) != event.install_count) return;
    packages::AppState* state = find_app(hub, event.app_id);
    if (state == nullptr) return;
    state->provenance = event.provenance;
    if (event.installed) {
        state->installed = std::move(event.installed.value());
    } else {
        // The installed copy known so far is left as it was; only the error text changes.
        state->release_error = event.installed.error().message;
    }
}

void apply(DesktopState& hub, AppStatus& event) {
    if (event.generation != hub.release_generation || !same_account(hub, event.account_id)) return;
    if (packages::AppState* state = find_app(hub, event.app_id)) {
        if (event.release) {
            state->release = std::move(event.release.value());
            state->release_error.reset();
        } else {
            // A failed check also drops the release found earlier, so an old release never stands
            // beside a new error.
            state->release.reset();
            state->release_error = event.release.error().message;
        }
    }
    // Counted even when the app is no longer listed, and never taken below zero.
    if (hub.pending_status_results > 0) --hub.pending_status_results;
}

void apply(DesktopState& hub, const InstallStage& event) {
    hub.app_job = AppJob{event.app_id, event.stage};
    // The byte counts survive only a report of the downloading stage, so progress already received
    // is not wiped by it.
    if (event.stage != stage_downloading) {
        hub.app_job_bytes = 0;
        hub.app_job_total = 0;
    }
}

void apply(DesktopState& hub, const DownloadProgress& event) {
    // Progress sets the stage as well, so the job reads as downloading whichever report was
    // applied last.
    hub.app_job = AppJob{event.app_id, stage_downloading};
    hub.app_job_bytes = event.bytes_done;
    hub.app_job_total = event.bytes_total;
}

void apply(DesktopState& hub, InstallFinished& event) {
    // Only the current job's own end counts.
    if (!event.cancel.same_flag(hub.app_job_cancel) || !hub.app_job || hub.app_job->app_id != event.app_id ||
        hub.app_job->stage == stage_opening_app) {
        // The job, its byte counts and the notice stay untouched, since they may belong to a newer
        // install or to a launch already under way.
        return;
    }
    // Nothing changed meanwhile: not cancelled, same channel choice, same account.
    const bool open_after =
        !event.cancel.raised() && event.generation == hub.release_generation && same_account(hub, event.account_id);
    // Cleared before the lookup, so the job ends even when its app is no longer listed.
    hub.app_job.reset();
    hub.app_job_bytes = 0;
    hub.app_job_total = 0;
    packages::AppState* state = find_app(hub, event.app_id);
    if (state == nullptr) return;
    const std::string name(state->descriptor.display_name);
    if (!event.result) {
        hub.notice = "ติดตั้ง " + name + " ไม่สำเร็จ · " + event.result.error().message;
        return;
    }
    // Makes provenance checks begun before this install stale: one that carries count 0 is dropped
    // once the count is 1.
    ++hub.install_counts[std::string(event.app_id)];
    // Built before the move on the next line, which empties the result that the version is read
    // from.
    const std::string installed_text = "ติดตั้ง " + name + " " + event.result.value().version + " แล้ว";
    state->installed = std::move(event.result.value());
    if (event.provenance_not_saved) {
        // The app is installed all the same; only its channel cannot be vouched for, so this is
        // reported as a notice and not as a failed install.
        state->provenance = packages::ProvenanceStatus::Unknown;
        state->release_error = std::string(provenance_unsaved_error);
        hub.notice = installed_text + " · บันทึกช่องทางรุ่นไม่สำเร็จ";
    } else {
        state->provenance = event.channel == packages::ReleaseChannel::EmployeeTest
                                ? packages::ProvenanceStatus::VerifiedEmployeeTest
                                : packages::ProvenanceStatus::VerifiedStable;
        hub.notice = installed_text;
    }
    if (hub.page == Page::Updates) hub.page = Page::Installed;
    // The install is recorded above even after a cancel or a change of account or channel; only
    // the automatic opening is given up.
    if (!open_after) return;
    // The launch about to start fulfils the waiting one, which would otherwise remain pending.
    if (hub.pending_launch == event.app_id) hub.pending_launch.reset();
    // With project requests waiting, the video editor is opened by their hand-off.
    if (event.app_id == packages::video_editor_id && !hub.pending_requests.empty()) {
        start_project_handoff(hub, state->descriptor, *state->installed);
        return;
    }
    start_app_launch(hub, state->descriptor, *state->installed);
}

void apply(DesktopState& hub, const LaunchFinished& event) {
    hub.app_job.reset();
    const packages::AppState* state = find_app(hub, event.app_id);
    if (state == nullptr) return;
    const std::string name(state->descriptor.display_name);
    if (event.result) {
        hub.notice = "ส่งคำสั่งเปิด " + name + " แล้ว";
    } else {
        hub.notice = "ติดตั้ง " + name + " แล้ว แต่เปิดไม่สำเร็จ · " + event.result.error().message;
    }
}

void apply(DesktopState& hub, const ProjectHandoffFinished& event) {
    // Ends the job only if it is still this hand-off's own; the request below is settled either
    // way.
    if (event.cancel.same_flag(hub.app_job_cancel) && hub.app_job && hub.app_job->app_id == packages::video_editor_id &&
        hub.app_job->stage == stage_opening_app) {
        hub.app_job.reset();
    }
    // The result applies only to the request at the head of the queue, matched by name, so a late
    // result cannot settle another one.
    if (hub.pending_requests.empty() || hub.pending_requests.front().name != event.request_name) return;
    if (event.launch_result) {
        // The editor has it: from here on its removal only confirms that.
        hub.head = HeadState::Confirming;
        // A request file that could not be updated does not undo the hand-off; it only changes the
        // notice.
        hub.notice = event.request_file_error
                         ? "ส่งงานให้ Ravik แล้ว แต่บันทึกสถานะไม่ได้ · " + *event.request_file_error
                         : std::string("ส่งโปรเจกต์ให้ Savoli Ravik แล้ว");
        finish_head_request(hub);
        return;
    }
    // The head stays for the user's choice.
    hub.head = held_for_user(hub.head);
    hub.notice = "เปิดโปรเจกต์ไม่สำเร็จ · " + event.launch_result.error().message +
                 (event.request_file_error ? " · เก็บคำขอเดิมไว้: " + *event.request_file_error : std::string());
}

void apply(DesktopState& hub, const FontStage& event) {
    hub.font_stage = event.stage;
    hub.font_status_text = std::string(event.stage) + "…";
}

void apply(DesktopState& hub, const FontDownloadProgress& event) {
    hub.font_bytes = event.bytes_done;
    hub.font_total = event.bytes_total;
}

void apply(DesktopState& hub, const FontStatus& event) {
    hub.font_stage.reset();
    // Three outcomes: a failed check gives neither installed nor wanted, a result of true gives
    // installed, and a result of false makes the install wanted.
    const bool installed = event.result && event.result.value();
    hub.font_pack_installed = installed;
    // A failed check is not retried until the next sign-in or the user's request.
    hub.font_install_wanted = event.result && !installed;
    if (!event.result) {
        hub.font_status_text = std::string(font_check_failed_text);
    } else {
        hub.font_status_text = std::string(installed ? font_pack_installed_text : font_install_due_text);
    }
}

void apply(DesktopState& hub, const FontInstallFinished& event) {
    hub.font_stage.reset();
    hub.font_bytes = 0;
    hub.font_total = 0;
    if (event.result) {
        hub.font_pack_installed = true;
        hub.font_status_text = std::string(font_installed_text);
    } else {
        // `font_pack_installed` keeps its value here, as a failed install says nothing about a
        // pack that was there before.
        hub.font_status_text = std::string(font_install_failed_text);
    }
}

}  // namespace

void apply_app_event(DesktopState& hub, AppEvent event) {
    // The overloads are chosen at compile time, so a new event type without its own `apply` does
    // not build. The reference is not const because some overloads move results out of the event.
    std::visit([&hub](auto& variant) { apply(hub, variant); }, event);
}

void drain_app_events(DesktopState& hub) {
    if (!hub.app_events_rx) return;
    // Runs until the channel has nothing more to give, so events that arrive during the drain are
    // applied in the same call.
    for (auto event = hub.app_events_rx->try_receive(); event; event = hub.app_events_rx->try_receive()) {
        apply_app_event(hub, std::move(event.value()));
    }
}

}  // namespace app
