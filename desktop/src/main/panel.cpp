/*
 * Opens a borderless toolkit window over the main viewport's work area in the constructor and ends
 * it in the destructor, so the object's scope decides what is drawn into it.
 */
#include "main/panel.h"

#include <imgui.h>

namespace shell {

FullWindowPanel::FullWindowPanel(const char* id, const Color* fill) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    if (fill != nullptr) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill->red, fill->green, fill->blue, 255));
        pushed_colors_ = 1;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(id, nullptr, flags);
}

FullWindowPanel::~FullWindowPanel() {
    ImGui::End();
    ImGui::PopStyleVar(2);
    // The count is 1 if a fill was given, else 0, which pops nothing; pops must match pushes or
    // the toolkit's style stack goes wrong.
    ImGui::PopStyleColor(pushed_colors_);
}

}  // namespace shell
