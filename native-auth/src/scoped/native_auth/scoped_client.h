// The scoped-services client: calls the cloud and assistant services with a
// short-lived capability token that the service issues for one account,
// obtained with the employee's access token and kept for at most five
// minutes. A reply that arrives after the session the call started under
// stopped being current never reaches the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native_auth/account.h"
#include "native_auth/auth_client.h"
#include "native_auth/auth_error.h"
#include "native_auth/scoped_http.h"
#include "native_auth/session_monitor.h"
#include "native_auth/tokens.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace native_auth {

enum class ScopedService : std::uint8_t { Cloud = 0, Assistant = 1 };

// "/cloud/savoli/v1/session" or "/api/native-assistant/v1/session".
std::string_view scoped_session_path(ScopedService service);

// Two lowercase letters and a full stop, different for the two services
// (built-in settings).
std::string_view capability_prefix(ScopedService service);

// The user's cloud root folder, as the cloud service names it.
struct CloudRoot {
    std::string id;    // UUID text
    std::string name;  // the product name
    std::optional<std::string> link;  // https on the web-drive host
};

// An accepted capability. The service's own end of validity is not kept,
// only how long it may be reused.
struct Capability {
    SecretText token;
    Account account;
    std::optional<CloudRoot> root;  // present for Cloud only
    platform::MonotonicInstant reuse_until{};
};

// The body of a 200 answer to the session request.
struct Answer {
    SecretText capability;
    std::uint64_t expires_at = 0;  // Unix milliseconds
    Account account;
    std::optional<CloudRoot> root;
};

inline constexpr std::uint64_t kCapabilityMaxReuseMs = 300'000;
inline constexpr std::uint64_t kCapabilityMaxLifetimeMs = 310'000;
inline constexpr std::string_view kProductName = "Savoli";

// One per worker and service. Several threads may use one client; its lock
// serialises them, from before a capability is obtained until the reply to
// the service call has been judged.
struct ScopedClient {
    Account account;               // of the monitor's snapshot when the client was made
    SessionMonitorHandle monitor;  // keeps the session-validation thread alive
    platform::CancelFlag cancel;
    std::uint64_t generation = 0;  // the monitor's lease_generation at the start
    ScopedService service = ScopedService::Cloud;

    std::mutex mutex;  // guards the three below
    AuthClient auth;
    std::optional<Capability> cached;
    bool broken = false;  // an operation ended with an exception while it held the lock

    ScopedClient(Account client_account, SessionMonitorHandle session_monitor, std::uint64_t lease_generation,
                 ScopedService scoped_service);
    ScopedClient(const ScopedClient&) = delete;
    ScopedClient& operator=(const ScopedClient&) = delete;
};

using ScopedClientHandle = std::unique_ptr<ScopedClient>;

// A client for the account of the monitor's current snapshot. Sends nothing.
platform::Result<ScopedClientHandle, AuthError> new_scoped_client(const SessionMonitorHandle& monitor,
                                                                  ScopedService service);

// Obtains or reuses the cloud capability; a copy of its root folder.
platform::Result<CloudRoot, AuthError> ensure_cloud_session(ScopedClient& client);

// One call to the client's service with the capability as bearer. Every
// status but a redirect is returned, 401 included; a 401 also drops the
// capability so that the next call obtains a new one.
platform::Result<ScopedResponse, AuthError> call_scoped_service(ScopedClient& client, ScopedMethod method,
                                                                std::string_view path,
                                                                std::span<const unsigned char> body, bool binary,
                                                                const std::optional<ByteRange>& range);

// The caller holds the client's lock. Leaves a capability in `cached`
// unless it fails.
platform::Status<AuthError> obtain_capability(ScopedClient& client, const SessionLease& lease);

// Reads the session answer as an object or a four-element array.
platform::Result<Answer, AuthError> read_scoped_answer(std::string_view body);

// Judges a 200 answer at wall-clock `now_ms`; `now` is the monotonic clock
// from which its reuse time counts.
platform::Result<Capability, AuthError> accept_scoped_answer(ScopedService service, std::string_view body,
                                                             std::string_view account_id, std::uint64_t now_ms,
                                                             platform::MonotonicInstant now);

// The wall clock in whole milliseconds since 1970; before 1970 it fails.
platform::Result<std::uint64_t, AuthError> unix_millis_now();

// Exactly six bytes equal to "Savoli" without regard to ASCII letter case.
bool is_product_name(std::string_view text);

// The capability token's own form for `service`, as the service issues it.
bool is_capability_form(ScopedService service, std::string_view token);

// Runs `work` under the client's lock. A client whose lock an earlier fault
// broke fails with ServiceUnavailable; an exception out of `work` breaks it.
template <class T, class Work>
platform::Result<T, AuthError> under_client_lock(ScopedClient& client, Work&& work) {
    std::lock_guard lock(client.mutex);
    if (client.broken) return platform::fail(AuthError::ServiceUnavailable);
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        client.broken = true;
        return platform::fail(AuthError::ServiceUnavailable);
    }
}

}  // namespace native_auth
