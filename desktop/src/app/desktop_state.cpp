#include "app/desktop_state.h"

#include <utility>

namespace app {

DesktopState::DesktopState() : apps(packages::initial_app_states()) {
    auto app_events = platform::make_unbounded_channel<AppEvent>();
    app_events_tx.emplace(std::move(app_events.sender));
    app_events_rx.emplace(std::move(app_events.receiver));
}

}  // namespace app
