/*
 * Pins the number and the exact wording of the listed AuthError values, then checks that a failed
 * result check carries the same wording into its failure message.
 */
#include "native_auth/auth_error.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/result.h"
#include "result_checks.h"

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
    // The rows must stand in enum order, since the expected code is the row's position:
    // InvalidRequest is 0, Expired 4 and Cancelled 11. An enumerator inserted in the middle shifts
    // the later codes and fails here until its row is added at the same place.
    std::uint8_t expected_code = 0;
    for (const auto& [error, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(static_cast<std::uint8_t>(error), expected_code++);
        EXPECT_EQ(auth_error_message(error), message);
    }
}

TEST(AuthErrorMessage, AFailedCheckOfAResultShowsTheMessage) {
    const platform::Result<int, AuthError> expired = platform::fail(AuthError::Expired);
    // The check puts "failed: " before the text that auth_error_message gives for Expired.
    EXPECT_EQ(std::string(succeeded(expired).message()), "failed: Sign-in expired");
}

}  // namespace
}  // namespace native_auth
