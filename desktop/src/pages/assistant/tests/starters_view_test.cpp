// The welcome screen's cards and the target chooser driven by pointer input
// in a toolkit context without a window.
#include "pages/assistant/starters_view.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "draw/hub_text.h"
#include "draw/tests/toolkit.h"

namespace assistant {
namespace {

// Screen position the tests draw from, so a widget's edges can be worked out by adding its sizes
// to this corner.
const ImVec2 kOrigin{40, 60};

// Presses and releases the primary button at `at` over three frames of `draw`;
// what the last frame's draw returned.
bool click(draw::Toolkit& toolkit, ImVec2 at, const std::function<bool()>& draw) {
    // Overwritten by the draw of each frame, so a click reported before the release frame would be
    // lost here.
    bool result = false;
    toolkit.click(at, [&] {
        // Drawing an item moves the layout cursor, and a new frame starts at the window's own
        // position, so it is set again in each frame to keep the widget under `at`.
        ImGui::SetCursorScreenPos(kOrigin);
        result = draw();
    });
    return result;
}

TEST(StarterCards, TheWholeCardIsTheClickTargetMarginIncluded) {
    // The second scale catches a size left in points: the far corner below is computed from scaled
    // sizes, while the 2 pixel steps around the edges stay in pixels.
    for (const float scale : {1.0f, 1.5f}) {
        draw::Toolkit toolkit(scale);
        const StarterGrid grid = starter_grid(600, 8, 4);
        const Starter& starter = conversation_starters(ChatTarget::Hub, true)[0];
        const auto draw = [&] { return draw_starter_card(toolkit.text(), grid, starter, kStarterMinContentHeight); };
        const float width = toolkit.text().pt(grid.column_width);
        // The margin counts twice, above and below the content. It is added before scaling, since
        // both constants are in points.
        const float height = toolkit.text().pt(kStarterMinContentHeight + 2 * kStarterCardMargin);
        // Inside the margin, next to each corner, and just outside.
        EXPECT_TRUE(click(toolkit, ImVec2(kOrigin.x + 2, kOrigin.y + 2), draw)) << scale;
        EXPECT_TRUE(click(toolkit, ImVec2(kOrigin.x + width - 2, kOrigin.y + height - 2), draw)) << scale;
        // Two pixels past the right edge but still level with the card, so only the width can make
        // this miss; the next check does the same for the height.
        EXPECT_FALSE(click(toolkit, ImVec2(kOrigin.x + width + 2, kOrigin.y + 2), draw)) << scale;
        EXPECT_FALSE(click(toolkit, ImVec2(kOrigin.x + 2, kOrigin.y + height + 2), draw)) << scale;
    }
}

// The card's outline, and the accent one while it is hovered, are one pixel
// wide at every content scale.
TEST(StarterCards, TheOutlinesAreOnePixelAtEveryScale) {
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (const bool hovered : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (hovered ? ", hovered" : ""));
            draw::Toolkit toolkit(scale);
            // Anti-aliased lines carry a soft fringe, so their vertices would not mark the
            // stroke's own edges. It is set before the frames because a new frame copies this
            // setting into its draw lists.
            ImGui::GetStyle().AntiAliasedLines = false;
            const StarterGrid grid = starter_grid(600, 8, 4);
            const Starter& starter = conversation_starters(ChatTarget::Hub, true)[0];
            const float height = toolkit.text().pt(kStarterMinContentHeight + 2 * kStarterCardMargin);
            // Either 20 pixels into the card from its top left corner, or far to the right of it
            // and below.
            ImGui::GetIO().MousePos = hovered ? ImVec2(kOrigin.x + 20, kOrigin.y + 20) : ImVec2(1900, 1300);
            toolkit.frames([&] {
                ImGui::SetCursorScreenPos(kOrigin);
                draw_starter_card(toolkit.text(), grid, starter, kStarterMinContentHeight);
            });
            const ImDrawList& list = *ImGui::FindWindowByName("test")->DrawList;
            const ImRect card(kOrigin, ImVec2(kOrigin.x + toolkit.text().pt(grid.column_width), kOrigin.y + height));
            const float rounding = toolkit.text().pt(10);
            // Checked in both cases: hovering adds the accent outline and leaves the ordinary one
            // in place.
            EXPECT_NEAR(draw::left_stroke_width(list, draw::to_u32(draw::colors::outline), card, rounding), 1.0f, 0.01f);
            const float accent = draw::left_stroke_width(list, draw::to_u32(draw::colors::accent), card, rounding);
            if (hovered) {
                EXPECT_NEAR(accent, 1.0f, 0.01f);
            } else {
                // A negative width is how the measurement tells that it found no stroke of that
                // colour.
                EXPECT_LT(accent, 0.0f) << "no accent outline";
            }
        }
    }
}

// At scale 1 points and pixels are equal, so the column width can be added to screen positions as
// it is.
TEST(StarterCards, AClickReplacesTheComposerWithThatCardsPrompt) {
    draw::Toolkit toolkit(1.0f);
    const StarterGrid grid = starter_grid(600, ImGui::GetStyle().ItemSpacing.x, 4);
    const auto starters = conversation_starters(ChatTarget::VideoEditor, false);
    std::string composer = "ข้อความที่พิมพ์ไว้";
    // A view into `starters`, which therefore has to outlive the clicks below.
    const auto row = std::span<const Starter>(starters).subspan(0, 2);
    const auto draw = [&] { return draw_starter_row(toolkit.text(), grid, row, composer); };
    // The second card starts one column and the spacing to the right.
    const float second = kOrigin.x + grid.column_width + ImGui::GetStyle().ItemSpacing.x;
    EXPECT_TRUE(click(toolkit, ImVec2(second + 3, kOrigin.y + 3), draw));
    EXPECT_EQ(composer, starters[1].prompt);
    // The composer now holds the other card's prompt, so this click also shows that a prompt
    // replaces the text instead of being added to it.
    EXPECT_TRUE(click(toolkit, ImVec2(kOrigin.x + 3, kOrigin.y + 3), draw));
    EXPECT_EQ(composer, starters[0].prompt);
    // The gap between the cards is no card.
    composer = "draft";
    // Two pixels left of the second card, which is in the gap as long as the spacing is wider than
    // that.
    EXPECT_FALSE(click(toolkit, ImVec2(second - 2, kOrigin.y + 3), draw));
    EXPECT_EQ(composer, "draft");
}

TEST(TargetChooserView, OpensOnlyWhileEnabled) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(testing::Message() << "enabled: " << enabled);
        draw::Toolkit toolkit(1.0f);
        ChatTarget target = ChatTarget::Hub;
        bool open = false;
        click(toolkit, ImVec2(kOrigin.x + 20, kOrigin.y + 5), [&] {
            const bool changed = draw_target_chooser(toolkit.text(), enabled, target, true);
            // With AnyPopupId the call ignores its id and reports whichever popup is open at this
            // level, so the test need not know the chooser's own id.
            open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
            return changed;
        });
        // One more frame without a click overwrites `open`, so the check below sees whether the
        // popup stays open after the release.
        toolkit.frame([&] {
            ImGui::SetCursorScreenPos(kOrigin);
            draw_target_chooser(toolkit.text(), enabled, target, true);
            open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        });
        EXPECT_EQ(open, enabled);
        // Opening the chooser must not pick a target by itself.
        EXPECT_EQ(target, ChatTarget::Hub);
    }
}

}  // namespace
}  // namespace assistant
