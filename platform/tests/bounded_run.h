// Runs work that might block for good on a thread of its own, so that a test
// of "never waits" fails instead of hanging when the work does wait.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// Makes a FIFO at `path`, owner-only: false when it could not, and always on
// Windows, which has none (see platform_test::makes_fifos).
inline bool make_fifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// Plays the writer that a reader blocked on opening `fifo` waits for: the
// open goes on and the read then meets the end of the data. An unblocker
// for `ends_within`.
inline void visit_fifo_as_writer(const std::filesystem::path& fifo) {
#ifdef _WIN32
    (void)fifo;
#else
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
#endif
}

}  // namespace platform_test
