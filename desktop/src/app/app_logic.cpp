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

bool is_signed_in(const DesktopState& app) { return std::holds_alternative<auth_event::SignedIn>(app.access); }

const native_auth::Account* signed_in_account(const DesktopState& app) {
    const auto* signed_in = std::get_if<auth_event::SignedIn>(&app.access);
    return signed_in == nullptr ? nullptr : &signed_in->account;
}

void apply_signin_events(DesktopState& app) {
    if (!app.auth_worker) return;
    for (auth::AuthEvent& event : auth::take_current_auth_events(*app.auth_worker)) {
        if (const auto* waiting = std::get_if<auth_event::Waiting>(&event); waiting && app.signin_link_opener) {
            // The code stays on the page even when the browser did not open.
            if (auto opened = app.signin_link_opener(waiting->verification_uri_complete); !opened) {
                app.notice = opened.error().message;
            }
        }
        app.signin_busy =
            std::holds_alternative<auth_event::Checking>(event) || std::holds_alternative<auth_event::Waiting>(event);
        app.access = std::move(event);
    }
}

void reset_release_choice(DesktopState& app) {
    if (!app.was_signed_in && app.release_channel != packages::ReleaseChannel::EmployeeTest && !app.channel_chosen) {
        return;
    }
    app.was_signed_in = false;
    app.release_channel = packages::ReleaseChannel::Stable;
    app.channel_chosen = false;
    ++app.release_generation;
    app.app_job_cancel.raise();
    clear_release_state(app);
}

void reset_while_signed_out(DesktopState& app) {
    // Raised on every signed-out repaint: a job still running stops at its next check.
    app.app_job_cancel.raise();
    reset_release_choice(app);
    app.font_check_started = false;
    app.font_job_cancel.raise();
}

void apply_close_guard(DesktopState& app, Frame& frame) {
    if (!frame.close_requested()) return;
    if (app.app_job || app.font_stage == stage_installing_fonts) {
        frame.cancel_close();
        app.notice = std::string(close_refused_notice);
        return;
    }
    app.font_job_cancel.raise();
}

std::chrono::milliseconds repaint_delay(const DesktopState& app) {
    const bool busy = app.signin_busy || app.app_job.has_value() || app.font_stage.has_value();
    return busy ? busy_repaint_delay : idle_repaint_delay;
}

namespace {

// The conversation belongs to the signed-in account; a request runs only
// while its page is shown.
void reset_assistant_page(DesktopState& app) {
    const native_auth::Account* account = signed_in_account(app);
    assistant::reset_assistant_for_account(
        app.assistant, account ? std::optional<std::string_view>(account->id) : std::nullopt);
    if (app.page != Page::Assistant || account == nullptr) assistant::stop_assistant_request(app.assistant);
}

// The cloud page binds its state to the account it was opened for; leaving
// the page or signing out puts the unbound state back.
void drop_unused_cloud_page(DesktopState& app) {
    if ((app.page != Page::MyCloud || !is_signed_in(app)) && app.cloud.account_id)
        cloud::reset_cloud_panel(app.cloud);
}

}  // namespace

// The order matters: a sign-in change is acted on in the same repaint, and
// events are applied before the close guard and the timer look at the jobs.
// The jobs that follow from a sign-in and the assistant's reset belong
// before the cloud page's drop; the hand-off and a pending launch after the
// inbox's events.
void run_app_logic(DesktopState& app, Frame& frame) {
    apply_signin_events(app);
    if (is_signed_in(app)) {
        app.was_signed_in = true;
        start_due_font_job(app);
        // Once per sign-in and after every reset of the release state.
        if (!app.status_refresh_started) {
            app.status_refresh_started = true;
            start_status_refresh(app);
        }
    } else {
        reset_while_signed_out(app);
    }
    reset_assistant_page(app);
    drop_unused_cloud_page(app);
    drain_app_events(app);
    apply_inbox_events(app, frame);
    start_automatic_handoff(app);
    start_pending_launch(app);
    apply_close_guard(app, frame);
    frame.repaint_after(repaint_delay(app));
}

bool can_start_sign_in(const DesktopState& app) {
    return app.auth_worker && app.auth_worker->has_worker() && !app.signin_busy;
}

void start_sign_in(DesktopState& app) {
    if (!can_start_sign_in(app)) return;
    app.signin_busy = true;
    auth::send_auth_command(*app.auth_worker, auth::AuthCommand::Start);
}

void reopen_signin_link(DesktopState& app) {
    const auto* waiting = std::get_if<auth_event::Waiting>(&app.access);
    if (waiting == nullptr || !app.signin_link_opener) return;
    auto opened = app.signin_link_opener(waiting->verification_uri_complete);
    if (opened) {
        app.notice.reset();
    } else {
        app.notice = opened.error().message;
    }
}

void cancel_sign_in(DesktopState& app) {
    app.signin_busy = false;
    if (app.auth_worker) auth::send_auth_command(*app.auth_worker, auth::AuthCommand::Cancel);
}

void sign_out(DesktopState& app) {
    app.app_job_cancel.raise();
    app.font_job_cancel.raise();
    app.access = auth_event::SignedOut{};
    reset_release_choice(app);
    app.signin_busy = false;
    // Without a worker the sign-out stays local.
    if (app.auth_worker) auth::send_auth_command(*app.auth_worker, auth::AuthCommand::SignOut);
}

void select_page(DesktopState& app, Page page) { app.page = page; }

}  // namespace app
