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

// Starts a job's unnamed thread, which nobody joins. When the job's work is
// done the allocator's free pages go back to the system: what the job freed
// (a download's buffers, the files read for a check) would otherwise stay
// resident in its thread's arena.
platform::Status<> start_job_thread(std::function<void()> body);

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

// Where the first pending project request stands. A Ready head goes to the
// video editor by itself; one that waits for the user shows its choices in
// the banner; a finishing head's files are being removed by the inbox
// watcher, and it leaves the queue when the watcher confirms.
enum class HeadState {
    Ready,
    WaitsForUser,         // left over from before this start, unreadable, or its hand-off failed
    Dismissing,           // its removal was sent; no editor took it
    Confirming,           // its removal was sent after the video editor took it
    DismissalUnsaved,     // its removal could not be sent or failed: the user saves again
    ConfirmationUnsaved,  // likewise, after the video editor took it
};

constexpr bool is_held_for_user(HeadState head) {
    return head == HeadState::WaitsForUser || head == HeadState::DismissalUnsaved ||
           head == HeadState::ConfirmationUnsaved;
}

constexpr bool is_finishing(HeadState head) { return head != HeadState::Ready && head != HeadState::WaitsForUser; }

constexpr bool is_handed_off(HeadState head) {
    return head == HeadState::Confirming || head == HeadState::ConfirmationUnsaved;
}

// The same head, now held for the user's choice.
constexpr HeadState held_for_user(HeadState head) {
    switch (head) {
        case HeadState::Ready: return HeadState::WaitsForUser;
        case HeadState::Dismissing: return HeadState::DismissalUnsaved;
        case HeadState::Confirming: return HeadState::ConfirmationUnsaved;
        default: return head;
    }
}

// Every field says who sets it and who clears it; all of them only on the UI
// thread.
struct DesktopState {
    // The per-app states in table order and a new application event channel.
    DesktopState();
    DesktopState(const DesktopState&) = delete;
    DesktopState& operator=(const DesktopState&) = delete;

    // The owning fields, in teardown order (the GPU images sit between
    // `apps` and `app_events_tx` in the application object); the application
    // object's destructor empties them in this order.

    // Set by the application object when the thread started (none: it did
    // not, and the sign-in page says why); Quit is sent before it is reset.
    std::optional<auth::AuthWorkerHandle> auth_worker;
    // The sign-in worker's latest event, taken on each repaint; SignedOut at
    // once on sign-out.
    auth::AuthEvent access{auth::auth_event::Checking{}};
    // The cloud page's own; reset when its page is left or the account signs out.
    cloud::CloudPanel cloud;
    // The assistant page's own; reset for another account, its request
    // stopped off its page.
    assistant::AssistantPanel assistant;
    std::string search_text;  // the header's search field; kept for the whole run
    // One per built-in app, in table order: the status refresh, install and
    // launch events fill them; a reset of the release state drops their releases.
    std::vector<packages::AppState> apps;
    // Made with the state: the sender is cloned into every job, the receiver
    // drained on each repaint.
    std::optional<AppEventSender> app_events_tx;
    std::optional<AppEventReceiver> app_events_rx;
    // Finished installs per app id, counted by their events, so that a status
    // result computed before a later install is dropped.
    std::map<std::string, std::uint64_t> install_counts;
    // A new flag for each app job as it starts; raised by sign-out, a reset
    // of the release choice and every signed-out repaint.
    platform::CancelFlag app_job_cancel;
    // The banner: any subsystem replaces it with its latest message; an
    // install's start and a reopened sign-in link clear it.
    std::optional<std::string> notice;
    // The inbox link, set by the program entry in the owner process; closed
    // by the application object's destructor.
    std::optional<project_open::ProjectOpenLink> project_open;
    // Project requests waiting, head first: the inbox events add them, the
    // watcher's confirmation of a finishing head removes it.
    std::deque<project_open::PendingRequest> pending_requests;
    // The account menu's line on the font pack: each font job's start, stage
    // and result sets it.
    std::string font_status_text{font_status_unchecked};
    // A new flag for each font download; raised by sign-out, signed-out
    // repaints and the close guard.
    platform::CancelFlag font_job_cancel;

    // Plain values.

    // Bumped by every change and every reset of the channel choice; events of
    // an older generation are dropped.
    std::uint64_t release_generation = 0;
    // Set by the channel choice; Stable again when the choice is reset.
    packages::ReleaseChannel release_channel = packages::ReleaseChannel::Stable;
    bool channel_chosen = false;  // set by choosing a channel, cleared by the automatic choice and the reset
    bool was_signed_in = false;   // set by signed-in repaints and a channel choice, cleared by the reset
    // Status results still due: the app count when a refresh starts, counted
    // down by each result, zeroed by a reset or a thread that did not start.
    std::uint64_t pending_status_results = 0;
    // The running app job: set as it starts, its stage by its events, reset
    // by its finished event.
    std::optional<AppJob> app_job;
    // The app job's download, from its events; zeroed as it starts, after the
    // download stage and as it ends.
    std::uint64_t app_job_bytes = 0;
    std::uint64_t app_job_total = 0;
    // An app a second start asked to launch: set by the inbox events, cleared
    // when the launch starts or its app's install finished.
    std::optional<std::string_view> pending_launch;
    // The running font job: set as it starts and by its stage events, reset
    // by its result.
    std::optional<std::string_view> font_stage;
    // The font download: set as it starts and by its events, zeroed as it ends.
    std::uint64_t font_bytes = 0;
    std::uint64_t font_total = 0;
    // A sign-in step runs: set by starting one and by the Checking and
    // Waiting events, cleared by the other events, cancelling and sign-out.
    bool signin_busy = false;
    // Set as the status refresh starts, once per sign-in; a reset of the
    // release state clears it so that the next signed-in repaint starts one.
    bool status_refresh_started = false;
    // Set by the inbox events, the hand-off's result and the banner's
    // actions; a new head starts Ready or WaitsForUser.
    HeadState head = HeadState::Ready;
    bool font_pack_installed = false;  // set by the font check's result and by a finished install
    bool font_check_started = false;   // set as the check starts, once per sign-in; cleared when signed out
    bool font_install_wanted = false;  // set by a check that found the pack missing, cleared as the install starts
    // The page shown: the navigation and the pages' links set it; a new
    // request shows AllApps, a finished install leaves Updates for Installed.
    Page page = Page::Home;
    std::optional<packages::AppCategory> category_filter;  // the gallery's chips; none: all categories

    // Seams that tests replace. How a pending sign-in's link reaches the
    // browser, set by the application object; none opens nothing.
    SigninLinkOpener signin_link_opener;
    // How the unnamed job threads start, and how the status refresh checks
    // the employee session; tests replace them.
    platform::ThreadStarter job_thread_starter{start_job_thread};
    // The font jobs' threads, apart, so that a test can hold them back alone.
    platform::ThreadStarter font_thread_starter{start_job_thread};
    packages::EmployeeSessionCheck employee_session_check{native_auth::require_employee_session};
};

}  // namespace app
