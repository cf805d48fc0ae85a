/*
 * Maps each error code to a fixed sentence and streams a code as that same sentence. The sentences
 * are string literals, so the returned views stay valid for the whole run.
 */
#include "native_auth/auth_error.h"

#include <ostream>

namespace native_auth {

std::string_view auth_error_message(AuthError error) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new code that lacks a message.
    switch (error) {
        case AuthError::InvalidRequest: return "Invalid sign-in request";
        case AuthError::InvalidResponse: return "Invalid authentication response";
        case AuthError::ServiceUnavailable: return "Authentication service unavailable; access is locked";
        case AuthError::AccessDenied: return "Employee access denied";
        case AuthError::Expired: return "Sign-in expired";
        case AuthError::Pending: return "Waiting for sign-in";
        case AuthError::SlowDown: return "Wait before checking sign-in again";
        case AuthError::CredentialStoreUnavailable: return "OS credential store unavailable";
        case AuthError::CredentialAccessLocked: return "OS credential access is locked or requires authorization";
        case AuthError::UnofficialApplication: return "Use an official signed Savoli application";
        case AuthError::CredentialStoreUnsupported: return "OS credential storage is unavailable on this platform";
        case AuthError::Cancelled: return "Sign-in cancelled";
    }
    // Reached just by a value outside the enumerators, which then reads like InvalidResponse.
    return "Invalid authentication response";
}

std::ostream& operator<<(std::ostream& out, AuthError error) { return out << auth_error_message(error); }

}  // namespace native_auth
