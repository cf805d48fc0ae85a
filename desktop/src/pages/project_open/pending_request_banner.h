// The pending-request banner above the page (and on the sign-in page): the
// head request's title, what it waits for, and the buttons that retry,
// install the video editor, save the request's state again or dismiss it.
// The choices are plain values, so the logic can run without a window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/desktop_state.h"
#include "project_open/watcher.h"

namespace app { struct PageView; }

namespace project_open {

inline constexpr std::string_view leftover_request_line =
    "มีคำขอจากครั้งก่อน ตรวจดูหน้าต่าง Ravik แล้วเลือกเปิดอีกครั้งหรือยกเลิกคำขอนี้";
inline constexpr std::string_view confirming_request_line = "กำลังยืนยันสถานะคำขอเปิดงาน…";
inline constexpr std::string_view dismissing_request_line = "กำลังยกเลิกคำขอ…";
inline constexpr std::string_view signin_to_open_line = "เข้าสู่ระบบเพื่อเปิดงาน คำขอนี้ยังถูกเก็บไว้ในเครื่อง";

enum class BannerAction { SaveStateAgain, TryAgain, InstallAndOpen, Dismiss };

struct BannerButton {
    std::string_view label;
    BannerAction action;
    bool enabled = false;
    bool operator==(const BannerButton&) const = default;
};

// "งานที่รอเปิด: " and the project's file name, or the error the request gave.
std::string pending_request_title(const project_open::PendingRequest& head);

// The lines under the title, top to bottom; none for an empty queue.
std::vector<std::string_view> pending_request_lines(const app::DesktopState& hub);

// The buttons shown for the head, left to right; none for an empty queue.
std::vector<BannerButton> pending_request_buttons(const app::DesktopState& hub);

// A click on an enabled button.
void apply_banner_action(app::DesktopState& hub, BannerAction action);

// Nothing while no request waits.
void draw_pending_request_banner(const app::PageView& hub);

}  // namespace project_open
