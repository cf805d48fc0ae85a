// The hidden children of the editor bridge (the registry and account tools,
// the owner-only script): polled on the calling thread, ended with their
// whole process group when they outlive their limit, exit code 0 required,
// standard output read only after the end and capped before the read starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "native_auth/auth_error.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/result.h"

namespace native_auth {

inline constexpr auto kBridgeChildLimit = std::chrono::seconds(3);
inline constexpr auto kBridgeChildPoll = std::chrono::milliseconds(10);
// How long the pipe may still take to close, and a killed group to end, after
// the child itself has ended: a descendant left holding the pipe is ended
// with the group, so this is only a bound, never a normal wait.
inline constexpr auto kBridgeChildEndWait = std::chrono::seconds(1);
inline constexpr std::size_t kSystemToolOutputCap = 8'192;

// The child's standard output, valid UTF-8 of at most `output_cap` bytes;
// every failure is CredentialStoreUnavailable (7).
platform::Result<std::string, AuthError> run_bridge_child(platform::ChildCommand command, std::size_t output_cap,
                                                          const platform::MonotonicClock& clock);

// A Windows tool with the cap of 8,192 bytes.
platform::Result<std::string, AuthError> run_system_tool(platform::ChildCommand command,
                                                         const platform::MonotonicClock& clock);

}  // namespace native_auth
