// What a lookup of the stand-in editor plus one context exchange costs,
// against running the same stand-in children alone (the eight owner-only
// script runs they make: prepare and check of the folder, the folder and the
// record inside the lookup's read, and both again before and after the
// exchange), in alternating rounds of the same run; medians and their spread
// count. The device identity is computed once before the rounds, as the hub
// keeps it.
//   bench_editor_bridge [rounds]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_testing.h"
#include "native_auth/device_identity.h"
#include "native_auth/editor_peer.h"
#include "native_auth/peer_exchange.h"
#include "native_auth/private_folder.h"
#include "round_stats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int default_rounds = 10;
// One preparing run plus seven checks. The count has to follow the script runs that the lookup and
// the exchange really make, or the ratio compares unequal work.
constexpr int script_runs_per_round = 8;
const std::string account_id = "emp-bench";

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ends the process from any depth, so the timing functions return a figure only for work that
// completed.
[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// One owner-only script child, started and waited for, its output drained.
void bare_script_run(const fs::path& path, bool prepare) {
    // The path and the mode travel in the environment, so the command text is the same for every
    // run and the path needs no quoting in it.
    platform::ChildCommand command{
        .program = fs::path(WINDOWS_TOOLS_DIR) / "System32/WindowsPowerShell/v1.0/powershell.exe",
        .arguments = {"-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
                      std::string(native_auth::private_acl_script_text())},
        .environment = {{"SAVOLI_ACTION_PRIVATE_PATH", path.string()},
                        {"SAVOLI_ACTION_PRIVATE_PREPARE", prepare ? "1" : "0"}},
        .error_output = platform::ErrorOutput::NullDevice,
    };
    auto child = platform::ChildProcess::start_piped(command);
    if (!child) give_up("cannot start the stand-in PowerShell");
    auto output = child->take_output();
    std::vector<unsigned char> buffer(4'097);
    // Reads until end of output, a read error or no output at all. Draining comes before the wait
    // because a child blocked on a full pipe would never exit.
    for (bool more = output.has_value(); more;) {
        auto got = output->read(buffer);
        more = got && *got > 0;
    }
    const platform::SteadyClock clock;
    auto code = child->wait_within(clock, std::chrono::seconds(10));
    // The checks run from the outside in: the wait itself failed, it gave no exit code, or the
    // code is not zero. Each one guards the dereference after it.
    if (!code || !code->has_value() || **code != 0) give_up("the stand-in PowerShell failed");
}

double children_alone(const fs::path& folder, const fs::path& record) {
    const auto start = Clock::now();
    bare_script_run(folder, true);
    // Odd turns take the folder and even ones the record: i = 1, 3, 5, 7 and i = 2, 4, 6. With the
    // preparing run that makes five runs on the folder and three on the record.
    for (int i = 1; i < script_runs_per_round; ++i) bare_script_run(i % 2 == 1 ? folder : record, false);
    return milliseconds(Clock::now() - start);
}

double lookup_and_context(const fs::path& executable) {
    const auto start = Clock::now();
    auto peer = native_auth::connect_editor_peer("ravik", executable, bridge_test::signed_in_monitor(account_id));
    if (!peer) give_up("the lookup failed");
    auto reply = native_auth::peer_exchange(*peer, native_auth::PeerMethod::Context, std::nullopt, std::nullopt, nullptr);
    if (!reply) give_up("the context exchange failed");
    // The elapsed time is computed before the locals are destroyed, so tearing down the peer is
    // not counted.
    return milliseconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and, like a negative count, becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    std::string pattern = (fs::temp_directory_path() / "editor-bridge-bench-XXXXXX").string();
    // mkdtemp writes the final name into the pattern itself, which is why the string is mutable
    // and is read again below.
    if (mkdtemp(pattern.data()) == nullptr) give_up("cannot make a folder");
    const fs::path root = fs::canonical(pattern);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    // The same directory from which bare_script_run takes its powershell.exe.
    setenv("SystemRoot", WINDOWS_TOOLS_DIR, 1);
    const fs::path folder = *native_auth::private_folder_path();
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    const fs::path executable = root / "Ravik.exe";
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the editor starts.
    std::ofstream(executable) << "installed copy";

    {
        // The inner scope destroys the editor before its folder is removed below.
        auto editor = bridge_test::StandInEditor::start({.app = "ravik", .account_id = account_id,
                                                         .executable = executable, .app_version = "1.4.0",
                                                         .record_pid = std::nullopt, .listener_uid = std::nullopt});
        if (!editor) give_up("cannot start the stand-in editor");
        if (!native_auth::compute_device_identity()) give_up("no device identity");
        // The order of the two functions fixes the indexes: times[0] is the children alone,
        // times[1] the bridge.
        const auto times = bench::alternate_rounds(rounds, {
            [&] { return children_alone(folder, folder / "ravik.json"); },
            [&] { return lookup_and_context(executable); },
        });
        std::printf("medians of %d rounds, spread in brackets\n", rounds);
        std::printf("the %d stand-in script children alone: %s ms\n", script_runs_per_round,
                    bench::shown(bench::spread_of(times[0]), 1).c_str());
        std::printf("lookup plus context exchange:          %s ms\n", bench::shown(bench::spread_of(times[1]), 1).c_str());
        // Bridge over children: 240 ms against 200 ms gives 1.2, a fifth more than the scripts
        // alone.
        std::printf("ratio bridge / children alone: %s\n", bench::shown(bench::ratio_per_round(times[1], times[0])).c_str());
    }
    fs::remove_all(root);
    return 0;
}
