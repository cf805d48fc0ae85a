// The helper runner with POSIX shell children, watched in the process table
// in /proc: process groups, grandchildren and descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "packages/helper_runner.h"
#include "packages/tests/helper_runner_fixture.h"
#include "process_table.h"
#include "result_checks.h"

namespace {

using namespace std::chrono_literals;
using packages::HelperRunSeams;
using packages_test::ClockedRun;
using packages_test::message_of;
using packages_test::only_zero;
using packages_test::unique_mark;

platform::ChildCommand shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, {}}; }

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
    const std::vector<std::string> outputs =
        packages_test::runs_from_eight_threads(shell("printf '%s\\n' \"$RUN_TOKEN\"; ls /proc/$$/fd"), 4, 15);
    for (std::size_t slot = 0; slot < outputs.size(); ++slot) {
        EXPECT_EQ(outputs[slot], "run-" + std::to_string(slot) + "\n0\n1\n2\n") << "each child only its own three";
    }
}

}  // namespace
