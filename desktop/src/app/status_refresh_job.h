// Starting the catalog's status refresh and choosing its release channel,
// on the UI thread. The refresh runs on an unnamed thread of its own and
// reports through the application event channel; results of a refresh that
// a channel change, a reset or another account made stale are dropped by the
// event drain.
#pragma once

#include <string_view>

#include "app/desktop_state.h"
#include "packages/release.h"

namespace app {

// Shown when the refresh thread cannot start, with the system's text.
inline constexpr std::string_view refresh_start_failed_prefix = "เริ่มตรวจสอบสถานะแอปไม่สำเร็จ · ";

// Starts a refresh when the user is signed in and no results are awaited.
// A thread that cannot start expects no results (so the next refresh can
// run) and shows why in the notice.
void start_status_refresh(DesktopState& hub);

// Chooses the channel explicitly; nothing while signed out, while an app job
// runs, or when that channel is already the explicit choice.
void set_release_channel(DesktopState& hub, packages::ReleaseChannel channel);

// Back to automatic mode, when signed in, no app job runs and a channel was
// chosen explicitly.
void choose_automatic_channel(DesktopState& hub);

}  // namespace app
