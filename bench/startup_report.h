// The start-up benches' report: the medians of each window's rounds with
// their spread, and the hub's ratio to the bare window taken round by round.
#pragma once

#include <cstdio>
#include <vector>

#include "round_stats.h"
#include "startup_figures.h"

namespace bench {

struct StartupSides {
    std::vector<StartupFigures> bare;
    std::vector<StartupFigures> hub;
};

inline std::vector<double> startup_values(const std::vector<StartupFigures>& rounds, double StartupFigures::*field) {
    std::vector<double> out;
    for (const StartupFigures& figures : rounds) out.push_back(figures.*field);
    return out;
}

inline void print_startup_figure(const char* what, const StartupSides& sides, double StartupFigures::*field,
                                 const char* unit) {
    const std::vector<double> bare = startup_values(sides.bare, field);
    const std::vector<double> hub = startup_values(sides.hub, field);
    std::printf("%s, median of %zu (spread): bare %s %s, hub %s %s, ratio %s\n", what, bare.size(),
                shown(spread_of(bare), 1).c_str(), unit, shown(spread_of(hub), 1).c_str(), unit,
                shown(ratio_per_round(hub, bare)).c_str());
}

// Everything but the start-up measured from outside the process: `first`
// from rounds that closed at the first whole frame, `idle` from rounds that
// idled after it.
inline void print_startup_report(const char* first_frame_from, const StartupSides& first, const StartupSides& idle) {
    char what[128];
    std::snprintf(what, sizeof what, "%s to first whole frame", first_frame_from);
    print_startup_figure(what, first, &StartupFigures::first_frame_ms, "ms");
    print_startup_figure("CPU to first whole frame", first, &StartupFigures::first_frame_cpu_ms, "ms");
    std::printf("hub's first whole frame is frame %s (0: the very first)\n",
                shown(spread_of(startup_values(first.hub, &StartupFigures::first_frame_number)), 0).c_str());
    std::printf("idle frames over %lld s: bare %s, hub %s\n", static_cast<long long>(idle_span.count()),
                shown(spread_of(startup_values(idle.bare, &StartupFigures::idle_frames)), 0).c_str(),
                shown(spread_of(startup_values(idle.hub, &StartupFigures::idle_frames)), 0).c_str());
    print_startup_figure("idle CPU", idle, &StartupFigures::idle_cpu_percent, "%");
}

}  // namespace bench
