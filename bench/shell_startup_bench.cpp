// Start-up to first frame and idle CPU of the hub window, against a bare
// GLFW + Dear ImGui window with the same sleeping event loop, in one run.
// First each window as a program of its own, timed from the moment the bench
// starts it (probe_process.h): bench/hub_startup_probe and
// bench/bare_startup_probe beside this bench, the bare one linking only the
// toolkit's libraries. That is what a user waits for. Then both windows
// inside this one warm process, where the libraries are loaded and the
// toolkit and driver already set up: the difference between the two is what
// a start costs before the window's own code runs.
// Rounds alternate which window opens first; each figure is the median of
// its rounds with their spread, and each ratio is taken round by round.
// The hub's first frame counts once it holds all its text: a frame drawn
// while glyphs still wait for the atlas leaves those texts out.
// Both windows run under the allocator's rule for large blocks that the
// hub's own main sets, and the bare window's first frame shows its label.
// Needs a display:  xvfb-run -a build/bench/shell_startup_bench [first-frame rounds] [idle rounds]
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hub_startup.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/temp.h"
#include "probe_process.h"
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

// The probes' rounds, each probe a process of this bench's display, in a
// temporary folder of its own; none when a probe failed.
std::optional<bench::ProbeRounds> measure_probe_processes(int first_frame_rounds, int idle_rounds) {
    namespace fs = std::filesystem;
    const std::optional<bench::Probes> probes = bench::find_probes(
        fs::canonical("/proc/self/exe").parent_path(), "", "build them (targets hub_startup_probe, bare_startup_probe)");
    if (!probes) return std::nullopt;
    auto folder = platform::TempDir::create_in(fs::temp_directory_path(), {"savoli-startup-bench-", "", 6});
    if (!folder) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", folder.error().message.c_str());
        return std::nullopt;
    }
    std::map<std::string, std::string> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "HOME", "PATH", "XDG_RUNTIME_DIR", "LANG"}) {
        if (auto value = platform::get_env(name)) environment[name] = *value;
    }
    const fs::path root = folder->path();
    return bench::measure_probes(
        [&](const fs::path& probe, bool idles) {
            return bench::measure_probe_process(probe, {{bench::probe_mode(idles)}, environment, root, root},
                                                probe.filename().string(), idles);
        },
        *probes, first_frame_rounds, idle_rounds);
}

}  // namespace

int main(int argc, char** argv) {
    // As the hub's own main sets it, before any window opens.
    platform::return_large_blocks_when_freed();
    const int first_frame_rounds = bench::rounds_argument(argc, argv, 1, bench::default_first_frame_rounds);
    const int idle_rounds = bench::rounds_argument(argc, argv, 2, bench::default_idle_rounds);
    const std::optional<bench::ProbeRounds> spawned = measure_probe_processes(first_frame_rounds, idle_rounds);
    if (!spawned) return 1;
    const std::optional<StartupSides> first = measure_rounds(first_frame_rounds, false);
    const std::optional<StartupSides> idle = first ? measure_rounds(idle_rounds, true) : std::nullopt;
    if (!first || !idle) {
        std::fprintf(stderr, "no window could be opened (is there a display?)\n");
        return 1;
    }
    std::printf("each window a program of its own:\n");
    bench::print_probe_start(spawned->first);
    bench::print_startup_report("program's main", spawned->first, spawned->idle);
    std::printf("both windows inside this warm process:\n");
    bench::print_startup_report("start-up", *first, *idle);
    return 0;
}
