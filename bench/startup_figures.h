// What the start-up benches measure of one window, and the one line a window
// measured in another process (the Windows program under Wine) reports it in.
#pragma once

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace bench {

inline constexpr auto idle_span = std::chrono::seconds(10);
// Rounds of each window unless the command line says otherwise.
inline constexpr int default_first_frame_rounds = 7;
inline constexpr int default_idle_rounds = 3;

struct StartupFigures {
    double first_frame_ms = 0;      // from the measuring code's start
    double first_frame_cpu_ms = 0;  // of every thread of the process: a loaded machine stretches wall time only
    double first_frame_number = 0;  // of the first whole frame, 0 for the very first
    std::uint64_t first_frame_unix_ns = 0;  // when it was on screen, for a timer in another process
    double process_start_ms = 0;    // from the process's start, when a bench started it
    double before_main_ms = 0;      // of that, before the measuring code started
    double idle_cpu_percent = 0;
    double idle_frames = 0;
};

inline std::string figures_line(const StartupFigures& f) {
    char line[256];
    std::snprintf(line, sizeof line, "startup-figures %.3f %.3f %.0f %" PRIu64 " %.3f %.0f\n", f.first_frame_ms,
                  f.first_frame_cpu_ms, f.first_frame_number, f.first_frame_unix_ns, f.idle_cpu_percent,
                  f.idle_frames);
    return line;
}

// The figures of the first such line in a window's output; none without one.
inline std::optional<StartupFigures> figures_from_output(const std::string& output) {
    const std::size_t at = output.find("startup-figures ");
    if (at == std::string::npos) return std::nullopt;
    StartupFigures f;
    const int read = std::sscanf(output.c_str() + at, "startup-figures %lf %lf %lf %" SCNu64 " %lf %lf",
                                 &f.first_frame_ms, &f.first_frame_cpu_ms, &f.first_frame_number,
                                 &f.first_frame_unix_ns, &f.idle_cpu_percent, &f.idle_frames);
    if (read != 6) {
        return std::nullopt;
    }
    return f;
}

}  // namespace bench
