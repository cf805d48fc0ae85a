// One working day with the hub, as a person lives it: a real process in an X
// server of its own, against the stand-in services publishing real
// installers, driven by mouse clicks and keys. Sign-in with the code on
// screen approved through dev/approve, an app found by search, installed and
// opened, opened again from its card, a project handed in by a second start,
// the font pack installed in the background, the team channel chosen in the
// account menu, and sign-out. Every step waits on what the screen or the disk
// shows, never on a fixed time; each step's screenshot is kept under the
// build folder's artifacts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dev_services.h"
#include "hub_colours.h"
#include "native_auth/credential_storage.h"
#include "process.h"
#include "result_checks.h"
#include "stored_sign_in.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

constexpr int width = 1280;
constexpr int height = 850;
constexpr int header = 68;
constexpr int nav_width = 190;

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

// The accent-filled buttons of the app cards: narrower than the assistant's
// wide button on the home page.
std::vector<ColourBox> primary_buttons(const Screenshot& s) {
    std::vector<ColourBox> boxes = colour_boxes(s, accent, nav_width, header, width, height, 60, 20);
    std::erase_if(boxes, [](const ColourBox& box) { return box.x1 - box.x0 > 130; });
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

class WorkingDayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "working-day-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        for (const char* folder : {"local", "tmp", "work"}) fs::create_directories(root_ / folder);
        artifacts_ = fs::path(DAY_ARTIFACTS);
        fs::remove_all(artifacts_);
        fs::create_directories(artifacts_);
        auto services = dev::DevServices::start({.packages_dir = RELEASE_PACKAGES});
        ASSERT_TRUE(succeeded(services));
        services_.emplace(std::move(*services));
        // This process reads the Secret Service the hub writes to.
        services_->apply_to_environment();
        x_.emplace(width, height);
        ASSERT_FALSE(x_->display().empty());
    }
    void TearDown() override {
        hub_.reset();
        x_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::map<std::string, std::string> environment() const {
        auto environment = hub_environment({x_->display(), local(), root_ / "tmp", WINDOWS_TOOLS, services_->base_url(),
                                            services_->signin_host(), services_->webdrive_host(), services_->ca_file()});
        environment["SAVOLI_TOOL_LOG"] = (root_ / "links.log").string();
        return environment;
    }

    fs::path local() const { return root_ / "local"; }
    fs::path editor_exe() const { return local() / "Programs" / "Qx Ravik" / "ravikvorn.exe"; }
    fs::path editor_record() const { return fs::path(editor_exe().native() + ".record"); }
    bool font_download_folder() const {
        for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
            if (entry.path().filename().string().starts_with("savoli-font-download-")) return true;
        }
        return false;
    }
    fs::path font_pack() const { return local() / "Microsoft" / "Windows" / "Fonts" / "SavoliThai-2026.11.09.1"; }

    ProcessResult tool(const fs::path& program, std::vector<std::string> arguments) const {
        return run_process(program, {std::move(arguments), {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                     root_, root_});
    }

    void click(int x, int y) const {
        const ProcessResult moved =
            tool("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        ASSERT_EQ(moved.status, 0) << moved.err;
    }
    void click(const ColourBox& box) const { click(box.centre_x(), box.centre_y()); }

    // Waits for the screen to show a step, and keeps its screenshot.
    std::optional<Screenshot> step(const std::string& name, const std::function<bool(const Screenshot&)>& ready) const {
        auto shot = wait_for_screen(x_->display(), root_, ready);
        std::error_code ignored;
        fs::copy_file(root_ / "screen.png", artifacts_ / (name + (shot ? ".png" : "-timed-out.png")),
                      fs::copy_options::overwrite_existing, ignored);
        return shot;
    }

    // At most 60 s, like a screen wait.
    static bool wait_until(const std::function<bool()>& done) { return shell_test::wait_until(done, std::chrono::seconds(60)); }

    static bool signin_page(const Screenshot& s) {
        return find_colour(s, signin_green, 0, 0, width, height).count > 200 * 30;
    }
    static bool signed_in_shell(const Screenshot& s) {
        return s.count(0, 0, width, 1, panel_background) > width * 9 / 10 &&
               s.count(0, 120, 1, height - 40, panel_background) > (height - 160) * 9 / 10 && !signin_page(s);
    }
    // A window of the panels' colour in the bottom-right corner, over the
    // page: a download window (the font pack's is a cancel button in a frame
    // until the first bytes come).
    static bool download_window(const Screenshot& s) {
        return s.count(width - 400, height - 250, width, height, panel_background) > 60 * 30;
    }
    static ColourBox account_button(const Screenshot& s) {
        return find_colour(s, button_fill, width - 200, 0, width, header);
    }
    // The account menu: buttons of the inactive colour under the header, at the right.
    static std::vector<ColourBox> menu_buttons(const Screenshot& s) {
        return colour_boxes(s, button_fill, width - 420, header, width, height, 150, 20);
    }

    std::optional<dev::DevServices> services_;
    std::optional<XServer> x_;
    std::optional<Process> hub_;
    fs::path root_;
    fs::path artifacts_;
};

TEST_F(WorkingDayTest, SignInInstallLaunchHandOffFontsChannelAndSignOut) {
    // The font pack's download waits until the test lets it go, so that the
    // footer is seen while it runs.
    auto font_hold = services_->set_fault({.path = std::string(font_pack_path), .kind = dev::FaultKind::Hold});
    ASSERT_TRUE(succeeded(font_hold));
    hub_.emplace(SAVOLI_DESKTOP, ProcessOptions{{}, environment(), root_, root_});

    // Morning: signed out, the sign-in button; the code after a click.
    auto shot = step("01-signed-out", signin_page);
    ASSERT_TRUE(shot) << "no sign-in page";
    click(find_colour(*shot, signin_green, 0, 0, width, height));
    shot = step("02-verification-code", [](const Screenshot& s) {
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

    // Signed in: the font check finds no pack and its download starts.
    shot = step("03-signed-in-fonts-downloading",
                [](const Screenshot& s) { return signed_in_shell(s) && download_window(s); });
    ASSERT_TRUE(shot) << "no signed-in shell with the font download";
    ASSERT_TRUE(succeeded(services_->await_held(*font_hold)));
    const std::vector<Rgb> footer_while_downloading = nav_footer(*shot);
    // Seen; the pack now comes in the background while the day goes on.
    ASSERT_TRUE(succeeded(services_->release(*font_hold)));
    EXPECT_TRUE(native_auth_test::credentials_stored()) << "the session is in the Secret Service";

    // The video editor found by typing part of its name in the search field.
    const ColourBox search = find_colour(*shot, search_background, nav_width, 0, width, header);
    ASSERT_GT(search.count, 150 * 20) << "no search field";
    click(search);
    ASSERT_EQ(tool("/usr/bin/xdotool", {"type", "--delay", "80", "ravik"}).status, 0);
    shot = step("04-search", [](const Screenshot& s) { return primary_buttons(s).size() == 1; });
    ASSERT_TRUE(shot) << "not one Install button for the search";
    const ColourBox install = primary_buttons(*shot).front();

    // Install: the stand-in Windows Installer puts the app in place, and the
    // hub opens it once installed.
    click(install);
    if (!wait_until([&] { return fs::exists(editor_record()); })) {
        step("05-not-opened", [](const Screenshot&) { return true; });
        FAIL() << "the installed app was not opened";
    }
    EXPECT_EQ(nul_ended_words(editor_record()), (std::vector<std::string>{root_.native()}));
    shot = step("05-installed-and-opened", [&](const Screenshot& s) {
        const auto buttons = primary_buttons(s);
        return buttons.size() == 1 && buttons.front().x0 == install.x0;
    });
    ASSERT_TRUE(shot) << "no Open button on the installed app's card";

    // Opened again from its card.
    fs::remove(editor_record());
    click(primary_buttons(*shot).front());
    ASSERT_TRUE(wait_until([&] { return fs::exists(editor_record()); })) << "Open did not start the app";
    EXPECT_EQ(nul_ended_words(editor_record()), (std::vector<std::string>{root_.native()}));
    ASSERT_TRUE(step("06-launched", [](const Screenshot& s) { return primary_buttons(s).size() == 1; }));

    // A project double-clicked in the file manager: a second start hands it in
    // and ends, the running hub opens it in the editor.
    fs::remove(editor_record());
    const fs::path project = root_ / "work" / "ตัดต่อ วันนี้.rkproj";
    std::ofstream(project) << "project";
    const ProcessResult second =
        run_process(SAVOLI_DESKTOP, {{"--open-project", "--", project.native()}, environment(), root_ / "work", root_});
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_TRUE(wait_until([&] { return fs::exists(editor_record()); })) << "the project did not reach the editor";
    EXPECT_EQ(nul_ended_words(editor_record()), (std::vector<std::string>{root_.native(), "--", project.native()}));
    ASSERT_TRUE(step("07-project-handed-off", [](const Screenshot& s) { return signed_in_shell(s); }));

    // The font pack: it lands whole, the job ends (its download folder is
    // gone) and the footer's status line changes from the download's stage
    // to the job's last word: the same on two screenshots in a row, so that
    // no stage drawn just before the end counts.
    std::optional<std::vector<Rgb>> footer_after_job;
    shot = step("08-font-pack-installed", [&](const Screenshot& s) {
        const bool ended = fs::exists(font_pack()) && !download_window(s) && !font_download_folder();
        const std::vector<Rgb> footer = nav_footer(s);
        const bool settled = ended && footer_after_job == footer;
        footer_after_job = ended ? std::optional(footer) : std::nullopt;
        return settled && footer != footer_while_downloading;
    });
    ASSERT_TRUE(shot) << "the font pack was not installed";
    EXPECT_TRUE(fs::is_regular_file(font_pack() / "manifest.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(font_pack() / "families"), fs::directory_iterator()), 34);

    // The team channel, chosen in the account menu: the footer names it.
    const std::vector<Rgb> footer_stable = nav_footer(*shot);
    click(account_button(*shot));
    shot = step("09-account-menu", [](const Screenshot& s) { return menu_buttons(s).size() >= 2; });
    ASSERT_TRUE(shot) << "the account menu did not open";
    // The three channel items stand one above the other, the first (automatic) selected.
    const ColourBox automatic =
        find_colour(*shot, raised_box, width - 420, header, width, menu_buttons(*shot).front().y0);
    ASSERT_GT(automatic.count, 30 * 15) << "no selected channel item";
    // Each item's highlight fills its row, so rows follow at its height.
    const int item_height = automatic.y1 - automatic.y0;
    click(automatic.centre_x(), automatic.centre_y() + 2 * item_height);
    shot = step("10-team-channel", [&](const Screenshot& s) {
        return s.count_if(0, height - 90, nav_width, height, near_accent) > 40 && nav_footer(s) != footer_stable &&
               menu_buttons(s).empty();
    });
    ASSERT_TRUE(shot) << "the footer does not show the team channel";

    // Evening: sign-out, the menu's last button.
    click(account_button(*shot));
    shot = step("11-account-menu-again", [](const Screenshot& s) { return menu_buttons(s).size() >= 2; });
    ASSERT_TRUE(shot) << "the account menu did not open again";
    click(menu_buttons(*shot).back());
    ASSERT_TRUE(step("12-signed-out", signin_page)) << "sign-out did not end at the sign-in page";
    EXPECT_TRUE(wait_until([&] { return !native_auth_test::credentials_stored(); })) << "the credential entry is still in the Secret Service";
}

}  // namespace
}  // namespace shell_test
