// The floating window that follows the font pack's download.
#pragma once

#include <cstdint>

#include "draw/hub_text.h"
#include "platform/cancel.h"

namespace app { struct PageView; }

namespace shell {

inline constexpr const char* font_download_window_title = "กำลังดาวน์โหลดฟอนต์ไทย";
inline constexpr std::string_view font_cancel_label = "ยกเลิกดาวน์โหลดฟอนต์";

// Shown only while the font stage is the download.
void draw_font_download_window(const app::PageView& hub, bool app_download_shown);

// The window's content: the progress, then the button that raises `cancel`.
void font_download_bar(std::uint64_t done, std::uint64_t total, const platform::CancelFlag& cancel,
                       const draw::HubText& text);

}  // namespace shell
