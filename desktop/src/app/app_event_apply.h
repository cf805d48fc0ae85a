// Applies what the job threads report over the application event channel:
// release and installed-state results, the app job's progress and end, the
// project hand-off's result and the font jobs. Stale results are dropped
// without a message.
#pragma once

#include <string_view>

#include "app/app_events.h"
#include "app/desktop_state.h"

namespace app {

inline constexpr std::string_view provenance_unsaved_error = "ติดตั้งสำเร็จ แต่บันทึกช่องทางรุ่นไม่สำเร็จ";
inline constexpr std::string_view font_pack_installed_text = "ติดตั้งฟอนต์ไทย 34 ตระกูลแล้ว";
inline constexpr std::string_view font_install_due_text = "กำลังเตรียมติดตั้งชุดฟอนต์ไทย";
inline constexpr std::string_view font_check_failed_text = "ตรวจสอบชุดฟอนต์ไม่ได้ กรุณาลองใหม่";
inline constexpr std::string_view font_installed_text = "ติดตั้งฟอนต์แล้ว · เปิดโปรแกรมที่ใช้งานใหม่";
inline constexpr std::string_view font_install_failed_text = "ติดตั้งฟอนต์ไม่สำเร็จหรือยกเลิกแล้ว กรุณาลองใหม่";

// Takes every queued event without waiting and applies each in arrival order.
void drain_app_events(DesktopState& hub);

// One event, as the drain applies it.
void apply_app_event(DesktopState& hub, AppEvent event);

}  // namespace app
