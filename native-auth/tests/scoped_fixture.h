// A session monitor on a clock the test moves, for tests of the
// scoped-services client and what runs on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "manual_clock.h"
#include "native_auth/session_monitor.h"
#include "result_checks.h"

namespace native_auth_test {

using native_auth::MonitorSeam;
using native_auth::SessionMonitorHandle;
using std::chrono::seconds;

// A session monitor on a clock of its own, validating with the real
// operations against the stand-in.
struct Monitor {
    std::shared_ptr<dev::ManualClock> clock = std::make_shared<dev::ManualClock>();
    SessionMonitorHandle handle;

    void start() {
        MonitorSeam seam = native_auth::real_monitor_seam();
        seam.clock = clock;
        auto started = native_auth::start_session_monitor(std::move(seam));
        ASSERT_TRUE(succeeded(started));
        ASSERT_TRUE(started->has_value());
        handle = std::move(**started);
        ASSERT_TRUE(clock->await_wait(seconds(10)));
    }

    // Lets `by` pass in the monitor's own steps of 10 s, each with its check.
    void pass(seconds by) {
        for (seconds done{0}; done < by; done += seconds(10)) {
            clock->advance(seconds(10));
            ASSERT_TRUE(clock->await_wait(seconds(10)));
        }
    }

    std::uint64_t generation() const { return handle->lease_generation->load(); }
};

}  // namespace native_auth_test
