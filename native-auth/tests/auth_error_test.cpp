#include "native_auth/auth_error.h"

#include <gtest/gtest.h>

namespace native_auth {
namespace {

TEST(AuthErrorMessage, EveryCodeHasItsExactText) {
    const std::pair<AuthError, std::string_view> cases[] = {
        {AuthError::InvalidRequest, "Invalid sign-in request"},
        {AuthError::InvalidResponse, "Invalid authentication response"},
        {AuthError::ServiceUnavailable, "Authentication service unavailable; access is locked"},
        {AuthError::AccessDenied, "Employee access denied"},
        {AuthError::Expired, "Sign-in expired"},
        {AuthError::Pending, "Waiting for sign-in"},
        {AuthError::SlowDown, "Wait before checking sign-in again"},
        {AuthError::CredentialStoreUnavailable, "OS credential store unavailable"},
        {AuthError::CredentialAccessLocked, "OS credential access is locked or requires authorization"},
        {AuthError::UnofficialApplication, "Use an official signed Savoli application"},
        {AuthError::CredentialStoreUnsupported, "OS credential storage is unavailable on this platform"},
        {AuthError::Cancelled, "Sign-in cancelled"},
    };
    std::uint8_t expected_code = 0;
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(static_cast<std::uint8_t>(error), expected_code++);
        EXPECT_EQ(auth_error_message(error), message);
    }
}

}  // namespace
}  // namespace native_auth
