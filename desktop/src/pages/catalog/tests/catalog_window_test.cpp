// The catalog pages in a real window on an X server of its own, in this
// process: fixture apps in every state (not installed, installed, update
// available, installing with progress, release error, in development) on
// the four pages at 1280 × 850 and at 800 × 600, each screen kept under the
// build folder's artifacts and checked in pixels where a colour or a place
// is fixed. At 1280 × 850 the search field is typed into with real key
// events: the filter applies, deleting and moving never split a Thai
// cluster, and the field's text matches the text layer's own rendering.
#include <gtest/gtest.h>
#include <imgui.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/offline_app.h"
#include "draw/text/shaped_widgets.h"
#include "draw/text/testing/gui_harness.h"
#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "pages/catalog/catalog_facts.h"
#include "result_checks.h"
#include "shell/tests/process.h"

// As the other window programs: the software GL driver's leaks at exit are not ours.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }

namespace catalog_test {
namespace {

namespace fs = std::filesystem;
using shell_test::Rgb;
using shell_test::Screenshot;

constexpr std::string_view typed_word = "พื้นผิว";  // the one description holding it is gardo's

const Rgb panel_background{14, 20, 32};
const Rgb search_background{8, 16, 31};
const Rgb accent{130, 217, 255};
const Rgb accent_chip_fill{24, 55, 76};
const Rgb banner_top{19, 27, 44};
const Rgb promo_fill{19, 26, 41};

// The idle top colour of an app's card.
Rgb card_top(std::string_view id) {
    const catalog::Rgba c = catalog::card_top_colour(packages::app_accent_color(id), false);
    return {c.red, c.green, c.blue};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

struct ColourRun {
    int y = -1;
    int x0 = 0;
    int x1 = 0;  // past the end
};

// The runs of one colour on a row: where they begin and end.
std::vector<ColourRun> row_runs(const Screenshot& shot, Rgb colour, int min_length, int y) {
    std::vector<ColourRun> runs;
    int start = -1;
    for (int x = 0; x <= shot.width; ++x) {
        const bool hit = x < shot.width && near(shot.at(x, y), colour, 2);
        if (hit && start < 0) start = x;
        if (!hit && start >= 0) {
            if (x - start >= min_length) runs.push_back({y, start, x});
            start = -1;
        }
    }
    return runs;
}

// The runs of a card's top colour, 10 rows below the first row that has
// one at least `min_length` long: past the rounded corners and the accent line.
std::vector<ColourRun> first_row_runs(const Screenshot& shot, Rgb colour, int min_length, int y0 = 0) {
    for (int y = y0; y + 10 < shot.height; ++y) {
        if (!row_runs(shot, colour, min_length, y).empty()) return row_runs(shot, colour, min_length, y + 10);
    }
    return {};
}

using shell_test::find_colour;
using Box = shell_test::ColourBox;

// Ink of light text on a dark ground, cropped to its bounding box: pixels
// covered at least 30 %, from the luminance of the ground and of the text.
struct Ink {
    int width = 0;
    int height = 0;
    std::vector<bool> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<std::size_t>(y * width + x)]; }
    int count() const { return static_cast<int>(std::count(on.begin(), on.end(), true)); }
};

Ink ink_of(const std::function<int(int, int)>& luminance, int x0, int y0, int x1, int y1) {
    int ground = 255, text = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) ground = std::min(ground, luminance(x, y)), text = std::max(text, luminance(x, y));
    }
    const int threshold = ground + (text - ground) * 3 / 10;
    const auto inked = [&](int x, int y) { return text > ground + 64 && luminance(x, y) >= threshold; };
    int bx0 = x1, by0 = y1, bx1 = x0, by1 = y0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!inked(x, y)) continue;
            bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x + 1), by1 = std::max(by1, y + 1);
        }
    }
    Ink ink;
    if (bx1 <= bx0) return ink;
    ink.width = bx1 - bx0;
    ink.height = by1 - by0;
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x) ink.on.push_back(inked(x, y));
    return ink;
}

// Pixels inked in one of the two and not in the other, both aligned at their top-left corner.
int ink_mismatch(const Ink& a, const Ink& b) {
    const auto misses = [](const Ink& from, const Ink& in) {
        int n = 0;
        for (int y = 0; y < from.height; ++y) {
            for (int x = 0; x < from.width; ++x) {
                if (!from.at(x, y)) continue;
                n += in.at(x, y) ? 0 : 1;
            }
        }
        return n;
    };
    return misses(a, b) + misses(b, a);
}

bool ink_matches(const Ink& field, const Ink& reference) {
    if (field.count() == 0 || reference.count() == 0) return false;
    if (std::abs(field.width - reference.width) > 1 || std::abs(field.height - reference.height) > 1) return false;
    return ink_mismatch(field, reference) * 100 <= (field.count() + reference.count()) * 5;
}

packages::InstalledApp copy(std::string version, bool named_by_label = false) {
    return packages::InstalledApp{std::move(version), "/apps/app.exe", named_by_label};
}

packages::VerifiedRelease release(std::string version, std::string changelog = {},
                                  packages::ReleaseChannel channel = packages::ReleaseChannel::Stable) {
    packages::VerifiedRelease r;
    r.version = std::move(version);
    r.changelog = std::move(changelog);
    r.channel = channel;
    return r;
}

// Every state a card can show, on the rows of the built-in table.
void set_fixture_apps(app::DesktopApp& hub) {
    for (packages::AppState& s : hub.state.apps) {
        const std::string_view id = s.descriptor.id;
        if (id == "kelto") s.release = release("2.0.0", "ปรับปรุงเครื่องมือรีทัช");
        if (id == "ravik") {
            s.installed = copy("0.9.0");
            s.release = release("0.9.0");
            s.provenance = packages::ProvenanceStatus::VerifiedStable;
        }
        if (id == "linto") {
            s.installed = copy("0.11.10");
            s.release = release("0.12.0", "เส้นโค้งที่แม่นยำขึ้น");
        }
        if (id == "sorel") s.release = release("1.0.0", {}, packages::ReleaseChannel::EmployeeTest);
        if (id == "duvan") s.release_error = "Release signature is not trusted";
        if (id == "tembi") {
            s.installed = copy("0.6.14", true);
            s.release = release("0.6.14");
        }
        if (id == "maveo") s.installed = copy("0.8.4");
        if (id == "qesk") {
            s.installed = copy("0.7.8");
            s.provenance = packages::ProvenanceStatus::VerifiedEmployeeTest;
        }
    }
    // Tirsa (sorel) is downloading, half way.
    hub.state.app_job = app::AppJob{"sorel", app::stage_downloading};
    hub.state.app_job_bytes = 1572864;
    hub.state.app_job_total = 3145728;
}

struct Screen {
    int width;
    int height;
    const char* name;
};

// One screen of the run: the state it sets, and what its screenshot must show.
struct Step {
    std::string name;
    std::function<void(app::DesktopApp&)> set;
    std::function<void(const Screenshot&, app::DesktopApp&)> check;
};

class CatalogWindowTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        x_.emplace(GetParam().width, GetParam().height);
        ASSERT_FALSE(x_->display().empty());
        std::string pattern = (fs::temp_directory_path() / "catalog-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        artifacts_ = fs::path(CATALOG_ARTIFACTS) / GetParam().name / test.substr(0, test.find('/'));
        fs::remove_all(artifacts_);
        fs::create_directories(artifacts_);
        ::setenv("DISPLAY", x_->display().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        // The pointer away from every card, so that none shows its hovered colours.
        ASSERT_EQ(tool({"mousemove", "2", "2"}).status, 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    shell_test::ProcessResult tool(std::vector<std::string> arguments) const {
        return shell_test::run_process("/usr/bin/xdotool",
                                       {std::move(arguments), {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                        root_, root_});
    }

    std::optional<Screenshot> shoot(const std::string& name) const {
        auto shot = shell_test::take_screenshot(x_->display(), root_);
        std::error_code ignored;
        fs::copy_file(root_ / "screen.png", artifacts_ / (name + ".png"), fs::copy_options::overwrite_existing, ignored);
        return shot;
    }

    // Runs the steps in one window: each sets its state, lets the window
    // settle for a few frames, and checks the screenshot. A step whose
    // `set` returns while a background action (key events) runs waits for it.
    void run_steps(const std::vector<Step>& steps, const std::function<bool(app::DesktopApp&)>& settled_extra = {}) {
        shell::WindowOptions options = shell::hub_window_options();
        options.width = GetParam().width;
        options.height = GetParam().height;
        app::DesktopApp* hub = nullptr;
        std::size_t step = 0;
        std::uint64_t set_at = 0;
        auto set_time = std::chrono::steady_clock::now();
        bool set_done = false;
        auto ran = shell::run_window(
            options,
            [&](app::CreationContext& context) {
                auto made = app::make_offline_app(context, "e-1001", "Test Employee");
                set_fixture_apps(*made);
                // A key held over slow frames (a sanitizer build) must not repeat: each tap is one edit.
                ImGui::GetIO().KeyRepeatDelay = 30.0f;
                hub = made.get();
                return made;
            },
            [&](std::uint64_t frame) {
                frames_ = frame + 1;
                // About 30 frames a second, whatever the repaint timer says.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                hub->repaint.request();
                if (step >= steps.size()) return false;
                if (!set_done) {
                    if (steps[step].set) steps[step].set(*hub);
                    set_done = true;
                    set_at = frame;
                    set_time = std::chrono::steady_clock::now();
                    return true;
                }
                const bool waiting = settled_extra && !settled_extra(*hub);
                if (frame < set_at + 4 || hub->hub_text.has_pending_glyphs() || waiting) {
                    // A step that never settles ends the run.
                    return std::chrono::steady_clock::now() - set_time < std::chrono::seconds(60);
                }
                SCOPED_TRACE(steps[step].name);
                const auto shot = shoot(steps[step].name);
                EXPECT_TRUE(shot) << "no screenshot";
                if (shot) steps[step].check(*shot, *hub);
                ++step;
                set_done = false;
                return step < steps.size();
            });
        ASSERT_TRUE(succeeded(ran));
        EXPECT_EQ(step, steps.size()) << "the run ended before every step was shown";
    }

    int width() const { return GetParam().width; }
    int height() const { return GetParam().height; }

    // Waits until the window has drawn two more frames: one that began after
    // whatever was just sent to the X server has been taken in.
    void wait_two_frames() const {
        const std::uint64_t start = frames_.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frames_.load() < start + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::optional<shell_test::XServer> x_;
    fs::path root_;
    fs::path artifacts_;
    std::atomic<std::uint64_t> frames_{0};
};

void set_page(app::DesktopApp& hub, app::Page page) { hub.state.page = page; }

TEST_P(CatalogWindowTest, TheFourPagesShowEveryAppState) {
    const int w = width();
    const int h = height();
    const int header = 68;
    const float nav = w >= 960 ? 190.0f : 166.0f;
    std::vector<Step> steps{
        {"all-apps", [](app::DesktopApp& hub) { set_page(hub, app::Page::AllApps); },
         [&](const Screenshot& shot, app::DesktopApp&) {
             // The download window stands 20 from the bottom-right corner, 300 wide.
             const Box window = find_colour(shot, panel_background, w / 2, h / 2, w, h);
             EXPECT_NEAR(window.x1, w - 21, 2);
             EXPECT_NEAR(window.y1, h - 21, 2);
             EXPECT_NEAR(window.x1 - window.x0, 298, 3);
             // The first row of cards: Kelto, then Ravik at the next column, as many as the grid gives.
             const auto kelto = first_row_runs(shot, card_top("kelto"), 60, header);
             const auto ravik = first_row_runs(shot, card_top("ravik"), 60, header);
             ASSERT_FALSE(kelto.empty());
             ASSERT_FALSE(ravik.empty());
             EXPECT_EQ(kelto.front().y, ravik.front().y) << "one row";
             const int pitch = ravik.front().x0 - kelto.front().x0;
             const catalog::GalleryGrid grid = catalog::gallery_grid(static_cast<float>(w) - nav - 48);
             EXPECT_NEAR(kelto.front().x0, nav + 24 + 1, 2) << "the first card at the area's inner margin";
             if (grid.columns >= 3) {
                 const auto linto = first_row_runs(shot, card_top("linto"), 60, header);
                 ASSERT_FALSE(linto.empty());
                 EXPECT_EQ(linto.front().y, kelto.front().y);
                 EXPECT_NEAR(linto.front().x0 - ravik.front().x0, pitch, 1);
             }
             // Each card is the grid's width (the scroll bar may take a little), 14 apart.
             EXPECT_LE(pitch, grid.card_width + 14 + 1);
             EXPECT_GE(pitch, catalog::gallery_grid(static_cast<float>(w) - nav - 48 - 20).card_width + 14 - 1);
             // While a job runs every install, open and update button is disabled:
             // no button keeps the accent fill. Ravik's chip is in the good style.
             EXPECT_EQ(find_colour(shot, accent, static_cast<int>(nav), header + 60, w - 330, h).count, 0);
             const ColourRun& r = ravik.front();
             EXPECT_GT(find_colour(shot, accent_chip_fill, r.x0, r.y, r.x1, r.y + 40).count, 100);
         }},
        {"all-apps-no-job", [](app::DesktopApp& hub) { hub.state.app_job.reset(); },
         [&](const Screenshot& shot, app::DesktopApp&) {
             const auto kelto = first_row_runs(shot, card_top("kelto"), 60, header);
             ASSERT_FALSE(kelto.empty());
             const ColourRun& k = kelto.front();
             EXPECT_GT(find_colour(shot, accent, k.x0, k.y, k.x1, std::min(h, k.y + 320)).count, 60 * 25)
                 << "Kelto's primary install button";
             // The window would fill thousands of pixels there; a few in the
             // cards' shadows may meet its fill colour by chance.
             EXPECT_LT(find_colour(shot, panel_background, w - 340, h - 120, w - 21, h - 21).count, 100)
                 << "no download window without a download";
         }},
        {"home", [](app::DesktopApp& hub) { set_page(hub, app::Page::Home); },
         [&](const Screenshot& shot, app::DesktopApp&) {
             // The banner's gradient starts at its top colour at the left, where the picture
             // has not faded in; the picture brightens the right. The promo box below has its fill.
             const int x = static_cast<int>(nav) + 24 + 30;
             int top = header;
             while (top < h && !near(shot.at(x, top), banner_top, 3)) ++top;
             ASSERT_LT(top, h / 2) << "no banner";
             const auto brightness = [&](int x0, int x1) {
                 long sum = 0;
                 for (int y = top + 10; y < top + 80; ++y)
                     for (int xx = x0; xx < x1; ++xx) sum += shot.at(xx, y).red + shot.at(xx, y).green + shot.at(xx, y).blue;
                 return sum / ((x1 - x0) * 70);
             };
             EXPECT_GT(brightness(w - 400, w - 60), brightness(x, x + 100) + 10);
             EXPECT_GT(find_colour(shot, promo_fill, 0, top + 60, w, h).count, 200 * 40);
         }},
        {"installed", [](app::DesktopApp& hub) { set_page(hub, app::Page::Installed); },
         [&](const Screenshot& shot, app::DesktopApp&) {
             EXPECT_TRUE(first_row_runs(shot, card_top("kelto"), 60, header).empty()) << "not installed";
             EXPECT_FALSE(first_row_runs(shot, card_top("ravik"), 60, header).empty());
         }},
        {"updates", [](app::DesktopApp& hub) { set_page(hub, app::Page::Updates); },
         [&](const Screenshot& shot, app::DesktopApp&) {
             EXPECT_FALSE(first_row_runs(shot, card_top("linto"), 60, header).empty()) << "a newer release";
             EXPECT_TRUE(first_row_runs(shot, card_top("ravik"), 60, header).empty()) << "up to date";
         }},
        {"updates-empty-while-checking",
         [](app::DesktopApp& hub) {
             for (packages::AppState& s : hub.state.apps) s.release.reset();
             hub.state.pending_status_results = 4;
         },
         [&](const Screenshot& shot, app::DesktopApp&) {
             EXPECT_TRUE(first_row_runs(shot, card_top("linto"), 60, header).empty()) << "nothing to update yet";
         }},
    };
    ASSERT_NO_FATAL_FAILURE(run_steps(steps));
}

// The reference: the text layer's own label of the word in the field's font,
// and the toolkit's unshaped label, in a bare window.
struct References {
    Ink shaped;
    Ink unshaped;
};

std::optional<References> render_references(std::string_view word) {
    auto opened = text_testing::GuiHarness::open(400, 120);
    if (!opened) return std::nullopt;
    text_testing::GuiHarness& harness = **opened;
    float shaped_top = 0, unshaped_top = 0, line = 0;
    const auto page = [&] {
        shaped_top = ImGui::GetCursorScreenPos().y;
        text::label(harness.layer(), word);
        ImGui::Dummy(ImVec2(1, 20));
        unshaped_top = ImGui::GetCursorScreenPos().y;
        ImGui::TextUnformatted(word.data(), word.data() + word.size());
        line = ImGui::GetTextLineHeightWithSpacing();
    };
    for (int i = 0; i < 4; ++i) harness.frame(page);
    harness.frame(page, true);
    const text_testing::Frame frame = harness.read_back();
    const auto luminance = [&](int x, int y) {
        const auto i = static_cast<std::size_t>((y * frame.width + x) * 4);
        return (frame.rgba[i] + frame.rgba[i + 1] + frame.rgba[i + 2]) / 3;
    };
    // Each label with the marks above and below it: half a line of room either side.
    const auto band = [&](float top) {
        return ink_of(luminance, 0, std::max(0, static_cast<int>(top - line / 2)), frame.width,
                      std::min(frame.height, static_cast<int>(top + line * 1.5f)));
    };
    return References{band(shaped_top), band(unshaped_top)};
}

// Typed into once, at the full size.
class CatalogSearchTest : public CatalogWindowTest {};

TEST_P(CatalogSearchTest, TheSearchFieldTakesThaiKeysByWholeClusters) {
    // A Thai keyboard, as a Thai user has: every letter is on a key of its own.
    ASSERT_EQ(shell_test::run_process("/usr/bin/setxkbmap", {{"th"}, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                                              root_, root_})
                  .status,
              0);
    Box field;
    Ink field_ink;
    std::atomic<bool> idle{true};
    std::thread keys;
    // Key events from another thread, so that the window goes on repainting meanwhile.
    const auto send = [&](std::vector<std::vector<std::string>> commands) {
        if (keys.joinable()) keys.join();
        idle = false;
        keys = std::thread([this, &idle, commands = std::move(commands)] {
            for (const auto& command : commands) {
                const auto ran = shell_test::run_process(
                    "/usr/bin/xdotool", {command, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"},
                                                   {"LC_ALL", "C.UTF-8"}}, root_, root_});
                EXPECT_EQ(ran.status, 0) << ran.err;
                wait_two_frames();
            }
            idle = true;
        });
    };
    // Keys and buttons held for a frame or two, as a hand presses them: the
    // toolkit reads them as held or not once a frame, and a press and its
    // release taken in by one poll would be lost.
    using Commands = std::vector<std::vector<std::string>>;
    const auto tap = [](std::vector<std::string> names) {
        Commands commands;
        for (const std::string& key : names) commands.push_back({"keydown", key});
        for (auto key = names.rbegin(); key != names.rend(); ++key) commands.push_back({"keyup", *key});
        return commands;
    };
    const auto join = [](std::initializer_list<Commands> parts) {
        Commands all;
        for (const Commands& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const auto click = [](int x, int y) {
        return Commands{{"mousemove", std::to_string(x), std::to_string(y)}, {"mousedown", "1"}, {"mouseup", "1"}};
    };
    std::vector<Step> steps{
        {"search-empty", [](app::DesktopApp& hub) {
             hub.state.app_job.reset();
             hub.state.page = app::Page::AllApps;
         },
         [&](const Screenshot& shot, app::DesktopApp&) {
             field = find_colour(shot, search_background, 0, 0, width(), 68);
             ASSERT_GT(field.count, 180 * 20) << "no search field";
             // Typed, then the field left, so that no caret stands beside the word.
             send(join({click((field.x0 + field.x1) / 2, (field.y0 + field.y1) / 2),
                        {{"type", "--delay", "120", std::string(typed_word)}}, click(100, 62)}));
         }},
        {"search-typed", {},
         [&](const Screenshot& shot, app::DesktopApp& hub) {
             EXPECT_EQ(hub.state.search_text, typed_word);
             const auto listed = catalog::filter_apps(hub.state.apps, catalog::lower_case(hub.state.search_text), hub.state.page,
                                                      hub.state.category_filter);
             ASSERT_EQ(listed.size(), 1U);
             EXPECT_EQ(hub.state.apps[listed[0]].descriptor.id, "gardo");
             EXPECT_FALSE(first_row_runs(shot, card_top("gardo"), 60, 68).empty()) << "gardo's card is shown";
             EXPECT_TRUE(first_row_runs(shot, card_top("kelto"), 60, 68).empty()) << "kelto's card is filtered out";
             field_ink = ink_of([&](int x, int y) {
                 const Rgb p = shot.at(x, y);
                 return (p.red + p.green + p.blue) / 3;
             }, field.x0 + 2, field.y0 + 2, field.x1 - 2, field.y1 - 2);
             // Back in at the end: two backspaces take ว, then all of ผิ.
             send(join({click(field.x1 - 20, (field.y0 + field.y1) / 2), tap({"BackSpace"}), tap({"BackSpace"})}));
         }},
        {"search-two-backspaces", {},
         [&](const Screenshot&, app::DesktopApp& hub) {
             EXPECT_EQ(hub.state.search_text, "พื้น");
             // One to the left goes over น; a backspace then takes all of พื้.
             send(join({tap({"Left"}), tap({"BackSpace"})}));
         }},
        {"search-left-and-backspace", {},
         [&](const Screenshot&, app::DesktopApp& hub) {
             EXPECT_EQ(hub.state.search_text, "น");
             // The caret stands before น now: a forward delete takes it.
             send(tap({"Delete"}));
         }},
        {"search-cleared", {},
         [&](const Screenshot& shot, app::DesktopApp& hub) {
             EXPECT_EQ(hub.state.search_text, "");
             EXPECT_FALSE(first_row_runs(shot, card_top("kelto"), 60, 68).empty()) << "every app is listed again";
         }},
    };
    run_steps(steps, [&](app::DesktopApp&) { return idle.load(); });
    if (keys.joinable()) keys.join();

    const auto references = render_references(typed_word);
    ASSERT_TRUE(references);
    EXPECT_TRUE(ink_matches(field_ink, references->shaped))
        << "field " << field_ink.width << "x" << field_ink.height << ", layer " << references->shaped.width << "x"
        << references->shaped.height << ", mismatch " << ink_mismatch(field_ink, references->shaped) << " of "
        << field_ink.count() + references->shaped.count();
    EXPECT_FALSE(ink_matches(field_ink, references->unshaped))
        << "the check tells shaped from unshaped text: " << references->unshaped.width << "x"
        << references->unshaped.height << ", mismatch " << ink_mismatch(field_ink, references->unshaped) << " of "
        << field_ink.count() + references->unshaped.count();
}

INSTANTIATE_TEST_SUITE_P(Screens, CatalogWindowTest,
                         ::testing::Values(Screen{1280, 850, "1280x850"}, Screen{800, 600, "800x600"}),
                         [](const ::testing::TestParamInfo<Screen>& screen) { return std::string("w") + std::to_string(screen.param.width); });
INSTANTIATE_TEST_SUITE_P(FullSize, CatalogSearchTest, ::testing::Values(Screen{1280, 850, "1280x850"}),
                         [](const ::testing::TestParamInfo<Screen>&) { return std::string("w1280"); });

}  // namespace
}  // namespace catalog_test
