// The helper runner with Windows children (the platform's process helper):
// the job that a time-out or a failed reader ends, a descendant that holds
// the pipes, and what each of many children inherits.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packages/helper_runner.h"
#include "packages/tests/helper_runner_fixture.h"
#include "platform/files.h"
#include "result_checks.h"
#include "scratch.h"
#include "windows/process_helper.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using packages::HelperRunSeams;
using packages_test::ClockedRun;
using packages_test::message_of;
using packages_test::only_zero;

// A process by its id, opened while it runs, so that the id cannot pass to
// another process before the test has looked.
class WatchedProcess {
public:
    explicit WatchedProcess(DWORD id) : handle_(OpenProcess(SYNCHRONIZE, FALSE, id)) {}
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;
    ~WatchedProcess() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }

    bool opened() const { return handle_ != nullptr; }
    bool ends_within(std::chrono::milliseconds limit) const {
        return WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle_;
};

class HelperRunnerWindowsTest : public platform_test::ScratchTest {
protected:
    fs::path record() const { return dir() / "ids"; }

    // The child's own id and its descendant's, once the child has written
    // them: the runner waits from the child's start, which comes first, and
    // the rename that puts the file in place holds it open a moment.
    std::vector<DWORD> recorded_ids() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::ifstream in(record());
            std::vector<DWORD> ids;
            for (unsigned long id = 0; in >> id;) ids.push_back(static_cast<DWORD>(id));
            if (ids.size() == 2 || std::chrono::steady_clock::now() >= deadline) return ids;
            std::this_thread::sleep_for(1ms);
        }
    }

    platform::ChildCommand helper(const std::string& mode) const {
        return platform_test::helper_command({mode, platform::path_to_utf8(record())});
    }
};

TEST_F(HelperRunnerWindowsTest, ChildThatOutlivesItsBudgetIsEndedWithItsJob) {
    ClockedRun run(helper("tree"), 15);
    ASSERT_TRUE(run.clock().await_wait(15s)) << "the runner waits for the child's end, within the budget";
    const std::vector<DWORD> ids = recorded_ids();
    ASSERT_EQ(ids.size(), 2U) << "the child and its descendant";
    const WatchedProcess child(ids[0]);
    const WatchedProcess descendant(ids[1]);
    ASSERT_TRUE(child.opened() && descendant.opened());
    EXPECT_FALSE(child.ends_within(0ms));
    EXPECT_FALSE(descendant.ends_within(0ms));

    run.clock().advance(15s - 1ms);
    ASSERT_TRUE(run.clock().await_wait(1ms)) << "still waiting just before the budget";
    run.clock().advance(1ms);
    EXPECT_EQ(message_of(run.finish()), "OS helper timed out; refresh before retrying the operation");
    EXPECT_TRUE(child.ends_within(10'000ms));
    EXPECT_TRUE(descendant.ends_within(10'000ms));
}

TEST_F(HelperRunnerWindowsTest, DescendantHoldingThePipesEndsWithTheJob) {
    ClockedRun run(helper("leave-holder"), 15);
    ASSERT_TRUE(run.clock().await_wait(15s)) << "the runner waits within its budget";
    const std::vector<DWORD> ids = recorded_ids();
    ASSERT_EQ(ids.size(), 2U) << "the child and the descendant it leaves";
    const WatchedProcess child(ids[0]);
    const WatchedProcess descendant(ids[1]);
    ASSERT_TRUE(descendant.opened());
    // The child ends at once (it may be gone before it could be opened);
    // the runner then waits for the output that the descendant holds.
    EXPECT_TRUE(!child.opened() || child.ends_within(10'000ms));
    EXPECT_FALSE(descendant.ends_within(0ms));

    run.clock().advance(15s);
    EXPECT_EQ(message_of(run.finish()), "OS helper output timed out");
    EXPECT_TRUE(descendant.ends_within(10'000ms));
}

TEST_F(HelperRunnerWindowsTest, ReaderThatCannotStartEndsTheChild) {
    HelperRunSeams seams;
    int starts = 0;
    std::vector<DWORD> ids;
    seams.start_reader = [&](std::function<void()> body) -> platform::Status<> {
        if (++starts == 2) {
            ids = recorded_ids();
            return platform::fail(platform::Error{"CreateThread: not enough memory"});
        }
        std::thread(std::move(body)).detach();
        return {};
    };
    auto ran = packages::run_helper_process(helper("tree"), 15, only_zero, seams);
    EXPECT_EQ(message_of(ran), "Cannot start a helper output reader: CreateThread: not enough memory");
    ASSERT_EQ(ids.size(), 2U) << "the child was running when the reader failed";
    for (const DWORD id : ids) {
        const WatchedProcess process(id);
        EXPECT_TRUE(!process.opened() || process.ends_within(10'000ms)) << "process " << id;
    }
}

// Each child sees its own variable and inherits its three standard handles
// alone, whatever the other threads start meanwhile.
TEST(HelperRunnerWindows, ThirtyTwoRunsFromEightThreads) {
    constexpr int threads = 8;
    constexpr int runs_per_thread = 4;
    std::vector<std::string> outputs(threads * runs_per_thread);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &outputs] {
            for (int r = 0; r < runs_per_thread; ++r) {
                const std::size_t slot = static_cast<std::size_t>(t * runs_per_thread + r);
                platform::ChildCommand command = platform_test::helper_command({"census", "RUN_TOKEN"});
                command.environment = {{"RUN_TOKEN", "run-" + std::to_string(slot)}};
                auto ran = packages::run_helper_process(std::move(command), 15, only_zero);
                outputs[slot] = ran ? ran->standard_output : "failed: " + ran.error().message;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (std::size_t slot = 0; slot < outputs.size(); ++slot) {
        std::istringstream lines(outputs[slot]);
        std::string token;
        std::getline(lines, token);
        EXPECT_EQ(token, "run-" + std::to_string(slot)) << outputs[slot];
        std::vector<std::string> handles;
        for (std::string line; std::getline(lines, line);) handles.push_back(line);
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(handles, (std::vector<std::string>{"error pipe", "input char", "output pipe"}))
            << "each child only its own three: " << outputs[slot];
    }
}

}  // namespace
