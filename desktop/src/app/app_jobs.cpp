#include "app/app_jobs.h"

#include <string>
#include <utility>

#include "app/app_event_apply.h"
#include "app/app_logic.h"
#include "packages/app_launch.h"
#include "packages/install_job.h"

namespace app {
namespace {

bool may_start_app_job(const DesktopState& app) { return is_signed_in(app) && !app.app_job && app.app_events_tx; }

// The job's reports as application events; a report the UI can no longer
// take is dropped and the job goes on.
packages::InstallReports install_reports(std::string_view app_id, AppEventSender& sender) {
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

void start_app_install(DesktopState& app, const packages::AppDescriptor& descriptor) {
    if (!may_start_app_job(app)) return;
    app.app_job_cancel = platform::CancelFlag();
    app.app_job = AppJob{descriptor.id, packages::stage_checking_release};
    app.app_job_bytes = 0;
    app.app_job_total = 0;
    app.notice.reset();

    const packages::InstallJobInput input{descriptor, app.release_channel, !app.channel_chosen, app.app_job_cancel};
    InstallFinished finished{
        .account_id = signed_in_account(app)->id,
        .cancel = app.app_job_cancel,
        .generation = app.release_generation,
        .result = platform::fail("not run"),
        .app_id = descriptor.id,
        .channel = app.release_channel,
        .provenance_not_saved = false,
    };
    auto started = app.job_thread_starter([input, finished, sender = *app.app_events_tx]() mutable {
        run_app_install(input, std::move(finished), sender);
    });
    if (!started) {
        finished.result = started.failure();
        apply_app_event(app, std::move(finished));
    }
}

void start_app_launch(DesktopState& app, const packages::AppDescriptor& descriptor,
                      const packages::InstalledApp& installed) {
    if (!may_start_app_job(app)) return;
    app.app_job_cancel = platform::CancelFlag();
    app.app_job = AppJob{descriptor.id, stage_opening_app};
    app.notice = "กำลังเปิด " + std::string(descriptor.display_name) + "…";

    auto started = app.job_thread_starter(
        [descriptor, installed, cancel = app.app_job_cancel, sender = *app.app_events_tx]() mutable {
            auto launched = packages::launch_installed_app(descriptor, installed, cancel);
            (void)sender.send(LaunchFinished{std::move(launched), descriptor.id});
        });
    if (!started) apply_app_event(app, LaunchFinished{started.failure(), descriptor.id});
}

void start_pending_launch(DesktopState& app) {
    if (!app.pending_requests.empty() || !is_signed_in(app) || app.app_job || app.pending_status_results != 0 ||
        !app.status_refresh_started || !app.pending_launch) {
        return;
    }
    const std::string_view id = *app.pending_launch;
    app.pending_launch.reset();
    for (const packages::AppState& state : app.apps) {
        if (state.descriptor.id != id) continue;
        if (state.installed) {
            start_app_launch(app, state.descriptor, *state.installed);
        } else {
            app.notice = "กรุณาติดตั้ง " + std::string(state.descriptor.display_name) + " ก่อนเปิดใช้งาน";
        }
        break;
    }
    app.page = Page::AllApps;
}

}  // namespace app
