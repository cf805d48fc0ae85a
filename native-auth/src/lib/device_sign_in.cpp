/*
 * Signs a user in with a device code: it starts an attempt, polls until the service decides, then
 * exchanges the approved code for a session. The start sends just a hash of a fresh random
 * verifier and keeps the verifier in `client.pending`; the exchange later sends the verifier
 * itself beside the device code. Polls are paced twice, by the instant `next_poll_at` before the
 * session lock is tried and by the whole-second `earliest_poll` under it. The generation ties a
 * prompt to its attempt, so starting or abandoning one makes older prompts poll as Cancelled.
 */
#include "native_auth/device_sign_in.h"

#include <algorithm>

#include "native_auth/credential_storage.h"
#include "native_auth/json_record.h"
#include "native_auth/session_lock.h"
#include "native_auth/token_exchange.h"
#include "platform/base64.h"
#include "platform/random.h"
#include "platform/sha256.h"
#include "platform/url.h"
#include "settings/settings.h"

namespace native_auth {

using platform::fail;

namespace {

constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kMaxDeviceNameUnits = 80;
constexpr std::size_t kMaxDeviceCodeBytes = 512;
constexpr std::uint64_t kMinInterval = 5;
constexpr std::uint64_t kMaxInterval = 60;
constexpr std::uint64_t kMaxCodeLifetime = 300;
constexpr std::uint64_t kTransientBackoff = 5;
constexpr std::string_view kApprovePath = "/native-auth/approve";

PollOutcome keep_polling() { return {PollKind::KeepPolling, std::nullopt, AuthError::Pending}; }
PollOutcome failed(AuthError error) { return {PollKind::Failed, std::nullopt, error}; }

// Dropping the sign-in wipes its verifier and device code.
void drop_pending(AuthClient& client) {
    client.pending.reset();
    client.next_poll_at.reset();
}

void set_next_poll(AuthClient& client, std::uint64_t interval) {
    // Counts from the moment of this call, after the service has answered, so a slow request also
    // pushes back the next one.
    client.next_poll_at = client.clock->now() +
                          std::chrono::seconds(std::clamp(interval, kMinInterval, kMaxInterval));
}

// A character outside the Basic Multilingual Plane counts two; `text` is valid UTF-8.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing, and the lead byte of a four-byte character
        // adds a second unit below. "a" followed by U+1F600 (F0 9F 98 80) gives 1 + 2 = 3.
        if ((byte & 0xC0) != 0x80) ++units;
        if ((byte & 0xF8) == 0xF0) ++units;
    }
    return units;
}

bool device_name_ok(std::string_view name) {
    // The control check has to run before the count: it also refuses text that is not UTF-8, and
    // utf16_units relies on that.
    return !name.empty() && !has_control_char(name) && utf16_units(name) <= kMaxDeviceNameUnits;
}

bool is_code_char(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

bool user_code_ok(std::string_view code) {
    // The accepted shape is that of AB12-CD34, upper case only. The length is tested first because
    // `code[4]` is read right after.
    if (code.size() != 9 || code[4] != '-') return false;
    for (std::size_t i = 0; i < code.size(); ++i)
        if (i != 4 && !is_code_char(code[i])) return false;
    return true;
}

std::string s256_challenge(const SecretText& verifier) {
    platform::Sha256 hash;
    // PKCE hashes the verifier's text, here its 43 base64url characters, not the 32 random bytes
    // behind it.
    hash.update(verifier.view());
    const auto digest = hash.finish();
    return platform::base64_encode(digest, platform::Base64Variant::UrlSafeUnpadded);
}

platform::Result<ValidatedSession, AuthError> exchange_device_code(AuthClient& client, const DeviceSignIn& pending,
                                                                   std::uint64_t now) {
    platform::json::SortedObject members;
    members.add("grant_type", "device_code")
        .add("device_code", pending.device_code.view())
        .add("code_verifier", pending.code_verifier.view());
    auto request = build_auth_request(AuthEndpoint::Token, members);
    if (!request) return request.failure();
    auto response = call_auth_service(client.agent, std::move(*request));
    if (!response) return response.failure();
    return accept_token_reply(client, std::move(*response), now);
}

// The wait a 429 answer asks for: 5 s more, or the service's own
// `retry_after` when that is larger and at most 60 s.
std::uint64_t slow_down_wait(std::uint64_t interval, const AuthResponse& response) {
    // From an interval of 10 the wait is 15; a `retry_after` of 30 makes it 30, while 12 or 90
    // leaves it at 15. From 58 the sum is 63, which the final minimum cuts to 60.
    std::uint64_t wait = interval + kTransientBackoff;
    if (auto value = parse_reply_json(response.body.view())) {
        const auto retry_after = read_retry_after(*value);
        if (retry_after && *retry_after >= 1 && *retry_after <= kMaxInterval && *retry_after > wait)
            wait = *retry_after;
    }
    return std::min(wait, kMaxInterval);
}

// The steps of a poll under "session.lock", up to the outcome.
platform::Result<ValidatedSession, AuthError> poll_under_lock(AuthClient& client) {
    // Needs a pending sign-in; poll_device_sign_in has checked for one before it calls.
    DeviceSignIn& pending = *client.pending;
    const std::uint64_t now = client.now_secs();
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    if (now >= pending.deadline) return fail(AuthError::Expired);
    // No request is sent for an early poll, and settle_poll turns this SlowDown into "keep
    // polling".
    if (now < pending.earliest_poll) return fail(AuthError::SlowDown);

    // Moved on before the request goes out, so an attempt that fails in transport still uses up
    // its turn.
    pending.earliest_poll = now + pending.interval;
    platform::json::SortedObject members;
    members.add("device_code", pending.device_code.view());
    auto request = build_auth_request(AuthEndpoint::Poll, members);
    if (!request) return request.failure();
    auto response = call_auth_service(client.agent, std::move(*request));
    if (!response) return response.failure();

    // Taken before read_poll_reply, which would map a 429 without the "slow_down" error to
    // InvalidResponse and so end the sign-in. Here each 429 merely slows the polling.
    if (response->status == 429) {
        pending.interval = slow_down_wait(pending.interval, *response);
        pending.earliest_poll = now + pending.interval;
        return fail(AuthError::SlowDown);
    }
    auto reply = read_poll_reply(*response);
    if (!reply) return reply.failure();
    // The range is judged before the status, so even an "approved" reply is refused when its
    // interval is 3.
    if (reply->interval < kMinInterval || reply->interval > kMaxInterval) return fail(AuthError::InvalidResponse);
    // The interval can grow but not shrink: after a slowdown to 15, a reply that says 5 leaves it
    // at 15.
    pending.interval = std::max(pending.interval, reply->interval);

    if (reply->status == "pending") return fail(AuthError::Pending);
    if (reply->status == "denied") return fail(AuthError::AccessDenied);
    if (reply->status == "expired") return fail(AuthError::Expired);
    // The exchange follows in the same poll, under the same lock, and uses the `now` read at its
    // beginning.
    if (reply->status == "approved") return exchange_device_code(client, pending, now);
    return fail(AuthError::InvalidResponse);
}

}  // namespace

platform::Result<StartReply, AuthError> read_start_reply(const AuthResponse& response) {
    if (response.status != 200) return fail(map_auth_http_error(response));
    auto value = parse_reply_json(response.body.view());
    if (!value) return value.failure();
    // The order of the names fixes the indices below, so a change here must be made in both
    // places.
    auto fields =
        record_fields(*value, {"device_code", "user_code", "expires_in", "interval", "verification_uri_complete"});
    if (!fields) return fields.failure();
    const auto device_code = (*fields)[0]->as_string();
    const auto user_code = (*fields)[1]->as_string();
    const auto expires_in = (*fields)[2]->as_u64();
    const auto interval = (*fields)[3]->as_u64();
    const auto link = (*fields)[4]->as_string();
    if (!device_code || !user_code || !expires_in || !interval || !link) return fail(AuthError::InvalidResponse);
    // Just the types are settled here; start_device_sign_in checks the ranges, the link and the
    // codes.
    return StartReply{SecretText(*device_code), std::string(*user_code), *expires_in, *interval, std::string(*link)};
}

platform::Result<PollReply, AuthError> read_poll_reply(const AuthResponse& response) {
    if (response.status != 200) return fail(map_auth_http_error(response));
    auto value = parse_reply_json(response.body.view());
    if (!value) return value.failure();
    auto fields = record_fields(*value, {"status", "interval"});
    if (!fields) return fields.failure();
    const auto status = (*fields)[0]->as_string();
    const auto interval = (*fields)[1]->as_u64();
    if (!status || !interval) return fail(AuthError::InvalidResponse);
    return PollReply{std::string(*status), *interval};
}

platform::Result<SignInPrompt, AuthError> start_device_sign_in(AuthClient& client, std::string_view device_name) {
    // Lowered first, so that a cancel left from an earlier attempt does not stop this one, while
    // one raised from here on is still seen by the test below.
    client.cancel.lower();
    // Runs before the checks, so even a start that fails has ended the previous attempt and
    // outdated its prompt.
    abandon_device_sign_in(client);
    const std::uint64_t now = client.now_secs();
    if (client.cancel.raised()) return fail(AuthError::Cancelled);
    if (!device_name_ok(device_name)) return fail(AuthError::InvalidRequest);

    auto verifier = random_token_b64url();
    if (!verifier) return verifier.failure();
    const std::string challenge = s256_challenge(*verifier);
    platform::json::SortedObject members;
    members.add("client_id", kClientId)
        .add("code_challenge", challenge)
        .add("code_challenge_method", "S256")
        .add("device_name", device_name);
    auto request = build_auth_request(AuthEndpoint::Start, members);
    if (!request) return request.failure();
    auto response = call_auth_service(client.agent, std::move(*request));
    if (!response) return response.failure();
    auto reply = read_start_reply(*response);
    // The body holds the device code, so it is wiped before the parse result is examined, on
    // success and failure alike.
    response->body.wipe();
    if (!reply) return reply.failure();

    // This call is also where the shape of `user_code` is checked.
    if (!check_verification_link(reply->verification_uri_complete, reply->user_code))
        return fail(AuthError::InvalidResponse);
    if (reply->device_code.empty() || reply->device_code.size() > kMaxDeviceCodeBytes ||
        has_control_char(reply->device_code.view()))
        return fail(AuthError::InvalidResponse);
    if (reply->interval < kMinInterval || reply->interval > kMaxInterval) return fail(AuthError::InvalidResponse);
    if (reply->expires_in < 1 || reply->expires_in > kMaxCodeLifetime) return fail(AuthError::InvalidResponse);

    // Set once all checks have passed, so a refused reply leaves nothing pending. With `now` 100,
    // a lifetime of 300 and an interval of 5, the deadline is 400 and the earliest poll 105. `now`
    // was read before the request, so the time the request took counts against the lifetime.
    client.pending = DeviceSignIn{
        .code_verifier = std::move(*verifier),
        .device_code = std::move(reply->device_code),
        .deadline = now + reply->expires_in,
        .earliest_poll = now + reply->interval,
        .interval = reply->interval,
    };
    client.next_poll_at = client.clock->now() + std::chrono::seconds(reply->interval);
    return SignInPrompt{std::move(reply->verification_uri_complete), std::move(reply->user_code), client.generation};
}

PollOutcome poll_device_sign_in(AuthClient& client, const SignInPrompt& prompt) {
    // An outdated prompt is turned away without touching the attempt that is pending now.
    if (prompt.generation != client.generation || !client.pending) return failed(AuthError::Cancelled);
    // Tested before the pacing below, so an expired sign-in is reported at once instead of after
    // the remaining wait.
    if (client.now_secs() >= client.pending->deadline) {
        drop_pending(client);
        return failed(AuthError::Expired);
    }
    if (client.next_poll_at && client.clock->now() < *client.next_poll_at) return keep_polling();

    // Held until this poll returns, so that its exchange and store never
    // overlap a refresh or a sign-out of another process.
    auto lock = try_lock_session();
    // The sign-in and its poll time stay as they were, so the same prompt can be polled again.
    if (!lock) return failed(AuthError::CredentialStoreUnavailable);
    return settle_poll(client, poll_under_lock(client));
}

PollOutcome settle_poll(AuthClient& client, platform::Result<ValidatedSession, AuthError> result) {
    if (!client.pending) return failed(AuthError::Cancelled);
    DeviceSignIn& pending = *client.pending;
    if (!result && result.error() == AuthError::ServiceUnavailable) {
        // Repeated transient failures lengthen the interval from 5 to 10, 15 and so on up to 60.
        // Rewriting the error as Pending keeps the sign-in alive.
        pending.interval = std::min(pending.interval + kTransientBackoff, kMaxInterval);
        result = fail(AuthError::Pending);
    }
    // Must precede drop_pending: `pending` refers into the optional that it empties, and a time
    // set afterwards would outlive the sign-in.
    set_next_poll(client, pending.interval);

    if (result) {
        drop_pending(client);
        return {PollKind::SignedIn, std::move(result).value(), AuthError::Pending};
    }
    switch (result.error()) {
        case AuthError::Pending:
        case AuthError::SlowDown:
            return keep_polling();
        // These answers are final for the device code, so the attempt ends with them.
        case AuthError::InvalidResponse:
        case AuthError::AccessDenied:
        case AuthError::Expired:
            drop_pending(client);
            return failed(result.error());
        // Other errors, such as Cancelled or a credential store failure, are reported while the
        // sign-in stays pending.
        default:
            return failed(result.error());
    }
}

void abandon_device_sign_in(AuthClient& client) {
    drop_pending(client);
    // Raised even when nothing was pending, so each start hands out a new number.
    ++client.generation;
}

platform::Status<AuthError> check_verification_link(std::string_view link, std::string_view user_code) {
    constexpr auto invalid = AuthError::InvalidResponse;
    // Settles the shape first, so the comparison with the query below is made against a
    // well-formed code.
    if (!user_code_ok(user_code)) return fail(invalid);
    // The parser drops tabs and line breaks and trims controls; the link is
    // passed on as received, so it must hold none.
    if (has_control_char(link)) return fail(invalid);
    auto url = platform::Url::parse(link);
    if (!url) return fail(invalid);
    // The port is part of the comparison, so the configured host with a different port fails.
    if (url->scheme() != "https" || url->host_port() != settings::signin_host()) return fail(invalid);
    if (url->has_userinfo() || url->fragment().has_value()) return fail(invalid);
    if (url->path() != kApprovePath || !url->query().has_value()) return fail(invalid);
    const auto pairs = collect_query_pairs(*url->query());
    // For AB12-CD34 the query `code=AB12-CD34` passes; a second pair, even a repeat of the same
    // one, fails.
    if (pairs.size() != 1 || pairs[0].first != "code" || pairs[0].second != user_code) return fail(invalid);
    return {};
}

platform::Result<SecretText, AuthError> random_token_b64url() {
    auto bytes = platform::random_bytes(kVerifierBytes);
    // A failure of the random source surfaces as InvalidRequest, and start_device_sign_in passes
    // it on before anything is sent.
    if (!bytes) return fail(AuthError::InvalidRequest);
    return platform::base64_encode_secret(bytes->bytes(), platform::Base64Variant::UrlSafeUnpadded);
}

std::optional<std::uint64_t> read_retry_after(const platform::json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto* member = value.find("retry_after");
    if (member == nullptr) return std::nullopt;
    return member->as_u64();
}

platform::Result<ValidatedSession, AuthError> require_time_left(ValidatedSession session, std::uint64_t now,
                                                                std::uint64_t min_left) {
    // With a `min_left` of 60, a session with 61 seconds left passes and one with exactly 60 is
    // Expired.
    if (time_left(session, now) > min_left) return session;
    return fail(AuthError::Expired);
}

}  // namespace native_auth
