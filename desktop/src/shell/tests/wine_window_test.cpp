// The Windows program under Wine, started as a user starts it, on an X
// server of its own and in a Wine prefix of its own: its 1280 × 850 window
// shows the sign-in page, and a second start hands its request to the first
// and ends without a window. The screenshot is kept in the Windows build's
// artifacts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "hub_colours.h"
#include "process.h"
#include "wine_prefix.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

constexpr int window_width = 1280;
constexpr int window_height = 850;

class WineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wine-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        artifacts_ = WINE_ARTIFACTS;
        fs::remove_all(artifacts_);
        fs::create_directories(artifacts_);
        x_.emplace(1400, 1000);
        ASSERT_FALSE(x_->display().empty());
        prefix_.emplace(root_, x_->display());
    }
    void TearDown() override {
        prefix_.reset();
        x_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    int hub_windows() const { return prefix_->visible_windows("Savoli Desktop"); }

    void keep(const std::string& name) const {
        std::error_code ignored;
        fs::copy_file(root_ / "screen.png", artifacts_ / (name + ".png"), fs::copy_options::overwrite_existing, ignored);
    }

    fs::path root_;
    fs::path artifacts_;
    std::optional<XServer> x_;
    std::optional<WinePrefix> prefix_;
};

// The sign-in page: the page's ground fills the window, which is as large as
// it opens, and the green sign-in button sits on it.
bool shows_signin_page(const Screenshot& s) {
    const ColourBox ground = find_colour(s, page_background);
    return ground.x1 - ground.x0 == window_width && ground.y1 - ground.y0 == window_height &&
           find_colour(s, signin_green, ground.x0, ground.y0, ground.x1, ground.y1).count > 200 * 30;
}

TEST_F(WineWindowTest, OpensTheSignInPageOnceAndASecondStartEndsWithoutAWindow) {
    ASSERT_NO_FATAL_FAILURE(prefix_->make());
    Process hub(WinePrefix::launcher(), prefix_->options({SAVOLI_WINDOWS_DESKTOP}));
    const auto shot = wait_for_screen(x_->display(), root_, shows_signin_page);
    keep("signin-page");
    ASSERT_TRUE(shot.has_value()) << "no 1280 × 850 window with the sign-in page (last screen kept)";
    EXPECT_EQ(hub_windows(), 1);

    // The second start hands its plain start to the first and ends; no
    // second window appears while it runs.
    Process second(WinePrefix::launcher(), prefix_->options({SAVOLI_WINDOWS_DESKTOP}));
    int most_windows = 0;
    std::optional<ProcessResult> ended;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(ended = second.wait_for(std::chrono::milliseconds(100))) && std::chrono::steady_clock::now() < give_up) {
        most_windows = std::max(most_windows, hub_windows());
    }
    ASSERT_TRUE(ended.has_value()) << "the second start did not end";
    EXPECT_EQ(ended->status, 0) << ended->err;
    EXPECT_EQ(most_windows, 1);
    EXPECT_EQ(hub_windows(), 1);
    EXPECT_FALSE(hub.wait_for(std::chrono::milliseconds(0)).has_value()) << "the first hub still runs";
}

}  // namespace
}  // namespace shell_test
