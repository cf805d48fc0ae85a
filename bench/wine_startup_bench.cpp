// Start-up to first frame and idle CPU of the Windows program's hub window
// under Wine, against the bare toolkit window built the same way (the same
// cross toolchain, static libraries and toolkit back ends), each started as a
// Windows program of its own: a Windows build's bench/hub_startup_probe.exe
// and bench/bare_startup_probe.exe. Both run on one Xvfb of the bench's own
// (as the Wine window test sets it up) in one Wine prefix, made before any
// round; a persistent wineserver keeps that prefix's session up, and each
// window runs once untimed before the rounds, so that neither the prefix's
// making nor Wine's session start is timed, only the program's own start.
// Each window detects its first whole frame by the Linux bench's rule
// (startup_meter.h); the bench times it from the moment it starts the
// window's process. Rounds alternate which window starts first; figures are
// medians with their spread, ratios are taken round by round.
//   build/bench/bench_wine_startup BUILD-WINDOWS [first-frame rounds] [idle rounds]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/wall_clock.h"
#include "round_stats.h"
#include "shell/tests/process.h"
#include "startup_figures.h"
#include "startup_report.h"

namespace {

namespace fs = std::filesystem;
using bench::StartupFigures;
using bench::StartupSides;
using shell_test::Process;
using shell_test::ProcessOptions;
using shell_test::ProcessResult;

constexpr auto prefix_limit = std::chrono::minutes(4);
constexpr auto first_frame_limit = std::chrono::seconds(60);
// The settle and idle spans, with room for a slow start.
constexpr auto idle_limit = std::chrono::seconds(90);

// The X server, the Wine prefix and the folder they live in, for the whole run.
class WineSession {
public:
    WineSession() : x_(1400, 1000) {
        std::string pattern = (fs::temp_directory_path() / "wine-startup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;
    ~WineSession() {
        if (root_.empty()) return;
        // Wine's own processes of this prefix end with its server.
        run("/usr/bin/wineserver", {"-k"});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Makes the prefix, then keeps its server up for the rest of the run.
    bool start() {
        if (root_.empty() || x_.display().empty()) {
            std::fprintf(stderr, "no temporary folder or no X server\n");
            return false;
        }
        Process first(WITH_WINE, options({prefix().string(), "cmd", "/c", "exit"}));
        const std::optional<ProcessResult> made = first.wait_for(prefix_limit);
        if (!made || made->status != 0) {
            std::fprintf(stderr, "the Wine prefix was not made\n");
            return false;
        }
        // The server that made the prefix goes on its own; a persistent one
        // takes its place.
        run("/usr/bin/wineserver", {"-w"});
        return run("/usr/bin/wineserver", {"-p"}).status == 0;
    }

    // One window's process, timed from its start; none when it failed.
    std::optional<StartupFigures> measure(const fs::path& probe, bool idles) const {
        const std::optional<std::uint64_t> started = platform::system_unix_nanos();
        Process window(WITH_WINE, options({prefix().string(), probe.string(), idles ? "idle" : "first"}));
        std::optional<ProcessResult> ended = window.wait_for(idles ? idle_limit : first_frame_limit);
        if (!ended) {
            window.kill_and_wait();
            std::fprintf(stderr, "%s did not end\n", probe.filename().string().c_str());
            return std::nullopt;
        }
        std::optional<StartupFigures> figures = bench::figures_from_output(ended->out);
        if (ended->status != 0 || !figures || !started || figures->first_frame_unix_ns < *started) {
            std::fprintf(stderr, "%s: exit status %d, no figures\n%s", probe.filename().string().c_str(),
                         ended->status, ended->err.c_str());
            return std::nullopt;
        }
        figures->process_start_ms = static_cast<double>(figures->first_frame_unix_ns - *started) / 1e6;
        return figures;
    }

private:
    fs::path prefix() const { return root_ / "wine"; }

    ProcessOptions options(std::vector<std::string> arguments) const {
        const std::map<std::string, std::string> environment{{"DISPLAY", x_.display()},
                                                             {"HOME", root_.string()},
                                                             {"PATH", "/usr/bin:/bin"},
                                                             {"WINEPREFIX", prefix().string()},
                                                             {"WINEDEBUG", "-all"}};
        return {std::move(arguments), environment, root_, root_};
    }

    ProcessResult run(const fs::path& program, std::vector<std::string> arguments) const {
        return shell_test::run_process(program, options(std::move(arguments)));
    }

    shell_test::XServer x_;
    fs::path root_;
};

struct Probes {
    fs::path bare;
    fs::path hub;
};

// Alternating rounds of both windows; none when a window failed.
std::optional<StartupSides> measure_rounds(const WineSession& session, const Probes& probes, int rounds,
                                           bool idles) {
    StartupSides sides;
    bool measured = true;
    const auto side = [&](std::vector<StartupFigures>& into, const fs::path& probe) {
        return [&into, &measured, &session, probe, idles] {
            const std::optional<StartupFigures> figures = measured ? session.measure(probe, idles) : std::nullopt;
            measured = measured && figures.has_value();
            into.push_back(figures.value_or(StartupFigures{}));
            return 0.0;
        };
    };
    bench::alternate_rounds(rounds, {side(sides.bare, probes.bare), side(sides.hub, probes.hub)});
    if (!measured) return std::nullopt;
    return sides;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUILD-WINDOWS [first-frame rounds] [idle rounds]\n", argv[0]);
        return 64;
    }
    // The probes run from the session's own folder: a relative path would name nothing there.
    const fs::path windows_build = fs::absolute(argv[1]);
    const Probes probes{windows_build / "bench" / "bare_startup_probe.exe",
                        windows_build / "bench" / "hub_startup_probe.exe"};
    for (const fs::path& probe : {probes.bare, probes.hub}) {
        if (!fs::is_regular_file(probe)) {
            std::fprintf(stderr, "no %s: build the Windows program first (scripts/build-windows)\n",
                         probe.string().c_str());
            return 1;
        }
    }
    const int first_frame_rounds = bench::rounds_argument(argc, argv, 2, bench::default_first_frame_rounds);
    const int idle_rounds = bench::rounds_argument(argc, argv, 3, bench::default_idle_rounds);

    WineSession session;
    if (!session.start()) return 1;
    // Untimed: each window's first run under a prefix meets caches that later runs find filled.
    if (!measure_rounds(session, probes, 1, false)) return 1;
    const std::optional<StartupSides> first = measure_rounds(session, probes, first_frame_rounds, false);
    const std::optional<StartupSides> idle = first ? measure_rounds(session, probes, idle_rounds, true) : std::nullopt;
    if (!first || !idle) return 1;
    bench::print_startup_figure("process start to first whole frame", *first, &StartupFigures::process_start_ms,
                                "ms");
    bench::print_startup_report("program's main", *first, *idle);
    return 0;
}
