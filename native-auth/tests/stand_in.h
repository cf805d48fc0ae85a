// The control calls on the stand-in services that tests use most.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "dev_services.h"
#include "result_checks.h"

namespace native_auth_test {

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
