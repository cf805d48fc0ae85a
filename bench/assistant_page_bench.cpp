// One frame of the assistant page with a 200-entry Thai transcript (user
// messages and answers with their step lists, an interrupted and a resolved
// entry among them) against the same page with an empty transcript, which
// shows the welcome screen, in the same run and window size. Prints both
// frame times and their ratio, and the share spent in the page's drawing.
// Needs a display: xvfb-run -a -s "-screen 0 1400x1000x24" build/bench/bench_assistant_page
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/tests/offline_app.h"
#include "assistant/assistant_panel.h"
#include "shell/desktop_main.h"
#include "shell/window_runner.h"
#include "window_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int warm_frames = 30;
constexpr int measured_frames = 150;
constexpr int rounds = 3;
constexpr std::size_t transcript_entries = 200;
constexpr const char* account_id = "e-1001";

double ui_ms = 0;  // in the app's ui() during the measured frames
bool measuring = false;

// Entries alternate between the user and the assistant, as a conversation does.
std::vector<assistant::ChatItem> thai_transcript() {
    std::vector<assistant::ChatItem> items;
    for (std::size_t i = 0; i < transcript_entries; ++i) {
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
    items[transcript_entries - 3].is_error = true;
    items[transcript_entries - 3].resolved = true;
    return items;
}

class HubAssistant final : public app::WindowApp {
public:
    HubAssistant(app::CreationContext& context, bool filled)
        : app_(app::make_offline_app(context, account_id, "Bench Employee")) {
        app::DesktopApp& app = *app_;
        app.font_check_started = true;
        app.page = app::Page::Assistant;
        app.assistant.account_id = account_id;
        app.assistant.target = assistant::ChatTarget::VideoEditor;
        if (filled) app.assistant.transcript = thai_transcript();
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

// Milliseconds per frame over the measured frames of one window.
double measure(bool filled) {
    return bench::frame_ms(
        shell::hub_window_options(),
        [filled](app::CreationContext& context) { return std::make_unique<HubAssistant>(context, filled); },
        warm_frames, measured_frames, measuring);
}

}  // namespace

int main() {
    double welcome = 0, filled = 0, welcome_ui = 0, filled_ui = 0;
    // Alternating, so that both meet the same machine state.
    for (int round = 0; round < rounds; ++round) {
        ui_ms = 0;
        const double w = measure(false);
        welcome_ui += ui_ms / measured_frames;
        ui_ms = 0;
        const double f = measure(true);
        filled_ui += ui_ms / measured_frames;
        if (w < 0 || f < 0) return 2;
        welcome += w;
        filled += f;
    }
    std::printf("empty welcome page %.3f ms (baseline), %zu-entry Thai transcript %.3f ms, ratio %.2f; "
                "page code %.3f ms against %.3f ms\n",
                welcome / rounds, transcript_entries, filled / rounds, filled / welcome, filled_ui / rounds,
                welcome_ui / rounds);
    return 0;
}
