// The stand-in services for one test, on addresses of their own, with this
// process's settings pointed at them; and the control calls tests use most.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "dev_services.h"
#include "started_services.h"
#include "result_checks.h"

namespace native_auth_test {

// Use with ASSERT_NO_FATAL_FAILURE.
inline void start_stand_in(std::optional<dev::DevServices>& services) {
    ASSERT_NO_FATAL_FAILURE(dev::start_services(services));
    services->apply_to_environment();
}

inline dev::Counters counters_of(dev::DevServices& services) {
    auto counted = services.counters();
    EXPECT_TRUE(succeeded(counted));
    return counted ? std::move(*counted) : dev::Counters{};
}

// Use with ASSERT_NO_FATAL_FAILURE.
inline void add_fault(dev::DevServices& services, const dev::Fault& fault) {
    auto id = services.set_fault(fault);
    ASSERT_TRUE(succeeded(id));
}

}  // namespace native_auth_test
