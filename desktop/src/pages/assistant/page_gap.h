// Vertical gaps of the assistant page, measured from the end of one item to
// the start of the next (the toolkit's item spacing included).
#pragma once

#include <imgui.h>

#include "draw/hub_text.h"

namespace assistant {

inline void gap(const draw::HubText& text, float points) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text.pt(points) - ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace assistant
