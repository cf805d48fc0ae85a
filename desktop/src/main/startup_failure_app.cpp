/*
 * Shows a startup error as a full-window page; the toolkit context must exist before construction,
 * since the text registers its fonts there.
 */
#include "main/startup_failure_app.h"

#include <imgui.h>

#include <utility>

#include "main/panel.h"

namespace shell {

StartupFailureApp::StartupFailureApp(std::string error)
    : error_(std::move(error)), text_(*ImGui::GetIO().Fonts) {}

void StartupFailureApp::draw_startup_failure() const {
    FullWindowPanel panel("savoli-startup-failure", nullptr);
    text_.heading(startup_failure_heading);
    text_.label(error_);
    text_.label(startup_failure_note);
}

}  // namespace shell
