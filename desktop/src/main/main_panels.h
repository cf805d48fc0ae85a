// The signed-in window: the header along the top, the navigation along the
// left with its six pages, counts and footer, and the central area with the
// notice and the current page. Nothing is kept between repaints.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "main/page.h"
#include "packages/app_state.h"
#include "packages/release.h"

namespace shell {

class DesktopApp;
class HubText;

inline constexpr std::string_view workspace_caption = "พื้นที่ทำงาน";
inline constexpr std::string_view version_line = "Savoli Desktop  ·  0.1.20";
inline constexpr std::string_view team_build_label = "รุ่นสำหรับทีม";
inline constexpr std::string_view team_build_note = "ยังไม่มีลายเซ็น\nดิจิทัล Windows";

struct NavItem {
    Page page;
    std::string_view label;
    bool counted;  // the first four show a count
};

inline constexpr NavItem nav_items[] = {
    {Page::Home, "พื้นที่ของคุณ", true},     {Page::AllApps, "ทุกโปรแกรม", true},
    {Page::Installed, "ติดตั้งแล้ว", true},  {Page::Updates, "อัปเดต", true},
    {Page::MyCloud, "คลาวด์ของฉัน", false}, {Page::Assistant, "ผู้ช่วย Savoli", false},
};

// The navigation's width in points for a content area this many points wide.
float navigation_width(float content_width_points);

// The count an item shows; none for the pages without one.
std::optional<std::size_t> nav_count(Page page, const std::vector<packages::AppState>& apps);

// Whether the header shows the catalog's search field on this page.
bool shows_search(Page page);

// The whole signed-in window: header, navigation, central area.
void draw_signed_in_window(DesktopApp& app);

void header_panel(DesktopApp& app);
void draw_header_bar(DesktopApp& app);
void draw_brand(const HubText& text);
void draw_navigation(Page& page, const std::vector<packages::AppState>& apps, packages::ReleaseChannel channel,
                     std::string_view font_status_text, float width, const HubText& text);
void draw_nav_footer(packages::ReleaseChannel channel, std::string_view font_status_text, const HubText& text);
void draw_main_panel(DesktopApp& app);

}  // namespace shell
