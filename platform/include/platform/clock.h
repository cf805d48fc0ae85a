// The monotonic clock behind an interface, so that a worker's timing rules
// can be driven by a test's own clock instead of by real waiting.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/channel.h"
#include "platform/result.h"

namespace platform {

using MonotonicInstant = std::chrono::steady_clock::time_point;
using MonotonicDuration = std::chrono::steady_clock::duration;

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;

    virtual MonotonicInstant now() const = 0;

    // How long one blocking wait on the way to `deadline` may last; a clock
    // that is not the system's gives a short slice so that the wait notices
    // when its time has been moved on.
    virtual MonotonicDuration wait_slice(MonotonicInstant deadline) const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
    MonotonicDuration wait_slice(MonotonicInstant deadline) const override {
        return std::max(deadline - now(), MonotonicDuration::zero());
    }
};

// Waits for a value for at most `timeout` on `clock`: the value, Closed when
// every sender is gone, or Empty when the time ran out. A timeout whose end
// cannot be represented waits without one.
template <class T>
Result<T, ReceiveError> receive_within(Receiver<T>& receiver, const MonotonicClock& clock,
                                       MonotonicDuration timeout) {
    const MonotonicInstant start = clock.now();
    if (timeout > MonotonicInstant::max() - start) return receiver.receive();
    const MonotonicInstant deadline = start + timeout;
    for (;;) {
        const MonotonicInstant now = clock.now();
        if (now >= deadline) return receiver.try_receive();
        auto got = receiver.receive_for(clock.wait_slice(deadline));
        if (got || got.error() == ReceiveError::Closed) return got;
    }
}

// Sleeps until `duration` has passed on `clock`.
inline void sleep_for(const MonotonicClock& clock, MonotonicDuration duration) {
    const MonotonicInstant start = clock.now();
    const MonotonicInstant deadline =
        duration > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + duration;
    while (clock.now() < deadline) std::this_thread::sleep_for(clock.wait_slice(deadline));
}

}  // namespace platform
