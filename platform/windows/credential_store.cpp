// The credential store on Windows is the Credential Manager: a generic
// credential of the current user, its target name the user name, "." and
// the service name, its user name the user name. The system enforces the
// size of a generic credential's secret too (CRED_MAX_CREDENTIAL_BLOB_SIZE,
// 5 × 512 bytes; mingw-w64's header still has the old 512); the limit is
// checked here first so that the error reads the same everywhere.
//
// The secret is copied straight between the buffers the system hands out
// and secret buffers of ours; what the system returns is zeroed before
// CredFree gives it back.
#include "platform/credential_store.h"

#include <windows.h>
#include <wincred.h>

#include <string>

#include "utf16.h"
#include "windows_error.h"

namespace platform {

namespace {

CredentialError other(std::string_view message) { return {CredentialErrorKind::Other, std::string(message)}; }

CredentialError not_found() { return {CredentialErrorKind::NotFound, "Credential not found"}; }

CredentialError system_error(const char* call, DWORD code) {
    if (code == ERROR_NOT_FOUND) return not_found();
    const Error error = windows_error(call, code);
    return {CredentialErrorKind::Other, error.message, error.call};
}

struct WideName {
    std::wstring target;
    std::wstring user;
};

Result<WideName, CredentialError> wide_name(CredentialName name) {
    auto target = utf16::from_utf8(std::string(name.user) + "." + std::string(name.service));
    auto user = utf16::from_utf8(name.user);
    if (!target || !user) return fail(other("Credential name is not valid UTF-8"));
    return WideName{std::move(*target), std::move(*user)};
}

// A credential as CredReadW hands it out, its secret zeroed before it is freed.
class ReadCredential {
public:
    ReadCredential() = default;
    ReadCredential(const ReadCredential&) = delete;
    ReadCredential& operator=(const ReadCredential&) = delete;
    ~ReadCredential() {
        if (credential_ == nullptr) return;
        secure_zero(credential_->CredentialBlob, credential_->CredentialBlobSize);
        CredFree(credential_);
    }

    PCREDENTIALW* out() { return &credential_; }
    const CREDENTIALW& get() const { return *credential_; }

private:
    PCREDENTIALW credential_ = nullptr;
};

}  // namespace

// Nothing to connect to: the Credential Manager is part of the logon session.
Status<CredentialError> open_credential_store() { return {}; }

Result<SecretBuffer, CredentialError> read_credential(CredentialName name) {
    auto wide = wide_name(name);
    if (!wide) return wide.failure();
    ReadCredential credential;
    if (!CredReadW(wide->target.c_str(), CRED_TYPE_GENERIC, 0, credential.out())) {
        return fail(system_error("CredReadW", GetLastError()));
    }
    const CREDENTIALW& stored = credential.get();
    if (stored.CredentialBlobSize > max_credential_read_bytes) return fail(other(stored_credential_too_large_message));
    SecretBuffer secret(static_cast<std::size_t>(stored.CredentialBlobSize));
    if (stored.CredentialBlobSize > 0) {
        secret.append({reinterpret_cast<const char*>(stored.CredentialBlob), stored.CredentialBlobSize});
    }
    return secret;
}

Status<CredentialError> write_credential(CredentialName name, const SecretBuffer& secret) {
    if (secret.size() > max_credential_secret_bytes) return fail(other(credential_too_large_message));
    auto wide = wide_name(name);
    if (!wide) return wide.failure();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = wide->target.data();
    credential.UserName = wide->user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    // CredWriteW only reads the secret; it takes no const pointer.
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    if (!CredWriteW(&credential, 0)) return fail(system_error("CredWriteW", GetLastError()));
    return {};
}

Status<CredentialError> delete_credential(CredentialName name) {
    auto wide = wide_name(name);
    if (!wide) return wide.failure();
    if (!CredDeleteW(wide->target.c_str(), CRED_TYPE_GENERIC, 0)) {
        return fail(system_error("CredDeleteW", GetLastError()));
    }
    return {};
}

}  // namespace platform
