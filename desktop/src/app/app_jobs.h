// Starting the app jobs from the UI thread: an install or update, and a
// launch. Each takes the one app job slot with a new cancel flag, runs on an
// unnamed thread of its own and ends with one final event that the event
// drain applies. A thread that cannot start ends the job at once with that
// final event, so no job is left waiting for a thread that never ran.
#pragma once

#include "app/desktop_state.h"
#include "packages/app_table.h"
#include "packages/installed_app.h"

namespace app {

// Nothing unless signed in and no app job runs.
void start_app_install(DesktopState& hub, const packages::AppDescriptor& descriptor);

// Nothing unless signed in and no app job runs.
void start_app_launch(DesktopState& hub, const packages::AppDescriptor& descriptor,
                      const packages::InstalledApp& installed);

// The launch that another process asked for, once the first status refresh
// of the session has brought in every result and nothing else waits.
void start_pending_launch(DesktopState& hub);

}  // namespace app
