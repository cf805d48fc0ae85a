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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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
    WatchedProcess(WatchedProcess&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    WatchedProcess& operator=(WatchedProcess&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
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

    struct Tree {
        WatchedProcess child;
        WatchedProcess descendant;
    };

    // The child and its descendant, by the ids the child wrote down: the
    // runner waits from the child's start, which comes first, and the rename
    // that puts the file in place holds it open a moment.
    std::optional<Tree> recorded_tree() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::vector<unsigned long> ids;
        while (ids.size() != 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            std::ifstream in(record());
            ids.clear();
            for (unsigned long id = 0; in >> id;) ids.push_back(id);
        }
        if (ids.size() != 2) return std::nullopt;
        return Tree{WatchedProcess(static_cast<DWORD>(ids[0])), WatchedProcess(static_cast<DWORD>(ids[1]))};
    }

    platform::ChildCommand helper(const std::string& mode) const {
        return platform_test::helper_command({mode, platform::path_to_utf8(record())});
    }
};

TEST_F(HelperRunnerWindowsTest, ChildThatOutlivesItsBudgetIsEndedWithItsJob) {
    ClockedRun run(helper("tree"), 15);
    ASSERT_TRUE(run.clock().await_wait(15s)) << "the runner waits for the child's end, within the budget";
    const auto tree = recorded_tree();
    ASSERT_TRUE(tree && tree->child.opened() && tree->descendant.opened()) << "the child and its descendant";
    EXPECT_FALSE(tree->child.ends_within(0ms));
    EXPECT_FALSE(tree->descendant.ends_within(0ms));

    run.clock().advance(15s - 1ms);
    ASSERT_TRUE(run.clock().await_wait(1ms)) << "still waiting just before the budget";
    run.clock().advance(1ms);
    EXPECT_EQ(message_of(run.finish()), "OS helper timed out; refresh before retrying the operation");
    EXPECT_TRUE(tree->child.ends_within(10'000ms));
    EXPECT_TRUE(tree->descendant.ends_within(10'000ms));
}

TEST_F(HelperRunnerWindowsTest, DescendantHoldingThePipesEndsWithTheJob) {
    ClockedRun run(helper("leave-holder"), 15);
    ASSERT_TRUE(run.clock().await_wait(15s)) << "the runner waits within its budget";
    const auto tree = recorded_tree();
    ASSERT_TRUE(tree && tree->descendant.opened()) << "the child and the descendant it leaves";
    // The child ends at once (it may be gone before it could be opened);
    // the runner then waits for the output that the descendant holds.
    ASSERT_TRUE(!tree->child.opened() || tree->child.ends_within(10'000ms));
    EXPECT_FALSE(tree->descendant.ends_within(0ms));
    // The first wait after the end may still be the one for the child; the
    // next is the one for its output.
    ASSERT_TRUE(run.clock().await_any_wait());
    ASSERT_TRUE(run.clock().await_any_wait());

    run.clock().advance(15s);
    EXPECT_EQ(message_of(run.finish()), "OS helper output timed out");
    EXPECT_TRUE(tree->descendant.ends_within(10'000ms));
}

TEST_F(HelperRunnerWindowsTest, ReaderThatCannotStartEndsTheChild) {
    HelperRunSeams seams;
    int starts = 0;
    std::optional<Tree> tree;
    seams.start_reader = [&](std::function<void()> body) -> platform::Status<> {
        if (++starts == 2) {
            tree = recorded_tree();
            return platform::fail(platform::Error{"CreateThread: not enough memory"});
        }
        std::thread(std::move(body)).detach();
        return {};
    };
    auto ran = packages::run_helper_process(helper("tree"), 15, only_zero, seams);
    EXPECT_EQ(message_of(ran), "Cannot start a helper output reader: CreateThread: not enough memory");
    ASSERT_TRUE(tree && tree->child.opened() && tree->descendant.opened())
        << "the child was running when the reader failed";
    EXPECT_TRUE(tree->child.ends_within(10'000ms));
    EXPECT_TRUE(tree->descendant.ends_within(10'000ms));
}

// Each child sees its own variable and inherits its three standard handles
// alone, whatever the other threads start meanwhile. Wine starts eight
// processes at once slowly on a loaded machine, and the budget is not what
// this shows: two rounds, each run given minutes.
TEST(HelperRunnerWindows, SixteenRunsFromEightThreads) {
    const std::vector<std::string> outputs =
        packages_test::runs_from_eight_threads(platform_test::helper_command({"census", "RUN_TOKEN"}), 2, 120);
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
