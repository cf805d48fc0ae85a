// What the UI does with the inbox watcher's reports: requests to bring the
// window forward or to launch an app are finished at once, project requests
// and unreadable ones wait in the queue, and the watcher's confirmation that
// a request's files are gone removes the head.
#pragma once

#include <string_view>

#include "app/desktop_state.h"
#include "app/window_app.h"

namespace app {

inline constexpr std::string_view request_dismissed_notice = "ยกเลิกคำขอเปิดงานแล้ว · ไฟล์ต้นฉบับยังอยู่ครบ";
inline constexpr std::string_view request_state_unsaved_prefix = "บันทึกสถานะคำขอไม่ได้ · ";
inline constexpr std::string_view inbox_unreadable_prefix = "รับคำขอเปิดงานไม่ได้ · ";
inline constexpr std::string_view no_request_notice = "ไม่พบคำขอเปิดงาน";

// Every queued inbox event, in arrival order, without waiting. Nothing
// without a link; a closed channel counts as empty.
void apply_inbox_events(DesktopState& hub, Frame& frame);

// Sends the head request's name to the watcher to have its files removed.
void finish_head_request(DesktopState& hub);

}  // namespace app
