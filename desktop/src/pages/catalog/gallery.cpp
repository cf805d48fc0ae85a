/*
 * Draws the gallery pages inside one scrolling child window: a header block, the assistant promo
 * on Home, category chips on Home and AllApps, then a result count and the grid of cards. The
 * page, search text, category filter and job state are read from hub.state, and presses write back
 * to it. Drawing order therefore matters: the chips run before the list is filtered, so a chip
 * pressed in this repaint already shapes the count and cards below it.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/catalog/gallery.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/page_view.h"
#include "app/status_refresh_job.h"
#include "draw/layout.h"
#include "draw/widgets.h"
#include "pages/catalog/app_card.h"
#include "pages/catalog/catalog_facts.h"
#include "pages/catalog/catalog_widgets.h"

namespace catalog {
namespace {

constexpr text::FontKey title_font{text::Family::Display, 25};
constexpr text::FontKey promo_kicker_font{text::Family::Proportional, 10};
constexpr text::FontKey promo_title_font{text::Family::Display, 20};
constexpr text::FontKey promo_line_font{text::Family::Proportional, 12.5f};
constexpr text::FontKey results_font{text::Family::Display, 14};
constexpr text::FontKey note_font{text::Family::Proportional, 13};
constexpr draw::Color caption_colour = draw::colors::secondary_text;

// Worked out before the button is drawn so the header can right-align it: the label plus the frame
// padding on both sides, but at least 76 points.
float button_width(const draw::HubText& text, std::string_view label) {
    return std::max(text.pt(76), text.measure(label, draw::fonts::button).x + ImGui::GetStyle().FramePadding.x * 2);
}

// The banner behind the Home header block.
void paint_banner(const app::PageView& hub, ImDrawList& list, ImVec2 min, ImVec2 max) {
    const Rect rect{min.x, min.y, max.x, max.y};
    const Mesh gradient = gradient_rounded_rect(rect, banner_top_colour, banner_bottom_colour, hub.hub_text.pt(14));
    paint_mesh(list, gradient);
    // The image is laid over the gradient on a mesh built from the gradient's own; when the map
    // has no such image, the gradient alone is the banner.
    if (const auto image = hub.images.find("savoli-galaxy"); image != hub.images.end())
        paint_mesh(list, banner_image_mesh(gradient, rect), image->second.texture_id());
}

void draw_header_block(const app::PageView& hub) {
    const bool home = hub.state.page == app::Page::Home;
    // Taken before the box because the banner must lie behind the content, yet its size is known
    // only once that content has been laid out. The inner scope ends the box before the item
    // rectangle is read.
    PaintBehind slot;
    draw::BoxLook look;
    look.margin = ImVec2(14, 14);
    look.min_content_height = home ? 88 : 0;
    {
        const draw::Box box(hub.hub_text, look);
        draw_gallery_header(hub);
    }
    if (home) paint_banner(hub, slot.behind(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void draw_empty_list(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    draw::add_space(text, 25);
    text.text(empty_list_text(hub.state.page, hub.state.pending_status_results), draw::fonts::body, draw::colors::primary_text);
    // The page test comes first, so pages that don't offer the full list never draw the button.
    if (empty_list_offers_all_apps(hub.state.page) && draw::styled_button(all_apps_label, true).place(text))
        hub.state.page = app::Page::AllApps;
}

void draw_cards(const app::PageView& hub, const std::vector<std::size_t>& listed) {
    const draw::HubText& text = hub.hub_text;
    // The grid is computed in unscaled points, hence the division by the scale; the spacing is
    // scaled back where it is used.
    const GalleryGrid grid = gallery_grid(ImGui::GetContentRegionAvail().x / text.scale());
    const auto columns = static_cast<std::size_t>(grid.columns);
    // Each pass draws one row. With 7 apps and 3 columns, rows start at 0, 3 and 6, and the last
    // holds a single card. The column count must be at least 1, or the loop would not advance.
    for (std::size_t first = 0; first < listed.size(); first += columns) {
        for (std::size_t i = first; i < std::min(first + columns, listed.size()); ++i) {
            if (i != first) ImGui::SameLine(0, text.pt(card_spacing));
            draw_app_card(hub, listed[i], grid.card_width);
        }
        draw::add_space(text, card_spacing);
    }
}

}  // namespace

bool is_gallery_page(app::Page page) {
    return page == app::Page::Home || page == app::Page::AllApps || page == app::Page::Installed ||
           page == app::Page::Updates;
}

void draw_app_gallery(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    const bool shown = ImGui::BeginChild("savoli-gallery", ImVec2(0, 0), false);
    // Popped straight after BeginChild, so the transparent background applies to this child and
    // not to children opened within it.
    ImGui::PopStyleColor();
    if (shown) {
        draw_header_block(hub);
        draw::add_space(text, 10);
        bool leave = false;
        if (hub.state.page == app::Page::Home) {
            if (draw_assistant_promo(hub)) {
                hub.state.page = app::Page::Assistant;
                // The page is no longer a gallery page, so the chips, count and cards are skipped
                // for the rest of this repaint.
                leave = true;
            } else {
                draw::add_space(text, 12);
            }
        }
        if (!leave) {
            if (hub.state.page == app::Page::Home || hub.state.page == app::Page::AllApps) {
                draw_category_chips(hub);
                draw::add_space(text, 9);
            }
            const std::vector<std::size_t> listed =
                filter_apps(hub.state.apps, lower_case(hub.state.search_text), hub.state.page, hub.state.category_filter);
            draw_results_header(hub, listed.size());
            draw::add_space(text, 5);
            if (listed.empty()) {
                draw_empty_list(hub);
            } else {
                draw_cards(hub, listed);
            }
        }
    }
    // Called even when BeginChild returned false, as ImGui requires.
    ImGui::EndChild();
}

void draw_gallery_header(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    // The right edge and top are noted before the title group moves the cursor.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float top = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    text.text(gallery_title(hub.state.page), title_font, draw::colors::primary_text);
    draw::add_space(text, 3);
    text.text(gallery_caption, draw::fonts::body, caption_colour);
    ImGui::EndGroup();
    ImGui::SameLine();
    // Right-aligned, but never over the title: with the right edge at 600 and a 120 wide button it
    // starts at 480, unless the title pushes the cursor to 520, where it then starts.
    ImGui::SetCursorPos(ImVec2(std::max(ImGui::GetCursorPosX(), right - button_width(text, check_updates_label)), top));
    // Disabled while an app job exists or status results are pending, so a refresh isn't started
    // on top of either.
    const bool enabled = !hub.state.app_job && hub.state.pending_status_results == 0;
    if (draw::styled_button(check_updates_label, false).place(text, enabled)) app::start_status_refresh(hub.state);
}

bool draw_assistant_promo(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    draw::BoxLook look;
    look.margin = ImVec2(18, 18);
    look.fill = draw::colors::inactive_fill;
    look.rounding = 12;
    look.stroke = draw::colors::outline;
    bool pressed = false;
    const draw::Box box(text, look);
    const float inner = box.content_width() / text.scale();
    // Too narrow for two columns, so the button goes below the text.
    if (inner < promo_row_min_width) {
        draw_assistant_promo_header(text);
        draw::add_space(text, 12);
        pressed = draw::styled_button(open_assistant_label, true).place(text);
    } else {
        const float left = ImGui::GetCursorPosX();
        const float top = ImGui::GetCursorPosY();
        ImGui::BeginGroup();
        // Keeps a gap before the button: at an inner width of 600 points the wrap position is 425,
        // and the button spans 450 to 600.
        ImGui::PushTextWrapPos(left + text.pt(inner - 175));
        draw_assistant_promo_header(text);
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        const float bottom = ImGui::GetCursorPosY();
        ImGui::SetCursorPos(ImVec2(left + text.pt(inner - 150), top));
        pressed = draw::styled_button(open_assistant_label, true).sized(ImVec2(150, 38)).place(text);
        // Placing the button moved the cursor back up to the top, so continue below whichever
        // column is taller.
        ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), bottom));
    }
    return pressed;
}

void draw_assistant_promo_header(const draw::HubText& text) {
    text.text("SAVOLI AI", promo_kicker_font, draw::colors::accent);
    draw::add_space(text, 5);
    text.text("เริ่มจากสิ่งที่อยากสร้าง", promo_title_font, draw::colors::primary_text);
    draw::add_space(text, 4);
    text.text("คุยกับ DeepSeek และทำงานต่อใน Kelto, Ravik และ Linto", promo_line_font, caption_colour,
              draw::Wrap::AtContentEdge);
}

void draw_category_chips(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, text.pt(7, 7));
    const auto chip = [&](std::string_view label, bool selected, bool first) {
        // An estimate used for wrapping only: a 30 point label gives 50, raised to 60, and a 70
        // point label gives 90.
        const float width = std::max(text.pt(60), text.measure(label, draw::fonts::button).x + text.pt(20));
        if (!first) {
            // SameLine has to come first, so that the available width is what remains beside the
            // previous chip; NewLine then drops a chip that doesn't fit.
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
        }
        return draw::filter_chip(text, label, selected).clicked;
    };
    // A copy, so a press that changes the filter midway doesn't alter which of the remaining chips
    // show as selected in this repaint.
    const std::optional<packages::AppCategory> chosen = hub.state.category_filter;
    // No filter and an explicit All both select the first chip. When this is false, chosen holds a
    // value, which makes the dereference in the loop valid.
    const bool all = !chosen || *chosen == packages::AppCategory::All;
    if (chip(all_categories_label, all, true)) hub.state.category_filter.reset();
    // Categories are walked by number, so one whose value lies outside 0 to 5 gets no chip here.
    for (std::uint8_t value = 0; value <= 5; ++value) {
        const auto category = static_cast<packages::AppCategory>(value);
        if (chip(packages::category_chip_text(category), !all && *chosen == category, false))
            hub.state.category_filter = category;
    }
    ImGui::PopStyleVar();
}

void draw_results_header(const app::PageView& hub, std::size_t count) {
    const draw::HubText& text = hub.hub_text;
    text.text(std::to_string(count) + " โปรแกรม", results_font, draw::colors::primary_text);
    // The spinner and note follow the count only while results are pending.
    if (hub.state.pending_status_results == 0) return;
    ImGui::SameLine(0, text.pt(8));
    spinner(text, 13);
    ImGui::SameLine();
    text.text(checking_versions_note, note_font, caption_colour);
}

}  // namespace catalog
