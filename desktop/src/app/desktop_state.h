// The state of the application object that its logic and its drawing read
// and change on the UI thread. Kept apart from the window's resources (fonts,
// GPU images), so that the per-repaint logic can run without a window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_events.h"
#include "app/page.h"
#include "assistant/assistant_panel.h"
#include "auth/auth_worker.h"
#include "cloud/cloud_panel.h"
#include "native_auth/session.h"
#include "packages/app_state.h"
#include "packages/status_refresh.h"
#include "platform/cancel.h"
#include "platform/result.h"
#include "platform/thread.h"
#include "project_open/watcher.h"

namespace app {

// The running app job: the app's id and the stage, both static texts.
struct AppJob {
    std::string_view app_id;
    std::string_view stage;
};

inline constexpr std::string_view font_status_unchecked = "ยังไม่ได้ตรวจสอบชุดฟอนต์ไทย";

// Stage texts that mean more than what they show.
inline constexpr std::string_view stage_downloading = "กำลังดาวน์โหลด";    // a package or the font pack downloads
inline constexpr std::string_view stage_opening_app = "กำลังเปิดแอป";      // a launch or a project hand-off runs
inline constexpr std::string_view stage_installing_fonts = "กำลังติดตั้งฟอนต์";  // the pack goes into the font folder

// Opens the approval page of a pending sign-in in the browser; the error is
// the text the notice shows.
using SigninLinkOpener = std::function<platform::Status<>(std::string_view link)>;

struct DesktopState {
    // The per-app states in table order and a new application event channel.
    DesktopState();
    DesktopState(const DesktopState&) = delete;
    DesktopState& operator=(const DesktopState&) = delete;

    // The owning fields, in teardown order (the GPU images sit between
    // `apps` and `app_events_tx` in the application object).
    std::optional<auth::AuthWorkerHandle> auth_worker;  // none: the thread did not start
    auth::AuthEvent access{auth::auth_event::Checking{}};
    cloud::CloudPanel cloud;
    assistant::AssistantPanel assistant;
    std::string search_text;
    std::vector<packages::AppState> apps;
    std::optional<AppEventSender> app_events_tx;
    std::optional<AppEventReceiver> app_events_rx;
    std::map<std::string, std::uint64_t> install_counts;
    platform::CancelFlag app_job_cancel;
    std::optional<std::string> notice;
    std::optional<project_open::ProjectOpenLink> project_open;
    std::deque<project_open::PendingRequest> pending_requests;
    std::string font_status_text{font_status_unchecked};
    platform::CancelFlag font_job_cancel;

    // Plain values.
    std::uint64_t release_generation = 0;
    packages::ReleaseChannel release_channel = packages::ReleaseChannel::Stable;
    bool channel_chosen = false;
    bool was_signed_in = false;
    std::uint64_t pending_status_results = 0;
    std::optional<AppJob> app_job;
    std::uint64_t app_job_bytes = 0;
    std::uint64_t app_job_total = 0;
    std::optional<std::string_view> pending_launch;
    std::optional<std::string_view> font_stage;
    std::uint64_t font_bytes = 0;
    std::uint64_t font_total = 0;
    bool signin_busy = false;
    bool status_refresh_started = false;
    bool head_blocked = false;
    bool head_handed_off = false;
    bool head_finishing = false;
    bool font_pack_installed = false;
    bool font_check_started = false;
    bool font_install_wanted = false;
    Page page = Page::Home;
    std::optional<packages::AppCategory> category_filter;  // none: all categories

    // How a pending sign-in's link reaches the browser; none opens nothing.
    SigninLinkOpener signin_link_opener;
    // How the unnamed job threads start, and how the status refresh checks
    // the employee session; tests replace them.
    platform::ThreadStarter job_thread_starter{platform::start_detached_thread};
    // The font jobs' threads, apart, so that a test can hold them back alone.
    platform::ThreadStarter font_thread_starter{platform::start_detached_thread};
    packages::EmployeeSessionCheck employee_session_check{native_auth::require_employee_session};
};

}  // namespace app
