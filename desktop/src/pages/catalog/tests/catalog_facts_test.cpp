// The catalog's arithmetic and texts as tables: the grid, the badges and
// flags of each app state, the card and banner colours, the gradient mesh,
// the download figures and the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "packages/app_table.h"
#include "pages/catalog/catalog_facts.h"

namespace catalog {
namespace {

// Copies the table row for an id into a state with nothing installed, no release and no error. An
// unknown id marks the test as failed, yet it runs on with an empty state.
packages::AppState app(std::string_view id) {
    for (const packages::AppDescriptor& row : packages::suite_apps()) {
        // The members are given by position, so this line must change with the order of the
        // struct's members.
        if (row.id == id) return packages::AppState{{}, {}, {}, row, packages::ProvenanceStatus::Unknown};
    }
    // ADD_FAILURE is used because the ASSERT macros return without a value, which a function
    // returning a state cannot do.
    ADD_FAILURE() << "no app " << id;
    return {};
}

// The last argument marks a copy whose version is known by label. The badge table expects such a
// copy to need an update even when the release has the same version.
packages::InstalledApp copy(std::string version, bool named_by_label = false) {
    return packages::InstalledApp{std::move(version), "/apps/x.exe", named_by_label};
}

packages::VerifiedRelease release(std::string version,
                                  packages::ReleaseChannel channel = packages::ReleaseChannel::Stable) {
    packages::VerifiedRelease r;
    r.version = std::move(version);
    r.channel = channel;
    return r;
}

TEST(GalleryGrid, ColumnsAndCardWidthFollowTheAvailableWidth) {
    struct Case {
        float width;
        int columns;
        float card;
    };
    // The expected values follow from a smallest card of 228 and a gap of 14. Two columns need 2 ×
    // 228 + 14 = 470, so 469 falls back to one. Five need 5 × 228 + 4 × 14 = 1196, so 1195 gives
    // four. Five is also the most, although 2000 has room for eight, and one is the least, even at
    // width 0.
    const Case cases[] = {
        {900, 3, 872.0f / 3}, {200, 1, 200}, {2000, 5, (2000 - 56) / 5.0f}, {470, 2, 228},
        {469, 1, 469},        {1196, 5, 228}, {1195, 4, (1195 - 42) / 4.0f}, {0, 1, 0},
    };
    for (const Case& c : cases) {
        const GalleryGrid grid = gallery_grid(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.width;
        EXPECT_NEAR(grid.card_width, c.card, 0.01) << c.width;
    }
}

TEST(AppCardFacts, EachAppStateHasItsBadgeAndFlags) {
    struct Case {
        const char* name;
        packages::AppState state;
        std::uint64_t pending;
        AppCardFacts facts;
    };
    // The state is taken by value, so each row changes a copy of its own and the rows cannot
    // affect one another.
    auto with = [](packages::AppState s, auto change) {
        change(s);
        return s;
    };
    // The flags are compared by position. In these rows the second follows an AI app without a
    // release, the third needs both an installed copy and a release that replaces it, the fourth
    // comes with the employee test provenance, and the last is set where a release is present. The
    // pending count matters for kelto with no copy and no release: 3 gives the checking badge and
    // 0 the preparing one. For ezumi the development badge wins over checking.
    const std::vector<Case> cases{
        {"not installed, release", with(app("kelto"), [](auto& s) { s.release = release("2.0.0"); }), 0,
         {badge_ready, false, false, false, true}},
        {"not installed, refresh outstanding", app("kelto"), 3, {badge_checking, false, false, false, false}},
        {"not installed, refresh over", app("kelto"), 0, {badge_preparing, false, false, false, false}},
        {"AI app in development", app("ezumi"), 3, {badge_in_development, true, false, false, false}},
        {"AI app with a release", with(app("ezumi"), [](auto& s) { s.release = release("0.6.0"); }), 0,
         {badge_ready, false, false, false, true}},
        {"below the employee minimum", with(app("kelto"), [](auto& s) { s.installed = copy("0.9.25"); }), 0,
         {badge_needs_update, false, false, false, false}},
        {"at the employee minimum", with(app("kelto"), [](auto& s) { s.installed = copy("0.9.26"); }), 0,
         {badge_installed, false, false, false, false}},
        {"named by label, same release", with(app("kelto"), [](auto& s) {
             s.installed = copy("1.0.0", true);
             s.release = release("1.0.0");
         }),
         0, {badge_needs_update, false, true, false, true}},
        {"named by label, no release", with(app("kelto"), [](auto& s) { s.installed = copy("1.0.0", true); }), 0,
         {badge_needs_update, false, false, false, false}},
        {"update available", with(app("kelto"), [](auto& s) {
             // A newer release alone sets the update flag and leaves the badge at installed. The
             // needs-update badge is kept for copies below the minimum or named by label.
             s.installed = copy("1.0.0");
             s.release = release("1.1.0");
         }),
         0, {badge_installed, false, true, false, true}},
        {"team build installed", with(app("ravik"), [](auto& s) {
             s.installed = copy("1.0.0");
             s.provenance = packages::ProvenanceStatus::VerifiedEmployeeTest;
         }),
         0, {badge_installed, false, false, true, false}},
        {"release error only", with(app("duvan"), [](auto& s) { s.release_error = "Release signature is not trusted"; }),
         0, {badge_preparing, false, false, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(app_card_facts(c.state, c.pending), c.facts) << c.name;
}

TEST(AppCardFacts, TheGoodChipNeedsACurrentUnlabelledCopyWithoutUpdate) {
    packages::AppState state = app("kelto");
    state.installed = copy("1.0.0");
    EXPECT_TRUE(installed_copy_is_current(state, app_card_facts(state, 0)));
    state.release = release("1.1.0");
    EXPECT_FALSE(installed_copy_is_current(state, app_card_facts(state, 0)));
    // The release is removed as well, so that only the version below the minimum 0.9.26 can make
    // this copy not current.
    state.installed = copy("0.9.25");
    state.release.reset();
    EXPECT_FALSE(installed_copy_is_current(state, app_card_facts(state, 0)));
}

TEST(CardColours, TheAccentTintsTheTopMoreWhileHovered) {
    const packages::Rgb accent{0xFF, 0x33, 0x66};
    // Hovering lifts red by 10, where the accent is at 255, but green by only 1, where it is at
    // 51.
    EXPECT_EQ(card_top_colour(accent, true), (Rgba{39, 28, 46, 255}));
    EXPECT_EQ(card_top_colour(accent, false), (Rgba{29, 27, 43, 255}));
    // The line keeps the accent's own red, green and blue. Hovering changes only its alpha, from
    // 40 to 110.
    EXPECT_EQ(card_accent_line_colour(accent, true), (Rgba{0xFF, 0x33, 0x66, 110}));
    EXPECT_EQ(card_accent_line_colour(accent, false), (Rgba{0xFF, 0x33, 0x66, 40}));
}

TEST(GradientRoundedRect, AFanOf37VerticesColouredByHeight) {
    const Rgba top{200, 100, 0, 10};
    const Rgba bottom{0, 100, 200, 10};
    const Mesh mesh = gradient_rounded_rect(Rect{10, 20, 210, 120}, top, bottom, 14);
    // One centre and four corners of 9 points make 37 vertices, and 36 triangles of 3 make 108
    // indices. These are ASSERTs because the checks below index into both lists.
    ASSERT_EQ(mesh.vertices.size(), 37U);
    ASSERT_EQ(mesh.indices.size(), 108U);
    // Both input colours have alpha 10, which shows that the mesh ignores it and writes 255.
    EXPECT_EQ(mesh.vertices[0].colour, (Rgba{100, 100, 100, 255})) << "the centre is halfway, and opaque";
    EXPECT_FLOAT_EQ(mesh.vertices[0].x, 110);
    EXPECT_FLOAT_EQ(mesh.vertices[0].y, 70);
    // The first rim point is the top of the top-right corner; the last triangle closes the fan.
    EXPECT_NEAR(mesh.vertices[1].x, 196, 1e-4);
    EXPECT_NEAR(mesh.vertices[1].y, 20, 1e-4);
    // The last triangle is centre, rim point 36, rim point 1. Without the step back to 1 a wedge
    // would stay open.
    EXPECT_EQ(mesh.indices[105], 0);
    EXPECT_EQ(mesh.indices[106], 36);
    EXPECT_EQ(mesh.indices[107], 1);
    // The two lower quarters lie 86 to 100 below the top, within 14 % of the bottom colour.
    for (std::size_t i = 10; i <= 27; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        EXPECT_GE(v.y - 20, 86 - 1e-3) << i;
        EXPECT_LE(v.y - 20, 100 + 1e-3) << i;
        // Red runs from 200 at the top to 0 at the bottom. At 86 of 100 it is 200 × 0.14 = 28, the
        // largest distance allowed here.
        EXPECT_LE(std::abs(v.colour.red - bottom.red), 200 * 0.14) << i;
        EXPECT_LE(std::abs(v.colour.blue - bottom.blue), 200 * 0.14) << i;
        EXPECT_EQ(v.colour.alpha, 255) << i;
    }
    // The radius is the same for a rectangle smaller than two corners.
    const Mesh small = gradient_rounded_rect(Rect{0, 0, 10, 10}, top, bottom, 14);
    // The corner's centre is at 10 − 14 = −4, so the radius is not cut to half the side and the
    // points reach outside the rectangle.
    EXPECT_NEAR(small.vertices[1].x, -4, 1e-4);
}

TEST(BannerImageMesh, ThePictureFadesInOverTheRight72Percent) {
    const Rect rect{0, 0, 1000, 100};
    const Mesh gradient = gradient_rounded_rect(rect, banner_top_colour, banner_bottom_colour, 14);
    const Mesh image = banner_image_mesh(gradient, rect);
    ASSERT_EQ(image.vertices.size(), gradient.vertices.size());
    EXPECT_EQ(image.indices, gradient.indices);
    // K = 720, x0 = 280: the centre (500, 50) is 220 in, under a quarter of K (180) fully faded in.
    const MeshVertex& centre = image.vertices[0];
    // The picture stays white and only alpha carries the fade, which ends at 228 and not at 255.
    EXPECT_EQ(centre.colour, (Rgba{255, 255, 255, 228}));
    EXPECT_NEAR(centre.u, 220.0 / 720, 1e-5);
    // At half height the offset from the middle is zero, so v is the constant 0.48 whatever the
    // scale.
    EXPECT_NEAR(centre.v, 0.48, 1e-5);
    // The left corners lie before x0: transparent, image coordinate 0.
    const MeshVertex& left = image.vertices[28];
    EXPECT_EQ(left.colour.alpha, 0);
    // Unclamped, x = 0 would give (0 − 280) / 720, about −0.39.
    EXPECT_FLOAT_EQ(left.u, 0);
    // The top-right point: u = 986/1000 of the way... (986 − 280) / 720; v = (0 − 0.5) × min(150/720, 0.9) + 0.48.
    EXPECT_NEAR(image.vertices[1].u, (986.0 - 280) / 720, 1e-5);
    // The scale 150 / 720 is about 0.208, below the 0.9 limit, so v is −0.104 + 0.48 = 0.376.
    EXPECT_NEAR(image.vertices[1].v, -0.5 * (150.0 / 720) + 0.48, 1e-5);
}

TEST(DownloadFigures, TheRowCountsMebibytesAndTheBarMegabytes) {
    // The two texts divide the same bytes differently: 1572864 / 1048576 is 1.5, while 1572864 /
    // 1000000 rounds to 1.6. Both write MB.
    EXPECT_EQ(progress_row_figures(1572864, 3145728), "1.5 / 3.0 MB");
    EXPECT_EQ(download_bar_figures(1572864, 3145728), "50% · 1.6 / 3.1 MB");
    EXPECT_EQ(download_bar_figures(3145727, 3145728), "99% · 3.1 / 3.1 MB") << "the percent is cut, not rounded";
    // Only the percent is capped. The byte figure still shows 3.5 of 3.0.
    EXPECT_EQ(download_bar_figures(3500000, 3000000), "100% · 3.5 / 3.0 MB") << "never above 100";
    EXPECT_EQ(progress_row_figures(0, 1048576), "0.0 / 1.0 MB");
    struct Case {
        std::uint64_t bytes, total;
        float fraction;
        const char* percent;
    };
    // A total of 0 must give 0 and not a division by zero, and more bytes than the total must stop
    // at 1.
    const Case cases[] = {{0, 0, 0, "0%"}, {1572864, 3145728, 0.5f, "50%"}, {999, 1000, 0.999f, "99%"},
                          {1000, 1000, 1, "100%"}, {1500, 1000, 1, "100%"}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(progress_fraction(c.bytes, c.total), c.fraction) << c.bytes << "/" << c.total;
        EXPECT_EQ(progress_percent_text(c.bytes, c.total), c.percent) << c.bytes << "/" << c.total;
    }
}

TEST(CardTexts, NamesTitlesAndEmptyLists) {
    // The first word is dropped only when a space and a name follow it, so the bare word and the
    // joined form stay whole.
    EXPECT_EQ(card_name("Savoli Kelto"), "Kelto");
    EXPECT_EQ(card_name("Kelto"), "Kelto");
    EXPECT_EQ(card_name("Savoli"), "Savoli");
    EXPECT_EQ(card_name("SavoliKelto"), "SavoliKelto");
    EXPECT_EQ(gallery_title(app::Page::Home), "สตูดิโอของคุณ");
    EXPECT_EQ(gallery_title(app::Page::AllApps), "ทุกโปรแกรม");
    EXPECT_EQ(gallery_title(app::Page::Installed), "ติดตั้งแล้ว");
    EXPECT_EQ(gallery_title(app::Page::Updates), "อัปเดตแอป");
    EXPECT_EQ(empty_list_text(app::Page::Installed, 0), "ยังไม่มีแอปในรายการนี้");
    EXPECT_EQ(empty_list_text(app::Page::Updates, 0), "ไม่มีอัปเดตที่ยืนยันได้ในขณะนี้");
    // A count of outstanding results above zero replaces the page's own text, since the list may
    // still fill.
    EXPECT_EQ(empty_list_text(app::Page::Updates, 2), "กำลังตรวจสอบรายการแอป…");
    EXPECT_EQ(empty_list_text(app::Page::Installed, 2), "กำลังตรวจสอบรายการแอป…");
    EXPECT_TRUE(empty_list_offers_all_apps(app::Page::Updates));
    EXPECT_FALSE(empty_list_offers_all_apps(app::Page::AllApps));
    // This relies on kelto being the first row of the table.
    const PageLink link = app_page_link(packages::suite_apps()[0]);
    EXPECT_TRUE(link.address.ends_with("/programs/kelto/"));
    EXPECT_EQ(link.label, "ดูรายละเอียด");
}

// The indices must come from filtering this same vector. Their order is kept, so the expected
// lists below are in table order.
std::vector<std::string> ids(const std::vector<packages::AppState>& states, const std::vector<std::size_t>& listed) {
    std::vector<std::string> out;
    for (std::size_t i : listed) out.emplace_back(states[i].descriptor.id);
    return out;
}

TEST(FilterApps, TextCategoryAndPageTogether) {
    std::vector<packages::AppState> states = packages::initial_app_states();
    const auto set = [&](std::string_view id, auto change) {
        for (packages::AppState& s : states)
            if (s.descriptor.id == id) change(s);
    };
    set("kelto", [](auto& s) {
        // This copy is labelled but its release is no newer, so the Updates page is expected to
        // leave it out, while linto with 1.2.0 is listed.
        s.installed = copy("1.0.0", true);
        s.release = release("1.0.0");
    });
    set("linto", [](auto& s) {
        s.installed = copy("1.0.0", true);
        s.release = release("1.2.0");
    });
    set("tembi", [](auto& s) { s.installed = copy("1.0.0"); });
    using app::Page;
    // The same category gives only tembi on the AllApps page but all three installed apps on the
    // Installed page, which ignores the category.
    const auto sound = packages::AppCategory::Sound;
    struct Case {
        std::string search;
        Page page;
        std::optional<packages::AppCategory> category;
        std::vector<std::string> expected;
    };
    // The search text is not trimmed: "kelto " with its trailing space finds nothing.
    const std::vector<Case> cases{
        {"KEL", Page::AllApps, {}, {"kelto"}},
        {"ai", Page::Home, {}, {"ezumi"}},
        {"kelto ", Page::AllApps, {}, {}},
        {"พื้นผิว", Page::AllApps, {}, {"gardo"}},
        {"", Page::AllApps, sound, {"tembi"}},
        {"", Page::Installed, sound, {"kelto", "linto", "tembi"}},
        {"", Page::Updates, {}, {"linto"}},
        {"", Page::Home, packages::AppCategory::All, {}},  // all sixteen, checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        // The filter is handed text already in lower case, which is how "KEL" finds kelto.
        const auto listed = ids(states, filter_apps(states, lower_case(c.search), c.page, c.category));
        // The category All also marks the row whose empty expected list is not compared. Only the
        // size is checked, so a new app in the table changes this number.
        if (c.category == packages::AppCategory::All) {
            EXPECT_EQ(listed.size(), 16U);
        } else {
            EXPECT_EQ(listed, c.expected) << "'" << c.search << "'";
        }
    }
}

TEST(LowerCase, UnicodeLowerCaseLeavesThaiAlone) {
    EXPECT_EQ(lower_case("Savoli KELTO"), "savoli kelto");
    // The dotted capital İ becomes two code points, i and a combining dot, and grows from 2 to 3
    // bytes in UTF-8. The result can therefore be longer than the input.
    EXPECT_EQ(lower_case("ÄÖ İ"), "äö i̇");
    EXPECT_EQ(lower_case("ติดตั้ง AI"), "ติดตั้ง ai");
    EXPECT_EQ(lower_case(""), "");
}

}  // namespace
}  // namespace catalog
