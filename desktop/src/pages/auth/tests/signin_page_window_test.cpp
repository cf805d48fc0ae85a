// The sign-in page drawn by the hub's own object in a window on an X server
// of its own, in set-up access states: the arrangement on either side of the
// wide threshold, the centred column and its top space (beside the scrollbar
// when the page scrolls), and the buttons that fill the sign-in card's width.
// The screenshots stay in the build folder's artifacts.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/tests/hub_colours.h"
#include "shell/tests/page_window.h"

// The software GL driver keeps allocations past the window's end (see the
// shell's window tests); memory errors are still caught.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }

namespace auth {
namespace {

using shell_test::ColourBox;
using shell_test::Rgb;
using shell_test::Screenshot;

constexpr int kMargin = 24;  // the page panel's inner margin
constexpr Rgb kOutline{43, 54, 74};
constexpr Rgb kGalleryFill{10, 12, 30};

struct Scene {
    const char* name;
    int area_width;  // the page's width inside the panel's margin
    AuthEvent access;
    bool worker;     // the sign-in worker started
    bool wide;       // the gallery card beside the sign-in card
    float column;    // from the first card's left edge to the last card's right edge
    float side;      // space left of the column
    int window_height;
    int top;         // space above the cards: at its most in an 850-high window, at its least in a 600-high one
    std::optional<Rgb> full_width_button;  // the state's button across the sign-in card's content
};

// The dimmed fill of a disabled sign-in button: green, faded into the card.
bool dimmed_green(Rgb p) { return p.green >= 80 && p.green < 157 && p.red < 14 && p.green > p.blue + 20; }

class SigninPageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(window_.start()); }

    std::optional<shell_test::PageShot> shoot(const Scene& scene,
                                              std::function<void(app::DesktopApp&)> before_frame = [](app::DesktopApp&) {}) {
        return window_.shoot(shell_test::PageScene{
            .name = scene.name,
            .window_width = scene.area_width + 2 * kMargin,
            .make_app = [&](app::CreationContext& context) {
                auto made = std::make_unique<app::DesktopApp>(
                    context, [&]() -> platform::Result<AuthWorkerHandle> {
                        if (!scene.worker) return platform::fail("Resource temporarily unavailable");
                        // The far ends stay with the test: nothing the page does reaches a service.
                        auto commands = platform::make_unbounded_channel<AuthCommandMessage>();
                        auto events = platform::make_unbounded_channel<AuthEventMessage>();
                        commands_.push_back(std::move(commands.receiver));
                        events_.push_back(std::move(events.sender));
                        return AuthWorkerHandle(AuthWorkerLink{
                            .events = std::move(events.receiver),
                            .commands = std::move(commands.sender),
                            .generation = std::make_shared<std::atomic<std::uint64_t>>(0),
                            .cancel = {},
                        });
                    });
                made->state.access = scene.access;
                return made;
            },
            .before_frame = std::move(before_frame),
            .window_height = scene.window_height});
    }

    shell_test::PageWindow window_{SIGNIN_ARTIFACTS};
    std::vector<platform::Receiver<AuthCommandMessage>> commands_;
    std::vector<platform::Sender<AuthEventMessage>> events_;
};

TEST_F(SigninPageWindowTest, TheColumnFollowsTheWidthAndTheButtonsFillTheCard) {
    const auth_event::Waiting waiting{"https://signin.example/native-auth/approve?code=ABCD-1234", "ABCD-1234"};
    const auth_event::Error error{"Authentication service unavailable; access is locked"};
    const std::vector<Scene> scenes{
        {"narrow-waiting", 998, waiting, false, false, 520, 239, 850, 64, shell_test::accent},
        {"wide-error", 1000, error, true, true, 1000, 0, 850, 64, shell_test::signin_green},
        {"wide-checking", 1200, auth_event::Checking{}, true, true, 1060, 70, 850, 64, std::nullopt},
        {"no-worker-error", 1200, error, false, true, 1060, 70, 850, 64, std::nullopt},
        // Too low for the waiting card: the area scrolls, and its 14-point bar narrows the column.
        {"wide-waiting-scrolling", 1040, waiting, true, true, 1026, 0, 600, 8, shell_test::accent},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const auto shot = shoot(scene);
        EXPECT_TRUE(shot);
        if (!shot) continue;
        const Screenshot& screen = shot->screen;

        // The cards' outlines; the buttons' borders, of the same colour, lie inside them.
        const ColourBox cards = shell_test::find_colour(screen, kOutline);
        EXPECT_NEAR(cards.x0, kMargin + scene.side, 1.0);
        EXPECT_NEAR(cards.x1 - cards.x0, scene.column, 1.0);
        EXPECT_NEAR(cards.y0, kMargin + scene.top, 1.0);

        // The sign-in card's fill, inside its 1-px outline, where the column ends (the
        // logo holds the same colour).
        const int card_width = scene.wide ? 460 : static_cast<int>(scene.column);
        const ColourBox card = shell_test::find_colour(screen, shell_test::panel_background, cards.x1 - card_width);
        EXPECT_EQ(card.x0, cards.x1 - card_width + 1);
        EXPECT_EQ(card.x1, cards.x1 - 1);

        const ColourBox gallery = shell_test::find_colour(screen, kGalleryFill);
        EXPECT_EQ(gallery.count > 0, scene.wide);
        if (scene.wide) {
            EXPECT_EQ(gallery.x0, cards.x0 + 1);
            EXPECT_EQ(card.x0 - gallery.x1, 28 + 2) << "the cards 28 apart";
        }

        const ColourBox green = shell_test::find_colour(screen, shell_test::signin_green, card.x0, card.y0, card.x1,
                                                        card.y1);
        EXPECT_EQ(green.count > 0, scene.full_width_button == shell_test::signin_green);
        const bool dimmed =
            shell_test::find_colour(screen, shell_test::signin_green).count == 0 &&
            screen.count_if(card.x0, card.y0, card.x1, card.y1, dimmed_green) > 200 * 30;
        EXPECT_EQ(dimmed, !scene.worker && std::holds_alternative<auth_event::Error>(scene.access))
            << "without a worker the sign-in button is drawn disabled";

        const ColourBox accent = shell_test::find_colour(screen, shell_test::accent, card.x0, card.y0, card.x1, card.y1);
        if (scene.full_width_button) {
            // The button's widest colour run: as far from the card's left edge as from its right.
            const ColourBox button = *scene.full_width_button == shell_test::accent ? accent : green;
            EXPECT_NEAR(button.x0 - card.x0, 30, 2.0);
            EXPECT_EQ(button.x0 - card.x0, card.x1 - button.x1) << "the button fills the content width";
        } else {
            EXPECT_LT(accent.x1 - accent.x0, 100) << "no accent button, at most the spinner";
        }
    }
}

// The check most often ends signed out moments after the first frames. The
// frame that first shows the sign-in button draws it whole, its label with
// it, rather than being held back for the label's glyphs.
TEST_F(SigninPageWindowTest, TheFrameThatEndsTheCheckShowsTheSignInButtonWhole) {
    const Scene scene{"checked-signed-out", 1200, auth_event::Checking{}, true, true, 1060, 70, 850, 64, std::nullopt};
    int frames = 0;
    const auto shot = shoot(scene, [&frames](app::DesktopApp& hub) {
        if (++frames == 8) hub.state.access = auth_event::SignedOut{};  // before the frame that is shot
    });
    ASSERT_TRUE(shot);
    const ColourBox button = shell_test::find_colour(shot->screen, shell_test::signin_green);
    ASSERT_GT(button.count, 0) << "the sign-in button is on screen";
    const auto white = [](Rgb p) { return p.red > 200 && p.green > 200 && p.blue > 200; };
    EXPECT_GT(shot->screen.count_if(button.x0, button.y0, button.x1, button.y1, white), 100) << "with its label";
}

}  // namespace
}  // namespace auth
