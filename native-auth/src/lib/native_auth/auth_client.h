// The client of the auth service: one HTTPS agent, the cancel flag shared
// with the client's owner, and the state of a refresh or a device sign-in in
// progress. Each user of the service builds its own; it is never shared
// between threads, except for its cancel flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native_auth/auth_error.h"
#include "native_auth/tokens.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "platform/https.h"
#include "platform/json.h"
#include "platform/result.h"

namespace native_auth {

using platform::MonotonicInstant;

// The last refresh request, so that a retry of the same refresh token
// carries the same idempotency id.
struct RefreshCache {
    SecretText refresh_token;
    std::string request_id;
};

// The device sign-in in progress. Times are on the client clock.
struct DeviceSignIn {
    SecretText code_verifier;  // 43 characters
    SecretText device_code;    // 1 to 512 bytes
    std::uint64_t deadline = 0;
    std::uint64_t earliest_poll = 0;
    std::uint64_t interval = 0;  // 5 to 60 seconds
};

struct AuthClient {
    std::optional<RefreshCache> refresh_cache;
    platform::https::Agent agent;
    platform::CancelFlag cancel;
    std::optional<DeviceSignIn> pending;
    // The client clock: `created` and `next_poll_at` are its instants.
    std::shared_ptr<const platform::MonotonicClock> clock;
    MonotonicInstant created;
    std::optional<MonotonicInstant> next_poll_at;
    std::uint64_t generation = 0;

    // Whole seconds on the monotonic clock since `created`; 0 if earlier.
    std::uint64_t now_secs() const;
};

inline constexpr std::string_view kAuthUserAgent = "Savoli-Native-Auth/1";
inline constexpr std::chrono::milliseconds kAuthOverallTimeout{30'000};
inline constexpr std::chrono::milliseconds kAuthConnectTimeout{5'000};

platform::https::AgentOptions auth_agent_options();

// Builds the client on `clock`; it does not fail and sends nothing.
AuthClient new_auth_client(std::shared_ptr<const platform::MonotonicClock> clock =
                               std::make_shared<platform::SteadyClock>());

enum class AuthEndpoint : std::uint8_t { Start = 0, Poll = 1, Token = 2, Session = 3, Revoke = 4 };

std::string_view auth_endpoint_name(AuthEndpoint endpoint);

struct AuthRequest {
    std::optional<SecretText> body;    // compact JSON, for POST endpoints
    std::optional<SecretText> bearer;  // access token for the authorization header
    AuthEndpoint endpoint = AuthEndpoint::Start;
};

struct AuthResponse {
    std::uint16_t status = 0;  // never 300 to 399
    SecretText body;           // at most 16,384 bytes
};

// A POST request whose body is the members, compact and ordered by name.
platform::Result<AuthRequest, AuthError> build_auth_request(AuthEndpoint endpoint,
                                                            const platform::json::SortedObject& members);

// One request, sent once. The request's body and bearer are wiped on every
// path; `request` is left empty.
platform::Result<AuthResponse, AuthError> call_auth_service(platform::https::Agent& agent, AuthRequest&& request);

// An unexpected status and its `error` member, as an AuthError.
AuthError map_auth_http_error(const AuthResponse& response);

// ServiceUnavailable for a failure a retry can cure, else InvalidResponse.
AuthError is_transient_transport_error(const platform::https::TransportError& error);

// The pairs of a query in the URL form encoding, in order, repeats kept.
std::vector<std::pair<std::string, std::string>> collect_query_pairs(std::string_view query);

}  // namespace native_auth
