/*
 * Turns the employee's stored session into a short-lived capability and uses it as the bearer of
 * calls to one service. Both entry points, `ensure_cloud_session` and `call_scoped_service`, take
 * a lease on the monitor's session first and then work under the client's lock. There
 * `obtain_capability` reuses the cached capability or has `request_capability` post the access
 * token to the session path, and `accept_scoped_answer` judges the reply before anything is
 * cached. Cancellation and the lease are tested on both sides of an exchange, because the user may
 * sign out while it is under way.
 */
#include "native_auth/scoped_client.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "native_auth/credential_storage.h"
#include "native_auth/json_record.h"
#include "native_auth/session.h"
#include "native_auth/session_check.h"
#include "native_auth/session_lock.h"
#include "native_auth/text_checks.h"
#include "platform/ascii_text.h"
#include "platform/json.h"
#include "platform/url.h"
#include "platform/wall_clock.h"
#include "settings/settings.h"

namespace native_auth {

using platform::fail;
using platform::json::Value;

namespace {

constexpr std::string_view kCloudSessionPath = "/cloud/savoli/v1/session";
constexpr std::string_view kAssistantSessionPath = "/api/native-assistant/v1/session";
// The request names no account: the service learns it from the bearer token alone, which is why
// the account in the answer is compared with the client's.
constexpr std::string_view kSessionRequestBody = "{}";
constexpr std::size_t kMinCapabilityBytes = 19;
constexpr std::size_t kMaxCapabilityBytes = 4096;
constexpr std::size_t kCapabilitySecretBytes = 43;
// A capability is asked with any session that has a second left.
constexpr std::uint64_t kAnyTimeLeftSecs = 1;

// Parsed answers are no larger than what the exchange lets through.
constexpr platform::json::ParseLimits kAnswerLimits{.max_bytes = kScopedSuccessBodyCap, .max_depth = 64};

constexpr std::array<std::string_view, 3> kRootFields = {"id", "name", "link"};
constexpr std::array<std::string_view, 1> kRootOptional = {"link"};
constexpr std::array<std::string_view, 4> kAnswerFields = {"capability", "expires_at", "account", "root"};
// Optional because one reader serves both services; `check_root` decides afterwards whether the
// root had to be there.
constexpr std::array<std::string_view, 1> kAnswerOptional = {"root"};

// Both records ignore keys they do not declare; their optional member counts
// as absent when it is missing or null.
platform::Result<platform::json::Record, AuthError> open_record(const Value& value,
                                                                std::span<const std::string_view> fields,
                                                                std::span<const std::string_view> optional) {
    auto record = platform::json::Record::open(
        value, fields, {.optional = optional, .unknown = platform::json::UnknownKeys::Ignore});
    if (!record) return fail(AuthError::InvalidResponse);
    return std::move(*record);
}

// A missing value and one that is not a string both give nothing. The text is copied, so it
// outlives the parsed document it came from.
std::optional<std::string> string_of(const Value* value) {
    if (value == nullptr) return std::nullopt;
    const auto text = value->as_string();
    if (!text) return std::nullopt;
    return std::string(*text);
}

platform::Result<CloudRoot, AuthError> read_cloud_root(const Value& value) {
    auto record = open_record(value, kRootFields, kRootOptional);
    if (!record) return record.failure();
    auto id = string_of(record->find("id"));
    auto name = string_of(record->find("name"));
    if (!id || !name) return fail(AuthError::InvalidResponse);
    CloudRoot root{.id = std::move(*id), .name = std::move(*name), .link = std::nullopt};
    // A null link counts as absent and is accepted, but a link of another type, such as a number,
    // refuses the whole answer.
    if (const Value* link = record->present("link")) {
        root.link = string_of(link);
        if (!root.link) return fail(AuthError::InvalidResponse);
    }
    return root;
}

// https on the web-drive host and its port, no user or password, no fragment.
bool is_root_link(std::string_view text) {
    auto url = platform::Url::parse(text);
    if (!url) return false;
    return url->scheme() == "https" && url->host_port() == settings::webdrive_host() &&
           url->username().empty() && url->password().empty() && !url->fragment();
}

// The root must match the service: an assistant answer that carries one is refused, and so is a
// cloud answer without one. A cloud root may lack its link, but a link that is there has to pass
// `is_root_link`.
platform::Status<AuthError> check_root(ScopedService service, const std::optional<CloudRoot>& root) {
    if (service == ScopedService::Assistant) {
        if (root) return fail(AuthError::InvalidResponse);
        return {};
    }
    if (!root || !is_uuid_text(root->id) || !is_product_name(root->name))
        return fail(AuthError::InvalidResponse);
    if (root->link && !is_root_link(*root->link)) return fail(AuthError::InvalidResponse);
    return {};
}

// Reuse times are set and compared on this one clock, so a change of the wall clock can neither
// lengthen nor shorten the reuse of a capability already cached.
platform::MonotonicInstant monotonic_now(const ScopedClient& client) { return client.monitor->snapshot->clock->now(); }

// The stored pair, with none stored counting as no access.
platform::Result<Credentials, AuthError> stored_credentials() {
    auto stored = load_checked_credentials();
    if (!stored) return stored.failure();
    if (!*stored) return fail(AuthError::AccessDenied);
    return std::move(**stored);
}

// A session of the stored tokens at `now`, refreshed under "session.lock"
// only when the check says it has expired or has no time left at all; with
// nothing stored there is no access.
platform::Result<ValidatedSession, AuthError> current_session(AuthClient& auth, std::uint64_t now) {
    // The result has two layers: a failed check is passed on as it is, while a check that succeeds
    // but finds no session becomes AccessDenied.
    auto outcome = check_or_refresh_session(auth, now, kAnyTimeLeftSecs, 0);
    if (!outcome) return outcome.failure();
    if (!*outcome) return fail(AuthError::AccessDenied);
    return std::move(**outcome);
}

// Drops the cached capability; its token is wiped as it goes.
void drop_capability(ScopedClient& client) { client.cached.reset(); }

// The order matters. `current_session` comes first because it may refresh the tokens, so the
// credentials are read from storage only afterwards. The stored pair may also have been replaced
// by another sign-in in between, so the token about to be sent is checked itself, and its account
// must again be the client's. Without that second comparison a capability could be requested for a
// different account.
platform::Result<ScopedResponse, AuthError> request_capability(ScopedClient& client, std::uint64_t now) {
    AuthClient& auth = client.auth;
    auto session = current_session(auth, now);
    if (!session) return session.failure();
    if (session->account.id != client.account.id) return fail(AuthError::AccessDenied);

    // The token presented is the one stored now, checked again.
    auto credentials = stored_credentials();
    if (!credentials) return credentials.failure();
    auto checked = check_session(auth, credentials->access, now);
    if (!checked) return checked.failure();
    if (checked->account.id != client.account.id) return fail(AuthError::AccessDenied);
    if (auth.cancel.raised()) return fail(AuthError::Cancelled);

    const std::string_view body = kSessionRequestBody;
    return scoped_http_call(ScopedMethod::Post, scoped_session_path(client.service), credentials->access,
                            {reinterpret_cast<const unsigned char*>(body.data()), body.size()}, false, std::nullopt);
}

}  // namespace

ScopedClient::ScopedClient(Account client_account, SessionMonitorHandle session_monitor,
                           std::uint64_t lease_generation, ScopedService scoped_service)
    : account(std::move(client_account)),
      monitor(std::move(session_monitor)),
      cancel(),
      generation(lease_generation),
      service(scoped_service),
      auth(new_auth_client()) {}

std::string_view scoped_session_path(ScopedService service) {
    return service == ScopedService::Cloud ? kCloudSessionPath : kAssistantSessionPath;
}

std::string_view capability_prefix(ScopedService service) {
    return service == ScopedService::Cloud ? settings::cloud_capability_prefix()
                                           : settings::assistant_capability_prefix();
}

bool is_product_name(std::string_view text) { return platform::equals_ignoring_ascii_case(text, kProductName); }

// The prefix brings its own full stop, so splitting gives exactly three pieces: the prefix's
// letters, a UUID and a secret of 43 characters. With a prefix "xy." the form is "xy.", the UUID,
// a full stop and the secret. One more full stop anywhere makes four pieces and is refused, as is
// a token with the other service's prefix.
bool is_capability_form(ScopedService service, std::string_view token) {
    if (!token.starts_with(capability_prefix(service))) return false;
    if (token.size() < kMinCapabilityBytes || token.size() > kMaxCapabilityBytes) return false;
    if (!std::all_of(token.begin(), token.end(), platform::is_base64url_or_dot)) return false;
    const auto pieces = platform::split(token, '.');
    return pieces.size() == 3 && is_uuid_text(pieces[1]) && pieces[2].size() == kCapabilitySecretBytes;
}

platform::Result<std::uint64_t, AuthError> unix_millis_now() {
    const auto now = platform::system_unix_millis();
    if (!now) return fail(AuthError::ServiceUnavailable);
    return *now;
}

platform::Result<Answer, AuthError> read_scoped_answer(std::string_view body) {
    auto parsed = platform::json::parse(body, kAnswerLimits);
    if (!parsed) return fail(AuthError::InvalidResponse);
    auto record = open_record(*parsed, kAnswerFields, kAnswerOptional);
    if (!record) return record.failure();
    // The results of `find` for the three required fields are used without a null test, which
    // relies on `open_record` having refused a record that lacks one. Making a field optional
    // means adding a test here.
    const auto capability = record->find("capability")->as_string();
    const auto expires_at = record->find("expires_at")->as_u64();
    if (!capability || !expires_at) return fail(AuthError::InvalidResponse);
    auto account = read_account_fields(*record->find("account"));
    if (!account) return account.failure();
    Answer answer{.capability = SecretText(*capability), .expires_at = *expires_at, .account = std::move(*account),
                  .root = std::nullopt};
    if (const Value* root = record->present("root")) {
        auto read = read_cloud_root(*root);
        if (!read) return read.failure();
        answer.root = std::move(*read);
    }
    return answer;
}

platform::Result<Capability, AuthError> accept_scoped_answer(ScopedService service, std::string_view body,
                                                             std::string_view account_id, std::uint64_t now_ms,
                                                             platform::MonotonicInstant now) {
    auto answer = read_scoped_answer(body);
    if (!answer) return answer.failure();
    // From here on a refused token is wiped with the answer that holds it.
    if (auto valid = validate_account(answer->account); !valid) return valid.failure();
    if (answer->account.id != account_id) return fail(AuthError::AccessDenied);
    // The first test also keeps the unsigned subtraction from wrapping. With `now_ms` at
    // 1,000,000, an end of 1,310,000 is accepted, while 1,000,000 (already over) and 1,310,001
    // (too long a life) are refused.
    if (answer->expires_at <= now_ms || answer->expires_at - now_ms > kCapabilityMaxLifetimeMs)
        return fail(AuthError::AccessDenied);
    if (!is_capability_form(service, answer->capability.view())) return fail(AuthError::InvalidResponse);
    if (auto root = check_root(service, answer->root); !root) return root.failure();

    // The shorter of the remaining life and five minutes: 310,000 ms left gives 300,000 ms of
    // reuse, 45,000 ms left gives 45,000. A capability is therefore not reused past the end the
    // service stated, as measured when the answer was judged.
    const std::uint64_t reuse_ms = std::min(answer->expires_at - now_ms, kCapabilityMaxReuseMs);
    return Capability{
        .token = std::move(answer->capability),
        .account = std::move(answer->account),
        .root = std::move(answer->root),
        .reuse_until = now + std::chrono::milliseconds(reuse_ms),
    };
}

platform::Result<ScopedClientHandle, AuthError> new_scoped_client(const SessionMonitorHandle& monitor,
                                                                  ScopedService service) {
    const SessionSnapshot snapshot = read_session_snapshot(*monitor);
    if (!snapshot.account) return fail(AuthError::AccessDenied);
    const std::uint64_t generation = monitor->lease_generation->load();
    // Asked after the account and the generation have been read, so that a client is not made from
    // the data of a session that has already ended.
    if (!is_session_current(*monitor)) return fail(AuthError::AccessDenied);
    return std::make_unique<ScopedClient>(*snapshot.account, monitor, generation, service);
}

// Cancellation and the lease are tested before the cache, so a capability that is still fresh is
// not handed out for a session that has ended. The lease was taken before the wait for the lock,
// which another thread may have held for a whole exchange.
platform::Status<AuthError> obtain_capability(ScopedClient& client, const SessionLease& lease) {
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    if (!is_lease_current(lease)) return fail(AuthError::AccessDenied);
    if (client.cached && monotonic_now(client) < client.cached->reuse_until) return {};

    AuthClient& auth = client.auth;
    const std::uint64_t now = auth.now_secs();
    if (auth.cancel.raised()) return fail(AuthError::Cancelled);
    auto response = request_capability(client, now);
    if (!response) return response.failure();
    if (auth.cancel.raised()) return fail(AuthError::Cancelled);
    // Only 200 can carry a capability. Another success, such as 204, is mapped to an error just
    // like a 4xx or 5xx.
    if (response->status != 200) {
        if (response->body.size() > kMaxReplyBytes) return fail(AuthError::InvalidResponse);
        return fail(map_auth_http_error(AuthResponse{.status = response->status, .body = std::move(response->body)}));
    }

    auto now_ms = unix_millis_now();
    if (!now_ms) return now_ms.failure();
    // Both clocks are read after the answer has arrived, so the time spent on the exchange is not
    // counted as reuse time.
    auto accepted =
        accept_scoped_answer(client.service, response->body.view(), client.account.id, *now_ms, monotonic_now(client));
    if (!accepted) return accepted.failure();
    // The exchange may have lasted many seconds, so both conditions are tested again; a capability
    // obtained for a session that has since ended is discarded uncached.
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    if (!is_lease_current(lease)) return fail(AuthError::AccessDenied);
    if (accepted->account.id != client.account.id) return fail(AuthError::AccessDenied);

    // Reached only when everything has passed. A failure further up leaves an outdated capability
    // in `cached`, which does no harm as long as callers stop on failure and the reuse time is
    // tested on the next call.
    drop_capability(client);
    client.cached = std::move(*accepted);
    return {};
}

platform::Result<CloudRoot, AuthError> ensure_cloud_session(ScopedClient& client) {
    if (client.service != ScopedService::Cloud) return fail(AuthError::InvalidRequest);
    auto lease = current_lease(*client.monitor, client.cancel, client.generation);
    if (!lease) return lease.failure();
    return under_client_lock<CloudRoot>(client, [&]() -> platform::Result<CloudRoot, AuthError> {
        if (auto obtained = obtain_capability(client, *lease); !obtained) return obtained.failure();
        if (!client.cached || !client.cached->root) return fail(AuthError::InvalidResponse);
        // A copy, because another thread may replace or drop the cached capability as soon as the
        // lock is released.
        return CloudRoot(*client.cached->root);
    });
}

platform::Result<ScopedResponse, AuthError> call_scoped_service(ScopedClient& client, ScopedMethod method,
                                                                std::string_view path,
                                                                std::span<const unsigned char> body, bool binary,
                                                                const std::optional<ByteRange>& range) {
    // Refused before a capability is asked for, so that nothing goes out at all.
    if (auto target = check_scoped_target(path, range); !target) return target.failure();
    auto lease = current_lease(*client.monitor, client.cancel, client.generation);
    if (!lease) return lease.failure();
    return under_client_lock<ScopedResponse>(client, [&]() -> platform::Result<ScopedResponse, AuthError> {
        if (auto obtained = obtain_capability(client, *lease); !obtained) return obtained.failure();
        if (!client.cached) return fail(AuthError::AccessDenied);
        // The token is passed by reference out of `cached`; the lock, held for the whole exchange,
        // keeps other threads from dropping it meanwhile. Calls on one client therefore run one
        // after another.
        auto response = scoped_http_call(method, path, client.cached->token, body, binary, range);
        if (!response) return response.failure();
        if (client.cancel.raised()) return fail(AuthError::Cancelled);
        // Done before the session tests below, so the rejected capability goes even when the reply
        // itself is withheld. The call is not repeated here; the caller receives the 401 and
        // decides.
        if (response->status == 401) drop_capability(client);
        // The reply counts only if the session it was sent under still holds.
        if (!is_lease_current(*lease)) return fail(AuthError::AccessDenied);
        // The service may already have carried out the request when this fails, so AccessDenied
        // here does not prove that nothing was changed.
        if (client.monitor->lease_generation->load() != client.generation) return fail(AuthError::AccessDenied);
        return response;
    });
}

}  // namespace native_auth
