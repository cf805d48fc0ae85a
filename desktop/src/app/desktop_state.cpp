/*
 * Builds the state with its app rows and both ends of a new event channel, and wraps a job's body
 * so that freeing memory follows it on the same thread.
 */
#include "app/desktop_state.h"

#include <utility>

#include "platform/memory.h"

namespace app {

platform::Status<> start_job_thread(std::function<void()> body) {
    return platform::start_detached_thread([body = std::move(body)] {
        body();
        platform::release_free_memory();
    });
}

DesktopState::DesktopState() : apps(packages::initial_app_states()) {
    auto app_events = platform::make_unbounded_channel<AppEvent>();
    app_events_tx.emplace(std::move(app_events.sender));
    app_events_rx.emplace(std::move(app_events.receiver));
}

}  // namespace app
