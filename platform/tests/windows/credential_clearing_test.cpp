// Emptying the Credential Manager between test cases touches nothing but the
// entries of the service named, in the form the store writes them.
#include "credential_clearing.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "result_checks.h"

namespace {

constexpr std::string_view kClearedService = "test.savoli.clearing";

struct Entry {
    const char* what;
    std::wstring target;
    std::wstring user;
    bool removed;
};

bool write_entry(const Entry& entry) {
    std::wstring target = entry.target;
    std::wstring user = entry.user;
    BYTE secret[] = {'s'};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = sizeof secret;
    credential.CredentialBlob = secret;
    return CredWriteW(&credential, 0) != FALSE;
}

bool stored(const std::wstring& target) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return false;
    CredFree(credential);
    return true;
}

TEST(CredentialClearing, RemovesEveryUserOfTheServiceAndNothingElse) {
    const std::vector<Entry> entries = {
        {"the service's", L"first.test.savoli.clearing", L"first", true},
        {"another user's of the service", L"second.user.test.savoli.clearing", L"second.user", true},
        {"another service's", L"first.test.savoli.clearing.other", L"first", false},
        {"the service's name under another user", L"first.other.test.savoli.clearing", L"other", false},
        {"the bare service name", L"test.savoli.clearing", L"first", false},
    };
    for (const Entry& entry : entries) ASSERT_TRUE(write_entry(entry));

    ASSERT_TRUE(succeeded(platform_test::remove_credentials_of(kClearedService)));
    for (const Entry& entry : entries) {
        EXPECT_EQ(stored(entry.target), !entry.removed) << entry.what;
        (void)CredDeleteW(entry.target.c_str(), CRED_TYPE_GENERIC, 0);
    }
    // Nothing of the service left is no failure.
    EXPECT_TRUE(succeeded(platform_test::remove_credentials_of(kClearedService)));
}

}  // namespace
