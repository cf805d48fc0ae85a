// The private record folder of the editor bridge and the guarded read of one
// record file: no link on the way, owner-only by the PowerShell script, kind
// and size taken from the open file itself. Every failure is AuthError 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "native_auth/auth_error.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace native_auth {

inline constexpr std::string_view kPrivateFolderBelowLocalAppData = "Savoli/NativeAuth/ActionBridge";
inline constexpr std::size_t kPeerRecordCap = 8'192;
inline constexpr std::uint64_t kPeerRecordFileCap = 65'536;
inline constexpr std::size_t kAclScriptOutputCap = 4'096;
inline constexpr std::string_view kAclPathVariable = "SAVOLI_ACTION_PRIVATE_PATH";
inline constexpr std::string_view kAclPrepareVariable = "SAVOLI_ACTION_PRIVATE_PREPARE";

enum class AclScriptMode { Check, Prepare };

// The text of the owner-only script, as it is passed after -Command.
std::string_view private_acl_script_text();

// `LOCALAPPDATA` joined with the folder's place; none when it is unset or empty.
std::optional<std::filesystem::path> private_folder_path();

// Absolute, no "..", and no reparse point of any kind on the path or on an
// ancestor; an entry that cannot be examined fails, a missing one is skipped.
platform::Status<AuthError> check_private_path(const std::filesystem::path& path);

// A real folder that the script finds owner-only.
platform::Status<AuthError> check_private_dir(const std::filesystem::path& path, const platform::MonotonicClock& clock);

platform::Status<AuthError> run_private_acl_script(const std::filesystem::path& path, AclScriptMode mode,
                                                   const platform::MonotonicClock& clock);

// The record bytes (at most 8,192); they hold the editor's token.
platform::Result<platform::SecretBuffer, AuthError> read_peer_record(const std::filesystem::path& path,
                                                                     const platform::MonotonicClock& clock);

}  // namespace native_auth
