/*
 * Draws the release channel selector and the progress of the running download, as a row and as a
 * small window in the corner. Both progress forms read the same job fields of hub.state on each
 * repaint and ask for a stop through its one cancel flag. The row appears for any stage of a job
 * whose app is in the list, the window only while the stage is downloading. Labels carry a "##"
 * suffix that the toolkit hides, which keeps the ids of the two cancel buttons apart.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/catalog/channel_bar.h"

#include <imgui_internal.h>

#include <string>

#include "app/page_view.h"
#include "app/status_refresh_job.h"
#include "draw/text/shaped_widgets.h"
#include "draw/widgets.h"
#include "pages/catalog/catalog_facts.h"
#include "pages/catalog/catalog_widgets.h"

namespace catalog {
namespace {

constexpr text::FontKey title_font{text::Family::Display, 14};
constexpr text::FontKey figures_font{text::Family::Proportional, 12};

// A selectable as wide as its label (a selectable fills the row unless told).
bool toggle(const draw::HubText& text, std::string_view label, bool selected, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const std::string id = std::string(label) + "##savoli-channel-bar";
    const ImVec2 size(text.measure(label, draw::fonts::button).x, 0);
    const bool clicked = text.layer() != nullptr ? text::selectable(*text.layer(), id, selected, 0, size)
                                                 : ImGui::Selectable(id.c_str(), selected, 0, size);
    ImGui::EndDisabled();
    // Makes sure a disabled choice never counts as pressed, whichever of the two selectables drew
    // it.
    return clicked && enabled;
}

// Uses the shaped text layer when there is one and the toolkit's own button otherwise; the copy
// supplies the terminator the toolkit needs.
bool plain_button(const draw::HubText& text, std::string_view label) {
    if (text.layer() == nullptr) return ImGui::Button(std::string(label).c_str());
    return text::button(*text.layer(), label);
}

const packages::AppState* job_app(const app::PageView& hub) {
    if (!hub.state.app_job) return nullptr;
    for (const packages::AppState& state : hub.state.apps) {
        if (state.descriptor.id == hub.state.app_job->app_id) return &state;
    }
    return nullptr;
}

}  // namespace

void draw_channel_selector(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    // The channel can't be switched while any job is running.
    const bool enabled = !hub.state.app_job.has_value();
    const bool team = hub.state.release_channel == packages::ReleaseChannel::EmployeeTest;
    struct Choice {
        std::string_view label;
        bool selected;
    };
    // Exactly one choice is selected. As long as channel_chosen is false that is the automatic
    // one, whatever release_channel currently holds.
    const Choice choices[] = {{automatic_channel_label, !hub.state.channel_chosen},
                              {stable_channel_label, hub.state.channel_chosen && !team},
                              {team_channel_label, hub.state.channel_chosen && team}};
    // The press is remembered and applied only after the whole row is drawn, so the state doesn't
    // change halfway through it.
    int pressed = -1;
    for (int i = 0; i < 3; ++i) {
        if (toggle(text, choices[i].label, choices[i].selected, enabled)) pressed = i;
        ImGui::SameLine();
    }
    text.text(channel_note, draw::fonts::small, draw::colors::secondary_text);
    if (pressed == 0) app::choose_automatic_channel(hub.state);
    if (pressed == 1) app::set_release_channel(hub.state, packages::ReleaseChannel::Stable);
    if (pressed == 2) app::set_release_channel(hub.state, packages::ReleaseChannel::EmployeeTest);
}

// Takes its figures as arguments instead of reading the hub. Raising cancel_flag is only a
// request: the row keeps drawing until the job's state changes.
void draw_app_download_progress(const draw::HubText& text, const packages::AppState& app_state,
                                std::string_view stage_text, std::uint64_t bytes_so_far, std::uint64_t total_bytes,
                                platform::CancelFlag& cancel_flag) {
    spinner(text);
    ImGui::SameLine();
    text.text(std::string(app_state.descriptor.display_name) + " · " + std::string(stage_text), draw::fonts::body,
              draw::colors::primary_text);
    // The figures and the cancel button belong to a download of known size; other stages show just
    // the spinner and the text.
    if (stage_text != app::stage_downloading || total_bytes == 0) return;
    ImGui::SameLine();
    text.text(progress_row_figures(bytes_so_far, total_bytes), draw::fonts::body, draw::colors::primary_text);
    ImGui::SameLine();
    if (plain_button(text, std::string(cancel_row_download_label) + "##savoli-cancel-row")) cancel_flag.raise();
}

void draw_app_download_bar(std::string_view title, const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    spinner(text);
    ImGui::SameLine();
    text.text(title, title_font, draw::colors::primary_text);
    // An unknown total hides the bar and its figures but, unlike in the row, the cancel button
    // stays.
    if (hub.state.app_job_total != 0) {
        progress_bar(progress_fraction(hub.state.app_job_bytes, hub.state.app_job_total), 6, "", text);
        text.text(download_bar_figures(hub.state.app_job_bytes, hub.state.app_job_total), figures_font, draw::colors::secondary_text);
    }
    if (draw::styled_button(std::string(cancel_bar_download_label) + "##savoli-cancel-bar", false).place(text))
        hub.state.app_job_cancel.raise();
}

// A non-null result from job_app also proves that app_job is set, so it can be read below.
void draw_app_job_row(const app::PageView& hub) {
    const packages::AppState* state = job_app(hub);
    if (state == nullptr) return;
    draw_app_download_progress(hub.hub_text, *state, hub.state.app_job->stage, hub.state.app_job_bytes, hub.state.app_job_total,
                               hub.state.app_job_cancel);
}

// Returns whether a download is in progress, which stays true even if the toolkit skips the
// window's content.
bool draw_app_download_window(const app::PageView& hub) {
    if (!hub.state.app_job || hub.state.app_job->stage != app::stage_downloading) return false;
    const draw::HubText& text = hub.hub_text;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 1, 1 below pins the window's lower right corner here, so it grows upwards and
    // to the left. In a 1280 by 720 work area at scale 1 the corner is 1260, 700 and the window
    // spans 960 to 1260.
    const ImVec2 corner = viewport->WorkPos + viewport->WorkSize - text.pt(20, 20);
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    // A height of 0 lets the window fit its content, which changes once the total is known.
    ImGui::SetNextWindowSize(ImVec2(text.pt(300), 0), ImGuiCond_Always);
    // Three style values are pushed from here, and PopStyleVar(3) after End must match that count.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, text.pt(14, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, text.pt(12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // The window paints its own shadow, fill and outline: the shadow must lie
    // over the central area, which covers anything drawn behind the windows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;
    const std::string id = std::string(app_download_title) + "##savoli-app-download";
    if (ImGui::Begin(id.c_str(), nullptr, flags)) {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const ImVec2 min = ImGui::GetWindowPos();
        const ImVec2 max = min + ImGui::GetWindowSize();
        // The shadow falls outside the window, whose own clipping would cut it off, so the whole
        // viewport is opened for these shapes. The content is drawn after the pop and is clipped
        // as usual.
        list.PushClipRect(viewport->Pos, viewport->Pos + viewport->Size);
        draw::draw_shadow(list, min, max, text.pt(12), text);
        list.AddRectFilled(min, max, draw::to_u32(draw::colors::panel_background), text.pt(12));
        list.AddRect(min, max, draw::to_u32(draw::colors::outline), text.pt(12), 0, text.pt(1));
        list.PopClipRect();
        draw_app_download_bar(app_download_title, hub);
    }
    // End belongs to every Begin, even one that returned false, so it stays outside the condition.
    ImGui::End();
    ImGui::PopStyleVar(3);
    return true;
}

}  // namespace catalog
