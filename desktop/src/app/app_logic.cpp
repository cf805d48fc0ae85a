#include "app/app_logic.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "app/app_event_apply.h"
#include "app/app_jobs.h"
#include "app/font_jobs.h"
#include "app/inbox_events.h"
#include "app/project_handoff.h"
#include "app/release_state.h"
#include "app/status_refresh_job.h"
#include "assistant/request_control.h"

namespace app {

namespace auth_event = auth::auth_event;

bool is_signed_in(const DesktopState& hub) { return std::holds_alternative<auth_event::SignedIn>(hub.access); }

const native_auth::Account* signed_in_account(const DesktopState& hub) {
    const auto* signed_in = std::get_if<auth_event::SignedIn>(&hub.access);
    return signed_in == nullptr ? nullptr : &signed_in->account;
}

void apply_signin_events(DesktopState& hub) {
    if (!hub.auth_worker) return;
    for (auth::AuthEvent& event : auth::take_current_auth_events(*hub.auth_worker)) {
        if (const auto* waiting = std::get_if<auth_event::Waiting>(&event); waiting && hub.signin_link_opener) {
            // The code stays on the page even when the browser did not open.
            if (auto opened = hub.signin_link_opener(waiting->verification_uri_complete); !opened) {
                hub.notice = opened.error().message;
            }
        }
        hub.signin_busy =
            std::holds_alternative<auth_event::Checking>(event) || std::holds_alternative<auth_event::Waiting>(event);
        hub.access = std::move(event);
    }
}

void reset_release_choice(DesktopState& hub) {
    if (!hub.was_signed_in && hub.release_channel != packages::ReleaseChannel::EmployeeTest && !hub.channel_chosen) {
        return;
    }
    hub.was_signed_in = false;
    hub.release_channel = packages::ReleaseChannel::Stable;
    hub.channel_chosen = false;
    ++hub.release_generation;
    hub.app_job_cancel.raise();
    clear_release_state(hub);
}

void reset_while_signed_out(DesktopState& hub) {
    // Raised on every signed-out repaint: a job still running stops at its next check.
    hub.app_job_cancel.raise();
    reset_release_choice(hub);
    hub.font_check_started = false;
    hub.font_job_cancel.raise();
}

void apply_close_guard(DesktopState& hub, Frame& frame) {
    if (!frame.close_requested()) return;
    if (hub.app_job || hub.font_stage == stage_installing_fonts) {
        frame.cancel_close();
        hub.notice = std::string(close_refused_notice);
        return;
    }
    hub.font_job_cancel.raise();
}

std::chrono::milliseconds repaint_delay(const DesktopState& hub) {
    const bool busy = hub.signin_busy || hub.app_job.has_value() || hub.font_stage.has_value();
    return busy ? busy_repaint_delay : idle_repaint_delay;
}

namespace {

// The conversation belongs to the signed-in account; a request runs only
// while its page is shown.
void reset_assistant_page(DesktopState& hub) {
    const native_auth::Account* account = signed_in_account(hub);
    assistant::reset_assistant_for_account(
        hub.assistant, account ? std::optional<std::string_view>(account->id) : std::nullopt);
    if (hub.page != Page::Assistant || account == nullptr) assistant::stop_assistant_request(hub.assistant);
}

// The cloud page binds its state to the account it was opened for; leaving
// the page or signing out puts the unbound state back.
void drop_unused_cloud_page(DesktopState& hub) {
    if ((hub.page != Page::MyCloud || !is_signed_in(hub)) && hub.cloud.account_id)
        cloud::reset_cloud_panel(hub.cloud);
}

}  // namespace

// The order matters: a sign-in change is acted on in the same repaint, and
// events are applied before the close guard and the timer look at the jobs.
// The jobs that follow from a sign-in and the assistant's reset belong
// before the cloud page's drop; the hand-off and a pending launch after the
// inbox's events.
void run_app_logic(DesktopState& hub, Frame& frame) {
    apply_signin_events(hub);
    if (is_signed_in(hub)) {
        hub.was_signed_in = true;
        start_due_font_job(hub);
        // Once per sign-in and after every reset of the release state.
        if (!hub.status_refresh_started) {
            hub.status_refresh_started = true;
            start_status_refresh(hub);
        }
    } else {
        reset_while_signed_out(hub);
    }
    reset_assistant_page(hub);
    drop_unused_cloud_page(hub);
    drain_app_events(hub);
    apply_inbox_events(hub, frame);
    start_automatic_handoff(hub);
    start_pending_launch(hub);
    apply_close_guard(hub, frame);
    frame.repaint_after(repaint_delay(hub));
}

bool can_start_sign_in(const DesktopState& hub) {
    return hub.auth_worker && hub.auth_worker->has_worker() && !hub.signin_busy;
}

void start_sign_in(DesktopState& hub) {
    if (!can_start_sign_in(hub)) return;
    hub.signin_busy = true;
    auth::send_auth_command(*hub.auth_worker, auth::AuthCommand::Start);
}

void reopen_signin_link(DesktopState& hub) {
    const auto* waiting = std::get_if<auth_event::Waiting>(&hub.access);
    if (waiting == nullptr || !hub.signin_link_opener) return;
    auto opened = hub.signin_link_opener(waiting->verification_uri_complete);
    if (opened) {
        hub.notice.reset();
    } else {
        hub.notice = opened.error().message;
    }
}

void cancel_sign_in(DesktopState& hub) {
    hub.signin_busy = false;
    if (hub.auth_worker) auth::send_auth_command(*hub.auth_worker, auth::AuthCommand::Cancel);
}

void sign_out(DesktopState& hub) {
    hub.app_job_cancel.raise();
    hub.font_job_cancel.raise();
    hub.access = auth_event::SignedOut{};
    reset_release_choice(hub);
    hub.signin_busy = false;
    // Without a worker the sign-out stays local.
    if (hub.auth_worker) auth::send_auth_command(*hub.auth_worker, auth::AuthCommand::SignOut);
}

void select_page(DesktopState& hub, Page page) { hub.page = page; }

}  // namespace app
