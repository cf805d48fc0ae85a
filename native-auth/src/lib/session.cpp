/*
 * Decides whether the stored tokens still stand for a session and, when they have run out or
 * nearly so, trades the refresh token for a new pair. `validate_session` and its callers go
 * through `check_or_refresh_session`, which asks the service first and takes "session.lock" only
 * when a refresh is due. `refresh_tokens` then repeats the check under the lock before it spends
 * the token. The request id in the client's `refresh_cache` ties a failed refresh to its retry.
 * `sign_out` takes the same lock, so its delete cannot fall in the middle of such a refresh.
 */
#include "native_auth/session.h"

#include <utility>

#include "native_auth/credential_storage.h"
#include "native_auth/device_sign_in.h"
#include "native_auth/session_lock.h"
#include "native_auth/token_exchange.h"
#include "native_auth/tokens.h"
#include "platform/json.h"
#include "platform/secret.h"

namespace native_auth {

using platform::fail;

namespace {

// Keeps the cached request id while the stored refresh token is the one it
// was drawn for, so that a retry is recognised by the service.
platform::Status<AuthError> choose_request_id(AuthClient& client, const SecretText& refresh_token) {
    if (client.refresh_cache &&
        platform::constant_time_equal(client.refresh_cache->refresh_token.view(), refresh_token.view()))
        return {};
    // Drawn before the cache is touched, so a failure here leaves the earlier token and id in
    // place.
    auto id = random_token_b64url();
    if (!id) return id.failure();
    client.refresh_cache.reset();
    client.refresh_cache.emplace(RefreshCache{.refresh_token = refresh_token.clone(), .request_id = std::string(id->view())});
    return {};
}

platform::Result<AuthResponse, AuthError> post_refresh(AuthClient& client) {
    // `choose_request_id` must have succeeded first, since the cache is dereferenced without a
    // test. The answer goes back whatever its status; `accept_token_reply` judges that.
    const RefreshCache& cache = *client.refresh_cache;
    platform::json::SortedObject members;
    members.add("grant_type", "refresh_token")
        .add("refresh_token", cache.refresh_token.view())
        .add("request_id", cache.request_id);
    auto request = build_auth_request(AuthEndpoint::Token, members);
    if (!request) return request.failure();
    return call_auth_service(client.agent, std::move(*request));
}

platform::Status<AuthError> revoke_refresh_token(AuthClient& client, const SecretText& refresh_token) {
    platform::json::SortedObject members;
    members.add("refresh_token", refresh_token.view());
    auto request = build_auth_request(AuthEndpoint::Revoke, members);
    if (!request) return request.failure();
    auto response = call_auth_service(client.agent, std::move(*request));
    if (!response) return response.failure();
    if (response->status == 200 || response->status == 204) return {};
    return fail(map_auth_http_error(*response));
}

}  // namespace

platform::Result<std::optional<Credentials>, AuthError> load_checked_credentials() {
    auto loaded = load_credentials();
    if (!loaded) return loaded.failure();
    if (!*loaded) return std::optional<Credentials>();
    // A badly formed pair is an error, not an absent one, so callers do not take it for a
    // signed-out state.
    if (auto format = check_credentials_format(**loaded); !format) return format.failure();
    return loaded;
}

SessionOutcome check_or_refresh_session(AuthClient& client, std::uint64_t now, std::uint64_t refresh_below,
                                        std::uint64_t min_left) {
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    {
        auto stored = load_checked_credentials();
        if (!stored) return stored.failure();
        if (!*stored) return std::optional<ValidatedSession>();
        auto checked = check_session(client, (*stored)->access, now);
        // With the limits of `validate_session`, 46 seconds left is accepted here and 45 goes on
        // to a refresh.
        if (checked && time_left(*checked, now) >= refresh_below) {
            if (client.cancel.raised()) return fail(AuthError::Cancelled);
            return std::optional<ValidatedSession>(std::move(*checked));
        }
        // Of the errors, only Expired leads to a refresh. Others say nothing certain about the
        // access token, so the refresh token is not spent on them.
        if (!checked && checked.error() != AuthError::Expired) return checked.failure();
    }

    // Held until this function returns, so it covers the refresh below, as `refresh_tokens`
    // requires.
    auto lock = lock_session_wait(client.cancel);
    if (!lock) return lock.failure();
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    {
        // Another process may have signed out while this one waited.
        auto stored = load_credentials();
        if (!stored) return stored.failure();
        // `refresh_tokens` reports an empty store as AccessDenied. Testing here first turns a
        // sign-out during the wait into "no session" instead.
        if (!*stored) return std::optional<ValidatedSession>();
    }
    auto refreshed = refresh_tokens(client, now, min_left);
    if (!refreshed) return refreshed.failure();
    return std::optional<ValidatedSession>(std::move(*refreshed));
}

SessionOutcome validate_session(AuthClient& client) {
    return check_or_refresh_session(client, client.now_secs(), kRefreshBelowSecs, kRefreshMinLeftSecs);
}

platform::Result<ValidatedSession, AuthError> refresh_tokens(AuthClient& client, std::uint64_t now,
                                                             std::uint64_t min_left) {
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    auto stored = load_checked_credentials();
    if (!stored) return stored.failure();
    if (!*stored) return fail(AuthError::AccessDenied);
    const Credentials& credentials = **stored;

    // Another holder of the lock may have refreshed already.
    auto checked = check_session(client, credentials.access, now);
    if (checked && time_left(*checked, now) > min_left) {
        if (client.cancel.raised()) return fail(AuthError::Cancelled);
        return std::move(*checked);
    }
    if (!checked && checked.error() != AuthError::Expired) return checked.failure();

    if (auto chosen = choose_request_id(client, credentials.refresh); !chosen) return chosen.failure();
    auto response = post_refresh(client);
    if (!response) return response.failure();

    auto accepted = accept_token_reply(client, std::move(*response), now);
    if (!accepted) {
        // Only these two errors end the stored sign-in. After another one, such as Cancelled,
        // nothing is deleted here and the cached request id stays, so a retry with the same
        // refresh token sends the same id.
        const AuthError error = accepted.error();
        if (error != AuthError::AccessDenied && error != AuthError::Expired) return accepted.failure();
        if (auto deleted = delete_credentials(); !deleted) return deleted.failure();
        client.refresh_cache.reset();
        return fail(error);
    }
    // The new pair is already stored at this point, so a session too short for `min_left` fails
    // the call without undoing the refresh.
    return require_time_left(std::move(*accepted), now, min_left);
}

platform::Result<ValidatedSession, AuthError> revalidate_session_for(AuthClient& client, const Account& account) {
    // A flag still raised, as `sign_out` leaves it, would make `validate_session` return Cancelled
    // at once.
    client.cancel.lower();
    auto outcome = validate_session(client);
    if (!outcome) return outcome.failure();
    if (!*outcome) return fail(AuthError::AccessDenied);
    if ((*outcome)->account.id != account.id) return fail(AuthError::AccessDenied);
    return std::move(**outcome);
}

platform::Status<AuthError> sign_out(AuthClient& client) {
    client.cancel.raise();
    abandon_device_sign_in(client);

    // `lock_session_wait` would stop with Cancelled because of the flag raised above; this attempt
    // does not look at the flag. Without the lock nothing is deleted.
    auto lock = try_lock_session();
    if (!lock) return lock.failure();
    // Read before the delete, because the revoke needs the refresh token. A failed read is
    // reported only after the delete, so an entry that cannot be read does not block its own
    // removal.
    auto stored = load_credentials();
    client.refresh_cache.reset();
    if (auto deleted = delete_credentials(); !deleted) return deleted.failure();
    if (!stored) return stored.failure();
    if (!*stored) return {};
    // The local pair is gone by now; a failure here concerns only the service's side.
    return revoke_refresh_token(client, (*stored)->refresh);
}

platform::Status<std::string> require_employee_session() {
    AuthClient client = new_auth_client();
    auto outcome = validate_session(client);
    if (!outcome) return fail(std::string(kEmployeeCheckFailedText));
    if (!*outcome) return fail(std::string(kEmployeeSignInFirstText));
    return {};
}

}  // namespace native_auth
