/*
 * Turns the state of the head request into a title, a set of lines and a row of buttons, draws
 * them in one box and carries out the clicked action. The functions that choose the text and
 * buttons only read the state, and the drawing function calls them before it places the first
 * widget. A click is kept until the box is finished and then handed to the function that changes
 * the head's state or starts an install. The head state, the sign-in and a running app job
 * together decide what is shown and what is enabled.
 */
#include "pages/project_open/pending_request_banner.h"

#include <variant>

#include "app/app_jobs.h"
#include "app/app_logic.h"
#include "app/inbox_events.h"
#include "app/page_view.h"
#include "draw/layout.h"
#include "draw/widgets.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "project_open/handoff.h"

namespace project_open {

using app::DesktopState;
using app::HeadState;
using app::PageView;
using draw::Box;
using draw::BoxLook;
using draw::HubText;
using draw::add_space;
using draw::styled_button;
using draw::Wrap;
namespace colors = draw::colors;
namespace fonts = draw::fonts;

namespace {

constexpr std::string_view waiting_title = "งานที่รอเปิด";
constexpr std::string_view unopenable_prefix = "เปิดงานไม่ได้ · ";

constexpr std::string_view save_again_label = "บันทึกสถานะอีกครั้ง";
constexpr std::string_view try_again_label = "ลองเปิดอีกครั้ง";
constexpr std::string_view install_label = "ติดตั้ง Ravik แล้วเปิดงาน";
constexpr std::string_view dismiss_label = "ยกเลิกคำขอเปิดงาน";

// The first row of the video editor, which the install button is for.
const packages::AppState* video_editor(const DesktopState& hub) {
    // The result points into hub.apps, so use it at once and don't keep it across a change to that
    // list. Null means the catalog has no row for the editor, which callers must handle.
    for (const packages::AppState& state : hub.apps) {
        if (state.descriptor.id == packages::video_editor_id) return &state;
    }
    return nullptr;
}

std::string file_name_text(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    // A path that ends in a separator has an empty filename, so the whole path is shown instead of
    // a blank. Bytes that are not valid UTF-8 are replaced before the text reaches the banner.
    return platform::utf8::replace_invalid(platform::path_to_utf8(name.empty() ? path : name));
}

// The user's choice ends the head's wait; a finishing head stays as it is.
void release_waiting_head(DesktopState& hub) {
    if (hub.head == HeadState::WaitsForUser) hub.head = HeadState::Ready;
}

}  // namespace

std::string pending_request_title(const project_open::PendingRequest& head) {
    // Must come first: a request that failed to read holds an error and no value, so value() below
    // is reached only for a good one.
    if (!head.request) return std::string(unopenable_prefix) + head.request.error().message;
    if (const auto* project = std::get_if<OpenRequest::Project>(&head.request.value().value)) {
        return std::string(waiting_title) + ": " + file_name_text(project->path);
    }
    // The other valid request kinds carry no project path, so they get the bare title.
    return std::string(waiting_title);
}

std::vector<std::string_view> pending_request_lines(const DesktopState& hub) {
    std::vector<std::string_view> lines;
    if (hub.pending_requests.empty()) return lines;
    // The left-over line asks the user to open again or dismiss, and dismissing is disabled while
    // the head is finishing, so it is held back then. The tests below are independent, so several
    // lines can show together.
    if (hub.pending_requests.front().is_leftover && !is_finishing(hub.head)) lines.push_back(leftover_request_line);
    if (hub.head == HeadState::Dismissing) lines.push_back(dismissing_request_line);
    if (hub.head == HeadState::Confirming) lines.push_back(confirming_request_line);
    if (!app::is_signed_in(hub)) lines.push_back(signin_to_open_line);
    return lines;
}

std::vector<BannerButton> pending_request_buttons(const DesktopState& hub) {
    std::vector<BannerButton> buttons;
    if (hub.pending_requests.empty()) return buttons;
    const bool valid = hub.pending_requests.front().request.ok();
    // Affects only whether a button is enabled, not whether it is listed: signed out or with a job
    // running, the buttons stay visible but greyed.
    const bool may_open = app::is_signed_in(hub) && !hub.app_job;
    // Saving again and trying again exclude each other: the first is for a head whose finishing is
    // held for the user, the second for a readable request that has not got that far.
    if (is_finishing(hub.head) && is_held_for_user(hub.head)) {
        buttons.push_back({save_again_label, BannerAction::SaveStateAgain, may_open});
    } else if (hub.head == HeadState::WaitsForUser && valid) {
        buttons.push_back({try_again_label, BannerAction::TryAgain, may_open});
    }
    const packages::AppState* editor = video_editor(hub);
    // Offered beside the retry, not instead of it. With a readable request in WaitsForUser, the
    // user signed in, no job and a released but not installed editor, the row is try again,
    // install, dismiss, all enabled.
    if (valid && editor != nullptr && editor->release && !editor->installed && !is_finishing(hub.head)) {
        buttons.push_back({install_label, BannerAction::InstallAndOpen, may_open});
    }
    // Dismissing needs no sign-in.
    buttons.push_back({dismiss_label, BannerAction::Dismiss, !hub.app_job && !is_finishing(hub.head)});
    return buttons;
}

// Does not check again whether the action is allowed; the caller must pass only the action of a
// button that was enabled.
void apply_banner_action(DesktopState& hub, BannerAction action) {
    switch (action) {
        case BannerAction::SaveStateAgain:
        // Both choices end the head request through the same call, so repeating a failed save is
        // the same step as dismissing.
        case BannerAction::Dismiss: finish_head_request(hub); break;
        case BannerAction::TryAgain: release_waiting_head(hub); break;
        case BannerAction::InstallAndOpen:
            release_waiting_head(hub);
            // The row is looked up again here because buttons carry only an action. Without a row
            // no install starts, but the head has already been released.
            if (const packages::AppState* editor = video_editor(hub)) start_app_install(hub, editor->descriptor);
            break;
    }
}

void draw_pending_request_banner(const PageView& hub) {
    if (hub.state.pending_requests.empty()) return;
    const HubText& text = hub.hub_text;
    // Read before drawing: a click below changes the queue's state.
    const std::string title = pending_request_title(hub.state.pending_requests.front());
    // The views point at constants with static lifetime, so they stay valid whatever the click
    // changes.
    const std::vector<std::string_view> lines = pending_request_lines(hub.state);
    const std::vector<BannerButton> buttons = pending_request_buttons(hub.state);
    std::optional<BannerAction> clicked;
    {
        // The enclosing block ends the Box's lifetime before the space below it is added.
        BoxLook look;
        look.margin = ImVec2(12, 12);
        look.fill = colors::raised_box;
        look.rounding = 10;
        const Box box(text, look);
        text.text(title, fonts::body, colors::primary_text, Wrap::AtContentEdge);
        for (std::string_view line : lines) text.text(line, fonts::body, colors::primary_text, Wrap::AtContentEdge);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            if (styled_button(buttons[i].label, false).place(text, buttons[i].enabled)) clicked = buttons[i].action;
        }
    }
    add_space(text, 8);
    // Runs last, when nothing more is drawn from the state it may change.
    if (clicked) apply_banner_action(hub.state, *clicked);
}

}  // namespace project_open
