// The token pair in the user's OS credential store: one generic entry,
// addressed by service name and user name. Each operation goes to the store;
// nothing is cached in memory.
#pragma once

#include <optional>
#include <string_view>

#include "native_auth/auth_error.h"
#include "native_auth/tokens.h"
#include "platform/result.h"

namespace native_auth {

// The sign-in client id; it is also the credential entry's user name.
inline constexpr std::string_view kClientId = "iusdtk-clpfi-wrt";
inline constexpr std::string_view kCredentialService = "com.savoli.desktop.auth";

struct CredentialEntry {
    std::string_view service;
    std::string_view user;
};

// The entry's handle; the store is set up once per process, on the first call.
platform::Result<CredentialEntry, AuthError> credential_entry();

// Absent when no entry is stored.
platform::Result<std::optional<Credentials>, AuthError> load_credentials();

platform::Status<AuthError> store_credentials(const Credentials& credentials);

// A missing entry counts as deleted.
platform::Status<AuthError> delete_credentials();

}  // namespace native_auth
