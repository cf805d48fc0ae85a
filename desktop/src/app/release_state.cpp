#include "app/release_state.h"

namespace app {

void clear_release_state(DesktopState& app) {
    app.pending_status_results = 0;
    app.status_refresh_started = false;
    for (packages::AppState& state : app.apps) {
        state.release.reset();
        state.release_error.reset();
    }
}

}  // namespace app
