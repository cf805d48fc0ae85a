// No Secret Service: the session bus address points nowhere. The store is set
// up once per process, so this runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/environment.h"
#include "native_auth/credential_storage.h"

namespace native_auth {
namespace {

TEST(CredentialStoreMissing, EveryOperationIsUnavailable) {
    platform::set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/savoli-test-bus");
    platform::unset_env("DISPLAY");

    EXPECT_EQ(credential_entry().error(), AuthError::CredentialStoreUnavailable);
    EXPECT_EQ(load_credentials().error(), AuthError::CredentialStoreUnavailable);
    Credentials credentials{SecretText(std::string(access_token_prefix()) + "0123456789abcdefgh"),
                            SecretText(std::string(refresh_token_prefix()) + "0123456789abcdefgh")};
    EXPECT_EQ(store_credentials(credentials).error(), AuthError::CredentialStoreUnavailable);
    EXPECT_EQ(delete_credentials().error(), AuthError::CredentialStoreUnavailable);
    // Tokens of the wrong form are refused before the store is asked.
    Credentials wrong{SecretText("x"), SecretText("y")};
    EXPECT_EQ(store_credentials(wrong).error(), AuthError::InvalidResponse);
}

}  // namespace
}  // namespace native_auth
