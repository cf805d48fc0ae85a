/*
 * Draws the page from the hub's state on each call and keeps nothing of its own between calls.
 * signin_geometry chooses one or two cards from the size in points, beside_scrollbar refits the
 * column to the scrolling area, and draw_signin_page scales the result back to pixels. The middle
 * of the sign-in card follows the alternative held in hub.state.access, and its buttons act by
 * passing hub.state to app functions. The define must come before the first imgui include, since
 * it turns on the ImVec2 arithmetic used below.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/auth/signin_page.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "app/app_logic.h"
#include "app/page_view.h"
#include "draw/layout.h"
#include "draw/text/shaped_widgets.h"
#include "draw/widgets.h"
#include "packages/app_table.h"
#include "pages/project_open/pending_request_banner.h"

namespace auth {

namespace {

using draw::Box;
using draw::BoxLook;
using draw::Color;
using draw::HubText;
using draw::add_space;
namespace colors = draw::colors;

constexpr text::FontKey body = draw::fonts::body;
constexpr text::FontKey small = draw::fonts::small;
constexpr text::FontKey strong = draw::fonts::strong;
constexpr text::FontKey display_14 = draw::fonts::button;
constexpr text::FontKey display_22{text::Family::Display, 22};
constexpr text::FontKey display_25{text::Family::Display, 25};
constexpr text::FontKey display_28{text::Family::Display, 28};
constexpr text::FontKey body_16{text::Family::Proportional, 16};
constexpr text::FontKey body_17{text::Family::Proportional, 17};

constexpr float card_gap = 28;
// The outer width in points, margins included: the content gets 460 - 2 * 30 = 400.
constexpr float signin_card_width = 460;
constexpr float card_margin = 30;
// Limits both the tiles drawn and the icons named by signin_page_images. The column count is
// written out as 3 in draw_gallery_tiles, so a new limit changes only the rows.
constexpr std::size_t gallery_tiles = 9;
constexpr float tile_height = 87;
constexpr float tile_gap_x = 12;
constexpr float tile_gap_y = 17;

// signin_page_window_test.cpp finds the gallery card by this exact colour, so the two change
// together.
const Color gallery_fill{10, 12, 30};
const Color error_fill{49, 32, 36};
const Color error_text{255, 207, 188};
const Color line_green{6, 157, 79};
const Color white{255, 255, 255};

// Rounds to the nearest 1/32: 42.35 becomes 1355 / 32 = 42.34375.
float to_32ths(float value) { return std::round(value * 32.0f) / 32.0f; }

// content_width is in points and leaves out the margins, so the card comes out 60 points wider
// than the value passed.
BoxLook card_look(Color fill, float rounding, float content_width) {
    BoxLook look;
    look.margin = ImVec2(card_margin, card_margin);
    look.fill = fill;
    look.rounding = rounding;
    look.stroke = colors::outline;
    look.shadow = true;
    look.content_width = content_width;
    return look;
}

BoxLook inner_look(float margin, Color fill, float rounding) {
    BoxLook look;
    look.margin = ImVec2(margin, margin);
    look.fill = fill;
    look.rounding = rounding;
    return look;
}

// Submits no item when the image is not loaded, so a caller that goes on with SameLine checks
// has_logo first.
void draw_logo(const app::PageView& hub, float box) {
    const auto logo = hub.images.find("savoli-hub");
    if (logo == hub.images.end()) return;
    ImGui::Image(logo->second.texture_id(), draw::fit_points(logo->second.size(), box, box, hub.hub_text));
}

bool has_logo(const app::PageView& hub) { return hub.images.contains("savoli-hub"); }

// Items of one row, each given its height, centred on the row's middle.
void centre_in_row(float row_top, float row_height, float item_height) {
    // A 30-pixel item in a 50-pixel row starts 10 pixels down; one taller than the row starts at
    // its top, not above it.
    ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_height - item_height) * 0.5f));
}

// The logo fitted to `logo_box` points (when loaded) beside a title block
// of `title_height` pixels, both centred on the row.
template <class Title>
void brand_row(const app::PageView& hub, float logo_box, float title_height, const Title& title) {
    const HubText& text = hub.hub_text;
    const float row_top = ImGui::GetCursorPosY();
    // The title's height comes from the caller because the logo is placed before the title is
    // drawn.
    const float row_height = std::max(has_logo(hub) ? text.pt(logo_box) : 0.0f, title_height);
    if (has_logo(hub)) {
        centre_in_row(row_top, row_height, text.pt(logo_box));
        draw_logo(hub, logo_box);
        ImGui::SameLine();
    }
    // SameLine has set the cursor right of the logo; only its height changes here.
    centre_in_row(row_top, row_height, title_height);
    ImGui::BeginGroup();
    title();
    ImGui::EndGroup();
    // The group leaves the cursor under the title, which may be shorter than the logo; taking the
    // larger value keeps the next item clear of both.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_top + row_height + ImGui::GetStyle().ItemSpacing.y));
}

// Paints straight into the window's draw list, so ImGui's layout learns of the tiles only through
// the Dummy at the end. content_width is in pixels here, not points.
void draw_gallery_tiles(const app::PageView& hub, float content_width) {
    const HubText& text = hub.hub_text;
    ImGui::PushID("login-app-gallery");
    // Three columns have two gaps between them: 512 pixels at scale 1 give (512 - 24) / 3, about
    // 162.7 each.
    const float tile_width = (content_width - text.pt(2 * tile_gap_x)) / 3.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const auto& rows = packages::suite_apps();
    for (std::size_t i = 0; i < gallery_tiles && i < rows.size(); ++i) {
        // Tiles fill row by row: i = 5 lands in column 2 of row 1, which starts 87 + 17 = 104
        // points down.
        const float col = static_cast<float>(i % 3);
        const float row = static_cast<float>(i / 3);
        const ImVec2 tile = start + ImVec2(col * (tile_width + text.pt(tile_gap_x)), row * text.pt(tile_height + tile_gap_y));
        const std::string_view name = gallery_name(rows[i].display_name);
        const auto icon = hub.images.find(std::string(rows[i].id));
        // A missing icon counts as zero size, so the name alone is centred in the tile.
        const ImVec2 icon_size = icon != hub.images.end() ? draw::fit_points(icon->second.size(), 59, 59, text) : ImVec2();
        const ImVec2 name_size = name.empty() ? ImVec2() : text.measure(name, display_14);
        const float gap = icon_size.y > 0 && name_size.y > 0 ? ImGui::GetStyle().ItemSpacing.y : 0.0f;
        // Centres icon, gap and name as one block: heights of 59, 4 and 14 in an 87-high tile
        // start (87 - 77) / 2 = 5 down. A block that is too tall starts at the tile's top.
        float y = tile.y + std::max(0.0f, (text.pt(tile_height) - icon_size.y - gap - name_size.y) * 0.5f);
        if (icon != hub.images.end()) {
            const ImVec2 at(tile.x + (tile_width - icon_size.x) * 0.5f, y);
            list.AddImage(icon->second.texture_id(), at, at + icon_size);
            y += icon_size.y + gap;
        }
        if (!name.empty()) text.draw(list, ImVec2(tile.x + (tile_width - name_size.x) * 0.5f, y), name, display_14, colors::primary_text);
    }
    // Adding 2 before the integer division rounds up: 9 apps give 3 rows, 4 give 2 and none gives
    // 0.
    const auto rows_shown = static_cast<float>((std::min(gallery_tiles, rows.size()) + 2) / 3);
    // Reserves the painted area, 3 * 87 + 2 * 17 = 295 points for nine tiles; without it the
    // following text would land on them. The max keeps an empty table from a negative height.
    ImGui::Dummy(ImVec2(content_width, text.pt(rows_shown * tile_height + std::max(0.0f, rows_shown - 1) * tile_gap_y)));
    ImGui::PopID();
}

void draw_login_gallery(const app::PageView& hub, float content_width_points) {
    const HubText& text = hub.hub_text;
    BoxLook look = card_look(gallery_fill, 24, content_width_points);
    look.min_content_height = 470;
    const Box card(text, look);

    // Must match the two lines the title draws below, because brand_row centres by this height
    // before drawing them.
    const float column_height = text.measure("SAVOLI CREATIVE STUDIO", draw::fonts::caption).y +
                                ImGui::GetStyle().ItemSpacing.y +
                                text.measure("เครื่องมือสำหรับทุกงานสร้างสรรค์", display_22).y;
    brand_row(hub, 58, column_height, [&] {
        draw::section_caption(text, "SAVOLI CREATIVE STUDIO");
        text.text("เครื่องมือสำหรับทุกงานสร้างสรรค์", display_22, colors::primary_text);
    });

    add_space(text, 14);
    text.text("เข้าสู่ระบบเพื่อจัดการแอป ดูรุ่นที่ติดตั้ง และเริ่มงานต่อ", body_16, colors::secondary_text,
              draw::Wrap::AtContentEdge);
    add_space(text, 22);
    draw_gallery_tiles(hub, card.content_width());
    add_space(text, 20);
    text.text(std::to_string(hub.state.apps.size()) + " โปรแกรมสร้างสรรค์", body, colors::secondary_text);
}

void draw_spinner(const HubText& text) {
    const float size = ImGui::GetFontSize();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre = at + ImVec2(size * 0.5f, size * 0.5f);
    // Six radians a second make a full turn in about 1.05 s. The angle comes from the clock, so
    // nothing is stored between frames.
    const auto start = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PathArcTo(centre, size * 0.4f, start, start + IM_PI * 1.5f, 24);
    list.PathStroke(draw::to_u32(colors::accent), 0, text.pt(2));
}

// ImGui shows the part before ## and takes its id from the string. This view spans a whole
// literal, so its data() is null-terminated as ImGui::Button needs; the label cut from it is not.
constexpr std::string_view signin_button_id = "เข้าสู่ระบบด้วย LINE##savoli-signin";
constexpr std::string_view signin_button_label = signin_button_id.substr(0, signin_button_id.find("##"));

// "เข้าสู่ระบบด้วย LINE": white on the sign-in green, the full width, 48 high.
void draw_signin_button(const app::PageView& hub) {
    const HubText& text = hub.hub_text;
    // Read once, so that BeginDisabled and EndDisabled stay paired.
    const bool enabled = app::can_start_sign_in(hub.state);
    const Color darker{5, 135, 68};
    ImGui::PushStyleColor(ImGuiCol_Button, draw::to_u32(line_green));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, draw::to_u32(line_green));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, draw::to_u32(darker));
    ImGui::PushStyleColor(ImGuiCol_Text, draw::to_u32(white));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, text.pt(10));
    if (!enabled) ImGui::BeginDisabled();
    // ImGui takes a width of -FLT_MIN as reaching to the right edge of the content.
    const ImVec2 size(-FLT_MIN, text.pt(48));
    const bool clicked = text.layer() != nullptr ? text::button(*text.layer(), signin_button_id, size)
                                                 : ImGui::Button(signin_button_id.data(), size);
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    if (clicked && enabled) app::start_sign_in(hub.state);
}

void draw_verification_code(const HubText& text, const std::string& user_code) {
    const Box box(text, inner_look(16, colors::raised_box, 12));
    draw::section_caption(text, "รหัสยืนยันการเชื่อมต่อ");
    {
        // The inner block restores the previous font before the note below is drawn.
        const draw::FontScope font(text.monospace());
        ImGui::PushStyleColor(ImGuiCol_Text, draw::to_u32(colors::accent));
        ImGui::TextUnformatted(user_code.c_str());
        ImGui::PopStyleColor();
    }
    text.text("ตรวจสอบว่ารหัสในเบราว์เซอร์ตรงกันก่อนยืนยัน", small, colors::secondary_text, draw::Wrap::AtContentEdge);
}

void draw_waiting(const app::PageView& hub, const auth_event::Waiting& waiting) {
    const HubText& text = hub.hub_text;
    text.text("ดำเนินการต่อในเบราว์เซอร์ที่เปิดขึ้น", body, colors::primary_text, draw::Wrap::AtContentEdge);
    add_space(text, 12);
    draw_verification_code(text, waiting.user_code);
    add_space(text, 14);
    if (draw::styled_button("เปิดหน้าเข้าสู่ระบบอีกครั้ง", true).sized(ImVec2(-FLT_MIN, 42)).place(text)) {
        app::reopen_signin_link(hub.state);
    }
    if (draw::styled_button("ยกเลิก", false).place(text)) app::cancel_sign_in(hub.state);
}

// Any state other than checking, waiting or error, signed out among them, gets the plain sign-in
// button.
void draw_state_area(const app::PageView& hub) {
    const HubText& text = hub.hub_text;
    if (std::holds_alternative<auth_event::Checking>(hub.state.access)) {
        const Box box(text, inner_look(14, colors::page_background, 10));
        draw_spinner(text);
        ImGui::SameLine();
        text.text("กำลังตรวจสอบบัญชี…", body, colors::primary_text);
        // The check ends in moments, most often with the sign-in button: its
        // label's glyphs come with the page's first, so that its frame draws whole.
        (void)text.measure(signin_button_label, draw::fonts::button);
    } else if (const auto* waiting = std::get_if<auth_event::Waiting>(&hub.state.access)) {
        // The buttons hand hub.state to functions that may replace the access state, which would
        // leave a reference into it dangling.
        const auth_event::Waiting copy = *waiting;
        draw_waiting(hub, copy);
    } else if (const auto* error = std::get_if<auth_event::Error>(&hub.state.access)) {
        {
            // The block closes the box first, so the button spans the card's content and not the
            // error box's.
            const Box box(text, inner_look(12, error_fill, 10));
            text.text(error->text, body, error_text, draw::Wrap::AtContentEdge);
        }
        add_space(text, 14);
        draw_signin_button(hub);
    } else {
        draw_signin_button(hub);
    }
}

void draw_signin_panel(const app::PageView& hub, bool wide, float content_width_points) {
    const HubText& text = hub.hub_text;
    const Box card(text, card_look(colors::panel_background, 22, content_width_points));
    // On a wide page the gallery card carries the logo and brand instead.
    if (!wide) {
        brand_row(hub, 40, text.measure("Savoli", display_28).y,
                  [&] { text.text("Savoli", display_28, colors::primary_text); });
        add_space(text, 12);
    }
    draw::section_caption(text, "SAVOLI DESKTOP");
    add_space(text, 14);
    text.text("ยินดีต้อนรับ", display_25, colors::primary_text);
    text.text("พร้อมสำหรับงานชิ้นต่อไปของคุณ", body_17, colors::secondary_text, draw::Wrap::AtContentEdge);
    add_space(text, 24);
    text.text("เข้าสู่ระบบด้วยบัญชี LINE ที่ผูกกับข้อมูลพนักงานของบริษัท", body, colors::primary_text,
              draw::Wrap::AtContentEdge);
    add_space(text, 20);
    draw_state_area(hub);
    // Read after the state area, so a notice set by a click there shows in the same frame.
    if (hub.state.notice) {
        add_space(text, 12);
        text.text(*hub.state.notice, body, colors::secondary_text, draw::Wrap::AtContentEdge);
    }
    add_space(text, 24);
    draw::separator_line();
    add_space(text, 12);
    text.text("เฉพาะพนักงานที่มีสิทธิ์ใช้งาน", strong, colors::primary_text);
    text.text("ระบบตรวจสอบสิทธิ์กับ HR โดยอัตโนมัติ\nข้อมูลและงานเดิมของคุณยังอยู่ในเครื่อง", body,
              colors::secondary_text, draw::Wrap::AtContentEdge);
}

}  // namespace

SigninGeometry signin_geometry(float width, float height) {
    SigninGeometry geometry;
    geometry.wide = width >= 1000.0f;
    geometry.column = geometry.wide ? std::min(width, 1060.0f) : std::min(width, 520.0f);
    // A height of 700 gives 120 * 0.35 = 42. Below about 603 the space stays at 8, and above about
    // 763 at 64.
    geometry.top = to_32ths(std::clamp((height - 580.0f) * 0.35f, 8.0f, 64.0f));
    geometry.side = to_32ths(std::max((width - geometry.column) * 0.5f, 0.0f));
    return geometry;
}

// Keeps wide and top as they were, so a scrollbar's appearance cannot switch the arrangement: a
// 1000-point page with 986 left inside stays wide, its column 986.
SigninGeometry beside_scrollbar(SigninGeometry geometry, float inner_width) {
    geometry.column = std::min(geometry.column, inner_width);
    geometry.side = to_32ths(std::max((inner_width - geometry.column) * 0.5f, 0.0f));
    return geometry;
}

std::vector<std::string_view> signin_page_images() {
    std::vector<std::string_view> names{"savoli-hub"};
    const auto& rows = packages::suite_apps();
    for (std::size_t i = 0; i < gallery_tiles && i < rows.size(); ++i) names.push_back(rows[i].id);
    return names;
}

// The match is case-sensitive and includes the space. "Savoli " alone gives an empty name, for
// which the tile draws no text. The result is a view into the argument's characters, which must
// outlive it.
std::string_view gallery_name(std::string_view display_name) {
    constexpr std::string_view prefix = "Savoli ";
    if (display_name.starts_with(prefix)) return display_name.substr(prefix.size());
    return display_name;
}

void draw_signin_page(const app::PageView& hub) {
    const HubText& text = hub.hub_text;
    // The pending-request banner goes first; the page takes the space left below it.
    project_open::draw_pending_request_banner(hub);
    const ImVec2 available = ImGui::GetContentRegionAvail();
    ImGui::BeginChild("savoli-signin-scroll", available, false);
    // Dividing by the scale turns pixels into points. The second width is read inside the child,
    // where a vertical scrollbar has already taken its share; available was read outside it.
    const SigninGeometry geometry =
        beside_scrollbar(signin_geometry(available.x / text.scale(), available.y / text.scale()),
                         ImGui::GetContentRegionAvail().x / text.scale());
    ImGui::SetCursorPos(text.pt(geometry.side, geometry.top));
    // The group makes the column's left edge the start of each line, so the footer begins under
    // the cards and not at the area's edge.
    ImGui::BeginGroup();
    if (geometry.wide) {
        // The gallery gets what the other card, the gap and its own margins leave: 1060 - 460 - 28
        // - 60 = 512 points.
        draw_login_gallery(hub, geometry.column - signin_card_width - card_gap - 2 * card_margin);
        ImGui::SameLine(0, text.pt(card_gap));
        draw_signin_panel(hub, true, signin_card_width - 2 * card_margin);
    } else {
        draw_signin_panel(hub, false, geometry.column - 2 * card_margin);
    }
    add_space(text, 20);
    text.text(signin_footer, body, colors::secondary_text);
    ImGui::EndGroup();
    ImGui::Dummy(text.pt(0, 20));
    // ImGui requires EndChild whatever BeginChild returned.
    ImGui::EndChild();
}

}  // namespace auth
