// Whether an employee is signed in, and as whom: the stored access token
// checked against the auth service, renewed with the refresh token when it
// has run out or nearly so; sign-out; and a one-call gate for background jobs.
// Every operation blocks the calling thread and uses the caller's own client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native_auth/account.h"
#include "native_auth/auth_client.h"
#include "native_auth/auth_error.h"
#include "native_auth/session_check.h"
#include "native_auth/tokens.h"
#include "platform/result.h"

namespace native_auth {

// An error, no session (the credential store holds no tokens, nullopt), or
// the validated session.
using SessionOutcome = platform::Result<std::optional<ValidatedSession>, AuthError>;

// A session with fewer seconds left than this is refreshed first.
inline constexpr std::uint64_t kRefreshBelowSecs = 46;
// What a refresh for `validate_session` must leave at least (strictly more).
inline constexpr std::uint64_t kRefreshMinLeftSecs = 45;

inline constexpr std::string_view kEmployeeCheckFailedText = "ตรวจสอบสิทธิ์พนักงานไม่สำเร็จ กรุณาเข้าสู่ระบบใหม่";
inline constexpr std::string_view kEmployeeSignInFirstText = "กรุณาเข้าสู่ระบบพนักงานก่อนใช้รุ่นสำหรับทีม";

// The stored pair, read and format-checked; absent when nothing is stored.
platform::Result<std::optional<Credentials>, AuthError> load_checked_credentials();

// The stored tokens' session at `now`, checked with the auth service. When
// the check says Expired, or fewer than `refresh_below` seconds are left, it
// is refreshed under "session.lock" and must then leave more than `min_left`.
// No session when nothing is stored, before or after the wait for the lock.
SessionOutcome check_or_refresh_session(AuthClient& client, std::uint64_t now, std::uint64_t refresh_below,
                                        std::uint64_t min_left);

// Reads the client clock once and uses that one value throughout, also after
// waiting for "session.lock".
SessionOutcome validate_session(AuthClient& client);

// The caller holds "session.lock". Spends the stored refresh token unless
// another holder of the lock has refreshed meanwhile; the new session must
// have more than `min_left` seconds left at `now`.
platform::Result<ValidatedSession, AuthError> refresh_tokens(AuthClient& client, std::uint64_t now,
                                                             std::uint64_t min_left);

// Forgets an earlier cancel, validates, and requires the same account id
// (the name may have changed).
platform::Result<ValidatedSession, AuthError> revalidate_session_for(AuthClient& client, const Account& account);

// Leaves the client's cancel flag raised. Tries "session.lock" once.
platform::Status<AuthError> sign_out(AuthClient& client);

// For the catalog and the font pack: success, or the Thai text to show.
platform::Status<std::string> require_employee_session();

}  // namespace native_auth
