/*
 * Lays out and draws the signed-in window: a header across the top, navigation on the left below
 * it, the main panel in the rest, then the floating download windows. The panels share hub.state
 * by reference, so a navigation click changes the page that the main panel draws in the same
 * repaint, while the header, drawn earlier, follows in the next one. Sizes are kept in points and
 * turned into pixels with the text layer's pt.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "hub/main_panels.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "app/page_view.h"
#include "draw/layout.h"
#include "draw/panel.h"
#include "draw/widgets.h"
#include "hub/account_menu.h"
#include "hub/font_download_window.h"
#include "packages/versions.h"
#include "pages/assistant/assistant_page.h"
#include "pages/catalog/channel_bar.h"
#include "pages/catalog/gallery.h"
#include "pages/cloud/cloud_page.h"
#include "pages/project_open/pending_request_banner.h"

namespace shell {

using app::PageView;
using app::Page;
using draw::add_space;
using draw::Box;
using draw::BoxLook;
using draw::Color;
using draw::fit_points;
using draw::HubText;
using draw::Panel;
using draw::RowCentre;
using draw::section_caption;
using draw::to_u32;
using draw::Wrap;
using project_open::draw_pending_request_banner;
namespace colors = draw::colors;
namespace fonts = draw::fonts;

namespace {

constexpr text::FontKey brand_font{text::Family::Display, 24};
constexpr text::FontKey brand_line_font{text::Family::Display, 11};
constexpr text::FontKey nav_label_font = fonts::button;
constexpr text::FontKey count_font = fonts::chip;
constexpr text::FontKey footer_status_font = fonts::small;

// In points, like nav_item_height: 68 becomes 102 pixels at a scale of 1.5.
constexpr float header_height = 68;
constexpr float nav_item_height = 42;

// An app missing either its installed copy or a release has no update. With both, named_by_label
// counts as one whatever the versions; otherwise the release must be the newer version.
bool has_update(const packages::AppState& state) {
    if (!state.installed || !state.release) return false;
    return state.installed->named_by_label || packages::is_newer_version(state.release->version, state.installed->version);
}

// An outline whose line is centred on the rectangle's edges; the toolkit's
// own rectangle outline sits half a pixel further in.
void stroke_rect(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 colour, float rounding, float width) {
    list.PathRect(min, max, rounding);
    list.PathStroke(colour, ImDrawFlags_Closed, width);
}

// Strokes of the navigation icons, as offsets from the centre in points.
class IconPen {
public:
    // The pen keeps references to the draw list and the text layer, so it must not outlive them;
    // nav_item makes one for a single draw_icon call.
    IconPen(ImDrawList& list, ImVec2 centre, ImU32 colour, const HubText& text)
        : list_(list), centre_(centre), colour_(colour), text_(text) {}

    // Offsets grow to the right and downward. At a scale of 2, (-7.5, 0) lies 15 pixels left of
    // the centre.
    ImVec2 at(float x, float y) const { return centre_ + text_.pt(x, y); }
    void line(float x0, float y0, float x1, float y1) const {
        list_.AddLine(at(x0, y0), at(x1, y1), colour_, width());
    }
    void rect(float x0, float y0, float x1, float y1, float rounding) const {
        stroke_rect(list_, at(x0, y0), at(x1, y1), colour_, text_.pt(rounding), width());
    }
    void circle(float radius) const { list_.AddCircle(centre_, text_.pt(radius), colour_, 0, width()); }
    void dot(float x, float y) const { list_.AddCircleFilled(at(x, y), text_.pt(0.7f), colour_); }
    // The points are scaled first because the toolkit takes pixels. The closing flag joins the
    // last point to the first, so the list must not repeat it.
    void closed(std::initializer_list<ImVec2> points) const {
        std::vector<ImVec2> scaled;
        for (const ImVec2 p : points) scaled.push_back(at(p.x, p.y));
        list_.AddPolyline(scaled.data(), static_cast<int>(scaled.size()), colour_, ImDrawFlags_Closed, width());
    }

private:
    float width() const { return text_.pt(1.3f); }
    ImDrawList& list_;
    ImVec2 centre_;
    ImU32 colour_;
    const HubText& text_;
};

// The switch has no default, so a page without a case here gets no icon.
void draw_icon(Page page, const IconPen& pen) {
    switch (page) {
        case Page::Home:
            pen.line(-7.5f, 0, 0, -7.5f);
            pen.line(0, -7.5f, 7.5f, 0);
            pen.line(-4.5f, 0, -4.5f, 7.5f);
            pen.line(-4.5f, 7.5f, 4.5f, 7.5f);
            pen.line(4.5f, 7.5f, 4.5f, 0);
            break;
        case Page::AllApps:
            // Four squares of 6 points with a gap of 3: the left ones span -7.5 to -1.5, the right
            // ones 1.5 to 7.5, which keeps the icon centred.
            for (const ImVec2 corner : {ImVec2(-7.5f, -7.5f), ImVec2(1.5f, -7.5f), ImVec2(-7.5f, 1.5f), ImVec2(1.5f, 1.5f)})
                pen.rect(corner.x, corner.y, corner.x + 6, corner.y + 6, 2);
            break;
        case Page::Installed: pen.rect(-7.5f, -5.5f, 7.5f, 5.5f, 3); break;
        case Page::Updates:
            pen.circle(6.5f);
            pen.line(7.5f, -7.5f, 7.5f, -2.5f);
            pen.line(7.5f, -2.5f, 3.5f, -2.5f);
            break;
        case Page::MyCloud:
            pen.closed({{-5, 5}, {-7, 3}, {-7, 0}, {-5, -2}, {-3, -2}, {-2, -5}, {1, -6}, {4, -4}, {4, -1}, {7, 0},
                        {7, 3}, {5, 5}});
            break;
        case Page::Assistant:
            pen.rect(-7.5f, -5.5f, 7.5f, 5.5f, 3);
            pen.line(-4.5f, 5.5f, -4.5f, 8.5f);
            pen.line(-4.5f, 8.5f, -1.5f, 5.5f);
            pen.dot(-3, 0);
            pen.dot(0, 0);
            pen.dot(3, 0);
            break;
    }
}

// One navigation item; true when clicked.
bool nav_item(const NavItem& item, bool selected, std::optional<std::size_t> count, float width, const HubText& text) {
    const ImU32 clear = IM_COL32(0, 0, 0, 0);
    // The toolkit's selectable gives the target, the name and the state; the look is painted below.
    ImGui::PushStyleColor(ImGuiCol_Text, clear);
    ImGui::PushStyleColor(ImGuiCol_Header, clear);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, clear);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, clear);
    const std::string id = std::string(item.label) + "##savoli-nav";
    // Without the half item spacing the toolkit adds round a selectable, the button is exactly its size.
    const bool clicked = ImGui::Selectable(id.c_str(), selected, ImGuiSelectableFlags_NoPadWithHalfSpacing,
                                           text.pt(width - 32, nav_item_height));
    // Matches the four pushes above; one too few would leave the text and headers drawn later
    // transparent.
    ImGui::PopStyleColor(4);

    // The item queries from here on refer to the last item submitted, so no other item may come
    // between them and the selectable.
    const bool hovered = ImGui::IsItemHovered();
    // Keyboard focus only: a mouse click also makes the item the toolkit's focus.
    const bool focused = ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight;
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const float cy = (r.Min.y + r.Max.y) * 0.5f;
    const float rounding = text.pt(9);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (selected) list.AddRectFilled(r.Min, r.Max, to_u32(colors::nav_selected), rounding);
    if (hovered && !selected) list.AddRectFilled(r.Min, r.Max, to_u32(colors::nav_hovered), rounding);
    if (selected || hovered || focused) {
        // A line centred on the edge would spill half its width outside. Moved in by half a point,
        // the 1 point line stays within the item, and the radius shrinks by the same amount to
        // keep the corners parallel.
        const ImVec2 inset(text.pt(0.5f), text.pt(0.5f));
        stroke_rect(list, r.Min + inset, r.Max - inset, to_u32(focused ? colors::accent : colors::outline),
                    rounding - inset.x, text.pt(1));
    }
    if (selected) {
        list.AddRectFilled(ImVec2(r.Min.x, cy - text.pt(8)), ImVec2(r.Min.x + text.pt(2), cy + text.pt(8)),
                           to_u32(colors::accent), text.pt(1));
    }
    const Color icon_colour = selected ? colors::accent : colors::secondary_text;
    draw_icon(item.page, IconPen(list, ImVec2(r.Min.x + text.pt(20), cy), to_u32(icon_colour), text));
    const ImVec2 label_size = text.measure(item.label, nav_label_font);
    // Centred on the item's middle line: with cy at 100 and a label 18 pixels high, the text
    // starts at 91.
    text.draw(list, ImVec2(r.Min.x + text.pt(38), cy - label_size.y * 0.5f), item.label, nav_label_font,
              selected ? colors::primary_text : colors::secondary_text);
    // Tests for a count being present, not for its value, so a count of 0 is still shown. The
    // digits are measured first so that they end 11 points inside the right edge whatever their
    // number.
    if (count) {
        const std::string digits = std::to_string(*count);
        const ImVec2 size = text.measure(digits, count_font);
        text.draw(list, ImVec2(r.Max.x - text.pt(11) - size.x, cy - size.y * 0.5f), digits, count_font, icon_colour);
    }
    return clicked;
}

}  // namespace

// Takes points, not pixels: a window 1280 pixels wide at a scale of 1.5 is about 853 points and
// gets 166, while exactly 960 points gets 190.
float navigation_width(float content_width_points) { return content_width_points >= 960.0f ? 190.0f : 166.0f; }

// An empty result means the page has no number to show, unlike 0, which means that no app matches.
std::optional<std::size_t> nav_count(Page page, const std::vector<packages::AppState>& apps) {
    switch (page) {
        case Page::Home:
        case Page::AllApps: return apps.size();
        case Page::Installed:
            return static_cast<std::size_t>(
                std::count_if(apps.begin(), apps.end(), [](const packages::AppState& s) { return s.installed.has_value(); }));
        case Page::Updates: return static_cast<std::size_t>(std::count_if(apps.begin(), apps.end(), has_update));
        case Page::MyCloud:
        case Page::Assistant: return std::nullopt;
    }
    // Reached only by a value that is none of the cases above.
    return std::nullopt;
}

bool shows_search(Page page) {
    return page == Page::Home || page == Page::AllApps || page == Page::Installed || page == Page::Updates;
}

void draw_signed_in_window(const PageView& hub) {
    const HubText& text = hub.hub_text;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;
    const float header = text.pt(header_height);
    // The width is divided by the scale to compare in points, then scaled back: 1280 pixels at a
    // scale of 2 are 640 points, so the navigation takes 166 points, or 332 pixels.
    const float nav_points = navigation_width(size.x / text.scale());
    const float nav = text.pt(nav_points);
    {
        // Each panel lives in its own braces, so it ends before the next one begins.
        const Panel panel("header", origin, ImVec2(size.x, header), text.pt(22, 12), &colors::panel_background);
        header_panel(hub);
    }
    {
        // The 16 points of padding on each side are the 32 that nav_item takes off its width: 190
        // leaves 158. Change them together.
        const Panel panel("navigation", origin + ImVec2(0, header), ImVec2(nav, size.y - header), text.pt(16, 16),
                          &colors::panel_background);
        draw_navigation(hub.state.page, hub.state.apps, hub.state.release_channel, hub.state.font_status_text, nav_points, text);
    }
    {
        const Panel panel("savoli-main", origin + ImVec2(nav, header), ImVec2(size.x - nav, size.y - header),
                          text.pt(24, 24), &colors::page_background);
        draw_main_panel(hub);
    }
    // Drawn first because its result tells the font window whether to move up, from 20 to 160
    // points above the bottom edge.
    const bool app_download_shown = catalog::draw_app_download_window(hub);
    draw_font_download_window(hub, app_download_shown);
}

void header_panel(const PageView& hub) { draw_header_bar(hub); }

void draw_header_bar(const PageView& hub) {
    const HubText& text = hub.hub_text;
    const RowCentre row;
    // Without the logo among the images, its gap is skipped too and the brand starts the row.
    if (const auto logo = hub.images.find("savoli-hub"); logo != hub.images.end()) {
        const ImVec2 size = fit_points(logo->second.size(), 40, 40, text);
        row.centre(size.y);
        ImGui::Image(logo->second.texture_id(), size);
        ImGui::SameLine(0, text.pt(4));
    }
    // The sum has no gap between the lines because draw_brand sets the vertical item spacing to 0;
    // the two must agree for the brand to sit centred.
    const float brand_height = text.measure("savoli", brand_font).y + text.measure("CREATIVE STUDIO", brand_line_font).y;
    row.centre(brand_height);
    // The group makes both lines one item, so SameLine continues beside the pair and not beside
    // the second line.
    ImGui::BeginGroup();
    draw_brand(text);
    ImGui::EndGroup();
    ImGui::SameLine(0, text.pt(22));

    if (shows_search(hub.state.page)) {
        // Keeps back 178 points for the rest of the row, within limits. At a scale of 1, 800
        // pixels available give 622, cut to 450; 500 give 322; 300 give 122, raised to 180.
        const float width = std::clamp(ImGui::GetContentRegionAvail().x - text.pt(178), text.pt(180), text.pt(450));
        // The extra 16 points are the box's vertical margin of 8, above and below the field.
        row.centre(ImGui::GetFrameHeight() + text.pt(16));
        BoxLook look;
        look.margin = ImVec2(12, 8);
        look.fill = colors::search_background;
        look.rounding = 10;
        look.stroke = colors::outline;
        // width is in pixels, but the box takes its content width in points.
        look.content_width = width / text.scale();
        {
            const Box box(text, look);
            // The field's own frame is made transparent so that the box's fill shows through in
            // every state. Its side padding goes as well, since the box has its own margin.
            ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
            ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
            ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
            catalog::draw_header_search(hub.state.search_text, width, text);
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor(3);
        }
        ImGui::SameLine();
    }
    // The account button sits at the right edge.
    const float button_width = account_button_width(text);
    // The larger position wins, so the button never moves back over what precedes it. With the
    // cursor at 700 and a button 80 wide, a right edge at 1000 puts it at 920; one at 750 would
    // give 670, so it stays at 700.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - button_width));
    row.centre(ImGui::GetFrameHeight());
    draw_account_button(hub);
}

void draw_brand(const HubText& text) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    text.text("savoli", brand_font, colors::primary_text);
    text.text("CREATIVE STUDIO", brand_line_font, colors::secondary_text);
    ImGui::PopStyleVar();
}

void draw_navigation(Page& page, const std::vector<packages::AppState>& apps, packages::ReleaseChannel channel,
                     std::string_view font_status_text, float width, const HubText& text) {
    add_space(text, 13);
    section_caption(text, workspace_caption);
    add_space(text, 14);
    for (const NavItem& item : nav_items) {
        // The selected argument is worked out before the click is known, so a newly clicked item
        // is painted as selected from the next repaint.
        if (nav_item(item, page == item.page, item.counted ? nav_count(item.page, apps) : std::nullopt, width, text))
            page = item.page;
        add_space(text, 4);
    }
    draw_nav_footer(channel, font_status_text, text);
}

void draw_nav_footer(packages::ReleaseChannel channel, std::string_view font_status_text, const HubText& text) {
    // Bottom-up: the first line placed is the lowest.
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float left = ImGui::GetCursorScreenPos().x;
    // The content region is relative to the window while the draw list works in screen
    // coordinates, so the window's position is added.
    float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
    const auto line = [&](std::string_view words, text::FontKey key, Color colour) {
        const ImVec2 size = text.measure(words, key);
        text.draw(list, ImVec2(left, bottom - size.y), words, key, colour);
        bottom -= size.y + spacing;
    };
    // On the team channel these two take the lowest places, the label under its note, and push the
    // version and font lines up.
    if (channel == packages::ReleaseChannel::EmployeeTest) {
        line(team_build_label, fonts::strong, colors::accent);
        line(team_build_note, fonts::small, colors::secondary_text);
    }
    line(footer_version_line, count_font, colors::secondary_text);
    line(font_status_text, footer_status_font, colors::secondary_text);
    bottom -= text.pt(9);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    list.AddLine(ImVec2(left, bottom), ImVec2(right, bottom), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

void draw_main_panel(const PageView& hub) {
    const HubText& text = hub.hub_text;
    // The release-channel bar and the running app job's row come first, drawn
    // by the catalog; then the notice.
    catalog::draw_channel_selector(hub);
    catalog::draw_app_job_row(hub);
    if (hub.state.notice) {
        BoxLook look;
        look.margin = ImVec2(12, 12);
        look.fill = colors::raised_box;
        look.rounding = 10;
        {
            // The box ends with its braces, before add_space, so the 8 points fall below it and
            // not inside.
            const Box box(text, look);
            text.text(*hub.state.notice, fonts::body, colors::primary_text, Wrap::AtContentEdge);
        }
        add_space(text, 8);
    }
    // Called whatever the page, so it comes above each page's body.
    draw_pending_request_banner(hub);
    // Then the page body.
    if (catalog::is_gallery_page(hub.state.page)) catalog::draw_app_gallery(hub);
    if (hub.state.page == Page::MyCloud) cloud::draw_cloud_page(hub);
    if (hub.state.page == Page::Assistant) assistant::draw_assistant_page(hub);
}

}  // namespace shell
