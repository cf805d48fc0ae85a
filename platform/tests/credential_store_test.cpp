// Runs inside dev/with-secret-service: a Secret Service of its own, with the
// "login" collection unlocked.
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "generic_credential_schema.h"
#include "result_checks.h"

namespace {

using platform::CredentialErrorKind;
using platform::CredentialName;
using platform::SecretBuffer;

constexpr CredentialName kName{"test.savoli.credential", "some-user"};

std::string pattern(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[i % 36]);
    return text;
}

// Stores an item through libsecret itself, so that a secret larger than the
// hub would ever write can be read back.
void store_directly(CredentialName name, const std::string& secret) {
    const std::string service(name.service);
    const std::string user(name.user);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(&platform::posix::generic_credential_schema(),
                                                       SECRET_COLLECTION_DEFAULT, "planted", secret.c_str(),
                                                       nullptr, &error, "service", service.c_str(), "user",
                                                       user.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    ASSERT_TRUE(stored);
}

void lock_login_collection() {
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                          "org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login > /dev/null"),
              0);
}

TEST(CredentialStore, StoresReadsReplacesAndDeletes) {
    ASSERT_TRUE(succeeded(platform::open_credential_store()));

    auto none = platform::read_credential(kName);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, CredentialErrorKind::NotFound);

    ASSERT_TRUE(succeeded(platform::write_credential(kName, SecretBuffer(std::string_view("first secret")))));
    auto first = platform::read_credential(kName);
    ASSERT_TRUE(succeeded(first));
    EXPECT_EQ(first->view(), "first secret");

    ASSERT_TRUE(succeeded(platform::write_credential(kName, SecretBuffer(std::string_view("second")))));
    EXPECT_EQ(platform::read_credential(kName)->view(), "second");

    // Another user name of the same service is another credential.
    auto other = platform::read_credential({kName.service, "another-user"});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, CredentialErrorKind::NotFound);

    ASSERT_TRUE(succeeded(platform::delete_credential(kName)));
    EXPECT_EQ(platform::read_credential(kName).error().kind, CredentialErrorKind::NotFound);
    EXPECT_EQ(platform::delete_credential(kName).error().kind, CredentialErrorKind::NotFound);
}

TEST(CredentialStore, SecretOverTheGenericCredentialLimitIsRefused) {
    ASSERT_TRUE(succeeded(platform::write_credential(kName, SecretBuffer(std::string_view("kept")))));
    const std::string at_limit = pattern(platform::max_credential_secret_bytes);
    ASSERT_TRUE(succeeded(platform::write_credential({kName.service, "at-limit"}, SecretBuffer(at_limit))));
    EXPECT_TRUE(platform::read_credential({kName.service, "at-limit"})->view() == at_limit);

    auto refused = platform::write_credential(kName, SecretBuffer(pattern(platform::max_credential_secret_bytes + 1)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CredentialErrorKind::Other);
    EXPECT_EQ(refused.error().message, platform::credential_too_large_message);
    EXPECT_EQ(platform::read_credential(kName)->view(), "kept");
}

TEST(CredentialStore, StoredSecretIsReadOnlyUpToItsLimit) {
    const std::string at_limit = pattern(platform::max_credential_read_bytes);
    store_directly(kName, at_limit);
    auto read = platform::read_credential(kName);
    ASSERT_TRUE(succeeded(read));
    EXPECT_TRUE(read->view() == at_limit);

    store_directly(kName, pattern(platform::max_credential_read_bytes + 1));
    auto over = platform::read_credential(kName);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, CredentialErrorKind::Other);
    EXPECT_EQ(over.error().message, platform::stored_credential_too_large_message);
}

TEST(CredentialStore, LockedCollectionIsAnErrorAndNeverUnlocked) {
    ASSERT_TRUE(succeeded(platform::write_credential(kName, SecretBuffer(std::string_view("locked away")))));
    lock_login_collection();

    auto read = platform::read_credential(kName);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, CredentialErrorKind::Other);
    EXPECT_EQ(read.error().message, platform::credential_store_locked_message);

    auto written = platform::write_credential(kName, SecretBuffer(std::string_view("new")));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, platform::credential_store_locked_message);

    auto deleted = platform::delete_credential(kName);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, platform::credential_store_locked_message);

    // Still locked: nothing above unlocked it.
    EXPECT_EQ(platform::read_credential(kName).error().message, platform::credential_store_locked_message);
}

}  // namespace
