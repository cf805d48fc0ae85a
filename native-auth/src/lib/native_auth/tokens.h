// Access and refresh tokens, the pair kept in the credential store, and the
// rule that every buffer that held one is zeroed before release.
#pragma once

#include <string_view>

#include "native_auth/auth_error.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace native_auth {

using SecretText = platform::SecretBuffer;

inline constexpr std::size_t kMaxTokenBytes = 4096;
inline constexpr std::size_t kMinTokenBodyChars = 16;

// Zeroes the spare capacity, then the text, then frees the buffer.
inline void wipe_secret(SecretText& secret) { secret.wipe(); }

// The prefixes the auth service issues (built-in settings).
std::string_view access_token_prefix();
std::string_view refresh_token_prefix();

struct Credentials {
    SecretText access;
    SecretText refresh;
};

// Hands the token back when it is valid for `prefix`; otherwise wipes it and
// gives InvalidResponse.
platform::Result<SecretText, AuthError> check_token_format(SecretText token, std::string_view prefix);

// Both tokens valid for their own prefix, checked on copies that are wiped
// whatever the outcome.
platform::Status<AuthError> check_credentials_format(const Credentials& credentials);

// The credential entry's text: {"access":"…","refresh":"…"} with no white
// space.
platform::Result<SecretText, AuthError> write_credentials_json(const Credentials& credentials);

// Reads the entry's text back: the object with exactly `access` and
// `refresh`, or a two-element array; white space may surround it. Checks only
// the shape; InvalidResponse when it is not that shape.
platform::Result<Credentials, AuthError> read_credentials_json(std::string_view text);

}  // namespace native_auth
