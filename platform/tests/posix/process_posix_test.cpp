// Child processes on Linux: what only a POSIX system shows (descriptors,
// process groups, reaping).
#include "platform/process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "piped_run.h"
#include "process_table.h"
#include "result_checks.h"

namespace {

using platform::ChildCommand;
using platform::ChildProcess;
using platform_test::read_to_end;
using platform_test::run;
using namespace std::chrono_literals;

ChildCommand shell(std::string script) { return ChildCommand{"/bin/sh", {"-c", std::move(script)}, {}}; }

TEST(ProcessTest, StandardInputIsTheNullDevice) {
    EXPECT_EQ(run(shell("readlink /proc/self/fd/0; cat")).output, "/dev/null\n");
}

TEST(ProcessTest, EnvironmentIsInheritedWithTheCommandsVariablesInPlace) {
    setenv("PROCESS_TEST_KEPT", "kept", 1);
    setenv("PROCESS_TEST_REPLACED", "old", 1);
    setenv("PROCESS_TEST_LEFT_OUT", "inherited", 1);
    ChildCommand command = shell("printf '%s|%s|%s|%s|' \"$PROCESS_TEST_KEPT\" \"$PROCESS_TEST_REPLACED\" "
                                 "\"$PROCESS_TEST_ADDED\" \"${PROCESS_TEST_LEFT_OUT-unset}\"; "
                                 "env | grep -c '^PROCESS_TEST_REPLACED='");
    command.environment = {{"PROCESS_TEST_REPLACED", "new"}, {"PROCESS_TEST_ADDED", "สวัสดี"}};
    command.left_out = {"PROCESS_TEST_LEFT_OUT"};
    EXPECT_EQ(run(command).output, "kept|new|สวัสดี|unset|1\n");
    unsetenv("PROCESS_TEST_KEPT");
    unsetenv("PROCESS_TEST_REPLACED");
    unsetenv("PROCESS_TEST_LEFT_OUT");
}

TEST(ProcessTest, NoDescriptorAboveTwoReachesTheChild) {
    // One descriptor made without close-on-exec, as a library might.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    EXPECT_EQ(run(shell("ls /proc/$$/fd")).output, "0\n1\n2\n");
    ::close(stray);
}

TEST(ProcessTest, StartFailureIsTheSystemsText) {
    auto child = ChildProcess::start_piped(ChildCommand{"/nonexistent/program", {}, {}});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(child.error().call, "posix_spawn");
    EXPECT_EQ(platform::start_detached(ChildCommand{"/nonexistent/program", {}, {}}).error().message,
              "No such file or directory (os error 2)");
}

// A launched app takes no creation flags of the hub's: it stays in the hub's
// process group, where a piped child gets one of its own.
TEST(ProcessTest, ALaunchedAppStaysInTheHubsProcessGroup) {
    char folder_template[] = "/tmp/savoli-detached-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::string report = std::string(folder_template) + "/group";
    // Field 5 of the stat line is the process group; "sh" has no space in its name.
    ASSERT_TRUE(succeeded(platform::start_detached(
        shell("cut -d' ' -f5 /proc/$$/stat > '" + report + ".part' && mv '" + report + ".part' '" + report + "'"))));
    std::string group;
    for (int attempt = 0; attempt < 3000 && group.empty(); ++attempt) {
        std::ifstream in(report);
        std::getline(in, group);
        if (group.empty()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(group, std::to_string(::getpgrp()));
    const std::string piped_group = run(shell("cut -d' ' -f5 /proc/$$/stat")).output;
    EXPECT_NE(piped_group, std::to_string(::getpgrp()) + "\n");
    std::filesystem::remove_all(folder_template);
}

TEST(ProcessTest, EndingTheGroupEndsWhatTheChildStarted) {
    auto child = ChildProcess::start_piped(shell("sleep 300 & echo $!; wait"));
    ASSERT_TRUE(succeeded(child));
    auto output = child->take_output();
    std::string line;
    unsigned char c = 0;
    while (output->read({&c, 1}).value() == 1 && c != '\n') line.push_back(static_cast<char>(c));
    const std::int64_t grandchild = std::stoll(line);
    ASSERT_EQ(platform_test::live_group_members(child->id()).size(), 2u);

    child->end_group();
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    EXPECT_EQ(**code, 128 + 9);
    EXPECT_TRUE(platform_test::group_gone_within(child->id()));
    EXPECT_EQ(read_to_end(*output), "") << "the pipe ends once no member holds it";
    EXPECT_TRUE(platform_test::live_group_members(grandchild).empty());
}

TEST(ProcessTest, DroppingARunningChildEndsAndReapsIt) {
    std::int64_t pid = 0;
    {
        auto child = ChildProcess::start_piped(shell("sleep 300 & sleep 300"));
        ASSERT_TRUE(succeeded(child));
        pid = child->id();
        ASSERT_TRUE(platform_test::process_exists(pid));
    }
    EXPECT_FALSE(platform_test::process_exists(pid)) << "reaped, so gone from the table";
    EXPECT_TRUE(platform_test::group_gone_within(pid));
}

// A process can end between the table's open of its file and the read (the
// other tests of a parallel run start and end processes all the time).
TEST(ProcessTest, TableReadsAProcessReapedAfterItsFileWasOpenedAsEmpty) {
    std::ifstream cmdline;
    std::int64_t pid = 0;
    {
        auto child = ChildProcess::start_piped(shell("sleep 300"));
        ASSERT_TRUE(succeeded(child));
        pid = child->id();
        cmdline.open("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        ASSERT_TRUE(cmdline.is_open());
    }
    ASSERT_FALSE(platform_test::process_exists(pid)) << "ended and reaped";
    EXPECT_EQ(platform_test::proc_text(cmdline), "");
}

TEST(ProcessTest, AnEndedChildStaysUnreapedUntilDropped) {
    auto child = ChildProcess::start_piped(shell("exit 5"));
    ASSERT_TRUE(succeeded(child));
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    EXPECT_EQ(**code, 5);
    const std::int64_t pid = child->id();
    EXPECT_TRUE(platform_test::process_exists(pid)) << "the id stays taken while the object lives";
    *child = std::move(*ChildProcess::start_piped(shell("exit 0")));
    EXPECT_FALSE(platform_test::process_exists(pid));
}

// The real clock, counting how many bounded waits it was asked for.
class CountingClock final : public platform::MonotonicClock {
public:
    platform::MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
    platform::MonotonicDuration wait_slice(platform::MonotonicInstant deadline) const override {
        ++waits_;
        return std::max(deadline - now(), platform::MonotonicDuration::zero());
    }
    int waits() const { return waits_; }

private:
    mutable int waits_ = 0;
};

// Asking again and again would take hundreds of waits over the child's 0.3 s;
// waiting on its end takes one (a wait lasts at most a second).
TEST(ProcessTest, WaitWithinWakesWhenTheChildEndsInsteadOfAskingAgainAndAgain) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (pidfd < 0) GTEST_SKIP() << "this kernel has no pidfds";
    ::close(pidfd);
    auto child = ChildProcess::start_piped(shell("sleep 0.3; exit 4"));
    ASSERT_TRUE(succeeded(child));
    CountingClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    EXPECT_EQ(**code, 4);
    EXPECT_LE(clock.waits(), 5);
}

}  // namespace
