#include "credential_clearing.h"

#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/secret.h"
#include "utf16.h"
#include "windows_error.h"

namespace platform_test {

namespace {

// The targets of `service`'s credentials among the user's; every secret the
// listing handed out is zeroed before it is freed.
platform::Result<std::vector<std::wstring>> targets_of(const std::wstring& service) {
    DWORD count = 0;
    PCREDENTIALW* listed = nullptr;
    if (!CredEnumerateW(nullptr, 0, &count, &listed)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return std::vector<std::wstring>{};
        return platform::fail(platform::windows_error("CredEnumerateW", code));
    }
    const std::wstring suffix = L"." + service;
    std::vector<std::wstring> targets;
    for (DWORD i = 0; i < count; ++i) {
        CREDENTIALW& credential = *listed[i];
        if (credential.CredentialBlob != nullptr) {
            platform::secure_zero(credential.CredentialBlob, credential.CredentialBlobSize);
        }
        if (credential.Type != CRED_TYPE_GENERIC || credential.TargetName == nullptr ||
            credential.UserName == nullptr) {
            continue;
        }
        const std::wstring target = credential.TargetName;
        if (target == credential.UserName + suffix) targets.push_back(target);
    }
    CredFree(listed);
    return targets;
}

}  // namespace

platform::Status<> remove_credentials_of(std::string_view service) {
    auto wide = platform::utf16::from_utf8(service);
    if (!wide) return platform::fail("Credential service is not valid UTF-8");
    auto targets = targets_of(*wide);
    if (!targets) return targets.failure();
    for (const std::wstring& target : *targets) {
        if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) continue;
        // Gone already is as good: another program may have removed it meanwhile.
        const DWORD code = GetLastError();
        if (code != ERROR_NOT_FOUND) return platform::fail(platform::windows_error("CredDeleteW", code));
    }
    return {};
}

}  // namespace platform_test
