/*
 * Places the font download's progress window at the bottom right of the work area and draws its
 * bar and cancel button from the shared state on each repaint.
 */
#include "hub/font_download_window.h"

#include <imgui.h>

#include <algorithm>

#include "app/page_view.h"
#include "draw/widgets.h"

namespace shell {

using app::PageView;
using app::stage_downloading;
using draw::HubText;
using draw::styled_button;

void draw_font_download_window(const PageView& hub, bool app_download_shown) {
    if (hub.state.font_stage != stage_downloading) return;
    // Above the app's download window while both are shown.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 corner(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y);
    const ImVec2 offset = hub.hub_text.pt(-20, app_download_shown ? -160 : -20);
    // The pivot (1, 1) pins the window's bottom right corner, so it grows up and to the left as
    // its content resizes it.
    ImGui::SetNextWindowPos(ImVec2(corner.x + offset.x, corner.y + offset.y), ImGuiCond_Always, ImVec2(1, 1));
    if (ImGui::Begin(font_download_window_title, nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        font_download_bar(hub.state.font_bytes, hub.state.font_total, hub.state.font_job_cancel, hub.hub_text);
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
}

void font_download_bar(std::uint64_t done, std::uint64_t total, const platform::CancelFlag& cancel,
                       const HubText& text) {
    // With a total of 0 the bar is left out, which avoids dividing by zero, and the button still
    // shows. A count beyond the total is drawn as full.
    if (total > 0) {
        const float fraction = std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
        ImGui::ProgressBar(fraction, text.pt(260, 0));
    }
    if (styled_button(font_cancel_label, false).place(text)) cancel.raise();
}

}  // namespace shell
