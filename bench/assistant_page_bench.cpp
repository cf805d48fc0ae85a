// One frame of the assistant page with a long Thai transcript (user messages
// and answers with their step lists, an interrupted and a resolved entry
// among them; 2,000 entries unless the first argument names another length)
// against the same page with 20 entries (goal: at most 1.2 times its frame)
// and with the empty welcome screen, in the same run and window size, on an
// X server of the bench's own. Rounds alternate which side goes first; each
// figure is the median of the rounds with their spread, also for the share
// spent in the page's drawing.
// usage: bench_assistant_page [entries] [rounds]
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/offline_app.h"
#include "assistant/assistant_panel.h"
#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "hub/window_runner.h"
#include "round_stats.h"
#include "shell/tests/process.h"
#include "window_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int window_width = 1400;
constexpr int window_height = 1000;
constexpr int warm_frames = 30;
constexpr int measured_frames = 150;
constexpr int default_rounds = 5;
constexpr std::size_t short_transcript = 20;
constexpr std::size_t default_long_transcript = 2000;
constexpr double goal = 1.2;
constexpr const char* account_id = "e-1001";

double ui_ms = 0;  // in the app's ui() during the measured frames
bool measuring = false;

// Entries alternate between the user and the assistant, as a conversation does.
std::vector<assistant::ChatItem> thai_transcript(std::size_t entries) {
    std::vector<assistant::ChatItem> items;
    for (std::size_t i = 0; i < entries; ++i) {
        assistant::ChatItem item;
        item.is_user = i % 2 == 0;
        if (item.is_user) {
            item.text = "ช่วยอ่านโปรเจกต์ Ravik ที่เปิดอยู่ แล้วสร้าง Bin ชื่อ งานใหม่ ที่ " + std::to_string(i);
        } else {
            item.text = "สร้าง Bin ชื่อ งานใหม่ ในโปรเจกต์แล้ว ขั้นตอนที่ทำสำเร็จไปแล้วคงอยู่ในแอป "
                        "คุณสามารถเลือกคลิปที่ต้องการแล้วย้ายเข้าไปได้ทันที";
            item.steps = {{"อ่านบริบทของโปรเจกต์", true}, {"สร้าง Bin ชื่อ งานใหม่", true}};
        }
        items.push_back(std::move(item));
    }
    if (entries >= 3) {
        items[entries - 3].is_error = true;
        items[entries - 3].resolved = true;
    }
    return items;
}

class HubAssistant final : public app::WindowApp {
public:
    HubAssistant(app::CreationContext& context, std::size_t entries)
        : app_(app::make_offline_app(context, account_id, "Bench Employee")) {
        app::DesktopApp& hub = *app_;
        hub.state.font_check_started = true;
        hub.state.page = app::Page::Assistant;
        hub.state.assistant.account_id = account_id;
        hub.state.assistant.target = assistant::ChatTarget::VideoEditor;
        hub.state.assistant.transcript = thai_transcript(entries);
    }

    void logic(app::Frame& frame) override {
        app_->logic(frame);
        frame.repaint_after(std::chrono::milliseconds(0));
    }
    void ui(app::Frame& frame) override {
        const Clock::time_point start = Clock::now();
        app_->ui(frame);
        if (measuring) ui_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    bool prepare_fonts() override { return app_->prepare_fonts(); }
    bool wants_follow_up() const override { return app_->wants_follow_up(); }
    void set_content_scale(float scale) override { app_->set_content_scale(scale); }

private:
    std::unique_ptr<app::DesktopApp> app_;
};

// One side of the comparison: a window with a transcript of `entries`, its
// frame times and the page code's share of them, one value a round.
struct Side {
    const char* name;
    std::size_t entries;
    std::vector<double> page_ms;
    bool failed = false;

    // Milliseconds per frame over the measured frames of one window.
    double measure() {
        ui_ms = 0;
        shell::WindowOptions options = shell::hub_window_options();
        options.width = window_width;
        options.height = window_height;
        const std::size_t n = entries;
        const double ms = bench::frame_ms(
            options, [n](app::CreationContext& context) { return std::make_unique<HubAssistant>(context, n); },
            warm_frames, measured_frames, measuring);
        if (ms < 0) failed = true;
        page_ms.push_back(ui_ms / measured_frames);
        return ms;
    }
};

std::size_t argument(int argc, char** argv, int index, std::size_t fallback) {
    if (argc <= index) return fallback;
    const long value = std::strtol(argv[index], nullptr, 10);
    return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t long_transcript = argument(argc, argv, 1, default_long_transcript);
    const int rounds = static_cast<int>(argument(argc, argv, 2, default_rounds));
    // A server of its own, on a display number it picks itself: one found by
    // probing numbers can belong to another run that ends under this one.
    const shell_test::XServer x(window_width, window_height);
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);

    std::vector<Side> sides{{"empty welcome page", 0, {}}, {"transcript", short_transcript, {}},
                            {"transcript", long_transcript, {}}};
    std::vector<bench::Side> runs;
    for (Side& side : sides) runs.push_back([&side] { return side.measure(); });
    const std::vector<std::vector<double>> frames = bench::alternate_rounds(rounds, runs);
    for (const Side& side : sides) {
        if (side.failed) return 2;
    }

    std::printf("assistant page, %d rounds of %d frames, median (spread) in ms per frame:\n", rounds, measured_frames);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Side& side = sides[i];
        std::string name = side.name;
        if (side.entries != 0) name = std::to_string(side.entries) + "-entry Thai " + name;
        std::printf("  %-32s frame %s, page code %s\n", name.c_str(), bench::shown(bench::spread_of(frames[i]), 3).c_str(),
                    bench::shown(bench::spread_of(side.page_ms), 3).c_str());
    }
    const bench::Spread ratio = bench::ratio_per_round(frames[2], frames[1]);
    const bench::Spread page_ratio = bench::ratio_per_round(sides[2].page_ms, sides[1].page_ms);
    std::printf("%zu entries against %zu: frame ratio %s (goal %.2f), page code ratio %s; "
                "%zu entries against the welcome page: frame ratio %s\n",
                long_transcript, short_transcript, bench::shown(ratio).c_str(), goal, bench::shown(page_ratio).c_str(),
                long_transcript, bench::shown(bench::ratio_per_round(frames[2], frames[0])).c_str());
    return ratio.median <= goal ? 0 : 1;
}
