// The window runner's loop against a real X server: keys tapped faster than
// a poll still reach the toolkit as held for a frame, then released; a frame
// whose texts wait for glyphs does not reach the screen.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <set>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hub/window_runner.h"
#include "process.h"
#include "result_checks.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

constexpr std::array<int, 3> watched_keys{GLFW_KEY_A, GLFW_KEY_BACKSPACE, GLFW_KEY_LEFT_CONTROL};

// Which watched keys the toolkit held, frame by frame.
using KeyFrames = std::vector<std::array<bool, watched_keys.size()>>;

class KeyRecorder : public app::WindowApp {
public:
    explicit KeyRecorder(KeyFrames& frames) : frames_(frames) {}
    void logic(app::Frame& frame) override { frame.repaint_after(std::chrono::milliseconds(50)); }
    void ui(app::Frame&) override {
        const ImGuiIO& io = ImGui::GetIO();
        std::array<bool, watched_keys.size()> held{};
        for (std::size_t i = 0; i < watched_keys.size(); ++i) held[i] = io.KeysDown[watched_keys[i]];
        frames_.push_back(held);
        ImGui::Begin("keys");
        ImGui::TextUnformatted("keys");
        ImGui::End();
    }

private:
    KeyFrames& frames_;
};

struct TapCase {
    const char* name;
    std::vector<std::string> keys;  // one xdotool "key" command: every press and release in one go
    std::array<int, watched_keys.size()> presses;  // frames on which each key went down
    bool chord = false;  // A and Control held in one frame
};

class WindowRunnerKeysTest : public ::testing::TestWithParam<TapCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(x_.display().empty());
        std::string pattern = (fs::temp_directory_path() / "window-runner-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("DISPLAY", x_.display().c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    int xdotool(std::vector<std::string> arguments) const {
        return run_process("/usr/bin/xdotool",
                           {std::move(arguments), {{"DISPLAY", x_.display()}, {"PATH", "/usr/bin:/bin"}}, root_, root_})
            .status;
    }

    XServer x_;
    fs::path root_;
};

TEST_P(WindowRunnerKeysTest, KeysTappedWithinOnePollAreHeldForAFrameThenReleased) {
    const TapCase& tap = GetParam();
    KeyFrames frames;
    std::size_t sent_at = 0;
    shell::WindowOptions options{"keys", 400, 300, 200, 200, std::nullopt};
    auto ran = shell::run_window(
        options, [&](app::CreationContext&) { return std::make_unique<KeyRecorder>(frames); },
        [&](std::uint64_t frame) {
            if (frame == 2) {
                // The pointer in the window gives it the keyboard.
                EXPECT_EQ(xdotool({"mousemove", "100", "100"}), 0);
                glfwFocusWindow(glfwGetCurrentContext());
            }
            if (frame == 6) {
                // Sent from the loop's own thread, between two frames: every
                // event is queued before the next poll takes them all in.
                std::vector<std::string> command{"key", "--delay", "0"};
                command.insert(command.end(), tap.keys.begin(), tap.keys.end());
                EXPECT_EQ(xdotool(command), 0);
                sent_at = frames.size();
            }
            return frame < 20;
        });
    ASSERT_TRUE(succeeded(ran));
    ASSERT_GT(sent_at, 0U);
    ASSERT_GE(frames.size(), sent_at + 8);
    std::array<int, watched_keys.size()> presses{};
    bool chord = false;
    for (std::size_t frame = sent_at; frame < frames.size(); ++frame) {
        for (std::size_t key = 0; key < watched_keys.size(); ++key) {
            if (frames[frame][key] && !frames[frame - 1][key]) ++presses[key];
        }
        chord = chord || (frames[frame][0] && frames[frame][2]);
    }
    EXPECT_EQ(presses, tap.presses);
    EXPECT_EQ(chord, tap.chord);
    for (std::size_t key = 0; key < watched_keys.size(); ++key) {
        EXPECT_FALSE(frames.back()[key]) << "key " << watched_keys[key] << " is released in the end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Taps, WindowRunnerKeysTest,
    // Two taps of one key within one poll are left to the latch's own table:
    // through the window system they were seen once on a loaded machine.
    ::testing::Values(TapCase{"one_tap", {"a"}, {1, 0, 0}},
                      TapCase{"a_chord", {"ctrl+a"}, {1, 0, 1}, true},
                      TapCase{"two_keys_one_after_the_other", {"a", "BackSpace"}, {1, 1, 0}}),
    [](const ::testing::TestParamInfo<TapCase>& tap_info) { return std::string(tap_info.param.name); });

// Paints the whole window in a shade of its own on each pass over the app,
// and finds new glyphs on the passes named, which the next update of its
// fonts puts in.
class GlyphMeeter : public app::WindowApp {
public:
    explicit GlyphMeeter(std::set<int> meeting) : meeting_(std::move(meeting)) {}
    void logic(app::Frame& frame) override { frame.repaint_after(std::chrono::milliseconds(20)); }
    void ui(app::Frame&) override {
        ++pass_;
        pending_ = pending_ || meeting_.contains(pass_);
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), size, shade(pass_));
    }
    bool prepare_fonts() override {
        const bool built = pending_;
        pending_ = false;
        return built;
    }
    bool wants_follow_up() const override { return pending_; }

    static ImU32 shade(int pass) { return IM_COL32(10 * (pass + 1), 0, 0, 255); }
    int pass() const { return pass_; }

private:
    std::set<int> meeting_;
    int pass_ = -1;  // the first pass is 0
    bool pending_ = false;
};

// The pass whose picture is on the screen, by its shade (none is black, as
// the screen behind the window is); -1 for none.
int shown_pass(const std::string& display, const fs::path& scratch, int passes) {
    const std::optional<Screenshot> shot = take_screenshot(display, scratch);
    if (!shot) return -1;
    for (int pass = 0; pass < passes; ++pass) {
        const Rgb shade{10 * (pass + 1), 0, 0};
        if (shot->count(0, 0, shot->width, shot->height, shade) > 100 * 100) return pass;
    }
    return -1;
}

TEST(WindowRunnerGlyphs, AFrameWaitingForGlyphsIsHeldBackButNeverTwiceInARow) {
    XServer x;
    ASSERT_FALSE(x.display().empty());
    ::setenv("DISPLAY", x.display().c_str(), 1);
    std::string pattern = (fs::temp_directory_path() / "window-glyphs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path scratch = pattern;
    // Pass 0 lays the first page out unseen; passes 2, 4 and 5 meet new glyphs.
    GlyphMeeter* hub = nullptr;
    std::vector<int> shown;  // the pass on screen after each frame
    shell::WindowOptions options{"glyphs", 300, 200, 200, 200, std::nullopt};
    auto ran = shell::run_window(
        options,
        [&](app::CreationContext&) {
            auto made = std::make_unique<GlyphMeeter>(std::set<int>{0, 2, 4, 5});
            hub = made.get();
            return made;
        },
        [&](std::uint64_t frame) {
            glFinish();
            shown.push_back(shown_pass(x.display(), scratch, 6));
            EXPECT_EQ(hub->pass(), static_cast<int>(frame) + 1);
            return frame < 4;
        });
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    ASSERT_TRUE(succeeded(ran));
    // The first frame is whole; a pass with new glyphs leaves the last
    // picture in place, unless the one before it did so already.
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 3, 3, 5}));
}

}  // namespace
}  // namespace shell_test
