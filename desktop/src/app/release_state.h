// The release state of the catalog held in the application object.
#pragma once

#include "app/desktop_state.h"

namespace app {

// Drops every app's verified release and release error, the count of status
// results still expected, and the mark that the status refresh was started.
void clear_release_state(DesktopState& hub);

}  // namespace app
