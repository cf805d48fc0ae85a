#include "app/font_jobs.h"

#include <utility>

#include "app/app_event_apply.h"
#include "app/app_logic.h"
#include "font_pack/font_download.h"
#include "font_pack/font_manifest.h"

namespace app {
namespace {

bool may_start_font_job(const DesktopState& app) {
    return is_signed_in(app) && !app.font_stage && app.app_events_tx.has_value();
}

void run_font_download(const platform::CancelFlag& cancel, const packages::EmployeeSessionCheck& session,
                       AppEventSender& sender) {
    const font_pack::FontDownloadReports reports{
        [&sender](std::uint64_t done, std::uint64_t total) { (void)sender.send(FontDownloadProgress{done, total}); },
        [&sender] { (void)sender.send(FontStage{stage_installing_fonts}); },
    };
    auto result = font_pack::download_and_install_fonts(cancel, reports, session);
    (void)sender.send(FontInstallFinished{std::move(result)});
}

}  // namespace

void start_font_check(DesktopState& app) {
    if (!may_start_font_job(app)) return;
    app.font_check_started = true;
    app.font_stage = stage_checking_fonts;
    app.font_status_text = std::string(font_checking_text);
    auto started = app.font_thread_starter([sender = *app.app_events_tx]() mutable {
        (void)sender.send(FontStatus{font_pack::check_font_pack()});
    });
    if (!started) apply_app_event(app, FontStatus{started.failure()});
}

void start_font_install(DesktopState& app) {
    if (!may_start_font_job(app)) return;
    app.font_install_wanted = false;
    app.font_status_text = std::string(font_preparing_text);
    app.font_job_cancel = platform::CancelFlag();
    app.font_stage = stage_downloading;
    app.font_bytes = 0;
    app.font_total = font_pack::pack_archive_bytes;
    auto started = app.font_thread_starter(
        [cancel = app.font_job_cancel, session = app.employee_session_check, sender = *app.app_events_tx]() mutable {
            run_font_download(cancel, session, sender);
        });
    if (!started) apply_app_event(app, FontInstallFinished{started.failure()});
}

void start_due_font_job(DesktopState& app) {
    if (app.font_stage) return;
    if (!app.font_check_started) {
        start_font_check(app);
    } else if (app.font_install_wanted) {
        start_font_install(app);
    }
}

}  // namespace app
