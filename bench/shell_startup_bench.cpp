// Start-up to first frame and idle CPU of the hub window, against a bare
// GLFW + Dear ImGui window with the same sleeping event loop, in one run.
// Rounds alternate which window opens first; each figure is the median of
// its rounds with their spread, and each ratio is taken round by round.
// The hub's first frame counts once it holds all its text: a frame drawn
// while glyphs still wait for the atlas leaves those texts out.
// Needs a display:  xvfb-run -a build/bench/shell_startup_bench [first-frame rounds] [idle rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "bare_window.h"
#include "round_stats.h"
#include "shell/desktop_main.h"
#include "shell/window_runner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int default_first_frame_rounds = 7;
constexpr int default_idle_rounds = 3;
constexpr auto idle_span = std::chrono::seconds(10);
// Start-up work that lands after the first frame (the stored-session check,
// the images no page has shown yet) is not idling: the idle span starts after it.
constexpr auto settle_span = std::chrono::seconds(3);

struct Figures {
    double first_frame_ms = 0;
    double first_frame_cpu_ms = 0;  // of every thread of the process: a loaded machine stretches wall time only
    double first_frame_number = 0;  // of the first whole frame, 0 for the very first
    double idle_cpu_percent = 0;
    double idle_frames = 0;
};

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Tracks the first whole frame, then (unless it stops there) the CPU used
// while the window idles.
struct Meter {
    explicit Meter(bool idle) : idles(idle) {}

    bool idles;
    Clock::time_point start = Clock::now();
    double cpu_start = cpu_seconds();
    std::optional<Clock::time_point> first_frame;
    std::optional<Clock::time_point> idle_start;
    double idle_cpu_start = 0;
    int frames = 0;
    Figures figures;

    // After each frame on screen; `whole` when it left nothing out. True
    // while the window should stay open.
    bool frame(bool whole) {
        const auto now = Clock::now();
        ++frames;
        if (!first_frame) {
            if (!whole) return true;
            figures.first_frame_ms = std::chrono::duration<double, std::milli>(now - start).count();
            figures.first_frame_cpu_ms = 1000.0 * (cpu_seconds() - cpu_start);
            figures.first_frame_number = frames - 1;
            first_frame = now;
            return idles;
        }
        if (!idle_start) {
            if (now - *first_frame >= settle_span) {
                idle_start = now;
                idle_cpu_start = cpu_seconds();
            }
            return true;
        }
        ++figures.idle_frames;
        if (now - *idle_start < idle_span) return true;
        const double wall = std::chrono::duration<double>(now - *idle_start).count();
        figures.idle_cpu_percent = 100.0 * (cpu_seconds() - idle_cpu_start) / wall;
        return false;
    }
};

// The hub window, as desktop_main opens it, without the inbox.
std::optional<Figures> measure_hub(bool idles) {
    Meter meter(idles);
    draw::HubImages images = shell::start_hub_images();
    const app::DesktopApp* hub = nullptr;
    auto ran = shell::run_window(
        shell::hub_window_options(),
        [&images, &hub](app::CreationContext& context) {
            auto made = std::make_unique<app::DesktopApp>(context, std::move(images));
            hub = made.get();
            return made;
        },
        [&meter, &hub](std::uint64_t) { return meter.frame(!hub->wants_follow_up()); });
    if (!ran) {
        std::fprintf(stderr, "hub window: %s\n", ran.error().message.c_str());
        return std::nullopt;
    }
    return meter.figures;
}

std::optional<Figures> measure_bare(bool idles) {
    Meter meter(idles);
    if (!bench::run_bare_window([&meter](bool) { return meter.frame(true); })) return std::nullopt;
    return meter.figures;
}

struct Sides {
    std::vector<Figures> bare;
    std::vector<Figures> hub;
};

// Alternating rounds of both windows; none when a window did not open.
std::optional<Sides> measure_rounds(int rounds, bool idles) {
    Sides sides;
    bool opened = true;
    const auto side = [&](std::vector<Figures>& into, std::optional<Figures> (*measure)(bool)) {
        return [&into, &opened, measure, idles] {
            const std::optional<Figures> figures = measure(idles);
            opened = opened && figures.has_value();
            into.push_back(figures.value_or(Figures{}));
            return 0.0;
        };
    };
    bench::alternate_rounds(rounds, {side(sides.bare, measure_bare), side(sides.hub, measure_hub)});
    if (!opened) return std::nullopt;
    return sides;
}

std::vector<double> values(const std::vector<Figures>& rounds, double Figures::*field) {
    std::vector<double> out;
    for (const Figures& figures : rounds) out.push_back(figures.*field);
    return out;
}

void print_figure(const char* what, const Sides& sides, double Figures::*field, const char* unit) {
    const std::vector<double> bare = values(sides.bare, field);
    const std::vector<double> hub = values(sides.hub, field);
    std::printf("%s, median of %zu (spread): bare %s %s, hub %s %s, ratio %s\n", what, bare.size(),
                bench::shown(bench::spread_of(bare), 1).c_str(), unit, bench::shown(bench::spread_of(hub), 1).c_str(),
                unit, bench::shown(bench::ratio_per_round(hub, bare)).c_str());
}

int rounds_argument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    const int rounds = std::atoi(argv[index]);
    return rounds > 0 ? rounds : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int first_frame_rounds = rounds_argument(argc, argv, 1, default_first_frame_rounds);
    const int idle_rounds = rounds_argument(argc, argv, 2, default_idle_rounds);
    const std::optional<Sides> first = measure_rounds(first_frame_rounds, false);
    const std::optional<Sides> idle = first ? measure_rounds(idle_rounds, true) : std::nullopt;
    if (!first || !idle) {
        std::fprintf(stderr, "no window could be opened (is there a display?)\n");
        return 1;
    }
    print_figure("start-up to first whole frame", *first, &Figures::first_frame_ms, "ms");
    print_figure("CPU to first whole frame", *first, &Figures::first_frame_cpu_ms, "ms");
    std::printf("hub's first whole frame is frame %s (0: the very first)\n",
                bench::shown(bench::spread_of(values(first->hub, &Figures::first_frame_number)), 0).c_str());
    std::printf("idle frames over %lld s: bare %s, hub %s\n", static_cast<long long>(idle_span.count()),
                bench::shown(bench::spread_of(values(idle->bare, &Figures::idle_frames)), 0).c_str(),
                bench::shown(bench::spread_of(values(idle->hub, &Figures::idle_frames)), 0).c_str());
    print_figure("idle CPU", *idle, &Figures::idle_cpu_percent, "%");
    return 0;
}
