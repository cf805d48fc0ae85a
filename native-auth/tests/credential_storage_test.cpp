// Runs inside dev/with-secret-service: a Secret Service of its own.
#include "native_auth/credential_storage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/credential_store.h"
#include "result_checks.h"

namespace native_auth {
namespace {

// The address that credential_storage itself uses, so the helpers below reach the raw entry past
// its checks.
constexpr platform::CredentialName kEntry{kCredentialService, kClientId};

std::string token(std::string_view prefix, std::size_t length, char fill = 'x') {
    std::string text(prefix);
    // `length` counts the prefix as well, so it must not be shorter than the prefix, which resize
    // would then cut.
    text.resize(length, fill);
    return text;
}

Credentials pair(std::size_t length = 40, char fill = 'x') {
    return {SecretText(token(access_token_prefix(), length, fill)),
            SecretText(token(refresh_token_prefix(), length, fill))};
}

// The raw text of the entry, as another program would see it.
std::optional<std::string> stored_text() {
    auto text = platform::read_credential(kEntry);
    if (!text) return std::nullopt;
    return std::string(text->view());
}

// Goes round store_credentials, which refuses malformed tokens, so that damaged entries can be put
// in place. A failed ASSERT ends only this helper, not the test that calls it.
void plant(std::string_view text) { ASSERT_TRUE(succeeded(platform::write_credential(kEntry, SecretText(text)))); }

TEST(CredentialStorage, EntryIsAddressedByServiceAndClientId) {
    auto entry = credential_entry();
    ASSERT_TRUE(succeeded(entry));
    // Literals instead of the constants: stored entries are found by these two strings, and a
    // change of either would leave existing ones behind.
    EXPECT_EQ(entry->service, "com.savoli.desktop.auth");
    EXPECT_EQ(entry->user, "iusdtk-clpfi-wrt");
}

// Needs a store without the entry. Absence is a success with an empty optional, which keeps it
// apart from a store that fails.
TEST(CredentialStorage, NothingStoredLoadsAbsentAndDeletesFine) {
    auto loaded = load_credentials();
    ASSERT_TRUE(succeeded(loaded));
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(succeeded(delete_credentials()));
}

TEST(CredentialStorage, StoresLoadsReplacesAndDeletes) {
    ASSERT_TRUE(succeeded(store_credentials(pair(40, 'a'))));
    const std::string first_access = token(access_token_prefix(), 40, 'a');
    const std::string first_refresh = token(refresh_token_prefix(), 40, 'a');
    // Pins the stored bytes: access before refresh, and no white space.
    EXPECT_EQ(stored_text(), R"({"access":")" + first_access + R"(","refresh":")" + first_refresh + R"("})");
    auto loaded = load_credentials();
    ASSERT_TRUE(succeeded(loaded));
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->access.view(), first_access);
    EXPECT_EQ((*loaded)->refresh.view(), first_refresh);

    ASSERT_TRUE(succeeded(store_credentials(pair(60, 'b'))));
    EXPECT_EQ(load_credentials()->value().access.view(), token(access_token_prefix(), 60, 'b'));

    ASSERT_TRUE(succeeded(delete_credentials()));
    EXPECT_FALSE(load_credentials()->has_value());
    // Asked of the store itself, to show that the entry is gone and not merely left out by
    // load_credentials.
    EXPECT_FALSE(stored_text().has_value());
}

TEST(CredentialStorage, TokensOfTheWrongFormAreRefusedWithoutTouchingTheStore) {
    ASSERT_TRUE(succeeded(store_credentials(pair())));
    const auto before = stored_text();
    // Both tokens are well formed and only stand in the wrong fields, so the check of each field's
    // prefix is what refuses them.
    Credentials swapped{SecretText(token(refresh_token_prefix(), 40)), SecretText(token(access_token_prefix(), 40))};
    EXPECT_EQ(store_credentials(swapped).error(), AuthError::InvalidResponse);
    EXPECT_EQ(stored_text(), before);
}

TEST(CredentialStorage, TextOverTheSecretLimitIsUnavailableAndKeepsTheOldEntry) {
    ASSERT_TRUE(succeeded(store_credentials(pair())));
    const auto before = stored_text();
    // 26 bytes of JSON around two tokens of 1,500 bytes: over 2,560.
    EXPECT_EQ(store_credentials(pair(1500)).error(), AuthError::CredentialStoreUnavailable);
    EXPECT_EQ(stored_text(), before);
    // 2,534 bytes of tokens make exactly 2,560 bytes of text.
    EXPECT_TRUE(succeeded(store_credentials({SecretText(token(access_token_prefix(), 1267)),
                                   SecretText(token(refresh_token_prefix(), 1267))})));
    // 2 x 1,267 + 26: a single byte more of JSON around the tokens would go over the limit and
    // fail the call above.
    EXPECT_EQ(stored_text()->size(), 2560u);
}

TEST(CredentialStorage, DamagedEntryIsUnavailableAndLeftInPlace) {
    const std::string access = token(access_token_prefix(), 40);
    const std::string refresh = token(refresh_token_prefix(), 40);
    // Among the damage: an access token in the refresh field, a name in the wrong case, a missing
    // field, an extra one, and text cut off.
    const std::string cases[] = {
        R"({"access":")" + access + R"(","refresh":")" + token(access_token_prefix(), 41) + R"("})",
        R"({"Access":")" + access + R"(","refresh":")" + refresh + R"("})",
        R"({"access":")" + access + R"("})",
        R"({"access":")" + access + R"(","refresh":")" + refresh + R"(","extra":"x"})",
        R"({"access":")" + access,
        "not json",
        "",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        plant(text);
        EXPECT_EQ(load_credentials().error(), AuthError::CredentialStoreUnavailable);
        // Loading must neither delete nor repair what it cannot read.
        EXPECT_EQ(stored_text(), text);
    }
    // The array form and white space around it are a sound entry.
    plant(" [\"" + access + "\",\"" + refresh + "\"]\n");
    // In the array form position stands for the names: access first, refresh second.
    EXPECT_EQ(load_credentials()->value().refresh.view(), refresh);
}

}  // namespace
}  // namespace native_auth
