// The catalog pages Home, AllApps, Installed and Updates: one gallery of the
// sixteen suite apps, rebuilt on every repaint from the application object,
// and the header's search field whose text filters it.
#pragma once

#include <string>
#include <string_view>

#include "main/page.h"

namespace shell {
class DesktopApp;
class HubText;
}  // namespace shell

namespace catalog {

inline constexpr std::string_view gallery_caption = "เลือกเครื่องมือสำหรับงานชิ้นต่อไปของคุณ";
inline constexpr std::string_view check_updates_label = "ตรวจสอบอัปเดต";
inline constexpr std::string_view open_assistant_label = "เปิดผู้ช่วย";
inline constexpr std::string_view all_apps_label = "ดูทุกโปรแกรม";
inline constexpr std::string_view all_categories_label = "ทั้งหมด";
inline constexpr std::string_view checking_versions_note = "กำลังตรวจสอบรุ่นสำหรับเครื่องนี้";
inline constexpr std::string_view search_hint = "ค้นหาแอปหรือสิ่งที่อยากสร้าง";

// Whether the page is one of the four the gallery draws.
bool is_gallery_page(shell::Page page);

// The page body, in a vertical scroll area of its own.
void draw_app_gallery(shell::DesktopApp& app);

void draw_gallery_header(shell::DesktopApp& app);
// True when its button was pressed.
bool draw_assistant_promo(shell::DesktopApp& app);
void draw_assistant_promo_header(const shell::HubText& text);
void draw_category_chips(shell::DesktopApp& app);
void draw_results_header(shell::DesktopApp& app, std::size_t count);

// The search field at `width` pixels, its text shaped and its caret and
// selection on grapheme clusters; the toolkit keeps the editing.
void draw_header_search(std::string& search_text, float width, const shell::HubText& text);

}  // namespace catalog
