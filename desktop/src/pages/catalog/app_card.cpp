/*
 * Draws one catalog card in layers: the gradient through look.behind, the body through
 * draw_app_details inside the box, then the accent line over the finished box. The box must close
 * before its rectangle is read for that line.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/catalog/app_card.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/page_view.h"
#include "draw/widgets.h"
#include "pages/catalog/catalog_widgets.h"

namespace catalog {

void draw_app_card(const app::PageView& hub, std::size_t state_index, float card_width) {
    const draw::HubText& text = hub.hub_text;
    // Copies for this repaint: a button may start a job that changes the state.
    const packages::AppState& state = hub.state.apps[state_index];
    const packages::AppDescriptor descriptor = state.descriptor;
    const std::optional<packages::InstalledApp> installed = state.installed;
    const std::optional<packages::VerifiedRelease> release = state.release;
    const AppCardFacts facts = app_card_facts(state, hub.state.pending_status_results);

    const packages::Rgb accent = packages::app_accent_color(descriptor.id);
    // The rectangle test ignores windows lying on top, so the window test is needed too.
    const auto hovered = [](ImVec2 min, ImVec2 max) { return ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered(); };
    draw::BoxLook look;
    look.margin = ImVec2(16, 16);
    look.rounding = 14;
    look.stroke = draw::colors::outline;
    look.shadow = true;
    // Takes off the two 16-point margins: 300 gives 268, while 180 gives 148, raised to 160.
    look.content_width = std::max(card_width - 32.0f, 160.0f);
    look.min_content_height = 198;
    // The gradient lands in the box's own slot behind its content.
    look.behind = [&text, accent, hovered](ImDrawList& back, ImVec2 min, ImVec2 max) {
        paint_mesh(back, gradient_rounded_rect(Rect{min.x, min.y, max.x, max.y}, card_top_colour(accent, hovered(min, max)),
                                               card_bottom_colour, text.pt(14)));
    };
    // Keeps equal button labels on different cards from sharing an ImGui id.
    ImGui::PushID(descriptor.id.data(), descriptor.id.data() + descriptor.id.size());
    {
        const draw::Box box(text, look);
        draw_app_details(hub, descriptor, installed, release, state_index, facts, card_width);
    }
    ImGui::PopID();
    // Reads the last submitted item, so no other item may come between the box's end and here.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();

    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PushClipRect(min, max, true);
    list.AddLine(ImVec2(min.x + text.pt(21), min.y + text.pt(1)), ImVec2(max.x - text.pt(21), min.y + text.pt(1)),
                 to_u32(card_accent_line_colour(accent, hovered(min, max))), text.pt(1));
    list.PopClipRect();
}

}  // namespace catalog
