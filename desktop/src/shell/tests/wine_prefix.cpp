/*
 * Runs Windows programs in one Wine prefix and asks the prefix and its X server about the outcome.
 * options() builds the command line and environment of a start, run() adds a time limit, and
 * make(), set_user_variable() and variable() are short programs passed to run(). The host tools
 * wineserver and xdotool are started directly, with the same environment().
 */
#include "wine_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace shell_test {

namespace fs = std::filesystem;

// root_ is declared before prefix_, so it is already set when prefix_ is built from it; the
// parameter has been moved from by then. Nothing is created on disk here.
WinePrefix::WinePrefix(fs::path root, std::string display)
    : root_(std::move(root)), prefix_(root_ / "wine"), display_(std::move(display)) {}

// The root folder must still exist here, as wineserver works in it: drop the prefix before
// removing the folder.
WinePrefix::~WinePrefix() {
    // Wine's own processes of this prefix end with its server.
    if (fs::exists(prefix_)) run_process("/usr/bin/wineserver", {{"-k"}, environment(), root_, root_});
}

fs::path WinePrefix::launcher() { return WITH_WINE; }

std::map<std::string, std::string> WinePrefix::environment() const {
    return {{"DISPLAY", display_}, {"HOME", root_.string()}, {"PATH", "/usr/bin:/bin"},
            {"WINEPREFIX", prefix_.string()}, {"WINEDEBUG", "-all"}};
}

ProcessOptions WinePrefix::options(std::vector<std::string> arguments,
                                   const std::map<std::string, std::string>& added) const {
    arguments.insert(arguments.begin(), prefix_.string());
    std::map<std::string, std::string> environment = this->environment();
    // An added variable replaces the prefix's own of the same name.
    for (const auto& [name, value] : added) environment[name] = value;
    return {std::move(arguments), std::move(environment), root_, root_};
}

std::optional<ProcessResult> WinePrefix::run(std::vector<std::string> arguments, std::chrono::seconds limit,
                                             const std::map<std::string, std::string>& added) const {
    Process program(launcher(), options(std::move(arguments), added));
    auto ended = program.wait_for(limit);
    // The result stays empty after the kill, which tells a timeout from a program that failed with
    // a status.
    if (!ended) program.kill_and_wait();
    return ended;
}

void WinePrefix::make() const {
    const auto made = run({"cmd", "/c", "exit"}, std::chrono::minutes(4));
    ASSERT_TRUE(made.has_value()) << "the Wine prefix was not made";
    ASSERT_EQ(made->status, 0) << made->err;
}

void WinePrefix::set_user_variable(const std::string& name, const std::string& value) const {
    // Wine's own reg.exe, by its path: PATH may lead to stand-ins.
    const auto set = run({R"(C:\windows\system32\reg.exe)", "add", R"(HKCU\Environment)", "/v", name, "/d", value, "/f"});
    ASSERT_TRUE(set.has_value()) << "reg.exe did not end";
    ASSERT_EQ(set->status, 0) << set->out << set->err;
}

std::string WinePrefix::variable(const std::string& name) const {
    const auto echoed = run({"cmd", "/c", "echo", "%" + name + "%"});
    // A failed or timed-out cmd also reads as unset.
    if (!echoed || echoed->status != 0) return {};
    std::string value = echoed->out;
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    // cmd echoes the reference itself for a variable it does not know.
    return value == "%" + name + "%" ? std::string() : value;
}

int WinePrefix::visible_windows(const std::string& title) const {
    // The title becomes part of a regular expression, anchored so that longer titles do not match.
    // Each match prints one line, so no match counts as 0.
    const ProcessResult found =
        run_process("/usr/bin/xdotool", {{"search", "--onlyvisible", "--name", "^" + title + "$"}, environment(), root_, root_});
    return static_cast<int>(std::count(found.out.begin(), found.out.end(), '\n'));
}

fs::path WinePrefix::host_path(const std::string& windows_path) const {
    fs::path host = prefix_ / "dosdevices" /
                    std::string{static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path.at(0)))), ':'};
    std::string rest = windows_path.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // relative_path() drops the leading slash, since joining an absolute path would discard the
    // drive folder: "C:\x\y" gives dosdevices/c:/x/y.
    return host / fs::path(rest).relative_path();
}

std::string WinePrefix::windows_path(const fs::path& host) {
    std::string text = "Z:" + host.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace shell_test
