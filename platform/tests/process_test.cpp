// Child processes on every system, with the children of test_children.h.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "piped_run.h"
#include "result_checks.h"
#include "stepping_clock.h"
#include "test_children.h"

namespace {

using platform::ChildProcess;
using platform_test::Finished;
using platform_test::read_to_end;
using platform_test::run;
using platform_test::SteppingClock;
using namespace std::chrono_literals;
namespace children = platform_test::children;

// Processor time grows with work on any of the process's threads and not
// while it waits: a wall clock in its place (the C runtime's clock() is one
// on Windows) would count the wait.
TEST(ProcessTest, CpuTimeCountsWorkOnEveryThreadAndNotWaiting) {
    using platform::current_process_cpu_time;
    const auto start = current_process_cpu_time();
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    std::thread worker([&] {
        while (current_process_cpu_time() - start < 50ms && std::chrono::steady_clock::now() < give_up) {
        }
    });
    worker.join();
    EXPECT_GE(current_process_cpu_time() - start, 50ms) << "ten seconds of work did not count";

    const auto before_wait = current_process_cpu_time();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(current_process_cpu_time() - before_wait, 150ms);
}

TEST(ProcessTest, OutputErrorAndExitCode) {
    const Finished finished = run(children::printing("out", "err", 3));
    EXPECT_EQ(finished.output, "out");
    EXPECT_EQ(finished.error, "err");
    EXPECT_EQ(finished.code, 3);
}

// Reads never take more than the buffer offered, and output larger than a
// pipe holds arrives whole while it is read.
TEST(ProcessTest, ReadsAreCappedByTheirBuffer) {
    auto child = ChildProcess::start_piped(children::writing(200'000));
    ASSERT_TRUE(succeeded(child));
    auto output = child->take_output();
    std::size_t total = 0;
    unsigned char buffer[1000];
    for (;;) {
        auto got = output->read(buffer);
        ASSERT_TRUE(succeeded(got));
        ASSERT_LE(*got, sizeof buffer);
        if (*got == 0) break;
        total += *got;
    }
    EXPECT_EQ(total, 200'000U);
}

// A system tool's output is read only after it ended: its 8,193 bytes must
// fit in the pipe meanwhile.
TEST(ProcessTest, ToolOutputFitsThePipeUntilTheToolEnds) {
    auto child = ChildProcess::start_piped(children::writing(8'193));
    ASSERT_TRUE(succeeded(child));
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value()) << "the child blocked on a full pipe";
    auto output = child->take_output();
    EXPECT_EQ(read_to_end(*output).size(), 8'193U);
}

TEST(ProcessTest, WaitWithinAnswersNoneWhileTheChildRuns) {
    auto child = ChildProcess::start_piped(children::sleeping());
    ASSERT_TRUE(succeeded(child));
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 0s);
    ASSERT_TRUE(succeeded(code));
    EXPECT_FALSE(code->has_value());
    SteppingClock stepping(100ms);
    auto bounded = child->wait_within(stepping, 5s);
    ASSERT_TRUE(succeeded(bounded));
    EXPECT_FALSE(bounded->has_value());
    auto still = child->exit_code();
    ASSERT_TRUE(succeeded(still));
    EXPECT_FALSE(still->has_value());
}

TEST(ProcessTest, AnEndedChildKeepsItsExitCode) {
    auto child = ChildProcess::start_piped(children::printing("", "", 5));
    ASSERT_TRUE(succeeded(child));
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    EXPECT_EQ(**code, 5);
    EXPECT_EQ(**child->exit_code(), 5) << "asking again gives the same answer";
}

TEST(ProcessTest, ErrorToTheNullDeviceGivesNoErrorPipe) {
    platform::ChildCommand command = children::printing("out", "err", 0);
    command.error_output = platform::ErrorOutput::NullDevice;
    auto child = ChildProcess::start_piped(command);
    ASSERT_TRUE(succeeded(child));
    EXPECT_FALSE(child->take_error().has_value());
    auto output = child->take_output();
    EXPECT_EQ(read_to_end(*output), "out");
}

// The child reads what was written to its input, and its end once the input
// is closed; a child that did not ask for an input pipe has none.
TEST(ProcessTest, AnInputPipeCarriesBytesAndItsEnd) {
    auto child = ChildProcess::start_piped(children::echoing());
    ASSERT_TRUE(succeeded(child));
    auto input = child->take_input();
    ASSERT_TRUE(input.has_value());
    EXPECT_FALSE(child->take_input().has_value()) << "the input can be taken once";
    const std::string text = "line one\nline two";
    ASSERT_TRUE(succeeded(input->write_all(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()))));
    input->close();
    auto output = child->take_output();
    EXPECT_EQ(read_to_end(*output), text);
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    EXPECT_EQ(**code, 0);

    auto without = ChildProcess::start_piped(children::printing("", "", 0));
    ASSERT_TRUE(succeeded(without));
    EXPECT_FALSE(without->take_input().has_value());
}

// Writing to a child that has ended is an error, never a signal.
TEST(ProcessTest, WritingToAnEndedChildsInputIsAnError) {
    platform::ChildCommand command = children::printing("", "", 0);
    command.input = platform::InputSource::Pipe;
    auto child = ChildProcess::start_piped(command);
    ASSERT_TRUE(succeeded(child));
    platform::SteadyClock clock;
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    auto input = child->take_input();
    ASSERT_TRUE(input.has_value());
    const std::string text(100'000, 'x');
    EXPECT_FALSE(input->write_all(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
}

// A descendant that holds the pipe after the child ended keeps its end from
// coming: a bounded read answers none instead of waiting for it.
TEST(ProcessTest, ReadWithinAnswersNoneWhileADescendantHoldsThePipe) {
    auto child = ChildProcess::start_piped(children::leaving_a_descendant());
    ASSERT_TRUE(succeeded(child));
    auto output = child->take_output();
    platform::SteadyClock clock;
    unsigned char buffer[64];
    auto first = output->read_within(buffer, clock, 30s);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), **first), "early");
    auto code = child->wait_within(clock, 30s);
    ASSERT_TRUE(code && code->has_value());
    SteppingClock stepping(100ms);
    auto held = output->read_within(buffer, stepping, 5s);
    ASSERT_TRUE(succeeded(held));
    EXPECT_FALSE(held->has_value());
    child->end_group();
    auto ended = output->read_within(buffer, clock, 30s);
    ASSERT_TRUE(ended && ended->has_value());
    EXPECT_EQ(**ended, 0U);
}

}  // namespace
