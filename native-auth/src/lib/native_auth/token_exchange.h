// Turns an answer of the "token" endpoint into a confirmed, stored session.
#pragma once

#include <cstdint>

#include "native_auth/auth_client.h"
#include "native_auth/session_check.h"
#include "platform/result.h"

namespace native_auth {

// The caller holds "session.lock". On success the credentials are stored and
// the client's refresh cache is empty.
platform::Result<ValidatedSession, AuthError> accept_token_reply(AuthClient& client, AuthResponse&& response,
                                                                 std::uint64_t now);

}  // namespace native_auth
