/*
 * Brings the font pack in over several repaints, as each signed-in one calls `start_due_font_job`.
 * The check holds `font_stage` until its result is applied; a missing pack then sets
 * `font_install_wanted`, and a later repaint starts the download. The job threads touch no hub
 * field and report through their own sender.
 */
#include "app/font_jobs.h"

#include <utility>

#include "app/app_event_apply.h"
#include "app/app_logic.h"
#include "font_pack/font_download.h"
#include "font_pack/font_manifest.h"

namespace app {
namespace {

bool may_start_font_job(const DesktopState& hub) {
    return is_signed_in(hub) && !hub.font_stage && hub.app_events_tx.has_value();
}

void run_font_download(const platform::CancelFlag& cancel, const packages::EmployeeSessionCheck& session,
                       AppEventSender& sender) {
    // The second callback changes the stage from downloading to installing; once that is applied,
    // the close guard refuses to close the window instead of cancelling the job.
    const font_pack::FontDownloadReports reports{
        [&sender](std::uint64_t done, std::uint64_t total) { (void)sender.send(FontDownloadProgress{done, total}); },
        [&sender] { (void)sender.send(FontStage{stage_installing_fonts}); },
    };
    auto result = font_pack::download_and_install_fonts(cancel, reports, session);
    (void)sender.send(FontInstallFinished{std::move(result)});
}

}  // namespace

void start_font_check(DesktopState& hub) {
    if (!may_start_font_job(hub)) return;
    // Set before the thread starts, so a check that fails is not repeated on every repaint.
    hub.font_check_started = true;
    hub.font_stage = stage_checking_fonts;
    hub.font_status_text = std::string(font_checking_text);
    auto started = hub.font_thread_starter([sender = *hub.app_events_tx]() mutable {
        (void)sender.send(FontStatus{font_pack::check_font_pack()});
    });
    if (!started) apply_app_event(hub, FontStatus{started.failure()});
}

void start_font_install(DesktopState& hub) {
    if (!may_start_font_job(hub)) return;
    // Cleared up front, so a failed install is not started again by the next repaint.
    hub.font_install_wanted = false;
    hub.font_status_text = std::string(font_preparing_text);
    hub.font_job_cancel = platform::CancelFlag();
    hub.font_stage = stage_downloading;
    hub.font_bytes = 0;
    hub.font_total = font_pack::pack_archive_bytes;
    auto started = hub.font_thread_starter(
        [cancel = hub.font_job_cancel, session = hub.employee_session_check, sender = *hub.app_events_tx]() mutable {
            run_font_download(cancel, session, sender);
        });
    if (!started) apply_app_event(hub, FontInstallFinished{started.failure()});
}

void start_due_font_job(DesktopState& hub) {
    if (hub.font_stage) return;
    if (!hub.font_check_started) {
        start_font_check(hub);
    } else if (hub.font_install_wanted) {
        start_font_install(hub);
    }
}

}  // namespace app
