// The catalog pages Home, AllApps, Installed and Updates: one gallery of the
// sixteen suite apps, rebuilt on every repaint from the application object,
// and the header's search field whose text filters it.
#pragma once

#include <string>
#include <string_view>

#include "app/page.h"

namespace app { struct PageView; }
namespace draw { class HubText; }

namespace catalog {

inline constexpr std::string_view gallery_caption = "เลือกเครื่องมือสำหรับงานชิ้นต่อไปของคุณ";
inline constexpr std::string_view check_updates_label = "ตรวจสอบอัปเดต";
inline constexpr std::string_view open_assistant_label = "เปิดผู้ช่วย";
inline constexpr std::string_view all_apps_label = "ดูทุกโปรแกรม";
inline constexpr std::string_view all_categories_label = "ทั้งหมด";
inline constexpr std::string_view checking_versions_note = "กำลังตรวจสอบรุ่นสำหรับเครื่องนี้";
inline constexpr std::string_view search_hint = "ค้นหาแอปหรือสิ่งที่อยากสร้าง";

// Whether the page is one of the four the gallery draws.
bool is_gallery_page(app::Page page);

// The page body, in a vertical scroll area of its own.
void draw_app_gallery(const app::PageView& hub);

void draw_gallery_header(const app::PageView& hub);
// True when its button was pressed.
bool draw_assistant_promo(const app::PageView& hub);
void draw_assistant_promo_header(const draw::HubText& text);
void draw_category_chips(const app::PageView& hub);
void draw_results_header(const app::PageView& hub, std::size_t count);

// The search field at `width` pixels, its text shaped and its caret and
// selection on grapheme clusters; the toolkit keeps the editing.
void draw_header_search(std::string& search_text, float width, const draw::HubText& text);

}  // namespace catalog
