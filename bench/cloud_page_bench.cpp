// One frame of the cloud page, drawn off-screen in a toolkit context without
// a window (the page code and the toolkit's draw-data build, no GL): a
// listing of 20,000 entries against an empty listing, and a search typed over
// those 20,000 entries against no search, in the same run. Only the rows in
// view are laid out, so the first ratio is what the 20,000 entries cost
// beyond the view (the match list); the second, the per-repaint filter (one
// substring search per entry). Each case runs `frames` frames after a
// warm-up, in rounds that alternate which case goes first; medians and
// their spread count.
//   bench_cloud_page [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_page_text.h"
#include "cloud/unicode_text.h"
#include "pages/cloud/cloud_page.h"
#include "pages/cloud/testing/headless_page.h"
#include "settings/settings.h"
#include "round_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int default_frames = 300;
constexpr int rounds = 5;
constexpr int warm_frames = 10;
constexpr unsigned entries = 20'000;

const native_auth::Account account{"e-1001", "Bench Employee"};

// A lease that stays current while the benchmark runs.
native_auth::SessionLease lasting_lease() {
    auto cell = std::make_shared<native_auth::SnapshotCell>();
    cell->clock = std::make_shared<platform::SteadyClock>();
    cell->snapshot.account = account;
    const auto until = cell->clock->now() + std::chrono::hours(1);
    cell->snapshot.valid_until = until;
    return {1, cell, std::make_shared<std::atomic<std::uint64_t>>(1), until};
}

// Ordinary entries: files in a few dozen project folders, sorted as the worker sorts them.
cloud::CloudContents listing(unsigned count) {
    cloud::CloudContents contents;
    contents.app_folder_found = true;
    contents.web_link = "https://" + settings::webdrive_host() + "/s/bench-folder";
    contents.lease = lasting_lease();
    const std::string host = settings::webdrive_host();
    for (unsigned i = 0; i < count; ++i) {
        cloud::Item item;
        item.id = "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + i);
        item.name = "ภาพปก " + std::to_string(i) + (i % 3 == 0 ? ".png" : " - final version.pdf");
        item.size = 1'048'576 + i;
        item.updatedAt = "2024-05-01T10:00:00.000Z";
        item.mime = i % 3 == 0 ? "image/png" : "application/pdf";
        item.link = "https://" + host + "/s/share" + std::to_string(100'000 + i);
        const std::string location = "Savoli / Savoli Kelto / โปรเจกต์ " + std::to_string(i / 500);
        const std::string key = cloud::unicode_lower(location + " / " + item.name);
        contents.entries.push_back(cloud::CloudEntry{std::move(item), location, key});
    }
    cloud::sort_cloud_entries(contents.entries);
    return contents;
}

struct Case {
    const char* name;
    unsigned count;
    const char* search;
};

// Milliseconds per frame of the page for one case; `rows` gets the number of rows drawn.
double frame_ms(page_testing::HeadlessPage& page, const Case& c, int frames, std::size_t& rows) {
    cloud::CloudPanel panel;
    panel.launch_worker = [](cloud::CloudWorkerStart) -> platform::Status<> {
        return platform::fail("no worker in the benchmark");
    };
    panel.account_id = account.id;
    panel.state = cloud::page_state::Loaded{listing(c.count)};
    panel.search_text = c.search;
    const std::map<std::string, draw::GpuImage> icons;
    const auto body = [&] { cloud::draw_cloud_page(panel, &account, cloud::CloudPageView{page.text(), icons, [] {}}); };
    page.frames(body);  // every glyph in the atlas
    for (int i = 0; i < warm_frames; ++i) page.one_frame(body);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) page.one_frame(body);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    const std::size_t buttons = page.find(cloud::kCloudRowButton, draw::fonts::button).size();
    if (!std::holds_alternative<cloud::page_state::Loaded>(panel.state) || (c.count > 0) != (buttons > 0) ||
        buttons > 40) {
        std::fprintf(stderr, "%s: the rows in view were not drawn (%zu row buttons)\n", c.name, buttons);
        return -1;
    }
    rows = buttons;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_frames;
    page_testing::HeadlessPage page(1.0f, ImVec2(1280, 850));
    page.look_for(cloud::kCloudRowButton, draw::fonts::button);
    const Case cases[] = {
        {"empty listing", 0, ""},
        {"20,000 entries", entries, ""},
        {"20,000 entries, search typed", entries, "final version"},
    };
    std::size_t rows[3] = {};
    std::vector<bench::Side> sides;
    for (std::size_t i = 0; i < 3; ++i) {
        sides.push_back([&, i] {
            const double ms = frame_ms(page, cases[i], frames, rows[i]);
            if (ms < 0) std::exit(1);
            return ms;
        });
    }
    const auto times = bench::alternate_rounds(rounds, sides);
    std::printf("medians of %d rounds, spread in brackets\n", rounds);
    for (std::size_t i = 0; i < 3; ++i)
        std::printf("%-30s %s ms per frame, %zu rows drawn\n", cases[i].name, bench::shown(bench::spread_of(times[i]), 3).c_str(),
                    rows[i]);
    std::printf("20,000 entries against an empty listing: ratio %s\n",
                bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    std::printf("search typed against no search:          ratio %s\n",
                bench::shown(bench::ratio_per_round(times[2], times[1])).c_str());
    return 0;
}
