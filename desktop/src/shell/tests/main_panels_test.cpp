// The signed-in window's panels drawn by the hub's own object in a toolkit
// context without a window: where the navigation items, the header's search
// field, the notice and the download windows land, read from what each
// window puts on its draw list. Anti-aliasing is off, so that the shapes'
// vertices lie exactly on their outlines.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_worker.h"
#include "draw/style.h"
#include "draw/tests/drawn_extent.h"
#include "hub/desktop_app.h"
#include "hub/main_panels.h"
#include "pages/catalog/channel_bar.h"

namespace shell {

using app::AppJob;
using app::CreationContext;
using app::DesktopApp;
using app::Frame;
using app::Page;
using app::RepaintSignal;
using app::stage_downloading;
using draw::Color;
using draw::drawn_extent;
using draw::drawn_extent_of;
using draw::DrawnExtent;
using draw::HubImages;
using draw::ImagePreparation;
using draw::to_u32;
namespace colors = draw::colors;

namespace {

using Extent = DrawnExtent;

constexpr const char* app_download_window = "กำลังดาวน์โหลดแอป##savoli-app-download";
constexpr const char* font_download_window = "กำลังดาวน์โหลดฟอนต์ไทย";

// The hub signed in, with no sign-in worker and no images.
class HeadlessHub {
public:
    HeadlessHub(float scale, float width_points, float height_points) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width_points * scale, height_points * scale);
        CreationContext creation{repaint_, scale};
        app_ = std::make_unique<DesktopApp>(creation, HubImages{ImagePreparation({}), {}},
                                            []() -> platform::Result<auth::AuthWorkerHandle> {
                                                return platform::fail("no sign-in worker here");
                                            });
        app_->state.access = auth::auth_event::SignedIn{native_auth::Account{"emp-0001", "Somchai"}};
        ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLines = false;
    }
    ~HeadlessHub() {
        app_.reset();
        ImGui::DestroyContext(context_);
    }
    HeadlessHub(const HeadlessHub&) = delete;
    HeadlessHub& operator=(const HeadlessHub&) = delete;

    DesktopApp& app() { return *app_; }
    float pt(float points) const { return points * app_->hub_text.scale(); }

    // One repaint, its logic first when asked, as the window runs it; the
    // delay it asks the next repaint after.
    std::chrono::milliseconds repaint(bool with_logic = true) {
        app_->prepare_fonts();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::NewFrame();
        Frame frame(false, repaint_);
        if (with_logic) app_->logic(frame);
        app_->ui(frame);
        ImGui::Render();
        return frame.repaint_delay();
    }

    // How wide and tall `text` is laid out in `key`, in pixels; a frame of its own.
    ImVec2 measure(std::string_view text, text::FontKey key) {
        ImGui::NewFrame();
        ImGui::Begin("measure");
        const ImVec2 size = app_->hub_text.measure(text, key);
        ImGui::End();
        ImGui::EndFrame();
        return size;
    }

    // Drawing alone, until new glyphs are in the atlas; the last frame is rendered.
    void draw() {
        for (int i = 0; i < 3; ++i) repaint(false);
    }

private:
    ImGuiContext* context_;
    RepaintSignal repaint_;
    std::unique_ptr<DesktopApp> app_;
};

ImGuiWindow* drawn_window(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->Active ? window : nullptr;
}

Extent extent_of(const ImDrawList& list, Color colour, ImRect within = ImRect(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX)) {
    return drawn_extent_of(list, to_u32(colour), within);
}

void expect_near(ImVec2 actual, ImVec2 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 0.02f) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.02f) << what;
}

TEST(MainPanels, ANavigationItemIsExactlyItsButtonWithItsMarksInside) {
    struct Case {
        float window_width, scale, nav_width;
    };
    const Case cases[] = {{959, 1.0f, 166}, {960, 1.0f, 190}, {959, 1.5f, 166}, {960, 1.5f, 190}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window_width << " points at scale " << c.scale);
        HeadlessHub hub(c.scale, c.window_width, 850);
        hub.app().state.page = Page::Installed;
        hub.draw();
        ImGuiWindow* nav = drawn_window("navigation");
        EXPECT_NE(nav, nullptr);
        if (nav == nullptr) continue;
        EXPECT_FLOAT_EQ(nav->Size.x, hub.pt(c.nav_width));
        const ImDrawList& list = *nav->DrawList;

        // The selected fill is the button: (W - 32) x 42 at the panel's inner margin.
        const Extent fill = extent_of(list, colors::nav_selected);
        EXPECT_GT(fill.count, 0);
        if (fill.count <= 0) continue;
        expect_near(fill.size(), ImVec2(hub.pt(c.nav_width - 32), hub.pt(42)), "button size");
        EXPECT_NEAR(fill.min.x, hub.pt(16), 0.02f) << "button left";
        const ImRect r(fill.min, fill.max);
        const float cy = r.GetCenter().y;
        const ImRect around(r.Min - ImVec2(3, 3), r.Max + ImVec2(3, 3));

        // The 1-wide outline lies inside the button, its outer edge on it.
        const Extent outline = extent_of(list, colors::outline, around);
        EXPECT_GT(outline.count, 0);
        if (outline.count <= 0) continue;
        expect_near(outline.min, r.Min, "outline top-left");
        expect_near(outline.max, r.Max, "outline bottom-right");

        // The accent bar, and the box icon round (R.left + 20, cy): 15 x 11 plus its 1.3-wide line.
        const Extent bar = extent_of(list, colors::accent, ImRect(r.Min.x - 1, r.Min.y, r.Min.x + hub.pt(3), r.Max.y));
        expect_near(bar.min, ImVec2(r.Min.x, cy - hub.pt(8)), "bar top-left");
        expect_near(bar.max, ImVec2(r.Min.x + hub.pt(2), cy + hub.pt(8)), "bar bottom-right");
        const Extent icon = extent_of(list, colors::accent, ImRect(r.Min.x + hub.pt(5), r.Min.y, r.Min.x + hub.pt(35), r.Max.y));
        expect_near(icon.centre(), ImVec2(r.Min.x + hub.pt(20), cy), "icon centre");
        expect_near(icon.size(), ImVec2(hub.pt(15 + 1.3f), hub.pt(11 + 1.3f)), "icon size");

        // Counts, 0 included, end 11 in from the right on the first four items; the last two have none.
        // Item i sits (i - 2) rows of 42, the item spacing and 4 from the selected third one.
        for (int item = 0; item < 6; ++item) {
            SCOPED_TRACE(item);
            const float dy = static_cast<float>(item - 2) * hub.pt(42 + 8 + 4);
            const ImRect count_area(r.Max.x - hub.pt(24), r.Min.y + dy, r.Max.x, r.Max.y + dy);
            const Extent count = extent_of(list, item == 2 ? colors::accent : colors::secondary_text, count_area);
            EXPECT_EQ(count.count > 0, item < 4);
            if (count.count > 0) {
                EXPECT_NEAR(count.max.x, r.Max.x - hub.pt(11), hub.pt(1.5f));
            }
        }
    }
}

TEST(MainPanels, TheHeaderShowsTheSearchFieldOnTheCatalogPagesOnly) {
    HeadlessHub hub(1.0f, 1280, 850);
    hub.app().state.search_text = "ภาพ";
    for (const Page page : {Page::Home, Page::MyCloud, Page::Assistant, Page::Updates, Page::AllApps, Page::Installed}) {
        SCOPED_TRACE(static_cast<int>(page));
        hub.app().state.page = page;
        hub.draw();
        ImGuiWindow* header = drawn_window("header");
        EXPECT_NE(header, nullptr);
        if (header == nullptr) continue;
        const Extent field = extent_of(*header->DrawList, colors::search_background);
        EXPECT_EQ(field.count > 0, shows_search(page));
        if (field.count > 0) {
            // The row left after the brand and its 22 of space, less 178, clamped to 450, plus the box's margins.
            EXPECT_FLOAT_EQ(field.size().x, 450 + 24);
            EXPECT_FLOAT_EQ(field.size().y, ImGui::GetFrameHeight() + 16);
        }
        // The account button keeps the header's right edge.
        const Extent account = extent_of(*header->DrawList, colors::inactive_fill);
        EXPECT_GT(account.count, 0);
        if (account.count <= 0) continue;
        EXPECT_FLOAT_EQ(account.max.x, 1280 - 22);
        EXPECT_EQ(hub.app().state.search_text, "ภาพ");
    }
}

TEST(MainPanels, WithoutANoticeNeitherItsBoxNorItsSpaceIsDrawn) {
    HeadlessHub hub(1.0f, 1280, 850);
    const auto page_top = [&] {
        hub.draw();
        ImGuiWindow* main = drawn_window("savoli-main");
        EXPECT_NE(main, nullptr);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (window->Active && window->ParentWindow == main) return window->Pos.y;
        ADD_FAILURE() << "no page body";
        return 0.0f;
    };
    const float without = page_top();
    // The chosen item of the channel bar has the same fill; the notice comes below it.
    const Extent chosen_channel = extent_of(*drawn_window("savoli-main")->DrawList, colors::raised_box);
    ASSERT_GT(chosen_channel.count, 0);
    const ImRect below_bar(-FLT_MAX, chosen_channel.max.y + 1, FLT_MAX, FLT_MAX);
    EXPECT_EQ(extent_of(*drawn_window("savoli-main")->DrawList, colors::raised_box, below_bar).count, 0);
    hub.app().state.notice = "ติดตั้งแล้ว";
    const float with = page_top();
    const Extent box = extent_of(*drawn_window("savoli-main")->DrawList, colors::raised_box, below_bar);
    ASSERT_GT(box.count, 0);
    EXPECT_FLOAT_EQ(box.min.x, 190 + 24);
    // The box, the toolkit's item spacing and 8 of space.
    EXPECT_FLOAT_EQ(with - without, box.size().y + 8 + 8);
}

TEST(MainPanels, TheChannelBarsNoteIsInTheSmallTextStyle) {
    HeadlessHub hub(1.0f, 1280, 850);
    const float small_width = hub.measure(catalog::channel_note, draw::fonts::small).x;
    hub.draw();
    const ImDrawList& list = *drawn_window("savoli-main")->DrawList;
    // The bar's row is the chosen item's fill; the note is its only muted text.
    const Extent chosen = extent_of(list, colors::raised_box);
    ASSERT_GT(chosen.count, 0);
    const Extent note = extent_of(list, colors::secondary_text, ImRect(chosen.max.x, chosen.min.y, FLT_MAX, chosen.max.y));
    ASSERT_GT(note.count, 0);
    EXPECT_NEAR(note.size().x, small_width, 2.0f);
}

// A listing awaited repaints the cloud page within 200 ms, from the repaint
// that sends its request on; the logic alone would wait the idle second.
TEST(MainPanels, TheCloudPageRepaintsWithin200msWhileAReplyIsAwaited) {
    std::vector<std::unique_ptr<cloud::CloudWorkerStart>> workers;  // never answered
    HeadlessHub hub(1.0f, 1280, 850);
    DesktopApp& desktop_app = hub.app();
    // No job of its own: the logic's timer is the idle one.
    desktop_app.state.font_check_started = true;
    desktop_app.state.status_refresh_started = true;
    desktop_app.state.cloud.launch_worker = [&](cloud::CloudWorkerStart start) -> platform::Status<> {
        workers.push_back(std::make_unique<cloud::CloudWorkerStart>(std::move(start)));
        return {};
    };
    EXPECT_EQ(hub.repaint(), std::chrono::milliseconds(1000)) << "on another page";
    desktop_app.state.page = Page::MyCloud;
    EXPECT_EQ(hub.repaint(), std::chrono::milliseconds(200)) << "the repaint that sends the request";
    EXPECT_EQ(workers.size(), 1u);
    ASSERT_TRUE(desktop_app.state.cloud.awaiting_reply);
    EXPECT_EQ(hub.repaint(), std::chrono::milliseconds(200)) << "a later one while the reply is awaited";
    desktop_app.state.page = Page::Home;
    EXPECT_EQ(hub.repaint(), std::chrono::milliseconds(1000)) << "after leaving the page";
}

TEST(MainPanels, TheDownloadWindowsStandAtTheBottomRightCornerAndStack) {
    struct Case {
        const char* name;
        std::optional<std::string_view> app_stage;
        std::optional<std::string_view> font_stage;
        bool app_window;
        std::optional<float> font_offset_y;
    };
    const Case cases[] = {
        {"both download", stage_downloading, stage_downloading, true, -160},
        {"the app is past its download", "กำลังติดตั้ง", stage_downloading, false, -20},
        {"no app job", std::nullopt, stage_downloading, false, -20},
        {"the font pack installs", stage_downloading, "กำลังติดตั้งฟอนต์", true, std::nullopt},
        {"the font check runs", std::nullopt, "กำลังตรวจสอบฟอนต์", false, std::nullopt},
    };
    for (const float scale : {1.0f, 1.5f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            HeadlessHub hub(scale, 1280, 850);
            DesktopApp& desktop_app = hub.app();
            if (c.app_stage) desktop_app.state.app_job = AppJob{desktop_app.state.apps[0].descriptor.id, *c.app_stage};
            desktop_app.state.app_job_total = 1000;
            desktop_app.state.font_stage = c.font_stage;
            desktop_app.state.font_total = 1000;
            hub.draw();
            const ImVec2 corner(hub.pt(1280), hub.pt(850));
            ImGuiWindow* app_window = drawn_window(app_download_window);
            EXPECT_EQ(app_window != nullptr, c.app_window);
            if (app_window != nullptr) {
                expect_near(app_window->Pos + app_window->Size, corner - ImVec2(hub.pt(20), hub.pt(20)), "app window");
                EXPECT_FLOAT_EQ(app_window->Size.x, hub.pt(300));
            }
            ImGuiWindow* font_window = drawn_window(font_download_window);
            EXPECT_EQ(font_window != nullptr, c.font_offset_y.has_value());
            if (font_window != nullptr && c.font_offset_y) {
                expect_near(font_window->Pos + font_window->Size, corner + ImVec2(hub.pt(-20), hub.pt(*c.font_offset_y)),
                            "font window");
            }
        }
    }
}

TEST(MainPanels, TheAppDownloadWindowCastsItsShadowOverTheCentralArea) {
    HeadlessHub hub(1.0f, 1280, 850);
    hub.app().state.app_job = AppJob{hub.app().state.apps[0].descriptor.id, stage_downloading};
    hub.draw();
    ImGuiWindow* window = drawn_window(app_download_window);
    ASSERT_NE(window, nullptr);
    // Draw lists are painted in their order: the window's own list comes after the central area's.
    const ImDrawData& drawn = *ImGui::GetDrawData();
    int central_at = -1;
    int window_at = -1;
    for (int i = 0; i < drawn.CmdListsCount; ++i) {
        if (drawn.CmdLists[i] == drawn_window("savoli-main")->DrawList) central_at = i;
        if (drawn.CmdLists[i] == window->DrawList) window_at = i;
    }
    ASSERT_GE(central_at, 0);
    ASSERT_GT(window_at, central_at);
    // Faint black round the window, on the window's own list, reaching below it.
    const ImRect box(window->Pos, window->Pos + window->Size);
    const Extent shadow = drawn_extent(*window->DrawList, [&](const ImDrawVert& v) {
        const ImU32 alpha = v.col >> IM_COL32_A_SHIFT;
        return (v.col & 0x00FFFFFF) == 0 && alpha > 0 && alpha <= 22;
    });
    ASSERT_GT(shadow.count, 0) << "no shadow over the central area";
    // The fill and the outline reach the window's edges: some of each is drawn unclipped.
    for (const Color colour : {colors::panel_background, colors::outline}) {
        bool unclipped = false;
        for (const ImDrawCmd& command : window->DrawList->CmdBuffer) {
            if (!ImRect(command.ClipRect).Contains(box)) continue;
            for (unsigned int i = 0; i < command.ElemCount && !unclipped; ++i) {
                const ImDrawVert& v = window->DrawList->VtxBuffer[static_cast<int>(
                    command.VtxOffset + window->DrawList->IdxBuffer[static_cast<int>(command.IdxOffset + i)])];
                unclipped = v.col == to_u32(colour);
            }
        }
        EXPECT_TRUE(unclipped) << "rgb(" << int{colour.red} << "," << int{colour.green} << "," << int{colour.blue}
                               << ") is clipped inside the window";
    }
    // Offset 4 down, blurred over 12 (to the pixel: its rings are the toolkit's outlines).
    for (const auto& [actual, expected] : {std::pair{shadow.min, box.Min + ImVec2(-6, 4 - 6)},
                                           std::pair{shadow.max, box.Max + ImVec2(6, 4 + 6)}}) {
        EXPECT_NEAR(actual.x, expected.x, 1.0f);
        EXPECT_NEAR(actual.y, expected.y, 1.0f);
    }
}

TEST(MainPanels, SigningOutDuringDownloadsLeavesOnlyTheSignInPage) {
    HeadlessHub hub(1.0f, 1280, 850);
    DesktopApp& desktop_app = hub.app();
    desktop_app.state.app_job = AppJob{desktop_app.state.apps[0].descriptor.id, stage_downloading};
    desktop_app.state.font_stage = stage_downloading;
    desktop_app.state.notice = "กำลังดาวน์โหลด";
    hub.draw();
    for (const char* name : {"header", "navigation", "savoli-main", app_download_window, font_download_window})
        EXPECT_NE(drawn_window(name), nullptr) << name;
    desktop_app.state.access = auth::auth_event::SignedOut{};
    hub.draw();
    for (const char* name : {"header", "navigation", "savoli-main", app_download_window, font_download_window})
        EXPECT_EQ(drawn_window(name), nullptr) << name;
    ImGuiWindow* signin = drawn_window("savoli-signin");
    ASSERT_NE(signin, nullptr);
    expect_near(signin->Size, ImVec2(1280, 850), "sign-in panel");
    expect_near(signin->WindowPadding, ImVec2(24, 24), "sign-in margin");
}

TEST(MainPanels, TheTeamBuildNoteShowsOnTheEmployeeTestChannelOnly) {
    struct Case {
        const char* name;
        bool chosen;
        packages::ReleaseChannel channel;
    };
    const Case cases[] = {{"automatic", false, packages::ReleaseChannel::Stable},
                          {"normal", true, packages::ReleaseChannel::Stable},
                          {"team", true, packages::ReleaseChannel::EmployeeTest}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHub hub(1.0f, 1280, 850);
        hub.app().state.channel_chosen = c.chosen;
        hub.app().state.release_channel = c.channel;
        hub.draw();
        ImGuiWindow* nav = drawn_window("navigation");
        EXPECT_NE(nav, nullptr);
        if (nav == nullptr) continue;
        // Accent text in the footer, below the items.
        const ImRect footer(0, 850 - 16 - 40, 190, 850);
        EXPECT_EQ(extent_of(*nav->DrawList, colors::accent, footer).count > 0,
                  c.channel == packages::ReleaseChannel::EmployeeTest);
    }
}

}  // namespace
}  // namespace shell
