/*
 * Draws the cloud page anew each frame from the panel's state, which outlives the frame while the
 * drawing code keeps nothing of its own. The panel is updated first, then the header is drawn, and
 * what the user did there is applied before the area below is chosen: loading line, error message
 * or loaded contents. Loaded entries are filtered by the search text and go through a clipped
 * table whose cells have fixed sizes. Sizes are written in points and turned into pixels by the
 * text helper, so pixel values from the toolkit must be divided by the scale before they join
 * them.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/cloud/cloud_page.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>

#include "app/app_logic.h"
#include "app/page_view.h"
#include "cloud/cloud_page_text.h"
#include "cloud/cloud_panel.h"
#include "cloud/drive_link.h"
#include "draw/layout.h"
#include "draw/text/shaped_widgets.h"
#include "draw/widgets.h"
#include "native_auth/text_checks.h"
#include "packages/app_table.h"

namespace cloud {

namespace {

using draw::Color;
using draw::HubText;

constexpr text::FontKey kTitleFont{text::Family::Display, 25};
constexpr text::FontKey kSubtitleFont{text::Family::Proportional, 14};
constexpr text::FontKey kCellFont{text::Family::Proportional, 13};
constexpr text::FontKey kCellStrongFont{text::Family::Display, 13};
constexpr text::FontKey kLocationFont{text::Family::Proportional, 12};
constexpr float kListPadding = 8;  // the toolkit's own window padding
constexpr Color kHeaderFill{14, 20, 32};
constexpr Color kHeaderStroke{43, 54, 74};
constexpr Color kTableHeaderFill{19, 26, 41};
constexpr Color kRowFill{14, 20, 32};
constexpr Color kBright{242, 247, 255};
constexpr Color kMuted{164, 173, 202};
// Both the clipper's step and the space each row claims come from this height, so the two stay
// equal when it changes.
constexpr float kRowHeight = 46;
constexpr float kHeaderRowHeight = 32;
constexpr std::string_view kEllipsis = "…";

using PageContext = CloudPageView;

// `value` cut at a character boundary with an ellipsis so that it fits `width` pixels.
std::string fit_text(const HubText& text, std::string_view value, text::FontKey key, float width) {
    // Text that fits is returned whole, so the ellipsis appears only when something was cut.
    if (text.measure(value, key).x <= width) return std::string(value);
    std::size_t low = 0;
    std::size_t high = value.size();
    while (low < high) {  // the longest prefix that fits with the ellipsis
        // Rounding up keeps mid above low until the step back to a character start. For a single
        // three-byte letter low is 0 and high 3, so mid is 2 and steps back to 0.
        std::size_t mid = (low + high + 1) / 2;
        while (mid > 0 && mid < value.size() && (static_cast<unsigned char>(value[mid]) & 0xC0) == 0x80) --mid;
        // Without this exit a mid that has stepped back to low would be measured again without
        // end.
        if (mid <= low) break;
        const std::string candidate = std::string(value.substr(0, mid)) + std::string(kEllipsis);
        if (text.measure(candidate, key).x <= width) low = mid; else high = mid - 1;
    }
    // When no prefix was found to fit, low is still 0 and the ellipsis stands alone, whatever the
    // width.
    return std::string(value.substr(0, low)) + std::string(kEllipsis);
}

// Asks about the item submitted last, so it has to follow directly after the Dummy that covers the
// cell. The fallback passes the length along with the pointer, since a string_view need not end in
// a null, and keeps the value out of the format string so that a percent sign in a file name is
// shown as it is.
void hover_tooltip(const HubText& text, std::string_view whole) {
    if (!ImGui::IsItemHovered()) return;
    if (text.layer() != nullptr) text::tooltip(*text.layer(), whole);
    else ImGui::SetTooltip("%.*s", static_cast<int>(whole.size()), whole.data());
}

// One line in a box `width` wide and `height` high, vertically centred.
void cloud_text_cell(const HubText& text, float width, float height, bool header_style, std::string_view value) {
    const text::FontKey key = header_style ? kCellStrongFont : kCellFont;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string shown = fit_text(text, value, key, text.pt(width));
    const float line = text.measure(shown, key).y;
    text.draw(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (text.pt(height) - line) * 0.5f), shown, key,
              header_style ? kBright : kMuted);
    // Painting on the draw list does not move the layout cursor. This Dummy claims the whole box,
    // so columns line up however short the text is, and it is also the item the tooltip tests for
    // hovering.
    ImGui::Dummy(text.pt(width, height));
    // The tooltip gets the uncut value, which is how a shortened cell can still be read in full.
    hover_tooltip(text, value);
}

void next_cell() { ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x); }

// Keeps the next item on this row when `width` pixels still fit.
void same_line_if_fits(float width) {
    // The remaining width can only be measured after moving back to the end of the row; NewLine
    // then undoes the move when the item would not fit.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

void draw_cloud_app_list(const HubText& text, std::size_t& app_index) {
    const auto& apps = packages::suite_apps();
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // The toolkit hides everything from ## on but uses it for the widget's identity, so apps
        // with equal names would still be separate entries.
        const std::string label = std::string(apps[i].display_name) + "##cloud-app-" + std::to_string(i);
        const bool chosen = i == app_index;
        const bool clicked = text.layer() != nullptr ? text::selectable(*text.layer(), label, chosen)
                                                     : ImGui::Selectable(label.c_str(), chosen);
        // Writes straight into the panel's index. The page notices the change by comparing with
        // the index it saved before the header was drawn.
        if (clicked && !chosen) app_index = i;
    }
}

// Returns whether Refresh was pressed and leaves acting on it to the caller, while Cancel acts on
// the panel at once. The index must be valid for suite_apps(). The app is looked up before the
// list is drawn, so a new choice reaches the icon and the preview on the next frame.
bool draw_cloud_toolbar(const PageContext& page, CloudPanel& panel) {
    const HubText& text = page.text;
    const packages::AppDescriptor& app = packages::suite_apps()[panel.app_index];
    // An app without a loaded icon simply has its selector at the start of the row.
    if (const auto icon = page.icons.find(std::string(app.id)); icon != page.icons.end()) {
        ImGui::Image(icon->second.texture_id(), draw::fit_points(icon->second.size(), 30, 30, text));
        ImGui::SameLine();
    }
    const std::string preview(app.display_name);
    ImGui::SetNextItemWidth(text.pt(220));
    // The list is a window of its own and would take the page panel's wide
    // margin, an empty row above the first app: it gets the toolkit's padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, text.pt(kListPadding, kListPadding));
    const bool list_open = ImGui::BeginCombo("##savoli-cloud-app", preview.c_str());
    // Popped whether or not the list opened, to balance the push, and before the entries so that
    // the padding reaches only the list's own window.
    ImGui::PopStyleVar();
    if (list_open) {
        draw_cloud_app_list(text, panel.app_index);
        ImGui::EndCombo();
    }
    same_line_if_fits(text.pt(90));
    const bool refresh = draw::styled_button(kCloudRefresh, false).place(text, !panel.awaiting_reply);
    if (panel.awaiting_reply) {
        same_line_if_fits(text.pt(90));
        if (draw::styled_button(kCloudCancel, false).place(text)) cancel_cloud_request(panel);
    }
    return refresh;
}

void draw_search_box(const HubText& text, CloudPanel& panel) {
    ImGui::SetNextItemWidth(-1);
    // Taken before the field is submitted, because the cursor is below it afterwards and the hint
    // has to be painted over the field.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InputText("##savoli-cloud-search", &panel.search_text);
    // The hint goes as soon as the field becomes active, even while it is still empty, so it never
    // lies under the caret.
    if (panel.search_text.empty() && !ImGui::IsItemActive()) {
        const ImVec2 padding = ImGui::GetStyle().FramePadding;
        text.draw(*ImGui::GetWindowDrawList(), at + padding, kCloudSearchHint, draw::fonts::body, kMuted);
    }
}

bool draw_cloud_header(const PageContext& page, CloudPanel& panel) {
    const HubText& text = page.text;
    text.text(kCloudTitle, kTitleFont, kBright);
    text.text(kCloudSubtitle, kSubtitleFont, kMuted);
    draw::add_space(text, 8);
    const bool refresh = draw_cloud_toolbar(page, panel);
    draw_search_box(text, panel);
    return refresh;
}

// The angle comes from the toolkit's clock, so no animation state is needed. At 6 radians a second
// a turn takes about 1.05 seconds, and the arc of 4.5 radians leaves a gap of about 1.8. The
// claimed box is 14 by 18 points, with 2 points above and below the circle.
void draw_spinner(const HubText& text) {
    const float radius = text.pt(7);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre = at + ImVec2(radius, radius + text.pt(2));
    const auto start = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PathArcTo(centre, radius, start, start + 4.5f, 16);
    list.PathStroke(draw::to_u32(draw::colors::accent), 0, text.pt(2));
    ImGui::Dummy(ImVec2(radius * 2, radius * 2 + text.pt(4)));
}

void draw_cloud_loading(const HubText& text, std::uint64_t n) {
    draw_spinner(text);
    ImGui::SameLine();
    text.text(cloud_loading_text(n), draw::fonts::body, kBright);
}

void open_folder_in_drive(const PageContext& page, const std::vector<const CloudEntry*>& matches,
                          const CloudContents& contents) {
    // Counts the entries that match the search, so the number follows what is typed.
    page.text.text(cloud_count_text(matches.size()), draw::fonts::strong, kBright);
    // Contents without a link to their folder show the count alone.
    if (!contents.web_link) return;
    same_line_if_fits(page.text.pt(160));
    if (draw::styled_button(kCloudFolderButton, false).place(page.text))
        open_drive_link(open_drive_url, *contents.web_link, contents.lease);
}

void draw_cloud_header_row(const HubText& text, const CloudColumnWidths& w) {
    const float widths[] = {w.name, w.kind, w.size, w.modified, w.open};
    // Cells of 24 points in a row of 32 start 4 points down.
    const float top = ImGui::GetCursorScreenPos().y + text.pt((kHeaderRowHeight - 24) * 0.5f);
    // Widths and titles are paired by position, so a new column needs its entry at the same place
    // in both and a larger count here.
    for (std::size_t i = 0; i < 5; ++i) {
        if (i > 0) next_cell();
        // Only the height is set; the horizontal position is the one next_cell has just reached.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
        cloud_text_cell(text, widths[i], 24, true, kCloudColumnTitles[i]);
    }
}

void draw_cloud_table_header(const HubText& text, const CloudColumnWidths& w) {
    draw::BoxLook look;
    look.margin = ImVec2(12, 0);
    look.fill = kTableHeaderFill;
    look.rounding = 6;
    look.content_width = w.table;
    const draw::Box box(text, look);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    draw_cloud_header_row(text, w);
    // The cells are only 24 points high, so the cursor returns to the top and one Dummy claims the
    // full 32-point row.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(text.pt(w.table, kHeaderRowHeight));
}

void draw_cloud_name_cell(const HubText& text, float width, const CloudEntry& entry) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const std::string name = fit_text(text, entry.item.name, draw::fonts::strong, text.pt(width));
    const std::string location = fit_text(text, entry.location, kLocationFont, text.pt(width));
    const float name_height = text.measure(name, draw::fonts::strong).y;
    const float location_height = text.measure(location, kLocationFont).y;
    // The two lines and the 2-point gap are centred as a block: at scale 1, heights of 17 and 15
    // leave 6 of the 40 pixels, so the name starts 3 down. The max stops larger text from starting
    // above the cell.
    const float top = at.y + std::max(0.0f, (text.pt(40) - name_height - text.pt(2) - location_height) * 0.5f);
    text.draw(list, ImVec2(at.x, top), name, draw::fonts::strong, kBright);
    text.draw(list, ImVec2(at.x, top + name_height + text.pt(2)), location, kLocationFont, kMuted);
    ImGui::Dummy(text.pt(width, 40));
    if (ImGui::IsItemHovered()) {
        // One Dummy covers both lines, so the pointer's height decides whose full text is shown.
        // The border is the middle of the gap.
        const bool on_name = ImGui::GetMousePos().y < top + name_height + text.pt(1);
        hover_tooltip(text, on_name ? std::string_view(entry.item.name) : std::string_view(entry.location));
    }
}

// The button appears only when the entry has a link and validate_drive_link accepts it, and it is
// the accepted form that is opened. This is checked each time the row is drawn.
void open_item_in_drive(const HubText& text, float width, const CloudEntry& entry,
                        const native_auth::SessionLease& lease, std::size_t row) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::optional<std::string> accepted = entry.item.link ? validate_drive_link(*entry.item.link) : std::nullopt;
    if (accepted) {
        // All rows share one caption, so the row number gives each button an identity of its own.
        const std::string label = std::string(kCloudRowButton) + "##cloud-open-" + std::to_string(row);
        const ImVec2 size = text.pt(width, 26);
        const bool clicked = text.layer() != nullptr ? text::button(*text.layer(), label, size)
                                                     : ImGui::Button(label.c_str(), size);
        if (clicked) open_drive_link(open_drive_url, *accepted, lease);
    }
    // The same box is claimed with or without a button, so a row lacking a link keeps its layout.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(text.pt(width, 26));
}

void draw_cloud_row(const HubText& text, const CloudEntry& entry, const CloudColumnWidths& w,
                    const native_auth::SessionLease& lease, std::size_t row) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Every cell is placed from the row's saved top, not from the cell before it, whose own offset
    // would otherwise carry over. In the 46-point row, heights of 40, 24 and 26 start 3, 11 and 10
    // points down.
    const auto centred = [&](float height) {
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top.y + text.pt((kRowHeight - height) * 0.5f)));
    };
    centred(40);
    draw_cloud_name_cell(text, w.name, entry);
    next_cell();
    centred(24);
    cloud_text_cell(text, w.kind, 24, false, cloud_kind_text(entry.item));
    next_cell();
    centred(24);
    cloud_text_cell(text, w.size, 24, false, cloud_size_text(entry.item));
    next_cell();
    centred(24);
    cloud_text_cell(text, w.modified, 24, false, cloud_date_text(entry.item));
    next_cell();
    centred(26);
    open_item_in_drive(text, w.open, entry, lease, row);
}

void draw_cloud_rows(const HubText& text, const std::vector<const CloudEntry*>& matches,
                     const CloudColumnWidths& w, const native_auth::SessionLease& lease) {
    ImGuiListClipper clipper;
    // The clipper is told the full distance from one row to the next, item spacing included. If a
    // row advanced by anything else, the scroll range and the visible rows would drift apart in
    // long lists.
    clipper.Begin(static_cast<int>(matches.size()), text.pt(kRowHeight) + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto row = static_cast<std::size_t>(i);
            const ImVec2 top = ImGui::GetCursorScreenPos();
            // The extra 24 points are 12 on each side, matching the margin of the header box so
            // that titles and cells line up.
            const ImVec2 size = text.pt(w.table + 24, kRowHeight);
            if (row % 2 == 0)
                ImGui::GetWindowDrawList()->AddRectFilled(top, top + size, draw::to_u32(kRowFill), text.pt(6));
            ImGui::SetCursorScreenPos(top + ImVec2(text.pt(12), 0));
            draw_cloud_row(text, *matches[row], w, lease, row);
            // Whatever the cells did to the cursor is discarded here, and one item of the exact
            // row size moves it on by the step the clipper expects.
            ImGui::SetCursorScreenPos(top);
            ImGui::Dummy(size);
        }
    }
}

void draw_cloud_table(const HubText& text, const std::vector<const CloudEntry*>& matches,
                      const native_auth::SessionLease& lease) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The toolkit reports pixels but the widths are later passed to text.pt, so they are worked
    // out in points. At scale 1.5, 1200 pixels are 800 points; without the division the scale
    // would be applied twice.
    const CloudColumnWidths w = cloud_column_widths(ImGui::GetContentRegionAvail().x / text.scale(),
                                                    style.ScrollbarSize / text.scale(),
                                                    style.ItemSpacing.x / text.scale());
    draw_cloud_table_header(text, w);
    // The rows scroll in a child window that fills the remaining space, so the header above stays
    // put. EndChild is due even when BeginChild returns false.
    if (ImGui::BeginChild("savoli-cloud-files", ImVec2(0, 0), false)) draw_cloud_rows(text, matches, w, lease);
    ImGui::EndChild();
}

void draw_loaded(const PageContext& page, const CloudPanel& panel, const CloudContents& contents) {
    const HubText& text = page.text;
    const auto matches = filter_cloud_entries(contents.entries, panel.search_text);
    open_folder_in_drive(page, matches, contents);
    if (contents.partial) text.text(kCloudPartialNote, draw::fonts::body, kMuted, draw::Wrap::AtContentEdge);
    if (!matches.empty()) return draw_cloud_table(text, matches, contents.lease);
    draw::add_space(text, 10);
    // The reasons are tried from the most basic: no app folder, then an empty folder when the
    // search is blank, and otherwise a search that matched nothing. A search of spaces alone
    // counts as blank.
    std::string_view message = kCloudNoMatch;
    if (!contents.app_folder_found) message = kCloudNoAppFolder;
    else if (native_auth::trim_white_space(panel.search_text).empty()) message = kCloudEmptyFolder;
    text.text(message, draw::fonts::body, kBright, draw::Wrap::AtContentEdge);
}

}  // namespace

void draw_cloud_page(const app::PageView& hub) {
    // The callback holds its own copy of the repaint signal, so it does not depend on `hub` once
    // it has been handed on.
    draw_cloud_page(hub.state.cloud, app::signed_in_account(hub.state),
                    CloudPageView{hub.hub_text, hub.images, [signal = hub.repaint] { signal.request(); }});
}

void draw_cloud_page(CloudPanel& panel, const native_auth::Account* signed_in, const CloudPageView& page) {
    // Runs before any drawing, and a false result leaves the page blank for this frame.
    if (!update_cloud_panel(panel, signed_in, page.repaint)) return;
    const std::size_t app_index_before = panel.app_index;
    bool refresh = false;
    {
        draw::BoxLook look;
        look.margin = ImVec2(16, 16);
        look.fill = kHeaderFill;
        look.stroke = kHeaderStroke;
        look.rounding = 12;
        const draw::Box box(page.text, look);
        refresh = draw_cloud_header(page, panel);
    }
    // Applied after the header's box has gone out of scope and before the state is read below, so
    // the rest of this frame shows the panel as these actions left it.
    apply_cloud_header_actions(panel, app_index_before, refresh, page.repaint);
    draw::add_space(page.text, 10);
    // A pending reply takes precedence over a failure or contents the panel may still hold. If
    // none of the three applies, the area under the header stays empty.
    if (panel.awaiting_reply) return draw_cloud_loading(page.text, cloud_progress(panel));
    if (const auto* failed = std::get_if<page_state::Failed>(&panel.state)) {
        page.text.text(cloud_error_message(failed->kind), draw::fonts::body, kBright, draw::Wrap::AtContentEdge);
    } else if (const auto* loaded = std::get_if<page_state::Loaded>(&panel.state)) {
        draw_loaded(page, panel, loaded->contents);
    }
}

}  // namespace cloud
