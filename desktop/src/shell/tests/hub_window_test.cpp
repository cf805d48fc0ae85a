// The hub as a person uses it: a real process in an X server of its own,
// against the stand-in auth service and a Secret Service of its own, driven
// by real mouse clicks. Sign-in with the code on screen, the six pages,
// sign-out from the account menu, a restart without a session and one with
// a stored session; at 1280 × 850, at 800 × 600 and at a content scale of
// 1.5. Screens are found and checked by their colours; every screenshot is
// kept under the build folder's artifacts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "started_services.h"
#include "hub_colours.h"
#include "native_auth/credential_storage.h"
#include "platform/credential_store.h"
#include "platform/environment.h"
#include "process.h"
#include "result_checks.h"
#include "stored_sign_in.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

using Box = ColourBox;

bool bright(Rgb p) { return std::max({p.red, p.green, p.blue}) > 100; }

// Bands of rows holding more than `min_count` pixels that pass `test` in a
// vertical strip, top to bottom; bands closer than `join` rows are one.
std::vector<std::pair<int, int>> row_bands(const Screenshot& shot, int x0, int x1, int y0, int y1, int join,
                                           int min_count, const std::function<bool(Rgb)>& test) {
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = y0; y <= y1; ++y) {
        const bool lit = y < y1 && shot.count_if(x0, y, x1, y + 1, test) > min_count;
        if (lit && start < 0) start = y;
        if (!lit && start >= 0) {
            if (!bands.empty() && start - bands.back().second < join) {
                bands.back().second = y;
            } else {
                bands.emplace_back(start, y);
            }
            start = -1;
        }
    }
    return bands;
}

// Bands of rows holding bright pixels (the parts of one icon are one band).
std::vector<std::pair<int, int>> bright_bands(const Screenshot& shot, int x0, int x1, int y0, int y1, int join) {
    return row_bands(shot, x0, x1, y0, y1, join, 0, bright);
}

struct Screen {
    int width;
    int height;
    float scale;  // the content scale, from Xft.dpi
    const char* name;
};

class HubWindowTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hub-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "local");
        fs::create_directories(root_ / "tmp");
        artifacts_ = fs::path(HUB_ARTIFACTS) / GetParam().name;
        fs::remove_all(artifacts_);
        fs::create_directories(artifacts_);
        // This process signs in by hand for the last run.
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_, services_options()));
    }
    virtual dev::DevServicesOptions services_options() const { return {}; }
    void TearDown() override {
        hub_.reset();
        x_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const Screen& screen() const { return GetParam(); }
    int px(float points) const { return static_cast<int>(points * screen().scale + 0.5f); }

    void start_x() {
        const int width = std::max(screen().width, px(1280));
        const int height = std::max(screen().height, px(850));
        x_.emplace(width, height);
        ASSERT_FALSE(x_->display().empty());
        if (screen().scale != 1.0f) {
            const fs::path resources = root_ / "resources";
            std::ofstream(resources) << "Xft.dpi: " << static_cast<int>(96 * screen().scale) << "\n";
            ASSERT_EQ(tool("/usr/bin/xrdb", {"-merge", resources.string()}).status, 0);
        }
    }

    ProcessResult tool(const fs::path& program, std::vector<std::string> arguments) const {
        return run_process(program, {std::move(arguments), {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}},
                                     root_, root_});
    }

    void start_hub() {
        auto environment =
            hub_environment({x_->display(), root_ / "local", root_ / "tmp", WINDOWS_TOOLS, services_->base_url(),
                             services_->signin_host(), services_->webdrive_host(), services_->ca_file()});
        environment["SAVOLI_TOOL_LOG"] = links_log().string();
        hub_.emplace(SAVOLI_DESKTOP, ProcessOptions{{}, environment, root_, root_});
        if (screen().width < px(1280)) {
            // The window opens at its default size; the user makes it smaller.
            const auto shot = wait_for([](const Screenshot& s) { return s.count(0, 0, s.width, s.height, page_background) > 1000; });
            ASSERT_TRUE(shot);
            ASSERT_EQ(tool("/usr/bin/xdotool", {"search", "--sync", "--name", "Savoli Desktop", "windowsize",
                                                std::to_string(screen().width), std::to_string(screen().height)})
                          .status,
                      0);
        }
    }

    void stop_hub() { hub_.reset(); }

    fs::path links_log() const { return root_ / "links.log"; }

    // The last screen seen is kept when it never became ready, with what
    // the hub was doing then.
    std::optional<Screenshot> wait_for(const std::function<bool(const Screenshot&)>& ready) const {
        auto shot = wait_for_screen(x_->display(), root_, ready);
        if (!shot) {
            keep("timed-out");
            keep_hub_state("timed-out");
        }
        return shot;
    }

    // Every thread's stack of the running hub, and its output so far, so
    // that a window that stopped changing explains itself.
    void keep_hub_state(const std::string& name) const {
        if (!hub_ || hub_->pid() <= 0) return;
        // Reading the hub's symbols can take a while on a loaded machine.
        Process gdb("/usr/bin/gdb", {{"-batch", "-nx", "-p", std::to_string(hub_->pid()), "-ex", "thread apply all bt"},
                                     {{"PATH", "/usr/bin:/bin"}},
                                     root_,
                                     root_});
        std::optional<ProcessResult> finished = gdb.wait_for(std::chrono::seconds(90));
        const ProcessResult trace = finished ? *finished : gdb.kill_and_wait();
        std::ofstream(artifacts_ / (name + "-backtrace.txt")) << trace.out << trace.err;
        std::error_code ignored;
        fs::copy_file(hub_->out_path(), artifacts_ / (name + "-hub.out"), fs::copy_options::overwrite_existing, ignored);
        fs::copy_file(hub_->err_path(), artifacts_ / (name + "-hub.err"), fs::copy_options::overwrite_existing, ignored);
    }

    // Keeps the screenshot that `wait_for` just took.
    void keep(const std::string& name) const {
        std::error_code ignored;
        fs::copy_file(root_ / "screen.png", artifacts_ / (name + ".png"), fs::copy_options::overwrite_existing, ignored);
    }

    void click(int x, int y) const {
        ASSERT_EQ(tool("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}).status, 0);
    }

    // The six navigation items' icons: the bright bands of the navigation's
    // left strip, below the caption; each item's middle row.
    std::vector<int> navigation_rows(const Screenshot& shot) const {
        std::vector<int> rows;
        for (const auto& [top, bottom] : bright_bands(shot, px(28), px(44), px(68) + px(48), window_height() - px(90), px(8)))
            rows.push_back((top + bottom) / 2);
        return rows;
    }

    // The window's own area: the screen may be larger than the window.
    int window_width() const { return screen().width < px(1280) ? screen().width : px(1280); }
    int window_height() const { return screen().width < px(1280) ? screen().height : px(850); }

    bool signed_in_shell(const Screenshot& s) const {
        // The header and navigation panels fill the top row and the left column.
        return s.count(0, 0, window_width(), 1, panel_background) > window_width() * 9 / 10 &&
               s.count(0, px(120), 1, window_height() - px(40), panel_background) > (window_height() - px(160)) * 9 / 10 &&
               find_colour(s, signin_green, 0, 0, window_width(), window_height()).count == 0;
    }
    bool signin_button_shown(const Screenshot& s) const {
        return find_colour(s, signin_green, 0, 0, window_width(), window_height()).count > px(200) * px(30);
    }

    // Whether the credential entry is in the Secret Service.
    bool stored() const { return native_auth_test::credentials_stored(); }

    fs::path root_;
    fs::path artifacts_;
    std::optional<dev::DevServices> services_;
    std::optional<XServer> x_;
    std::optional<Process> hub_;
};

TEST_P(HubWindowTest, SignInThroughThePagesAndOutAgain) {
    ASSERT_NO_FATAL_FAILURE(start_x());
    ASSERT_NO_FATAL_FAILURE(start_hub());

    // Signed out: the sign-in page with its green button.
    auto shot = wait_for([&](const Screenshot& s) { return signin_button_shown(s); });
    ASSERT_TRUE(shot) << "no sign-in button";
    keep("01-signed-out");
    const Box button = find_colour(*shot, signin_green, 0, 0, window_width(), window_height());
    EXPECT_GE(button.x1 - button.x0, px(300)) << "the button spans the card";
    click(button.centre_x(), button.centre_y());

    // Waiting: the code box with the code in the accent colour; the browser was asked once.
    shot = wait_for([&](const Screenshot& s) {
        const Box code = find_colour(s, raised_box, 0, 0, window_width(), window_height());
        return code.count > px(100) * px(50) &&
               find_colour(s, accent, code.x0, code.y0, code.x1, code.y1).count > px(40) && !signin_button_shown(s);
    });
    ASSERT_TRUE(shot) << "no verification code";
    keep("02-verification-code");
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    ASSERT_FALSE(counters->sign_ins.empty());
    const std::string user_code = counters->sign_ins.back().user_code;
    {
        std::ifstream log(links_log());
        std::string line;
        ASSERT_TRUE(std::getline(log, line));
        EXPECT_EQ(line, "https://" + services_->signin_host() + "/native-auth/approve?code=" + user_code);
    }

    ASSERT_TRUE(succeeded(services_->approve(user_code)));
    shot = wait_for([&](const Screenshot& s) { return signed_in_shell(s); });
    ASSERT_TRUE(shot) << "the window did not change to the signed-in shell";
    keep("03-signed-in");
    ASSERT_TRUE(stored()) << "the session is in the Secret Service";

    // A cloud folder for the first app, so that the cloud page shows its table.
    const std::string app_folder = "00000000-0000-4000-8000-00000000a000";
    std::string nodes = R"({"id":")" + app_folder + R"(","name":"Savoli Kelto","isDir":true})";
    for (int i = 1; i <= 12; ++i) {
        const std::string id = "00000000-0000-4000-8000-0000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        nodes += R"(,{"id":")" + id + R"(","parent":")" + app_folder + R"(","name":"ภาพปก )" + std::to_string(i) +
                 R"(.png","size":)" + std::to_string(i * 123'456) +
                 R"(,"updatedAt":"2024-05-01T10:00:00Z","mime":"image/png","link":"https://)" +
                 services_->webdrive_host() + "/s/share" + std::to_string(i) + R"("})";
    }
    ASSERT_TRUE(succeeded(services_->control("cloud-tree", R"({"account_id":"emp-0001","nodes":[)" + nodes + "]}")));

    const int header = px(68);
    const std::vector<int> rows = navigation_rows(*shot);
    ASSERT_EQ(rows.size(), 6U) << "six navigation icons";
    const char* names[] = {"home", "all-apps", "installed", "updates", "my-cloud", "assistant"};
    for (std::size_t item = 0; item < rows.size(); ++item) {
        SCOPED_TRACE(names[item]);
        click(px(100), rows[item]);
        const bool catalog_page = item < 4;
        shot = wait_for([&](const Screenshot& s) {
            for (std::size_t other = 0; other < rows.size(); ++other) {
                const int y = rows[other];
                const bool selected = s.count(px(60), y - px(10), px(150), y + px(10), nav_selected) > px(40) * px(10);
                if (selected != (other == item)) return false;
            }
            const bool search = find_colour(s, search_background, 0, 0, window_width(), header).count > px(150) * px(20);
            // The cloud page's table header box and the rows' names, once the listing is in.
            if (item == 4 && (find_colour(s, button_fill, px(190), header + px(215), window_width(), window_height()).count <
                                  px(400) * px(25) ||
                              find_colour(s, Rgb{242, 247, 255}, px(190), header + px(215), px(600), window_height()).count <
                                  px(60)))
                return false;
            return search == catalog_page;
        });
        ASSERT_TRUE(shot) << "the item did not become the selected page";
        keep("04-page-" + std::to_string(item + 1) + "-" + names[item]);
    }

    // Sign-out from the account menu.
    const Box account = find_colour(*shot, button_fill, window_width() - px(200), 0, window_width(), header);
    ASSERT_GT(account.count, px(20) * px(10)) << "no account button";
    click(account.centre_x(), account.centre_y());
    // The open menu is known by its chosen channel item, the one raised box
    // near the header; the page below may hold buttons of the menu's fill.
    const auto chosen_channel = [&](const Screenshot& s) {
        return find_colour(s, raised_box, window_width() - px(400), header, window_width(), header + px(200));
    };
    shot = wait_for([&](const Screenshot& s) { return chosen_channel(s).count > px(20) * px(10); });
    ASSERT_TRUE(shot) << "the account menu did not open";
    keep("05-account-menu");
    // Below the channels come the font check and sign-out, the menu's two
    // buttons, in that order.
    const Box channel = chosen_channel(*shot);
    const auto buttons = row_bands(*shot, channel.x0, window_width(), channel.y1, header + px(400), 1, px(60),
                                   [](Rgb p) { return p == button_fill; });
    ASSERT_GE(buttons.size(), 2u) << "the account menu lacks its buttons";
    const Box sign_out =
        find_colour(*shot, button_fill, channel.x0, buttons[1].first, window_width(), buttons[1].second);
    click(sign_out.centre_x(), sign_out.centre_y());
    shot = wait_for([&](const Screenshot& s) { return signin_button_shown(s); });
    ASSERT_TRUE(shot) << "sign-out did not end at the sign-in page";
    keep("06-signed-out-again");
    // The worker removes the entry and revokes the session.
    for (int i = 0; i < 600 && stored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored()) << "the credential entry is still in the Secret Service";
    stop_hub();

    // A restart finds no session.
    ASSERT_NO_FATAL_FAILURE(start_hub());
    shot = wait_for([&](const Screenshot& s) { return signin_button_shown(s); });
    ASSERT_TRUE(shot) << "a restart did not show the sign-in page";
    keep("07-restart-signed-out");
    stop_hub();

    // With a stored session the hub opens signed in, with no click.
    ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
    ASSERT_NO_FATAL_FAILURE(start_hub());
    shot = wait_for([&](const Screenshot& s) { return signed_in_shell(s); });
    ASSERT_TRUE(shot) << "a stored session did not open signed in";
    keep("08-stored-session-signed-in");
}

INSTANTIATE_TEST_SUITE_P(Screens, HubWindowTest,
                         ::testing::Values(Screen{1280, 850, 1.0f, "1280x850"}, Screen{800, 600, 1.0f, "800x600"},
                                           Screen{1920, 1275, 1.5f, "scale-1.5"}),
                         [](const ::testing::TestParamInfo<Screen>& screen_info) {
                             std::string name = screen_info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The run command's services with their sample data, through the window: the
// cloud page lists the first app's sample tree, and the assistant opens an
// installed app from a typed request.
class SampleDataWindowTest : public HubWindowTest {
protected:
    dev::DevServicesOptions services_options() const override { return {.sample_data = true}; }

    // A per-user Windows Installer copy of the video editor that records its start.
    fs::path install_ravik() const {
        const fs::path folder = root_ / "local" / "Programs" / "Qx Ravik";
        fs::create_directories(folder);
        const fs::path exe = folder / "ravikvorn.exe";
        std::ofstream(exe) << "#!/bin/sh\necho started > \"$0.record\"\n";
        fs::permissions(exe, fs::perms::owner_all);
        std::ofstream(exe.string() + ".versioninfo") << "product=Savoli Ravik\nversion=1.2.0\n";
        return exe;
    }

    // Signed in, on the page of the navigation item given.
    std::optional<Screenshot> open_page(std::size_t item) {
        native_auth_test::sign_in_by_hand(*services_);
        start_x();
        start_hub();
        auto shot = wait_for([&](const Screenshot& s) { return signed_in_shell(s); });
        if (!shot) return std::nullopt;
        const std::vector<int> rows = navigation_rows(*shot);
        EXPECT_EQ(rows.size(), 6U) << "six navigation icons";
        if (rows.size() != 6U) return std::nullopt;
        click(px(100), rows[item]);
        return shot;
    }

    // Bands of rows of bright text in the cloud table's name column, below its header.
    std::vector<std::pair<int, int>> cloud_rows(const Screenshot& s) const {
        return row_bands(s, px(200), px(520), px(68) + px(260), window_height() - px(10), px(6), 0,
                         [](Rgb p) { return p == Rgb{242, 247, 255}; });
    }
};

TEST_P(SampleDataWindowTest, TheCloudPageListsTheFirstAppsSampleTree) {
    ASSERT_TRUE(open_page(4)) << "no signed-in shell";
    // The first app's folder holds fourteen items: folders and files of several kinds, Thai names.
    const auto shot = wait_for([&](const Screenshot& s) { return cloud_rows(s).size() >= 10; });
    ASSERT_TRUE(shot) << "the cloud page shows no sample tree";
    keep("01-cloud-sample-tree");
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    // The root, the app folder and its three sub-folders, the nested one among them.
    EXPECT_EQ(counters->hits_of("/cloud/savoli/v1/list"), 6u);
}

TEST_P(SampleDataWindowTest, TheAssistantOpensAnInstalledAppFromATypedRequest) {
    const fs::path ravik = install_ravik();
    auto shot = open_page(5);
    ASSERT_TRUE(shot) << "no signed-in shell";
    // The composer is the field in the page's bottom box.
    shot = wait_for([&](const Screenshot& s) { return s.count(0, 0, window_width(), window_height(), Rgb{242, 247, 255}) > 0; });
    ASSERT_TRUE(shot);
    click(window_width() / 2, window_height() - px(112));
    ASSERT_EQ(tool("/usr/bin/xdotool", {"type", "--delay", "60", "open Ravik"}).status, 0);
    ASSERT_EQ(tool("/usr/bin/xdotool", {"key", "Return"}).status, 0);
    EXPECT_TRUE(wait_until([&] { return fs::exists(ravik.string() + ".record"); }, std::chrono::seconds(60)))
        << "the app was not started";
    // The request and the turn with its tool result, then the answer: the
    // stop button at the composer's corner gives way to the send button.
    EXPECT_TRUE(wait_until(
        [&] {
            auto counters = services_->counters();
            return counters && counters->assistant_turns.size() == 2u;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(wait_for([&](const Screenshot& s) { return s.at(px(937), px(797)) != Rgb{19, 26, 41}; }))
        << "the request did not end";
    keep("02-assistant-opened-ravik");
}

INSTANTIATE_TEST_SUITE_P(RunCommand, SampleDataWindowTest, ::testing::Values(Screen{1280, 850, 1.0f, "sample-data"}),
                         [](const auto&) { return std::string("sample_data"); });

}  // namespace
}  // namespace shell_test
