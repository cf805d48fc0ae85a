#include "app/desktop_app.h"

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
#include "pages/auth/signin_page.h"
#include "platform/memory.h"
#include "shell/desktop_main.h"
#include "shell/main_panels.h"

namespace app {

using draw::apply_scaled_style;
using draw::HubImages;
namespace colors = draw::colors;

platform::Result<auth::AuthWorkerHandle> start_signin_worker() { return auth::start_auth_worker(); }

// The state part (app list, event channel) is built first, as the base;
// then the fonts, as the first member.
DesktopApp::DesktopApp(CreationContext& context, const AuthWorkerStarter& start_worker)
    : DesktopApp(context, shell::start_hub_images(), start_worker) {}

DesktopApp::DesktopApp(CreationContext& context, HubImages prepared, const AuthWorkerStarter& start_worker)
    : hub_text(*ImGui::GetIO().Fonts, context.content_scale), repaint(context.repaint) {
    apply_scaled_style(ImGui::GetStyle(), context.content_scale);
    images = draw::upload_images(prepared.first_page.take());
    later_images = std::move(prepared.later);
    signin_link_opener = auth::open_signin_link;

    // The worker's channels and client go with a thread that did not start;
    // the sign-in page then shows why, and no command can be sent.
    auto worker = start_worker();
    if (worker) {
        auth_worker.emplace(std::move(*worker));
        access = auth::auth_event::Checking{};
    } else {
        access = auth::auth_event::Error{worker.error().message};
    }
}

DesktopApp::~DesktopApp() {
    // Quit goes to the worker before "owner.lock" is let go, so that a new
    // start that takes the inbox finds this hub's sign-in work ending.
    if (auth_worker) auth::quit_auth_worker(*auth_worker);
    auth_worker.reset();
    access = auth::auth_event::Checking{};
    cloud::reset_cloud_panel(cloud);
    assistant = {};
    search_text.clear();
    apps.clear();
    images.clear();  // the GL context is still current: the runner drops the app first
    later_images = {};
    app_events_tx.reset();
    app_events_rx.reset();
    install_counts.clear();
    // The app job's flag is let go, not raised: a job that still runs finishes.
    notice.reset();
    // Stops the watcher, then releases "owner.lock" so that a new start can own the inbox.
    project_open::close_project_open_link(project_open);
    pending_requests.clear();
    font_status_text.clear();
    // The font download's flag likewise: the close guard cancelled any download already.
}

void DesktopApp::logic(Frame& frame) { run_app_logic(*this, frame); }

void DesktopApp::ui(Frame& frame) {
    // Keys move no focus between items unless the page drawn now asks so.
    draw::end_keyboard_navigation();
    // This repaint's, for the composer if it is drawn.
    assistant.window_ime = frame.input_method();
    const bool signed_in = is_signed_in(*this);
    load_later_images(signed_in);
    if (signed_in) {
        shell::draw_signed_in_window(*this);
        // A running assistant request, and a cloud listing awaited (also the
        // one this repaint sent), repaint their page sooner than the logic's timer.
        const auto sooner = [&frame](std::optional<std::chrono::milliseconds> delay) {
            if (delay) frame.repaint_after(std::min(frame.repaint_delay(), *delay));
        };
        if (page == Page::Assistant) sooner(assistant::assistant_repaint_delay(assistant));
        if (page == Page::MyCloud) sooner(cloud::cloud_repaint_delay(cloud));
    } else {
        const draw::FullWindowPanel panel("savoli-signin", &colors::page_background, hub_text.pt(24, 24));
        auth::draw_signin_page(*this);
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
