#include "working_day.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "result_checks.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

constexpr int header = 68;
constexpr int nav_width = 190;
constexpr int width = WorkingDayTest::width;
constexpr int height = WorkingDayTest::height;

constexpr std::string_view font_pack_path = "/font-packs/savoli-google-thai-fonts-2026.11.09.1.zip";

// The boxes of pixels of one colour, 4-connected, inside a region, at least
// `min_w` × `min_h`; top to bottom, then left to right.
std::vector<ColourBox> colour_boxes(const Screenshot& shot, Rgb colour, int x0, int y0, int x1, int y1, int min_w,
                                    int min_h) {
    const int w = x1 - x0, h = y1 - y0;
    std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
    const auto index = [&](int x, int y) { return static_cast<std::size_t>((y - y0) * w + (x - x0)); };
    std::vector<ColourBox> boxes;
    std::vector<std::pair<int, int>> stack;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (seen[index(x, y)] || !(shot.at(x, y) == colour)) continue;
            ColourBox box{x, y, x + 1, y + 1, 0};
            stack.assign(1, {x, y});
            seen[index(x, y)] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++box.count;
                box.x0 = std::min(box.x0, px), box.y0 = std::min(box.y0, py);
                box.x1 = std::max(box.x1, px + 1), box.y1 = std::max(box.y1, py + 1);
                for (const auto& [nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
                    if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1 || seen[index(nx, ny)]) continue;
                    if (!(shot.at(nx, ny) == colour)) continue;
                    seen[index(nx, ny)] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            if (box.x1 - box.x0 >= min_w && box.y1 - box.y0 >= min_h) boxes.push_back(box);
        }
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const ColourBox& a, const ColourBox& b) { return std::pair(a.y0, a.x0) < std::pair(b.y0, b.x0); });
    return boxes;
}

// Text in the accent colour, smoothed at its edges.
bool near_accent(Rgb p) {
    return std::abs(p.red - accent.red) <= 30 && std::abs(p.green - accent.green) <= 30 &&
           std::abs(p.blue - accent.blue) <= 30;
}

// The pixels of a region, to tell whether it changed.
std::vector<Rgb> region(const Screenshot& s, int x0, int y0, int x1, int y1) {
    std::vector<Rgb> pixels;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) pixels.push_back(s.at(x, y));
    return pixels;
}

// The navigation's footer, whose last line is the font pack's status.
std::vector<Rgb> nav_footer(const Screenshot& s) { return region(s, 0, height - 90, nav_width, height); }

// A window of the panels' colour in the bottom-right corner, over the page:
// a download window (the font pack's is a cancel button in a frame until the
// first bytes come).
bool download_window(const Screenshot& s) {
    return s.count(width - 400, height - 250, width, height, panel_background) > 60 * 30;
}

ColourBox account_button(const Screenshot& s) { return find_colour(s, button_fill, width - 200, 0, width, header); }

// The account menu: buttons of the inactive colour under the header, at the right.
std::vector<ColourBox> menu_buttons(const Screenshot& s) {
    return colour_boxes(s, button_fill, width - 420, header, width, height, 150, 20);
}

// The window's part of a screenshot.
Screenshot window_part(const Screenshot& s, int x0, int y0) {
    Screenshot part{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 3, 0)};
    for (int y = 0; y < height && y0 + y < s.height; ++y) {
        const int row = std::min(width, s.width - x0);
        if (row <= 0) break;
        const auto from = s.rgb.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * s.width + x0) * 3;
        std::copy(from, from + row * 3, part.rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
    }
    return part;
}

}  // namespace

bool WorkingDayTest::signin_page(const Screenshot& s) {
    return find_colour(s, signin_green, 0, 0, width, height).count > 200 * 30;
}

bool WorkingDayTest::signed_in_shell(const Screenshot& s) {
    return s.count(0, 0, width, 1, panel_background) > width * 9 / 10 &&
           s.count(0, 120, 1, height - 40, panel_background) > (height - 160) * 9 / 10 && !signin_page(s);
}

// The accent-filled buttons of the app cards: narrower than the assistant's
// wide button on the home page.
std::vector<ColourBox> WorkingDayTest::primary_buttons(const Screenshot& s) {
    std::vector<ColourBox> boxes = colour_boxes(s, accent, nav_width, header, width, height, 60, 20);
    std::erase_if(boxes, [](const ColourBox& box) { return box.x1 - box.x0 > 130; });
    return boxes;
}

void WorkingDayTest::set_up_day(const std::string& stem, const fs::path& artifacts,
                                dev::DevServicesOptions services) {
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    artifacts_ = artifacts;
    fs::remove_all(artifacts_);
    fs::create_directories(artifacts_);
    auto started = dev::DevServices::start(std::move(services));
    ASSERT_TRUE(succeeded(started));
    services_.emplace(std::move(*started));
}

void WorkingDayTest::TearDown() {
    x_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void WorkingDayTest::type(const std::string& text) const {
    const ProcessResult typed = run_process(
        "/usr/bin/xdotool", {{"type", "--delay", "80", text}, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                             root_, root_});
    ASSERT_EQ(typed.status, 0) << typed.err;
}

void WorkingDayTest::key(const std::string& keys) const {
    const ProcessResult pressed = run_process(
        "/usr/bin/xdotool", {{"key", keys}, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, root_, root_});
    ASSERT_EQ(pressed.status, 0) << pressed.err;
}

void WorkingDayTest::click(int x, int y) const {
    const ProcessResult moved = run_process(
        "/usr/bin/xdotool", {{"mousemove", std::to_string(origin_x_ + x), std::to_string(origin_y_ + y), "click", "1"},
                             {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, root_, root_});
    ASSERT_EQ(moved.status, 0) << moved.err;
}

std::optional<Screenshot> WorkingDayTest::step(const std::string& name,
                                               const std::function<bool(const Screenshot&)>& ready) {
    const auto seen = wait_for_screen(x_->display(), root_, [&](const Screenshot& screen) {
        if (find_window_origin_) {
            const ColourBox ground = find_colour(screen, page_background);
            if (ground.x1 - ground.x0 != width || ground.y1 - ground.y0 != height) return false;
            origin_x_ = ground.x0, origin_y_ = ground.y0;
        }
        return ready(window_part(screen, origin_x_, origin_y_));
    });
    if (seen) find_window_origin_ = false;
    ++steps_taken_;
    const std::string number = (steps_taken_ < 10 ? "0" : "") + std::to_string(steps_taken_) + "-";
    std::error_code ignored;
    fs::copy_file(root_ / "screen.png", artifacts_ / (number + name + (seen ? ".png" : "-timed-out.png")),
                  fs::copy_options::overwrite_existing, ignored);
    shot_ = seen ? std::optional(window_part(*seen, origin_x_, origin_y_)) : std::nullopt;
    return shot_;
}

bool WorkingDayTest::wait_until(const std::function<bool()>& done) {
    return shell_test::wait_until(done, std::chrono::seconds(60));
}

// Morning: signed out, the sign-in button; the code after a click, approved
// as the employee would in the browser. Signed in, the font check finds no
// pack and its download starts; it waits until the test lets it go, so that
// the footer is seen while it runs.
void WorkingDayTest::sign_in() {
    auto font_hold = services_->set_fault({.path = std::string(font_pack_path), .kind = dev::FaultKind::Hold});
    ASSERT_TRUE(succeeded(font_hold));
    font_hold_ = *font_hold;
    ASSERT_NO_FATAL_FAILURE(start_hub());

    auto shot = step("signed-out", signin_page);
    ASSERT_TRUE(shot) << "no sign-in page";
    click(find_colour(*shot, signin_green, 0, 0, width, height));
    shot = step("verification-code", [](const Screenshot& s) {
        const ColourBox code = find_colour(s, raised_box, 0, 0, width, height);
        return code.count > 100 * 50 && find_colour(s, accent, code.x0, code.y0, code.x1, code.y1).count > 40 &&
               !signin_page(s);
    });
    ASSERT_TRUE(shot) << "no verification code";
    auto counters = services_->counters();
    ASSERT_TRUE(counters && !counters->sign_ins.empty());
    const ProcessResult approved =
        run_process(APPROVE, {{"--base", services_->base_url(), "--ca", services_->ca_file(),
                               counters->sign_ins.back().user_code},
                              {{"PATH", "/usr/bin:/bin"}}, root_, root_});
    ASSERT_EQ(approved.status, 0) << approved.err;

    shot = step("signed-in-fonts-downloading",
                [](const Screenshot& s) { return signed_in_shell(s) && download_window(s); });
    ASSERT_TRUE(shot) << "no signed-in shell with the font download";
    ASSERT_TRUE(succeeded(services_->await_held(*font_hold_)));
    footer_while_downloading_ = nav_footer(*shot);
    // Seen; the pack now comes in the background while the day goes on.
    ASSERT_TRUE(succeeded(services_->release(*font_hold_)));
    EXPECT_TRUE(credential_stored()) << "the session is not in the credential store";
}

// Part of an app's name typed in the search field, in place of what it held:
// the gallery then shows that app's card alone, with one button.
void WorkingDayTest::search_for(const std::string& search) {
    const ColourBox field = find_colour(*shot_, search_background, nav_width, 0, width, header);
    ASSERT_GT(field.count, 150 * 20) << "no search field";
    click(field);
    ASSERT_NO_FATAL_FAILURE(key("ctrl+a"));
    ASSERT_NO_FATAL_FAILURE(type(search));
    ASSERT_TRUE(step("search-" + search, [](const Screenshot& s) { return primary_buttons(s).size() == 1; }))
        << "not one button for the search " << search;
}

// Install: the stand-in Windows Installer puts the app in place, and the hub
// opens it once installed; its card then offers Open in the same place.
void WorkingDayTest::install_and_open(const std::string& search, const fs::path& exe) {
    ASSERT_NO_FATAL_FAILURE(search_for(search));
    const ColourBox install = primary_buttons(*shot_).front();

    click(install);
    if (!wait_until([&] { return fs::exists(record_of(exe)); })) {
        step("not-opened", [](const Screenshot&) { return true; });
        FAIL() << "the installed app was not opened";
    }
    EXPECT_EQ(nul_ended_words(record_of(exe)), (std::vector<std::string>{launch_folder()}));
    const auto shot = step("installed-and-opened", [&](const Screenshot& s) {
        const auto buttons = primary_buttons(s);
        return buttons.size() == 1 && buttons.front().x0 == install.x0;
    });
    ASSERT_TRUE(shot) << "no Open button on the installed app's card";
}

// An app installed before the day began: its card offers Open, which starts it.
void WorkingDayTest::open_installed(const std::string& search, const fs::path& exe) {
    ASSERT_NO_FATAL_FAILURE(search_for(search));
    ASSERT_NO_FATAL_FAILURE(open_again_from_its_card(exe));
}

void WorkingDayTest::open_again_from_its_card(const fs::path& exe) {
    fs::remove(record_of(exe));
    click(primary_buttons(*shot_).front());
    ASSERT_TRUE(wait_until([&] { return fs::exists(record_of(exe)); })) << "Open did not start the app";
    EXPECT_EQ(nul_ended_words(record_of(exe)), (std::vector<std::string>{launch_folder()}));
    ASSERT_TRUE(step("launched", [](const Screenshot& s) { return primary_buttons(s).size() == 1; }));
}

// A project double-clicked in the file manager: a second start hands it in
// and ends, the running hub opens it in the editor.
void WorkingDayTest::hand_in_project(const DayProject& project, const fs::path& editor) {
    fs::remove(record_of(editor));
    fs::create_directories(project.file.parent_path());
    std::ofstream(project.file) << "project";
    const ProcessResult second = start_with_project(project.argument);
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_TRUE(wait_until([&] { return fs::exists(record_of(editor)); })) << "the project did not reach the editor";
    EXPECT_EQ(nul_ended_words(record_of(editor)), (std::vector<std::string>{launch_folder(), "--", project.handed}));
    ASSERT_TRUE(step("project-handed-off", [](const Screenshot& s) { return signed_in_shell(s); }));
}

// The font pack lands whole, the job ends (its download folder is gone) and
// the footer's status line changes from the download's stage to the job's
// last word: the same on two screenshots in a row, so that no stage drawn
// just before the end counts.
void WorkingDayTest::font_pack_installed() {
    const fs::path pack = local() / "Microsoft" / "Windows" / "Fonts" / "SavoliThai-2026.11.09.1";
    const auto download_folder = [&] {
        for (const auto& entry : fs::directory_iterator(temp())) {
            if (entry.path().filename().string().starts_with("savoli-font-download-")) return true;
        }
        return false;
    };
    std::optional<std::vector<Rgb>> footer_after_job;
    const auto shot = step("font-pack-installed", [&](const Screenshot& s) {
        const bool ended = fs::exists(pack) && !download_window(s) && !download_folder();
        const std::vector<Rgb> footer = nav_footer(s);
        const bool settled = ended && footer_after_job == footer;
        footer_after_job = ended ? std::optional(footer) : std::nullopt;
        return settled && footer != footer_while_downloading_;
    });
    ASSERT_TRUE(shot) << "the font pack was not installed";
    EXPECT_TRUE(fs::is_regular_file(pack / "manifest.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pack / "families"), fs::directory_iterator()), 34);
}

// The team channel, chosen in the account menu: the footer names it.
void WorkingDayTest::team_channel_chosen() {
    const std::vector<Rgb> footer_stable = nav_footer(*shot_);
    click(account_button(*shot_));
    auto shot = step("account-menu", [](const Screenshot& s) { return menu_buttons(s).size() >= 2; });
    ASSERT_TRUE(shot) << "the account menu did not open";
    // The three channel items stand one above the other, the first (automatic) selected.
    const ColourBox automatic =
        find_colour(*shot, raised_box, width - 420, header, width, menu_buttons(*shot).front().y0);
    ASSERT_GT(automatic.count, 30 * 15) << "no selected channel item";
    // Each item's highlight fills its row, so rows follow at its height.
    const int item_height = automatic.y1 - automatic.y0;
    click(automatic.centre_x(), automatic.centre_y() + 2 * item_height);
    shot = step("team-channel", [&](const Screenshot& s) {
        return s.count_if(0, height - 90, nav_width, height, near_accent) > 40 && nav_footer(s) != footer_stable &&
               menu_buttons(s).empty();
    });
    ASSERT_TRUE(shot) << "the footer does not show the team channel";
}

// Evening: sign-out, the menu's last button; the credential goes with it.
void WorkingDayTest::sign_out() {
    click(account_button(*shot_));
    const auto shot = step("account-menu-again", [](const Screenshot& s) { return menu_buttons(s).size() >= 2; });
    ASSERT_TRUE(shot) << "the account menu did not open again";
    click(menu_buttons(*shot).back());
    ASSERT_TRUE(step("signed-out", signin_page)) << "sign-out did not end at the sign-in page";
    EXPECT_TRUE(wait_until([&] { return !credential_stored(); })) << "the credential is still in the credential store";
}

}  // namespace shell_test
