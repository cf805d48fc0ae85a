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
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "probe_process.h"
#include "shell/tests/process.h"
#include "startup_figures.h"
#include "startup_report.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using bench::StartupFigures;

// The X server and the Wine prefix, for the whole run.
class WineSession {
public:
    WineSession() : x_(1400, 1000), prefix_(fs::temp_directory_path(), "wine-startup", WITH_WINE, x_.display()) {}

    bool start() {
        if (x_.display().empty()) {
            std::fprintf(stderr, "no X server\n");
            return false;
        }
        return prefix_.start();
    }

    // One window's process, timed from its start; none when it failed.
    std::optional<StartupFigures> measure(const fs::path& probe, bool idles) const {
        return bench::measure_probe_process(
            WITH_WINE, prefix_.options({prefix_.prefix().string(), probe.string(), bench::probe_mode(idles)}),
            probe.filename().string(), idles);
    }

private:
    // Declared first: the prefix's server ends before the X server does.
    shell_test::XServer x_;
    bench::WinePrefix prefix_;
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
