// Small layout steps the pages share: vertical space in points, items
// centred in a row, images fitted into a box.
#pragma once

#include <imgui.h>

#include <algorithm>

#include "draw/hub_text.h"
#include "draw/images.h"

namespace draw {

// Space below the last item, on top of the item spacing the toolkit adds.
inline void add_space(const HubText& text, float points) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text.pt(points));
}

// A horizontal line across the rest of the row, as the toolkit's separator
// but ending where a box ends.
inline void separator_line() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, 1.0f));
}

// Centres items of a left-to-right row vertically in the height left below
// the cursor when the row began.
class RowCentre {
public:
    RowCentre() : top_(ImGui::GetCursorPosY()), height_(ImGui::GetContentRegionAvail().y) {}
    void centre(float item_height) const { ImGui::SetCursorPosY(top_ + std::max(0.0f, (height_ - item_height) * 0.5f)); }

private:
    float top_;
    float height_;
};

// An image's size fitted into a box of points, aspect kept, in pixels.
inline ImVec2 fit_points(ImageSize image, float box_width, float box_height, const HubText& text) {
    if (image.width <= 0 || image.height <= 0) return ImVec2(0, 0);
    const float s = std::min(box_width / static_cast<float>(image.width), box_height / static_cast<float>(image.height));
    return text.pt(static_cast<float>(image.width) * s, static_cast<float>(image.height) * s);
}

}  // namespace draw
