// A page of the hub's own object drawn in a window on an X server of its own,
// in a state set up before the first frame: a few frames, then a screenshot
// kept under the build folder's artifacts. For the pages' screenshot tests.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "result_checks.h"
#include "shell/tests/process.h"

namespace shell_test {

// The hub's object, with the repaint delay its last drawing asked for.
class RecordingHub final : public app::WindowApp {
public:
    explicit RecordingHub(std::unique_ptr<app::DesktopApp> hub) : app_(std::move(hub)) {}
    void logic(app::Frame& frame) override { app_->logic(frame); }
    void ui(app::Frame& frame) override {
        app_->ui(frame);
        last_delay = frame.repaint_delay();
    }
    bool prepare_fonts() override { return app_->prepare_fonts(); }
    bool wants_follow_up() const override { return app_->wants_follow_up(); }

    app::DesktopApp& app() { return *app_; }
    std::chrono::milliseconds last_delay{0};

private:
    std::unique_ptr<app::DesktopApp> app_;
};

struct PageShot {
    Screenshot screen;
    std::chrono::milliseconds repaint_delay;
};

struct PageScene {
    std::string name;  // of the kept screenshot
    int window_width = 1280;
    std::function<std::unique_ptr<app::DesktopApp>(app::CreationContext&)> make_app;
    std::function<void(app::DesktopApp&)> before_frame = [](app::DesktopApp&) {};
    std::function<void(app::DesktopApp&)> at_shot = [](app::DesktopApp&) {};
    int window_height = 850;
};

class PageWindow {
public:
    explicit PageWindow(std::filesystem::path artifacts) : artifacts_(std::move(artifacts)) {}
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;
    ~PageWindow() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    // The display, scratch folder and session environment; in a fixture's SetUp.
    void start() {
        ASSERT_FALSE(x_.display().empty());
        std::string pattern = (std::filesystem::temp_directory_path() / "page-window-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(artifacts_);
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    }

    // The screen after a few frames of the scene's page.
    std::optional<PageShot> shoot(const PageScene& scene) {
        constexpr std::uint64_t frames_before_shot = 8;  // new glyphs reach the atlas a frame after they are met
        shell::WindowOptions options = shell::hub_window_options();
        options.width = scene.window_width;
        options.height = scene.window_height;
        std::optional<PageShot> shot;
        RecordingHub* hub = nullptr;
        auto ran = shell::run_window(
            options,
            [&](app::CreationContext& context) {
                auto recording = std::make_unique<RecordingHub>(scene.make_app(context));
                hub = recording.get();
                return recording;
            },
            [&](std::uint64_t frame) {
                if (frame < frames_before_shot) {
                    scene.before_frame(hub->app());
                    hub->app().repaint.request();  // the next frame at once, not after the idle timer
                    return true;
                }
                if (auto screen = take_screenshot(x_.display(), root_))
                    shot = PageShot{std::move(*screen), hub->last_delay};
                scene.at_shot(hub->app());
                std::error_code ignored;
                std::filesystem::copy_file(root_ / "screen.png", artifacts_ / (scene.name + ".png"),
                                           std::filesystem::copy_options::overwrite_existing, ignored);
                return false;
            });
        EXPECT_TRUE(succeeded(ran));
        return shot;
    }

private:
    XServer x_{1400, 1000};
    std::filesystem::path root_;
    std::filesystem::path artifacts_;
};

}  // namespace shell_test
