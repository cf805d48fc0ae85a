/*
 * Writes the hub's visuals into a toolkit style in layers: the toolkit's dark colours, then the
 * hub's own colours and sizes over them, then the scale if there is one. Each layer overwrites or
 * multiplies what is already there, so their order matters.
 */
#include "draw/style.h"

#include <imgui.h>

namespace draw {
namespace {

ImVec4 opaque(Color color) {
    // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2; alpha is fixed at 1.
    return ImVec4(static_cast<float>(color.red) / 255.0f, static_cast<float>(color.green) / 255.0f,
                  static_cast<float>(color.blue) / 255.0f, 1.0f);
}

}  // namespace

void apply_hub_style(ImGuiStyle& style) {
    const HubVisuals& v = hub_visuals;
    // This sets the whole colour table, so it must come before the hub's entries or it would undo
    // them.
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;

    c[ImGuiCol_Text] = opaque(v.text);
    // Floating windows and popups; panels push their own fill (see panel.h).
    c[ImGuiCol_WindowBg] = opaque(v.window_fill);
    c[ImGuiCol_PopupBg] = opaque(v.window_fill);
    style.WindowRounding = v.window_rounding;
    style.PopupRounding = v.window_rounding;

    c[ImGuiCol_FrameBg] = opaque(v.inactive.fill);
    c[ImGuiCol_Button] = opaque(v.inactive.fill);
    c[ImGuiCol_Border] = opaque(v.inactive.border);
    style.FrameBorderSize = v.inactive.border_width;
    style.FrameRounding = v.inactive_rounding;
    style.GrabRounding = v.inactive_rounding;

    c[ImGuiCol_FrameBgHovered] = opaque(v.hovered.fill);
    c[ImGuiCol_ButtonHovered] = opaque(v.hovered.fill);
    c[ImGuiCol_HeaderHovered] = opaque(v.hovered.fill);
    c[ImGuiCol_FrameBgActive] = opaque(v.active.fill);
    c[ImGuiCol_ButtonActive] = opaque(v.active.fill);
    c[ImGuiCol_HeaderActive] = opaque(v.active.fill);

    c[ImGuiCol_Header] = opaque(v.selection_fill);
    c[ImGuiCol_TextSelectedBg] = opaque(v.selection_fill);
    c[ImGuiCol_NavHighlight] = opaque(v.selection_stroke);

    style.ItemSpacing = ImVec2(v.item_spacing, v.item_spacing);
    style.FramePadding = ImVec2(v.button_padding_x, v.button_padding_y);
}

void apply_scaled_style(ImGuiStyle& style, float scale) {
    apply_hub_style(style);
    // Scaling multiplies the sizes in place, so the logical values have to be written first.
    if (scale != 1.0f) style.ScaleAllSizes(scale);
}

}  // namespace draw
