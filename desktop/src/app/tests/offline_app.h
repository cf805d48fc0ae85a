// The hub's object signed in without any service: no sign-in worker, and job
// threads that never start, for window tests and benchmarks that draw pages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hub/desktop_app.h"

namespace app {

inline std::unique_ptr<DesktopApp> make_offline_app(CreationContext& context, const std::string& account_id,
                                                    const std::string& account_name) {
    auto hub = std::make_unique<DesktopApp>(context, []() -> platform::Result<auth::AuthWorkerHandle> {
        return platform::fail("no sign-in worker offline");
    });
    hub->state.access = auth::auth_event::SignedIn{native_auth::Account{account_id, account_name}};
    hub->state.status_refresh_started = true;
    hub->state.job_thread_starter = [](std::function<void()>) -> platform::Status<> {
        return platform::fail("no jobs offline");
    };
    return hub;
}

}  // namespace app
