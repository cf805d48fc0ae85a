/*
 * Runs one child process to its end and returns what it wrote to standard output.
 * `run_bridge_child` starts it with a pipe, polls its exit code on the calling thread, ends its
 * group, and only then lets `read_to_end` drain the pipe. The order matters, since a pipe reports
 * its end only once no process holds the writing side. A failure at any step gives the same error
 * code, so callers cannot tell the steps apart.
 */
#include "native_auth/bridge_child.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "platform/utf8.h"

namespace native_auth {

namespace {

using platform::fail;
using platform::MonotonicDuration;
using platform::MonotonicInstant;

// No child of the bridge outlives a call: the group goes, and the wait for it is bounded.
void end_child(platform::ChildProcess& child, const platform::MonotonicClock& clock) {
    child.end_group();
    (void)child.wait_within(clock, kBridgeChildEndWait);
}

// A reading earlier than `start` counts as not passed, so a clock that steps back cannot end the
// child early. The limit itself counts as passed: at exactly 3 s the answer is true.
bool limit_passed(const platform::MonotonicClock& clock, MonotonicInstant start) {
    const MonotonicInstant now = clock.now();
    return now >= start && now - start >= kBridgeChildLimit;
}

// Reads to the end of the pipe, at most `cap` + 1 bytes, each read bounded.
platform::Result<std::string, AuthError> read_to_end(platform::ChildPipe& pipe, std::size_t cap,
                                                     const platform::MonotonicClock& clock) {
    std::string bytes;
    std::array<unsigned char, 4'096> buffer{};
    const MonotonicInstant start = clock.now();
    for (;;) {
        const MonotonicInstant now = clock.now();
        const MonotonicDuration spent = now < start ? MonotonicDuration::zero() : now - start;
        if (spent >= kBridgeChildEndWait) return fail(AuthError::CredentialStoreUnavailable);
        // One byte more than the cap is asked for, to tell a full output from one that is too
        // long. With a cap of 8,192 and 8,192 bytes held, the room is 1: a read of 0 returns the
        // text, a read of 1 fails below.
        const std::size_t room = std::min(buffer.size(), cap + 1 - bytes.size());
        // Each read gets what is left of one shared second, not a second of its own, so output
        // that trickles in cannot stretch the wait.
        auto got = pipe.read_within(std::span(buffer).first(room), clock, kBridgeChildEndWait - spent);
        if (!got || !got->has_value()) return fail(AuthError::CredentialStoreUnavailable);
        if (**got == 0) return bytes;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), **got);
        if (bytes.size() > cap) return fail(AuthError::CredentialStoreUnavailable);
    }
}

}  // namespace

platform::Result<std::string, AuthError> run_bridge_child(platform::ChildCommand command, std::size_t output_cap,
                                                          const platform::MonotonicClock& clock) {
    command.error_output = platform::ErrorOutput::NullDevice;
    auto started = platform::ChildProcess::start_piped(command);
    if (!started) return fail(AuthError::CredentialStoreUnavailable);
    platform::ChildProcess child = std::move(*started);
    auto output = child.take_output();
    if (!output) {
        end_child(child, clock);
        return fail(AuthError::CredentialStoreUnavailable);
    }

    const MonotonicInstant start = clock.now();
    for (;;) {
        auto ended = child.exit_code();
        if (!ended) {
            end_child(child, clock);
            return fail(AuthError::CredentialStoreUnavailable);
        }
        if (ended->has_value()) {
            // Whatever the child left running in its group would hold the
            // pipe open and make its end never come.
            end_child(child, clock);
            if (**ended != 0) return fail(AuthError::CredentialStoreUnavailable);
            break;
        }
        // Tested after the exit code, so a child that ended during the last sleep still counts as
        // ended in time.
        if (limit_passed(clock, start)) {
            end_child(child, clock);
            return fail(AuthError::CredentialStoreUnavailable);
        }
        platform::sleep_for(clock, kBridgeChildPoll);
    }

    auto bytes = read_to_end(*output, output_cap, clock);
    if (!bytes) return bytes.failure();
    if (!platform::utf8::is_valid(*bytes)) return fail(AuthError::CredentialStoreUnavailable);
    return bytes;
}

platform::Result<std::string, AuthError> run_system_tool(platform::ChildCommand command,
                                                         const platform::MonotonicClock& clock) {
    return run_bridge_child(std::move(command), kSystemToolOutputCap, clock);
}

}  // namespace native_auth
