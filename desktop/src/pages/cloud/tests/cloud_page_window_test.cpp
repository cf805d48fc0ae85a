// The cloud page drawn by the hub's own object in a window on an X server of
// its own, in set-up states: loading, each failure, a table, the partial note
// with the folder link, and the three texts of an empty result. The
// screenshots stay in the build folder's artifacts; each scene is checked by
// the boxes and colours it must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/offline_app.h"
#include "cloud/cloud_panel.h"
#include "cloud/tests/test_lease.h"
#include "cloud/unicode_text.h"
#include "settings/settings.h"
#include "shell/tests/page_window.h"

// The software GL driver keeps allocations past the window's end (see the
// shell's window tests); memory errors are still caught.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }

namespace cloud {
namespace {

using shell_test::ColourBox;
using shell_test::Rgb;
using shell_test::Screenshot;

constexpr Rgb kHeaderBorder{43, 54, 74};
constexpr Rgb kTableHeaderFill{19, 26, 41};
constexpr Rgb kRowFill{14, 20, 32};
constexpr int kWindowWidth = 1280;
constexpr int kNavWidth = 190;
constexpr int kHeaderHeight = 68;
constexpr int kMainMargin = 24;
constexpr int kLeft = kNavWidth + kMainMargin;
constexpr int kRight = kWindowWidth - kMainMargin;

// What a scene must show below the page's header box.
enum class Shows { Loading, Message, Table, PartialTable };

struct Scene {
    const char* name;
    Shows shows;
    std::function<void(CloudPanel&, const TestLease&)> set_up;
};

CloudEntry entry(std::string name) {
    Item item;
    item.id = "id-" + name;
    item.name = std::move(name);
    item.size = 1'000;
    item.updatedAt = "2024-05-01T10:00:00Z";
    const std::string location = "Savoli / Kelto";
    return CloudEntry{item, location, unicode_lower(location + " / " + item.name)};
}

// A scene setting the panel as after an accepted reply.
std::function<void(CloudPanel&, const TestLease&)> loaded(bool found, bool partial, bool web_link,
                                                           std::size_t entries, std::string search = {}) {
    return [=](CloudPanel& panel, const TestLease& lease) {
        CloudContents contents;
        contents.app_folder_found = found;
        contents.partial = partial;
        if (web_link) contents.web_link = "https://" + settings::webdrive_host() + "/s/folder1";
        for (std::size_t i = 0; i < entries; ++i)
            contents.entries.push_back(entry("plan-" + std::to_string(i) + ".png"));
        contents.lease = lease.lease();
        panel.account_id = "e-1001";
        panel.state = page_state::Loaded{std::move(contents)};
        panel.search_text = search;
    };
}

std::function<void(CloudPanel&, const TestLease&)> failed(CloudErrorKind kind) {
    return [=](CloudPanel& panel, const TestLease&) {
        panel.account_id = "e-1001";
        panel.state = page_state::Failed{kind};
    };
}

class CloudPageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(window_.start()); }

    // The page of a signed-in hub in the scene's state; the screen after a few frames, and whether
    // a listing was awaited then.
    std::optional<std::pair<shell_test::PageShot, bool>> shoot(const Scene& scene) {
        bool awaiting = false;
        auto shot = window_.shoot(shell_test::PageScene{
            scene.name, kWindowWidth,
            [&](app::CreationContext& context) {
                auto made = app::make_offline_app(context, "e-1001", "Test Employee");
                made->state.font_check_started = true;
                made->state.page = app::Page::MyCloud;
                // A worker that takes requests and never answers: the first repaint's request stays open.
                made->state.cloud.launch_worker = [this](CloudWorkerStart start) -> platform::Status<> {
                    workers_.push_back(std::make_unique<CloudWorkerStart>(std::move(start)));
                    return {};
                };
                scene.set_up(made->state.cloud, lease_);
                return made;
            },
            [this](app::DesktopApp&) { take_requests(); },
            [&](app::DesktopApp& hub) { awaiting = hub.state.cloud.awaiting_reply; }});
        if (!shot) return std::nullopt;
        return std::pair{std::move(*shot), awaiting};
    }

    // The requests sent so far; the loading line counts the walk's entries.
    void take_requests() {
        for (const auto& worker : workers_)
            for (auto r = worker->requests.try_receive(); r; r = worker->requests.try_receive()) {
                r->progress->store(7);
                requests_.push_back(std::move(*r));
            }
    }

    shell_test::PageWindow window_{CLOUD_ARTIFACTS};
    TestLease lease_;
    std::vector<std::unique_ptr<CloudWorkerStart>> workers_;
    std::vector<CloudRequest> requests_;
};

// The pixels of a rectangle, row by row.
std::vector<Rgb> crop(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    std::vector<Rgb> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(shot.at(x, y));
    return out;
}

// Small text is drawn lighter than its colour and mostly as blended edges,
// so its pixels are told by their tint: the bright style is a near-grey, the
// muted one leans to blue (the accent, far more).
bool bright_text(Rgb p) { return p.red >= 150 && p.blue - p.red <= 20; }
bool muted_text(Rgb p) { return p.red >= 120 && p.blue - p.red >= 28 && p.green - p.red <= 15; }

// Where the pixels that pass `test` stand in a rectangle.
ColourBox text_box(const Screenshot& shot, const std::function<bool(Rgb)>& test, int x0, int y0, int x1, int y1) {
    ColourBox box{x1, y1, x0, y0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(shot.at(x, y))) {
                box = ColourBox{std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                                std::max(box.y1, y + 1), box.count + 1};
            }
    return box;
}

// Where each run of `colour` starts down one column.
std::vector<int> band_starts(const Screenshot& shot, int x, int y0, int y1, Rgb colour) {
    std::vector<int> starts;
    bool inside = false;
    for (int y = y0; y < y1; ++y) {
        const bool here = shot.at(x, y) == colour;
        if (here && !inside) starts.push_back(y);
        inside = here;
    }
    return starts;
}

TEST_F(CloudPageWindowTest, EachStateShowsItsLineMessageOrTable) {
    const std::vector<Scene> scenes = {
        {"loading", Shows::Loading, [](CloudPanel&, const TestLease&) {}},
        {"failed-access", Shows::Message, failed(CloudErrorKind::Access)},
        {"failed-unreachable", Shows::Message, failed(CloudErrorKind::Unreachable)},
        {"failed-bad-data", Shows::Message, failed(CloudErrorKind::BadData)},
        {"failed-cancelled", Shows::Message, failed(CloudErrorKind::Cancelled)},
        {"table", Shows::Table, loaded(true, false, false, 3)},
        {"partial-with-folder-link", Shows::PartialTable, loaded(true, true, true, 3)},
        {"no-app-folder", Shows::Message, loaded(false, false, false, 0)},
        {"empty-folder", Shows::Message, loaded(true, false, false, 0)},
        {"no-match", Shows::Message, loaded(true, false, false, 4, "zzz")},
    };
    std::vector<std::vector<Rgb>> message_lines;
    int count_row_width = 0;  // of the table without a folder link, met before the partial one
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const auto taken = shoot(scene);
        EXPECT_TRUE(taken);
        if (!taken) continue;
        const Screenshot& shot = taken->first.screen;
        EXPECT_EQ(taken->second, scene.shows == Shows::Loading);
        // A running listing repaints its page every 200 ms; an idle one waits for the logic's second.
        EXPECT_EQ(taken->first.repaint_delay, std::chrono::milliseconds(scene.shows == Shows::Loading ? 200 : 1000));

        // The header box's straight left edge, then its bottom edge below the corner (buttons below
        // share its border colour).
        const ColourBox header = shell_test::find_colour(shot, kHeaderBorder, kLeft - 8, kHeaderHeight, kLeft + 8, 500);
        EXPECT_GT(header.y1 - header.y0, 100) << "the page's header box";
        if (header.y1 - header.y0 <= 100) continue;
        const ColourBox bottom = shell_test::find_colour(shot, kHeaderBorder, kLeft - 8, header.y1, kRight + 8,
                                                         header.y1 + 14);
        EXPECT_GT(bottom.x1 - bottom.x0, kRight - kLeft - 40) << "the header box spans the page";
        const int below = bottom.y1 + 4;
        const ColourBox first_line = text_box(shot, bright_text, kLeft, below, kRight, below + 40);
        EXPECT_GT(first_line.count, 50) << "the first line below the header";

        // The table's title box, by its right end (the folder button shares its fill).
        const ColourBox table = shell_test::find_colour(shot, kTableHeaderFill, kRight - 80, below, kRight, -1);
        const bool has_table = scene.shows == Shows::Table || scene.shows == Shows::PartialTable;
        if (!has_table) {
            EXPECT_EQ(shot.count(kLeft, below, kRight, shot.height, kTableHeaderFill), 0) << "no table";
            EXPECT_EQ(shot.count(kLeft, below, kRight, shot.height, kRowFill), 0) << "no rows";
        }
        if (scene.shows == Shows::Message) message_lines.push_back(crop(shot, kLeft, below, kRight, below + 80));
        if (!has_table) continue;

        EXPECT_GT(table.y1 - table.y0, 20) << "the table's title box";
        if (table.y1 - table.y0 <= 20) continue;
        const ColourBox title_row = shell_test::find_colour(shot, kTableHeaderFill, kLeft, table.centre_y(), kRight,
                                                            table.centre_y() + 1);
        EXPECT_GT(title_row.x1 - title_row.x0, (kRight - kLeft) * 3 / 4);
        // Three rows: the first, just below the titles, and the third filled.
        const std::vector<int> fills = band_starts(shot, title_row.x0 + 3, table.y1, shot.height, kRowFill);
        EXPECT_EQ(fills.size(), 2u);
        if (fills.size() != 2u) continue;
        EXPECT_LT(fills[0] - table.y1, 12);
        const int muted_above = text_box(shot, muted_text, kLeft, below, kRight, table.y0).count;
        if (scene.shows == Shows::PartialTable) {
            EXPECT_GT(muted_above, 50) << "the partial note above the table";
            // The count, then the folder button's caption on the same line.
            EXPECT_GT(first_line.x1 - first_line.x0, 2 * count_row_width) << "the folder button";
        } else {
            EXPECT_EQ(muted_above, 0);
            count_row_width = first_line.x1 - first_line.x0;
        }
    }
    // Each failure and each empty result says something of its own.
    for (std::size_t a = 0; a < message_lines.size(); ++a)
        for (std::size_t b = a + 1; b < message_lines.size(); ++b)
            EXPECT_NE(message_lines[a], message_lines[b]) << a << " and " << b;
    EXPECT_EQ(workers_.size(), 1u) << "only the loading scene starts a listing";
    EXPECT_EQ(requests_.size(), 1u);
}

}  // namespace
}  // namespace cloud
