// The catalog's rows above every page and the app download window: the
// release-channel bar, the running app job's row and the download window's
// content. Nothing is kept between repaints.
#pragma once

#include <cstdint>
#include <string_view>

#include "packages/app_state.h"
#include "platform/cancel.h"

namespace app { struct PageView; }
namespace draw { class HubText; }

namespace catalog {

// The channels to choose from, here and in the account menu.
inline constexpr std::string_view automatic_channel_label = "อัตโนมัติ";
inline constexpr std::string_view stable_channel_label = "รุ่นปกติ";
inline constexpr std::string_view team_channel_label = "รุ่นสำหรับทีม";
inline constexpr std::string_view channel_note = "อัตโนมัติเลือกรุ่นปกติก่อน · รุ่นสำหรับทีมยังไม่มีลายเซ็น Windows";
inline constexpr std::string_view cancel_row_download_label = "ยกเลิกดาวน์โหลดแอป";
inline constexpr std::string_view cancel_bar_download_label = "ยกเลิกการดาวน์โหลด";
inline constexpr std::string_view app_download_title = "กำลังดาวน์โหลดแอป";

void draw_channel_selector(const app::PageView& hub);

void draw_app_download_progress(const draw::HubText& text, const packages::AppState& app_state,
                                std::string_view stage_text, std::uint64_t bytes_so_far, std::uint64_t total_bytes,
                                platform::CancelFlag& cancel_flag);

void draw_app_download_bar(std::string_view title, const app::PageView& hub);

// The central area's job row: for the job's app, when one matches.
void draw_app_job_row(const app::PageView& hub);

// The floating window at the bottom-right corner while a package downloads.
// True when it was shown.
bool draw_app_download_window(const app::PageView& hub);

}  // namespace catalog
