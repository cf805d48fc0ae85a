#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/catalog/app_card.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/desktop_app.h"
#include "draw/widgets.h"
#include "pages/catalog/catalog_widgets.h"

namespace catalog {

void draw_app_card(app::DesktopApp& app, std::size_t state_index, float card_width) {
    const draw::HubText& text = app.hub_text;
    // Copies for this repaint: a button may start a job that changes the state.
    const packages::AppState& state = app.apps[state_index];
    const packages::AppDescriptor descriptor = state.descriptor;
    const std::optional<packages::InstalledApp> installed = state.installed;
    const std::optional<packages::VerifiedRelease> release = state.release;
    const AppCardFacts facts = app_card_facts(state, app.pending_status_results);

    ImDrawList& list = *ImGui::GetWindowDrawList();
    std::optional<PaintBehind> slot(std::in_place);
    draw::BoxLook look;
    look.margin = ImVec2(16, 16);
    look.rounding = 14;
    look.stroke = draw::colors::outline;
    look.content_width = std::max(card_width - 32.0f, 160.0f);
    look.min_content_height = 198;
    ImGui::PushID(descriptor.id.data(), descriptor.id.data() + descriptor.id.size());
    {
        const draw::Box box(text, look);
        draw_app_details(app, descriptor, installed, release, state_index, facts, card_width);
    }
    ImGui::PopID();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool hovered = ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered();

    const packages::Rgb accent = packages::app_accent_color(descriptor.id);
    const float rounding = text.pt(14);
    ImDrawList& back = slot->behind();
    draw::draw_shadow(back, min, max, rounding, text);
    paint_mesh(back, gradient_rounded_rect(Rect{min.x, min.y, max.x, max.y}, card_top_colour(accent, hovered),
                                           card_bottom_colour, rounding));
    slot.reset();

    list.PushClipRect(min, max, true);
    list.AddLine(ImVec2(min.x + text.pt(21), min.y + text.pt(1)), ImVec2(max.x - text.pt(21), min.y + text.pt(1)),
                 to_u32(card_accent_line_colour(accent, hovered)), text.pt(1));
    list.PopClipRect();
}

}  // namespace catalog
