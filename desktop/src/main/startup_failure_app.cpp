#include "main/startup_failure_app.h"

#include <imgui.h>

#include <utility>

#include "main/panel.h"

namespace shell {

StartupFailureApp::StartupFailureApp(std::string error)
    : error_(std::move(error)), fonts_(register_hub_fonts(*ImGui::GetIO().Fonts)) {}

void StartupFailureApp::draw_startup_failure() const {
    FullWindowPanel panel("savoli-startup-failure", nullptr);
    draw_styled_text(fonts_, TextStyle::Heading, startup_failure_heading);
    draw_styled_text(fonts_, TextStyle::Body, error_);
    draw_styled_text(fonts_, TextStyle::Body, startup_failure_note);
}

}  // namespace shell
