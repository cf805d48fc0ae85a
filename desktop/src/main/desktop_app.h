// The one application object of the hub window. The UI thread owns it and
// every repaint reads and changes it; workers get copies, a sender and flags.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/assistant_panel.h"
#include "auth/auth_worker.h"
#include "cloud/cloud_panel.h"
#include "main/app_events.h"
#include "main/hub_text.h"
#include "main/images.h"
#include "main/page.h"
#include "main/window_runner.h"
#include "packages/app_state.h"
#include "platform/cancel.h"
#include "project_open/watcher.h"

namespace shell {

// The running app job: the app's id and the stage, both static texts.
struct AppJob {
    std::string_view app_id;
    std::string_view stage;
};

inline constexpr std::string_view font_status_unchecked = "ยังไม่ได้ตรวจสอบชุดฟอนต์ไทย";

inline constexpr std::chrono::milliseconds idle_repaint_delay{1000};
inline constexpr std::chrono::milliseconds busy_repaint_delay{200};

// Starts the sign-in worker; the error is the system's text for a thread
// that could not start. Tests give their own.
using AuthWorkerStarter = std::function<platform::Result<desktop::AuthWorkerHandle>()>;

// The real worker with a new client of the auth service.
platform::Result<desktop::AuthWorkerHandle> start_signin_worker();

class DesktopApp final : public WindowApp {
public:
    // Cannot fail: a failing step leaves its recorded default (an image left
    // out, or the error state in `access`).
    explicit DesktopApp(CreationContext& context, const AuthWorkerStarter& start_worker = start_signin_worker);
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;
    // Releases the owning fields in their declaration order.
    ~DesktopApp() override;

    void logic(Frame& frame) override;
    void ui(Frame& frame) override;
    bool prepare_fonts() override { return hub_text.update_atlas(); }
    bool wants_follow_up() const override { return hub_text.has_pending_glyphs(); }

    // The font families and shaped text; made first, released last.
    HubText hub_text;

    // The owning fields, in teardown order.
    std::optional<desktop::AuthWorkerHandle> auth_worker;  // none: the thread did not start
    desktop::AuthEvent access{desktop::auth_event::Checking{}};
    cloud::CloudPanel cloud;
    assistant::AssistantPanel assistant;
    std::string search_text;
    std::vector<packages::AppState> apps;
    std::map<std::string, GpuImage> images;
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

    // The window's repaint request, for the workers this object starts.
    RepaintSignal repaint;

    // The repaint timer: sooner while a job or a sign-in step runs.
    std::chrono::milliseconds repaint_delay() const;
};

}  // namespace shell
