// One window's start-up to its first whole frame and its CPU while it idles,
// for the hub window and the bare toolkit window alike, so that both are met
// by the same rule. The hub's first frame counts once it holds all its text:
// a frame drawn while glyphs still wait for the atlas leaves those texts out.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "bare_window.h"
#include "platform/process.h"
#include "platform/wall_clock.h"
#include "startup_figures.h"

namespace bench {

// Start-up work that lands after the first frame (the stored-session check,
// the images no page has shown yet) is not idling: the idle span starts after it.
inline constexpr auto settle_span = std::chrono::seconds(3);

inline double cpu_seconds() {
    return std::chrono::duration<double>(platform::current_process_cpu_time()).count();
}

// Tracks the first whole frame, then (unless it stops there) the CPU used
// while the window idles.
class StartupMeter {
public:
    explicit StartupMeter(bool idles) : idles_(idles) {}

    // After each frame on screen; `whole` when it left nothing out. True
    // while the window should stay open.
    bool frame(bool whole) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        ++frames_;
        if (!first_frame_) {
            if (!whole) return true;
            figures_.first_frame_unix_ns = platform::system_unix_nanos().value_or(0);
            figures_.first_frame_ms = std::chrono::duration<double, std::milli>(now - start_).count();
            figures_.first_frame_cpu_ms = 1000.0 * (cpu_seconds() - cpu_start_);
            figures_.first_frame_number = frames_ - 1;
            first_frame_ = now;
            return idles_;
        }
        if (!idle_start_) {
            if (now - *first_frame_ >= settle_span) {
                idle_start_ = now;
                idle_cpu_start_ = cpu_seconds();
            }
            return true;
        }
        ++figures_.idle_frames;
        if (now - *idle_start_ < idle_span) return true;
        const double wall = std::chrono::duration<double>(now - *idle_start_).count();
        figures_.idle_cpu_percent = 100.0 * (cpu_seconds() - idle_cpu_start_) / wall;
        return false;
    }

    const StartupFigures& figures() const { return figures_; }

private:
    bool idles_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double cpu_start_ = cpu_seconds();
    std::optional<std::chrono::steady_clock::time_point> first_frame_;
    std::optional<std::chrono::steady_clock::time_point> idle_start_;
    double idle_cpu_start_ = 0;
    int frames_ = 0;
    StartupFigures figures_;
};

inline std::optional<StartupFigures> measure_bare_startup(bool idles) {
    StartupMeter meter(idles);
    if (!run_bare_window([&meter](bool) { return meter.frame(true); })) return std::nullopt;
    return meter.figures();
}

}  // namespace bench
