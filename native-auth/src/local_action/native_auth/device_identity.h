// The device identity: one Windows user on one machine, as the SHA-256 of a
// fixed label, the platform name "windows", the machine GUID and the user's
// SID. The hub and every bridge-capable editor hash the same input, so the
// platform name stays "windows" on every build of the hub.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "native_auth/auth_error.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace native_auth {

// 64 lowercase hexadecimal characters.
using DeviceIdentity = std::string;

inline constexpr std::string_view kDevicePlatformName = "windows";

// The last white-space piece of the first line holding "MachineGuid".
std::optional<std::string> parse_machine_guid(std::string_view registry_output);
// The text after the last comma, trimmed, its outer quotation marks removed.
std::string parse_user_sid(std::string_view account_output);
// The label, the platform name, the GUID and the SID, each followed by a zero byte.
std::string device_identity_input(std::string_view label, std::string_view guid, std::string_view sid);

// Runs the two tools below `SystemRoot` every time; AuthError 7 on any failure.
platform::Result<DeviceIdentity, AuthError> compute_device_identity_uncached(const platform::MonotonicClock& clock);

// The identity kept for the whole process after the first success; no tool
// runs and no variable is read once it is known.
platform::Result<DeviceIdentity, AuthError> compute_device_identity(const platform::MonotonicClock& clock);
platform::Result<DeviceIdentity, AuthError> compute_device_identity();

}  // namespace native_auth
