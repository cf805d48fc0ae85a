// Runs inside dev/with-secret-service: a Secret Service of its own, with the
// "login" collection unlocked until the test locks it.
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "result_checks.h"

namespace {

using platform::CredentialErrorKind;
using platform::SecretBuffer;

constexpr platform::CredentialName kName{"test.savoli.credential", "locked-user"};

// With --print-reply dbus-send waits for the service's answer and exits nonzero on an error reply,
// so a result of 0 means the Lock call was answered before the test goes on.
void lock_login_collection() {
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                          "org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login > /dev/null"),
              0);
}

TEST(LockedCredentialStore, IsAnErrorAndNeverUnlocked) {
    // Stored while the collection is still unlocked, so the item exists and the read below fails
    // because of the lock, not because nothing is there.
    ASSERT_TRUE(succeeded(platform::write_credential(kName, SecretBuffer(std::string_view("locked away")))));
    lock_login_collection();

    auto read = platform::read_credential(kName);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, CredentialErrorKind::Other);
    EXPECT_EQ(read.error().message, platform::credential_store_locked_message);

    // The same name again: replacing an item must report the lock too.
    auto written = platform::write_credential(kName, SecretBuffer(std::string_view("new")));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, platform::credential_store_locked_message);

    // A delete that reported success here would hide that the item is still stored.
    auto deleted = platform::delete_credential(kName);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, platform::credential_store_locked_message);

    // Still locked: nothing above unlocked it.
    EXPECT_EQ(platform::read_credential(kName).error().message, platform::credential_store_locked_message);
}

}  // namespace
