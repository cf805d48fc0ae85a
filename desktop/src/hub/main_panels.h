// The signed-in window: the header along the top, the navigation along the
// left with its six pages, counts and footer, and the central area with the
// notice and the current page. Nothing is kept between repaints.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/page.h"
#include "packages/app_state.h"
#include "packages/release.h"
#include "settings/hub_version.h"

namespace app { struct PageView; }
namespace draw { class HubText; }

namespace shell {

inline constexpr std::string_view workspace_caption = "พื้นที่ทำงาน";
inline constexpr std::string_view footer_version_line = "Savoli Desktop  ·  " SAVOLI_HUB_VERSION;
inline constexpr std::string_view team_build_label = "รุ่นสำหรับทีม";
inline constexpr std::string_view team_build_note = "ยังไม่มีลายเซ็น\nดิจิทัล Windows";

struct NavItem {
    app::Page page;
    std::string_view label;
    bool counted;  // the first four show a count
};

inline constexpr NavItem nav_items[] = {
    {app::Page::Home, "พื้นที่ของคุณ", true},     {app::Page::AllApps, "ทุกโปรแกรม", true},
    {app::Page::Installed, "ติดตั้งแล้ว", true},  {app::Page::Updates, "อัปเดต", true},
    {app::Page::MyCloud, "คลาวด์ของฉัน", false}, {app::Page::Assistant, "ผู้ช่วย Savoli", false},
};

// The navigation's width in points for a content area this many points wide.
float navigation_width(float content_width_points);

// The count an item shows; none for the pages without one.
std::optional<std::size_t> nav_count(app::Page page, const std::vector<packages::AppState>& apps);

// Whether the header shows the catalog's search field on this page.
bool shows_search(app::Page page);

// The whole signed-in window: header, navigation, central area.
void draw_signed_in_window(const app::PageView& hub);

void header_panel(const app::PageView& hub);
void draw_header_bar(const app::PageView& hub);
void draw_brand(const draw::HubText& text);
void draw_navigation(app::Page& page, const std::vector<packages::AppState>& apps, packages::ReleaseChannel channel,
                     std::string_view font_status_text, float width, const draw::HubText& text);
void draw_nav_footer(packages::ReleaseChannel channel, std::string_view font_status_text, const draw::HubText& text);
void draw_main_panel(const app::PageView& hub);

}  // namespace shell
