/*
 * Starts from a style filled with light colours, runs apply_hub_style over it and checks the
 * result in two halves. Colours and spacing the hub sets are compared with literal values at scale
 * 1, and two slots it leaves alone are compared with a freshly built dark style.
 */
#include "draw/style.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace draw {
namespace {

ImVec4 rgb(int r, int g, int b) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f);
}

// Compares channel by channel, within the few units of rounding EXPECT_FLOAT_EQ allows; `name`
// tells which slot failed, since every call reports the same lines here.
void expect_colour(const ImVec4& actual, const ImVec4& expected, const char* name) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << name;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << name;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << name;
    EXPECT_FLOAT_EQ(actual.w, expected.w) << name;
}

TEST(Style, HubColoursAndSpacingOverTheDarkVisuals) {
    ImGuiStyle style;
    ImGui::StyleColorsLight(&style);  // whatever came before is replaced
    apply_hub_style(style);
    const ImVec4* c = style.Colors;
    expect_colour(c[ImGuiCol_Text], rgb(242, 247, 255), "text");
    expect_colour(c[ImGuiCol_WindowBg], rgb(14, 20, 32), "window");
    expect_colour(c[ImGuiCol_PopupBg], rgb(14, 20, 32), "popup");
    expect_colour(c[ImGuiCol_FrameBg], rgb(19, 26, 41), "inactive");
    expect_colour(c[ImGuiCol_Button], rgb(19, 26, 41), "button");
    expect_colour(c[ImGuiCol_Border], rgb(43, 54, 74), "border");
    expect_colour(c[ImGuiCol_ButtonHovered], rgb(30, 42, 63), "hovered");
    expect_colour(c[ImGuiCol_ButtonActive], rgb(30, 42, 63), "active");
    expect_colour(c[ImGuiCol_TextSelectedBg], rgb(30, 42, 63), "selection");
    EXPECT_EQ(style.WindowRounding, 16.0f);
    EXPECT_EQ(style.FrameRounding, 12.0f);
    EXPECT_EQ(style.FrameBorderSize, 1.0f);
    EXPECT_EQ(style.ItemSpacing.x, 8.0f);
    EXPECT_EQ(style.ItemSpacing.y, 8.0f);
    EXPECT_EQ(style.FramePadding.x, 12.0f);
    EXPECT_EQ(style.FramePadding.y, 7.0f);

    // Everything not listed keeps the dark defaults.
    ImGuiStyle dark;
    // The reference comes from the toolkit itself, so no dark values are copied here. A light
    // title background left over from the start would fail.
    ImGui::StyleColorsDark(&dark);
    expect_colour(c[ImGuiCol_CheckMark], dark.Colors[ImGuiCol_CheckMark], "check mark");
    expect_colour(c[ImGuiCol_TitleBg], dark.Colors[ImGuiCol_TitleBg], "title");
}

}  // namespace
}  // namespace draw
