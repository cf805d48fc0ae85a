// The per-repaint logic of the application object, run before drawing: it
// applies what the sign-in worker, the job threads and the inbox reported,
// resets what a sign-out leaves behind, guards the close and sets the repaint
// timer. It never draws and never waits. Also the commands that the sign-in
// page, the account menu and the navigation send.
#pragma once

#include <chrono>

#include "app/desktop_state.h"
#include "app/window_app.h"
#include "native_auth/account.h"

namespace app {

inline constexpr std::chrono::milliseconds idle_repaint_delay{1000};
inline constexpr std::chrono::milliseconds busy_repaint_delay{200};

inline constexpr std::string_view close_refused_notice =
    "กรุณารอให้งานที่กำลังทำเสร็จ หรือยกเลิกการดาวน์โหลดก่อนปิดโปรแกรม";

// The one test of being signed in: the access state is SignedIn.
bool is_signed_in(const DesktopState& hub);
// The signed-in account, or null.
const native_auth::Account* signed_in_account(const DesktopState& hub);

// One run of the logic hook, in its order of steps.
void run_app_logic(DesktopState& hub, Frame& frame);

// Every current sign-in event, in arrival order: first in each repaint, so that
// the rest of it sees who is signed in now.
void apply_signin_events(DesktopState& hub);

// What a signed-out repaint resets: the jobs' flags raised, and the
// release state of a past sign-in or channel choice dropped.
void reset_while_signed_out(DesktopState& hub);

// Back to the automatic channel with the release state cleared, when a
// sign-in or a channel choice left something to clear.
void reset_release_choice(DesktopState& hub);

// Refuses the close while an app job runs or the font pack is being
// installed; otherwise cancels a font download and lets the window close.
void apply_close_guard(DesktopState& hub, Frame& frame);

// 200 ms while a sign-in step, an app job or a font job runs, else 1 s.
std::chrono::milliseconds repaint_delay(const DesktopState& hub);

// The sign-in button is enabled: a worker exists and no sign-in step runs.
bool can_start_sign_in(const DesktopState& hub);
// The sign-in button: marks the sign-in busy and sends Start. Nothing while disabled.
void start_sign_in(DesktopState& hub);
// "เปิดหน้าเข้าสู่ระบบอีกครั้ง": the pending sign-in's link once more; the
// notice becomes the error, or is cleared on success.
void reopen_signin_link(DesktopState& hub);
// "ยกเลิก" of a pending sign-in: the button is enabled again at once, and
// Cancel goes to the worker.
void cancel_sign_in(DesktopState& hub);
// "ออกจากระบบ" of the account menu: signed out at once, the jobs' flags raised,
// the release choice reset, and SignOut sent to the worker when there is one.
void sign_out(DesktopState& hub);
// A navigation click.
void select_page(DesktopState& hub, Page page);

}  // namespace app
