// Starting the two font jobs from the UI thread: the check of the installed
// pack and the download and install of the pack. One font job at a time;
// each runs on an unnamed thread and ends with one final event. A thread
// that cannot start ends its job at once with that event's error, so no
// stage is left waiting for a thread that never ran.
#pragma once

#include "app/desktop_state.h"

namespace app {

inline constexpr std::string_view stage_checking_fonts = "กำลังตรวจสอบฟอนต์";
inline constexpr std::string_view font_checking_text = "กำลังตรวจสอบชุดฟอนต์ไทย…";
inline constexpr std::string_view font_preparing_text = "กำลังเตรียมฟอนต์ไทย 34 ตระกูล…";

// Nothing unless signed in and no font job runs.
void start_font_check(DesktopState& hub);
void start_font_install(DesktopState& hub);

// The logic hook's font step while signed in: the check once per sign-in,
// then the install when the check found no pack.
void start_due_font_job(DesktopState& hub);

}  // namespace app
