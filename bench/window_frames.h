// Frame times of one hub window: the milliseconds per frame over the
// measured frames that follow the warm-up ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "hub/window_runner.h"

namespace bench {

// `measuring` is true while the measured frames run, for timers inside the app.
inline double frame_ms(const shell::WindowOptions& options, const shell::AppCreator& create, int warm_frames,
                       int measured_frames, bool& measuring) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    double ms = 0;
    const auto warm = static_cast<std::uint64_t>(warm_frames);
    const auto last = warm + static_cast<std::uint64_t>(measured_frames);
    auto ran = shell::run_window(options, create, [&](std::uint64_t frame) {
        if (frame == warm) {
            start = Clock::now();
            measuring = true;
        }
        if (frame == last) {
            measuring = false;
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / measured_frames;
            return false;
        }
        return true;
    });
    if (!ran) std::fprintf(stderr, "window: %s\n", ran.error().message.c_str());
    return ran ? ms : -1;
}

}  // namespace bench
