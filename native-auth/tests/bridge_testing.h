// Test support for the editor bridge: a folder per test as LOCALAPPDATA,
// SystemRoot on the stand-in Windows tools, a signed-in session monitor, a
// clock that runs fast, and the stand-in editor as a child process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_auth/session_monitor.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/result.h"
#include "scratch.h"
#include "test_system.h"

namespace bridge_test {

// A clock that runs at `numerator` / `denominator` of real speed.
class ScaledClock final : public platform::MonotonicClock {
public:
    ScaledClock(int numerator, int denominator) : numerator_(numerator), denominator_(denominator) {}
    platform::MonotonicInstant now() const override {
        return start_ + (std::chrono::steady_clock::now() - start_) * numerator_ / denominator_;
    }
    platform::MonotonicDuration wait_slice(platform::MonotonicInstant deadline) const override {
        return std::max(deadline - now(), platform::MonotonicDuration::zero()) * denominator_ / numerator_;
    }

private:
    int numerator_;
    int denominator_;
    platform::MonotonicInstant start_ = std::chrono::steady_clock::now();
};

// Every real millisecond counts as `factor` of them, so that a limit of
// seconds passes in tens of milliseconds of a test.
inline ScaledClock fast_clock(int factor) { return ScaledClock(factor, 1); }

// The clock the tests hand the hub wherever it runs the stand-in tools, on
// which a real second counts as a quarter of one. A stand-in is a script
// (under Wine behind two Windows programs: its bridge, and the console Wine
// makes for a child without a window), which on a loaded machine takes longer
// to start and answer than the children's 3 s limit. Tests of that limit
// itself hand the hub a clock of their own.
const platform::MonotonicClock& tool_clock();

// A monitor whose snapshot holds `account_id` until `validity` has passed.
native_auth::SessionMonitorHandle signed_in_monitor(const std::string& account_id,
                                                    std::chrono::seconds validity = std::chrono::hours(1));
// A monitor whose snapshot holds no account.
native_auth::SessionMonitorHandle signed_out_monitor();

// Whether the hub can tell who holds an editor's listener: Wine's listener
// table names no owning process, so under Wine no exchange gets through.
inline constexpr bool listener_owners_known = !platform_test::windows_build;
inline constexpr const char* no_listener_owner_reason =
    "Wine's listener table names no owning process, so no editor's listener is proven its own";

// An editor's executable as a record names it: an absolute path of this
// system, below a drive on Windows.
inline constexpr const char* absolute_editor_path =
    platform_test::windows_build ? R"(C:\Program Files\Ravik\Ravik.exe)" : "/opt/Ravik.exe";

// The effective user id this process has on the build machine (under Wine,
// the Wine process's own), from its /proc/self/status; none when unread.
std::optional<std::uint32_t> build_machine_user_id();

// Whether a process that a stand-in tool leaves running holds the hub's pipe:
// under Wine the tool's bridge program hands its output over from files, so
// nothing of the script's holds the pipe and no test can show it ended.
inline constexpr bool tools_hold_the_pipe = !platform_test::windows_build;
inline constexpr const char* tools_hold_no_pipe_reason =
    "under Wine the stand-in tools answer through their bridge's files, so no process of theirs holds the pipe";

// Fault variables of the stand-in tools (see dev/windows-tools/stand_in_tool.py).
void set_tool_fault(std::string_view tool, std::string_view name, const std::string& value);
void clear_tool_faults();

// `path` made owner-only as each system keeps it, by the hub's own prepare
// run through the stand-in PowerShell, which goes unrecorded. Use with
// ASSERT_NO_FATAL_FAILURE.
void make_owner_only(const std::filesystem::path& path);

class BridgeTest : public platform_test::ScratchTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path local() const { return dir() / "local"; }
    std::filesystem::path private_folder() const { return local() / "Savoli" / "NativeAuth" / "ActionBridge"; }
    // The private folder made owner-only, as a lookup leaves it.
    void make_private_folder() const;
    // An installed copy of the editor, below the test's folder.
    std::filesystem::path installed_executable() const;
    // The lines the stand-in tools recorded for `tool` so far.
    std::vector<std::string> tool_runs(std::string_view tool) const;
};

struct StandInEditorOptions {
    std::string app = "ravik";
    std::string account_id;
    std::filesystem::path executable;
    std::string app_version = "1.4.0";
    std::optional<std::uint32_t> record_pid;
    std::optional<std::uint32_t> listener_uid;
};

// dev/editor/stand_in_editor.py on a free port, its record in the private folder.
class StandInEditor {
public:
    [[nodiscard]] static platform::Result<StandInEditor> start(const StandInEditorOptions& options);

    std::uint16_t port() const { return port_; }
    std::uint32_t pid() const { return pid_; }
    const std::string& token() const { return token_; }
    const std::string& peer_instance() const { return peer_instance_; }
    const std::string& device_id() const { return device_id_; }

    // One control line each way; the answer's text.
    platform::Result<std::string> control(const std::string& command) const;
    void fault(const std::string& fault_object) const;
    void clear() const;
    void restart(std::string_view what);
    // Every request line received so far, bytes as they arrived, and the byte count.
    std::vector<std::string> request_lines() const;
    std::uint64_t bytes_received() const;

private:
    StandInEditor(platform::ChildProcess child) : child_(std::move(child)) {}
    platform::ChildProcess child_;
    // Its standard input: the editor ends when this closes, which under Wine
    // is the only way to end it.
    std::optional<platform::ChildInput> input_;
    std::uint16_t port_ = 0;
    std::uint16_t control_port_ = 0;
    std::uint32_t pid_ = 0;
    std::string token_;
    std::string peer_instance_;
    std::string device_id_;
};

}  // namespace bridge_test
