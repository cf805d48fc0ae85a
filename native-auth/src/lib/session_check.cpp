/*
 * Sends an access token to the session endpoint and turns the answer into a `ValidatedSession`
 * with a short life. `read_session_reply` checks only the shape of the JSON; `check_session` then
 * judges the values. The caller passes `now` in, and both times in the result are counted from it,
 * not from the arrival of the answer.
 */
#include "native_auth/session_check.h"

#include <algorithm>

#include "native_auth/credential_storage.h"
#include "native_auth/json_record.h"

namespace native_auth {

using platform::fail;

namespace {

constexpr std::uint64_t kMaxSessionTrust = 60;
constexpr std::uint64_t kMaxExpiresIn = 900;

struct SessionReply {
    bool authenticated = false;
    std::string client_id;
    std::string scope;
    Account account;
    std::uint64_t expires_in = 0;
};

platform::Result<SessionReply, AuthError> read_session_reply(std::string_view body) {
    auto value = parse_reply_json(body);
    if (!value) return value.failure();
    auto fields = record_fields(*value, {"authenticated", "client_id", "scope", "account", "expires_in"});
    if (!fields) return fields.failure();
    // The indexes follow the order of the names given to `record_fields`, so both must be changed
    // together.
    const auto authenticated = (*fields)[0]->as_bool();
    const auto client_id = (*fields)[1]->as_string();
    const auto scope = (*fields)[2]->as_string();
    auto account = read_account_fields(*(*fields)[3]);
    const auto expires_in = (*fields)[4]->as_u64();
    if (!authenticated || !client_id || !scope || !account || !expires_in) return fail(AuthError::InvalidResponse);
    return SessionReply{*authenticated, std::string(*client_id), std::string(*scope), std::move(account).value(),
                        *expires_in};
}

}  // namespace

std::uint64_t time_left(const ValidatedSession& session, std::uint64_t now) {
    // The comparison comes first because the subtraction is unsigned: without it, a session 1
    // second past its end would seem to have an enormous time left.
    return session.valid_until > now ? session.valid_until - now : 0;
}

platform::Result<ValidatedSession, AuthError> check_session(AuthClient& client, const SecretText& access_token,
                                                            std::uint64_t now) {
    AuthRequest request{.body = std::nullopt, .bearer = access_token.clone(), .endpoint = AuthEndpoint::Session};
    auto response = call_auth_service(client.agent, std::move(request));
    if (!response) return response.failure();
    // Expired is the error on which `check_or_refresh_session` and `refresh_tokens` go on to a
    // refresh, so a 401 must stay apart from the other statuses.
    if (response->status == 401) return fail(AuthError::Expired);
    if (response->status != 200) return fail(map_auth_http_error(*response));

    auto reply = read_session_reply(response->body.view());
    // Wiped before the result is looked at, so the failure path leaves no body behind either.
    response->body.wipe();
    if (!reply) return reply.failure();
    if (!reply->authenticated || reply->client_id != kClientId || reply->scope != kSessionScope)
        return fail(AuthError::AccessDenied);
    if (auto valid = validate_account(reply->account); !valid) return valid.failure();
    if (reply->expires_in < 1 || reply->expires_in > kMaxExpiresIn) return fail(AuthError::InvalidResponse);
    // The shorter of the two limits wins: an `expires_in` of 900 gives `now` + 60, and one of 30
    // gives `now` + 30.
    return ValidatedSession{std::move(reply->account), now, now + std::min(kMaxSessionTrust, reply->expires_in)};
}

}  // namespace native_auth
