// Asks the auth service whether an access token still stands for a signed-in
// employee, and for how long the answer may be trusted.
#pragma once

#include <cstdint>
#include <string_view>

#include "native_auth/account.h"
#include "native_auth/auth_client.h"
#include "platform/result.h"

namespace native_auth {

// The one scope a session of the hub carries.
inline constexpr std::string_view kSessionScope = "suite.use";

// Never valid for more than 60 s after its check. Times are on the client
// clock of the client that made it.
struct ValidatedSession {
    Account account;
    std::uint64_t checked_at = 0;
    std::uint64_t valid_until = 0;
};

// Seconds left at `now`; 0 once past.
std::uint64_t time_left(const ValidatedSession& session, std::uint64_t now);

platform::Result<ValidatedSession, AuthError> check_session(AuthClient& client, const SecretText& access_token,
                                                            std::uint64_t now);

}  // namespace native_auth
