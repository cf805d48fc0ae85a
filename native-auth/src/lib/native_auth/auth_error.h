// The twelve error codes of the sign-in library, with their fixed messages.
// They are the only errors that the sign-in, session and scoped-services code
// returns.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace native_auth {

enum class AuthError : std::uint8_t {
    InvalidRequest = 0,
    InvalidResponse = 1,
    ServiceUnavailable = 2,
    AccessDenied = 3,
    Expired = 4,
    Pending = 5,
    SlowDown = 6,
    CredentialStoreUnavailable = 7,
    CredentialAccessLocked = 8,
    UnofficialApplication = 9,
    CredentialStoreUnsupported = 10,
    Cancelled = 11,
};

// The message is the code's only text form.
std::string_view auth_error_message(AuthError error);

// Writes the message, so that a failed check of a result shows it.
std::ostream& operator<<(std::ostream& out, AuthError error);

}  // namespace native_auth
