// Test support: a monotonic clock that moves only when the test says so, for
// workers whose waits go through platform::receive_within. A worker blocked
// on it keeps reporting how much of its wait is left; the test waits for
// those reports to know the worker has come back to its wait.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    // The time left is taken under the lock, so a report never describes a
    // moment before the latest `advance`.
    platform::MonotonicDuration wait_slice(platform::MonotonicInstant deadline) const override {
        platform::MonotonicDuration remaining{};
        {
            std::lock_guard lock(mutex_);
            remaining = deadline - now_;
            reported_ = remaining;
            ++reports_;
        }
        reported_changed_.notify_all();
        return std::clamp(remaining, platform::MonotonicDuration::zero(),
                          platform::MonotonicDuration(std::chrono::milliseconds(1)));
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

    // True once a waiter reports anything after this call began: when the
    // test has seen what a worker sent, the worker is then back in its wait.
    bool await_any_wait(std::chrono::seconds limit = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        const std::uint64_t seen = reports_;
        return reported_changed_.wait_for(lock, limit, [&] { return reports_ != seen; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable reported_changed_;
    mutable std::optional<platform::MonotonicDuration> reported_;
    mutable std::uint64_t reports_ = 0;
    platform::MonotonicInstant now_ = std::chrono::steady_clock::now();
};

}  // namespace dev
