// The stand-in services started for one test, as a fixture keeps them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "dev_services.h"
#include "result_checks.h"

namespace dev {

// Use with ASSERT_NO_FATAL_FAILURE: a start that fails stops the test.
inline void start_services(std::optional<DevServices>& services, DevServicesOptions options = {}) {
    auto started = DevServices::start(std::move(options));
    ASSERT_TRUE(succeeded(started));
    services.emplace(std::move(started).value());
}

// The same, with this process pointed at them.
inline void start_services_for_process(std::optional<DevServices>& services, DevServicesOptions options = {}) {
    ASSERT_NO_FATAL_FAILURE(start_services(services, std::move(options)));
    services->apply_to_environment();
}

}  // namespace dev
