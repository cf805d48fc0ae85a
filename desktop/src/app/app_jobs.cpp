/*
 * Keeps app work off the UI thread: the start functions alone touch the hub, while a job thread
 * works on copies and answers through its own clone of the event sender. The slot `app_job` is
 * filled before the thread starts, so a second start does nothing until the final event has been
 * applied. An install sends stage and byte reports before that event, a launch sends nothing else.
 */
#include "app/app_jobs.h"

#include <string>
#include <utility>

#include "app/app_event_apply.h"
#include "app/app_logic.h"
#include "packages/app_launch.h"
#include "packages/install_job.h"

namespace app {
namespace {

bool may_start_app_job(const DesktopState& hub) { return is_signed_in(hub) && !hub.app_job && hub.app_events_tx; }

// The job's reports as application events; a report the UI can no longer
// take is dropped and the job goes on.
packages::InstallReports install_reports(std::string_view app_id, AppEventSender& sender) {
    // Both callbacks borrow the sender, so it must outlive the install call; it lives in the job's
    // closure.
    return {
        [app_id, &sender](std::string_view stage) { (void)sender.send(InstallStage{app_id, stage}); },
        [app_id, &sender](std::uint64_t bytes, std::uint64_t total) {
            (void)sender.send(DownloadProgress{app_id, bytes, total});
        },
    };
}

void run_app_install(const packages::InstallJobInput& input, InstallFinished finished, AppEventSender& sender) {
    auto outcome = packages::download_and_install(input, install_reports(input.descriptor.id, sender));
    finished.result = std::move(outcome.installed);
    finished.channel = outcome.channel;
    finished.provenance_not_saved = outcome.provenance_not_saved;
    (void)sender.send(std::move(finished));
}

}  // namespace

void start_app_install(DesktopState& hub, const packages::AppDescriptor& descriptor) {
    if (!may_start_app_job(hub)) return;
    // Sign-out leaves the old flag raised, so reusing it would start the new job already
    // cancelled.
    hub.app_job_cancel = platform::CancelFlag();
    hub.app_job = AppJob{descriptor.id, packages::stage_checking_release};
    hub.app_job_bytes = 0;
    hub.app_job_total = 0;
    hub.notice.reset();

    const packages::InstallJobInput input{descriptor, hub.release_channel, !hub.channel_chosen, hub.app_job_cancel};
    // Account, generation and flag are fixed here, so the event describes the state the job
    // started in. The account is not null because the guard required a sign-in.
    InstallFinished finished{
        .account_id = signed_in_account(hub)->id,
        .cancel = hub.app_job_cancel,
        .generation = hub.release_generation,
        .result = platform::fail("not run"),
        .app_id = descriptor.id,
        .channel = hub.release_channel,
        .provenance_not_saved = false,
    };
    auto started = hub.job_thread_starter([input, finished, sender = *hub.app_events_tx]() mutable {
        run_app_install(input, std::move(finished), sender);
    });
    if (!started) {
        // The closure took a copy of `finished`, so this one is still whole.
        finished.result = started.failure();
        apply_app_event(hub, std::move(finished));
    }
}

void start_app_launch(DesktopState& hub, const packages::AppDescriptor& descriptor,
                      const packages::InstalledApp& installed) {
    if (!may_start_app_job(hub)) return;
    hub.app_job_cancel = platform::CancelFlag();
    hub.app_job = AppJob{descriptor.id, stage_opening_app};
    hub.notice = "กำลังเปิด " + std::string(descriptor.display_name) + "…";

    auto started = hub.job_thread_starter(
        [descriptor, installed, cancel = hub.app_job_cancel, sender = *hub.app_events_tx]() mutable {
            auto launched = packages::launch_installed_app(descriptor, installed, cancel);
            (void)sender.send(LaunchFinished{std::move(launched), descriptor.id});
        });
    if (!started) apply_app_event(hub, LaunchFinished{started.failure(), descriptor.id});
}

void start_pending_launch(DesktopState& hub) {
    // The result count is 0 both before a refresh starts and after its last result;
    // `status_refresh_started` tells the two apart.
    if (!hub.pending_requests.empty() || !is_signed_in(hub) || hub.app_job || hub.pending_status_results != 0 ||
        !hub.status_refresh_started || !hub.pending_launch) {
        return;
    }
    const std::string_view id = *hub.pending_launch;
    // Cleared before the lookup, so a request is tried once: a missing app gives a notice, not a
    // retry on each repaint.
    hub.pending_launch.reset();
    for (const packages::AppState& state : hub.apps) {
        if (state.descriptor.id != id) continue;
        if (state.installed) {
            start_app_launch(hub, state.descriptor, *state.installed);
        } else {
            hub.notice = "กรุณาติดตั้ง " + std::string(state.descriptor.display_name) + " ก่อนเปิดใช้งาน";
        }
        break;
    }
    hub.page = Page::AllApps;
}

}  // namespace app
