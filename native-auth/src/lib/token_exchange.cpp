/*
 * Takes the service's answer to a token request through to a stored pair of tokens. The reply is
 * parsed, its values are checked, and the new access token is then put to the service by
 * `check_session` before anything is stored. A failure before the store leaves the old pair and
 * the client's refresh cache as they were. The error chosen matters to `refresh_tokens`, which
 * deletes the stored pair on AccessDenied and Expired but not on InvalidResponse.
 */
#include "native_auth/token_exchange.h"

#include "native_auth/credential_storage.h"
#include "native_auth/json_record.h"

namespace native_auth {

using platform::fail;

namespace {

constexpr std::string_view kTokenType = "Bearer";
constexpr std::uint64_t kMaxAccessLifetime = 900;
// 30 days in seconds.
constexpr std::uint64_t kMaxRefreshLifetime = 2'592'000;

struct TokenReply {
    SecretText access_token;
    SecretText refresh_token;
    std::string token_type;
    std::uint64_t expires_in = 0;
    std::uint64_t refresh_expires_in = 0;
    std::string scope;
    Account account;
};

platform::Result<TokenReply, AuthError> read_token_reply(std::string_view body) {
    auto value = parse_reply_json(body);
    if (!value) return value.failure();
    auto fields = record_fields(*value, {"access_token", "refresh_token", "token_type", "expires_in",
                                         "refresh_expires_in", "scope", "account"});
    if (!fields) return fields.failure();
    // Positions follow the list of names above; a value of the wrong type is caught by the joint
    // test below.
    const auto access = (*fields)[0]->as_string();
    const auto refresh = (*fields)[1]->as_string();
    const auto token_type = (*fields)[2]->as_string();
    const auto expires_in = (*fields)[3]->as_u64();
    const auto refresh_expires_in = (*fields)[4]->as_u64();
    const auto scope = (*fields)[5]->as_string();
    auto account = read_account_fields(*(*fields)[6]);
    if (!access || !refresh || !token_type || !expires_in || !refresh_expires_in || !scope || !account)
        return fail(AuthError::InvalidResponse);
    return TokenReply{SecretText(*access), SecretText(*refresh), std::string(*token_type), *expires_in,
                      *refresh_expires_in,  std::string(*scope),  std::move(account).value()};
}

}  // namespace

platform::Result<ValidatedSession, AuthError> accept_token_reply(AuthClient& client, AuthResponse&& response,
                                                                 std::uint64_t now) {
    // Owned here, so the body is wiped when this returns, whichever way.
    const AuthResponse answer = std::move(response);
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    if (answer.status != 200) return fail(map_auth_http_error(answer));

    auto reply = read_token_reply(answer.body.view());
    if (!reply) return reply.failure();
    if (auto valid = validate_account(reply->account); !valid) return valid.failure();
    // A well-formed answer for another token type or scope is a refusal, whereas lifetimes out of
    // range below count as a malformed answer.
    if (reply->token_type != kTokenType || reply->scope != kSessionScope) return fail(AuthError::AccessDenied);
    if (reply->expires_in < 1 || reply->expires_in > kMaxAccessLifetime) return fail(AuthError::InvalidResponse);
    if (reply->refresh_expires_in < 1 || reply->refresh_expires_in > kMaxRefreshLifetime)
        return fail(AuthError::InvalidResponse);
    // The token is moved in and comes back only if it passes; otherwise `check_token_format` has
    // wiped it.
    auto access = check_token_format(std::move(reply->access_token), access_token_prefix());
    if (!access) return access.failure();
    auto refresh = check_token_format(std::move(reply->refresh_token), refresh_token_prefix());
    if (!refresh) return refresh.failure();

    auto session = check_session(client, *access, now);
    if (!session) return session.failure();
    // The account named beside the tokens must be the one the service reports for the access token
    // itself.
    if (!account_eq(session->account, reply->account)) return fail(AuthError::AccessDenied);
    // `check_session` blocks on the network, so a cancel may have come in meanwhile. This is the
    // last point at which it keeps the new pair from being stored.
    if (client.cancel.raised()) return fail(AuthError::Cancelled);

    const Credentials credentials{std::move(access).value(), std::move(refresh).value()};
    if (auto stored = store_credentials(credentials); !stored) return stored.failure();
    // Cleared only after the store has succeeded. If storing fails, the cached request id remains
    // for a retry with the old refresh token.
    client.refresh_cache.reset();
    return session;
}

}  // namespace native_auth
