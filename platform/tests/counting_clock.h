// Test support: a clock each of whose readings is 100 ms after the one
// before, which tells the test of every reading, so that a test can act at
// a given point of a wait (let go of a file the waiting code retries).
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "platform/clock.h"

namespace platform_test {

class CountingClock final : public platform::MonotonicClock {
public:
    explicit CountingClock(std::function<void(int reading)> on_reading) : on_reading_(std::move(on_reading)) {}
    platform::MonotonicInstant now() const override {
        on_reading_(++readings_);
        return start_ + readings_ * std::chrono::milliseconds(100);
    }
    platform::MonotonicDuration wait_slice(platform::MonotonicInstant) const override {
        return std::chrono::milliseconds(1);
    }

private:
    std::function<void(int)> on_reading_;
    mutable int readings_ = 0;
    platform::MonotonicInstant start_ = std::chrono::steady_clock::now();
};

}  // namespace platform_test
