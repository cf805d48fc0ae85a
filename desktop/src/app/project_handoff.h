// Starting the hand-off of the head project request from the UI thread: the
// video editor's app job with a new cancel flag, run on an unnamed thread that ends
// with one ProjectHandoffFinished.
#pragma once

#include <string_view>

#include "app/desktop_state.h"
#include "packages/app_table.h"
#include "packages/installed_app.h"

namespace app {

inline constexpr std::string_view handoff_started_notice = "กำลังเปิดโปรเจกต์ใน Savoli Ravik…";

// Nothing unless the descriptor is the video editor, the user is signed in,
// no app job runs, the head is a ready project request and the link is there.
void start_project_handoff(DesktopState& hub, const packages::AppDescriptor& descriptor,
                           packages::InstalledApp installed);

// The head is handed off on its own once the video editor is installed;
// until then it waits (the banner offers the install).
void start_automatic_handoff(DesktopState& hub);

}  // namespace app
