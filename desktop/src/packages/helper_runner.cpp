/*
 * Runs a helper child to its end under one time budget and returns its standard output and exit
 * code. Each output stream is drained by its own reader thread, which sends a single message over
 * a channel, while the calling thread waits for the child and then collects both messages from
 * what the budget has left. Readers start before the wait, since a child that fills an unread pipe
 * would block and never exit. Once the readers are being started, a failure ends the child's whole
 * process group before returning. The PowerShell entry point encodes its script and goes through
 * the same runner.
 */
#include "packages/helper_runner.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/base64.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/powershell.h"
#include "platform/result.h"
#include "platform/thread.h"
#include "platform/utf8.h"

namespace packages {

namespace {

using platform::MonotonicDuration;
using platform::MonotonicInstant;

constexpr std::int32_t powershell_accepted[] = {0};

// None when the budget is longer than the clock can count: no limit then.
std::optional<MonotonicDuration> budget_duration(std::uint64_t seconds) {
    using Seconds = std::chrono::duration<std::uint64_t>;
    // The comparison is made in whole seconds because converting first could overflow. On a clock
    // counting signed 64-bit nanoseconds the limit is 9,223,372,036 seconds, and that value or
    // more means no limit.
    const auto longest = std::chrono::duration_cast<std::chrono::seconds>(MonotonicDuration::max()).count();
    if (seconds >= static_cast<std::uint64_t>(longest)) return std::nullopt;
    return std::chrono::duration_cast<MonotonicDuration>(Seconds(seconds));
}

// Time since `start`; a clock that reads earlier counts as none elapsed.
MonotonicDuration elapsed_since(const platform::MonotonicClock& clock, MonotonicInstant start) {
    const MonotonicInstant now = clock.now();
    return now < start ? MonotonicDuration::zero() : now - start;
}

// What is left of the budget; none left once it has run out.
MonotonicDuration budget_left(const platform::MonotonicClock& clock, MonotonicInstant start,
                              std::optional<MonotonicDuration> budget) {
    if (!budget) return MonotonicDuration::max();
    const MonotonicDuration elapsed = elapsed_since(clock, start);
    return elapsed >= *budget ? MonotonicDuration::zero() : *budget - elapsed;
}

// Ends the child with everything it started, so that no grandchild keeps the
// pipes (and the readers) alive, and waits a bounded time for it.
void end_child(platform::ChildProcess& child, const platform::MonotonicClock& clock) {
    child.end_group();
    (void)child.wait_within(clock, helper_end_wait);
}

// UTF-16 code units, low byte first, no byte-order mark. The scripts are the
// hub's own valid UTF-8; a broken sequence would travel as U+FFFD.
std::vector<unsigned char> utf16le_bytes(std::string_view text) {
    // Two bytes per input byte is enough: ASCII grows from one byte to two, three-byte sequences
    // shrink to two, and four-byte ones stay at four.
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    auto unit = [&bytes](std::uint32_t value) {
        bytes.push_back(static_cast<unsigned char>(value & 0xFFU));
        bytes.push_back(static_cast<unsigned char>(value >> 8));
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = platform::utf8::decode(text, pos);
        // Moves on after a broken sequence too; the loop ends only because the decoded length is
        // never zero.
        pos += decoded.length;
        const std::uint32_t cp = decoded.valid ? decoded.code_point : 0xFFFDU;
        if (cp < 0x10000U) {
            unit(cp);
        } else {
            // A surrogate pair for code points above U+FFFF. U+1F600 leaves 0xF600 after the
            // subtraction, giving 0xD83D and 0xDE00, stored as the bytes 3D D8 00 DE.
            unit(0xD800U + ((cp - 0x10000U) >> 10));
            unit(0xDC00U + ((cp - 0x10000U) & 0x3FFU));
        }
    }
    return bytes;
}

// Both readers' messages within what is left of the budget, after the child
// has ended.
platform::Result<HelperOutput> collect_output(platform::Receiver<HelperStreamMessage>& messages,
                                              const platform::MonotonicClock& clock, MonotonicInstant start,
                                              std::optional<MonotonicDuration> budget, std::int32_t exit_code,
                                              std::span<const std::int32_t> accepted) {
    std::optional<std::string> standard_output;
    // The two messages may arrive in either order, so each says which stream it is. Time is
    // measured again for each, so the second gets only what the first left over.
    for (int collected = 0; collected < 2; ++collected) {
        const MonotonicDuration elapsed = elapsed_since(clock, start);
        if (budget && elapsed > *budget) return platform::fail(helper_output_timed_out_message);
        const MonotonicDuration left = budget ? *budget - elapsed : MonotonicDuration::max();
        auto message = platform::receive_within(messages, clock, left);
        if (!message) return platform::fail(helper_output_timed_out_message);
        // Read errors and oversized output are reported ahead of a refused exit code: a child that
        // fails with code 1 after flooding a stream gives the "exceeded its limit" text.
        if (!message->bytes) return message->bytes.failure();
        if (message->bytes->size() > helper_output_cap) return platform::fail(helper_output_too_long_message);
        // Error output counts towards its own cap and has to arrive, but its bytes are then
        // dropped.
        if (message->is_standard_output) standard_output = std::move(*message->bytes);
    }
    if (std::find(accepted.begin(), accepted.end(), exit_code) == accepted.end()) {
        return platform::fail(helper_refusal_message(exit_code));
    }
    if (!standard_output) return platform::fail(helper_no_output_message);
    return HelperOutput{std::move(*standard_output), exit_code};
}

}  // namespace

std::string helper_refusal_message(std::int32_t exit_code) {
    return "OS helper refused the operation (exit Some(" + std::to_string(exit_code) + "))";
}

void read_helper_stream(platform::ChildPipe stream, bool is_standard_output,
                        platform::Sender<HelperStreamMessage> sender) {
    std::string bytes;
    std::array<unsigned char, 65'536> buffer{};
    std::optional<platform::Error> failure;
    while (bytes.size() <= helper_output_cap) {
        // Leaves room for exactly one byte past the cap. After sixteen full buffers `bytes` holds
        // 1,048,576 bytes and the next read asks for one: end of stream means the output just
        // fits, one more byte ends the loop and marks it as too long.
        const std::size_t room = std::min(buffer.size(), helper_output_cap + 1 - bytes.size());
        auto got = stream.read(std::span(buffer).first(room));
        if (!got) {
            failure = got.error();
            break;
        }
        if (*got == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    // Closed before reporting, so a child still writing past the cap gets a write error and does
    // not hang on a full pipe.
    stream.close();
    if (failure) {
        (void)sender.send(HelperStreamMessage{is_standard_output, platform::fail(std::move(*failure))});
    } else {
        (void)sender.send(HelperStreamMessage{is_standard_output, std::move(bytes)});
    }
}

platform::Result<HelperOutput> run_helper_process(platform::ChildCommand command, std::uint64_t budget_seconds,
                                                  std::span<const std::int32_t> accepted_exit_codes,
                                                  const HelperRunSeams& seams) {
    const platform::SteadyClock steady;
    const platform::MonotonicClock& clock = seams.clock != nullptr ? *seams.clock : steady;
    // Applied once, before the code is compared with the accepted ones, so the accepted list and
    // the refusal text both use the translated code.
    const auto translate = [&seams](std::int32_t code) { return seams.exit_code ? seams.exit_code(code) : code; };
    const std::optional<MonotonicDuration> budget = budget_duration(budget_seconds);

    // Whatever the caller prepared: no input, and both outputs read here.
    command.input = platform::InputSource::NullDevice;
    command.error_output = platform::ErrorOutput::Pipe;
    auto started = platform::ChildProcess::start_piped(command);
    if (!started) return started.failure();
    platform::ChildProcess child = std::move(*started);

    auto output = child.take_output();
    if (!output) return platform::fail(cannot_capture_output_message);
    auto error_stream = child.take_error();
    if (!error_stream) return platform::fail(cannot_capture_error_message);

    auto channel = platform::make_unbounded_channel<HelperStreamMessage>();
    const auto start_reader = seams.start_reader ? seams.start_reader : platform::start_detached_thread;
    for (auto* stream : {&*output, &*error_stream}) {
        const bool is_standard_output = stream == &*output;
        // `std::function` needs a copyable callable, so the pipe sits behind a shared pointer. The
        // body moves the pipe out and may therefore run only once.
        auto body = [pipe = std::make_shared<platform::ChildPipe>(std::move(*stream)), is_standard_output,
                     sender = channel.sender]() mutable {
            read_helper_stream(std::move(*pipe), is_standard_output, std::move(sender));
        };
        // If the second reader fails to start, the first is already running; ending the group
        // closes the child's side of its pipe and lets it finish.
        if (auto reader = start_reader(std::move(body)); !reader) {
            end_child(child, clock);
            return platform::fail(std::string(helper_reader_failed_message) + reader.error().message);
        }
    }
    // The readers hold their own copies, so from here on only they can send.
    channel.sender.close();

    // The budget starts here, so launching the child and the readers is not charged to it.
    const MonotonicInstant start = clock.now();
    std::int32_t exit_code = 0;
    // Woken by the child's end, or by the end of the budget.
    for (;;) {
        auto ended = child.wait_within(clock, budget_left(clock, start, budget));
        if (!ended) {
            end_child(child, clock);
            return ended.failure();
        }
        if (ended->has_value()) {
            exit_code = translate(**ended);
            break;
        }
        const MonotonicInstant now = clock.now();
        // A wait that returns without an exit code is not yet a timeout; the clock decides. With a
        // budget of 30 s and 29 s gone, the loop waits again for the last second. A clock reading
        // earlier than `start` also goes round again.
        if (now >= start && budget && now - start >= *budget) {
            end_child(child, clock);
            return platform::fail(helper_timed_out_message);
        }
    }

    // Reached only after the child has exited; a budget used up by then leaves no time for output.
    auto collected = collect_output(channel.receiver, clock, start, budget, exit_code, accepted_exit_codes);
    // A child that left a descendant holding its pipes, or whose output went
    // past the cap, still has a group to end.
    if (!collected) end_child(child, clock);
    return collected;
}

platform::Result<std::filesystem::path> system_program(std::string_view below_system_root) {
    auto program = platform::system_tool_path(below_system_root);
    if (!program) return platform::fail(windows_directory_unavailable_message);
    return std::move(*program);
}

// Base64 has no quotes or spaces, so the script passes through command-line quoting unchanged. It
// must stay directly behind `-EncodedCommand`, which takes the next argument as its value.
std::vector<std::string> powershell_arguments(std::string_view script) {
    return {"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand",
            platform::base64_encode(utf16le_bytes(script), platform::Base64Variant::Standard)};
}

platform::Result<std::string> run_powershell_helper(std::string_view script,
                                                    std::vector<std::pair<std::string, std::string>> environment,
                                                    std::uint64_t budget_seconds, const HelperRunSeams& seams) {
    auto command = platform::windows_powershell_command(powershell_arguments(script), std::move(environment));
    if (!command) return platform::fail(windows_directory_unavailable_message);
    auto ran = run_helper_process(std::move(*command), budget_seconds, powershell_accepted, seams);
    if (!ran) return ran.failure();
    // The exit code is left out because only 0 gets this far.
    return std::move(ran->standard_output);
}

}  // namespace packages
