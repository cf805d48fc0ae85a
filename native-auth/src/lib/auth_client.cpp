/*
 * Builds the auth client, sends single requests to the auth service and turns failures into
 * AuthError codes. A caller composes a request, hands it to call_auth_service, which uses it up,
 * and passes an unexpected status to map_auth_http_error. Transport failures and 3xx answers
 * become errors inside the call, while other statuses come back as a response for the caller to
 * judge. Client times are whole seconds counted from the instant the client was built.
 */
#include "native_auth/auth_client.h"

#include "native_auth/json_record.h"
#include "platform/url.h"
#include "settings/settings.h"

namespace native_auth {

using platform::fail;
namespace https = platform::https;

namespace {

constexpr std::string_view kAuthPath = "/native-auth/v1/";

// Wipes a request's secrets when the call ends, whichever way it ends.
struct RequestWiper {
    AuthRequest& request;
    ~RequestWiper() {
        // The wipe must come before the reset, since the text can no longer be reached once the
        // optional is empty.
        if (request.body) request.body->wipe();
        if (request.bearer) request.bearer->wipe();
        request.body.reset();
        request.bearer.reset();
    }
};

// The `error` member of a JSON object body, when it is a string.
std::optional<std::string> error_value(std::string_view body) {
    // A body that does not parse, is no object or lacks a string `error` gives nothing, which
    // map_auth_http_error treats as InvalidResponse.
    auto parsed = platform::json::parse(body, {.max_bytes = kMaxReplyBytes, .max_depth = 16});
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto* member = parsed->find("error");
    if (member == nullptr) return std::nullopt;
    const auto text = member->as_string();
    if (!text) return std::nullopt;
    return std::string(*text);
}

}  // namespace

std::uint64_t AuthClient::now_secs() const {
    const MonotonicInstant now = clock->now();
    // Without this test a negative difference would be cast to a huge unsigned number, and each
    // deadline would look long past.
    if (now < created) return 0;
    // The cast drops the fraction: 5.9 seconds count as 5.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - created).count());
}

https::AgentOptions auth_agent_options() {
    return {std::string(kAuthUserAgent), kAuthOverallTimeout, kAuthConnectTimeout, settings::trusted_roots()};
}

AuthClient new_auth_client(std::shared_ptr<const platform::MonotonicClock> clock) {
    // Read before the initializers run, because they move `clock` away before `created` is set.
    // `clock` must not be null.
    const MonotonicInstant created = clock->now();
    return AuthClient{
        .refresh_cache = std::nullopt,
        .agent = https::Agent(auth_agent_options()),
        .cancel = platform::CancelFlag(),
        .pending = std::nullopt,
        .clock = std::move(clock),
        .created = created,
        .next_poll_at = std::nullopt,
        .generation = 0,
    };
}

std::string_view auth_endpoint_name(AuthEndpoint endpoint) {
    switch (endpoint) {
        case AuthEndpoint::Start: return "start";
        case AuthEndpoint::Poll: return "poll";
        case AuthEndpoint::Token: return "token";
        case AuthEndpoint::Session: return "session";
        case AuthEndpoint::Revoke: return "revoke";
    }
    return "start";
}

platform::Result<AuthRequest, AuthError> build_auth_request(AuthEndpoint endpoint,
                                                            const platform::json::SortedObject& members) {
    // Session is the endpoint that call_auth_service sends as a GET with a bearer, so it has no
    // JSON body to build.
    if (endpoint == AuthEndpoint::Session) return fail(AuthError::InvalidRequest);
    SecretText body(256);
    platform::json::Writer writer(body);
    members.write(writer);
    return AuthRequest{.body = std::move(body), .bearer = std::nullopt, .endpoint = endpoint};
}

platform::Result<AuthResponse, AuthError> call_auth_service(https::Agent& agent, AuthRequest&& request) {
    // Declared before `http`, so it is destroyed after it: `http` holds a pointer to the bearer,
    // which must stay intact until the fetch is over. The wiper works on the caller's own object,
    // since `request` is a reference that is not moved from.
    RequestWiper wiper{request};

    https::Request http;
    http.url = settings::service_base();
    http.url += kAuthPath;
    http.url += auth_endpoint_name(request.endpoint);
    if (request.endpoint == AuthEndpoint::Session) {
        if (!request.bearer) return fail(AuthError::InvalidRequest);
        http.method = https::Method::Get;
    } else {
        if (!request.body) return fail(AuthError::InvalidRequest);
        http.method = https::Method::Post;
        http.headers.push_back({"content-type", "application/json"});
        http.body = request.body->bytes();
    }
    if (request.bearer) http.bearer = &*request.bearer;

    // One byte over the cap is enough to know the body is too large.
    auto reply = agent.fetch(http, kMaxReplyBytes);
    if (!reply) {
        // An oversized body is a fault of the answer, so it does not count as a transient failure
        // that polling would wait out.
        if (reply.error().kind == https::TransportErrorKind::BodyTooLarge) return fail(AuthError::InvalidResponse);
        return fail(is_transient_transport_error(reply.error()));
    }
    const std::uint16_t status = reply->head.status;
    if (status >= 300 && status <= 399) return fail(AuthError::InvalidResponse);
    return AuthResponse{.status = status, .body = std::move(reply->body)};
}

AuthError map_auth_http_error(const AuthResponse& response) {
    const std::uint16_t status = response.status;
    // 401, 403 and the 5xx range are settled by the status alone; the body is parsed just for 400
    // and 429.
    if (status == 401 || status == 403) return AuthError::AccessDenied;
    if (status >= 500 && status <= 599) return AuthError::ServiceUnavailable;
    if (status != 400 && status != 429) return AuthError::InvalidResponse;
    const auto error = error_value(response.body.view());
    if (!error) return AuthError::InvalidResponse;
    // Status and error text must match as a pair: "slow_down" with a 400 is InvalidResponse, as is
    // "expired_token" with a 429.
    if (status == 400 && *error == "expired_token") return AuthError::Expired;
    if (status == 400 && *error == "authorization_pending") return AuthError::Pending;
    if (status == 429 && *error == "slow_down") return AuthError::SlowDown;
    return AuthError::InvalidResponse;
}

// Returns a code, not a yes or no. settle_poll turns the ServiceUnavailable given here into a
// longer wait instead of ending the sign-in.
AuthError is_transient_transport_error(const https::TransportError& error) {
    return error.transient() ? AuthError::ServiceUnavailable : AuthError::InvalidResponse;
}

std::vector<std::pair<std::string, std::string>> collect_query_pairs(std::string_view query) {
    return platform::form_urlencoded_pairs(query);
}

}  // namespace native_auth
