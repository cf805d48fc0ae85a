/*
 * Draws the window for a failed start: heading, error and closing note, with fonts and style that
 * follow the content scale.
 */
#include "shell/startup_failure_app.h"

#include <imgui.h>

#include <utility>

#include "draw/panel.h"

namespace shell {

using draw::FullWindowPanel;

namespace {

// The toolkit's own look, only its sizes scaled.
void apply_toolkit_style(float scale) {
    // Starts from a fresh style because `ScaleAllSizes` multiplies what is there: going from 1.5
    // to 2 must give twice the default sizes, not three times.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    if (scale != 1.0f) style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;
}

}  // namespace

StartupFailureApp::StartupFailureApp(std::string error, float content_scale)
    : error_(std::move(error)), text_(*ImGui::GetIO().Fonts, content_scale) {
    apply_toolkit_style(content_scale);
}

void StartupFailureApp::set_content_scale(float scale) {
    if (text_.rescale(scale)) apply_toolkit_style(scale);
}

void StartupFailureApp::draw_startup_failure() const {
    FullWindowPanel panel("savoli-startup-failure", nullptr);
    text_.heading(startup_failure_heading);
    text_.label(error_);
    text_.label(startup_failure_note);
}

}  // namespace shell
