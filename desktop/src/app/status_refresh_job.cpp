#include "app/status_refresh_job.h"

#include <string>
#include <utility>

#include "app/app_logic.h"
#include "app/release_state.h"
#include "packages/status_refresh.h"

namespace app {

namespace {

// The refresh thread's reports as application events of its start's
// account and generation; a send that fails ends the refresh.
packages::RefreshReports event_reports(const packages::RefreshInput& input, AppEventSender& sender) {
    return {
        [&input, &sender](packages::ProvenanceFinding found) {
            return bool(sender.send(ProvenanceChecked{input.account_id, std::move(found.installed), found.app_id,
                                                      input.generation, found.install_count, found.provenance}));
        },
        [&input, &sender](packages::ReleaseFinding found) {
            return bool(sender.send(AppStatus{input.account_id, std::move(found.release), found.app_id, input.generation}));
        },
    };
}

// The steps that follow every change of the channel choice.
void restart_for_channel(DesktopState& app) {
    ++app.release_generation;
    clear_release_state(app);
    app.status_refresh_started = true;
    start_status_refresh(app);
}

bool may_change_channel(const DesktopState& app) { return is_signed_in(app) && !app.app_job; }

}  // namespace

void start_status_refresh(DesktopState& app) {
    const native_auth::Account* account = signed_in_account(app);
    if (account == nullptr || app.pending_status_results != 0 || !app.app_events_tx) return;
    app.pending_status_results = packages::suite_app_count;
    packages::RefreshInput input{account->id, app.release_generation, app.install_counts, app.release_channel,
                                 !app.channel_chosen};
    auto started = app.job_thread_starter(
        [input = std::move(input), sender = *app.app_events_tx, session = app.employee_session_check]() mutable {
            packages::run_status_refresh(input, event_reports(input, sender), session);
        });
    if (!started) {
        app.pending_status_results = 0;
        app.notice = std::string(refresh_start_failed_prefix) + started.error().message;
    }
}

void set_release_channel(DesktopState& app, packages::ReleaseChannel channel) {
    if (!may_change_channel(app) || (app.channel_chosen && app.release_channel == channel)) return;
    app.release_channel = channel;
    app.channel_chosen = true;
    app.was_signed_in = true;
    restart_for_channel(app);
}

void choose_automatic_channel(DesktopState& app) {
    if (!may_change_channel(app) || !app.channel_chosen) return;
    app.release_channel = packages::ReleaseChannel::Stable;
    app.channel_chosen = false;
    restart_for_channel(app);
}

}  // namespace app
