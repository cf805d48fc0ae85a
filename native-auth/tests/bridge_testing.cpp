#include "bridge_testing.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>

#include "build_machine_path.h"
#include "native_auth/private_folder.h"
#include "platform/base64.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "platform/loopback.h"
#include "result_checks.h"

namespace bridge_test {

namespace {

constexpr std::array<std::string_view, 3> tools = {"REG", "WHOAMI", "POWERSHELL"};
// clear_tool_faults unsets each tool paired with each of these names, 15 variables in all. A fault
// set under a name not listed here would outlive its test.
constexpr std::array<std::string_view, 5> fault_names = {"RECORD", "OUTPUT", "EXIT", "SLEEP_MS", "GRANDCHILD"};

std::string variable(std::string_view tool, std::string_view name) {
    // For example, REG and EXIT give a name ending in REG_STAND_IN_EXIT.
    return "SAVOLI_" + std::string(tool) + "_STAND_IN_" + std::string(name);
}

native_auth::SessionMonitorHandle monitor_with(std::optional<native_auth::Account> account,
                                               std::chrono::seconds validity) {
    auto channel = platform::make_unbounded_channel<native_auth::MonitorStop>();
    auto cell = std::make_shared<native_auth::SnapshotCell>();
    cell->clock = std::make_shared<platform::SteadyClock>();
    cell->snapshot.account = std::move(account);
    // The deadline is taken from the cell's own clock, so the clock has to be in place first. With
    // a validity of zero the deadline is the moment of this call.
    cell->snapshot.valid_until = cell->clock->now() + validity;
    return std::make_shared<native_auth::SessionMonitor>(channel.sender, cell, platform::CancelFlag{});
}

// Exchanges one line with the stand-in's control port.
platform::Result<std::string> control_exchange(std::uint16_t port, const std::string& command) {
    const platform::SteadyClock clock;
    auto connection = platform::LoopbackConnection::connect(port, clock, std::chrono::seconds(5));
    if (!connection) return connection.failure();
    if (!connection->set_receive_timeout(std::chrono::seconds(20))) return platform::fail("cannot set a time-out");
    const std::string line = command + "\n";
    // A send may take only part of the line: if 10 of 30 bytes go out, the next round offers the
    // other 20. Zero bytes sent counts as failure, since the loop would otherwise never end. The
    // view points into `line`, which must stay unchanged meanwhile.
    std::string_view rest = line;
    while (!rest.empty()) {
        auto sent = connection->send({reinterpret_cast<const unsigned char*>(rest.data()), rest.size()});
        if (!sent || *sent == 0) return platform::fail("control send failed");
        rest.remove_prefix(*sent);
    }
    std::string answer;
    std::array<unsigned char, 65'536> piece{};
    // The answer can arrive in pieces, so reading goes on until the last byte is a newline, which
    // stays in the returned text. Testing for empty first matters because back() on an empty
    // string is undefined. A connection that closes before the newline is a failure, even if some
    // text came.
    while (answer.empty() || answer.back() != '\n') {
        auto got = connection->receive(piece);
        if (!got || *got == 0) return platform::fail("control answer cut off");
        answer.append(reinterpret_cast<const char*>(piece.data()), *got);
    }
    return answer;
}

// A missing member and one that is no unsigned number both read as 0, so callers cannot tell them
// from a real 0.
std::uint64_t number_of(const platform::json::Value& value, std::string_view key) {
    const auto* member = value.find(key);
    return member != nullptr ? member->as_u64().value_or(0) : 0;
}

std::string text_of(const platform::json::Value& value, std::string_view key) {
    const auto* member = value.find(key);
    return member != nullptr ? std::string(member->as_string().value_or("")) : std::string();
}

}  // namespace

const platform::MonotonicClock& tool_clock() {
    // At a quarter of real speed, a 3 s limit leaves 12 s of real time. The object is static
    // because callers receive a reference to it.
    static const ScaledClock slow_tools_paced(1, 4);
    return slow_tools_paced;
}

native_auth::SessionMonitorHandle signed_in_monitor(const std::string& account_id, std::chrono::seconds validity) {
    return monitor_with(native_auth::Account{account_id, "Test Employee"}, validity);
}

native_auth::SessionMonitorHandle signed_out_monitor() { return monitor_with(std::nullopt, std::chrono::hours(1)); }

std::optional<std::uint32_t> build_machine_user_id() {
    std::ifstream in(dev::build_machine_path("/proc/self/status"));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Uid:")) continue;
        // The fields after the four characters "Uid:" are the real id, then the effective one:
        // "Uid: 1000 0" gives 0. If the file cannot be opened, the loop ends at once and the
        // result is empty.
        std::istringstream fields(line.substr(4));
        std::uint32_t real = 0;
        std::uint32_t effective = 0;
        if (fields >> real >> effective) return effective;
    }
    return std::nullopt;
}

void set_tool_fault(std::string_view tool, std::string_view name, const std::string& value) {
    platform::set_env(variable(tool, name), value);
}

void clear_tool_faults() {
    for (const auto tool : tools) {
        for (const auto name : fault_names) platform::unset_env(variable(tool, name));
    }
}

void BridgeTest::SetUp() {
    ScratchTest::SetUp();
    std::filesystem::create_directories(local());
    platform::set_env("LOCALAPPDATA", platform::path_to_utf8(local()));
    platform::set_env("SystemRoot", WINDOWS_TOOLS_DIR);
    // Clearing comes before the loop below, because RECORD is itself one of the cleared names.
    clear_tool_faults();
    for (const auto tool : tools) {
        set_tool_fault(tool, "RECORD", platform::path_to_utf8(dir() / ("runs-" + std::string(tool))));
    }
}

void BridgeTest::TearDown() {
    clear_tool_faults();
    platform::unset_env("LOCALAPPDATA");
    platform::unset_env("SystemRoot");
    ScratchTest::TearDown();
}

void BridgeTest::make_private_folder() const {
    std::filesystem::create_directories(private_folder());
    // A fatal assertion only leaves the function it stands in, so this wrapper is what makes a
    // failure inside make_owner_only end this method too.
    ASSERT_NO_FATAL_FAILURE(make_owner_only(private_folder()));
}

void make_owner_only(const std::filesystem::path& path) {
    const std::string record = variable("POWERSHELL", "RECORD");
    const auto recording = platform::get_env(record);
    // Without this, the preparation would show up in tool_runs("POWERSHELL") beside the runs a
    // test wants to count.
    platform::unset_env(record);
    const auto prepared = native_auth::run_private_acl_script(path, native_auth::AclScriptMode::Prepare, tool_clock());
    // Restored before the assertion, which returns on failure and would otherwise leave recording
    // off.
    if (recording) platform::set_env(record, *recording);
    ASSERT_TRUE(succeeded(prepared)) << platform::path_to_utf8(path);
}

std::filesystem::path BridgeTest::installed_executable() const {
    const auto folder = dir() / "Programs" / "Ravik";
    std::filesystem::create_directories(folder);
    const auto exe = folder / "Ravik.exe";
    if (!std::filesystem::exists(exe)) write_text(exe, "installed copy");
    return exe;
}

std::vector<std::string> BridgeTest::tool_runs(std::string_view tool) const {
    std::vector<std::string> runs;
    // A tool that has not run yet may have no file; the stream then yields no lines and the list
    // is empty.
    std::ifstream in(dir() / ("runs-" + std::string(tool)));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
}

platform::Result<StandInEditor> StandInEditor::start(const StandInEditorOptions& options) {
    const auto folder = native_auth::private_folder_path();
    if (!folder) return platform::fail("LOCALAPPDATA is not set");
    // A program of the build machine: its own paths, and the stand-in tools as scripts.
    platform::ChildCommand command{
        .program = dev::build_machine_path("/usr/bin/python3"),
        .arguments = {STAND_IN_EDITOR, "--app", options.app, "--folder", platform::path_to_utf8(*folder),
                      "--account-id", options.account_id, "--executable", platform::path_to_utf8(options.executable),
                      "--app-version", options.app_version, "--tools", STAND_IN_TOOL_SCRIPTS, "--exit-on-stdin-eof"},
        .environment = {},
        .error_output = platform::ErrorOutput::NullDevice,
        .input = platform::InputSource::Pipe,
    };
    if (options.record_pid) command.arguments.insert(command.arguments.end(), {"--record-pid", std::to_string(*options.record_pid)});
    if (options.listener_uid) {
        command.arguments.insert(command.arguments.end(), {"--listener-uid", std::to_string(*options.listener_uid)});
    }
    auto started = platform::ChildProcess::start_piped(command);
    if (!started) return started.failure();
    StandInEditor editor(std::move(*started));
    // Held as a member so that the pipe stays open as long as the object. An early return below
    // destroys `editor`, and input_ goes before child_ because it is declared later.
    editor.input_ = editor.child_.take_input();
    auto output = editor.child_.take_output();
    if (!output) return platform::fail("no output pipe");

    std::string line;
    std::array<unsigned char, 4'096> piece{};
    // The stand-in starts Python and asks the stand-in tools for the device's
    // identity: on a loaded machine that has taken more than 30 s.
    const platform::SteadyClock clock;
    // Reads until the first newline, with the 90 s limit applying to each read. A failed read, one
    // without a count and one of zero bytes all end the start. Whatever arrives in the same piece
    // after the newline is parsed too, so the ready line has to come alone.
    while (line.find('\n') == std::string::npos) {
        auto got = output->read_within(piece, clock, std::chrono::seconds(90));
        if (!got || !got->has_value() || **got == 0) return platform::fail("the stand-in editor did not start");
        line.append(reinterpret_cast<const char*>(piece.data()), **got);
    }
    auto ready = platform::json::parse(line);
    if (!ready) return ready.failure();
    editor.port_ = static_cast<std::uint16_t>(number_of(*ready, "port"));
    editor.control_port_ = static_cast<std::uint16_t>(number_of(*ready, "control_port"));
    editor.pid_ = static_cast<std::uint32_t>(number_of(*ready, "pid"));
    editor.token_ = text_of(*ready, "token");
    editor.peer_instance_ = text_of(*ready, "peer_instance");
    editor.device_id_ = text_of(*ready, "device_id");
    return editor;
}

platform::Result<std::string> StandInEditor::control(const std::string& command) const {
    return control_exchange(control_port_, command);
}

void StandInEditor::fault(const std::string& fault_object) const {
    // The argument is pasted in as raw JSON, so it must be a complete value: {"a":1} becomes
    // {"cmd":"fault","fault":{"a":1}}. Only the exchange is checked, not what the answer says.
    auto answer = control(R"({"cmd":"fault","fault":)" + fault_object + "}");
    ASSERT_TRUE(succeeded(answer));
}

void StandInEditor::clear() const {
    auto answer = control(R"({"cmd":"clear"})");
    ASSERT_TRUE(succeeded(answer));
}

void StandInEditor::restart(std::string_view what) {
    auto answer = control(R"({"cmd":"restart","what":")" + std::string(what) + "\"}");
    ASSERT_TRUE(succeeded(answer));
    auto parsed = platform::json::parse(*answer);
    ASSERT_TRUE(succeeded(parsed));
    // Only these two values are refreshed; ports, pid and device id stay as read at start. token()
    // returns a reference, so a test that compares old with new must copy the old one first.
    token_ = text_of(*parsed, "token");
    peer_instance_ = text_of(*parsed, "peer_instance");
}

std::vector<std::string> StandInEditor::request_lines() const {
    std::vector<std::string> lines;
    auto answer = control(R"({"cmd":"requests"})");
    // An empty list can mean a failed exchange as well as no requests.
    if (!answer) return lines;
    auto parsed = platform::json::parse(*answer, {.max_bytes = 16'777'216, .max_depth = 8});
    if (!parsed || parsed->find("lines") == nullptr) return lines;
    for (const auto& element : parsed->find("lines")->elements()) {
        // The lines travel as base64, which lets bytes that are not valid JSON text through
        // unchanged. An element that does not decode is skipped, so the list can be shorter than
        // the answer's.
        auto bytes = platform::base64_decode(element.as_string().value_or(""), platform::Base64Variant::Standard);
        if (bytes) lines.emplace_back(bytes->begin(), bytes->end());
    }
    return lines;
}

std::uint64_t StandInEditor::bytes_received() const {
    auto answer = control(R"({"cmd":"requests"})");
    // As with request_lines, a failed exchange looks like nothing received.
    if (!answer) return 0;
    auto parsed = platform::json::parse(*answer, {.max_bytes = 16'777'216, .max_depth = 8});
    return parsed ? number_of(*parsed, "bytes") : 0;
}

}  // namespace bridge_test
