#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "process_table.h"
#include "result_checks.h"

namespace {

using platform::ChildCommand;
using platform::ChildPipe;
using platform::ChildProcess;
using namespace std::chrono_literals;

ChildCommand shell(std::string script) { return ChildCommand{"/bin/sh", {"-c", std::move(script)}, {}}; }

std::string read_to_end(ChildPipe& pipe) {
    std::string text;
    unsigned char buffer[4096];
    for (;;) {
        auto got = pipe.read(buffer);
        if (!got || *got == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), *got);
    }
}

struct Finished {
    std::string output;
    std::string error;
    std::int32_t code = -1;
};

Finished run(const ChildCommand& command) {
    auto child = ChildProcess::start_piped(command);
    EXPECT_TRUE(succeeded(child));
    if (!child) return {};
    auto output = child->take_output();
    auto error = child->take_error();
    Finished finished;
    finished.output = read_to_end(*output);
    finished.error = read_to_end(*error);
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    EXPECT_TRUE(code && code->has_value());
    if (code && code->has_value()) finished.code = **code;
    return finished;
}

TEST(ProcessTest, OutputErrorAndExitCode) {
    const Finished finished = run(shell("printf out; printf err >&2; exit 3"));
    EXPECT_EQ(finished.output, "out");
    EXPECT_EQ(finished.error, "err");
    EXPECT_EQ(finished.code, 3);
}

TEST(ProcessTest, StandardInputIsTheNullDevice) {
    EXPECT_EQ(run(shell("readlink /proc/self/fd/0; cat")).output, "/dev/null\n");
}

TEST(ProcessTest, EnvironmentIsInheritedWithTheCommandsVariablesInPlace) {
    setenv("PROCESS_TEST_KEPT", "kept", 1);
    setenv("PROCESS_TEST_REPLACED", "old", 1);
    ChildCommand command = shell("printf '%s|%s|%s|' \"$PROCESS_TEST_KEPT\" \"$PROCESS_TEST_REPLACED\" \"$PROCESS_TEST_ADDED\"; "
                                 "env | grep -c '^PROCESS_TEST_REPLACED='");
    command.environment = {{"PROCESS_TEST_REPLACED", "new"}, {"PROCESS_TEST_ADDED", "สวัสดี"}};
    EXPECT_EQ(run(command).output, "kept|new|สวัสดี|1\n");
    unsetenv("PROCESS_TEST_KEPT");
    unsetenv("PROCESS_TEST_REPLACED");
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
    EXPECT_NE(child.error().message.find("No such file or directory"), std::string::npos) << child.error().message;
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

TEST(ProcessTest, WaitWithinAnswersNoneWhileTheChildRuns) {
    auto child = ChildProcess::start_piped(shell("sleep 300"));
    ASSERT_TRUE(succeeded(child));
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 0s);
    ASSERT_TRUE(succeeded(code));
    EXPECT_FALSE(code->has_value());
    auto still = child->exit_code();
    ASSERT_TRUE(succeeded(still));
    EXPECT_FALSE(still->has_value());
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
    EXPECT_EQ(**child->exit_code(), 5) << "asking again gives the same answer";
    const std::int64_t pid = child->id();
    EXPECT_TRUE(platform_test::process_exists(pid)) << "the id stays taken while the object lives";
    *child = std::move(*ChildProcess::start_piped(shell("exit 0")));
    EXPECT_FALSE(platform_test::process_exists(pid));
}

}  // namespace

namespace {

TEST(ProcessTest, ErrorToTheNullDeviceGivesNoErrorPipe) {
    ChildCommand command = shell("printf out; printf err >&2");
    command.error_output = platform::ErrorOutput::NullDevice;
    auto child = ChildProcess::start_piped(command);
    ASSERT_TRUE(succeeded(child));
    EXPECT_FALSE(child->take_error().has_value());
    auto output = child->take_output();
    EXPECT_EQ(read_to_end(*output), "out");
}

// A descendant that holds the pipe after the child ended keeps its end from
// coming: a bounded read answers none instead of waiting for it.
TEST(ProcessTest, ReadWithinAnswersNoneWhileADescendantHoldsThePipe) {
    auto child = ChildProcess::start_piped(shell("printf early; sleep 300 & exit 0"));
    ASSERT_TRUE(succeeded(child));
    auto output = child->take_output();
    platform::SteadyClock clock;
    unsigned char buffer[64];
    auto first = output->read_within(buffer, clock, 30s);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), **first), "early");
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    auto held = output->read_within(buffer, clock, 50ms);
    ASSERT_TRUE(succeeded(held));
    EXPECT_FALSE(held->has_value());
    child->end_group();
    auto ended = output->read_within(buffer, clock, 30s);
    ASSERT_TRUE(ended && ended->has_value());
    EXPECT_EQ(**ended, 0U);
}

}  // namespace
