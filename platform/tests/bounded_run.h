// Runs work that might block for good on a thread of its own, so that a test
// of "never waits" fails instead of hanging when the work does wait.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// Plays the writer that a reader blocked on opening `fifo` waits for: the
// open goes on and the read then meets the end of the data. An unblocker
// for `ends_within`.
inline void visit_fifo_as_writer(const std::filesystem::path& fifo) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
}

}  // namespace platform_test
