// scripts/run-hub as a new user meets it, against this build: on a machine
// whose opener finds no browser, with the desktop's Secret Service or with
// none at all, as an ordinary user (one made for the test when it runs as
// root), and the Windows program under Wine. The sign-in is approved with the
// command the run prints, a second start while the hub is open hands its
// project in and ends (a start of the other system's form says which command
// does), and once the hub ends nothing the run started is left. What the run
// needs, a display and free addresses, is checked before anything else. The
// run's processes are found by a variable only their environment carries.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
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

struct RunCase {
    const char* name;
    bool desktop;       // the run is given this test's session bus, which has a keyring
    const char* names;  // how the run names the Secret Service it used
    bool windows;       // the Windows program's run, under Wine
    bool ordinary;      // as an ordinary user: one of the system's own when this test runs as root
};

void PrintTo(const RunCase& tested, std::ostream* out) { *out << tested.name; }

constexpr RunCase linux_private{"None", false, "a private one runs for this run", false, false};

class RunHubFixture : public ::testing::Test {
protected:
    void start(const RunCase& tested) {
        case_ = tested;
        if (case_.windows && !fs::exists(fs::path(WINDOWS_BUILD_DIR) / "desktop" / "savoli-desktop.exe")) {
            GTEST_SKIP() << "no Windows build in " << WINDOWS_BUILD_DIR;
        }
        std::string pattern = (fs::temp_directory_path() / "run-hub-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        for (const char* folder : {"bin", "data", "home", "run", "work"}) fs::create_directories(root_ / folder);
        // The opener of a machine without a browser: xdg-open's answer when it finds none.
        std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\nexit 3\n";
        fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
        build_ = case_.windows ? fs::path(WINDOWS_BUILD_DIR) : fs::path(BUILD_DIR);
        if (case_.ordinary && ::geteuid() == 0) {
            ASSERT_NO_FATAL_FAILURE(become_ordinary_user());
        }
        x_.emplace(width, height);
        ASSERT_FALSE(x_->display().empty());
    }
    void TearDown() override {
        run_.reset();
        for (const pid_t pid : run_processes()) ::kill(pid, SIGKILL);
        x_.reset();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    // The system's unprivileged user owns this test's folders and a build
    // folder of its own: the build's parts as links, its CA folder (whose
    // keys only root may read) as a copy.
    void become_ordinary_user() {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        user_ = {nobody->pw_uid, nobody->pw_gid, nobody->pw_name};
        const fs::path own_build = root_ / "build";
        fs::create_directories(own_build);
        for (const auto& entry : fs::directory_iterator(build_)) {
            const fs::path name = entry.path().filename();
            if (name == "dev-pki") {
                fs::copy(entry.path(), own_build / name, fs::copy_options::recursive);
            } else {
                fs::create_directory_symlink(entry.path(), own_build / name);
            }
        }
        build_ = own_build;
        ASSERT_EQ(::lchown(root_.c_str(), user_->uid, user_->gid), 0);
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            ASSERT_EQ(::lchown(entry.path().c_str(), user_->uid, user_->gid), 0) << entry.path();
    }

    // A program as the case's user starts it.
    std::pair<fs::path, std::vector<std::string>> as_user(const fs::path& program, std::vector<std::string> arguments) const {
        if (!user_) return {program, std::move(arguments)};
        std::vector<std::string> wrapped{"--reuid=" + std::to_string(user_->uid), "--regid=" + std::to_string(user_->gid),
                                         "--clear-groups", "--", program.string()};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return {"/usr/bin/setpriv", std::move(wrapped)};
    }
    void start_run(std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
        auto [program, wrapped] = as_user(RUN_HUB, run_arguments(std::move(arguments)));
        run_.emplace(program, ProcessOptions{std::move(wrapped), std::move(environment), root_ / "work", root_});
    }
    // A start to its end, which under Wine may take longer than a tool's.
    ProcessResult run_to_end(const fs::path& program, std::vector<std::string> arguments) const {
        auto [wrapped_program, wrapped] = as_user(program, std::move(arguments));
        Process process(wrapped_program, ProcessOptions{std::move(wrapped), environment(), root_ / "work", root_});
        std::optional<ProcessResult> finished = process.wait_for(std::chrono::seconds(90));
        return finished ? *finished : process.kill_and_wait();
    }
    std::vector<std::string> run_arguments(std::vector<std::string> arguments) const {
        if (case_.windows) arguments.insert(arguments.begin(), "--windows");
        return arguments;
    }

    // A new user's shell: no session bus unless the case gives the desktop's.
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> environment{
            {"DISPLAY", x_->display()},
            {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"SAVOLI_RUN_HUB_BUILD", build_.string()},
            {mark_variable, root_.string()},
        };
        if (user_) environment["USER"] = environment["LOGNAME"] = user_->name;
        if (case_.desktop) {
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
    static std::string command_line(pid_t pid) {
        std::string command = read_proc_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        return command;
    }
    std::string described(const std::vector<pid_t>& pids) const {
        std::string text;
        for (const pid_t pid : pids) text += std::to_string(pid) + ": " + command_line(pid) + "\n";
        return text;
    }
    // The hub's process: the Linux program itself, or the Wine process that runs the Windows one.
    pid_t hub_pid() const {
        std::error_code error;
        const fs::path hub = fs::canonical(SAVOLI_DESKTOP, error);
        for (const pid_t pid : run_processes()) {
            if (case_.windows ? command_line(pid).find("savoli-desktop.exe") != std::string::npos &&
                                    command_line(pid).find("with-wine") == std::string::npos
                              : fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error) == hub)
                return pid;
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
    // The window's top-left corner holds the header's panel: at the screen's
    // corner, or under Wine below and right of the frame Wine draws.
    static bool signed_in_shell(const Screenshot& s) {
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                if (s.at(x, y) != panel_background) continue;
                const int w = width - 2 * x;
                const int h = height - y;
                return s.count(x, y, x + w, y + 1, panel_background) > w * 9 / 10 &&
                       s.count(x, y + 120, x + 1, y + h - 40, panel_background) > (h - 160) * 9 / 10 && !signin_page(s);
            }
        }
        return false;
    }

    // A project-open request in the run's inbox: the Linux hub's, or one in the Wine prefix's drive.
    bool request_in_inbox() const {
        std::error_code error;
        const fs::path data = root_ / "data" / "savoli-dev";
        for (auto entry = fs::recursive_directory_iterator(data, fs::directory_options::skip_permission_denied, error);
             entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            if (entry->is_symlink(error)) {
                entry.disable_recursion_pending();
                continue;
            }
            if (entry->path().extension() == ".json" && entry->path().parent_path().filename() == "project-open")
                return true;
        }
        return false;
    }

    // The project as the hub of the case's system names it: Wine shows the
    // machine's root as drive Z:.
    std::string project_argument(const fs::path& project) const {
        if (!case_.windows) return project.string();
        std::string windows = "Z:" + project.string();
        std::replace(windows.begin(), windows.end(), '/', '\\');
        return windows;
    }

    struct User {
        uid_t uid;
        gid_t gid;
        std::string name;
    };

    RunCase case_ = linux_private;
    fs::path root_;
    fs::path build_;
    std::optional<User> user_;
    std::optional<XServer> x_;
    std::optional<Process> run_;
};

class RunHubTest : public RunHubFixture, public ::testing::WithParamInterface<RunCase> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(GetParam())); }
};

TEST_P(RunHubTest, SignsInWithThePrintedApprovalHandsASecondStartInAndEndsWhatItStarted) {
    ASSERT_NO_FATAL_FAILURE(start_run({}, environment()));
    // Under Wine the first start makes the prefix first.
    std::optional<Screenshot> shot;
    for (int round = 0; round < (GetParam().windows ? 3 : 1) && !shot; ++round)
        shot = wait_for_screen(x_->display(), root_, signin_page);
    ASSERT_TRUE(shot) << "no sign-in page\n" << output();
    EXPECT_NE(output().find(GetParam().names), std::string::npos) << output();

    // No browser opens the approval page: the run prints it and how to
    // approve, a command that works as printed in the user's shell.
    click(find_colour(*shot, signin_green, 0, 0, width, height));
    std::optional<std::string> approval;
    ASSERT_TRUE(wait_until([&] { return (approval = line_after(output(), approval_prefix)).has_value(); },
                           std::chrono::seconds(90)))
        << output();
    EXPECT_NE(output().find("run-hub: no browser could open https://127.0.0.3:" + std::string(LOCAL_PORT) +
                            "/native-auth/approve?code="),
              std::string::npos)
        << output();
    const std::size_t space = approval->rfind(' ');
    ASSERT_NE(space, std::string::npos) << *approval;
    const ProcessResult approved = run_to_end(approval->substr(0, space), {approval->substr(space + 1)});
    ASSERT_EQ(approved.status, 0) << approved.out << approved.err;

    // The session is kept: in the desktop's keyring, or in the run's own.
    ASSERT_TRUE(wait_for_screen(x_->display(), root_, signed_in_shell)) << "not signed in\n" << output();
    EXPECT_EQ(native_auth_test::credentials_stored(), GetParam().desktop);

    const fs::path project = root_ / "work" / "x.rkproj";
    std::ofstream(project) << "project";
    if (user_) {
        ASSERT_EQ(::lchown(project.c_str(), user_->uid, user_->gid), 0);
    }

    // A start of the other system's form starts nothing and names the command that hands it in.
    std::vector<std::string> other{"--open-project", "--", project.string()};
    if (!GetParam().windows) other.insert(other.begin(), "--windows");
    const ProcessResult refused = run_to_end(RUN_HUB, other);
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(GetParam().windows ? "hand it this start with " RUN_HUB " --windows --open-project"
                                                  : "hand it this start with " RUN_HUB " --open-project"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(request_in_inbox());

    // A second start while the hub is open hands its project to that hub and ends.
    const ProcessResult second = run_to_end(RUN_HUB, run_arguments({"--open-project", "--", project_argument(project)}));
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_TRUE(wait_until([&] { return request_in_inbox(); }, std::chrono::seconds(10)));
    EXPECT_GT(hub_pid(), 0) << "the first hub ended";

    // The hub ends, and with it everything the run started.
    const pid_t hub = hub_pid();
    ASSERT_GT(hub, 0);
    ASSERT_EQ(::kill(hub, SIGTERM), 0);
    ASSERT_TRUE(run_->wait_for(std::chrono::seconds(60))) << "the run did not end with its hub";
    std::vector<pid_t> left;
    EXPECT_TRUE(wait_until([&] { return (left = run_processes()).empty(); }, std::chrono::seconds(20)))
        << described(left);
}

// One program runs the Linux cases, another, given a Windows build, the Windows one.
const RunCase run_cases[] = {
#if defined(WINDOWS_BUILD_DIR_GIVEN)
    {"WindowsOrdinaryUser", false, "Credential Manager of the Wine prefix", true, true},
#else
    linux_private,
    {"Desktop", true, "the desktop's, on the session bus", false, false},
    {"OrdinaryUser", false, "a private one runs for this run", false, true},
#endif
};
INSTANTIATE_TEST_SUITE_P(SecretService, RunHubTest, ::testing::ValuesIn(run_cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

#if !defined(WINDOWS_BUILD_DIR_GIVEN)
class RunHubCheckTest : public RunHubFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(linux_private)); }
};

// What the run needs is checked first, each with one line saying what is missing.
TEST_F(RunHubCheckTest, SaysInOneLineWhatIsMissingBeforeItStartsAnything) {
    // A program of its own listening on the approval page's address.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(LOCAL_PORT)));
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.3", &address.sin_addr), 1);
    const int one = 1;
    ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    auto without_display = environment();
    without_display.erase("DISPLAY");
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string line;
    };
    const Case cases[] = {
        {"no display", without_display,
         "run-hub: no display (DISPLAY is not set): the hub needs one; on a machine without one run: xvfb-run -a " RUN_HUB "\n"},
        {"an address taken", environment(),
         "run-hub: 127.0.0.3 port " LOCAL_PORT
         " is taken: another program listens there (another run's stand-in services?); end it and start again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_run({}, c.environment));
        ASSERT_TRUE(run_->wait_for(std::chrono::seconds(20)));
        EXPECT_EQ(read_text(run_->err_path()), c.line);
        EXPECT_EQ(read_text(run_->out_path()), "");
        EXPECT_TRUE(run_processes().empty()) << described(run_processes());
    }
    ::close(listener);
}
#endif

}  // namespace
}  // namespace shell_test
