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

// The body of a 200 answer to "start", in field order.
struct StartReply {
    SecretText device_code;
    std::string user_code;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
    std::string verification_uri_complete;
};

// The body of a 200 answer to "poll".
struct PollReply {
    std::string status;
    std::uint64_t interval = 0;
};

// Another status gives map_auth_http_error; a 200 body that is not the record, InvalidResponse.
platform::Result<StartReply, AuthError> read_start_reply(const AuthResponse& response);
platform::Result<PollReply, AuthError> read_poll_reply(const AuthResponse& response);

platform::Result<SignInPrompt, AuthError> start_device_sign_in(AuthClient& client, std::string_view device_name);

PollOutcome poll_device_sign_in(AuthClient& client, const SignInPrompt& prompt);

// The end of a poll that reached the service, while "session.lock" is held:
// a transient failure lengthens the interval, `next_poll_at` moves on, and
// the result becomes the outcome. A confirmed session is SignedIn even when
// the cancel flag went up after its tokens were stored: they are stored, so
// the sign-in happened. Pending and SlowDown mean "keep polling".
PollOutcome settle_poll(AuthClient& client, platform::Result<ValidatedSession, AuthError> result);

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
