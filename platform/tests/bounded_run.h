// Runs work that might block for good on a thread of its own, so that a test
// of "never waits" fails instead of hanging when the work does wait.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace platform_test {

// True when `work` ended within `limit` of real time (a hang guard, not a
// timing rule). Otherwise `unblock` is called until the work ends, so that
// the thread can be joined, and the answer is false.
inline bool ends_within(const std::function<void()>& work, std::chrono::seconds limit,
                        const std::function<void()>& unblock) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool ended = done.wait_for(limit) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) unblock();
    runner.join();
    return ended;
}

}  // namespace platform_test
