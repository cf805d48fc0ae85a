// Sign-in through the browser with a device code and PKCE (S256).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native_auth/auth_client.h"
#include "native_auth/session_check.h"
#include "platform/json.h"
#include "platform/result.h"

namespace native_auth {

// What the sign-in page shows for one attempt.
struct SignInPrompt {
    std::string verification_uri_complete;
    std::string user_code;
    std::uint64_t generation = 0;
};

enum class PollKind { KeepPolling, SignedIn, Failed };

struct PollOutcome {
    PollKind kind = PollKind::KeepPolling;
    std::optional<ValidatedSession> session;        // SignedIn
    AuthError error = AuthError::InvalidResponse;  // Failed
};

platform::Result<SignInPrompt, AuthError> start_device_sign_in(AuthClient& client, std::string_view device_name);

PollOutcome poll_device_sign_in(AuthClient& client, const SignInPrompt& prompt);

// Drops the pending sign-in (wiping its secrets), clears `next_poll_at` and
// raises the generation: what a Cancel or a sign-out does to the client.
void abandon_device_sign_in(AuthClient& client);

platform::Status<AuthError> check_verification_link(std::string_view link, std::string_view user_code);

// 32 bytes from the OS random source as base64url without padding (43 characters).
platform::Result<SecretText, AuthError> random_token_b64url();

// `retry_after` of an object, when it is a non-negative integer.
std::optional<std::uint64_t> read_retry_after(const platform::json::Value& value);

// The session back only when strictly more than `min_left` seconds remain; else Expired.
platform::Result<ValidatedSession, AuthError> require_time_left(ValidatedSession session, std::uint64_t now,
                                                                std::uint64_t min_left);

}  // namespace native_auth
