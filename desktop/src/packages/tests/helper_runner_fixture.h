// Test support for the helper runner's tests: the accepted codes, the text of
// a result, and a run whose budget follows a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "manual_clock.h"
#include "packages/helper_runner.h"

namespace packages_test {

using HelperRunResult = platform::Result<packages::HelperOutput>;

inline constexpr std::int32_t only_zero[] = {0};
inline constexpr std::int32_t installer_codes[] = {0, 3010};

inline std::string message_of(const HelperRunResult& result) {
    return result ? std::string("(success)") : result.error().message;
}

// A word no other process carries, to find a test's children.
inline std::string unique_mark() {
    static std::atomic<int> counter{0};
    return "helper-runner-mark-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(counter++);
}

// The standard output (or "failed: " and the error) of `runs_per_thread`
// runs of `child` from each of 8 threads at once, each run's child given
// "run-" and its place in the result as RUN_TOKEN.
inline std::vector<std::string> runs_from_eight_threads(const platform::ChildCommand& child, int runs_per_thread,
                                                        std::uint64_t budget_seconds) {
    constexpr int threads = 8;
    std::vector<std::string> outputs(static_cast<std::size_t>(threads * runs_per_thread));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &child, &outputs, runs_per_thread, budget_seconds] {
            for (int r = 0; r < runs_per_thread; ++r) {
                const std::size_t slot = static_cast<std::size_t>(t * runs_per_thread + r);
                platform::ChildCommand command = child;
                command.environment = {{"RUN_TOKEN", "run-" + std::to_string(slot)}};
                auto ran = packages::run_helper_process(std::move(command), budget_seconds, only_zero);
                outputs[slot] = ran ? ran->standard_output : "failed: " + ran.error().message;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    return outputs;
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
    HelperRunResult& finish() {
        thread_.join();
        return *result_;
    }

private:
    dev::ManualClock clock_;
    packages::HelperRunSeams seams_;
    std::optional<HelperRunResult> result_;
    std::thread thread_;
};

}  // namespace packages_test
