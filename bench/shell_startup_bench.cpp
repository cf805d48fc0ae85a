// Start-up to first frame and idle CPU of the hub window, against a bare
// GLFW + Dear ImGui window with the same sleeping event loop, in one run.
// Rounds alternate which window opens first; each figure is the median of
// its rounds with their spread, and each ratio is taken round by round.
// The hub's first frame counts once it holds all its text: a frame drawn
// while glyphs still wait for the atlas leaves those texts out.
// Both windows run under the allocator's rule for large blocks that the
// hub's own main sets, and the bare window's first frame shows its label.
// Needs a display:  xvfb-run -a build/bench/shell_startup_bench [first-frame rounds] [idle rounds]
#include <cstdio>
#include <optional>
#include <vector>

#include "hub_startup.h"
#include "platform/memory.h"
#include "round_stats.h"
#include "startup_meter.h"
#include "startup_report.h"

namespace {

using bench::StartupFigures;
using bench::StartupSides;

// Alternating rounds of both windows; none when a window did not open.
std::optional<StartupSides> measure_rounds(int rounds, bool idles) {
    StartupSides sides;
    bool opened = true;
    const auto side = [&](std::vector<StartupFigures>& into, std::optional<StartupFigures> (*measure)(bool)) {
        return [&into, &opened, measure, idles] {
            const std::optional<StartupFigures> figures = measure(idles);
            opened = opened && figures.has_value();
            into.push_back(figures.value_or(StartupFigures{}));
            return 0.0;
        };
    };
    bench::alternate_rounds(rounds,
                            {side(sides.bare, bench::measure_bare_startup), side(sides.hub, bench::measure_hub_startup)});
    if (!opened) return std::nullopt;
    return sides;
}

}  // namespace

int main(int argc, char** argv) {
    // As the hub's own main sets it, before any window opens.
    platform::return_large_blocks_when_freed();
    const int first_frame_rounds = bench::rounds_argument(argc, argv, 1, bench::default_first_frame_rounds);
    const int idle_rounds = bench::rounds_argument(argc, argv, 2, bench::default_idle_rounds);
    const std::optional<StartupSides> first = measure_rounds(first_frame_rounds, false);
    const std::optional<StartupSides> idle = first ? measure_rounds(idle_rounds, true) : std::nullopt;
    if (!first || !idle) {
        std::fprintf(stderr, "no window could be opened (is there a display?)\n");
        return 1;
    }
    bench::print_startup_report("start-up", *first, *idle);
    return 0;
}
