#include "main/desktop_app.h"

#include <imgui.h>

#include <utility>

#include "main/panel.h"
#include "main/style.h"

namespace shell {

DesktopApp::DesktopApp(CreationContext& context)
    : hub_text(*ImGui::GetIO().Fonts), apps(packages::initial_app_states()), repaint(context.repaint) {
    apply_hub_style(ImGui::GetStyle());
    images = upload_images(prepare_images(hub_image_sources()));
    auto app_events = platform::make_unbounded_channel<AppEvent>();
    app_events_tx.emplace(std::move(app_events.sender));
    app_events_rx.emplace(std::move(app_events.receiver));
}

DesktopApp::~DesktopApp() {
    cloud = {};
    assistant = {};
    search_text.clear();
    apps.clear();
    images.clear();  // the GL context is still current: the runner drops the app first
    app_events_tx.reset();
    app_events_rx.reset();
    install_counts.clear();
    notice.reset();
    // Stops the watcher, then releases "owner.lock" so that a new start can own the inbox.
    project_open::close_project_open_link(project_open);
    pending_requests.clear();
    font_status_text.clear();
}

std::chrono::milliseconds DesktopApp::repaint_delay() const {
    const bool busy = app_job.has_value() || font_stage.has_value() || signin_busy;
    return busy ? busy_repaint_delay : idle_repaint_delay;
}

void DesktopApp::logic(Frame& frame) { frame.repaint_after(repaint_delay()); }

void DesktopApp::ui(Frame&) { FullWindowPanel panel("savoli-hub", &colors::page_background); }

}  // namespace shell
