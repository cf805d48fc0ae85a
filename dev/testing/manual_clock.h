// Test support: a monotonic clock that moves only when the test says so, for
// workers whose waits go through platform::receive_within. A worker blocked
// on it reports how much of its wait is left; the test can wait for that
// report to know the worker has reached its wait.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace dev {

class ManualClock final : public platform::MonotonicClock {
public:
    platform::MonotonicInstant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    platform::MonotonicDuration wait_slice(platform::MonotonicDuration remaining) const override {
        {
            std::lock_guard lock(mutex_);
            reported_ = remaining;
        }
        reported_changed_.notify_all();
        return std::min(remaining, platform::MonotonicDuration(std::chrono::milliseconds(1)));
    }

    // Forgets the last report, so that the next one comes from after the move.
    void advance(platform::MonotonicDuration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        reported_.reset();
    }

    // True once a waiter reports exactly `remaining` left; false if none did
    // within `limit` of real time (a hung worker, not a timing rule).
    bool await_wait(platform::MonotonicDuration remaining,
                    std::chrono::seconds limit = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return reported_changed_.wait_for(lock, limit, [&] { return reported_ == remaining; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable reported_changed_;
    mutable std::optional<platform::MonotonicDuration> reported_;
    platform::MonotonicInstant now_ = std::chrono::steady_clock::now();
};

}  // namespace dev
