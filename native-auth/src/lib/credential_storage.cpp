/*
 * Loads, stores and deletes the token pair as one JSON text in the OS credential store. The entry
 * comes from credential_entry, so a store that cannot be opened stops an operation before the
 * entry is touched. The same format check guards both directions, on the way in and on the way
 * out. A missing entry is a normal state, not a failure.
 */
#include "native_auth/credential_storage.h"

#include "platform/credential_store.h"

namespace native_auth {

using platform::CredentialErrorKind;
using platform::fail;

namespace {

platform::CredentialName name_of(const CredentialEntry& entry) { return {entry.service, entry.user}; }

}  // namespace

platform::Result<CredentialEntry, AuthError> credential_entry() {
    if (!platform::open_credential_store()) return fail(AuthError::CredentialStoreUnavailable);
    return CredentialEntry{kCredentialService, kClientId};
}

platform::Result<std::optional<Credentials>, AuthError> load_credentials() {
    auto entry = credential_entry();
    if (!entry) return entry.failure();
    auto text = platform::read_credential(name_of(*entry));
    if (!text) {
        if (text.error().kind == CredentialErrorKind::NotFound) return std::optional<Credentials>{};
        return fail(AuthError::CredentialStoreUnavailable);
    }
    // A damaged entry stays as it is: it is replaced only by a new store or a sign-out.
    auto credentials = read_credentials_json(text->view());
    // Wiped before the parse result is looked at, so the failure returns below also come after the
    // wipe.
    text->wipe();
    if (!credentials) return fail(AuthError::CredentialStoreUnavailable);
    if (!check_credentials_format(*credentials)) return fail(AuthError::CredentialStoreUnavailable);
    return std::optional<Credentials>(std::move(credentials).value());
}

platform::Status<AuthError> store_credentials(const Credentials& credentials) {
    // Checked before the store is opened, so a malformed pair leaves the existing entry untouched.
    if (auto valid = check_credentials_format(credentials); !valid) return valid.failure();
    auto text = write_credentials_json(credentials);
    if (!text) return fail(AuthError::CredentialStoreUnavailable);
    auto entry = credential_entry();
    if (!entry) return entry.failure();
    const auto written = platform::write_credential(name_of(*entry), *text);
    text->wipe();
    if (!written) return fail(AuthError::CredentialStoreUnavailable);
    return {};
}

platform::Status<AuthError> delete_credentials() {
    auto entry = credential_entry();
    if (!entry) return entry.failure();
    const auto deleted = platform::delete_credential(name_of(*entry));
    // Counting NotFound as success lets a sign-out be repeated without an error.
    if (!deleted && deleted.error().kind != CredentialErrorKind::NotFound)
        return fail(AuthError::CredentialStoreUnavailable);
    return {};
}

}  // namespace native_auth
