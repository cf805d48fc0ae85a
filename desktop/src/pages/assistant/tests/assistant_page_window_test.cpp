// The assistant page drawn by the hub's own object in a window on an X server
// of its own, in set-up states: the welcome screen in both languages, a
// running request's steps, an interrupted and a resolved item, the pane of a
// wide page and the strip of a narrow one. The screenshots stay in the build
// folder's artifacts; each scene is checked by the colours of its boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/offline_app.h"
#include "assistant/page_state.h"
#include "shell/tests/page_window.h"

// The software GL driver keeps allocations past the window's end (see the
// shell's window tests); memory errors are still caught.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }

namespace assistant {
namespace {

using shell_test::Rgb;
using shell_test::Screenshot;

constexpr Rgb kBoxFill{14, 20, 32};
constexpr int kNavWidth = 190;
constexpr int kHeaderHeight = 68;
constexpr int kMainMargin = 24;

struct Scene {
    const char* name;
    int window_width;  // points; the narrow scenes leave less than 1040 beside the navigation
    std::function<void(AssistantPanel&)> set_up;
};

ContextSnapshot kelto_snapshot() {
    ContextSnapshot snapshot;
    snapshot.target = ChatTarget::ImageEditor;
    snapshot.title = "โปสเตอร์งานวัด.kel";
    snapshot.app_version = "2.4.1";
    snapshot.dirty = Tristate::Yes;
    snapshot.has_document = Tristate::Yes;
    snapshot.selected_count = 3;
    return snapshot;
}

ChatItem user_item(std::string text) { return ChatItem{std::move(text), {}, true, false, false}; }

struct Shot {
    Screenshot screen;
    std::chrono::milliseconds repaint_delay;
    bool busy = false;  // the panel's, when the screen was taken
};

class AssistantPageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(window_.start()); }

    // The page of a signed-in hub in the scene's state; the screen after a few frames.
    std::optional<Shot> shoot(const Scene& scene) {
        bool busy = false;
        auto shot = window_.shoot(shell_test::PageScene{
            scene.name, scene.window_width,
            [&](app::CreationContext& context) {
                auto made = app::make_offline_app(context, "e-1001", "Test Employee");
                made->font_check_started = true;
                made->page = app::Page::Assistant;
                made->assistant.account_id = "e-1001";
                scene.set_up(made->assistant);
                return made;
            },
            [](app::DesktopApp&) {}, [&](app::DesktopApp& app) { busy = app.assistant.busy; }});
        if (!shot) return std::nullopt;
        return Shot{std::move(shot->screen), shot->repaint_delay, busy};
    }

    shell_test::PageWindow window_{ASSISTANT_ARTIFACTS};
};

// The share of box-fill pixels in a rectangle, in per cent.
int box_share(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    return shot.count(x0, y0, x1, y1, kBoxFill) * 100 / ((x1 - x0) * (y1 - y0));
}

// Where the pane stands on a wide page, below its selector (and below where a strip would end).
int pane_share(const Screenshot& shot, int window_width) {
    const int right = window_width - kMainMargin;
    return box_share(shot, right - 230, kHeaderHeight + 220, right - 20, kHeaderHeight + 380);
}

// Where the strip stands on a narrow page, right of its texts, left of where a pane would be.
int strip_share(const Screenshot& shot, int window_width) {
    return box_share(shot, kNavWidth + kMainMargin + 350, kHeaderHeight + 125, window_width - kMainMargin - 300,
                     kHeaderHeight + 170);
}

TEST_F(AssistantPageWindowTest, ScenesShowThePaneWhenWideAndTheStripWhenNarrow) {
    const std::vector<Scene> scenes = {
        {"welcome-en", 1280, [](AssistantPanel& panel) { panel.english = true; }},
        {"welcome-th", 1280, [](AssistantPanel&) {}},
        {"steps", 1280,
         [](AssistantPanel& panel) {
             panel.transcript = {user_item("เปิด Savoli Ravik ให้ฉัน")};
             panel.steps = {ActionStep{"ตรวจสอบรายการแอป", true}, ActionStep{"เปิด Savoli Ravik", false}};
             panel.busy = true;
             panel.status = "กำลังส่งคำขอ…";
         }},
        {"interrupted", 1280,
         [](AssistantPanel& panel) {
             panel.transcript = {user_item("มีโปรแกรม Savoli อะไรติดตั้งในเครื่องนี้แล้วบ้าง"),
                                 ChatItem{std::string(kWorkerGoneText), {}, false, true, false}};
             panel.retry_available = true;
         }},
        {"resolved", 1280,
         [](AssistantPanel& panel) {
             panel.english = true;
             panel.transcript = {user_item("Which Savoli apps are installed on this device?"),
                                 ChatItem{"The request timed out.", {}, false, true, true},
                                 ChatItem{"Ravik 3.2.0 and Kelto 2.4.1 are installed.",
                                          {ActionStep{"Checked installed apps", true}}, false, false, false}};
         }},
        {"pane-wide", 1280,
         [](AssistantPanel& panel) {
             panel.english = true;
             panel.target = ChatTarget::ImageEditor;
             panel.snapshot = kelto_snapshot();
             panel.transcript = {user_item("Set the selected layer's opacity in Kelto to 50%."),
                                 ChatItem{"Done: the layer is at 50%.", {ActionStep{"Set opacity", true}}, false,
                                          false, false}};
         }},
        {"strip-narrow", 1000,
         [](AssistantPanel& panel) {
             panel.target = ChatTarget::ImageEditor;
             panel.snapshot = kelto_snapshot();
             panel.transcript = {user_item("ปรับความทึบของเลเยอร์ที่เลือกใน Kelto เป็น 50%")};
         }},
    };
    int busy_scenes = 0;
    for (const Scene& scene : scenes) {
        const auto taken = shoot(scene);
        EXPECT_TRUE(taken) << scene.name;
        if (!taken) continue;
        const Screenshot* shot = &taken->screen;
        busy_scenes += taken->busy ? 1 : 0;
        // A running request repaints its page every 100 ms; an idle one waits for the logic's second.
        EXPECT_EQ(taken->repaint_delay, std::chrono::milliseconds(taken->busy ? 100 : 1000)) << scene.name;
        const bool wide = scene.window_width - kNavWidth - 2 * kMainMargin >= 1040;
        if (wide) {
            EXPECT_GT(pane_share(*shot, scene.window_width), 60) << scene.name;
            EXPECT_LT(strip_share(*shot, scene.window_width), 10) << scene.name;
        } else {
            EXPECT_LT(pane_share(*shot, scene.window_width), 10) << scene.name;
            EXPECT_GT(strip_share(*shot, scene.window_width), 60) << scene.name;
        }
    }
    EXPECT_EQ(busy_scenes, 1) << "the steps scene runs a request";
}

}  // namespace
}  // namespace assistant
