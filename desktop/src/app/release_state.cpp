/*
 * Resets the catalog's release results but leaves installed copies, provenance and the generation
 * untouched.
 */
#include "app/release_state.h"

namespace app {

void clear_release_state(DesktopState& hub) {
    hub.pending_status_results = 0;
    hub.status_refresh_started = false;
    for (packages::AppState& state : hub.apps) {
        state.release.reset();
        state.release_error.reset();
    }
}

}  // namespace app
