#include "packages/helper_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installed_fixture.h"
#include "manual_clock.h"
#include "process_table.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_environment.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using packages::HelperOutput;
using packages::HelperRunSeams;
using RunResult = platform::Result<HelperOutput>;

const fs::path windows_tools = packages_test::stand_in_system_root();
const fs::path powershell = windows_tools / "System32/WindowsPowerShell/v1.0/powershell.exe";

constexpr std::int32_t only_zero[] = {0};
constexpr std::int32_t installer_codes[] = {0, 3010};

platform::ChildCommand shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, {}}; }

// The runner's own cases are POSIX shell scripts, and they watch the process
// table in /proc: the Windows build runs the PowerShell cases alone.
constexpr bool shell_runs = !platform_test::windows_build;
constexpr const char* no_shell_reason = "the runner's cases are POSIX shell scripts";

// A word no other process carries, to find a test's children in the process table.
std::string unique_mark() {
    static std::atomic<int> counter{0};
    return "helper-runner-mark-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(counter++);
}

std::string message_of(const RunResult& result) { return result ? std::string("(success)") : result.error().message; }

TEST(HelperRunnerTest, OutputCapOnEitherStream) {
    if (!shell_runs) GTEST_SKIP() << no_shell_reason;
    struct Case {
        const char* script;
        std::size_t output_bytes;  // of a success
        const char* error;         // nullptr: success
    };
    const Case cases[] = {
        {"head -c 1048576 /dev/zero", 1'048'576, nullptr},
        {"head -c 1048577 /dev/zero", 0, "OS helper output exceeded its limit"},
        {"head -c 1048576 /dev/zero >&2; printf ok", 2, nullptr},
        {"head -c 1048577 /dev/zero >&2; printf ok", 0, "OS helper output exceeded its limit"},
        {"head -c 5000000 /dev/zero", 0, "OS helper output exceeded its limit"},
        {"head -c 1048577 /dev/zero; exit 9", 0, "OS helper output exceeded its limit"},
        {"printf 'error text only' >&2", 0, nullptr},
        {"true", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto ran = packages::run_helper_process(shell(c.script), 15, only_zero);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(ran)) << c.script << ": " << message_of(ran);
            if (!ran) continue;
            EXPECT_EQ(ran->standard_output.size(), c.output_bytes) << c.script;
            EXPECT_EQ(ran->exit_code, 0);
        } else {
            EXPECT_EQ(message_of(ran), c.error) << c.script;
        }
    }
    auto text = packages::run_helper_process(shell("printf 'a\\0b\\r\\n'"), 15, only_zero);
    ASSERT_TRUE(succeeded(text)) << message_of(text);
    EXPECT_EQ(text->standard_output, std::string("a\0b\r\n", 5)) << "bytes come back unchanged";
}

TEST(HelperRunnerTest, ExitCodesAgainstTheAcceptedOnes) {
    if (!shell_runs) GTEST_SKIP() << no_shell_reason;
    // Windows children end with codes a POSIX child cannot: the seam stands
    // for them, the child really ends with the code on the left.
    HelperRunSeams seams;
    seams.exit_code = [](std::int32_t code) {
        switch (code) {
            case 71: return 3010;
            case 72: return 1603;
            case 73: return -1073741819;
            default: return code;
        }
    };
    struct Case {
        const char* script;
        std::span<const std::int32_t> accepted;
        std::optional<std::int32_t> exit_code;  // of a success
        const char* error;
    };
    const Case cases[] = {
        {"printf out; exit 0", only_zero, 0, nullptr},
        {"printf out; exit 9", only_zero, std::nullopt, "OS helper refused the operation (exit Some(9))"},
        {"printf out; exit 71", installer_codes, 3010, nullptr},
        {"exit 72", installer_codes, std::nullopt, "OS helper refused the operation (exit Some(1603))"},
        {"exit 71", only_zero, std::nullopt, "OS helper refused the operation (exit Some(3010))"},
        {"exit 73", only_zero, std::nullopt, "OS helper refused the operation (exit Some(-1073741819))"},
        {"kill -9 $$", only_zero, std::nullopt, "OS helper refused the operation (exit Some(137))"},
    };
    for (const Case& c : cases) {
        auto ran = packages::run_helper_process(shell(c.script), 15, c.accepted, seams);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(ran)) << c.script << ": " << message_of(ran);
            if (!ran) continue;
            EXPECT_EQ(ran->exit_code, *c.exit_code) << c.script;
        } else {
            EXPECT_EQ(message_of(ran), c.error) << c.script;
        }
    }
}

TEST(HelperRunnerTest, StartFailureIsTheSystemsText) {
    auto ran = packages::run_helper_process({"/nonexistent/helper", {}, {}}, 15, only_zero);
    EXPECT_NE(message_of(ran).find(platform_test::missing_file_text("posix_spawn", "CreateProcessW", 3)), std::string::npos)
        << message_of(ran);
}

// Runs the call on a thread of its own so that the test can move its clock.
class ClockedRun {
public:
    ClockedRun(platform::ChildCommand command, std::uint64_t budget) {
        seams_.clock = &clock_;
        thread_ = std::thread([this, command = std::move(command), budget]() mutable {
            result_.emplace(packages::run_helper_process(std::move(command), budget, only_zero, seams_));
        });
    }
    // A test that stopped early still lets the call run out of time.
    ~ClockedRun() {
        if (!thread_.joinable()) return;
        clock_.advance(std::chrono::hours(24));
        thread_.join();
    }

    dev::ManualClock& clock() { return clock_; }
    RunResult& finish() {
        thread_.join();
        return *result_;
    }

private:
    dev::ManualClock clock_;
    HelperRunSeams seams_;
    std::optional<RunResult> result_;
    std::thread thread_;
};

// Waits (bounded) until the group has `count` members that have not ended.
bool group_reaches(std::int64_t group, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (platform_test::live_group_members(group).size() != count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits (bounded) until the group's leader, the child itself, has ended.
bool leader_ends(std::int64_t group) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto members = platform_test::live_group_members(group);
        if (std::find(members.begin(), members.end(), group) == members.end()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// Waits (bounded) for a process that carries the mark: the runner waits
// from the child's start, which may come before the table shows the child.
std::int64_t group_of_marked(const std::string& mark) {
    // A shell's child between fork and exec carries the shell's words too;
    // all of them are in one group.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto marked = platform_test::live_processes_with_word(mark);
        if (!marked.empty()) return marked.front().group;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "no process carries " << mark;
            return 0;
        }
        std::this_thread::sleep_for(1ms);
    }
}

TEST(HelperRunnerTest, ChildThatOutlivesItsBudgetIsEndedWithItsGroup) {
    if (!shell_runs) GTEST_SKIP() << no_shell_reason;
    const std::string mark = unique_mark();
    ClockedRun run(shell("sleep 300 & sleep 300; : " + mark), 15);
    ASSERT_TRUE(run.clock().await_wait(15s)) << "the runner waits for the child's end, within the budget";
    const std::int64_t group = group_of_marked(mark);
    ASSERT_TRUE(group_reaches(group, 3)) << "the shell and both of its sleeps";

    run.clock().advance(15s - 1ms);
    ASSERT_TRUE(run.clock().await_wait(1ms)) << "still waiting just before the budget";
    run.clock().advance(1ms);
    EXPECT_EQ(message_of(run.finish()), "OS helper timed out; refresh before retrying the operation");
    EXPECT_TRUE(platform_test::group_gone_within(group));
}

TEST(HelperRunnerTest, GrandchildHoldingThePipesEndsWithTheGroup) {
    if (!shell_runs) GTEST_SKIP() << no_shell_reason;
    const std::string mark = unique_mark();
    ClockedRun run(shell("sh -c 'sleep 300; : " + mark + "' & exit 0"), 15);
    ASSERT_TRUE(run.clock().await_wait(15s)) << "the runner waits within its budget";
    const std::int64_t group = group_of_marked(mark);
    // The child leads its group; once it has ended, the runner waits for the output.
    ASSERT_TRUE(leader_ends(group)) << "the child itself ends at once";
    ASSERT_FALSE(platform_test::live_group_members(group).empty());

    run.clock().advance(15s);
    EXPECT_EQ(message_of(run.finish()), "OS helper output timed out");
    EXPECT_TRUE(platform_test::group_gone_within(group));
}

TEST(HelperRunnerTest, ReaderThatCannotStartEndsTheChild) {
    if (!shell_runs) GTEST_SKIP() << no_shell_reason;
    const std::string mark = unique_mark();
    HelperRunSeams seams;
    int starts = 0;
    bool child_seen = false;
    seams.start_reader = [&](std::function<void()> body) -> platform::Status<> {
        if (++starts == 2) {
            child_seen = !platform_test::live_processes_with_word(mark).empty();
            return platform::fail(platform::os_error("pthread_create", EAGAIN));
        }
        std::thread(std::move(body)).detach();
        return {};
    };
    auto ran = packages::run_helper_process(shell("sleep 300; : " + mark), 15, only_zero, seams);
    EXPECT_EQ(message_of(ran), "Cannot start a helper output reader: " + platform::os_error("pthread_create", EAGAIN).message);
    EXPECT_TRUE(child_seen) << "the child was running when the reader failed";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!platform_test::live_processes_with_word(mark).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(platform_test::live_processes_with_word(mark).empty());
}

TEST(HelperRunnerTest, ThirtyTwoRunsFromEightThreads) {
    if (!shell_runs) GTEST_SKIP() << no_shell_reason;
    constexpr int threads = 8;
    constexpr int runs_per_thread = 4;
    std::vector<std::string> outputs(threads * runs_per_thread);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &outputs] {
            for (int r = 0; r < runs_per_thread; ++r) {
                const std::size_t slot = static_cast<std::size_t>(t * runs_per_thread + r);
                platform::ChildCommand command = shell("printf '%s\\n' \"$RUN_TOKEN\"; ls /proc/$$/fd");
                command.environment = {{"RUN_TOKEN", "run-" + std::to_string(slot)}};
                auto ran = packages::run_helper_process(std::move(command), 15, only_zero);
                outputs[slot] = ran ? ran->standard_output : "failed: " + ran.error().message;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (std::size_t slot = 0; slot < outputs.size(); ++slot) {
        EXPECT_EQ(outputs[slot], "run-" + std::to_string(slot) + "\n0\n1\n2\n") << "each child only its own three";
    }
}

TEST(HelperRunnerTest, EncodedCommandIsBase64OfUtf16le) {
    struct Case {
        const char* script;
        const char* encoded;
    };
    const Case cases[] = {
        {"ab", "YQBiAA=="},
        {"\xE0\xB8\xAA", "Kg4="},           // U+0E2A
        {"\xF0\x9F\x98\x80", "PdgA3g=="},   // U+1F600 as a surrogate pair
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto arguments = packages::powershell_arguments(c.script);
        EXPECT_EQ(arguments, (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand",
                                                       c.encoded}))
            << c.script;
    }
}

class PowerShellTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        platform_test::set_env("SystemRoot", windows_tools);
        platform_test::set_env("POWERSHELL_STAND_IN_RECORD", record());
    }
    void TearDown() override {
        platform_test::unset_env("SystemRoot");
        platform_test::unset_env("POWERSHELL_STAND_IN_RECORD");
        ScratchTest::TearDown();
    }
    fs::path record() const { return dir() / "script-as-received"; }
};

TEST_F(PowerShellTest, ThaiScriptArrivesByteForByte) {
    const std::string script = "Write-Output 'สวัสดี ภาษาไทย 😀'; exit 0";
    auto ran = packages::run_powershell_helper(script, {}, 15);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, "OS helper refused the operation (exit Some(97))") << "the stand-in knows no such script";
    EXPECT_EQ(read_text(record()), script);
}

TEST_F(PowerShellTest, WithoutAnAbsoluteSystemRootNothingStarts) {
    const std::string relative = fs::relative(windows_tools, fs::current_path()).string();
    ASSERT_TRUE(fs::exists(fs::path(relative) / "System32/WindowsPowerShell/v1.0/powershell.exe"));
    const std::optional<std::string> roots[] = {std::nullopt, std::string(""), relative};
    for (const auto& root : roots) {
        if (root) {
            platform_test::set_env("SystemRoot", *root);
        } else {
            platform_test::unset_env("SystemRoot");
        }
        auto ran = packages::run_powershell_helper("exit 0", {}, 15);
        EXPECT_FALSE(ran) << root.value_or("(unset)");
        if (ran) continue;
        EXPECT_EQ(ran.error().message, "Windows system directory unavailable") << root.value_or("(unset)");
        EXPECT_FALSE(fs::exists(record())) << "no child was started";
    }
}

TEST_F(PowerShellTest, StandInRefusesAnythingButTheFourSwitchesAndAKnownScript) {
    const std::string known =
        packages::powershell_arguments(
            "$ErrorActionPreference='Stop'; if(@(Get-Process -Name $env:SAVOLI_PROCESS_NAME -ErrorAction "
            "SilentlyContinue).Count -ne 0){exit 7}")
            .back();
    const std::string process_name = "no-such-process-" + unique_mark().substr(0, 8);
    struct Case {
        std::vector<std::string> arguments;
        std::int32_t exit_code;
    };
    const Case cases[] = {
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", known}, 0},
        {{"-NoProfile", "-NoLogo", "-NonInteractive", "-EncodedCommand", known}, 97},
        {{"-NoProfile", "-NonInteractive", "-EncodedCommand", known}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", known, "extra"}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-Command", known}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", known + "\n"}, 97},
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", "YQ=="}, 97},     // one byte
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", "//5hAA=="}, 97}, // byte-order mark
        {{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", "AND"}, 97},
    };
    const std::int32_t any_code[] = {0, 97};
    for (const Case& c : cases) {
        platform::ChildCommand command{powershell, c.arguments, {{"SAVOLI_PROCESS_NAME", process_name}}};
        auto ran = packages::run_helper_process(std::move(command), 15, any_code);
        EXPECT_TRUE(succeeded(ran)) << c.arguments[0] << " " << c.arguments.back() << ": " << message_of(ran);
        if (!ran) continue;
        EXPECT_EQ(ran->exit_code, c.exit_code) << c.arguments[0] << " " << c.arguments.back();
    }
}

}  // namespace
