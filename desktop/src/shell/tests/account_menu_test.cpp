// The account button and its menu drawn from the hub's own object in a
// toolkit context without a window (no images, no sign-in worker): which
// channel item shows as chosen, what is disabled while a job runs, what the
// font button offers, and what its clicks and sign-out start.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "hub/account_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_logic.h"
#include "app/font_jobs.h"
#include "draw/tests/toolkit.h"
#include "hub/desktop_app.h"

namespace shell {

using app::AppJob;
using app::CreationContext;
using app::DesktopApp;
using app::sign_out;
using app::stage_checking_fonts;
using app::stage_downloading;
using app::stage_installing_fonts;
using draw::drawn_extent_of;
using draw::DrawnExtent;
using draw::HubImages;
using draw::ImagePreparation;
using draw::to_u32;
using draw::Toolkit;
namespace colors = draw::colors;
namespace fonts = draw::fonts;

namespace {

using packages::ReleaseChannel;

const native_auth::Account signed_in_account{"employee-a", "Anong"};
constexpr std::uint8_t faded = 153;  // the toolkit's disabled alpha, 0.6
// The mouse is parked here before fills are looked up by exact colour, so that no item under it is
// drawn in a hover colour.
const ImVec2 away(1990, 1390);

// Holds a real `DesktopApp` whose state the tests set directly and whose menu they draw through
// the toolkit. Results are read in two ways: from the colours and positions of what was drawn, and
// from the state and the two thread counters after a click.
class AccountMenu : public ::testing::Test {
protected:
    AccountMenu() {
        // The failing starter leaves the app without a worker and with an error in `access`; the
        // signed-in state set below replaces that error.
        app_ = std::make_unique<DesktopApp>(context_, HubImages{ImagePreparation({}), {}}, []() -> platform::Result<auth::AuthWorkerHandle> {
            return platform::fail("no sign-in worker here");
        });
        // The app has to exist first, because the toolkit draws and measures with the app's own
        // fonts.
        toolkit_.use_text(app_->hub_text);
        app_->state.access = auth::auth_event::SignedIn{signed_in_account};
        app_->state.status_refresh_started = true;
        // Threads are recorded, never run.
        app_->state.job_thread_starter = [this](std::function<void()>) -> platform::Status<> {
            ++job_threads_;
            return {};
        };
        app_->state.font_thread_starter = [this](std::function<void()>) -> platform::Status<> {
            ++font_threads_;
            return {};
        };
    }

    void draw_menu() { draw_account_menu(signed_in_account.name, app_->view()); }

    // The chosen channel item's highlight after a frame with the mouse away.
    DrawnExtent chosen_item(std::uint8_t alpha) {
        // The mouse is moved on each call because an earlier click leaves it on an item.
        ImGui::GetIO().MousePos = away;
        toolkit_.frames([&] { draw_menu(); });
        // The highlight is found by its colour including alpha: 255 finds only an enabled item and
        // 153 only a faded one. When neither was drawn, `count` is 0.
        return Toolkit::drawn(to_u32(colors::raised_box, alpha));
    }

    // Where the item of a channel state stands: a point on its row (pixels).
    ImVec2 item_at(bool chosen, ReleaseChannel channel) {
        const bool was_chosen = app_->state.channel_chosen;
        const ReleaseChannel was_channel = app_->state.release_channel;
        app_->state.channel_chosen = chosen;
        app_->state.release_channel = channel;
        const DrawnExtent item = chosen_item(255);
        app_->state.channel_chosen = was_chosen;
        app_->state.release_channel = was_channel;
        return ImVec2(item.min.x + toolkit_.text().pt(10), (item.min.y + item.max.y) * 0.5f);
    }

    // The app's constructor uses the ImGui context and `context_`, so both are declared before
    // `app_` and outlive it.
    Toolkit toolkit_{Toolkit::Bare{}};  // made first, released last
    CreationContext context_;
    std::unique_ptr<DesktopApp> app_;
    int job_threads_ = 0;
    int font_threads_ = 0;
};

TEST_F(AccountMenu, TheChosenItemFollowsTheChannelStateAndAllFadeWhileAnAppJobRuns) {
    struct State {
        const char* name;
        bool chosen;
        ReleaseChannel channel;
    };
    // Automatic and normal build share the stable channel and differ only in `chosen`, so both
    // fields are needed to tell the three items apart.
    const State states[] = {{"automatic", false, ReleaseChannel::Stable},
                            {"normal build", true, ReleaseChannel::Stable},
                            {"team build", true, ReleaseChannel::EmployeeTest}};
    for (const bool job : {false, true}) {
        SCOPED_TRACE(testing::Message() << "job: " << job);
        std::vector<float> rows;
        for (const State& state : states) {
            SCOPED_TRACE(std::string(state.name) + (job ? ", app job running" : ""));
            app_->state.channel_chosen = state.chosen;
            app_->state.release_channel = state.channel;
            if (job) app_->state.app_job = AppJob{"kelto", stage_downloading};
            else app_->state.app_job.reset();
            const DrawnExtent chosen = chosen_item(job ? faded : 255);
            EXPECT_GT(chosen.count, 0) << "no chosen item in the expected look";
            // Skipping leaves `rows` short, and the size check after the loop then stops the order
            // from being compared.
            if (chosen.count <= 0) continue;
            // The highlight must not appear in the opposite look either: with a job there is none
            // at alpha 255, without one none at 153.
            EXPECT_EQ(Toolkit::drawn(to_u32(colors::raised_box, job ? 255 : faded)).count, 0);
            rows.push_back((chosen.min.y + chosen.max.y) * 0.5f);
        }
        // The items stand in the order automatic, normal build, team build.
        EXPECT_EQ(rows.size(), 3U);
        // The comparisons below index three rows, so they run only when all three were found.
        if (rows.size() != 3U) continue;
        EXPECT_LT(rows[0], rows[1]);
        EXPECT_LT(rows[1], rows[2]);
    }
}

TEST_F(AccountMenu, AChannelClickCountsOnlyWhileNoAppJobRuns) {
    // Measured before the job is set, since `item_at` looks for the highlight at full alpha and
    // would find none on a faded menu.
    const ImVec2 at = item_at(true, ReleaseChannel::EmployeeTest);

    // The same point is clicked twice, first with a job and then without, so the job alone
    // accounts for the different outcome.
    app_->state.app_job = AppJob{"kelto", stage_downloading};
    toolkit_.click(at, [&] { draw_menu(); });
    EXPECT_FALSE(app_->state.channel_chosen) << "disabled while an app job runs";
    EXPECT_EQ(app_->state.release_generation, 0U);

    app_->state.app_job.reset();
    toolkit_.click(at, [&] { draw_menu(); });
    EXPECT_TRUE(app_->state.channel_chosen);
    EXPECT_EQ(app_->state.release_channel, ReleaseChannel::EmployeeTest);
    // The generation goes from 0 to 1 because the first click, made during the job, did not count.
    EXPECT_EQ(app_->state.release_generation, 1U);
    EXPECT_EQ(job_threads_, 1) << "the status refresh starts again at once";
}

// In automatic mode the normal build is a choice of its own, though the
// channel stays stable; chosen again it changes nothing, and so does
// automatic chosen twice.
TEST_F(AccountMenu, TheNormalBuildItemChosenFromAutomaticRestartsTheRefreshOnce) {
    // Both points are taken before the first click; `item_at` restores the state, so the steps
    // still begin in automatic mode.
    const ImVec2 automatic = item_at(false, ReleaseChannel::Stable);
    const ImVec2 normal = item_at(true, ReleaseChannel::Stable);
    struct Step {
        const char* name;
        ImVec2 at;
        bool chosen;
        std::uint64_t generation;
        int refreshes;
    };
    // The steps build on each other and the expected numbers are running totals. Only a real
    // change raises them: the first click gives 1, its repeat stays at 1, going back to automatic
    // gives 2, and that repeat stays at 2.
    const Step steps[] = {
        {"normal build from automatic", normal, true, 1, 1},
        {"normal build again", normal, true, 1, 1},
        {"automatic", automatic, false, 2, 2},
        {"automatic again", automatic, false, 2, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        toolkit_.click(step.at, [&] { draw_menu(); });
        EXPECT_EQ(app_->state.channel_chosen, step.chosen);
        EXPECT_EQ(app_->state.release_channel, ReleaseChannel::Stable);
        EXPECT_EQ(app_->state.release_generation, step.generation);
        EXPECT_EQ(job_threads_, step.refreshes);
    }
}

// The font button stands above sign-out; both are full-width buttons of
// the toolkit's fill, the font one faded during any font job.
TEST_F(AccountMenu, TheFontButtonOffersTheActionOfThePacksStateAndRestsDuringAFontJob) {
    // `label` is the text expected for the state and `other` the text of the opposite state, which
    // the drawn width is compared against; `started_stage` is what a click must set.
    struct Case {
        bool installed;
        std::string_view label;
        std::string_view other;
        std::string_view started_stage;
    };
    const Case cases[] = {
        {false, "ติดตั้งฟอนต์ไทย 34 ตระกูล", "ตรวจสอบฟอนต์ไทย", stage_downloading},
        {true, "ตรวจสอบฟอนต์ไทย", "ติดตั้งฟอนต์ไทย 34 ตระกูล", stage_checking_fonts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed ? "installed" : "missing");
        app_->state.font_pack_installed = c.installed;
        // The counter runs on through both cases, so the second one starts at 1 and has to compare
        // with its own starting value.
        const int threads_before = font_threads_;
        // Keeps the font button's place from the faded frames. Once it is enabled it has the same
        // fill as sign-out, and colour no longer tells the two apart.
        DrawnExtent upper;
        for (const std::string_view running : {stage_checking_fonts, stage_downloading, stage_installing_fonts}) {
            SCOPED_TRACE(running);
            app_->state.font_stage = running;
            ImGui::GetIO().MousePos = away;
            toolkit_.frames([&] { draw_menu(); });
            // During a font job the two buttons differ in alpha alone, 153 for the font button and
            // 255 for sign-out, which lets each be found by itself.
            const DrawnExtent font_button = Toolkit::drawn(to_u32(colors::inactive_fill, faded));
            const DrawnExtent sign_out = Toolkit::drawn(to_u32(colors::inactive_fill));
            EXPECT_GT(font_button.count, 0) << running;
            if (font_button.count <= 0) continue;
            EXPECT_GT(sign_out.count, 0) << "sign-out stays enabled";
            if (sign_out.count <= 0) continue;
            EXPECT_LT(font_button.max.y, sign_out.min.y);
            upper = font_button;
            // Clicks the middle of the faded button; neither the stage nor the thread count may
            // move.
            toolkit_.click((font_button.min + font_button.max) * 0.5f, [&] { draw_menu(); });
            EXPECT_EQ(app_->state.font_stage, running) << "a click on the faded button starts nothing";
            EXPECT_EQ(font_threads_, threads_before);
        }

        app_->state.font_stage.reset();
        ImGui::GetIO().MousePos = away;
        float label_width = 0, other_width = 0;
        // The labels are measured inside the frame, with the button's font, for comparison with
        // the glyphs drawn there.
        toolkit_.frames([&] {
            draw_menu();
            label_width = toolkit_.text().measure(c.label, fonts::button).x;
            other_width = toolkit_.text().measure(c.other, fonts::button).x;
        });
        EXPECT_EQ(Toolkit::drawn(to_u32(colors::inactive_fill, faded)).count, 0) << "enabled again";
        // The font button's label: the span of its glyphs.
        const DrawnExtent glyphs = Toolkit::drawn(to_u32(colors::primary_text), std::pair(upper.min.y, upper.max.y));
        EXPECT_GT(glyphs.count, 0);
        if (glyphs.count <= 0) continue;
        const float drawn_width = glyphs.max.x - glyphs.min.x;
        // The visible glyphs need not span exactly the measured width, so the test asks which
        // label is nearer. If 197 were drawn for labels of 200 and 150, the distances would be 3
        // and 47, and the first would match.
        EXPECT_LT(std::abs(drawn_width - label_width), std::abs(drawn_width - other_width))
            << "drawn " << drawn_width << ", expected " << label_width << ", the other label " << other_width;

        // With no stage set the same spot is live: one click sets the stage for this case and asks
        // for exactly one thread.
        toolkit_.click((upper.min + upper.max) * 0.5f, [&] { draw_menu(); });
        EXPECT_EQ(app_->state.font_stage, c.started_stage);
        EXPECT_EQ(font_threads_, threads_before + 1);
        // The recorded thread never runs, so nothing ends the job; the test clears the stage
        // itself before the next case.
        app_->state.font_stage.reset();
        app_->state.font_status_text = "ยังไม่ได้ตรวจสอบชุดฟอนต์ไทย";
    }
}

// Signing out from the open menu: the menu closes, the user is signed out
// locally (no worker exists here), the channel is automatic again, and the
// account button is drawn no more.
TEST_F(AccountMenu, TheAccountButtonOpensAndClosesTheMenuInTurn) {
    ImVec2 button_centre;
    bool open = false;
    // Runs for every frame, so `open` holds the state of the latest one. The centre is updated
    // only while the menu is closed, and the later clicks that close it reuse that point.
    const auto body = [&] {
        ImGui::SetCursorPosX(toolkit_.text().pt(600));
        draw_account_button(app_->view());
        open = ImGui::IsPopupOpen("savoli-account-menu");
        if (!open) button_centre = (ImGui::GetItemRectMin() + ImGui::GetItemRectMax()) * 0.5f;
    };
    ImGui::GetIO().MousePos = away;
    toolkit_.frames(body);
    // The same button is clicked four times, and each pass depends on the state the one before
    // left: open, closed, open, closed.
    for (const bool opens : {true, false, true, false}) {
        SCOPED_TRACE(testing::Message() << "opens: " << opens);
        toolkit_.click(button_centre, body);
        // One more frame after the click, so that `open` is read once the click has taken effect.
        toolkit_.frame(body);
        EXPECT_EQ(open, opens);
    }
}

TEST_F(AccountMenu, SignOutFromTheOpenMenuEndsTheButtonAndTheChoice) {
    app_->state.channel_chosen = true;
    app_->state.release_channel = ReleaseChannel::EmployeeTest;
    app_->state.app_job = AppJob{"kelto", stage_downloading};
    // A copy of the flag sees it raised as well, so the test can check the download's cancellation
    // after sign-out has dealt with the app's state.
    const platform::CancelFlag download = app_->state.app_job_cancel;
    ImVec2 button_min, button_max, cursor_before, cursor_after;
    bool open = false;
    const auto body = [&] {
        ImGui::SetCursorPosX(toolkit_.text().pt(600));  // room for the drop-down on its left
        cursor_before = ImGui::GetCursorScreenPos();
        draw_account_button(app_->view());
        cursor_after = ImGui::GetCursorScreenPos();
        // The cursor moves down only when a button was drawn. This serves as the test for its
        // presence and keeps the last item's rectangle from being taken when there is none.
        if (cursor_after.y != cursor_before.y) {
            button_min = ImGui::GetItemRectMin();
            button_max = ImGui::GetItemRectMax();
        }
        open = ImGui::IsPopupOpen("savoli-account-menu");
    };
    ImGui::GetIO().MousePos = away;
    toolkit_.frames(body);
    // Stops the test here, because the click below needs the rectangle that only a drawn button
    // supplies.
    ASSERT_GT(cursor_after.y, cursor_before.y) << "no account button while signed in";
    EXPECT_FALSE(open);
    toolkit_.click((button_min + button_max) * 0.5f, body);
    ASSERT_TRUE(open) << "the menu did not open";

    // Sign-out is the last button of the menu: the lowest of the toolkit's fill in the popup.
    ImGui::GetIO().MousePos = away;
    // Draws the open menu again with the mouse parked, so that sign-out has its plain fill when it
    // is searched for below.
    toolkit_.frames(body);
    // Index 0 is the outermost open popup, here the account menu. Its window gives the position
    // and the draw list used to find sign-out.
    const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    // The font button has this fill too, but stands higher, so the largest y of the colour is the
    // bottom edge of sign-out.
    const float bottom = drawn_extent_of(*popup->DrawList, to_u32(colors::inactive_fill)).max.y;
    ASSERT_GT(bottom, 0.0f);
    // Aims at the middle of the popup's width, 8 points above that edge and so inside the button:
    // a popup at x 300 that is 240 wide is clicked at x 420.
    toolkit_.click(ImVec2(popup->Pos.x + popup->Size.x * 0.5f, bottom - toolkit_.text().pt(8)), body);

    EXPECT_TRUE(std::holds_alternative<auth::auth_event::SignedOut>(app_->state.access));
    EXPECT_TRUE(download.raised()) << "the download's flag";
    EXPECT_FALSE(app_->state.channel_chosen);
    EXPECT_EQ(app_->state.release_channel, ReleaseChannel::Stable);
    // The channel was set directly above, without a click, so the generation was still 0 and this
    // one step comes from sign-out.
    EXPECT_EQ(app_->state.release_generation, 1U);
    EXPECT_FALSE(open) << "the menu closes";
    // Drawn afresh while signed out: a cursor that stays at its height shows that no button was
    // placed.
    toolkit_.frames(body);
    EXPECT_EQ(cursor_after.y, cursor_before.y) << "an account button while signed out";
}

}  // namespace
}  // namespace shell
