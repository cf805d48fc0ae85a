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
// window's process (probe_process.h). Rounds alternate which window starts first; figures are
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

#include "probe_process.h"
#include "shell/tests/process.h"
#include "startup_figures.h"
#include "startup_report.h"

namespace {

namespace fs = std::filesystem;
using bench::StartupFigures;
using shell_test::Process;
using shell_test::ProcessOptions;
using shell_test::ProcessResult;

constexpr auto prefix_limit = std::chrono::minutes(4);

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
        return bench::measure_probe_process(WITH_WINE, options({prefix().string(), probe.string(), bench::probe_mode(idles)}),
                                            probe.filename().string(), idles);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUILD-WINDOWS [first-frame rounds] [idle rounds]\n", argv[0]);
        return 64;
    }
    // The probes run from the session's own folder: a relative path would name nothing there.
    const fs::path windows_build = fs::absolute(argv[1]);
    const std::optional<bench::Probes> probes =
        bench::find_probes(windows_build / "bench", ".exe", "build the Windows program first (scripts/build-windows)");
    if (!probes) return 1;
    const int first_frame_rounds = bench::rounds_argument(argc, argv, 2, bench::default_first_frame_rounds);
    const int idle_rounds = bench::rounds_argument(argc, argv, 3, bench::default_idle_rounds);

    WineSession session;
    if (!session.start()) return 1;
    const auto rounds = bench::measure_probes([&session](const fs::path& probe, bool idles) { return session.measure(probe, idles); },
                                              *probes, first_frame_rounds, idle_rounds);
    if (!rounds) return 1;
    bench::print_probe_start(rounds->first);
    bench::print_startup_report("program's main", rounds->first, rounds->idle);
    return 0;
}
