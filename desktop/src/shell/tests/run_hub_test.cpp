// scripts/run-hub as a new user meets it, against this build: on a machine
// whose opener finds no browser, with the desktop's Secret Service or with
// none at all. The sign-in is approved with the command the run prints, a
// second start while the hub is open hands its project in and ends, and once
// the hub ends nothing the run started is left. The run's processes are
// found by a variable only their environment carries.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hub_colours.h"
#include "process.h"
#include "process_table.h"
#include "stored_sign_in.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

constexpr int width = 1280;
constexpr int height = 850;
constexpr const char* mark_variable = "RUN_HUB_TEST_MARK";
constexpr std::string_view approval_prefix = "run-hub: approve this sign-in with: ";

struct SecretServiceCase {
    const char* name;
    bool desktop;       // the run is given this test's session bus, which has a keyring
    const char* names;  // how the run names the Secret Service it used
};

void PrintTo(const SecretServiceCase& tested, std::ostream* out) { *out << tested.name; }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A /proc file of a process that may be reaped while it is read.
std::string read_proc_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return platform_test::proc_text(in);
}

// The rest of the first line of `text` that starts with `prefix`.
std::optional<std::string> line_after(const std::string& text, std::string_view prefix) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (line.starts_with(prefix) && end < text.size()) return std::string(line.substr(prefix.size()));
        at = end + 1;
    }
    return std::nullopt;
}

class RunHubTest : public ::testing::TestWithParam<SecretServiceCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "run-hub-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        for (const char* folder : {"bin", "data", "home", "run", "work"}) fs::create_directories(root_ / folder);
        // The opener of a machine without a browser: xdg-open's answer when it finds none.
        std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\nexit 3\n";
        fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
        x_.emplace(width, height);
        ASSERT_FALSE(x_->display().empty());
    }
    void TearDown() override {
        run_.reset();
        for (const pid_t pid : run_processes()) ::kill(pid, SIGKILL);
        x_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A new user's shell: no session bus unless the case gives the desktop's.
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> environment{
            {"DISPLAY", x_->display()},
            {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"SAVOLI_RUN_HUB_BUILD", BUILD_DIR},
            {mark_variable, root_.string()},
        };
        if (GetParam().desktop) {
            if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
        }
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) environment[name] = value;
        }
        return environment;
    }

    // The processes whose environment carries this test's mark.
    std::vector<pid_t> run_processes() const {
        const std::string mark = std::string(1, '\0') + mark_variable + "=" + root_.string() + '\0';
        std::vector<pid_t> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (('\0' + read_proc_text(entry.path() / "environ")).find(mark) != std::string::npos)
                found.push_back(std::stoi(name));
        }
        return found;
    }
    std::string described(const std::vector<pid_t>& pids) const {
        std::string text;
        for (const pid_t pid : pids) {
            std::string command = read_proc_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            text += std::to_string(pid) + ": " + command + "\n";
        }
        return text;
    }
    pid_t hub_pid() const {
        std::error_code error;
        const fs::path hub = fs::canonical(SAVOLI_DESKTOP, error);
        for (const pid_t pid : run_processes()) {
            if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error) == hub) return pid;
        }
        return -1;
    }

    std::string output() const { return read_text(run_->out_path()) + read_text(run_->err_path()); }

    void click(const ColourBox& box) const {
        const ProcessResult clicked = run_process(
            "/usr/bin/xdotool", {{"mousemove", std::to_string(box.centre_x()), std::to_string(box.centre_y()), "click", "1"},
                                 {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, root_, root_});
        ASSERT_EQ(clicked.status, 0) << clicked.err;
    }

    static bool signin_page(const Screenshot& s) {
        return find_colour(s, signin_green, 0, 0, width, height).count > 200 * 30;
    }
    static bool signed_in_shell(const Screenshot& s) {
        return s.count(0, 0, width, 1, panel_background) > width * 9 / 10 &&
               s.count(0, 120, 1, height - 40, panel_background) > (height - 160) * 9 / 10 && !signin_page(s);
    }

    bool request_in_inbox() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root_ / "data" / "savoli-dev" / "LocalAppData" / "Savoli Desktop" /
                                                            "project-open",
                                                        error)) {
            if (entry.path().extension() == ".json") return true;
        }
        return false;
    }

    fs::path root_;
    std::optional<XServer> x_;
    std::optional<Process> run_;
};

TEST_P(RunHubTest, SignsInWithThePrintedApprovalHandsASecondStartInAndEndsWhatItStarted) {
    run_.emplace(RUN_HUB, ProcessOptions{{}, environment(), root_ / "work", root_});
    auto shot = wait_for_screen(x_->display(), root_, signin_page);
    ASSERT_TRUE(shot) << "no sign-in page\n" << output();
    EXPECT_NE(output().find(GetParam().names), std::string::npos) << output();

    // No browser opens the approval page: the run prints it and how to approve.
    click(find_colour(*shot, signin_green, 0, 0, width, height));
    std::optional<std::string> approval;
    ASSERT_TRUE(wait_until([&] { return (approval = line_after(output(), approval_prefix)).has_value(); },
                           std::chrono::seconds(60)))
        << output();
    EXPECT_NE(output().find("run-hub: no browser could open https://127.0.0.3/native-auth/approve?code="),
              std::string::npos)
        << output();
    const std::size_t space = approval->rfind(' ');
    ASSERT_NE(space, std::string::npos) << *approval;
    const ProcessResult approved =
        run_process(approval->substr(0, space),
                    {{approval->substr(space + 1)},
                     {{"PATH", "/usr/bin:/bin"}, {"SAVOLI_CA_FILE", std::string(BUILD_DIR) + "/dev-pki/ca.pem"}},
                     root_,
                     root_});
    ASSERT_EQ(approved.status, 0) << approved.out << approved.err;

    // The session is kept: in the desktop's keyring, or in the run's own.
    ASSERT_TRUE(wait_for_screen(x_->display(), root_, signed_in_shell)) << "not signed in\n" << output();
    EXPECT_EQ(native_auth_test::credentials_stored(), GetParam().desktop);

    // A second start while the hub is open hands its project to that hub and ends.
    const fs::path project = root_ / "work" / "x.rkproj";
    std::ofstream(project) << "project";
    const ProcessResult second =
        run_process(RUN_HUB, {{"--open-project", "--", project.string()}, environment(), root_ / "work", root_});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_TRUE(request_in_inbox());
    EXPECT_GT(hub_pid(), 0) << "the first hub ended";

    // The hub ends, and with it everything the run started.
    const pid_t hub = hub_pid();
    ASSERT_GT(hub, 0);
    ASSERT_EQ(::kill(hub, SIGTERM), 0);
    ASSERT_TRUE(run_->wait_for(std::chrono::seconds(30))) << "the run did not end with its hub";
    std::vector<pid_t> left;
    EXPECT_TRUE(wait_until([&] { return (left = run_processes()).empty(); }, std::chrono::seconds(10)))
        << described(left);
}

INSTANTIATE_TEST_SUITE_P(SecretService, RunHubTest,
                         ::testing::Values(SecretServiceCase{"None", false, "a private one runs for this run"},
                                           SecretServiceCase{"Desktop", true, "the desktop's, on the session bus"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace shell_test
