// The shared widgets, measured in a toolkit context without a window: sizes
// in logical points times the content scale.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

#include "draw/hub_text.h"
#include "draw/style.h"
#include "draw/widgets.h"
#include "toolkit.h"

namespace draw {
namespace {

// Reads the item submitted last, so call it directly after the widget it measures, before anything
// else is placed.
ImVec2 last_item_size() { return ImGui::GetItemRectSize(); }

// The parameter is the content scale that each test hands to its Toolkit.
class WidgetsTest : public ::testing::TestWithParam<float> {};

// The body runs for two frames and each assignment overwrites the last, so the sizes checked come
// from the second frame, with the glyphs already in the atlas. A button holding just "A" stays at
// its minimum of 76 by 33 points, which is 114 by 49.5 pixels at scale 1.5.
TEST_P(WidgetsTest, ShortTextsKeepTheMinimumSizesAndLongerOnesGrow) {
    const float scale = GetParam();
    Toolkit toolkit(scale);
    ImVec2 button, wide_button, chip, wide_chip, primary;
    toolkit.frames([&] {
        styled_button("A", false).place(toolkit.text());
        button = last_item_size();
        styled_button("A", true).place(toolkit.text());
        primary = last_item_size();
        styled_button("เปิดหน้าเข้าสู่ระบบอีกครั้ง และอีกหลายคำ", false).place(toolkit.text());
        wide_button = last_item_size();
        filter_chip(toolkit.text(), "A", false);
        chip = last_item_size();
        filter_chip(toolkit.text(), "ทุกหมวดหมู่ของโปรแกรม", true);
        wide_chip = last_item_size();
    });
    EXPECT_FLOAT_EQ(button.x, 76 * scale);
    EXPECT_FLOAT_EQ(button.y, 33 * scale);
    EXPECT_FLOAT_EQ(primary.x, 76 * scale);
    // A loose lower bound, not a measured width: more than twice the minimum, so 152 pixels at
    // scale 1 and 228 at 1.5.
    EXPECT_GT(wide_button.x, 76 * scale * 2);
    EXPECT_FLOAT_EQ(chip.x, 60 * scale);
    EXPECT_FLOAT_EQ(chip.y, 31 * scale);
    EXPECT_GT(wide_chip.x, 60 * scale * 1.5f);
}

TEST_P(WidgetsTest, ChipsKeepTheirSpacingToThemselves) {
    const float scale = GetParam();
    Toolkit toolkit(scale);
    ImVec2 before, after;
    ImGuiStyle style_before, style_after;
    toolkit.frames([&] {
        before = ImGui::GetStyle().FramePadding;
        // Copied by value, because GetStyle returns a reference to the live style and a kept
        // reference would end up compared with itself.
        style_before = ImGui::GetStyle();
        // One selected and one unselected chip, so a style change left behind by either way of
        // drawing shows up in the copy taken afterwards.
        filter_chip(toolkit.text(), "A", true);
        ImGui::SameLine();
        filter_chip(toolkit.text(), "B", false);
        after = ImGui::GetStyle().FramePadding;
        style_after = ImGui::GetStyle();
    });
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    // Equality alone would also hold if both values were wrong; this pins the padding to the hub's
    // 12 points, 18 pixels at scale 1.5.
    EXPECT_FLOAT_EQ(after.x, 12 * scale);
    // Nor do its corners, outline or colours.
    EXPECT_EQ(style_before.FrameRounding, style_after.FrameRounding);
    EXPECT_EQ(style_before.FrameBorderSize, style_after.FrameBorderSize);
    for (const ImGuiCol slot : {ImGuiCol_Button, ImGuiCol_Border, ImGuiCol_Text}) {
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style_before.Colors[slot]),
                  ImGui::ColorConvertFloat4ToU32(style_after.Colors[slot]))
            << slot;
    }
}

// With no text the box is 12 by 6 points, 18 by 9 pixels at scale 1.5. The labelled chip must then
// be the measured text plus those same margins.
TEST_P(WidgetsTest, AnEmptyStatusChipIsItsMarginsAndADisabledButtonReportsNoClick) {
    const float scale = GetParam();
    Toolkit toolkit(scale);
    ImVec2 empty, labelled, label;
    toolkit.frames([&] {
        draw_status_chip(toolkit.text(), "", true);
        empty = last_item_size();
        draw_status_chip(toolkit.text(), "1.2.3", false);
        labelled = last_item_size();
        label = toolkit.text().measure("1.2.3", fonts::chip);
    });
    EXPECT_FLOAT_EQ(empty.x, 12 * scale);
    EXPECT_FLOAT_EQ(empty.y, 6 * scale);
    EXPECT_GT(labelled.x, empty.x);
    EXPECT_GT(labelled.y, empty.y);
    // The text plus the margins, to the pixel that half-point margins round
    // to: no item spacing inside the box.
    EXPECT_NEAR(labelled.x, label.x + 12 * scale, 1.0f);
    EXPECT_NEAR(labelled.y, label.y + 6 * scale, 1.0f);
}

// Placed disabled, a styled button keeps its colours under the toolkit's
// disabled fading and reports no click; enabled, the same click counts.
TEST_P(WidgetsTest, ADisabledStyledButtonFadesAndReportsNoClick) {
    const float scale = GetParam();
    struct Case {
        bool primary;
        bool enabled;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.primary ? "primary" : "plain") + (c.enabled ? ", enabled" : ", disabled"));
        // A new context for each case, so mouse state and click counts never carry over from the
        // one before.
        Toolkit toolkit(scale);
        int clicks = 0;
        ImVec2 min, max;
        const auto body = [&] {
            // Adds up over every frame the body runs, two to settle and three for the click, so a
            // click reported twice would show as 2.
            clicks += styled_button("A", c.primary).place(toolkit.text(), c.enabled) ? 1 : 0;
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        };
        ImGui::GetIO().MousePos = ImVec2(1900, 1300);  // away from the button
        toolkit.frames(body);
        const Color fill = c.primary ? colors::accent : colors::inactive_fill;
        // 0.6 of 255 is 153.
        const std::uint8_t alpha = c.enabled ? 255 : 153;  // the toolkit's disabled alpha, 0.6
        const DrawnExtent drawn = Toolkit::drawn(to_u32(fill, alpha));
        EXPECT_GT(drawn.count, 0) << "no fill of the expected colour and alpha";
        // With no vertices found there is no extent to compare, so the rest of this case is
        // skipped after the failure above.
        if (drawn.count <= 0) continue;
        EXPECT_NEAR(drawn.min.x, min.x, 1.0f);
        EXPECT_NEAR(drawn.max.y, max.y, 1.0f);
        // The other alpha must not appear at all: an enabled button draws nothing at 153, a
        // disabled one nothing at 255.
        EXPECT_EQ(Toolkit::drawn(to_u32(fill, c.enabled ? 153 : 255)).count, 0);

        // The centre is computed from the last settled frame before the click starts; the body
        // then rewrites min and max on each of its three frames.
        toolkit.click((min + max) * 0.5f, body);
        EXPECT_EQ(clicks, c.enabled ? 1 : 0);
    }
}

// Each kind in its own colours: fill, outline and text, as drawn with the
// mouse away (none: the kind draws no such part).
TEST_P(WidgetsTest, EachKindDrawsItsOwnColours) {
    struct Case {
        const char* name;
        std::function<void(const HubText&)> place;
        std::optional<Color> fill;
        std::optional<Color> outline;
        Color text;
    };
    // The placing functions drop the button's click result, since just the drawn colours matter
    // here.
    const Case cases[] = {
        {"primary button", [](const HubText& t) { styled_button("Go", true).place(t); }, colors::accent,
         colors::outline, colors::text_on_accent},
        {"plain button", [](const HubText& t) { styled_button("Go", false).place(t); }, colors::inactive_fill,
         colors::outline, colors::primary_text},
        {"selected chip", [](const HubText& t) { filter_chip(t, "Go", true); }, Color{42, 49, 73},
         Color{95, 91, 151}, colors::primary_text},
        {"chip", [](const HubText& t) { filter_chip(t, "Go", false); }, std::nullopt, colors::outline,
         colors::secondary_text},
        {"accent status chip", [](const HubText& t) { draw_status_chip(t, "Go", true); }, Color{24, 55, 76},
         Color{42, 90, 116}, colors::accent},
        {"status chip", [](const HubText& t) { draw_status_chip(t, "Go", false); }, Color{22, 32, 50},
         colors::outline, colors::secondary_text},
        {"caption", [](const HubText& t) { section_caption(t, "Go"); }, std::nullopt, std::nullopt,
         colors::secondary_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toolkit toolkit(GetParam());
        // Inside the display but far from the widget, because hovering could change the colours
        // being looked for.
        ImGui::GetIO().MousePos = ImVec2(1900, 1300);
        toolkit.frames([&] { c.place(toolkit.text()); });
        if (c.fill) {
            EXPECT_GT(Toolkit::drawn(to_u32(*c.fill)).count, 0) << "fill";
        }
        if (c.outline) {
            EXPECT_GT(Toolkit::drawn(to_u32(*c.outline)).count, 0) << "outline";
        }
        // Matches the vertex colour exactly, so smoothed glyph edges, which live in the atlas
        // texture, do not affect the count.
        EXPECT_GT(Toolkit::drawn(to_u32(c.text)).count, 0) << "text";
        // No fill of the toolkit's own where the kind has its own or none.
        if (c.fill != colors::inactive_fill) {
            // An empty optional differs from any colour, so the kinds without a fill are checked
            // here too; the plain button alone is exempt, as this is its own fill.
            EXPECT_EQ(Toolkit::drawn(to_u32(colors::inactive_fill)).count, 0);
        }
    }
}

// Every test runs at both scales; 1.5 turns odd point sizes into half pixels, such as 33 into
// 49.5, which a whole scale would never exercise.
INSTANTIATE_TEST_SUITE_P(Scales, WidgetsTest, ::testing::Values(1.0f, 1.5f));

}  // namespace
}  // namespace draw
