#include "hub/desktop_app.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "app/app_logic.h"
#include "assistant/page_state.h"
#include "auth/signin_link.h"
#include "cloud/cloud_panel.h"
#include "draw/panel.h"
#include "draw/style.h"
#include "draw/widgets.h"
#include "hub/hub_window.h"
#include "hub/main_panels.h"
#include "pages/auth/signin_page.h"
#include "platform/memory.h"

namespace app {

using draw::apply_scaled_style;
using draw::HubImages;
namespace colors = draw::colors;

platform::Result<auth::AuthWorkerHandle> start_signin_worker() { return auth::start_auth_worker(); }

// The state (app list, event channel) is made first, as the first member;
// then the fonts.
DesktopApp::DesktopApp(CreationContext& context, const AuthWorkerStarter& start_worker)
    : DesktopApp(context, shell::start_hub_images(), start_worker) {}

DesktopApp::DesktopApp(CreationContext& context, HubImages prepared, const AuthWorkerStarter& start_worker)
    : hub_text(*ImGui::GetIO().Fonts, context.content_scale), repaint(context.repaint) {
    apply_scaled_style(ImGui::GetStyle(), context.content_scale);
    images = draw::upload_images(prepared.first_page.take());
    later_images = std::move(prepared.later);
    state.signin_link_opener = auth::open_signin_link;

    // The worker's channels and client go with a thread that did not start;
    // the sign-in page then shows why, and no command can be sent.
    auto worker = start_worker();
    if (worker) {
        state.auth_worker.emplace(std::move(*worker));
        state.access = auth::auth_event::Checking{};
    } else {
        state.access = auth::auth_event::Error{worker.error().message};
    }
}

DesktopApp::~DesktopApp() {
    // Quit goes to the worker before "owner.lock" is let go, so that a new
    // start that takes the inbox finds this hub's sign-in work ending.
    if (state.auth_worker) auth::quit_auth_worker(*state.auth_worker);
    state.auth_worker.reset();
    state.access = auth::auth_event::Checking{};
    cloud::reset_cloud_panel(state.cloud);
    state.assistant = {};
    state.search_text.clear();
    state.apps.clear();
    images.clear();  // the GL context is still current: the runner drops the app first
    later_images = {};
    state.app_events_tx.reset();
    state.app_events_rx.reset();
    state.install_counts.clear();
    // The app job's flag is let go, not raised: a job that still runs finishes.
    state.notice.reset();
    // Stops the watcher, then releases "owner.lock" so that a new start can own the inbox.
    project_open::close_project_open_link(state.project_open);
    state.pending_requests.clear();
    state.font_status_text.clear();
    // The font download's flag likewise: the close guard cancelled any download already.
}

void DesktopApp::logic(Frame& frame) { run_app_logic(state, frame); }

void DesktopApp::ui(Frame& frame) {
    // Keys move no focus between items unless the page drawn now asks so.
    draw::end_keyboard_navigation();
    // This repaint's, for the composer if it is drawn.
    state.assistant.window_ime = frame.input_method();
    const bool signed_in = is_signed_in(state);
    load_later_images(signed_in);
    if (signed_in) {
        shell::draw_signed_in_window(view());
        // A running assistant request, and a cloud listing awaited (also the
        // one this repaint sent), repaint their page sooner than the logic's timer.
        const auto sooner = [&frame](std::optional<std::chrono::milliseconds> delay) {
            if (delay) frame.repaint_after(std::min(frame.repaint_delay(), *delay));
        };
        if (state.page == Page::Assistant) sooner(assistant::assistant_repaint_delay(state.assistant));
        if (state.page == Page::MyCloud) sooner(cloud::cloud_repaint_delay(state.cloud));
    } else {
        const draw::FullWindowPanel panel("savoli-signin", &colors::page_background, hub_text.pt(24, 24));
        auth::draw_signin_page(view());
    }
    whole_frame_drawn_ = whole_frame_drawn_ || !wants_follow_up();
    // Once, when start-up's large blocks are all free: the decoded pixels,
    // and the atlas builds of the glyphs the page asked for with its images.
    if (trim_due_ && !wants_follow_up()) {
        trim_due_ = false;
        platform::release_free_memory();
    }
}

// The sign-in page shows none of them; the signed-in pages show them all.
// Until a whole frame is on screen they wait, so that the first one comes sooner.
void DesktopApp::load_later_images(bool needed_now) {
    if (!later_images.pending()) return;
    if (whole_frame_drawn_) later_images.begin();
    {
        const draw::PreparedImages prepared =
            later_images.take(needed_now ? draw::ImageWait::UntilDone : draw::ImageWait::IfFinished);
        if (prepared.empty()) return;
        for (auto& [name, image] : draw::upload_images(prepared)) images.insert_or_assign(name, std::move(image));
    }
    trim_due_ = true;
}

void DesktopApp::set_content_scale(float scale) {
    if (hub_text.rescale(scale)) apply_scaled_style(ImGui::GetStyle(), scale);
}

}  // namespace app
