/*
 * Runs the catalog's status refresh on a job thread and restarts it when the channel choice
 * changes. Each start copies the account id, generation and install counts, and the results carry
 * them back, so the drain can tell a late result from a current one. pending_status_results guards
 * the start: while it is not 0, no second refresh begins.
 */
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
    // Both lambdas refer to input and sender, which must outlive the reports; the thread's closure
    // owns them for the whole run.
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
void restart_for_channel(DesktopState& hub) {
    // The generation rises first, so results of a running refresh no longer match. Clearing then
    // zeroes the count, without which start_status_refresh would return at once.
    ++hub.release_generation;
    clear_release_state(hub);
    hub.status_refresh_started = true;
    start_status_refresh(hub);
}

bool may_change_channel(const DesktopState& hub) { return is_signed_in(hub) && !hub.app_job; }

}  // namespace

void start_status_refresh(DesktopState& hub) {
    const native_auth::Account* account = signed_in_account(hub);
    if (account == nullptr || hub.pending_status_results != 0 || !hub.app_events_tx) return;
    hub.pending_status_results = packages::suite_app_count;
    packages::RefreshInput input{account->id, hub.release_generation, hub.install_counts, hub.release_channel,
                                 !hub.channel_chosen};
    auto started = hub.job_thread_starter(
        [input = std::move(input), sender = *hub.app_events_tx, session = hub.employee_session_check]() mutable {
            packages::run_status_refresh(input, event_reports(input, sender), session);
        });
    // No thread will count the results down, so the count has to go back to 0 here.
    if (!started) {
        hub.pending_status_results = 0;
        hub.notice = std::string(refresh_start_failed_prefix) + started.error().message;
    }
}

void set_release_channel(DesktopState& hub, packages::ReleaseChannel channel) {
    // In automatic mode on Stable, choosing Stable still passes: the choice becomes explicit and
    // the refresh restarts.
    if (!may_change_channel(hub) || (hub.channel_chosen && hub.release_channel == channel)) return;
    hub.release_channel = channel;
    hub.channel_chosen = true;
    hub.was_signed_in = true;
    restart_for_channel(hub);
}

void choose_automatic_channel(DesktopState& hub) {
    if (!may_change_channel(hub) || !hub.channel_chosen) return;
    hub.release_channel = packages::ReleaseChannel::Stable;
    hub.channel_chosen = false;
    restart_for_channel(hub);
}

}  // namespace app
