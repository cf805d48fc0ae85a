/*
 * Opens a fixed ImGui window in the constructor and closes it in the destructor, so a panel's
 * scope is the window's Begin/End pair. The pushed styles stay in force for that whole scope,
 * child windows included.
 */
#include "draw/panel.h"

#include "draw/hub_text.h"

namespace draw {

Panel::Panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, const Color* fill) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    if (fill != nullptr) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_u32(*fill));
        // Remembered so that the destructor pops a colour only if one was pushed; popping 0 does
        // nothing.
        pushed_colors_ = 1;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(id, nullptr, flags);
}

Panel::~Panel() {
    ImGui::End();
    // Must equal the number of PushStyleVar calls in the constructor.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(pushed_colors_);
}

FullWindowPanel::FullWindowPanel(const char* id, const Color* fill)
    : FullWindowPanel(id, fill, ImGui::GetStyle().WindowPadding) {}

FullWindowPanel::FullWindowPanel(const char* id, const Color* fill, ImVec2 padding)
    : panel_(id, ImGui::GetMainViewport()->WorkPos, ImGui::GetMainViewport()->WorkSize, padding, fill) {}

}  // namespace draw
