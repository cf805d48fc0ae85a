// The user's credential store: generic credentials, each addressed by a
// service name and a user name. The limits are those of a Windows generic
// credential on every system, so that what works here works there too.
// The store is never asked to prompt the user: a locked store is an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/secret.h"

namespace platform {

// The largest secret a generic credential holds.
inline constexpr std::size_t max_credential_secret_bytes = 2'560;
// A stored secret is read back only up to this size.
inline constexpr std::size_t max_credential_read_bytes = 16'384;

inline constexpr std::string_view credential_too_large_message = "Credential secret is too large to store";
inline constexpr std::string_view stored_credential_too_large_message = "Stored credential is too large to read";
inline constexpr std::string_view credential_store_locked_message = "Credential store is locked";
inline constexpr std::string_view credential_store_no_collection_message = "Credential store has no default collection";

enum class CredentialErrorKind {
    NotFound,  // no credential of that name is stored
    Other,     // the store is missing, locked, refused, or the secret is out of bounds
};

struct CredentialError {
    CredentialErrorKind kind = CredentialErrorKind::Other;
    std::string message;  // never holds a secret
    std::string call{};  // the system call that failed, for a developer only

    operator Error() const { return Error{message, call}; }
    bool operator==(const CredentialError&) const = default;
};

struct CredentialName {
    std::string_view service;
    std::string_view user;
};

// Connects to the store. The first caller in the process does it while any
// concurrent caller waits; every later call gets that outcome, so a failed
// set-up is not tried again.
Status<CredentialError> open_credential_store();

// The stored secret; NotFound when nothing is stored under the name.
Result<SecretBuffer, CredentialError> read_credential(CredentialName name);

// Stores the secret, replacing any earlier one of the name.
Status<CredentialError> write_credential(CredentialName name, const SecretBuffer& secret);

// NotFound when nothing was stored under the name.
Status<CredentialError> delete_credential(CredentialName name);

}  // namespace platform
