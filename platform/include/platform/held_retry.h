// A virus scanner or an indexer opens a file it saw written, for a moment,
// and while it holds it Windows refuses to delete or move it or the folder
// it is in (FileErrorKind::Held). Such a step is tried again for a short
// time before its error stands.
#pragma once

#include <chrono>

#include "platform/clock.h"
#include "platform/files.h"

namespace platform {

inline constexpr MonotonicDuration held_retry_interval = std::chrono::milliseconds(50);
inline constexpr MonotonicDuration held_retry_limit = std::chrono::seconds(2);

// Runs `step` (which returns a result with a FileError) until it succeeds,
// fails otherwise than Held, or `held_retry_limit` has passed on `clock`
// since the first try; then its last result.
template <class Step>
auto retry_while_held(const MonotonicClock& clock, Step&& step) -> decltype(step()) {
    const MonotonicInstant start = clock.now();
    for (;;) {
        auto result = step();
        if (result || result.error().kind != FileErrorKind::Held) return result;
        const MonotonicInstant now = clock.now();
        if (now >= start && now - start >= held_retry_limit) return result;
        sleep_for(clock, held_retry_interval);
    }
}

}  // namespace platform
