// Project hand-off between real hub processes: an owner signed in against
// the stand-in services, later starts that hand in projects, and a fixture
// video editor, installed where the hub looks for it, that records how it
// was started. Also an owner killed between its claim and the launch, and
// the next owner's banner for what it left, clicked with the mouse.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "started_services.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "process.h"
#include "project_open/inbox.h"
#include "project_open/request.h"
#include "result_checks.h"
#include "stored_sign_in.h"
#include "test_system.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

const Rgb raised_box{30, 42, 63};

// Starts of the fixture editor, in order: its working folder, how many
// claimed requests the inbox held, then its arguments.
struct EditorStart {
    std::string folder;
    std::string claimed;
    std::vector<std::string> arguments;
};

constexpr std::string_view editor_script = R"sh(#!/bin/sh
# A fixture video editor: one record per start, written whole, then renamed.
dir="$SAVOLI_TEST_EDITOR_RECORDS"
tmp="$dir/.part-$$"
{
  printf '%s\0' "$(pwd -P)"
  printf '%s\0' "$(ls -1 "$SAVOLI_TEST_INBOX" | grep -c '\.opening$')"
  printf '%s\0' "$@"
} > "$tmp"
mv "$tmp" "$dir/start-$(date +%s%N)-$$"
)sh";

// Holds every question to PowerShell while a request is claimed, as an owner
// that dies right after its claim leaves the inbox.
constexpr std::string_view held_powershell = R"sh(#!/bin/sh
for f in "$SAVOLI_TEST_INBOX"/*.opening; do
  if [ -e "$f" ]; then
    : > "$SAVOLI_TEST_HELD"
    while [ ! -e "$SAVOLI_TEST_RELEASE" ]; do sleep 0.05; done
    exit 1
  fi
done
exec /usr/bin/perl "$SAVOLI_TEST_POWERSHELL" "$@"
)sh";

void write_file(const fs::path& path, std::string_view text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

constexpr fs::perms executable = fs::perms::owner_all;

class ProjectHandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "handoff-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        for (const fs::path& folder : {local(), root_ / "tmp", work(), records()}) fs::create_directories(folder);
        artifacts_ = fs::path(HANDOFF_ARTIFACTS);
        fs::create_directories(artifacts_);
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
        install_editor();
        x_.emplace(1280, 850);
        ASSERT_FALSE(x_->display().empty());
    }
    void TearDown() override {
        // A held helper ends once released, with or without its hub.
        write_file(root_ / "release", "");
        hub_.reset();
        x_.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path local() const { return root_ / "local"; }
    fs::path inbox() const { return local() / "Savoli Desktop" / "project-open"; }
    fs::path work() const { return root_ / "work"; }
    fs::path records() const { return root_ / "editor-starts"; }

    // The Windows Installer copy of the video editor, per user, as the
    // stand-in PowerShell reports its version.
    void install_editor() const {
        const fs::path folder = local() / "Programs" / "Qx Ravik";
        fs::create_directories(folder);
        write_file(folder / "ravikvorn.exe", editor_script, executable);
        write_file(folder / "ravikvorn.exe.versioninfo", "product=Savoli Ravik\nversion=0.8.34\n");
    }

    // PowerShell that holds while a request is claimed.
    fs::path held_system_root() const {
        const fs::path root = root_ / "held-windows";
        const fs::path folder = root / "System32" / "WindowsPowerShell" / "v1.0";
        fs::create_directories(folder);
        write_file(folder / "powershell.exe", held_powershell, executable);
        return root;
    }

    std::map<std::string, std::string> environment(const fs::path& system_root) const {
        auto environment =
            hub_environment({x_->display(), local(), root_ / "tmp", system_root, services_->base_url(),
                             services_->signin_host(), services_->webdrive_host(), services_->ca_file()});
        environment.insert({
            {"SAVOLI_TEST_EDITOR_RECORDS", records().string()},
            {"SAVOLI_TEST_INBOX", inbox().string()},
            {"SAVOLI_TEST_HELD", (root_ / "held").string()},
            {"SAVOLI_TEST_RELEASE", (root_ / "release").string()},
            {"SAVOLI_TEST_POWERSHELL", (fs::path(WINDOWS_TOOLS) / "System32/WindowsPowerShell/v1.0/powershell.exe").string()},
        });
        return environment;
    }

    void start_owner(const fs::path& system_root = WINDOWS_TOOLS) {
        hub_.emplace(SAVOLI_DESKTOP, ProcessOptions{{}, environment(system_root), root_, root_});
        ASSERT_TRUE(wait_until([&] {
            auto file = project_open::open_lock_file(inbox() / project_open::owner_lock_name);
            return file && !platform::try_lock(*file);
        })) << "no owner";
    }

    // A later start with a project, from the work folder.
    void hand_in(const fs::path& project) const {
        ProcessResult second = run_process(
            SAVOLI_DESKTOP, ProcessOptions{{"--open-project", "--", project.native()}, environment(WINDOWS_TOOLS), work(), root_});
        ASSERT_EQ(second.status, 0) << second.err;
    }

    fs::path make_project(const std::string& stem) const {
        const fs::path path = work() / (stem + ".rkproj");
        write_file(path, "project");
        return path;
    }

    std::vector<EditorStart> editor_starts() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(records())) {
            if (entry.path().filename().string().starts_with("start-")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<EditorStart> starts;
        for (const fs::path& file : files) {
            const std::vector<std::string> words = nul_ended_words(file);
            if (words.size() < 2) continue;
            starts.push_back({words[0], words[1], {words.begin() + 2, words.end()}});
        }
        return starts;
    }

    // At most 120 s: a loaded machine, a sanitizer build.
    static bool wait_until(const std::function<bool()>& done) {
        return shell_test::wait_until(done, std::chrono::seconds(120));
    }

    bool inbox_empty() const {
        auto names = project_open::list_project_requests(inbox());
        return names && names->empty();
    }

    // The editor was started with "--" and exactly this path's bytes, from
    // the hub's own folder, with no other request claimed (its own claim may
    // already be gone: the hub does not wait for the editor).
    void expect_opened(const EditorStart& start, const fs::path& project) const {
        EXPECT_EQ(start.arguments, (std::vector<std::string>{"--", platform_test::final_path_form(project).native()}));
        EXPECT_EQ(start.folder, root_.native());
        EXPECT_TRUE(start.claimed == "0" || start.claimed == "1") << start.claimed;
    }

    fs::path root_;
    fs::path artifacts_;
    std::optional<dev::DevServices> services_;
    std::optional<XServer> x_;
    std::optional<Process> hub_;
};

TEST_F(ProjectHandoffTest, ProjectsOfLaterStartsReachTheEditorOnceWithTheirPathsIntact) {
    ASSERT_NO_FATAL_FAILURE(start_owner());
    const std::vector<fs::path> projects{make_project("my film take 1"), make_project("งานตัดต่อ ตอนที่ 2"),
                                         make_project(std::string("raw\xff\xfe-cut"))};
    for (std::size_t i = 0; i < projects.size(); ++i) {
        SCOPED_TRACE(projects[i].filename().native());
        ASSERT_NO_FATAL_FAILURE(hand_in(projects[i].filename()));
        ASSERT_TRUE(wait_until([&] { return editor_starts().size() == i + 1 && inbox_empty(); }))
            << "editor starts: " << editor_starts().size();
        expect_opened(editor_starts()[i], projects[i]);
    }
    // Nothing comes twice.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(editor_starts().size(), projects.size());
    EXPECT_FALSE(hub_->wait_for(std::chrono::milliseconds(0)).has_value()) << "the owner still runs";
}

TEST_F(ProjectHandoffTest, ThirtyTwoRequestsAtOnceAreHandedOffInOrderOneAtATime) {
    ASSERT_NO_FATAL_FAILURE(start_owner());
    // Each request is stored whole first, then all of them appear in name
    // order, so that any listing sees a prefix of them.
    std::vector<fs::path> projects;
    std::vector<fs::path> parts;
    for (int i = 0; i < 32; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "request-q%02d", i);
        projects.push_back(make_project(std::string("film ") + std::to_string(i)));
        const auto text = project_open::build_request_text(
            project_open::SubmitAction{project_open::SubmitAction::Project{projects.back()}});
        parts.push_back(inbox() / (std::string(stem) + ".part"));
        write_file(parts.back(), std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
    for (const fs::path& part : parts) fs::rename(part, fs::path(part).replace_extension(".json"));
    ASSERT_TRUE(wait_until([&] { return editor_starts().size() >= 32 && inbox_empty(); }))
        << "editor starts: " << editor_starts().size();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<EditorStart> starts = editor_starts();
    ASSERT_EQ(starts.size(), 32U);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        expect_opened(starts[i], projects[i]);
    }
}

// The banner: the first box of the raised fill in the main panel (right of
// the navigation, below the header) tall enough to hold a row of buttons.
struct Band {
    int y0 = 0, y1 = 0;
};

std::optional<Band> banner_band(const Screenshot& shot) {
    std::optional<Band> band;
    for (int y = 68; y < shot.height; ++y) {
        const bool filled = shot.count(190, y, shot.width, y + 1, raised_box) > 30;
        if (filled) {
            if (!band) band = Band{y, y};
            band->y1 = y + 1;
        } else if (band) {
            if (band->y1 - band->y0 > 60) return band;
            band.reset();
        }
    }
    return std::nullopt;
}

// The buttons of the banner's last row (33 high, 12 above its bottom edge),
// as column spans that are not the box's fill.
std::vector<std::pair<int, int>> banner_buttons(const Screenshot& shot, const Band& band) {
    const int y0 = band.y1 - 12 - 33;
    const int y1 = band.y1 - 12;
    int left = shot.width, right = 0;
    for (int x = 190; x < shot.width; ++x) {
        if (shot.at(x, band.y1 - 6) == raised_box) left = std::min(left, x), right = std::max(right, x + 1);
    }
    std::vector<std::pair<int, int>> spans;
    for (int x = left + 2; x < right - 2; ++x) {
        const int other = (y1 - y0) - shot.count(x, y0, x + 1, y1, raised_box);
        if (other < 20) continue;
        if (spans.empty() || spans.back().second != x) spans.emplace_back(x, x);
        spans.back().second = x + 1;
    }
    std::vector<std::pair<int, int>> buttons;
    for (const auto& span : spans) {
        if (span.second - span.first >= 60) buttons.push_back(span);
    }
    return buttons;
}

TEST_F(ProjectHandoffTest, AnOwnerKilledBetweenClaimAndLaunchLeavesARequestTheNextOwnerOffers) {
    ASSERT_NO_FATAL_FAILURE(start_owner(held_system_root()));
    const fs::path crashed = make_project("crashed cut");
    ASSERT_NO_FATAL_FAILURE(hand_in(crashed));
    ASSERT_TRUE(wait_until([&] { return fs::exists(root_ / "held"); })) << "the hand-off never reached its launch";
    hub_->kill_and_wait();
    // What the claim left: one ".opening" file and no ".json".
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(inbox())) {
        if (entry.path().extension() != ".lock") left.push_back(entry.path().extension().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{".opening"});
    EXPECT_TRUE(editor_starts().empty());

    // A second request waited before the next owner started, too.
    const fs::path waited = make_project("waited cut");
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), project_open::SubmitAction{project_open::SubmitAction::Project{waited}})));
    auto names = project_open::list_project_requests(inbox());
    ASSERT_TRUE(names && names->size() == 2U);
    const bool crashed_first = fs::exists(inbox() / fs::path((*names)[0]).replace_extension(".opening"));
    const fs::path head = crashed_first ? crashed : waited;

    ASSERT_NO_FATAL_FAILURE(start_owner());
    std::vector<std::pair<int, int>> buttons;
    std::optional<Band> band;
    auto shot = wait_for_screen(x_->display(), root_, [&](const Screenshot& s) {
        band = banner_band(s);
        if (!band) return false;
        buttons = banner_buttons(s, *band);
        return buttons.size() == 2U;
    });
    std::error_code ignored;
    fs::copy_file(root_ / "screen.png", artifacts_ / "left-over-request.png", fs::copy_options::overwrite_existing, ignored);
    ASSERT_TRUE(shot) << "no banner with two buttons";
    EXPECT_TRUE(editor_starts().empty()) << "a left-over request waits for the user";

    const auto click = [&](int x, int y) {
        ASSERT_EQ(run_process("/usr/bin/xdotool", {{"mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                                                   {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, root_, root_})
                      .status,
                  0);
    };
    // "ลองเปิดอีกครั้ง" opens the head.
    ASSERT_NO_FATAL_FAILURE(click((buttons[0].first + buttons[0].second) / 2, band->y1 - 12 - 16));
    ASSERT_TRUE(wait_until([&] { return editor_starts().size() == 1U; }));
    expect_opened(editor_starts()[0], head);
    ASSERT_TRUE(wait_until([&] {
        auto waiting = project_open::list_project_requests(inbox());
        return waiting && waiting->size() == 1U;
    }));
    // "ยกเลิกคำขอเปิดงาน" dismisses the next one, which waited too.
    shot = wait_for_screen(x_->display(), root_, [&](const Screenshot& s) {
        band = banner_band(s);
        if (!band) return false;
        buttons = banner_buttons(s, *band);
        return buttons.size() == 2U;
    });
    ASSERT_TRUE(shot) << "the next request's banner";
    ASSERT_NO_FATAL_FAILURE(click((buttons[1].first + buttons[1].second) / 2, band->y1 - 12 - 16));
    ASSERT_TRUE(wait_until([&] { return inbox_empty(); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(editor_starts().size(), 1U) << "a dismissed request never reaches the editor";
    EXPECT_TRUE(fs::exists(waited)) << "the project file itself stays";
}

}  // namespace
}  // namespace shell_test
