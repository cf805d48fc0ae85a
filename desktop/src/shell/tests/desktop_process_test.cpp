// The hub as users start it: a real process, its own LOCALAPPDATA, and an X
// server of its own for every test that opens a window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/file_lock.h"
#include "process.h"
#include "project_open/inbox.h"
#include "result_checks.h"
#include "settings/hub_version.h"
#include "waiting_requests.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

const Rgb page_background{9, 13, 23};
// The failure window keeps the toolkit's colours: white text on dark grey,
// so text and its anti-aliased edges are neutral greys well above the ground.
// The hub's first page: its background reaches the window's four corners.
bool shows_hub_window(const Screenshot& s) {
    return s.at(0, 0) == page_background && s.at(1279, 0) == page_background && s.at(0, 849) == page_background &&
           s.at(1279, 849) == page_background && s.count(0, 0, 1280, 850, page_background) > 1280 * 850 / 2;
}

bool is_text_pixel(Rgb pixel) { return pixel.red >= 160 && pixel.red == pixel.green && pixel.green == pixel.blue; }

class HubProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "shell-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        fs::create_directories(local_app_data());
        fs::create_directories(work());
        fs::create_directories(output());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path local_app_data() const { return root_ / "local"; }
    fs::path inbox() const { return local_app_data() / "Savoli Desktop" / "project-open"; }
    fs::path work() const { return root_ / "work"; }
    fs::path output() const { return root_ / "output"; }

    ProcessOptions options(std::vector<std::string> arguments, const std::string& display = {}) const {
        std::map<std::string, std::string> environment{{"LOCALAPPDATA", local_app_data().string()},
                                                       {"TMPDIR", root_.string()},
                                                       {"HOME", root_.string()},
                                                       // No session bus: the sign-in worker's credential
                                                       // store fails at once instead of starting a bus.
                                                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()}};
        if (!display.empty()) environment["DISPLAY"] = display;
        return {std::move(arguments), environment, work(), output()};
    }

    ProcessResult run(std::vector<std::string> arguments, const std::string& display = {}) const {
        return run_process(SAVOLI_DESKTOP, options(std::move(arguments), display));
    }

    // Holds "owner.lock" as a running hub would.
    platform::FileLock own_inbox() const {
        fs::create_directories(inbox());
        auto file = project_open::open_lock_file(inbox() / "owner.lock");
        EXPECT_TRUE(succeeded(file));
        auto lock = platform::try_lock(*file);
        EXPECT_TRUE(succeeded(lock));
        return std::move(*lock);
    }

    std::vector<project_open::RequestAction> waiting_actions() const { return shell_test::waiting_actions(inbox()); }

    // Waits until a running hub holds "owner.lock" (at most 30 s).
    bool wait_for_owner() const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            auto file = project_open::open_lock_file(inbox() / "owner.lock");
            if (file && !platform::try_lock(*file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits until no request is left in the inbox (at most 30 s: a loaded
    // machine, a sanitizer build); false when some still wait.
    bool requests_finish() const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            auto names = project_open::list_project_requests(inbox());
            if (names && names->empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path root_;
};

int text_pixels(const Screenshot& shot, int y0, int y1) { return shot.count_if(0, y0, 1280, y1, is_text_pixel); }

// The failure window: the heading (display face at 25) and the two lines
// below it (body at 14), and nothing further down.
bool shows_failure(const Screenshot& shot) {
    const int heading = text_pixels(shot, 0, 35);
    const int message = text_pixels(shot, 35, 55);
    const int note = text_pixels(shot, 55, 80);
    return heading > 400 && message > 100 && note > 100 && heading > message && text_pixels(shot, 80, 850) == 0;
}

TEST_F(HubProcessTest, VersionLinesArePrintedByteForByteWithoutTouchingTheInbox) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"--version", "Savoli Desktop " SAVOLI_HUB_VERSION "\n"},
        {"--project-open-protocol-version", "Savoli project-open protocol 1\n"},
    };
    for (const auto& [argument, line] : cases) {
        ProcessResult result = run({argument});
        EXPECT_EQ(result.status, 0) << argument;
        EXPECT_EQ(result.out, line) << argument;
        EXPECT_EQ(result.err, "") << argument;
    }
    EXPECT_FALSE(fs::exists(local_app_data() / "Savoli Desktop"));

    // Also while another process owns the inbox.
    auto lock = own_inbox();
    ProcessResult result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Savoli Desktop " SAVOLI_HUB_VERSION "\n");
    EXPECT_TRUE(waiting_actions().empty());
}

// A reader that has gone away loses the line; the status stays 0.
TEST_F(HubProcessTest, VersionLineIntoAPipeWithoutAReaderStillExitsZero) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGPIPE as a shell would leave it: its default action, unblocked.
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(ends[1], STDOUT_FILENO);
        ::execl(SAVOLI_DESKTOP, SAVOLI_DESKTOP, "--version", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HubProcessTest, WithoutADisplayOneErrorLineAndStatusOne) {
    ProcessResult result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    ASSERT_TRUE(result.err.starts_with("Error: ")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The owner released the lock on the way out: the next start can own the inbox.
    auto file = project_open::open_lock_file(inbox() / "owner.lock");
    ASSERT_TRUE(succeeded(file));
    EXPECT_TRUE(platform::try_lock(*file).ok());
}

TEST_F(HubProcessTest, SecondStartsHandInTheirRequestAndExit) {
    auto lock = own_inbox();
    fs::create_directories(work() / "sub");

    EXPECT_EQ(run({"--startup"}).status, 0);
    EXPECT_TRUE(waiting_actions().empty()) << "a quiet start hands in nothing";

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--after-install"}, {"--launch", "ravik"}, {"--startup"}, {"--open-project", "--", "sub/a.rkproj"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ProcessResult result = run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    using project_open::RequestAction;
    std::vector<RequestAction> actions = waiting_actions();
    ASSERT_EQ(actions.size(), 4U);
    int focus = 0, launch = 0, project = 0;
    for (const RequestAction& action : actions) {
        if (std::holds_alternative<RequestAction::Focus>(action.value)) ++focus;
        if (const auto* l = std::get_if<RequestAction::Launch>(&action.value)) {
            EXPECT_EQ(l->app_id, "ravik");
            ++launch;
        }
        if (const auto* p = std::get_if<RequestAction::UnixProject>(&action.value)) {
            // Made absolute against the starter's folder; the file need not exist.
            const std::string expected = (work() / "sub" / "a.rkproj").string();
            EXPECT_EQ(std::string(p->bytes.begin(), p->bytes.end()), expected);
            ++project;
        }
    }
    EXPECT_EQ(focus, 2);
    EXPECT_EQ(launch, 1);
    EXPECT_EQ(project, 1);
}

TEST_F(HubProcessTest, RefusedCommandLinesOpenTheFailureWindowAndTouchNothing) {
    XServer x;
    ASSERT_FALSE(x.display().empty());
    const std::vector<std::vector<std::string>> refused{
        {"--Version"},
        {"--launch", "KELTO"},
        {"--open-project", "a.rkproj"},
        {"--open-project", "--", "a.rkproj.bak"},
    };
    for (const auto& arguments : refused) {
        Process hub(SAVOLI_DESKTOP, options(arguments, x.display()));
        auto shot = wait_for_screen(x.display(), output(), shows_failure);
        EXPECT_TRUE(shot.has_value()) << arguments[0];
        EXPECT_FALSE(hub.wait_for(std::chrono::milliseconds(0)).has_value()) << "the window stays until closed";
        hub.kill_and_wait();
    }
    EXPECT_FALSE(fs::exists(local_app_data() / "Savoli Desktop")) << "a command-line error skips the inbox";
}

TEST_F(HubProcessTest, ALinkedProjectOpenFolderIsRefused) {
    XServer x;
    ASSERT_FALSE(x.display().empty());
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", local_app_data() / "Savoli Desktop");
    Process hub(SAVOLI_DESKTOP, options({}, x.display()));
    EXPECT_TRUE(wait_for_screen(x.display(), output(), shows_failure).has_value());
    hub.kill_and_wait();
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "project-open"));
}

TEST_F(HubProcessTest, TheFirstStartOwnsTheInboxAndShowsTheHubWindow) {
    XServer x;
    ASSERT_FALSE(x.display().empty());
    Process first(SAVOLI_DESKTOP, options({"--startup"}, x.display()));
    // The sign-in page: its background reaches the window's four corners.
    auto shot = wait_for_screen(x.display(), output(), shows_hub_window);
    ASSERT_TRUE(shot.has_value());
    // 1280 x 850 at the top left, nothing of the window beyond it.
    EXPECT_NE(shot->at(1280, 10), page_background);
    EXPECT_NE(shot->at(10, 850), page_background);

    // A second start while the first runs: hands in its launch, exits 0, no window.
    ProcessResult second = run({"--launch", "kelto"}, x.display());
    EXPECT_EQ(second.status, 0);
    EXPECT_FALSE(first.wait_for(std::chrono::milliseconds(0)).has_value());
    // The first owner's watcher takes the request in and the hub finishes it.
    EXPECT_TRUE(requests_finish()) << "left waiting: " << waiting_actions().size();
    first.kill_and_wait();
}

TEST_F(HubProcessTest, StrayPartsOfDeadSubmittersAreSweptBeforeTheFirstListing) {
    XServer x;
    ASSERT_FALSE(x.display().empty());
    fs::create_directories(inbox());
    using project_open::SubmitAction;
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Launch{"kelto"}})));
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Focus{}})));
    // More than the listing's limit of entries, as submitters killed mid-write leave them.
    for (int i = 0; i < 140; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "request-s%05d.part", i);
        std::ofstream(inbox() / name) << "{\"sche";
    }
    const auto before = project_open::list_project_requests(inbox());
    ASSERT_FALSE(before) << "the strays alone fail a listing";

    Process hub(SAVOLI_DESKTOP, options({"--launch", "ravik"}, x.display()));
    auto shot = wait_for_screen(x.display(), output(), shows_hub_window);
    ASSERT_TRUE(shot.has_value()) << "the hub window, not the failure window";
    int parts = 0;
    for (const auto& entry : fs::directory_iterator(inbox())) parts += entry.path().extension() == ".part" ? 1 : 0;
    EXPECT_EQ(parts, 0);
    // The two that waited and the start's own launch all reach the hub, which finishes them.
    EXPECT_TRUE(requests_finish()) << "left waiting: " << waiting_actions().size();
    hub.kill_and_wait();
}

TEST_F(HubProcessTest, AnInboxFilledByPlainStartsIsEmptiedAndLaterStartsAreTakenIn) {
    // As 32 earlier plain starts leave it: full, so that any further start is refused.
    fs::create_directories(inbox());
    using project_open::SubmitAction;
    for (std::size_t i = 0; i < project_open::max_waiting_requests; ++i) {
        ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Focus{}})));
    }
    ASSERT_FALSE(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Focus{}}));

    XServer x;
    ASSERT_FALSE(x.display().empty());
    Process hub(SAVOLI_DESKTOP, options({"--startup"}, x.display()));
    ASSERT_TRUE(wait_for_owner());
    ASSERT_TRUE(requests_finish()) << "left waiting: " << waiting_actions().size();
    // Forty in all: the 32 left over, then plain starts one after the other.
    for (int i = 0; i < 8; ++i) {
        ProcessResult second = run({}, x.display());
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.err, "");
    }
    EXPECT_TRUE(requests_finish()) << "left waiting: " << waiting_actions().size();
    EXPECT_FALSE(hub.wait_for(std::chrono::milliseconds(0)).has_value()) << "the first hub still runs";
    hub.kill_and_wait();
}

}  // namespace
}  // namespace shell_test
