// The window probes (startup_probe.h) started as processes of their own and
// timed from the moment the bench starts them, so that the figure holds what
// a user waits for: loading the program and its libraries, the toolkit's and
// driver's set-up, the window and the first whole frame. For the start-up
// benches of both builds (the Windows program under Wine, the Linux one
// directly).
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wall_clock.h"
#include "round_stats.h"
#include "shell/tests/process.h"
#include "startup_figures.h"
#include "startup_report.h"

namespace bench {

inline constexpr auto probe_first_frame_limit = std::chrono::seconds(60);
// The settle and idle spans, with room for a slow start.
inline constexpr auto probe_idle_limit = std::chrono::seconds(90);

// The probe's argument: "idle" keeps its window open to measure idle CPU.
inline std::string probe_mode(bool idles) { return idles ? "idle" : "first"; }

// Starts `program` (the probe, or what runs it) and reads the probe's figures,
// with `process_start_ms` from this start to its first whole frame; none when
// it failed. `name` names the probe in messages.
inline std::optional<StartupFigures> measure_probe_process(const std::filesystem::path& program,
                                                           const shell_test::ProcessOptions& options,
                                                           const std::string& name, bool idles) {
    const std::optional<std::uint64_t> started = platform::system_unix_nanos();
    shell_test::Process window(program, options);
    std::optional<shell_test::ProcessResult> ended = window.wait_for(idles ? probe_idle_limit : probe_first_frame_limit);
    if (!ended) {
        window.kill_and_wait();
        std::fprintf(stderr, "%s did not end\n", name.c_str());
        return std::nullopt;
    }
    std::optional<StartupFigures> figures = figures_from_output(ended->out);
    if (ended->status != 0 || !figures || !started || figures->first_frame_unix_ns < *started) {
        std::fprintf(stderr, "%s: exit status %d, no figures\n%s", name.c_str(), ended->status, ended->err.c_str());
        return std::nullopt;
    }
    figures->process_start_ms = static_cast<double>(figures->first_frame_unix_ns - *started) / 1e6;
    figures->before_main_ms = figures->process_start_ms - figures->first_frame_ms;
    return figures;
}

struct Probes {
    std::filesystem::path bare;
    std::filesystem::path hub;
};

// One probe's run in a bench's own setting (its X server, its Wine prefix).
using ProbeRun = std::function<std::optional<StartupFigures>(const std::filesystem::path& probe, bool idles)>;

// Alternating rounds of both probes; none when one failed.
inline std::optional<StartupSides> measure_probe_rounds(const ProbeRun& run, const Probes& probes, int rounds,
                                                        bool idles) {
    StartupSides sides;
    bool measured = true;
    const auto side = [&](std::vector<StartupFigures>& into, const std::filesystem::path& probe) {
        return [&into, &measured, &run, probe, idles] {
            const std::optional<StartupFigures> figures = measured ? run(probe, idles) : std::nullopt;
            measured = measured && figures.has_value();
            into.push_back(figures.value_or(StartupFigures{}));
            return 0.0;
        };
    };
    alternate_rounds(rounds, {side(sides.bare, probes.bare), side(sides.hub, probes.hub)});
    if (!measured) return std::nullopt;
    return sides;
}

// The probes' first-frame and idle rounds, after one untimed round of each
// (a program's first run meets caches that later runs find filled); none
// when a probe failed.
struct ProbeRounds {
    StartupSides first;
    StartupSides idle;
};

inline std::optional<ProbeRounds> measure_probes(const ProbeRun& run, const Probes& probes, int first_frame_rounds,
                                                 int idle_rounds) {
    if (!measure_probe_rounds(run, probes, 1, false)) return std::nullopt;
    std::optional<StartupSides> first = measure_probe_rounds(run, probes, first_frame_rounds, false);
    std::optional<StartupSides> idle = first ? measure_probe_rounds(run, probes, idle_rounds, true) : std::nullopt;
    if (!first || !idle) return std::nullopt;
    return ProbeRounds{std::move(*first), std::move(*idle)};
}

// The probes' paths in `folder`, or none (with a message) when one is missing.
inline std::optional<Probes> find_probes(const std::filesystem::path& folder, const std::string& extension,
                                         const char* how_to_build) {
    Probes probes{folder / ("bare_startup_probe" + extension), folder / ("hub_startup_probe" + extension)};
    for (const std::filesystem::path& probe : {probes.bare, probes.hub}) {
        if (!std::filesystem::is_regular_file(probe)) {
            std::fprintf(stderr, "no %s: %s\n", probe.string().c_str(), how_to_build);
            return std::nullopt;
        }
    }
    return probes;
}

// The figures of the probes' first-frame rounds that only a bench starting
// them can take.
inline void print_probe_start(const StartupSides& first) {
    print_startup_figure("process start to first whole frame", first, &StartupFigures::process_start_ms, "ms");
    print_startup_figure("  of it before the program's main (loading, libraries' set-up)", first,
                         &StartupFigures::before_main_ms, "ms");
}

}  // namespace bench
