// Test support: a clock each of whose readings is `step` later than the one
// before, so that a bounded wait of any limit ends after a few readings,
// without real waiting for the limit itself.
#pragma once

#include <chrono>

#include "platform/clock.h"

namespace platform_test {

class SteppingClock final : public platform::MonotonicClock {
public:
    explicit SteppingClock(platform::MonotonicDuration step) : step_(step) {}
    platform::MonotonicInstant now() const override { return now_ += step_; }
    platform::MonotonicDuration wait_slice(platform::MonotonicInstant) const override {
        return std::chrono::milliseconds(1);
    }

private:
    platform::MonotonicDuration step_;
    mutable platform::MonotonicInstant now_ = std::chrono::steady_clock::now();
};

}  // namespace platform_test
