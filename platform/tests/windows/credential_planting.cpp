// Plants a generic credential through CredWriteW itself, under the target
// name the store uses.
#include "credential_planting.h"

#include <windows.h>
#include <wincred.h>

#include <vector>

#include "utf16.h"

namespace platform_test {

// Joins user and service with a dot, so user "ann" and service "mail" give the target "ann.mail",
// and returns false before writing anything if either conversion fails.
bool plant_credential(platform::CredentialName name, const std::string& secret) {
    auto target = platform::utf16::from_utf8(std::string(name.user) + "." + std::string(name.service));
    auto user = platform::utf16::from_utf8(name.user);
    if (!target || !user) return false;
    // CredentialBlob is a non-const byte pointer, so the secret is copied; its size counts no
    // terminating null.
    std::vector<BYTE> blob(secret.begin(), secret.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target->data();
    credential.UserName = user->data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.data();
    // An existing generic credential with the same target name is overwritten.
    return CredWriteW(&credential, 0) != FALSE;
}

}  // namespace platform_test
