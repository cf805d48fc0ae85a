// Threads with names. A thread that cannot start is an error value; a thread
// that cannot be named still runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/result.h"

namespace platform {

// The longest thread name Linux's kernel keeps, in bytes. A Windows
// description holds the whole name.
inline constexpr std::size_t linux_thread_name_bytes = 15;

// The longest prefix of `text` that is at most `max_bytes` long and does not
// end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Names the calling thread `name`: on Linux its first `linux_thread_name_bytes`
// (cut at a character boundary), on Windows the whole of it. Failure is
// ignored: a name is only a help.
void set_current_thread_name(std::string_view name);

// The calling thread's name as the system shows it.
std::string current_thread_name();

Error thread_start_error(const std::system_error& error);

// Starts an unnamed thread that nobody joins.
Status<> start_detached_thread(std::function<void()> body);

// How a job's unnamed thread is started: `start_detached_thread`, or in a
// test one that fails, since a thread that cannot start must show as an
// error and never as a job stuck running.
using ThreadStarter = std::function<Status<>(std::function<void()> body)>;

// Starts a named thread that nobody joins, with `stack_bytes` of stack
// reserved (at least what the system allows). An exception out of `body`
// ends the program: the body catches what it may throw.
Status<> start_detached_named_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);

// The stack size the calling thread was given, 0 when the system cannot tell.
std::size_t current_thread_stack_bytes();

template <class Body>
Result<std::thread> start_named_thread(std::string name, Body&& body) {
    try {
        return std::thread([thread_name = std::move(name), run = std::forward<Body>(body)]() mutable {
            set_current_thread_name(thread_name);
            run();
        });
    } catch (const std::system_error& error) {
        return fail(thread_start_error(error));
    }
}

}  // namespace platform
