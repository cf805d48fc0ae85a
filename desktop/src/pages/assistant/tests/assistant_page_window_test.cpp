// The assistant page drawn by the hub's own object in a window on an X server
// of its own, in set-up states: the welcome screen in both languages, a
// running request's steps, an interrupted and a resolved item, the pane of a
// wide page and the strip of a narrow one; and the starter cards driven by
// real key events. The screenshots stay in the build folder's artifacts; each
// scene is checked by the colours of its boxes.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/tests/offline_app.h"
#include "assistant/page_state.h"
#include "assistant/starters.h"
#include "draw/style.h"
#include "draw/tests/drawn_extent.h"
#include "hub/hub_window.h"
#include "hub/window_runner.h"
#include "result_checks.h"
#include "shell/tests/page_window.h"
#include "shell/tests/process.h"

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
                made->state.font_check_started = true;
                made->state.page = app::Page::Assistant;
                made->state.assistant.account_id = "e-1001";
                scene.set_up(made->state.assistant);
                return made;
            },
            [](app::DesktopApp&) {}, [&](app::DesktopApp& hub) { busy = hub.state.assistant.busy; }});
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

// The hub on the assistant page in a window of its own, driven by key and
// pointer events sent to its X server, one step at a time: each step's
// presses go out, a few frames later its releases, and a few frames after
// those its check looks at the hub.
class StarterKeysTest : public ::testing::Test {
protected:
    struct Step {
        const char* name;
        std::vector<std::vector<std::string>> press;    // xdotool commands
        std::vector<std::vector<std::string>> release;
        std::function<void(app::DesktopApp&)> check;
    };

    void SetUp() override {
        ASSERT_FALSE(x_.display().empty());
        std::string pattern = (std::filesystem::temp_directory_path() / "starter-keys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(kArtifacts);
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        // The pointer away from every card, so that none is hovered.
        ASSERT_EQ(xdotool({"mousemove", "2", "2"}), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    int xdotool(std::vector<std::string> arguments) const {
        const auto ran = shell_test::run_process(
            "/usr/bin/xdotool", {std::move(arguments), {{"DISPLAY", x_.display()}, {"PATH", "/usr/bin:/bin"}}, root_, root_});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran.status;
    }

    void shoot(const std::string& name) const {
        (void)shell_test::take_screenshot(x_.display(), root_);
        std::error_code ignored;
        std::filesystem::copy_file(root_ / "screen.png", kArtifacts / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }

    void run(const std::vector<Step>& steps) {
        constexpr std::uint64_t settle_frames = 8;  // new glyphs reach the atlas a frame after they are met
        constexpr std::uint64_t frames_per_phase = 4;
        app::DesktopApp* hub = nullptr;
        std::size_t step = 0;
        int phase = 0;  // 0: press, 1: release, 2: check
        std::uint64_t phase_at = settle_frames;
        auto ran = shell::run_window(
            shell::hub_window_options(),
            [&](app::CreationContext& context) {
                auto made = app::make_offline_app(context, "e-1001", "Test Employee");
                made->state.font_check_started = true;
                made->state.page = app::Page::Assistant;
                made->state.assistant.account_id = "e-1001";
                // A key held over slow frames must not repeat.
                ImGui::GetIO().KeyRepeatDelay = 30.0f;
                hub = made.get();
                return made;
            },
            [&](std::uint64_t frame) {
                // About 30 frames a second, whatever the repaint timer says.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                hub->repaint.request();
                if (frame < phase_at || hub->hub_text.has_pending_glyphs()) return frame < 2000;
                const Step& current = steps[step];
                SCOPED_TRACE(current.name);
                if (phase == 0) {
                    for (const auto& command : current.press) xdotool(command);
                } else if (phase == 1) {
                    for (const auto& command : current.release) xdotool(command);
                } else {
                    shoot(current.name);
                    current.check(*hub);
                    ++step;
                }
                phase = (phase + 1) % 3;
                phase_at = frame + frames_per_phase;
                return step < steps.size();
            });
        EXPECT_TRUE(succeeded(ran));
        EXPECT_EQ(step, steps.size()) << "the run ended before every step was checked";
    }

    static ImGuiWindow* message_list() {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (window->Active && std::string_view(window->Name).find("/savoli-chat-messages_") != std::string_view::npos)
                return window;
        return nullptr;
    }
    // Where the last frame drew the accent outline in the message list.
    static draw::DrawnExtent accent_outline() {
        ImGuiWindow* list = message_list();
        if (list == nullptr) return {};
        return draw::drawn_extent_of(*list->DrawList, draw::to_u32(draw::colors::accent));
    }
    static bool navigating_by_keys() {
        return (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) != 0;
    }
    // A press and its release in one go, as a quick tap: the window takes
    // the release a frame after the press, and the key is up before the
    // window system would repeat it.
    static std::vector<std::string> tap(const char* name) { return {"key", name}; }

    const std::filesystem::path kArtifacts{ASSISTANT_ARTIFACTS "/starter-keys"};
    shell_test::XServer x_{1400, 1000};
    std::filesystem::path root_;
};

TEST_F(StarterKeysTest, ACardTakesTheKeyboardFocusShowsItsOutlineAndIsActivatedByKeys) {
    const auto starters = conversation_starters(ChatTarget::Hub, false);
    draw::DrawnExtent first;
    int list_x = 0, list_y = 0;
    ImGuiID focus_before = 0;
    const std::vector<Step> steps{
        {"welcome", {}, {},
         [&](app::DesktopApp&) {
             ImGuiWindow* list = message_list();
             ASSERT_NE(list, nullptr);
             list_x = static_cast<int>(list->Pos.x) + 12;
             list_y = static_cast<int>(list->Pos.y) + 8;
             EXPECT_EQ(accent_outline().count, 0) << "no card has the keyboard focus yet";
             EXPECT_FALSE(navigating_by_keys()) << "the list does not hold the focus yet";
         }},
        // A click on the list's background, away from the cards, gives it the focus.
        {"list-focused", {}, {},
         [&](app::DesktopApp&) {
             // Sent here, as the place is known only now.
             xdotool({"mousemove", std::to_string(list_x), std::to_string(list_y)});
             xdotool({"mousedown", "1"});
         }},
        {"list-clicked", {{"mouseup", "1"}, {"mousemove", "2", "2"}}, {},
         [&](app::DesktopApp&) {
             EXPECT_EQ(accent_outline().count, 0);
             EXPECT_TRUE(navigating_by_keys());
         }},
        {"down", {tap("Down")}, {},
         [&](app::DesktopApp&) {
             first = accent_outline();
             ASSERT_GT(first.count, 0) << "no card shows the keyboard focus";
             EXPECT_GT(first.size().x, 100);
             EXPECT_GT(first.size().y, 50);
         }},
        {"right", {tap("Right")}, {},
         [&](app::DesktopApp& hub) {
             const draw::DrawnExtent second = accent_outline();
             ASSERT_GT(second.count, 0);
             EXPECT_GT(second.min.x, first.max.x) << "the focus moved to the card on the right";
             EXPECT_FLOAT_EQ(second.min.y, first.min.y);
             EXPECT_EQ(hub.state.assistant.composer, "") << "moving the focus activates nothing";
         }},
        {"space", {tap("space")}, {},
         [&](app::DesktopApp& hub) {
             EXPECT_EQ(hub.state.assistant.composer, starters[1].prompt) << "the top-right card's prompt";
             EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the composer has the keyboard";
             EXPECT_FALSE(navigating_by_keys()) << "the list let go of the focus";
             hub.state.page = app::Page::Home;
         }},
        // Another page answers the same keys as before: no focus moves, nothing is activated.
        {"home", {}, {}, [&](app::DesktopApp&) { focus_before = ImGui::GetCurrentContext()->NavId; }},
        {"home-down", {tap("Down")}, {}, [](app::DesktopApp&) {}},
        {"home-space", {tap("space")}, {},
         [&](app::DesktopApp& hub) {
             EXPECT_FALSE(navigating_by_keys());
             EXPECT_EQ(ImGui::GetCurrentContext()->NavId, focus_before) << "the keys moved the focus";
             EXPECT_FALSE(hub.state.app_job.has_value());
             EXPECT_EQ(hub.state.page, app::Page::Home);
         }},
    };
    run(steps);
}

}  // namespace
}  // namespace assistant
