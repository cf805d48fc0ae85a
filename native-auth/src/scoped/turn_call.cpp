#include "native_auth/turn_call.h"

#include <utility>

#include "native_auth/auth_client.h"
#include "native_auth/tokens.h"

namespace native_auth {

using platform::fail;

platform::Result<TurnReply, AuthError> call_assistant_turn(ScopedClient& client, const TurnRequest& request) {
    if (client.service != ScopedService::Assistant) return fail(AuthError::InvalidRequest);
    if (!validate_turn_request(request)) return fail(AuthError::InvalidRequest);
    auto body = serialize_turn_request(request);
    if (!body) return fail(AuthError::InvalidRequest);
    auto response = call_scoped_service(client, ScopedMethod::Post, kAssistantTurnPath, body->bytes(), false,
                                        std::nullopt);
    if (!response) return response.failure();
    if (response->status == 200) {
        if (response->body.size() > kMaxTurnReplyBytes) return fail(AuthError::InvalidResponse);
        auto reply = read_turn_reply(response->body.view());
        if (!reply) return fail(AuthError::InvalidResponse);
        if (auto checked = validate_turn_reply(*reply, request); !checked) return checked.failure();
        return std::move(reply).value();
    }
    if (response->body.size() > kMaxTurnErrorBodyBytes) return fail(AuthError::InvalidResponse);
    // The body moves into a buffer that zeroes its whole capacity when it
    // goes, also if the mapping is left by an exception.
    const AuthResponse error{response->status, std::move(response->body)};
    return fail(map_auth_http_error(error));
}

}  // namespace native_auth
